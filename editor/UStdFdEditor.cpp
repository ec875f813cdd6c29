// The fields editor's form: its run-time class, the field table it shares
// with the launcher, and its handlers. Every handler that touches files works
// through a temporary dataset of its own and frees it before returning.
#include "editor/UStdFdEditor.h"

#include <cctype>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/ClassBuilder.h"
#include "editor/HandGlyphs.h"
#include "engine/UQuorvelDataSet.h"
#include "ui/Application.h"
#include "ui/FileDialogs.h"

namespace qdb {

// Handlers that exchange, shift or append fdList lines change the entries at the same indices, so
// line i and entry i stay together.
std::array<TFdFieldRec, kFdMaxFields> FdFields{};
TfFdEditor* fFdEditor = nullptr;

namespace {

// Access user that NewEditorDataSet sets on each temporary dataset.
const char* const kEditorUser = "FieldEditor";
// Dialog filters in the form "description|mask".
const char* const kDataFilter = "Data File(*.XDB)|*.XDB";
const char* const kSchemaFilter = "Schema Data File(*.SFD)|*.SFD";
const char* const kVarchar = "VARCHAR";
// Size used by SizeFromText when the size box holds no usable integer.
const int kDefaultSize = 5;
// RadioGroup1 item indices: item 0 allows nulls and item 1 is NOT NULL.
const int kNullOption = 0;
const int kNotNullOption = 1;
// RadioGroup2 item indices, choosing which kind of file the browser lists.
const int kDataFileType = 0;
const int kSchemaFileType = 1;

// Whether two folder paths name the same folder on disk.
bool SameFolder(const std::string& a, const std::string& b) {
  // weakly_canonical resolves "." and ".." in the part that exists, so "/a/./b" and "/a/b" compare
  // equal. If either call fails, the raw strings are compared instead.
  std::error_code ea;
  std::error_code eb;
  const auto ca = std::filesystem::weakly_canonical(a, ea);
  const auto cb = std::filesystem::weakly_canonical(b, eb);
  return !ea && !eb ? ca == cb : a == b;
}

// The size typed in the size box: a decimal integer (blanks around it
// allowed), else the default.
std::int32_t SizeFromText(const std::string& text) {
  // Only spaces are trimmed. Example: " 12 " gives begin 1 and end 3, and "12" parses to 12. "",
  // "12a", "+" and an out-of-range value such as "99999999999" all give kDefaultSize.
  const std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return kDefaultSize;
  const std::size_t end = text.find_last_not_of(' ') + 1;
  const char* first = text.data() + begin;
  const char* last = text.data() + end;
  // from_chars does not accept a leading '+', so it is skipped here. A lone "+" then leaves first
  // == last, which falls back to the default.
  if (*first == '+') ++first;
  std::int32_t value = 0;
  const auto [stop, error] = std::from_chars(first, last, value);
  return error == std::errc() && stop == last && first != last ? value : kDefaultSize;
}

// Swaps what a move exchanges between two entries: everything but DataType.
void SwapEntries(TFdFieldRec& a, TFdFieldRec& b) {
  std::swap(a.FieldName, b.FieldName);
  std::swap(a.FieldSize, b.FieldSize);
  std::swap(a.IsKey, b.IsKey);
  std::swap(a.AllowNull, b.AllowNull);
}

// Copies the same four members that SwapEntries exchanges and leaves to.DataType as it was.
// Button5Click uses it to shift entries up over a deleted one.
void CopyEntry(const TFdFieldRec& from, TFdFieldRec& to) {
  to.FieldName = from.FieldName;
  to.FieldSize = from.FieldSize;
  to.IsKey = from.IsKey;
  to.AllowNull = from.AllowNull;
}

// Runs body, then cleanup, also when body raises.
template <class Body, class Cleanup>
void TryFinally(Body&& body, Cleanup&& cleanup) {
  // throw; rethrows the caught exception unchanged, so callers see the engine's or the editor's
  // own exception type.
  try {
    body();
  } catch (...) {
    cleanup();
    throw;
  }
  cleanup();
}

// The dataset has no owner, so the caller must Free it. If setting the user raises, it is freed
// here, and callers only need their own cleanup once this returns.
TQuorvelDataSet* NewEditorDataSet() {
  auto* dataset = new TQuorvelDataSet(nullptr);
  try {
    dataset->SetAccessUser(kEditorUser);
  } catch (...) {
    dataset->Free();
    throw;
  }
  return dataset;
}

// Activates dataset; a file the engine could not open raises with its
// reason instead of leaving the user with an unchanged list and no word why.
void OpenOrRaise(TQuorvelDataSet& dataset, const std::string& path) {
  dataset.SetActive(true);
  if (!dataset.Active())
    throw EFieldsEditorError("Cannot open '" + path + "': " + dataset.Engine()->GetLastError().AsString());
}

}  // namespace

// Any byte at or below ' ' counts as blank, and an empty text is blank. Bytes of multibyte UTF-8
// characters compare above ' ' as unsigned char.
bool IsBlank(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

// Each step takes one lead byte plus its continuation bytes. Example: n=2 on "aéb" (é is two
// bytes) gives i=1, then i=3, returning "aé". If n is at most 0 the result is empty; a shorter
// text comes back whole.
std::string FirstChars(const std::string& text, int n) {
  std::size_t i = 0;
  int count = 0;
  while (i < text.size() && count < n) {
    ++i;
    // Continuation bytes (10xxxxxx) belong to the character before them.
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++count;
  }
  return text.substr(0, i);
}

// Built once as a function-local static. Each Field and Method name must match the component or
// handler name written in the form's text.
const TClassInfo& TfFdEditor::StaticClass() {
  using T = TfFdEditor;
  static const TClassInfo info = TClassBuilder<T>("TfFdEditor", &TForm::StaticClass())
                                     .Field("GroupBox1", &T::GroupBox1)
                                     .Field("DriveComboBox1", &T::DriveComboBox1)
                                     .Field("DirectoryListBox1", &T::DirectoryListBox1)
                                     .Field("GroupBox2", &T::GroupBox2)
                                     .Field("RadioGroup2", &T::RadioGroup2)
                                     .Field("FileListBox1", &T::FileListBox1)
                                     .Field("Button8", &T::Button8)
                                     .Field("Splitter1", &T::Splitter1)
                                     .Field("Panel1", &T::Panel1)
                                     .Field("GroupBox3", &T::GroupBox3)
                                     .Field("Panel2", &T::Panel2)
                                     .Field("SpeedButton1", &T::SpeedButton1)
                                     .Field("SpeedButton2", &T::SpeedButton2)
                                     .Field("fdList", &T::fdList)
                                     .Field("Button1", &T::Button1)
                                     .Field("Button5", &T::Button5)
                                     .Field("Button4", &T::Button4)
                                     .Field("Button7", &T::Button7)
                                     .Field("Button6", &T::Button6)
                                     .Field("Label1", &T::Label1)
                                     .Field("Bevel1", &T::Bevel1)
                                     .Field("Label2", &T::Label2)
                                     .Field("Edit1", &T::Edit1)
                                     .Field("Label4", &T::Label4)
                                     .Field("Label3", &T::Label3)
                                     .Field("ComboBox1", &T::ComboBox1)
                                     .Field("Label5", &T::Label5)
                                     .Field("Edit2", &T::Edit2)
                                     .Field("UpDown1", &T::UpDown1)
                                     .Field("Label6", &T::Label6)
                                     .Field("CheckBox1", &T::CheckBox1)
                                     .Field("RadioGroup1", &T::RadioGroup1)
                                     .Field("Button2", &T::Button2)
                                     .Field("Button3", &T::Button3)
                                     .Method("FormCreate", &T::FormCreate)
                                     .Method("fdListClick", &T::fdListClick)
                                     .Method("Button2Click", &T::Button2Click)
                                     .Method("Button5Click", &T::Button5Click)
                                     .Method("SpeedButton1Click", &T::SpeedButton1Click)
                                     .Method("SpeedButton2Click", &T::SpeedButton2Click)
                                     .Method("Button1Click", &T::Button1Click)
                                     .Method("Button4Click", &T::Button4Click)
                                     .Method("RadioGroup2Click", &T::RadioGroup2Click)
                                     .Method("FileListBox1Click", &T::FileListBox1Click)
                                     .Method("Button7Click", &T::Button7Click)
                                     .Method("Button6Click", &T::Button6Click)
                                     .Method("Button8Click", &T::Button8Click)
                                     .Method("Button3Click", &T::Button3Click)
                                     .Build();
  return info;
}

// The move buttons' pictures are drawn, not stored with the form.
void TfFdEditor::FormCreate(TObject*) {
  // SpeedButton1 moves the selected field up and SpeedButton2 moves it down, so each gets the
  // matching hand.
  DrawHandGlyph(true, SpeedButton1->Glyph());
  DrawHandGlyph(false, SpeedButton2->Glyph());
}

void TfFdEditor::ShowFieldCount() { Panel2->SetCaption(" Field Count : " + std::to_string(fdList->Items().Count())); }

void TfFdEditor::FillFromDataSet(TQuorvelDataSet& dataset) {
  // A count of zero or less returns at once and leaves the list and FdFields untouched.
  const int count = dataset.GetFieldCount();
  if (count <= 0) return;
  if (count > kFdMaxFields)
    throw EFieldsEditorError("The definition has " + std::to_string(count) + " fields; the fields editor holds at most " +
                             std::to_string(kFdMaxFields) + ". Nothing was loaded.");
  // Everything is read before anything changes, so that a failing engine
  // call leaves the list as it was.
  IFileDataSet* engine = dataset.Engine();
  std::vector<std::string> names;
  std::vector<TFdFieldRec> entries;
  // The list line gets the full name, while the entry keeps at most kFdNameChars characters of it.
  for (int i = 0; i < count; ++i) {
    const std::string name = dataset.GetFieldName(i);
    TFdFieldRec entry;
    entry.FieldName = FirstChars(name, kFdNameChars);
    entry.DataType = kVarchar;
    entry.FieldSize = dataset.GetFieldSize(name);
    entry.IsKey = dataset.IsKeyField(name);
    // The engine reports NOT NULL, so AllowNull is its negation.
    entry.AllowNull = !engine->IsNotNullField(name).AsBoolean();
    names.push_back(name);
    entries.push_back(std::move(entry));
  }
  TStringList& lines = fdList->Items();
  // BeginUpdate comes before TryFinally, so EndUpdate is paired with it even when Clear or Add
  // raises.
  lines.BeginUpdate();
  TryFinally(
      [&] {
        lines.Clear();
        for (int i = 0; i < count; ++i) {
          lines.Add(names[static_cast<std::size_t>(i)]);
          // Only entries 0..count-1 are overwritten.
          FdFields[static_cast<std::size_t>(i)] = std::move(entries[static_cast<std::size_t>(i)]);
        }
      },
      [&] { lines.EndUpdate(); });
  Panel2->SetCaption(" Field Count : " + std::to_string(dataset.GetFieldCount()));
}

// The range check keeps i inside FdFields. The name also goes into Edit1's hint, which
// Button2Click searches for to find the line to change.
void TfFdEditor::fdListClick(TObject*) {
  const int i = fdList->ItemIndex();
  if (i < 0 || i >= kFdMaxFields) return;
  const TFdFieldRec& entry = FdFields[static_cast<std::size_t>(i)];
  Edit1->SetText(entry.FieldName);
  Edit1->SetHint(entry.FieldName);
  Edit2->SetText(std::to_string(entry.FieldSize));
  CheckBox1->SetChecked(entry.IsKey);
  RadioGroup1->SetItemIndex(entry.AllowNull ? kNullOption : kNotNullOption);
  // Delete is enabled only after a line was clicked, and Button5Click disables it again.
  Button5->SetEnabled(true);
}

void TfFdEditor::StorePropertiesInto(int k) {
  TFdFieldRec& entry = FdFields[static_cast<std::size_t>(k)];
  entry.FieldName = FirstChars(Edit1->Text(), kFdNameChars);
  // Example: " 12 " stores 12; an empty box stores 5.
  entry.FieldSize = SizeFromText(Edit2->Text());
  entry.IsKey = CheckBox1->Checked();
  entry.AllowNull = RadioGroup1->ItemIndex() == kNullOption;
}

void TfFdEditor::Button2Click(TObject*) {
  const std::string name = Edit1->Text();
  if (IsBlank(name)) return;
  // The remembered name is looked up exactly, letter case included.
  TStringList& lines = fdList->Items();
  int k = -1;
  // Looks for the first line equal to the hint left by fdListClick. When no line matches, for
  // instance when the hint is empty, the typed field is added as a new one.
  for (int i = 0; i < lines.Count() && k < 0; ++i)
    if (lines.Strings(i) == Edit1->Hint()) k = i;
  if (k >= 0) {
    // The line takes the full typed name, while StorePropertiesInto shortens the entry's name to
    // kFdNameChars.
    lines.SetStrings(k, name);
    StorePropertiesInto(k);
    return;
  }
  // The check runs before Add, so a full list stays unchanged.
  if (lines.Count() >= kFdMaxFields)
    throw EFieldsEditorError("The field list is full: the fields editor holds at most " + std::to_string(kFdMaxFields) +
                             " fields, so '" + name + "' was not added.");
  lines.Add(name);
  // The new line is the last one. Example: with 3 lines its entry is FdFields[3].
  StorePropertiesInto(lines.Count() - 1);
  ShowFieldCount();
  // After an add, the key box and the null choice return to their defaults; the name and size
  // boxes keep their text.
  CheckBox1->SetChecked(false);
  RadioGroup1->SetItemIndex(kNullOption);
}

void TfFdEditor::Button5Click(TObject*) {
  const int k = fdList->ItemIndex();
  if (k < 0) return;
  TStringList& lines = fdList->Items();
  const int n = lines.Count();
  // Removing the last line only clears its entry: an empty name, size 0, not a key, nulls allowed.
  if (k == n - 1) {
    lines.Delete(k);
    TFdFieldRec& entry = FdFields[static_cast<std::size_t>(k)];
    entry.FieldName.clear();
    entry.FieldSize = 0;
    entry.IsKey = false;
    entry.AllowNull = true;
  } else {
    lines.BeginUpdate();
    TryFinally(
        [&] {
          for (int j = k + 1; j < n; ++j) {
            lines.SetStrings(j - 1, lines.Strings(j));
            CopyEntry(FdFields[static_cast<std::size_t>(j)], FdFields[static_cast<std::size_t>(j - 1)]);
          }
          lines.Delete(n - 1);
        },
        [&] { lines.EndUpdate(); });
  }
  ShowFieldCount();
  Button5->SetEnabled(false);
}

void TfFdEditor::SpeedButton1Click(TObject*) {
  const int i = fdList->ItemIndex();
  // i <= 0 covers both "no selection" (-1) and the first line.
  if (i <= 0) return;
  fdList->Items().Exchange(i - 1, i);
  SwapEntries(FdFields[static_cast<std::size_t>(i - 1)], FdFields[static_cast<std::size_t>(i)]);
  // The selection follows the moved field.
  fdList->SetItemIndex(i - 1);
}

void TfFdEditor::SpeedButton2Click(TObject*) {
  const int i = fdList->ItemIndex();
  // Rejects "no selection" and the last line. Example: with 5 lines, i=4 returns.
  if (i < 0 || i >= fdList->Items().Count() - 1) return;
  fdList->Items().Exchange(i, i + 1);
  SwapEntries(FdFields[static_cast<std::size_t>(i)], FdFields[static_cast<std::size_t>(i + 1)]);
  fdList->SetItemIndex(i + 1);
}

void TfFdEditor::Button1Click(TObject*) {
  auto* dialog = new TOpenDialog(nullptr);
  dialog->SetFilter(kDataFilter);
  TQuorvelDataSet* dataset = nullptr;
  TryFinally(
      [&] {
        // The dataset exists before the dialog runs, and returning on cancel leaves only the
        // lambda, so cleanup frees both.
        dataset = NewEditorDataSet();
        if (!dialog->Execute()) return;
        dataset->SetAccessFile(dialog->FileName());
        OpenOrRaise(*dataset, dialog->FileName());
        FillFromDataSet(*dataset);
      },
      [&] {
        dialog->Free();
        if (dataset) {
          dataset->SetActive(false);
          dataset->Free();
        }
      });
}

void TfFdEditor::Button4Click(TObject*) {
  auto* dialog = new TOpenDialog(nullptr);
  dialog->SetFilter(kSchemaFilter);
  TQuorvelDataSet* dataset = nullptr;
  TryFinally(
      [&] {
        dataset = NewEditorDataSet();
        if (!dialog->Execute()) return;
        // The schema is loaded into the engine without activating the dataset, so the cleanup
        // below only frees it.
        dataset->Engine()->LoadSchema(dialog->FileName());
        FillFromDataSet(*dataset);
      },
      [&] {
        dialog->Free();
        if (dataset) dataset->Free();
      });
}

bool TfFdEditor::SchemaFileChosen() const { return RadioGroup2->ItemIndex() == kSchemaFileType; }

// The mask follows the chosen kind: schema files or data files.
void TfFdEditor::RadioGroup2Click(TObject*) { FileListBox1->SetMask(SchemaFileChosen() ? "*.SFD" : "*.XDB"); }

void TfFdEditor::FileListBox1Click(TObject*) {
  const std::string path = FileListBox1->FileName();
  if (path.empty()) return;
  TQuorvelDataSet* dataset = NewEditorDataSet();
  TryFinally(
      [&] {
        // Both names are cleared first, so the dataset carries only the one kind of file that was
        // chosen.
        dataset->SetAccessFile("");
        dataset->SetSchemaFileName("");
        if (SchemaFileChosen())
          dataset->SetSchemaFileName(path);
        else
          dataset->SetAccessFile(path);
        OpenOrRaise(*dataset, path);
        FillFromDataSet(*dataset);
      },
      [&] {
        dataset->SetActive(false);
        dataset->Free();
      });
}

TQuorvelDataSet* TfFdEditor::BuildDefinition() {
  TQuorvelDataSet* dataset = NewEditorDataSet();
  try {
    const int count = fdList->Items().Count();
    // One field is added per list line, taken from FdFields in list order. A refusal names the
    // field by its 1-based position, for example "Field 3" for the third line.
    for (int i = 0; i < count; ++i) {
      const TFdFieldRec& entry = FdFields[static_cast<std::size_t>(i)];
      if (!dataset->AddField(entry.FieldName, entry.FieldSize, entry.IsKey, entry.AllowNull, false, nullptr, "", "", ""))
        throw EFieldsEditorError("Field " + std::to_string(i + 1) + " '" + entry.FieldName +
                                 "' (size " + std::to_string(entry.FieldSize) +
                                 ") was refused: " + dataset->Engine()->GetLastError().AsString());
    }
  } catch (...) {
    dataset->Free();
    throw;
  }
  // The caller owns the returned dataset and must Free it.
  return dataset;
}

void TfFdEditor::Button7Click(TObject*) {
  auto* dialog = new TSaveDialog(nullptr);
  dialog->SetFilter(kSchemaFilter);
  TQuorvelDataSet* dataset = nullptr;
  TryFinally(
      [&] {
        dataset = BuildDefinition();
        // With no listed fields nothing is saved and no dialog is shown.
        if (dataset->GetFieldCount() <= 0) return;
        if (!dialog->Execute()) return;
        dataset->SaveSchema(dialog->FileName());
        ShowWrittenFile(dialog->FileName());
      },
      [&] {
        dialog->Free();
        if (dataset) dataset->Free();
      });
}

void TfFdEditor::Button6Click(TObject*) {
  auto* dialog = new TSaveDialog(nullptr);
  dialog->SetFilter(kDataFilter);
  // A name typed without an extension still makes a data file the browser
  // and the open dialogs list.
  dialog->SetDefaultExt("XDB");
  TQuorvelDataSet* dataset = nullptr;
  TryFinally(
      [&] {
        dataset = BuildDefinition();
        if (dataset->GetFieldCount() <= 0) return;
        if (!dialog->Execute()) return;
        const std::string path = dialog->FileName();
        // Opening an existing file would add a record to it rather than make
        // a new table: an existing file is left as it is.
        std::error_code ignored;
        // If the existence check itself fails it yields false, and creation goes ahead.
        if (std::filesystem::exists(path, ignored))
          throw EFieldsEditorError("The file '" + path +
                                   "' already exists and was left as it is. Choose a new file name to create a data "
                                   "file.");
        dataset->SetAccessFile(path);
        OpenOrRaise(*dataset, path);
        // One record is appended, every field is set to "*", and the record is posted. Example:
        // three fields give one row "*","*","*".
        dataset->Append();
        const int count = dataset->GetFieldCount();
        for (int i = 0; i < count; ++i)
          if (TWarpField* field = dataset->WarpFieldByName(dataset->GetFieldName(i))) field->SetAsString("*");
        dataset->Post();
        ShowWrittenFile(path);
        ShowMessage("Creating '*.XDB' file is success!!");
      },
      [&] {
        // dataset stays null when BuildDefinition raised, hence the checks before it is used.
        if (dataset) dataset->SetActive(false);
        dialog->Free();
        if (dataset) dataset->Free();
      });
}

void TfFdEditor::ShowWrittenFile(const std::string& path) {
  // Read before any change, since changing the folder or the mask can change the browser's
  // selection.
  const std::string chosen = FileListBox1->FileName();
  // A file written into another folder is shown there: the browser follows
  // it (the folder list too), and keeps nothing chosen from the folder left.
  const std::filesystem::path written(path);
  const std::string folder = written.parent_path().string();
  bool moved = false;
  // A bare file name (empty parent) or the same folder keeps the current folder. When the form has
  // a folder list, its directory is set; otherwise the file list's is.
  if (!folder.empty() && !SameFolder(folder, FileListBox1->Directory())) {
    if (DirectoryListBox1)
      DirectoryListBox1->SetDirectory(folder);
    else
      FileListBox1->SetDirectory(folder);
    moved = true;
  }
  // The browser lists the kind of file just written.
  std::string ext = written.extension().string();
  // Upper-cased so that ".sfd" and ".SFD" both count as a schema file.
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const bool schema = ext == ".SFD";
  // Only a .SFD or .XDB file switches the kind, and only when it differs from the current one.
  // RadioGroup2Click is called directly to apply the new mask.
  if ((schema || ext == ".XDB") && RadioGroup2 && schema != SchemaFileChosen()) {
    RadioGroup2->SetItemIndex(schema ? kSchemaFileType : kDataFileType);
    RadioGroup2Click(RadioGroup2);
    moved = true;
  }
  FileListBox1->Update();
  if (moved) return;
  // The earlier choice is restored only when both the folder and the kind of file stayed the same.
  if (!chosen.empty()) FileListBox1->SetFileName(chosen);
}

void TfFdEditor::Button8Click(TObject*) {
  const std::string path = FileListBox1->FileName();
  // Nothing is handed back while no file is chosen.
  if (path.empty()) return;
  SelectedFileName = path;
  UseAsSchemaFile = SchemaFileChosen();
  // The two flags are set opposite to each other from the file kind, then Button3 closes the form
  // for the launcher to read them.
  UseAsDataFile = !UseAsSchemaFile;
  Button3->Click();
}

void TfFdEditor::Button3Click(TObject*) { Close(); }

}  // namespace qdb
