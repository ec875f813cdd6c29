// Entering cells: where the engine moves, the three in-place editors and
// the column's events, and keys reaching the cell through its editor.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include "tests/grid/GridFixture.h"

namespace qdb::testing {
namespace {

using GridCell = FakeGridTest;

TEST_F(GridCell, EnteringMovesTheEngineQuietlyOrWithNotice) {
  Open(12);
  engine().ClearCalls();
  // Rows count from 0 and records from 1, so row 6 is record 7. A quiet entry moves the engine by
  // MoveTo alone.
  Cell(1, 6)->EnterCell(false);
  EXPECT_EQ(Count("MoveTo"), 1);
  EXPECT_EQ(Count("SetRecNo"), 0);
  EXPECT_EQ(engine().RecNo(), 7);
  engine().ClearCalls();
  // Entering with notice uses SetRecNo instead and opens the editor on the cell. The editor shows
  // N3 and has length 10, the Name field's size in the fixture.
  Cell(1, 2)->EnterCell(true);
  EXPECT_EQ(Count("SetRecNo"), 1);
  EXPECT_EQ(engine().RecNo(), 3);
  EXPECT_EQ(grid->EditRow(), 2);
  EXPECT_EQ(grid->CellEdit()->Parent(), Cell(1, 2));
  EXPECT_EQ(grid->CellEdit()->GetText(), "N3");
  EXPECT_EQ(grid->CellEdit()->MaxLength(), 10);
  grid->Columns()->Items(0)->TitleCell->EnterCell(false);  // title cells are never entered
  EXPECT_EQ(grid->CellEdit()->Parent(), Cell(1, 2));
}

TEST_F(GridCell, PickListAndEllipsisEditorsRaiseTheColumnsEvents) {
  Open(3);
  TColumnItem* name = grid->Columns()->Items(1);
  TColumnItem* qty = grid->Columns()->Items(2);
  name->SetEditStyle(CES_PickList);
  name->GetPickList()->Add("Fig");
  name->GetPickList()->Add("Lime");
  qty->SetEditStyle(CES_Ellipsis);
  std::vector<std::string> events;
  name->CellComboBoxSelected = [&](TColumnItem*, TGridCell* cell) { events.push_back("selected " + cell->CellText); };
  qty->CellBtnPressed = [&](TColumnItem*, TGridCell* cell) { events.push_back("button row " + std::to_string(cell->Row())); };
  name->CellGetValue = [&](TColumnItem*, TGridCell*) { events.push_back("value"); };

  Cell(1, 0)->EnterCell(false);
  EXPECT_EQ(grid->CellCombo()->Parent(), Cell(1, 0));
  EXPECT_EQ(grid->CellCombo()->Items().Count(), 2);
  EXPECT_FALSE(grid->CellEdit()->Visible());
  grid->CellCombo()->SetItemIndex(1);
  // The combo's second item, Lime, is taken, the cell is marked modified, and the engine goes into
  // Edit. Cancel below undoes it.
  grid->CellCombo()->OnChange(grid->CellCombo());  // as a choice of the user raises it
  EXPECT_TRUE(Cell(1, 0)->IsModify());
  EXPECT_EQ(engine().State(), "Edit");
  EXPECT_EQ(Cell(1, 0)->CellText, "Lime");
  ds->Engine()->Cancel();

  events.clear();
  // Setting the text the cell already has raises only CellGetValue.
  Cell(1, 1)->SetCellText("N2");  // the same text: the event, no change
  EXPECT_EQ(events, (Strings{"value"}));

  int inits = 0;
  name->CellPickListInit = [&](TColumnItem*) { ++inits; };
  Cell(1, 1)->EnterCell(false);
  EXPECT_EQ(inits, 1);
  EXPECT_EQ(grid->CellCombo()->Items().Count(), 0) << "the handler replaces copying the pick list";

  // An ellipsis column shows the button and the edit box on the same cell, and hides the combo.
  Cell(2, 2)->EnterCell(false);
  EXPECT_EQ(grid->CellButton()->Parent(), Cell(2, 2));
  EXPECT_EQ(grid->CellEdit()->Parent(), Cell(2, 2));
  EXPECT_FALSE(grid->CellCombo()->Visible());
  events.clear();
  grid->CellButton()->Click();
  EXPECT_EQ(events, (Strings{"button row 2"}));
}

// Keys typed into the shown editor reach the cell's own handlers.
TEST_F(GridCell, KeysInTheEditorReachTheCell) {
  Open(12);
  Cell(1, 4)->MouseDown(mbLeft, 0, 1, 1);
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  // The key goes to the editor's Qt widget, yet the cell's handler moves focus down one row and
  // the editor follows.
  QCoreApplication::sendEvent(grid->CellEdit()->Peer(), &down);
  EXPECT_EQ(grid->FocusRow(), 5);
  EXPECT_EQ(grid->CellEdit()->Parent(), Cell(1, 5));
  QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, "k");
  QCoreApplication::sendEvent(grid->CellEdit()->Peer(), &typed);
  EXPECT_EQ(engine().State(), "Edit");
  // Row 5 shows record 6, so a single "k" makes N6k; a doubled key would make N6kk.
  EXPECT_EQ(grid->CellEdit()->GetText(), "N6k") << "typed once";
}

}  // namespace
}  // namespace qdb::testing
