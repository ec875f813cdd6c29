// Building columns from the table, the page layout around the current
// record, new records and read-only grids, and the cells' colours.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "tests/grid/GridFixture.h"
#include "ui/Render.h"

namespace qdb::testing {
namespace {

using GridPage = FakeGridTest;

// The closed table is opened once and closed again only to read its fields: the dataset stays
// inactive, the grid gets its three columns but no page rows, and it is the source's first
// registered control.
TEST_F(GridPage, ClosedNamedTableIsOpenedForItsFieldsOnly) {
  scope.OnCreate([](test::RecordingEngine& e) {
    e.SetTable({{"ID", 3, true, true}, {"Name", 10}, {"Qty", 5}}, NumberedRows(4));
  });
  form = new TForm(Application);
  ds = new TQuorvelDataSet(form);
  ds->SetAccessUser("tester");
  ds->SetAccessFile("fake.XDB");
  source = new TQuorvelDataSource(form);
  source->SetDataSet(ds);
  grid = new TQuorvelDBGrid(form);
  grid->SetParent(form);
  grid->SetDataSource(source);

  EXPECT_FALSE(ds->Active());
  EXPECT_EQ(Count("Open"), 1);
  EXPECT_EQ(Count("Close"), 1);
  ASSERT_EQ(grid->Columns()->Count(), 3);
  EXPECT_EQ(grid->PageRowCount(), 0);
  TColumnItem* id = grid->Columns()->Items(0);
  TColumnItem* name = grid->Columns()->Items(1);
  EXPECT_EQ(id->Title(), "ID");
  EXPECT_EQ(name->DataField(), "Name");
  EXPECT_TRUE(id->UseColumnColor());
  // ID, the only field given `true, true` here, is painted in the grid's key field colour; Name is
  // not.
  EXPECT_EQ(id->ColumnColor(), grid->KeyFieldColor());
  EXPECT_FALSE(name->UseColumnColor());
  // A title is as wide as the field's width in letters "A": Name's width of 10 gives 10 * a, and
  // it starts 3 pixels past the ID title's width.
  const int a = name->TitleCell->Canvas().TextWidth("A");
  EXPECT_EQ(name->TitleCell->Width(), 10 * a);
  EXPECT_EQ(name->TitleCell->Left(), 3 + id->TitleCell->Width());
  EXPECT_EQ(source->IndexOfControl(grid), 0);

  // Opening the table later fills the page.
  ds->SetActive(true);
  // Activating the dataset later fills the page with all four records.
  EXPECT_EQ(grid->PageRowCount(), 4);
  EXPECT_EQ(ColumnTexts(1), (Strings{"N1", "N2", "N3", "N4"}));
}

// A dataset without a user or file builds nothing yet; once it has them, the
// next "Browse" builds the columns.
TEST_F(GridPage, ColumnsAreBuiltOnceTheDatasetIsSetUp) {
  scope.OnCreate([](test::RecordingEngine& e) { e.SetTable({{"ID", 3, true, true}, {"Name", 10}}, NumberedRows(2)); });
  form = new TForm(Application);
  ds = new TQuorvelDataSet(form);
  source = new TQuorvelDataSource(form);
  source->SetDataSet(ds);
  grid = new TQuorvelDBGrid(form);
  grid->SetParent(form);
  grid->SetDataSource(source);
  // Without a user and file the grid builds no columns; only the later activation does.
  EXPECT_EQ(grid->Columns()->Count(), 0);
  ds->SetAccessUser("tester");
  ds->SetAccessFile("fake.XDB");
  ds->SetActive(true);
  EXPECT_EQ(grid->Columns()->Count(), 2);
}

// Laying a page out reads its rows, then moves back onto the current
// record, which reads that record again. Another user's change that comes in
// between shows in the current row, so that what the user deletes or edits
// there next is what the row shows.
TEST_F(GridPage, AChangeBetweenFillingThePageAndTheMoveBackShowsInTheCurrentRow) {
  Open(30);
  ShowAround(15);
  const int row = grid->FindCurrentRow();
  ASSERT_GE(row, 0);
  ASSERT_EQ(Cell(1, row)->CellText, "N15");
  bool filling = false, changed = false;
  // The change is injected at the first MoveTo onto record 15 after a StepNext, i.e. on the move
  // back once the page's rows have been read.
  engine().SetObserver([&](const test::EngineCall& call) {
    if (call.name == "StepNext") filling = true;
    if (filling && !changed && call.name == "MoveTo" && call.args.at(0).AsInteger() == 15) {
      engine().ChangeByOtherUser(15, "Name", "theirs");
      changed = true;
    }
  });
  ShowAround(15);
  engine().SetObserver(nullptr);
  ASSERT_TRUE(changed) << "the page was not filled before the move back";
  EXPECT_EQ(engine().GetFieldValue("Name").AsString(), "theirs");
  // The current row shows the record as the move back read it, not as it was when the page was
  // filled.
  EXPECT_EQ(Cell(1, grid->FindCurrentRow())->CellText, "theirs");
}

TEST_F(GridPage, LayoutAroundTheCurrentRecord) {
  struct Case {
    int records;
    int current;
    std::vector<int> page;
  };
  // Three records fit one page; at 25 of 25 the last ten show; at 4 the page cannot start before
  // record 1, so it is 1..10; at 12 the current record ends the page, 3..12; an empty table has no
  // page and no current record (-1).
  const Case cases[] = {
      {3, 3, Range(1, 3)}, {25, 25, Range(16, 25)}, {25, 4, Range(1, 10)}, {25, 12, Range(3, 12)}, {0, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("records " + std::to_string(c.records) + ", current " + std::to_string(c.current));
    Open(c.records);
    // An empty table has no record to show around.
    if (c.current > 0) ShowAround(c.current);
    EXPECT_EQ(PageRecNos(), c.page);
    EXPECT_EQ(engine().RecNo(), c.current) << "the engine is put back";
    if (c.records > 0) {
      // The first row's Name is "N" plus its record number, e.g. "N16" for the page 16..25.
      EXPECT_EQ(Cell(1, 0)->CellText, std::string("N").append(std::to_string(c.page[0])));
    }
    // Each case frees its form so the next Open builds a fresh grid.
    form->Free();
    form = nullptr;
  }
}

TEST_F(GridPage, FillingThePageNotifiesNobody) {
  Open(25);
  engine().MoveTo(20);
  engine().ClearCalls();
  source->ResetGridTops();
  source->RefreshControls();
  // Refilling the page may only step and move the engine and query it; any other call would notify
  // listeners.
  for (const std::string& name : engine().CallNames())
    EXPECT_TRUE(name == "MoveTo" || name == "StepNext" || name == "StepPrior" || test::RecordingEngine::IsQuery(name))
        << name;
  // From record 20 the page is filled by nine steps back, the rows above the current one on a
  // ten-row page.
  EXPECT_EQ(Count("StepPrior"), 9);
}

TEST_F(GridPage, SameRowCountKeepsTheTexts) {
  Open(12);
  ASSERT_EQ(grid->PageRowCount(), 10);
  grid->SetPageRows(10);
  EXPECT_EQ(Cell(1, 0)->CellText, "N1");
  // A different row count clears the cells; RecNo -1 marks a cell with no record.
  grid->SetPageRows(4);
  EXPECT_EQ(grid->PageRowCount(), 4);
  EXPECT_EQ(Cell(1, 0)->CellText, "");
  EXPECT_EQ(Cell(0, 0)->RecNo, -1);
}

TEST_F(GridPage, NewRecordOnAFullPage) {
  Open(25);
  ShowAround(25);
  engine().ClearCalls();
  ds->Engine()->Append();
  EXPECT_EQ(grid->PageRowCount(), 10);
  EXPECT_EQ(Cell(1, 0)->CellText, "");
  // The new record takes the blank top row, so records 16..24 shift down and 25 leaves the page;
  // the engine is put back into Insert last.
  EXPECT_EQ(Cell(0, 0)->RecNo, -1);
  EXPECT_EQ(grid->CellEdit()->Parent(), Cell(0, 0));
  EXPECT_TRUE(grid->CellEdit()->Visible());
  EXPECT_EQ(grid->EditRow(), 0);
  EXPECT_EQ(ColumnTexts(1)[1], "N16");
  EXPECT_EQ(ColumnTexts(1)[9], "N24");
  ASSERT_FALSE(engine().CallNames().empty());
  EXPECT_EQ(engine().CallNames().back(), "ResumeInsert");
  EXPECT_EQ(engine().State(), "Insert");
}

TEST_F(GridPage, ReadOnlyGridKeepsItsPageInInsert) {
  Open(5);
  // A read-only grid neither makes room for the new record nor places its editor.
  grid->SetIsReadOnly(true);
  const std::vector<int> before = PageRecNos();
  ds->Engine()->Append();
  EXPECT_EQ(PageRecNos(), before);
  EXPECT_EQ(ColumnTexts(1)[0], "N1");
  EXPECT_EQ(grid->CellEdit()->Parent(), nullptr);
}

TEST_F(GridPage, NavigatorMoveTakesTheFocusToTheCurrentRecord) {
  Open(25);
  ShowAround(5);
  // The grids are told before the navigator's move, so the focus follows the current record to row
  // 9, and to row 0 for First.
  source->PrepareGridsForLast();
  ds->Engine()->Last();
  EXPECT_EQ(PageRecNos(), Range(16, 25));
  ASSERT_NE(grid->FocusCell(), nullptr);
  EXPECT_EQ(grid->FocusRow(), 9);
  source->PrepareGridsForFirst();
  ds->Engine()->First();
  EXPECT_EQ(grid->FocusRow(), 0);
  EXPECT_EQ(PageRecNos(), Range(1, 10));
}

// ---- colours ----

QColor Rgb(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

TEST_F(GridPage, CellColoursByRowColumnAndFocus) {
  Open(12);
  grid->Columns()->Items(1)->SetUseColumnColor(true);
  grid->Columns()->Items(1)->SetColumnColor(0x0000FF);
  grid->SetFocusCell(Cell(2, 4));
  const QImage image = RenderControl(*grid);
  struct Case {
    int col, row;
    TColor expected;
  };
  const Case cases[] = {
      {0, 0, 0x78E7D9}, {0, 1, kGridStripeColor}, {1, 2, 0x0000FF}, {1, 3, kGridStripeColor},
      {2, 0, 0xFFFFFF}, {2, 5, kGridStripeColor}, {0, 4, 0xE98B63}, {1, 4, 0xE98B63},
      {2, 4, 0xE98B63}, {2, 6, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    TGridCell* cell = Cell(c.col, c.row);
    // Pixels are sampled near each cell's right edge, clear of the text, in grid coordinates; Rgb
    // reads the TColor's low byte as red.
    const QPoint at = cell->Peer()->mapTo(grid->Peer(), QPoint(cell->Width() - 4, 3));
    EXPECT_EQ(image.pixelColor(at), Rgb(c.expected)) << "cell " << c.col << "," << c.row;
  }
}

TEST_F(GridPage, WideValueWidensItsColumnAndMovesTheNextOnes) {
  Open(3);
  TColumnItem* name = grid->Columns()->Items(1);
  const int titleWidth = name->TitleCell->Width();
  const int qtyLeft = grid->Columns()->Items(2)->TitleCell->Left();
  const std::string wide = "a much wider value than ten letters";
  Cell(1, 1)->SetCellText(wide);
  // Rendering the grid is what widens the column to fit the text.
  RenderControl(*grid);
  const int w = Cell(1, 1)->Canvas().TextWidth(wide);
  ASSERT_GT(w, titleWidth);
  EXPECT_EQ(name->TitleCell->Width(), w + 5);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(Cell(1, r)->Width(), w + 5) << r;
  // The column grows to the text width plus 5, and every later column moves right by that growth
  // over the old title width.
  EXPECT_EQ(grid->Columns()->Items(2)->TitleCell->Left(), qtyLeft + w + 5 - titleWidth);
  EXPECT_EQ(Cell(2, 0)->Left(), qtyLeft + w + 5 - titleWidth);
}

}  // namespace
}  // namespace qdb::testing
