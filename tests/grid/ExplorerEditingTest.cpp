// Editing in the table explorer with its grid, field edits and navigator all
// present, by mouse clicks and keys on a real data file: what was typed
// reaches the file whichever control took it and however the editor moved,
// the grid keeps its page under its own moves with the highlight on the
// current record, a click after another program's change opens the editor,
// Tab never leaves the keyboard on a cell without its editor, keys in a
// field edit of an empty table start no edit, and a refused filter line
// leaves the active filter in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tests/grid/ExplorerFixture.h"

namespace qdb::testing {
namespace {

const char* const kSaveQuestion = "資料已經被修改!! 是否要儲存 ??";
const char* const kConflictMessage =
    "要修改的這筆資料已經被其他使用者修改過了!!\n\r"
    "準備更新目前最新資料!!";

class ExplorerEditing : public ExplorerOnFile {
 protected:
  Strings FileRow(const std::string& key) {
    const auto rows = ReadStockFile(path);
    auto it = rows.find(key);
    return it == rows.end() ? Strings{} : it->second;
  }
};

// Text typed into the grid is stored although the field edits, registered
// after the grid and not refreshed while the record is edited, still show
// the old values.
TEST_F(ExplorerEditing, TextTypedIntoTheGridReachesTheFile) {
  Open(12);
  ClickCell(1, 3);
  ASSERT_TRUE(EditorIn(1, 3));
  Type("X");
  Press(Qt::Key_Return);
  Press(Qt::Key_Return);  // last column: posted
  EXPECT_EQ(State(), "Browse");
  EXPECT_EQ(FileRow("0004"), (Strings{"0004", "N4X", "4"}));
  EXPECT_EQ(Cell(1, 3)->CellText, "N4X");
  EXPECT_EQ(RecNo(), 5) << "Enter went on to the next row";
  EXPECT_EQ(EditText(1), "N5");

  ClickCell(1, 5);
  Type("Y");
  TDialogScript script;
  script.Answer(mrYes);
  Press(Qt::Key_Up);
  ASSERT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(script.Shown()[0].Text, kSaveQuestion);
  EXPECT_EQ(FileRow("0006"), (Strings{"0006", "N6Y", "6"}));
}

// Whatever was typed into a cell stays in it when the editor moves within
// the row, also back onto the cell that holds the highlight.
TEST_F(ExplorerEditing, TypedTextStaysInItsCellWhereverTheEditorGoes) {
  Open(12);
  ClickCell(1, 4);
  Type("X");
  Press(Qt::Key_Return);
  ASSERT_TRUE(EditorIn(2, 4));
  Type("9");
  ClickCell(1, 4);
  ASSERT_TRUE(EditorIn(1, 4));
  EXPECT_EQ(grid()->CellEdit()->GetText(), "N5X");
  Press(Qt::Key_Return);
  EXPECT_EQ(grid()->CellEdit()->GetText(), "59") << "the editor shows what was typed into the cell";
  Press(Qt::Key_Return);
  EXPECT_EQ(FileRow("0005"), (Strings{"0005", "N5X", "59"}));

  // A new record: back onto its first cell and along the row again.
  ClickButton(nbAdd);
  ASSERT_EQ(State(), "Insert");
  ASSERT_TRUE(EditorIn(0, 0));
  Type("013");
  Press(Qt::Key_Return);
  Type("Kiwi");
  ClickCell(0, 0);
  ASSERT_TRUE(EditorIn(0, 0));
  Press(Qt::Key_Return);
  EXPECT_EQ(grid()->CellEdit()->GetText(), "Kiwi");
  Press(Qt::Key_Return);
  Type("40");
  Press(Qt::Key_Return);
  EXPECT_EQ(State(), "Browse");
  EXPECT_EQ(FileRow("013"), (Strings{"013", "Kiwi", "40"}));
}

// The grid's own moves (entering the next row, the save question) keep its
// page, and the highlighted row is always the engine's current record.
TEST_F(ExplorerEditing, OwnMovesKeepThePageUnderTheHighlight) {
  Open(25);
  ClickButton(nbLast);
  ASSERT_EQ(PageRecNos(), Range(16, 25));
  ClickCell(0, 4);
  ASSERT_EQ(RecNo(), 20);
  for (int i = 0; i < 3; ++i) Press(Qt::Key_Return);
  EXPECT_EQ(PageRecNos(), Range(16, 25));
  EXPECT_EQ(RecNo(), 21);
  EXPECT_EQ(FocusRecNo(), 21);
  EXPECT_TRUE(EditorIn(0, 5));
  Press(Qt::Key_Return);
  {
    TDialogScript noDialogs;  // no conflict message: nobody else changed anything
    Type("x");
    EXPECT_TRUE(noDialogs.Shown().empty());
  }
  EXPECT_EQ(State(), "Edit");
  EXPECT_EQ(grid()->CellEdit()->GetText(), "N21x");
  ClickButton(nbCancel);
  EXPECT_EQ(FocusRecNo(), 21);

  // The navigator's cancel laid the page out around record 21.
  const std::vector<int> page = PageRecNos();
  const int row19 = static_cast<int>(std::find(page.begin(), page.end(), 19) - page.begin());
  ASSERT_GE(row19, 1);
  ASSERT_LT(row19, 10);
  ClickCell(1, row19);
  ASSERT_EQ(RecNo(), 19);
  Type("y");
  TDialogScript script;
  script.Answer(mrYes);
  Press(Qt::Key_Up);
  EXPECT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(FileRow("0019"), (Strings{"0019", "N19y", "19"}));
  EXPECT_EQ(PageRecNos(), page);
  EXPECT_EQ(RecNo(), 18);
  EXPECT_EQ(FocusRecNo(), 18);
  EXPECT_TRUE(EditorIn(1, row19 - 1));
}

// Cancelling an edit on the page's last row, by the navigator or by the
// save question, leaves the highlight on the record the engine stands on.
TEST_F(ExplorerEditing, CancelledEditOnTheLastRowKeepsTheHighlight) {
  Open(25);
  ClickButton(nbLast);
  ClickCell(1, 9);
  Type("z");
  ASSERT_EQ(State(), "Edit");
  ClickButton(nbCancel);
  EXPECT_EQ(State(), "Browse");
  EXPECT_EQ(grid()->PageRowCount(), 10);
  EXPECT_EQ(grid()->FocusRow(), 9);
  EXPECT_EQ(FocusRecNo(), 25);
  EXPECT_EQ(RecNo(), 25);
  EXPECT_EQ(EditText(1), "N25");

  ClickCell(2, 9);
  Type("7");
  TDialogScript script;
  script.Answer(mrNo);
  Press(Qt::Key_Up);
  EXPECT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(RecNo(), 24);
  EXPECT_EQ(FocusRecNo(), 24);
  EXPECT_TRUE(EditorIn(2, 8));
  EXPECT_EQ(FileRow("0025"), (Strings{"0025", "N25", "25"}));
}

#ifdef QDB_STORAGE_PEER
// After another program changed the file, a click reads the page again and
// opens the editor on the clicked row, after the conflict message when the
// clicked record is the one that changed; the next key is typed.
TEST_F(ExplorerEditing, ClickAfterAnotherProgramsChangeOpensTheEditor) {
  Open(12);
  ClickCell(1, 2);
  auto peerSet = [&](const std::string& key, const std::string& value) {
    const std::string command = std::string(QDB_STORAGE_PEER) + " set '" + path + "' " + key + " Name " + value;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  };
  peerSet("0003", "Changed");
  {
    TDialogScript noDialogs;
    ClickCell(1, 4);
    EXPECT_TRUE(noDialogs.Shown().empty());
  }
  EXPECT_EQ(Cell(1, 2)->CellText, "Changed") << "the page was read again";
  ASSERT_TRUE(EditorIn(1, 4));
  Type("q");
  EXPECT_EQ(State(), "Edit");
  EXPECT_EQ(grid()->CellEdit()->GetText(), "N5q");
  ClickButton(nbCancel);

  peerSet("0007", "Other");
  TDialogScript script;
  script.Answer(mrOk);
  ClickCell(1, 6);
  ASSERT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(script.Shown()[0].Text, kConflictMessage);
  ASSERT_TRUE(EditorIn(1, 6));
  EXPECT_EQ(grid()->CellEdit()->GetText(), "Other");
  Type("s");
  EXPECT_EQ(State(), "Edit");
  Press(Qt::Key_Return);
  Press(Qt::Key_Return);
  EXPECT_EQ(FileRow("0007"), (Strings{"0007", "Others", "7"}));
}

// Found by the shared-file stress run (seed 1): when another program deleted
// a record above the one clicked on the page's last row, the page loses that
// row; the editor must still open on the clicked record, now one row up.
TEST_F(ExplorerEditing, ClickOnTheLastRowAfterAnotherProgramsDeleteOpensTheEditor) {
  Open(4);
  ClickCell(1, 0);
  const std::string command = std::string(QDB_STORAGE_PEER) + " delete '" + path + "' 0002";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  {
    TDialogScript noDialogs;  // the clicked record itself did not change
    ClickCell(2, 3);
    EXPECT_TRUE(noDialogs.Shown().empty());
  }
  ASSERT_EQ(grid()->PageRowCount(), 3);
  EXPECT_EQ(Cell(0, 2)->CellText, "0004");
  EXPECT_EQ(FocusRecNo(), 3);
  ASSERT_TRUE(EditorIn(2, 2));
  Type("5");
  Press(Qt::Key_Return);
  EXPECT_EQ(State(), "Browse");
  EXPECT_EQ(FileRow("0004"), (Strings{"0004", "N4", "45"}));
}
#endif

// Tab leaves the grid's editor for the next control; no cell panel takes
// the keyboard itself, so nothing typed there can reach the shared editor
// in another cell and be stored into this cell's field.
TEST_F(ExplorerEditing, TabNeverLeavesTheKeyboardOnACellWithoutItsEditor) {
  Open(12);
  ClickCell(1, 3);
  Press(Qt::Key_Tab);
  QWidget* focused = QApplication::focusWidget();
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < grid()->PageRowCount(); ++r) EXPECT_NE(focused, Cell(c, r)->Peer()) << c << "," << r;
  Type("Q");
  Press(Qt::Key_Return);
  EXPECT_EQ(State(), "Browse");
  EXPECT_EQ(FileRow("0004"), (Strings{"0004", "N4", "4"}));
}

// Found by the model test (seed 20240616): a key in a field edit of an
// empty table must not try to edit a record that does not exist.
TEST_F(ExplorerEditing, KeysInAFieldEditOfAnEmptyTableStartNoEdit) {
  Open(0);
  ClickButton(nbAdd);
  Type("ß3");
  ClickButton(nbCancel);
  ClickEdit(1);
  TDialogScript noDialogs;
  Press(Qt::Key_Escape);
  Type("a");
  EXPECT_TRUE(noDialogs.Shown().empty());
  EXPECT_EQ(State(), "Browse");
  EXPECT_TRUE(ReadStockFile(path).empty());
}

TEST_F(ExplorerEditing, RefusedFilterLineKeepsTheActiveFilter) {
  Open(12);
  form->FilterEdit->SetText("Name LIKE 'N1*'");
  form->RunCommand("Apply filter line");
  ASSERT_EQ(grid()->PageRowCount(), 4);
  TDialogScript script;
  script.Answer(mrOk);
  form->FilterEdit->SetText("Colour = 'red'");
  form->RunCommand("Apply filter line");
  ASSERT_EQ(script.Shown().size(), 1u);
  EXPECT_NE(script.Shown()[0].Text.find("Colour"), std::string::npos);
  EXPECT_EQ(grid()->PageRowCount(), 4);
  EXPECT_EQ(engine()->GetRecordCount().AsInteger(), 4);
  EXPECT_EQ(form->StatusLabel->Caption(), "Stock.XDB: 4 records, filtered");
  EXPECT_EQ(form->Table1->FilterCommand()->Count(), 1);
}

}  // namespace
}  // namespace qdb::testing
