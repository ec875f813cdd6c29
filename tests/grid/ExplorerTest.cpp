// The table explorer's main form over real data files: opening, the field
// edits, the filter line and the order from the table menu, failures shown
// with the engine's reason, and rendering.
#include <gtest/gtest.h>

#include <QImage>

#include "core/FormFile.h"
#include "editor/UStdFdEditor.h"
#include "storage/StorageEngine.h"
#include "tests/grid/GridFixture.h"
#include "tests/support/TempDir.h"
#include "tools/explorer/UfExplorer.h"
#include "ui/DialogSeam.h"
#include "ui/Render.h"

namespace qdb::testing {
namespace {

// Before each test, the data file Fruit.XDB is written with four records and the explorer form is
// created, but no table is opened; each test opens the file itself or checks the form's state with
// no table open.
class ExplorerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterStorageEngine();
    RegisterExplorerClasses(Application->Classes());
    path = dir.File("Fruit.XDB");
    auto* maker = new TQuorvelDataSet(nullptr);
    maker->SetAccessFile(path);
    ASSERT_TRUE(maker->AddField("ID", 3, true, false, false, nullptr, "", "", ""));
    ASSERT_TRUE(maker->AddField("Name", 12, false, true, false, nullptr, "", "", ""));
    maker->SetActive(true);
    ASSERT_TRUE(maker->Active());
    for (const Strings& row : {Strings{"001", "Apple"}, Strings{"002", "Avocado"}, Strings{"003", "Pear"},
                               Strings{"004", "Plum"}}) {
      maker->Append();
      maker->Engine()->SetFieldValue("ID", row[0]);
      maker->Engine()->SetFieldValue("Name", row[1]);
      ASSERT_TRUE(maker->Post());
    }
    // The writing dataset is freed before the form exists, so the explorer opens the file through
    // its own dataset.
    maker->Free();
    form = new TfExplorer(Application);
    form->InitializeForm();
  }
  void TearDown() override { form->Free(); }
  // Reads the Name column from the grid's page cells, so the checks see what the grid shows rather
  // than what the engine holds.
  Strings Names() const {
    Strings names;
    for (int r = 0; r < form->Grid1->PageRowCount(); ++r) names.push_back(form->Grid1->Columns()->CellAt(1, r)->CellText);
    return names;
  }
  // Searches only the top level of the table menu and clicks the first item whose caption matches
  // exactly. A caption that is not found records a failure but lets the test run on.
  void Menu(const std::string& caption) {
    TMenuItem* items = form->TableMenu->Items();
    for (int i = 0; i < items->Count(); ++i)
      if (items->Items(i)->Caption() == caption) return items->Items(i)->Click();
    ADD_FAILURE() << "no menu item " << caption;
  }

  test::TempDir dir;
  std::string path;
  TfExplorer* form = nullptr;
};

TEST_F(ExplorerTest, OpensAFileIntoGridAndFieldEdits) {
  EXPECT_EQ(form->StatusLabel->Caption(), "No table open");
  ASSERT_TRUE(form->OpenTable(path));
  EXPECT_EQ(form->Grid1->Columns()->Count(), 2);
  EXPECT_EQ(Names(), (Strings{"Apple", "Avocado", "Pear", "Plum"}));
  ASSERT_EQ(form->FieldEdits().size(), 2u);
  EXPECT_EQ(form->FieldEdits()[1]->DataField(), "Name");
  EXPECT_EQ(form->FieldEdits()[1]->Text(), "Apple");
  EXPECT_EQ(form->StatusLabel->Caption(), "Fruit.XDB: 4 records");
  EXPECT_TRUE(form->Nav1->Button(nbNext)->Enabled());
}

TEST_F(ExplorerTest, FilterLineAndDescendingOrderFromTheMenu) {
  ASSERT_TRUE(form->OpenTable(path));
  form->FilterEdit->SetText("Name LIKE 'A*'");
  Menu("Apply filter line");
  EXPECT_EQ(Names(), (Strings{"Apple", "Avocado"}));
  Menu("Descending order");
  EXPECT_EQ(Names(), (Strings{"Avocado", "Apple"}));
  EXPECT_EQ(form->StatusLabel->Caption(), "Fruit.XDB: 2 records, filtered, descending");
  // Showing all records drops the filter but keeps the descending order, so all four names appear
  // reversed. The second "Descending order" below toggles back to ascending.
  Menu("Show all records");
  EXPECT_EQ(Names(), (Strings{"Plum", "Pear", "Avocado", "Apple"}));
  Menu("Descending order");
  EXPECT_EQ(Names(), (Strings{"Apple", "Avocado", "Pear", "Plum"}));
}

TEST_F(ExplorerTest, FailuresShowTheEngineReason) {
  ASSERT_TRUE(form->OpenTable(path));
  {
    TDialogScript script;
    script.Answer(mrOk);
    // Colour is not a field of the table, so applying this line must fail with a message that
    // names it.
    form->FilterEdit->SetText("Colour = 'red'");
    Menu("Apply filter line");
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_NE(script.Shown()[0].Text.find("Colour"), std::string::npos) << script.Shown()[0].Text;
    EXPECT_EQ(Names().size(), 4u) << "the table is left as it was";
  }
  const std::string junk = dir.File("junk.XDB");
  WriteTextFile(junk, "not a data file");
  TDialogScript script;
  script.Answer(mrOk);
  EXPECT_FALSE(form->OpenTable(junk));
  ASSERT_EQ(script.Shown().size(), 1u);
  // rfind from position 0 returns 0 only when the text starts with this prefix.
  EXPECT_EQ(script.Shown()[0].Text.rfind("Cannot open '" + junk + "': ", 0), 0u) << script.Shown()[0].Text;
  // The prefix adds 16 characters to the path: 13 for "Cannot open '" and 3 for "': ". A longer
  // text therefore carries some reason after it.
  EXPECT_GT(script.Shown()[0].Text.size(), junk.size() + 16) << "the engine's reason follows";
  // The failed open leaves an empty grid rather than the Fruit table that was open before it.
  EXPECT_EQ(form->Grid1->PageRowCount(), 0);
}

TEST_F(ExplorerTest, OpenDialogAndRendering) {
  TDialogScript script;
  // The scripted open dialog returns this path, so AskAndOpen opens the fixture's file without
  // user input.
  script.ChooseFile(path);
  ASSERT_TRUE(form->AskAndOpen());
  const std::string png = dir.File("explorer.png");
  RenderToPng(*form, png);
  QImage image(QString::fromStdString(png));
  ASSERT_FALSE(image.isNull());
  // The grid's striped rows are in the picture.
  const QColor stripe(kGridStripeColor & 0xFF, (kGridStripeColor >> 8) & 0xFF, kGridStripeColor >> 16);
  int striped = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) striped += image.pixelColor(x, y) == stripe;
  EXPECT_GT(striped, 100);
}

// Starting with no table: a new table is defined in the fields editor, its
// data file created there and picked, and the explorer then shows it.
TEST_F(ExplorerTest, DefinesANewTableFromTheMenuAndOpensItsFile) {
  const std::string fresh = dir.File("Tools.XDB");
  TDialogScript script;
  bool editorShown = false;
  // The handler runs when the fields editor is shown. It adds two fields, Code with size 4 marked
  // as the key and Label with size 20, each one entered and then added through Button2.
  script.OnForm([&](TCustomForm& shown) {
    auto& editor = static_cast<TfFdEditor&>(shown);
    editorShown = true;
    for (const auto& [name, size, key] : {std::tuple{"Code", "4", true}, std::tuple{"Label", "20", false}}) {
      editor.Edit1->SetText(name);
      editor.Edit2->SetText(size);
      editor.CheckBox1->SetChecked(key);
      editor.Button2->Click();
    }
    editor.Button6->Click();  // "Create *.XDB / Data File": save dialog, then the success message
    // The file and the flag are set before Button3 is clicked; the test then expects the explorer
    // to be showing that file.
    editor.SelectedFileName = fresh;
    editor.UseAsDataFile = true;
    editor.Button3->Click();
  });
  // The script's steps are used in order: the chosen file goes to the save dialog opened by
  // Button6, and mrOk answers the message that follows.
  script.ChooseFile(fresh).Answer(mrOk);
  Menu("Define fields...");
  EXPECT_TRUE(editorShown);
  ASSERT_TRUE(form->Table1->Active());
  EXPECT_EQ(form->Table1->AccessFile(), fresh);
  ASSERT_EQ(form->Grid1->Columns()->Count(), 2);
  // The new file opens with one row whose Label cell reads "*", and the status counts it as one
  // record.
  EXPECT_EQ(form->Grid1->Columns()->CellAt(1, 0)->CellText, "*");
  EXPECT_EQ(form->StatusLabel->Caption(), "Tools.XDB: 1 records");
}

}  // namespace
}  // namespace qdb::testing
