// TfContacts, the main form of the Contacts example: a file dataset over
// Contacts.XDB, a data source, a grid, a navigator and one bound edit per
// field, laid out in the form text ":/forms/TfContacts.qfm".
#pragma once

#include <string>

#include "controls/UQuorvelDBEdit.h"
#include "controls/UQuorvelDBNavigator.h"
#include "controls/UQuorvelDataSource.h"
#include "grid/UQuorvelDBGrid.h"
#include "ui/Buttons.h"
#include "ui/Forms.h"
#include "ui/SimpleControls.h"

namespace contacts {

using namespace qdb;

class TfContacts : public TForm {
  QDB_CLASS(TfContacts)

 public:
  explicit TfContacts(TComponent* AOwner) : TForm(AOwner) {}

  // Published fields, set when the form text is read.
  TQuorvelDataSet* Table1 = nullptr;
  TQuorvelDataSource* Source1 = nullptr;
  TQuorvelDBGrid* Grid1 = nullptr;
  TQuorvelDBNavigator* Nav1 = nullptr;
  TButton* FieldsButton = nullptr;
  TQuorvelDBEdit* CodeEdit = nullptr;
  TQuorvelDBEdit* NameEdit = nullptr;
  TQuorvelDBEdit* PhoneEdit = nullptr;
  TQuorvelDBEdit* CityEdit = nullptr;
  TLabel* StatusLabel = nullptr;

  // Opens the data file at path, creating it with the contacts table's
  // fields (and two first records) when it does not exist yet. Raises with
  // the storage engine's reason when the file cannot be made or opened.
  void OpenContacts(const std::string& path);

  // Shows the fields editor on the table (its definition, read only while
  // the file exists), then opens the table again.
  void FieldsButtonClick(TObject* Sender);

 private:
  void ShowTable();
};

// Makes the data file with the contacts table's definition and two records;
// answers false, with the engine's reason in error, when it cannot.
bool CreateContactsFile(const std::string& path, std::string& error);

// Registers the classes the form text holds beyond the control layer's.
void RegisterContactsClasses(TClassRegistry& Registry);

}  // namespace contacts
