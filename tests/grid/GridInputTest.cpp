// The cells' keyboard and mouse on the fake engine: scrolling at the page
// edges, the first keystroke, Enter walking and posting, the save question,
// the conflict message and clicks.
#include <gtest/gtest.h>

#include <QTest>

#include "tests/grid/GridFixture.h"
#include "ui/DialogSeam.h"

namespace qdb::testing {
namespace {

class GridInput : public FakeGridTest {
 protected:
  void Click(int col, int row) { Cell(col, row)->MouseDown(mbLeft, 0, 2, 2); }
  void Key(int col, int row, TKey key) { Cell(col, row)->KeyDown(key, 0); }
  TKeyChar Type(int col, int row, TKeyChar ch) {
    Cell(col, row)->KeyPress(ch);
    return ch;
  }
  Strings Row(int recNo) { return engine().Rows().at(recNo - 1); }
};

TEST_F(GridInput, ArrowsAtThePageEdgesScrollByOneRecord) {
  Open(40);
  ShowAround(24);
  ASSERT_EQ(PageRecNos(), Range(15, 24));
  Click(1, 0);
  ASSERT_EQ(engine().RecNo(), 15);
  engine().ClearCalls();
  Key(1, 0, VK_UP);
  EXPECT_EQ(Count("Prior"), 1);
  EXPECT_EQ(PageRecNos(), Range(14, 23));
  EXPECT_EQ(engine().RecNo(), 14);
  EXPECT_EQ(grid->FocusRow(), 0);
  EXPECT_EQ(grid->CellEdit()->Parent(), Cell(1, 0));

  Click(1, 9);
  engine().ClearCalls();
  Key(1, 9, VK_DOWN);
  EXPECT_EQ(Count("Next"), 1);
  EXPECT_EQ(PageRecNos(), Range(15, 24));
  EXPECT_EQ(engine().RecNo(), 24);
  EXPECT_EQ(grid->FocusRow(), 9);

  // Within the page the arrows only move the focus.
  engine().ClearCalls();
  Key(1, 9, VK_UP);
  EXPECT_EQ(grid->FocusRow(), 8);
  EXPECT_EQ(engine().RecNo(), 23);
  EXPECT_EQ(Count("Prior") + Count("Next"), 0);
  EXPECT_EQ(PageRecNos(), Range(15, 24));
}

TEST_F(GridInput, HomeMovesOneColumnLeft) {
  Open(3);
  Click(2, 1);
  Key(2, 1, VK_HOME);
  EXPECT_EQ(grid->CellEdit()->Parent(), Cell(1, 1));
  Key(0, 1, VK_HOME);  // column 0: nothing to the left
  EXPECT_EQ(grid->CellEdit()->Parent(), Cell(1, 1));
}

TEST_F(GridInput, ArrowsDoNothingWhileANewRecordIsEntered) {
  Open(12);
  ds->Engine()->Append();
  engine().ClearCalls();
  TDialogScript script;  // any question would be an unscripted dialog
  Key(0, 0, VK_UP);
  Key(0, 0, VK_DOWN);
  EXPECT_EQ(Count("Prior") + Count("Next") + Count("MoveTo") + Count("Post") + Count("Cancel"), 0);
  EXPECT_TRUE(script.Shown().empty());
  EXPECT_EQ(engine().State(), "Insert");
}

TEST_F(GridInput, FirstKeystroke) {
  struct Case {
    const char* what;
    TKeyChar ch;
    bool readOnlyGrid;
    bool readOnlyTable;
    TColumnEditStyle style;
    bool edits;
    std::string editText;   // what the edit box (or combo box) then holds
    TKeyChar keyLeft;
  };
  const Case cases[] = {
      {"letter", U'x', false, false, CES_None, true, "N5x", 0},
      {"non-ASCII letter", U'é', false, false, CES_None, true, "N5é", 0},
      {"space", U' ', false, false, CES_None, true, "N5", 0},
      {"read-only grid", U'x', true, false, CES_None, false, "N5", U'x'},
      {"read-only table", U'x', false, true, CES_None, false, "N5", U'x'},
      {"pick list", U'x', false, false, CES_PickList, true, "N5x", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(12);
    grid->SetIsReadOnly(c.readOnlyGrid);
    if (c.readOnlyTable) engine().Answer("GetDataReadOnly", true);
    grid->Columns()->Items(1)->SetEditStyle(c.style);
    Click(1, 4);
    if (c.style == CES_PickList) grid->CellCombo()->SetText("N5");
    grid->CellEdit()->SetSelStart(0);  // the character goes to the end, not to the caret
    const std::string editBefore = grid->CellEdit()->GetText();
    EXPECT_EQ(Type(1, 4, c.ch), c.keyLeft);
    EXPECT_EQ(engine().State(), c.edits ? "Edit" : "Browse");
    EXPECT_EQ(Cell(1, 4)->IsModify(), c.edits);
    if (c.style == CES_PickList) {
      EXPECT_EQ(grid->CellCombo()->GetText(), c.editText);
      EXPECT_EQ(grid->CellEdit()->GetText(), editBefore) << "the hidden edit box is left alone";
    } else {
      EXPECT_EQ(grid->CellEdit()->GetText(), c.editText);
      EXPECT_EQ(grid->CellEdit()->SelStart(), c.editText != "N5" ? static_cast<int>(QString::fromStdString(c.editText).size()) : 0);
    }
    form->Free();
    form = nullptr;
  }
}

TEST_F(GridInput, EnterWalksTheRowAndPostsAtItsEnd) {
  Open(12);
  int rowChanges = 0;
  int beforePosts = 0;
  grid->OnBrowseRowChange = [&](TObject*) { ++rowChanges; };
  grid->OnBeforeRowPost = [&](TObject*) { ++beforePosts; };
  Click(0, 4);
  Type(0, 4, 13);
  EXPECT_EQ(grid->CellEdit()->Parent(), Cell(1, 4));
  Type(1, 4, 13);
  engine().ClearCalls();
  Type(2, 4, 13);  // last column: next row, with a notifying move
  EXPECT_EQ(rowChanges, 1);
  EXPECT_EQ(grid->FocusRow(), 5);
  EXPECT_EQ(grid->CellEdit()->Parent(), Cell(0, 5));
  EXPECT_EQ(Count("SetRecNo"), 1);
  EXPECT_EQ(engine().RecNo(), 6);

  Type(0, 5, 13);
  Type(1, 5, U'Z');
  ASSERT_EQ(engine().State(), "Edit");
  Type(1, 5, 13);
  EXPECT_EQ(Cell(1, 5)->CellText, "N6Z");
  EXPECT_EQ(grid->CellEdit()->Parent(), Cell(2, 5));
  EXPECT_EQ(beforePosts, 0);
  Type(2, 5, 13);
  EXPECT_EQ(beforePosts, 1);
  EXPECT_EQ(engine().State(), "Browse");
  EXPECT_EQ(Row(6), (Strings{"006", "N6Z", "6"}));
  EXPECT_EQ(rowChanges, 1);
}

// The save question writes what the user changed in the row, each value into
// its own field, and nothing into the fields left alone.
TEST_F(GridInput, SaveQuestionOnLeavingAnEditedRow) {
  for (TModalResult answer : {mrNo, mrYes}) {
    SCOPED_TRACE(answer == mrYes ? "Yes" : "No");
    Open(12);
    Click(1, 4);
    Type(1, 4, U'X');
    Type(1, 4, 13);  // stored; the editor moves on to Qty, the focus stays
    ASSERT_EQ(grid->CellEdit()->Parent(), Cell(2, 4));
    TDialogScript script;
    script.Answer(answer);
    Key(2, 4, VK_UP);
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].Text, "資料已經被修改!! 是否要儲存 ??");
    EXPECT_EQ(engine().State(), "Browse");
    EXPECT_EQ(Row(5), (Strings{"005", answer == mrYes ? "N5X" : "N5", "5"}));
    EXPECT_EQ(grid->FocusRow(), 3);
    EXPECT_EQ(engine().RecNo(), 4);
    EXPECT_EQ(ColumnTexts(1)[4], answer == mrYes ? "N5X" : "N5");
    form->Free();
    form = nullptr;
  }
}

TEST_F(GridInput, ClicksAskOnlyWhenLeavingTheEditedRow) {
  Open(12);
  Click(1, 4);
  Type(1, 4, U'Q');
  {
    TDialogScript script;
    Click(2, 4);
    EXPECT_TRUE(script.Shown().empty());
    EXPECT_EQ(Cell(1, 4)->CellText, "N5Q") << "the typed text stays in its cell";
    EXPECT_EQ(engine().State(), "Edit");
  }
  TDialogScript script;
  script.Answer(mrYes);
  Click(0, 6);
  EXPECT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(Row(5), (Strings{"005", "N5Q", "5"}));
  EXPECT_EQ(grid->FocusRow(), 6);
  EXPECT_EQ(engine().RecNo(), 7);
}

TEST_F(GridInput, RecordChangedByAnotherUserIsReadAgain) {
  Open(12);
  Click(1, 2);
  engine().ChangeByOtherUser(3, "Name", "Other");
  TDialogScript script;
  script.Answer(mrOk);
  EXPECT_EQ(Type(1, 2, U'x'), U'x');
  ASSERT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(script.Shown()[0].Text,
            "要修改的這筆資料已經被其他使用者修改過了!!\n\r"
            "準備更新目前最新資料!!");
  EXPECT_FALSE(Cell(1, 2)->IsModify());
  EXPECT_EQ(engine().State(), "Browse");
  EXPECT_FALSE(grid->CellEdit()->Visible());
  EXPECT_EQ(Cell(1, 2)->CellText, "Other");
}

// Bringing other users' changes in at a click may find that the record
// clicked is no longer the one in that place (here another user gives it
// another key just then); the editor lands on whatever record is current,
// and the user is told before typing into it. A middle page.
TEST_F(GridInput, AClickWhoseRecordChangedPlaceWhileChangesCameInIsTold) {
  Open(30);
  ShowAround(15);
  int row = -1;
  for (int r = 0; r < grid->PageRowCount(); ++r)
    if (Cell(0, r)->RecNo == 12) row = r;
  ASSERT_GE(row, 0);
  engine().ChangeByOtherUser(25, "Name", "Other");  // elsewhere: one change pending
  bool moved = false;
  engine().SetObserver([&](const test::EngineCall& call) {
    if (call.name == "ReleasePending" && !moved) {
      moved = true;
      engine().ChangeByOtherUser(12, "ID", "099");
    }
  });
  TDialogScript script;
  script.Answer(mrOk);
  QTest::mouseClick(Cell(1, row)->Peer(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
  engine().SetObserver(nullptr);
  ASSERT_TRUE(moved) << "the click brought no changes in";
  ASSERT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(script.Shown()[0].Text,
            "要修改的這筆資料已經被其他使用者修改過了!!\n\r"
            "準備更新目前最新資料!!");
  EXPECT_EQ(engine().State(), "Browse");
}

}  // namespace
}  // namespace qdb::testing
