// Registration of the dataset framework's form-file classes.
#include "db/DbRegistration.h"

#include "db/ClientDataSet.h"
#include "db/DataSource.h"
#include "db/Field.h"
#include "db/Provider.h"

namespace qdb {

void RegisterDbClasses(TClassRegistry& Registry) {
  Registry.Register(TDataSource::StaticClass());
  Registry.Register(TDataSetProvider::StaticClass());
  Registry.Register(TClientDataSet::StaticClass());
  Registry.Register(TStringField::StaticClass());
}

}  // namespace qdb
