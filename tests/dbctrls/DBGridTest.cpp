// The data grid over a client dataset on a shown form: what it shows and
// reads, the current row following the dataset and the mouse, and editing
// from the keyboard (typing, Enter, Escape, leaving the row, Insert, Down
// at the end, Ctrl+Delete with its question).
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "tests/dbctrls/DbControlsFixture.h"
#include "dbctrls/DBGrid.h"
#include "ui/Render.h"

using namespace qdb;
using namespace qdb::testing;

namespace {

// Counts the field reads that reach the dataset.
class CountingClientDataSet : public TClientDataSet {
 public:
  using TClientDataSet::TClientDataSet;
  bool GetFieldData(TField* Field, void* Buffer) override {
    ++reads;
    return TClientDataSet::GetFieldData(Field, Buffer);
  }
  long reads = 0;
};

class DBGridTest : public DbControlsFixture {
 protected:
  void SetUp() override {
    DbControlsFixture::SetUp();
    grid = new TDBGrid(form);
    grid->SetParent(form);
    grid->SetBounds(10, 10, 400, 200);
    grid->SetDataSource(source);
  }
  void ShowFocused() {
    form->Show();
    grid->SetFocus();
    ASSERT_EQ(Focus(), grid->Peer());
  }
  QPoint Centre(int col, int row) const {
    const TRect r = grid->CellRect(col, row);
    return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }
  // Whether any pixel of a cell of the rendered grid is dark (text or the
  // indicator's mark).
  static bool HasInk(const QImage& image, const TRect& r) {
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left + 1; x < r.Right - 1; ++x)
        if (qGray(image.pixel(x, y)) < 80) return true;
    return false;
  }

  TDBGrid* grid = nullptr;
};

TEST_F(DBGridTest, ShowsTitlesAndTheRowsThatFitWithColumnsSizedByTheFields) {
  EXPECT_EQ(grid->ColumnCount(), 0);  // nothing while the dataset is closed
  Fill(30);
  ASSERT_EQ(grid->ColumnCount(), 2);
  EXPECT_EQ(grid->ColumnField(0)->FieldName(), "Code");
  EXPECT_EQ(grid->ColumnField(1)->FieldName(), "Name");
  // Twenty characters need more room than three, and the title "Code" is
  // wider than three digits.
  EXPECT_GT(grid->ColumnWidth(1), grid->ColumnWidth(0) * 3);
  const QFontMetrics title(grid->TitleFont().ToQFont());
  EXPECT_GE(grid->ColumnWidth(0), title.horizontalAdvance("Code"));

  const int rows = grid->VisibleRowCount();
  // As many whole rows as fit inside the border under the title.
  const int room = 200 - 4 - grid->TitleHeight();
  EXPECT_LE(rows * grid->RowHeight(), room);
  EXPECT_GT((rows + 1) * grid->RowHeight(), room);
  ASSERT_EQ(grid->RowCount(), rows);
  for (int row = 0; row < rows; ++row) {
    EXPECT_EQ(grid->CellText(0, row), RowCode(row + 1));
    EXPECT_EQ(grid->CellText(1, row), RowName(row + 1));
  }
  EXPECT_EQ(grid->ActiveRow(), 0);

  // A grid taller than the data shows every record and no more.
  grid->SetHeight(600);
  data->First();
  EXPECT_EQ(grid->RowCount(), std::min(30, grid->VisibleRowCount()));
  data->Close();
  EXPECT_EQ(grid->ColumnCount(), 0);
  EXPECT_EQ(grid->RowCount(), 0);
}

TEST_F(DBGridTest, TheIndicatorMarksTheCurrentRecordAsTheDatasetMoves) {
  Fill(30);
  QImage image = RenderControl(*grid);
  EXPECT_TRUE(HasInk(image, grid->CellRect(-1, 0)));
  EXPECT_FALSE(HasInk(image, grid->CellRect(-1, 3)));

  data->MoveBy(3);
  EXPECT_EQ(grid->ActiveRow(), 3);
  image = RenderControl(*grid);
  EXPECT_FALSE(HasInk(image, grid->CellRect(-1, 0)));
  EXPECT_TRUE(HasInk(image, grid->CellRect(-1, 3)));

  // Moving past the last row in view scrolls: the current record stays in
  // view at the bottom.
  const int rows = grid->VisibleRowCount();
  data->MoveBy(rows);
  EXPECT_EQ(grid->ActiveRow(), rows - 1);
  EXPECT_EQ(grid->CellText(0, rows - 1), RowCode(4 + rows));
  data->Last();
  EXPECT_EQ(grid->CellText(0, grid->ActiveRow()), RowCode(30));
}

TEST_F(DBGridTest, OnAHundredThousandRecordsOnlyTheRowsInViewAreRead) {
  auto* big = new CountingClientDataSet(form);
  source->SetDataSet(big);
  TDataPacket packet;
  packet.Fields = {{"Code", ftString, 6, true}, {"Name", ftString, 20, false}};
  TPackedRowBuilder row;
  for (int n = 1; n <= 100000; ++n) {
    row.Add(std::to_string(n));
    row.Add(RowName(n));
    packet.Rows.push_back(row.Finish());
  }
  big->LoadPacket(std::move(packet));

  const int rows = grid->VisibleRowCount();
  EXPECT_EQ(grid->RowCount(), rows);
  big->reads = 0;
  (void)RenderControl(*grid);
  EXPECT_GT(big->reads, 0);
  EXPECT_LE(big->reads, rows * grid->ColumnCount());

  big->Last();
  EXPECT_EQ(grid->CellText(0, grid->ActiveRow()), "100000");
  big->reads = 0;
  (void)RenderControl(*grid);
  EXPECT_LE(big->reads, rows * grid->ColumnCount());
}

TEST_F(DBGridTest, ClickingACellMovesTheDatasetAndAClickOnTheSelectedCellOpensItsEditor) {
  Fill(30);
  ShowFocused();
  QTest::mouseClick(grid->Peer(), Qt::LeftButton, Qt::NoModifier, Centre(1, 4));
  EXPECT_EQ(data->RecNo(), 5);
  EXPECT_EQ(grid->SelectedIndex(), 1);
  EXPECT_FALSE(grid->EditorMode());

  QTest::mouseClick(grid->Peer(), Qt::LeftButton, Qt::NoModifier, Centre(1, 4));
  ASSERT_TRUE(grid->EditorMode());
  EXPECT_EQ(grid->InplaceEditor()->Text(), RowName(5));
  EXPECT_EQ(data->State(), dsBrowse);  // opening the editor changes nothing yet

  // Clicks outside the rows change nothing.
  QTest::mouseClick(grid->Peer(), Qt::LeftButton, Qt::NoModifier, Centre(0, -1));
  EXPECT_EQ(data->RecNo(), 5);
}

TEST_F(DBGridTest, TypingEditsTheCellEnterPostsAndEscapeCancels) {
  Fill(5);
  ShowFocused();
  Press(Qt::Key_Right);
  EXPECT_EQ(grid->SelectedIndex(), 1);

  Type("Zed");
  EXPECT_EQ(data->State(), dsEdit);
  ASSERT_TRUE(grid->EditorMode());
  EXPECT_EQ(grid->InplaceEditor()->Text(), "Zed");  // typing replaces the value
  Press(Qt::Key_Return);
  EXPECT_EQ(data->State(), dsBrowse);
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(data->FieldByName("Name")->AsString(), "Zed");
  EXPECT_EQ(data->ChangeCount(), 1);

  Type("abc");
  Press(Qt::Key_Escape);
  EXPECT_EQ(data->State(), dsBrowse);
  EXPECT_EQ(data->FieldByName("Name")->AsString(), "Zed");
  EXPECT_EQ(Focus(), grid->Peer());  // the focus came back from the editor

  // Leaving the row posts what was typed.
  Type("Moved on");
  Press(Qt::Key_Down);
  EXPECT_EQ(data->State(), dsBrowse);
  EXPECT_EQ(data->RecNo(), 2);
  data->First();
  EXPECT_EQ(data->FieldByName("Name")->AsString(), "Moved on");

  // The editor takes no more than the field holds.
  data->First();
  Press(Qt::Key_Left);
  Type("12345");
  EXPECT_EQ(grid->InplaceEditor()->Text(), "123");
  Press(Qt::Key_Escape);
}

TEST_F(DBGridTest, InsertAddsARecordAndDownOnTheLastRecordAppendsOne) {
  Fill(3);
  ShowFocused();
  data->MoveBy(1);
  Press(Qt::Key_Insert);
  EXPECT_EQ(data->State(), dsInsert);
  EXPECT_EQ(grid->ActiveRow(), 1);  // before the record it stood on
  Type("00A");
  Press(Qt::Key_Tab);
  Type("Inserted");
  Press(Qt::Key_Return);
  EXPECT_EQ(data->State(), dsBrowse);
  EXPECT_EQ(data->RecordCount(), 4);
  EXPECT_EQ(data->FieldByName("Name")->AsString(), "Inserted");

  data->Last();
  Press(Qt::Key_Down);
  EXPECT_EQ(data->State(), dsInsert);
  EXPECT_EQ(grid->ActiveRow(), 4);
  // Down again on the untouched new record appends no second one; Up
  // drops it.
  Press(Qt::Key_Down);
  EXPECT_EQ(data->State(), dsInsert);
  Press(Qt::Key_Up);
  EXPECT_EQ(data->State(), dsBrowse);
  EXPECT_EQ(data->RecordCount(), 4);
  EXPECT_EQ(data->RecNo(), 4);  // back on the last record, not the one above it

  // A read-only grid starts nothing.
  grid->SetReadOnly(true);
  Press(Qt::Key_Insert);
  Type("x");
  Press(Qt::Key_Down);
  EXPECT_EQ(data->State(), dsBrowse);
  EXPECT_EQ(data->RecordCount(), 4);
}

TEST_F(DBGridTest, CtrlDeleteDeletesTheRecordOnlyWhenTheAnswerIsYes) {
  Fill(3);
  ShowFocused();
  data->MoveBy(1);
  {
    TDialogScript script;
    script.Answer(mrNo).Answer(mrYes);
    Press(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(data->RecordCount(), 3);
    Press(Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(script.Shown().size(), 2u);
    EXPECT_EQ(script.Shown()[0].Text, "Delete record?");
    EXPECT_EQ(script.Shown()[0].Buttons, mbYesNo);
  }
  EXPECT_EQ(Codes(), (std::vector<std::string>{"001", "003"}));
  // Delete alone is a key for the editor, not for the record.
  Press(Qt::Key_Delete);
  EXPECT_EQ(data->RecordCount(), 2);
}

TEST_F(DBGridTest, ScrollsSidewaysToKeepTheSelectedColumnInView) {
  Fill(5);
  grid->SetWidth(120);  // room for the indicator and little more
  ShowFocused();
  EXPECT_EQ(grid->LeftCol(), 0);
  Press(Qt::Key_End);
  EXPECT_EQ(grid->SelectedIndex(), 1);
  EXPECT_EQ(grid->LeftCol(), 1);
  EXPECT_GT(grid->CellRect(1, 0).Width(), 0);
  EXPECT_EQ(grid->CellRect(0, 0).Width(), 0);  // out of view
  Press(Qt::Key_Home);
  EXPECT_EQ(grid->LeftCol(), 0);
}

// Scrolling sideways moves a shown editor with its cell but never opens
// one: the cell shows the record's value, not what an earlier, cancelled
// edit left in the editor, and typing starts from the typed key.
TEST_F(DBGridTest, ScrollingSidewaysNeverOpensTheEditorWithStaleText) {
  Fill(5);
  grid->SetWidth(120);
  ShowFocused();
  data->MoveBy(2);
  Press(Qt::Key_End);
  Type("abc");
  Press(Qt::Key_Escape);
  ASSERT_EQ(data->State(), dsBrowse);
  Press(Qt::Key_Home);
  ASSERT_EQ(grid->LeftCol(), 0);
  EXPECT_FALSE(grid->EditorMode());

  // A click on the partly shown Name cell of another row scrolls; what is
  // typed then is kept whole.
  const TRect partly = grid->CellRect(1, 1);
  ASSERT_GT(partly.Width(), 0);
  ASSERT_LT(partly.Width(), grid->ColumnWidth(1));
  QTest::mouseClick(grid->Peer(), Qt::LeftButton, Qt::NoModifier, QPoint(partly.Left + 2, partly.Top + 2));
  ASSERT_EQ(grid->LeftCol(), 1);
  EXPECT_FALSE(grid->EditorMode());
  Type("abc def");
  EXPECT_EQ(grid->InplaceEditor()->Text(), "abc def");
  Press(Qt::Key_Down);
  data->SetRecNo(2);
  EXPECT_EQ(data->FieldByName("Name")->AsString(), "abc def");
}

// A click on another row while a new row that nothing was typed into is
// current drops the new row; the rows below it move up, and the click
// still goes to the record it was aimed at.
TEST_F(DBGridTest, AClickFromAnUntouchedNewRowGoesToTheRecordClicked) {
  Fill(30);
  ShowFocused();
  data->MoveBy(3);
  Press(Qt::Key_Insert);
  ASSERT_EQ(grid->ActiveRow(), 3);
  const int row = grid->RowCount() - 2;
  const std::string aimedAt = grid->CellText(0, row);
  QTest::mouseClick(grid->Peer(), Qt::LeftButton, Qt::NoModifier, Centre(1, row));
  EXPECT_EQ(data->State(), dsBrowse);
  EXPECT_EQ(data->RecordCount(), 30);
  EXPECT_EQ(data->FieldByName("Code")->AsString(), aimedAt);
  EXPECT_EQ(grid->CellText(0, grid->ActiveRow()), aimedAt);
  EXPECT_EQ(grid->SelectedIndex(), 1);
}

}  // namespace
