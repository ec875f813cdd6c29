// The editor's file handlers on real files: loading a definition from a data
// file or a schema file (through the open dialogs and through the built-in
// file list), saving a schema, creating a data file, and what each refuses.
#include <algorithm>
#include <filesystem>
#include <functional>

#include "tests/editor/EditorTestSupport.h"
#include "core/FormFile.h"
#include "tests/support/RecordingEngine.h"
#include "ui/DialogSeam.h"

namespace qdb::test {
namespace {

using EditorFiles = EditorFormTest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A second definition, unlike kThreeFields in names and sizes, so a test can tell which of two
// files was read.
const std::vector<FieldSpec> kSchemaFields = {{"Id", 4, true, false}, {"Memo", 100, false, true}};

// kThreeFields as the editor lists them: full names, 20 characters kept.
void ExpectThreeFieldsListed(const TfFdEditor& form) {
  EXPECT_THAT(form.fdList->Items().ToVector(), ElementsAre("Code", "Name", "AVeryLongFieldNameOf25Ch1"));
  // The list shows the name as typed, but the table entry holds only its first 20 characters:
  // "AVeryLongFieldNameOf25Ch1" (25) is stored as "AVeryLongFieldNameOf".
  EXPECT_THAT(TableEntries(3), ElementsAre(FieldSpec{"Code", 8, true, false}, FieldSpec{"Name", 30, false, true},
                                           FieldSpec{"AVeryLongFieldNameOf", 12, false, false}));
  // Every field loaded here has DataType "VARCHAR", whatever its size.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(FdFields[static_cast<std::size_t>(i)].DataType, "VARCHAR");
  // The caption carries a leading space and counts the listed lines.
  EXPECT_EQ(form.Panel2->Caption(), " Field Count : 3");
}

TEST_F(EditorFiles, LoadDataFileThroughTheOpenDialog) {
  const std::string path = dir.File("Stock.XDB");
  MakeDataFile(path, kThreeFields, {{"A1", "Alpha", "x"}});
  // A line already in the list shows whether a later load replaced it.
  Apply("Old");
  {
    TDialogScript script;
    // The first click's dialog is cancelled, so that click must leave the "Old" line in place.
    script.CancelFile();
    form->Button1->Click();
    EXPECT_THAT(Lines(), ElementsAre("Old"));
    script.ChooseFile(path);
    form->Button1->Click();
    // The cancelled dialog counts as shown, so the chosen one is entry 1.
    ASSERT_EQ(script.Shown().size(), 2u);
    EXPECT_EQ(script.Shown()[1].Kind, TDialogKind::OpenFile);
    EXPECT_EQ(script.Shown()[1].Filter, "Data File(*.XDB)|*.XDB");
  }
  ExpectThreeFieldsListed(*form);
  EXPECT_EQ(ReadDataFile(path).rows.size(), 1u);  // the file was only read
}

TEST_F(EditorFiles, LoadSchemaFileThroughTheOpenDialog) {
  const std::string path = dir.File("Stock.SFD");
  MakeSchemaFile(path, kThreeFields);
  {
    TDialogScript script;
    script.ChooseFile(path);
    form->Button4->Click();
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].Filter, "Schema Data File(*.SFD)|*.SFD");
  }
  ExpectThreeFieldsListed(*form);
}

TEST_F(EditorFiles, LoadThroughTheBuiltInFileList) {
  const std::string data = dir.File("Stock.XDB");
  const std::string schema = dir.File("Other.SFD");
  MakeDataFile(data, kThreeFields);
  MakeSchemaFile(schema, kSchemaFields);
  form->DirectoryListBox1->SetDirectory(dir.Path().string());
  // The default mask is *.XDB, so Other.SFD in the same folder is hidden.
  EXPECT_THAT(form->FileListBox1->Items().ToVector(), ElementsAre("Stock.XDB"));

  ClickFile(data);
  ExpectThreeFieldsListed(*form);

  // Item index 1 switches the mask to *.SFD and refills the list from the folder.
  form->RadioGroup2->SetItemIndex(1);
  EXPECT_EQ(form->FileListBox1->Mask(), "*.SFD");
  EXPECT_THAT(form->FileListBox1->Items().ToVector(), ElementsAre("Other.SFD"));
  ClickFile(schema);
  // Loading a schema replaces the three fields from Stock.XDB with that file's two.
  EXPECT_THAT(Lines(), ElementsAre("Id", "Memo"));
  EXPECT_THAT(TableEntries(2), ElementsAre(FieldSpec{"Id", 4, true, false}, FieldSpec{"Memo", 100, false, true}));
  EXPECT_EQ(form->Panel2->Caption(), " Field Count : 2");

  form->RadioGroup2->SetItemIndex(0);
  EXPECT_EQ(form->FileListBox1->Mask(), "*.XDB");

  // A click with no file chosen reads nothing.
  form->FileListBox1->SetItemIndex(-1);
  // With item index -1 no file is chosen, so the list must keep Id and Memo from the load before.
  static_cast<TControl*>(form->FileListBox1)->Click();
  EXPECT_THAT(Lines(), ElementsAre("Id", "Memo"));
}

// The browser's mouse click reads the file clicked, not the one chosen
// before it.
TEST_F(EditorFiles, AMouseClickInTheFileBrowserLoadsThatFile) {
  MakeDataFile(dir.File("A.XDB"), kSchemaFields);
  MakeDataFile(dir.File("Stock.XDB"), kThreeFields);
  form->DirectoryListBox1->SetDirectory(dir.Path().string());
  // The form is shown so that the simulated mouse click reaches a real widget.
  form->Show();
  MouseClickLine(*form->FileListBox1, 1);
  EXPECT_EQ(form->FileListBox1->FileName(), dir.File("Stock.XDB"));
  ExpectThreeFieldsListed(*form);
  MouseClickLine(*form->FileListBox1, 0);
  EXPECT_THAT(Lines(), ElementsAre("Id", "Memo"));
}

TEST_F(EditorFiles, DefinitionsUpToTwoHundredFieldsLoadLargerOnesAreRefused) {
  const std::string fits = dir.File("Fits.SFD");
  const std::string tooMany = dir.File("TooMany.SFD");
  MakeSchemaFile(fits, ManyFields(200));
  MakeSchemaFile(tooMany, ManyFields(201));
  TDialogScript script;
  // The two queued choices are used in order, one by each click of Button4.
  script.ChooseFile(fits).ChooseFile(tooMany);

  // F1 .. F200 is exactly the limit and loads whole.
  form->Button4->Click();
  ASSERT_EQ(form->fdList->Items().Count(), 200);
  EXPECT_EQ(FdFields[199].FieldName, "F200");

  // try/catch instead of EXPECT_THROW so the message text can be checked.
  try {
    form->Button4->Click();
    ADD_FAILURE() << "201 fields were loaded";
  } catch (const EFieldsEditorError& e) {
    EXPECT_THAT(e.Message(), HasSubstr("201 fields"));
    EXPECT_THAT(e.Message(), HasSubstr("at most 200"));
  }
  // Nothing of the refused definition was taken.
  EXPECT_EQ(form->fdList->Items().Count(), 200);
  EXPECT_EQ(FdFields[199].FieldName, "F200");
  EXPECT_EQ(form->Panel2->Caption(), " Field Count : 200");
}

TEST_F(EditorFiles, UnreadableFilesRaiseAndLeaveTheList) {
  const std::string notData = dir.Write("Notes.XDB", "just some text\n");
  const std::string badSchema = dir.Write("Bad.SFD", "not a schema\n");
  Apply("Old");
  TDialogScript script;
  script.ChooseFile(notData).ChooseFile(badSchema);
  try {
    // The data-file handler wraps the failure in EFieldsEditorError and names the path.
    form->Button1->Click();
    ADD_FAILURE() << "a file that is no data file was read";
  } catch (const EFieldsEditorError& e) {
    EXPECT_THAT(e.Message(), HasSubstr(notData));
  }
  // The schema handler lets the engine's own EEngineError through.
  EXPECT_THROW(form->Button4->Click(), EEngineError);
  EXPECT_THAT(Lines(), ElementsAre("Old"));
  // Reading a bad file leaves its content untouched.
  EXPECT_EQ(ReadTextFile(notData), "just some text\n");
}

TEST_F(EditorFiles, SaveSchemaWritesTheListedFields) {
  Apply("Code", "8", true, false);
  Apply("Name", "30");
  // The size 2048 is stored as given, while the name is still cut to 20 characters when saved.
  Apply("AVeryLongFieldNameOf25Ch1", "2048");
  const std::string path = dir.File("Saved.SFD");
  {
    TDialogScript script;
    script.ChooseFile(path);
    form->Button7->Click();
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].Kind, TDialogKind::SaveFile);
    EXPECT_EQ(script.Shown()[0].Filter, "Schema Data File(*.SFD)|*.SFD");
  }
  EXPECT_THAT(ReadSchemaFile(path), ElementsAre(FieldSpec{"Code", 8, true, false}, FieldSpec{"Name", 30, false, true},
                                                FieldSpec{"AVeryLongFieldNameOf", 2048, false, true}));
}

TEST_F(EditorFiles, CreateDataFileHoldsOneRecordOfStars) {
  Apply("Code", "8", true, false);
  Apply("Name", "30");
  const std::string path = dir.File("New.XDB");
  {
    TDialogScript script;
    // A save dialog picks the path; mrOk answers the success message box that follows.
    script.ChooseFile(path).Answer(mrOk);
    form->Button6->Click();
    ASSERT_EQ(script.Shown().size(), 2u);
    EXPECT_EQ(script.Shown()[0].Kind, TDialogKind::SaveFile);
    EXPECT_EQ(script.Shown()[0].Filter, "Data File(*.XDB)|*.XDB");
    EXPECT_EQ(script.Shown()[1].Kind, TDialogKind::MessageBox);
    EXPECT_EQ(script.Shown()[1].Text, "Creating '*.XDB' file is success!!");
  }
  const FileContents file = ReadDataFile(path);
  EXPECT_THAT(file.fields, ElementsAre(FieldSpec{"Code", 8, true, false}, FieldSpec{"Name", 30, false, true}));
  // One record, with "*" in each of the two fields.
  EXPECT_THAT(file.rows, ElementsAre(ElementsAre("*", "*")));
}

// A file written into the folder the built-in browser shows can be picked
// there at once; the file chosen before stays chosen.
TEST_F(EditorFiles, TheFileBrowserListsAWrittenFile) {
  const std::string old = dir.File("Old.XDB");
  MakeDataFile(old, kSchemaFields);
  form->DirectoryListBox1->SetDirectory(dir.Path().string());
  // A file chosen before the create; the list must refresh without losing this choice.
  form->FileListBox1->SetFileName(old);
  Apply("Code", "8", true, false);
  {
    TDialogScript script;
    script.ChooseFile(dir.File("New.XDB")).Answer(mrOk);
    form->Button6->Click();
  }
  EXPECT_THAT(form->FileListBox1->Items().ToVector(), ElementsAre("New.XDB", "Old.XDB"));
  EXPECT_EQ(form->FileListBox1->FileName(), old);

  // Switching to *.SFD in a folder with no schema files empties the list.
  form->RadioGroup2->SetItemIndex(1);
  form->RadioGroup2->Click();
  EXPECT_TRUE(form->FileListBox1->Items().ToVector().empty());
  {
    TDialogScript script;
    script.ChooseFile(dir.File("Saved.SFD"));
    form->Button7->Click();
  }
  EXPECT_THAT(form->FileListBox1->Items().ToVector(), ElementsAre("Saved.SFD"));
  // Old.XDB is not among the *.SFD entries, so FileName reads empty.
  EXPECT_EQ(form->FileListBox1->FileName(), "");
}

// A name chosen without an extension makes a ".XDB" file (one with an
// extension keeps it), and the built-in browser shows the new file, also
// when it showed another folder or schema files.
TEST_F(EditorFiles, CreateDataFileAddsTheExtensionAndTheBrowserShowsIt) {
  // The browser shows one folder while the new file goes to another, so the test sees the browser
  // follow it.
  const std::filesystem::path shown = dir.Path() / "shown";
  const std::filesystem::path other = dir.Path() / "other";
  std::filesystem::create_directories(shown);
  std::filesystem::create_directories(other);
  form->DirectoryListBox1->SetDirectory(shown.string());
  // Starts the browser on schema files; the create must switch it back to *.XDB.
  form->RadioGroup2->SetItemIndex(1);
  form->RadioGroup2->Click();
  ASSERT_EQ(form->FileListBox1->Mask(), "*.SFD");
  Apply("Code", "8", true, false);
  {
    TDialogScript script;
    // "Fresh" has no extension, so the file must be written as Fresh.XDB.
    script.ChooseFile((other / "Fresh").string()).Answer(mrOk);
    form->Button6->Click();
    ASSERT_EQ(script.Shown().size(), 2u);
  }
  EXPECT_FALSE(std::filesystem::exists(other / "Fresh"));
  ASSERT_TRUE(std::filesystem::exists(other / "Fresh.XDB"));
  // A one-field definition gives one record holding a single "*".
  EXPECT_THAT(ReadDataFile((other / "Fresh.XDB").string()).rows, ElementsAre(ElementsAre("*")));
  EXPECT_TRUE(std::filesystem::equivalent(form->FileListBox1->Directory(), other));
  EXPECT_TRUE(std::filesystem::equivalent(form->DirectoryListBox1->Directory(), other));
  EXPECT_EQ(form->RadioGroup2->ItemIndex(), 0);
  EXPECT_EQ(form->FileListBox1->Mask(), "*.XDB");
  EXPECT_THAT(form->FileListBox1->Items().ToVector(), ElementsAre("Fresh.XDB"));

  {
    TDialogScript script;
    // ".xdb" in lower case still counts as an extension, so nothing is appended.
    script.ChooseFile((other / "Kept.xdb").string()).Answer(mrOk);
    form->Button6->Click();
  }
  EXPECT_TRUE(std::filesystem::exists(other / "Kept.xdb"));
  EXPECT_FALSE(std::filesystem::exists(other / "Kept.xdb.XDB"));
  EXPECT_THAT(form->FileListBox1->Items().ToVector(), ElementsAre("Fresh.XDB", "Kept.xdb"));
}

TEST_F(EditorFiles, CreateDataFileLeavesAnExistingFileAlone) {
  const std::string path = dir.File("Kept.XDB");
  MakeDataFile(path, kSchemaFields, {{"1", "first"}, {"2", "second"}});
  Apply("Code", "8", true, false);
  TDialogScript script;
  script.ChooseFile(path);
  try {
    form->Button6->Click();
    ADD_FAILURE() << "an existing data file was used";
  } catch (const EFieldsEditorError& e) {
    // The message names both the reason and the path that was refused.
    EXPECT_THAT(e.Message(), HasSubstr("already exists"));
    EXPECT_THAT(e.Message(), HasSubstr(path));
  }
  EXPECT_EQ(script.Shown().size(), 1u);  // no success message
  // The existing file keeps its own fields and both records.
  const FileContents file = ReadDataFile(path);
  EXPECT_THAT(file.fields, ElementsAre(FieldSpec{"Id", 4, true, false}, FieldSpec{"Memo", 100, false, true}));
  EXPECT_THAT(file.rows, ElementsAre(ElementsAre("1", "first"), ElementsAre("2", "second")));
}

TEST_F(EditorFiles, AnEmptyListShowsNoDialog) {
  // The script fails the test if any dialog comes, so an empty list must stop Save and Create
  // before they ask for a path.
  TDialogScript script;
  form->Button7->Click();
  form->Button6->Click();
  EXPECT_TRUE(script.Shown().empty());
}

TEST_F(EditorFiles, AFieldTheEngineRefusesIsNamedWithTheReasonAndNoFileIsMade) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> fields;  // name, size
    std::string refused;                                      // the name the message must give
  };
  // Cases: a size of 0, a size of 70000, and a second name that differs from the first only in
  // case.
  const Case cases[] = {
      {{{"Code", "8"}, {"Empty", "0"}}, "'Empty' (size 0)"},
      {{{"Huge", "70000"}}, "'Huge' (size 70000)"},
      {{{"Code", "8"}, {"CODE", "4"}}, "'CODE'"},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty list so its fields stand alone.
    form->fdList->Items().Clear();
    for (const auto& [name, size] : c.fields) Apply(name, size);
    TDialogScript script;  // no dialog may come
    // Save schema and Create data file must both refuse the same definition.
    for (TButton* button : {form->Button7, form->Button6}) {
      try {
        button->Click();
        ADD_FAILURE() << button->Caption() << " accepted " << c.refused;
      } catch (const EFieldsEditorError& e) {
        EXPECT_THAT(e.Message(), HasSubstr(c.refused));
        // "refused: " is 9 characters, so a message longer than reason + 9 has some reason text
        // after it.
        const std::size_t reason = e.Message().find("refused: ");
        ASSERT_NE(reason, std::string::npos) << e.Message();
        EXPECT_GT(e.Message().size(), reason + 9) << "no reason given: " << e.Message();
      }
    }
    EXPECT_TRUE(script.Shown().empty());
  }
  // No case made any file in the test folder, not even a partial one.
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// Building a definition, seen from the engine: one AddField per listed
// line with its nine arguments in order, on a table that is never opened.
TEST_F(EditorFiles, SaveSchemaAddsEachListedFieldThenSaves) {
  Apply("Code", "8", true, false);
  Apply("Name", "30");
  // Records every engine created while in scope, with the calls made to it.
  RecordingEngineScope engines;
  TDialogScript script;
  script.ChooseFile("/somewhere/Stock.SFD");
  form->Button7->Click();
  ASSERT_EQ(engines.Count(), 1);
  std::vector<std::string> calls;
  for (const std::string& call : engines.Engine().CallTexts())
    if (call.rfind("AddField", 0) == 0 || call.rfind("SaveSchema", 0) == 0 || call == "Open") calls.push_back(call);
  EXPECT_THAT(calls, ElementsAre("AddField('Code', 8, True, False, False, nil, '', '', '')",
                                 "AddField('Name', 30, False, True, False, nil, '', '', '')",
                                 "SaveSchema('/somewhere/Stock.SFD')"));
  // The temporary dataset signs in as the editor's own user.
  EXPECT_EQ(engines.Engine().Setting("AccessUser"), Variant("FieldEditor"));
}

// The handlers' temporary datasets, seen from the engine: the editor's own
// user, and a table that is closed again when an engine call fails midway.
TEST_F(EditorFiles, TemporaryDataSetsAreTheEditorsAndClosedWhenACallFails) {
  struct Case {
    const char* what;
    const char* failing;
    std::function<void()> act;
  };
  // An empty data file, for the file-list case, which needs no dialog.
  const std::string listed = dir.Write("Listed.XDB", "");
  form->DirectoryListBox1->SetDirectory(dir.Path().string());
  const Case cases[] = {
      {"Load Data File", "IsKeyField", [&] { form->Button1->Click(); }},
      {"file list click", "GetFieldSize", [&] { ClickFile(listed); }},
      {"Create", "Post", [&] { form->Button6->Click(); }},
  };
  for (const Case& c : cases) {
    Apply("Code", "8", true, false);
    RecordingEngineScope engines;
    // Each engine, as it is created, gets a one-field table and a single failure of the case's
    // call.
    engines.OnCreate([&](RecordingEngine& engine) {
      engine.SetTable({{"Stored", 8}});
      engine.FailOnce(c.failing, "the disk went away");
    });
    TDialogScript script;
    // Only the dialog-driven cases need a queued path; the file list case reads Listed.XDB
    // directly.
    if (std::string(c.what) != "file list click") script.ChooseFile(dir.File("Fresh.XDB"));
    EXPECT_THROW(c.act(), EEngineError) << c.what;
    ASSERT_EQ(engines.Count(), 1) << c.what;
    RecordingEngine& engine = engines.Engine();
    EXPECT_EQ(engine.Setting("AccessUser"), Variant("FieldEditor")) << c.what;
    EXPECT_FALSE(engine.Active()) << c.what;
    const std::vector<std::string> calls = engine.CallNames();
    const auto failed = std::find(calls.begin(), calls.end(), c.failing);
    // Close is looked for only after the failed call, so a Close made earlier does not count.
    EXPECT_NE(std::find(failed, calls.end(), "Close"), calls.end()) << c.what << ": not closed after the failure";
    // A definition that could not be read whole leaves the list alone.
    EXPECT_THAT(Lines(), ElementsAre("Code")) << c.what;
    // Each case applies "Code" again and expects only that line, so the list is cleared between
    // cases.
    form->fdList->Items().Clear();
  }
}

}  // namespace
}  // namespace qdb::test
