// The explorer's comforts, driven with real keys and clicks on a real data
// file with every control of the form present: the page keys of the grid
// (also with an open editor), Esc in a grid edit, Enter in the filter line,
// the record count in the status line, the navigator without a table, a
// resized window, and the busy cursor with its note in the status line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QObject>
#include <fstream>

#include "tests/grid/ExplorerFixture.h"

namespace qdb::testing {
namespace {

const char* const kSaveQuestion = "資料已經被修改!! 是否要儲存 ??";

class ExplorerComfort : public ExplorerOnFile {
 protected:
  Strings FileRow(const std::string& key) {
    const auto rows = ReadStockFile(path);
    auto it = rows.find(key);
    return it == rows.end() ? Strings{} : it->second;
  }
  static void PressCtrl(Qt::Key key) {
    if (QWidget* focused = Focused()) QTest::keyClick(focused, key, Qt::ControlModifier);
  }
  // The page shows consecutive records, the highlighted row is the engine's
  // current record, and the grid's editor is in that row.
  void ExpectConsistentPage(int col) {
    const std::vector<int> recNos = PageRecNos();
    ASSERT_FALSE(recNos.empty());
    for (std::size_t i = 1; i < recNos.size(); ++i) EXPECT_EQ(recNos[i], recNos[0] + static_cast<int>(i));
    EXPECT_EQ(FocusRecNo(), RecNo());
    ASSERT_NE(grid()->FocusCell(), nullptr);
    EXPECT_TRUE(EditorIn(col, grid()->FocusCell()->Row())) << "the editor is not in the highlighted row";
    EXPECT_EQ(EditText(1), "N" + std::to_string(RecNo())) << "the field edits follow";
  }
  std::string Status() const { return form->StatusLabel->Caption(); }
};

// PgDn and PgUp move a page of the rows shown with the highlight in its row
// (as far as the table's ends allow); Ctrl+Home and Ctrl+End go to the first
// and the last record.
TEST_F(ExplorerComfort, PageKeysMoveAPageAndToTheEnds) {
  Open(45);
  ClickCell(1, 4);
  ASSERT_EQ(RecNo(), 5);
  struct Step {
    Qt::Key key;
    bool ctrl;
    int recNo;
    int row;
  };
  const Step steps[] = {
      {Qt::Key_PageDown, false, 15, 4}, {Qt::Key_PageDown, false, 25, 4}, {Qt::Key_PageUp, false, 15, 4},
      {Qt::Key_End, true, 45, 9},       {Qt::Key_PageUp, false, 35, 9},   {Qt::Key_PageDown, false, 45, 9},
      {Qt::Key_PageDown, false, 45, 9}, {Qt::Key_Home, true, 1, 0},       {Qt::Key_PageUp, false, 1, 0},
      {Qt::Key_PageDown, false, 11, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.key) + (step.ctrl ? " with Ctrl" : "") + " to " + std::to_string(step.recNo));
    if (step.ctrl)
      PressCtrl(step.key);
    else
      Press(step.key);
    EXPECT_EQ(State(), "Browse");
    EXPECT_EQ(RecNo(), step.recNo);
    ASSERT_NE(grid()->FocusCell(), nullptr);
    EXPECT_EQ(grid()->FocusCell()->Row(), step.row);
    ExpectConsistentPage(1);
  }
  // Near the end the page stops at the last record.
  ClickCell(1, 7);
  ASSERT_EQ(RecNo(), 18);
  PressCtrl(Qt::Key_End);
  EXPECT_EQ(PageRecNos().back(), 45);
  EXPECT_EQ(RecNo(), 45);
}

// With an open edit the page keys ask the arrows' save question (Yes stores,
// No gives the edit up) and then move; a new record being entered keeps the
// editor where it is, as with the arrows.
TEST_F(ExplorerComfort, PageKeysSettleAnOpenEditAsTheArrowsDo) {
  Open(40);
  ClickCell(1, 0);
  Press(Qt::Key_PageDown);
  ClickCell(1, 3);
  ASSERT_EQ(RecNo(), 14);
  Type("X");
  {
    TDialogScript script;
    script.Answer(mrYes);
    Press(Qt::Key_PageDown);
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].Text, kSaveQuestion);
  }
  EXPECT_EQ(FileRow("0014"), (Strings{"0014", "N14X", "14"}));
  EXPECT_EQ(RecNo(), 24);
  ExpectConsistentPage(1);

  Type("Y");
  {
    TDialogScript script;
    script.Answer(mrNo);
    PressCtrl(Qt::Key_Home);
    EXPECT_EQ(script.Shown().size(), 1u);
  }
  EXPECT_EQ(FileRow("0024"), (Strings{"0024", "N24", "24"}));
  EXPECT_EQ(State(), "Browse");
  EXPECT_EQ(RecNo(), 1);
  ExpectConsistentPage(1);

  PressCtrl(Qt::Key_End);
  ClickButton(nbAdd);
  ASSERT_EQ(State(), "Insert");
  ASSERT_TRUE(EditorIn(0, 0));
  Type("0099");
  for (Qt::Key key : {Qt::Key_PageUp, Qt::Key_PageDown}) Press(key);
  PressCtrl(Qt::Key_Home);
  EXPECT_EQ(State(), "Insert");
  EXPECT_TRUE(EditorIn(0, 0));
  EXPECT_EQ(grid()->CellEdit()->GetText(), "0099");
}

// Esc gives up a grid edit: the typed text is dropped, the row and the
// editor show the stored values, nothing is written, and the next move asks
// nothing. A new record's row goes away.
TEST_F(ExplorerComfort, EscapeCancelsAGridEdit) {
  Open(30);
  ClickCell(1, 0);
  Press(Qt::Key_PageDown);
  ClickCell(1, 5);
  ASSERT_EQ(RecNo(), 16);
  Type("ZZ");
  Press(Qt::Key_Return);
  ASSERT_TRUE(EditorIn(2, 5));
  Type("7");
  ASSERT_EQ(State(), "Edit");
  Press(Qt::Key_Escape);
  EXPECT_EQ(State(), "Browse");
  EXPECT_EQ(Cell(1, 5)->CellText, "N16");
  EXPECT_EQ(Cell(2, 5)->CellText, "16");
  EXPECT_TRUE(EditorIn(2, 5));
  EXPECT_EQ(grid()->CellEdit()->GetText(), "16");
  EXPECT_EQ(EditText(2), "16");
  {
    TDialogScript script;
    Press(Qt::Key_Down);
    EXPECT_TRUE(script.Shown().empty()) << "a question after the edit was given up";
  }
  EXPECT_EQ(RecNo(), 17);
  EXPECT_EQ(FileRow("0016"), (Strings{"0016", "N16", "16"}));

  ClickButton(nbAdd);
  ASSERT_EQ(State(), "Insert");
  Type("0500");
  Press(Qt::Key_Escape);
  EXPECT_EQ(State(), "Browse");
  EXPECT_EQ(ReadStockFile(path).size(), 30u);
  EXPECT_EQ(RecNo(), 17);
  ExpectConsistentPage(0);
  Press(Qt::Key_Escape);  // nothing to give up: nothing happens
  EXPECT_EQ(State(), "Browse");
  EXPECT_EQ(RecNo(), 17);
}

// Enter in the filter line applies it; an empty line shows every record
// again.
TEST_F(ExplorerComfort, EnterInTheFilterLineAppliesIt) {
  Open(25);
  ClickCell(1, 0);
  PressCtrl(Qt::Key_End);
  ClickAt(form->FilterEdit->Peer(), QPoint(10, 10));
  Type("Name LIKE 'N1*'");
  Press(Qt::Key_Return);
  EXPECT_TRUE(engine()->GetFiltered().AsBoolean());
  EXPECT_EQ(engine()->GetRecordCount().AsInteger(), 11);
  EXPECT_EQ(Status(), "Stock.XDB: 11 records, filtered");
  EXPECT_EQ(grid()->PageRowCount(), 10);
  for (int r = 0; r < grid()->PageRowCount(); ++r) EXPECT_EQ(Cell(1, r)->CellText.rfind("N1", 0), 0u) << r;

  form->FilterEdit->Peer()->setFocus();
  QTest::keyClick(form->FilterEdit->Peer(), Qt::Key_A, Qt::ControlModifier);
  Press(Qt::Key_Backspace);
  ASSERT_EQ(form->FilterEdit->GetText(), "");
  Press(Qt::Key_Return);
  EXPECT_FALSE(engine()->GetFiltered().AsBoolean());
  EXPECT_EQ(Status(), "Stock.XDB: 25 records");
}

// The record count follows every new record stored and every deletion,
// whichever control stored it.
TEST_F(ExplorerComfort, TheStatusCountFollowsInsertsAndDeletes) {
  Open(12);
  ClickCell(1, 0);
  PressCtrl(Qt::Key_End);
  EXPECT_EQ(Status(), "Stock.XDB: 12 records");
  // Stored by Enter in the last column.
  ClickButton(nbAdd);
  Type("0100");
  Press(Qt::Key_Return);
  Type("New");
  Press(Qt::Key_Return);
  Type("5");
  Press(Qt::Key_Return);
  ASSERT_EQ(State(), "Browse");
  EXPECT_EQ(Status(), "Stock.XDB: 13 records");
  // Stored by the navigator's Save button.
  ClickButton(nbAdd);
  Type("0101");
  ClickButton(nbSave);
  ASSERT_EQ(State(), "Browse");
  EXPECT_EQ(Status(), "Stock.XDB: 14 records");
  // Stored by a click on another row, answering Yes.
  ClickButton(nbAdd);
  Type("0102");
  {
    TDialogScript script;
    script.Answer(mrYes);
    ClickCell(1, 3);
  }
  ASSERT_EQ(State(), "Browse");
  EXPECT_EQ(Status(), "Stock.XDB: 15 records");
  EXPECT_EQ(ReadStockFile(path).size(), 15u);
  // Deleted with the navigator; a cancelled new record changes nothing.
  {
    TDialogScript script;
    script.Answer(mrYes);
    ClickButton(nbDelete);
  }
  EXPECT_EQ(Status(), "Stock.XDB: 14 records");
  ClickButton(nbAdd);
  ClickButton(nbCancel);
  EXPECT_EQ(Status(), "Stock.XDB: 14 records");
  EXPECT_EQ(ReadStockFile(path).size(), 14u);
}

// Without an open table Post and Cancel are disabled: at the start, after a
// file that cannot be opened, and after a table was open.
TEST_F(ExplorerComfort, PostAndCancelAreDisabledWithoutATable) {
  RegisterStorageEngine();
  RegisterExplorerClasses(Application->Classes());
  form = new TfExplorer(Application);
  form->InitializeForm();
  form->Show();
  QApplication::setActiveWindow(form->Peer());
  QApplication::processEvents();
  auto expectOff = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_FALSE(form->Table1->Active());
    for (TNavBtn* button : {form->Nav1->BtnSave(), form->Nav1->BtnCancel()}) {
      EXPECT_FALSE(button->Enabled());
      EXPECT_FALSE(button->Peer()->isEnabled()) << "the button looks and acts enabled";
    }
    EXPECT_EQ(form->StatusLabel->Caption(), "No table open");
  };
  expectOff("at the start");
  const std::string junk = dir.File("Junk.XDB");
  std::ofstream(junk) << "not a data file";
  {
    TDialogScript script;
    script.Answer(mrOk);
    EXPECT_FALSE(form->OpenTable(junk));
    EXPECT_EQ(script.Shown().size(), 1u);
  }
  expectOff("after a file that cannot be opened");

  path = dir.File("Stock.XDB");
  MakeStockFile(path, 3);
  ASSERT_TRUE(form->OpenTable(path));
  ClickButton(nbAdd);
  EXPECT_TRUE(form->Nav1->BtnSave()->Enabled());
  ClickButton(nbCancel);
  {
    TDialogScript script;
    script.Answer(mrOk);
    EXPECT_FALSE(form->OpenTable(junk));
  }
  expectOff("after a table was open");
}

// The grid and the rows below it follow the window's size, and the grid
// shows as many rows as fit, the current record staying highlighted.
TEST_F(ExplorerComfort, AResizedWindowResizesTheGridAndItsRows) {
  Open(60);
  ClickCell(1, 0);
  Press(Qt::Key_PageDown);
  Press(Qt::Key_PageDown);
  ClickCell(1, 6);
  const int current = RecNo();
  ASSERT_EQ(current, 27);
  QWidget* window = form->Peer();
  const QSize before = window->size();
  const int gridHeight = grid()->Height();

  window->resize(before.width() + 200, before.height() + 260);
  QApplication::processEvents();
  EXPECT_EQ(grid()->Width(), form->FieldBox->Width());
  EXPECT_GT(grid()->Width(), 900);
  EXPECT_EQ(grid()->Height(), gridHeight + 260);
  EXPECT_EQ(form->Nav1->Top(), grid()->Top() + grid()->Height() + 8);
  EXPECT_LE(form->FieldBox->Top() + form->FieldBox->Height(), form->ClientHeight());
  EXPECT_EQ(grid()->PageRowCount(), 20);  // ten more rows of 26 pixels
  EXPECT_EQ(RecNo(), current);
  ExpectConsistentPage(1);
  TColumnItem* first = grid()->Columns()->Items(0);
  EXPECT_LE(first->RowTop(grid()->PageRowCount()) + 26, grid()->ClientHeight()) << "the last row is cut off";
  Press(Qt::Key_PageDown);
  EXPECT_EQ(RecNo(), current + 20);

  window->resize(before.width() - 100, before.height() - 150);
  QApplication::processEvents();
  EXPECT_LT(grid()->PageRowCount(), 10);
  EXPECT_GE(grid()->PageRowCount(), 1);
  EXPECT_EQ(RecNo(), current + 20);
  ExpectConsistentPage(1);
  EXPECT_EQ(form->Nav1->Top(), grid()->Top() + grid()->Height() + 8);

  // An edit keeps its page while the window changes; the rows follow after
  // the post.
  ClickCell(1, 0);
  Type("Q");
  window->resize(before);
  QApplication::processEvents();
  EXPECT_EQ(State(), "Edit");
  EXPECT_LT(grid()->PageRowCount(), 10);
  ClickButton(nbSave);
  EXPECT_EQ(grid()->PageRowCount(), 10);
  EXPECT_EQ(FocusRecNo(), RecNo());
}

// Records the status line's text each time it is painted, and whether the
// busy cursor was shown then.
class PaintSpy : public QObject {
 public:
  explicit PaintSpy(QWidget* watched) { watched->installEventFilter(this); }
  std::vector<std::pair<std::string, bool>> paints;
  std::string* caption = nullptr;
  TLabel* label = nullptr;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && label)
      paints.emplace_back(label->Caption(), QApplication::overrideCursor() != nullptr);
    return false;
  }
};

// A long open or filter shows the busy cursor while it runs and paints a
// note into the status line before it starts; the cursor is back afterwards,
// also after a failure (whose message is shown with the normal cursor).
TEST_F(ExplorerComfort, LongWorkShowsTheBusyCursorAndANote) {
  Open(30);
  ClickCell(1, 0);
  PressCtrl(Qt::Key_End);
  form->LongFilterRecords = 20;
  form->LongOpenBytes = 0;
  PaintSpy spy(form->StatusLabel->Peer());
  spy.label = form->StatusLabel;

  ClickAt(form->FilterEdit->Peer(), QPoint(10, 10));
  Type("Name LIKE 'N2*'");
  Press(Qt::Key_Return);
  ASSERT_FALSE(spy.paints.empty());
  EXPECT_EQ(spy.paints.front(), std::make_pair(std::string("Filtering..."), true));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(Status(), "Stock.XDB: 11 records, filtered");

  spy.paints.clear();
  ASSERT_TRUE(form->OpenTable(path));
  ASSERT_FALSE(spy.paints.empty());
  EXPECT_EQ(spy.paints.front(), std::make_pair(std::string("Opening Stock.XDB..."), true));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // A small table shows the cursor only.
  form->LongFilterRecords = 1000;
  spy.paints.clear();
  form->ApplyFilterLine("Qty = '3'");
  for (const auto& paint : spy.paints) EXPECT_EQ(paint.first.find("..."), std::string::npos) << paint.first;
  EXPECT_EQ(engine()->GetRecordCount().AsInteger(), 1);

  // Failures: a file that cannot be opened, an engine error while filtering.
  const std::string junk = dir.File("Junk.XDB");
  std::ofstream(junk) << "not a data file";
  {
    TDialogScript script;
    script.Answer(mrOk);
    EXPECT_FALSE(form->OpenTable(junk));
    EXPECT_EQ(script.Shown().size(), 1u);
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  ASSERT_TRUE(form->OpenTable(path));
  {
    TDialogScript script;
    script.Answer(mrOk);
    form->ApplyFilterLine("Nonsense ===");
    EXPECT_EQ(script.Shown().size(), 1u);
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace qdb::testing
