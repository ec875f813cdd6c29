// The fields editor launcher of the file dataset: fills the editor form from
// the dataset's definition, shows it modally and points the dataset at the
// file picked there. Without the editor (a build without the control layer)
// writing DefineFields := true does nothing.
#include "engine/UQuorvelDataSet.h"

#if QDB_WITH_EDITOR

#include <filesystem>
#include <system_error>

#include "editor/UStdFdEditor.h"
#include "ui/Application.h"

namespace qdb {

namespace {

bool IsExistingFile(const std::string& path) {
  std::error_code ignored;
  return !path.empty() && std::filesystem::is_regular_file(path, ignored);
}

// Reads the closed dataset's definition into the form and shows it. The
// dataset is opened only to read its fields and is closed again before the
// form shows; showing the editor never writes a file.
void ShowForClosedDataSet(TQuorvelDataSet& dataset, TfFdEditor& form) {
  if (IsExistingFile(dataset.AccessFile())) dataset.SetActive(true);
  // An open table already answers for its data file, whose definition is
  // the one opening would list again; the engine does not load a schema
  // into an open table.
  if (!dataset.Active() && IsExistingFile(dataset.SchemaFileName())) {
    dataset.Engine()->LoadSchema(dataset.SchemaFileName());
    // The loaded schema already answers for the fields. Opening with a data
    // file named but missing would create that file from the schema, so the
    // table is opened only when it names none (a definition alone).
    if (IsBlank(dataset.AccessFile())) dataset.SetActive(true);
  }
  form.FillFromDataSet(dataset);
  dataset.SetActive(false);
  TControl* const editing[] = {form.SpeedButton1, form.SpeedButton2, form.Button1,
                               form.Button2,      form.Button4,      form.Button5};
  for (TControl* control : editing) control->SetEnabled(false);
  // Defining fields makes sense only while the dataset does not name both
  // of its files.
  if (IsBlank(dataset.AccessFile()) || IsBlank(dataset.SchemaFileName()))
    for (TControl* control : editing) control->SetEnabled(true);
  form.Panel1->SetCaption("Field Count : " + std::to_string(dataset.GetFieldCount()));
  form.ShowModal();
}

}  // namespace

void TQuorvelDataSet::ShowFieldsEditor() {
  if (!fFdEditor) fFdEditor = NewForm<TfFdEditor>(nullptr);
  TfFdEditor& form = *fFdEditor;
  auto freeForm = [&form] {
    form.Free();
    fFdEditor = nullptr;
  };
  try {
    form.SelectedFileName.clear();
    form.UseAsSchemaFile = false;
    form.UseAsDataFile = false;
    form.fdList->Items().Clear();
    if (!Active()) {
      try {
        ShowForClosedDataSet(*this, form);
      } catch (const EFieldsEditorError& refused) {
        // A definition the editor cannot hold is refused aloud; the table
        // opened to read it is closed again.
        SetActive(false);
        ShowMessage(refused.Message());
      } catch (...) {
        // Reading the definition or showing the form failed: nothing is
        // reported, and a file picked before the failure is still applied.
      }
    } else {
      form.Panel1->SetCaption("Field Count : 0");
      form.ShowModal();
    }
    if (!form.SelectedFileName.empty()) {
      if (form.UseAsDataFile) {
        SetAccessFile(form.SelectedFileName);
        SetSchemaFileName("");
      } else if (form.UseAsSchemaFile) {
        SetAccessFile("");
        SetSchemaFileName(form.SelectedFileName);
      }
    }
  } catch (...) {
    freeForm();
    throw;
  }
  freeForm();
}

}  // namespace qdb

#else

namespace qdb {

void TQuorvelDataSet::ShowFieldsEditor() {}

}  // namespace qdb

#endif
