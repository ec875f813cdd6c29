// Registration of the data-aware framework controls with a class registry,
// so that form files can hold them.
#pragma once

#include "core/TypeInfo.h"

namespace qdb {

// Registers TDBGrid and TDBNavigator.
void RegisterDbUiClasses(TClassRegistry& Registry);

}  // namespace qdb
