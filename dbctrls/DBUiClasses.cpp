// Registration of the data grid and the navigator.
#include "dbctrls/DBUiClasses.h"

#include "dbctrls/DBGrid.h"
#include "dbctrls/DBNavigator.h"

namespace qdb {

void RegisterDbUiClasses(TClassRegistry& Registry) {
  Registry.Register(TDBGrid::StaticClass());
  Registry.Register(TDBNavigator::StaticClass());
}

}  // namespace qdb
