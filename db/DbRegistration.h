// Registration of the dataset framework's form-file classes.
#pragma once

#include "core/TypeInfo.h"

namespace qdb {

// Registers TDataSource, TDataSetProvider, TClientDataSet and TStringField
// (a persistent field inside a dataset's form object).
void RegisterDbClasses(TClassRegistry& Registry);

}  // namespace qdb
