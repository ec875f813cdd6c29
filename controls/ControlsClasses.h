// Registration of the data-binding classes with a class registry, so that
// form files can hold them.
#pragma once

#include "core/TypeInfo.h"

namespace qdb {

// Registers TQuorvelDataSet (the dataset the controls bind to),
// TQuorvelDataSource, TQuorvelDBEdit, TQuorvelDBText, TQuorvelDBNavigator and
// TNavBtn.
void RegisterControlsClasses(TClassRegistry& Registry);

}  // namespace qdb
