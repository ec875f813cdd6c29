// The Contacts example's main form: defining and creating its table on the
// first start, opening it, and the fields editor behind the "Fields..." button.
#include "UfContacts.h"

#include <filesystem>
#include <vector>

#include "controls/ControlsClasses.h"
#include "core/ClassBuilder.h"
#include "ui/Application.h"

namespace contacts {

namespace {

struct ContactField {
  const char* name;
  int size;
  bool key;
};

// The table: a short key and three texts; the key must hold a value.
const std::vector<ContactField>& ContactFields() {
  static const std::vector<ContactField> fields{
      {"Code", 6, true}, {"Name", 40, false}, {"Phone", 20, false}, {"City", 24, false}};
  return fields;
}

std::string EngineReason(TQuorvelDataSet& table) {
  std::string reason = table.Engine() ? table.Engine()->GetLastError().AsString() : std::string();
  return reason.empty() ? "the storage engine gave no reason" : reason;
}

}  // namespace

bool CreateContactsFile(const std::string& path, std::string& error) {
  // A dataset of its own, with no data source: posting through one bound to
  // the form's edits would take the (empty) edits' texts as the values.
  auto* maker = new TQuorvelDataSet(nullptr);
  bool made = true;
  for (const ContactField& field : ContactFields()) {
    if (!maker->AddField(field.name, field.size, field.key, !field.key, false, nullptr, "", "", "")) {
      error = std::string("field ") + field.name + " refused: " + EngineReason(*maker);
      made = false;
      break;
    }
  }
  if (made) {
    // Opening a data file that does not exist creates it from the fields.
    maker->SetAccessFile(path);
    maker->SetActive(true);
    made = maker->Active();
    if (!made) error = EngineReason(*maker);
  }
  const std::vector<std::vector<std::string>> firstRecords{{"C001", "Ada Byron", "555-0101", "London"},
                                                           {"C002", "Kurt Goedel", "555-0102", "Vienna"}};
  for (std::size_t r = 0; made && r < firstRecords.size(); ++r) {
    maker->Append();
    for (std::size_t f = 0; f < ContactFields().size(); ++f)
      maker->WarpFieldByName(ContactFields()[f].name)->SetAsString(firstRecords[r][f]);
    made = maker->Post();
    if (!made) error = "the first records were refused: " + EngineReason(*maker);
  }
  maker->SetActive(false);
  maker->Free();
  return made;
}

const TClassInfo& TfContacts::StaticClass() {
  using T = TfContacts;
  static const TClassInfo info = TClassBuilder<T>("TfContacts", &TForm::StaticClass())
                                     .Field("Table1", &T::Table1)
                                     .Field("Source1", &T::Source1)
                                     .Field("Grid1", &T::Grid1)
                                     .Field("Nav1", &T::Nav1)
                                     .Field("FieldsButton", &T::FieldsButton)
                                     .Field("CodeEdit", &T::CodeEdit)
                                     .Field("NameEdit", &T::NameEdit)
                                     .Field("PhoneEdit", &T::PhoneEdit)
                                     .Field("CityEdit", &T::CityEdit)
                                     .Field("StatusLabel", &T::StatusLabel)
                                     .Method("FieldsButtonClick", &T::FieldsButtonClick)
                                     .Build();
  return info;
}

void TfContacts::OpenContacts(const std::string& path) {
  std::error_code ignored;
  if (!std::filesystem::exists(path, ignored)) {
    std::string error;
    if (!CreateContactsFile(path, error)) throw EDatabaseError("Cannot create '" + path + "': " + error);
  }
  Table1->SetActive(false);
  Table1->SetAccessFile(path);
  Table1->SetActive(true);
  if (!Table1->Active()) throw EDatabaseError("Cannot open '" + path + "': " + EngineReason(*Table1));
  ShowTable();
}

void TfContacts::ShowTable() {
  // The grid takes its columns from the table's fields.
  Grid1->Columns()->Clear();
  Grid1->BuildColumns();
  Grid1->MarkNavigated(false);
  Source1->RefreshControls();
  Source1->UpdateNavigators();
  StatusLabel->SetCaption(std::filesystem::path(Table1->AccessFile()).filename().string() + ": " +
                          std::to_string(Table1->GetRecordCount()) + " records");
}

void TfContacts::FieldsButtonClick(TObject*) {
  const std::string path = Table1->AccessFile();
  try {
    // The fields editor reads the definition of a closed table.
    Table1->SetActive(false);
    Grid1->Columns()->Clear();
    Table1->SetDefineFields(true);
    // The editor points the dataset at a file picked there, if any.
    if (Table1->AccessFile().empty()) Table1->SetAccessFile(path);
    Table1->SetActive(true);
    if (Table1->Active()) ShowTable();
  } catch (const Exception& e) {
    ShowMessage(e.Message());
  }
}

void RegisterContactsClasses(TClassRegistry& Registry) {
  RegisterControlsClasses(Registry);
  RegisterGridClasses(Registry);
  Registry.Register(TfContacts::StaticClass());
}

}  // namespace contacts
