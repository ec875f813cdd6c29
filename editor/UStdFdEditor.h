// The fields editor: a modal form in which a table's field list is defined,
// loaded from a data or schema file, saved as a schema file or turned into a
// new data file, and from which a file can be picked for the dataset that
// opened it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/Exceptions.h"
#include "ui/Buttons.h"
#include "ui/FileLists.h"
#include "ui/Forms.h"
#include "ui/ListControls.h"
#include "ui/Panels.h"
#include "ui/SimpleControls.h"

namespace qdb {

class TQuorvelDataSet;

// One field definition of the editor.
struct TFdFieldRec {
  std::string FieldName;  // at most 20 characters (code points)
  std::string DataType;   // "VARCHAR" whenever a definition is loaded; never read
  std::int32_t FieldSize = 0;
  bool IsKey = false;
  bool AllowNull = false;  // true for "NULL", false for "NOT NULL"
};

// How many fields the editor holds, and how many characters of a name it
// keeps.
inline constexpr int kFdMaxFields = 200;
inline constexpr int kFdNameChars = 20;

// Entry i describes line i of the form's fdList; entries at or past the
// list's line count keep whatever they last held. Shared with the launcher
// and kept for the life of the program.
extern std::array<TFdFieldRec, kFdMaxFields> FdFields;

// A request the editor refuses (a full field list, a definition with too
// many fields, a field the engine does not accept, a data file that already
// exists); the message tells the user what and why.
class EFieldsEditorError : public Exception {
  using Exception::Exception;
};

// The first n characters (code points) of a UTF-8 text.
std::string FirstChars(const std::string& text, int n);
// Whether a text is empty after trimming spaces and control characters.
bool IsBlank(const std::string& text);

class TfFdEditor : public TForm {
  QDB_CLASS(TfFdEditor)

 public:
  explicit TfFdEditor(TComponent* AOwner) : TForm(AOwner) {}

  // Read back by the launcher; set only by "Use Selected File To DataSet".
  bool UseAsSchemaFile = false;
  bool UseAsDataFile = false;
  std::string SelectedFileName;

  // Fills fdList and FdFields with the fields dataset reports and shows the
  // count in Panel2. A dataset without fields changes nothing. Raises
  // EFieldsEditorError, before changing anything, for more than
  // kFdMaxFields fields; a failing engine call raises.
  void FillFromDataSet(TQuorvelDataSet& dataset);

  // The controls, set when the form's text is read.
  TGroupBox* GroupBox1 = nullptr;
  TDriveComboBox* DriveComboBox1 = nullptr;
  TDirectoryListBox* DirectoryListBox1 = nullptr;
  TGroupBox* GroupBox2 = nullptr;
  TRadioGroup* RadioGroup2 = nullptr;
  TFileListBox* FileListBox1 = nullptr;
  TButton* Button8 = nullptr;
  TSplitter* Splitter1 = nullptr;
  TPanel* Panel1 = nullptr;
  TGroupBox* GroupBox3 = nullptr;
  TPanel* Panel2 = nullptr;
  TSpeedButton* SpeedButton1 = nullptr;
  TSpeedButton* SpeedButton2 = nullptr;
  TListBox* fdList = nullptr;
  TButton* Button1 = nullptr;
  TButton* Button5 = nullptr;
  TButton* Button4 = nullptr;
  TButton* Button7 = nullptr;
  TButton* Button6 = nullptr;
  TLabel* Label1 = nullptr;
  TBevel* Bevel1 = nullptr;
  TLabel* Label2 = nullptr;
  TEdit* Edit1 = nullptr;
  TLabel* Label4 = nullptr;
  TLabel* Label3 = nullptr;
  TComboBox* ComboBox1 = nullptr;
  TLabel* Label5 = nullptr;
  TEdit* Edit2 = nullptr;
  TUpDown* UpDown1 = nullptr;
  TLabel* Label6 = nullptr;
  TCheckBox* CheckBox1 = nullptr;
  TRadioGroup* RadioGroup1 = nullptr;
  TButton* Button2 = nullptr;
  TButton* Button3 = nullptr;

  // Handlers, bound by name from the form's text. A failing engine call or a
  // refused request raises out of the handler after its temporary dialog and
  // dataset were freed.
  void FormCreate(TObject* Sender);
  // Shows the clicked field's properties and remembers its name.
  void fdListClick(TObject* Sender);
  // Changes the field with the remembered name, else adds a new one; raises
  // EFieldsEditorError when a new field would be one too many.
  void Button2Click(TObject* Sender);
  void Button5Click(TObject* Sender);
  void SpeedButton1Click(TObject* Sender);
  void SpeedButton2Click(TObject* Sender);
  // Load the definition of a data file or schema file chosen in an open
  // dialog. A data file that cannot be opened raises with the engine's
  // reason.
  void Button1Click(TObject* Sender);
  void Button4Click(TObject* Sender);
  void RadioGroup2Click(TObject* Sender);
  void FileListBox1Click(TObject* Sender);
  // Save the definition as a schema file / create a data file from it, each
  // through a save dialog shown only when there are fields. A field the
  // engine refuses raises EFieldsEditorError naming it and the engine's
  // reason, before any dialog. Creating refuses a file that already exists.
  void Button7Click(TObject* Sender);
  void Button6Click(TObject* Sender);
  void Button8Click(TObject* Sender);
  void Button3Click(TObject* Sender);

 private:
  void ShowFieldCount();
  // The entries of the property boxes, written into FdFields[k] (its
  // DataType is left alone).
  void StorePropertiesInto(int k);
  // A new dataset of the editor's own user holding the listed fields.
  TQuorvelDataSet* BuildDefinition();
  bool SchemaFileChosen() const;
  // The built-in browser shows the file just written at path: it reads its
  // folder again (the file chosen in it stays chosen), or moves to the
  // file's folder and kind of file when it showed others.
  void ShowWrittenFile(const std::string& path);
};

// The form while the launcher shows it, else nullptr.
extern TfFdEditor* fFdEditor;

}  // namespace qdb
