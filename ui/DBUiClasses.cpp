// Registration of the data grid and the navigator.
#include "ui/DBUiClasses.h"

#include "ui/DBGrid.h"
#include "ui/DBNavigator.h"

namespace qdb {

void RegisterDbUiClasses(TClassRegistry& Registry) {
  Registry.Register(TDBGrid::StaticClass());
  Registry.Register(TDBNavigator::StaticClass());
}

}  // namespace qdb
