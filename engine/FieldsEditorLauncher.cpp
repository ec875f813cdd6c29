// The fields editor launcher of the file dataset. The editor form comes with
// the editor unit; until then writing DefineFields := true does nothing.
#include "engine/UQuorvelDataSet.h"

namespace qdb {

void TQuorvelDataSet::ShowFieldsEditor() {}

}  // namespace qdb
