// What the file dataset asks of its linked data source and of the bound
// controls. The data source and the controls are built above this unit; until
// they exist no data source can be linked, so these are never reached.
#include "engine/UQuorvelDataSet.h"

namespace qdb {

void TQuorvelDataSet::SourceRefreshControls() {}
void TQuorvelDataSet::SourceResetGridTops() {}
void TQuorvelDataSet::SourceUpdateNavigators() {}
void TQuorvelDataSet::SourceUpdateGridsForState() {}
void TQuorvelDataSet::CollectControlValues() {}
bool TQuorvelDataSet::IsLinkedDataSource(const TComponent*) const { return false; }

}  // namespace qdb
