// The data source's grid broadcasts, the grid's share of a post's values,
// the popup menu, and a grid destroyed while registered.
#include <gtest/gtest.h>

#include "tests/grid/GridFixture.h"

namespace qdb::testing {
namespace {

class GridBroadcast : public FakeGridTest {
 protected:
  // The second grid shares the form and the data source, so every broadcast from the source
  // reaches both grids.
  TQuorvelDBGrid* SecondGrid() {
    auto* other = new TQuorvelDBGrid(form);
    other->SetParent(form);
    other->SetDataSource(source);
    return other;
  }
};

TEST_F(GridBroadcast, NavigatorHooksForgetTheTopOnlyAtTheEdges) {
  Open(25);
  ShowAround(15);
  struct Case {
    int focusRow;
    bool next;
    int top;
  };
  // With the top at record 6, focus on row 5 is mid-page, so the top stays at 6 for both next and
  // prior. Row 9 going next and row 0 going prior are at the page's edges, so the top is forgotten
  // and reads -1.
  const Case cases[] = {{5, true, 6}, {9, true, -1}, {0, false, -1}, {5, false, 6}};
  for (const Case& c : cases) {
    grid->SetTopRecNo(6);
    grid->SetFocusCell(Cell(0, c.focusRow));
    if (c.next)
      source->PrepareGridsForNext();
    else
      source->PrepareGridsForPrior();
    EXPECT_EQ(grid->TopRecNo(), c.top) << "focus row " << c.focusRow << (c.next ? " next" : " prior");
    EXPECT_TRUE(grid->Navigated());
  }
  // StoreGridTops sets the top to the record number shown in the page's first row.
  source->StoreGridTops();
  EXPECT_EQ(grid->TopRecNo(), Cell(0, 0)->RecNo);
}

TEST_F(GridBroadcast, SyncOtherGridsAnchorsGridsOnEdgeRows) {
  Open(25);
  TQuorvelDBGrid* other = SecondGrid();
  ASSERT_EQ(other->PageRowCount(), 10);
  other->SetFocusCell(other->Columns()->CellAt(0, 9));
  TGridCell* askingFocus = grid->FocusCell();
  // The other grid's focus is on row 9, its bottom edge, so it is anchored to the bottom, its top
  // is forgotten, and its focus moves to column 1, row 3.
  source->SyncOtherGrids(grid, 1, 3);
  EXPECT_TRUE(other->Scrolled());
  EXPECT_TRUE(other->AnchorBottom());
  EXPECT_EQ(other->TopRecNo(), -1);
  EXPECT_EQ(other->FocusCell(), other->Columns()->CellAt(1, 3));
  EXPECT_EQ(grid->FocusCell(), askingFocus) << "the asking grid is left alone";

  other->SetTopRecNo(4);
  source->SyncOtherGrids(grid, 2, 5);  // focus on row 3: moved, top kept
  EXPECT_EQ(other->FocusCell(), other->Columns()->CellAt(2, 5));
  EXPECT_EQ(other->TopRecNo(), 4);
}

TEST_F(GridBroadcast, CancelledInsertDropsTheExtraRowAndRetiresTheEditors) {
  Open(4);
  ds->Engine()->Append();
  ASSERT_EQ(grid->CellEdit()->Parent(), Cell(0, 0));
  // Cancel must shrink the page back to four rows. The editor must leave the cell and its key
  // handler must be cleared.
  ds->Engine()->Cancel();
  EXPECT_EQ(grid->PageRowCount(), 4);
  EXPECT_EQ(grid->CellEdit()->Parent(), nullptr);
  EXPECT_FALSE(grid->CellEdit()->OnKeyPress.Assigned());
  EXPECT_EQ(ColumnTexts(1), (Strings{"N1", "N2", "N3", "N4"}));
}

// A new record takes every non-blank cell of the edit row; an edited one
// every modified cell except key fields, an emptied one too.
TEST_F(GridBroadcast, PostTakesTheEditRowsCells) {
  Open(4);
  ds->Engine()->Append();
  Cell(0, 0)->CellText = "009";
  Cell(1, 0)->CellText = "Nine";
  ds->Engine()->Post();
  // Qty was left blank in the new row, so it is stored empty.
  EXPECT_EQ(engine().Rows().back(), (Strings{"009", "Nine", ""}));
  EXPECT_EQ(grid->EditRow(), -1);

  Cell(0, 1)->MouseDown(mbLeft, 0, 1, 1);  // record 2
  ds->Engine()->Edit();
  for (int c = 0; c < 3; ++c) {
    Cell(c, 1)->SetIsModify(true);
    Cell(c, 1)->CellText = c == 0 ? "777" : "";
  }
  // All three cells are marked modified, then Qty is unmarked. ID "777" is a key field and is
  // ignored, the emptied Name is taken, and Qty keeps "2".
  Cell(2, 1)->SetIsModify(false);
  ds->Engine()->Post();
  EXPECT_EQ(engine().Rows()[1], (Strings{"002", "", "2"}));
}

TEST_F(GridBroadcast, PopupMenuItemsReportTheirCaption) {
  Open(2);
  auto* menu = new TPopupMenu(form);
  auto* top = new TMenuItem(form);
  top->SetCaption("Copy");
  menu->Items()->Add(top);
  auto* sub = new TMenuItem(form);
  sub->SetCaption("Deeper");
  top->Add(sub);
  std::vector<std::string> clicked;
  grid->OnGridPopUpMenuClick = [&](TObject*, std::string caption) { clicked.push_back(caption); };
  grid->SetPopUpMenu(menu);
  EXPECT_EQ(grid->CellEdit()->PopupMenu(), menu);
  top->Click();
  sub->Click();
  // Only the top-level item's click reaches the handler; the sub-item's click does not.
  EXPECT_EQ(clicked, (Strings{"Copy"}));
  menu->Free();
  // Freeing the menu clears the grid's reference to it and its editor's reference too.
  EXPECT_EQ(grid->PopUpMenu(), nullptr);
  EXPECT_EQ(grid->CellEdit()->PopupMenu(), nullptr);
}

TEST_F(GridBroadcast, DestroyedGridIsNeverReached) {
  Open(3);
  grid->Free();
  grid = nullptr;
  EXPECT_EQ(source->Controls().Count(), 0);
  // These calls must not reach the freed grid; the test passes if they complete.
  source->RefreshControls();
  source->ResetGridTops();
  ds->Engine()->Next();
}

}  // namespace
}  // namespace qdb::testing
