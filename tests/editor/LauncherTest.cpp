// The launcher: DefineFields := true on a file dataset shows the fields
// editor filled from the dataset's definition and applies the file picked
// there. The modal form is driven through the dialog seam; files are real.
#include <filesystem>

#include "tests/editor/EditorTestSupport.h"
#include "ui/DialogSeam.h"

namespace qdb::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// What the editor showed while it was up.
struct Seen {
  // Set inside the dialog hook, so it stays false when SetDefineFields returns without ever
  // showing a form.
  bool shown = false;
  // True when the form handed to the hook is the one fFdEditor points at, so the global form
  // variable is already set while the editor is modal.
  bool isTheFormVariable = false;
  // Reads both the dataset's flag and its engine's, so false here means neither side reported the
  // table open while the editor was up.
  bool datasetActive = false;
  std::vector<std::string> lines;
  std::string panel1;
  std::string panel2;
  std::vector<bool> editingEnabled;  // SpeedButton1, SpeedButton2, Button1, Button2, Button4, Button5
};

// Each test gets a fresh dataset and a fresh temporary directory; TearDown closes and frees the
// dataset and checks that the editor cleared its form variable on the way out.
class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    // FdFields is shared across tests, so it is blanked first; otherwise entries from an earlier
    // launch could pass for ones this launch loaded.
    FdFields.fill(TFdFieldRec{});
    dataset = new TQuorvelDataSet(nullptr);
  }
  void TearDown() override {
    dataset->SetActive(false);
    dataset->Free();
    // A launch that left the global pointing at a freed form would show up here, after every test.
    EXPECT_EQ(fFdEditor, nullptr);
  }

  // Runs DefineFields := true; while the editor is up, records what it shows
  // and runs act (which must close it).
  Seen Launch(const std::function<void(TfFdEditor&)>& act = [](TfFdEditor& f) { f.Button3->Click(); }) {
    Seen seen;
    // The script must outlive the SetDefineFields call below, since the form is shown from inside
    // that call.
    TDialogScript script;
    script.OnForm([&](TCustomForm& shown) {
      // The cast holds only because the fields editor is the one form these launches show.
      auto& form = static_cast<TfFdEditor&>(shown);
      seen.shown = true;
      seen.isTheFormVariable = fFdEditor == &form;
      seen.datasetActive = dataset->Active() || dataset->Engine()->GetActive().AsBoolean();
      seen.lines = form.fdList->Items().ToVector();
      seen.panel1 = form.Panel1->Caption();
      seen.panel2 = form.Panel2->Caption();
      for (TControl* c : std::initializer_list<TControl*>{form.SpeedButton1, form.SpeedButton2, form.Button1,
                                                          form.Button2, form.Button4, form.Button5})
        seen.editingEnabled.push_back(c->Enabled());
      // Without a click that closes the form the modal loop never returns; the default act clicks
      // Button3, which these tests use for closing with no pick.
      act(form);
    });
    // The hook above has run by the time this returns, so seen holds what the editor showed.
    dataset->SetDefineFields(true);
    return seen;
  }

  // Every file a test makes goes under this directory, so a listing of it shows only that test's
  // files.
  TempDir dir{"qdb-launcher"};
  TQuorvelDataSet* dataset = nullptr;
};

// Six entries, one per button in the order Seen::editingEnabled records them.
const std::vector<bool> kAllEnabled(6, true);
const std::vector<bool> kAllDisabled(6, false);

TEST_F(Launcher, OnAnOpenDataSetNothingIsRead) {
  const std::string path = dir.File("Stock.XDB");
  MakeDataFile(path, kThreeFields, {{"A1", "Alpha", "x"}});
  dataset->SetAccessFile(path);
  dataset->SetActive(true);
  // A marker: if the launcher read a definition into FdFields on an open dataset, this name would
  // be overwritten.
  FdFields[0].FieldName = "untouched";

  const Seen seen = Launch();
  ASSERT_TRUE(seen.shown);
  EXPECT_TRUE(seen.isTheFormVariable);
  EXPECT_TRUE(seen.lines.empty());
  EXPECT_EQ(seen.panel1, "Field Count : 0");
  EXPECT_EQ(seen.editingEnabled, kAllEnabled);
  EXPECT_EQ(FdFields[0].FieldName, "untouched");
  EXPECT_TRUE(dataset->Active());
  EXPECT_EQ(dataset->AccessFile(), path);
}

TEST_F(Launcher, AClosedDataSetListsItsDataFilesFieldsAndIsClosedBeforeShowing) {
  const std::string path = dir.File("Stock.XDB");
  MakeDataFile(path, kThreeFields);
  dataset->SetAccessFile(path);

  const Seen seen = Launch();
  ASSERT_TRUE(seen.shown);
  EXPECT_FALSE(seen.datasetActive);
  // The list keeps the full 25-character name, while the table entry below keeps only its first 20
  // characters.
  EXPECT_THAT(seen.lines, ElementsAre("Code", "Name", "AVeryLongFieldNameOf25Ch1"));
  EXPECT_THAT(TableEntries(3), ElementsAre(FieldSpec{"Code", 8, true, false}, FieldSpec{"Name", 30, false, true},
                                           FieldSpec{"AVeryLongFieldNameOf", 12, false, false}));
  EXPECT_EQ(seen.panel1, "Field Count : 3");
  // Panel2's caption carries a leading space that Panel1's does not.
  EXPECT_EQ(seen.panel2, " Field Count : 3");
  EXPECT_EQ(seen.editingEnabled, kAllEnabled);
  EXPECT_FALSE(dataset->Active());
  EXPECT_EQ(dataset->AccessFile(), path);
  // The listing came from the data file alone; no schema file name is invented for the dataset.
  EXPECT_EQ(dataset->SchemaFileName(), "");
}

TEST_F(Launcher, ASchemaFileAloneIsLoaded) {
  const std::string schema = dir.File("Stock.SFD");
  MakeSchemaFile(schema, kThreeFields);
  dataset->SetSchemaFileName(schema);

  const Seen seen = Launch();
  EXPECT_THAT(seen.lines, ElementsAre("Code", "Name", "AVeryLongFieldNameOf25Ch1"));
  EXPECT_EQ(seen.editingEnabled, kAllEnabled);
  EXPECT_FALSE(dataset->Active());
}

TEST_F(Launcher, BothNamesGivenDisableEditing) {
  const std::string data = dir.File("Stock.XDB");
  MakeDataFile(data, kThreeFields);
  const std::string otherSchema = dir.File("Other.SFD");
  MakeSchemaFile(otherSchema, {{"Id", 4, true, false}});
  // One schema that does not exist and one whose content differs from the data file; both lock
  // editing in the same way.
  for (const std::string& schema : {dir.File("Missing.SFD"), otherSchema}) {
    dataset->SetAccessFile(data);
    dataset->SetSchemaFileName(schema);
    const Seen seen = Launch();
    ASSERT_TRUE(seen.shown) << schema;
    EXPECT_EQ(seen.editingEnabled, kAllDisabled) << schema;
    // The open data file's definition is the one listed.
    EXPECT_THAT(seen.lines, ElementsAre("Code", "Name", "AVeryLongFieldNameOf25Ch1")) << schema;
    EXPECT_FALSE(dataset->Active());
  }
}

TEST_F(Launcher, WithNeitherFilePresentNothingIsOpenedOrCreated) {
  const std::string missing = dir.File("Missing.XDB");
  dataset->SetAccessFile(missing);
  dataset->SetSchemaFileName(dir.File("Missing.SFD"));
  const Seen seen = Launch();
  ASSERT_TRUE(seen.shown);
  EXPECT_TRUE(seen.lines.empty());
  EXPECT_EQ(seen.panel1, "Field Count : 0");
  EXPECT_FALSE(dataset->Active());
  // Opening would have created the data file, so its absence shows the launcher did not open the
  // dataset.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// The schema is listed, and the data file it could make is not made: showing
// the editor writes nothing.
TEST_F(Launcher, AMissingDataFileIsNotCreatedFromTheSchema) {
  const std::string schema = dir.File("Stock.SFD");
  MakeSchemaFile(schema, kThreeFields);
  const std::string missing = dir.File("Stock.XDB");
  dataset->SetAccessFile(missing);
  dataset->SetSchemaFileName(schema);

  const Seen seen = Launch();
  ASSERT_TRUE(seen.shown);
  EXPECT_THAT(seen.lines, ElementsAre("Code", "Name", "AVeryLongFieldNameOf25Ch1"));
  EXPECT_THAT(TableEntries(3), ElementsAre(FieldSpec{"Code", 8, true, false}, FieldSpec{"Name", 30, false, true},
                                           FieldSpec{"AVeryLongFieldNameOf", 12, false, false}));
  EXPECT_EQ(seen.panel1, "Field Count : 3");
  EXPECT_EQ(seen.editingEnabled, kAllDisabled);
  EXPECT_FALSE(seen.datasetActive);
  // A listing with the schema as its only entry shows that no data file and no other file was
  // written.
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) files.push_back(entry.path().string());
  EXPECT_THAT(files, ElementsAre(schema));
  EXPECT_FALSE(dataset->Active());
  EXPECT_EQ(dataset->AccessFile(), missing);
  EXPECT_EQ(dataset->SchemaFileName(), schema);
}

TEST_F(Launcher, APickIsAppliedToTheDataSet) {
  const std::string start = dir.File("Start.XDB");
  const std::string pickedData = dir.File("Picked.XDB");
  const std::string pickedSchema = dir.File("Picked.SFD");
  MakeDataFile(start, kThreeFields);
  MakeDataFile(pickedData, kThreeFields);
  MakeSchemaFile(pickedSchema, kThreeFields);
  struct Case {
    bool schema;
    std::string path;
    std::string accessFile;
    std::string schemaFile;
  };
  // Picking a schema clears the access file; picking a data file clears the schema name.
  const Case cases[] = {{true, pickedSchema, "", pickedSchema}, {false, pickedData, pickedData, ""}};
  for (const Case& c : cases) {
    // Reset per case, since the previous case's pick changed both names.
    dataset->SetAccessFile(start);
    dataset->SetSchemaFileName("");
    bool stayedOpen = false;
    Launch([&](TfFdEditor& form) {
      // Points the file list at the temporary directory so the picked files are listed.
      form.DirectoryListBox1->SetDirectory(dir.Path().string());
      // Index 1 means the pick is used as a schema, index 0 as a data file.
      form.RadioGroup2->SetItemIndex(c.schema ? 1 : 0);
      // With no file chosen the button keeps the form open.
      form.FileListBox1->SetItemIndex(-1);
      form.Button8->Click();
      // All four must be untouched after the first click for the form to count as having stayed
      // open.
      stayedOpen = form.ModalResult() == mrNone && form.SelectedFileName.empty() && !form.UseAsDataFile &&
                   !form.UseAsSchemaFile;
      // The second click, with a file now selected, applies the pick and closes the form.
      form.FileListBox1->SetFileName(c.path);
      form.Button8->Click();
    });
    EXPECT_TRUE(stayedOpen) << c.path;
    EXPECT_EQ(dataset->AccessFile(), c.accessFile);
    EXPECT_EQ(dataset->SchemaFileName(), c.schemaFile);
    // After the pick is applied the engine reports the table closed.
    EXPECT_EQ(dataset->Engine()->GetActive(), Variant(false));
  }
}

TEST_F(Launcher, ClosingWithoutAPickChangesNothing) {
  const std::string start = dir.File("Start.XDB");
  MakeDataFile(start, kThreeFields);
  dataset->SetAccessFile(start);
  // Start.SFD is never created; the name is kept as given all the same.
  dataset->SetSchemaFileName(dir.File("Start.SFD"));
  const Seen seen = Launch();
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(dataset->AccessFile(), start);
  EXPECT_EQ(dataset->SchemaFileName(), dir.File("Start.SFD"));
}

TEST_F(Launcher, ADefinitionOfMoreThanTwoHundredFieldsIsRefusedAloud) {
  const std::string schema = dir.File("Wide.SFD");
  // One field over the 200 limit.
  MakeSchemaFile(schema, ManyFields(201));
  dataset->SetSchemaFileName(schema);
  TDialogScript script;
  // Answers the message box so that SetDefineFields can return.
  script.Answer(mrOk);
  dataset->SetDefineFields(true);
  ASSERT_EQ(script.Shown().size(), 1u);  // the message, and no editor
  EXPECT_EQ(script.Shown()[0].Kind, TDialogKind::MessageBox);
  EXPECT_THAT(script.Shown()[0].Text, HasSubstr("201 fields"));
  EXPECT_THAT(script.Shown()[0].Text, HasSubstr("at most 200"));
  EXPECT_FALSE(dataset->Active());
  EXPECT_EQ(dataset->SchemaFileName(), schema);
}

}  // namespace
}  // namespace qdb::test
