// Registration of the data-binding classes.
#include "controls/ControlsClasses.h"

#include "controls/UQuorvelDBEdit.h"
#include "controls/UQuorvelDBNavigator.h"
#include "controls/UQuorvelDataSource.h"

namespace qdb {

// Adds the class information of the dataset, the data source, the bound edit and label, the
// navigator and its button to the given registry, one Register call for each class.
void RegisterControlsClasses(TClassRegistry& Registry) {
  Registry.Register(TQuorvelDataSet::StaticClass());
  Registry.Register(TQuorvelDataSource::StaticClass());
  Registry.Register(TQuorvelDBEdit::StaticClass());
  Registry.Register(TQuorvelDBText::StaticClass());
  Registry.Register(TQuorvelDBNavigator::StaticClass());
  Registry.Register(TNavBtn::StaticClass());
}

}  // namespace qdb
