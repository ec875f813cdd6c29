// Columns: placement and widths, display names, copying, cell removal with
// the shared editors, and columns stored with a form.
#include <gtest/gtest.h>

#include "controls/ControlsClasses.h"
#include "core/FormFile.h"
#include "grid/UQuorvelDBGrid.h"
#include "tests/grid/GridFixture.h"
#include "ui/UiClasses.h"

namespace qdb::testing {
namespace {

class ColumnsTest : public ::testing::Test {
 protected:
  // Each test starts from three columns that have only title cells and no data cells, all at the
  // default width of 64.
  void SetUp() override {
    form = new TForm(Application);
    grid = new TQuorvelDBGrid(form);
    grid->SetName("Grid1");
    grid->SetParent(form);
    for (int i = 0; i < 3; ++i) grid->Columns()->Add();
  }
  void TearDown() override { form->Free(); }
  TColumnItem* Column(int i) const { return grid->Columns()->Items(i); }

  TForm* form = nullptr;
  TQuorvelDBGrid* grid = nullptr;
};

TEST_F(ColumnsTest, PlacementAndWidths) {
  for (int i = 0; i < 3; ++i) Column(i)->AddCell();
  Column(0)->AddCell();  // column 0 now has two rows, the others one
  Column(0)->AddCell();
  // Only column 0 widens. Lefts add up from x=3 with no gap: 3, 3+100=103, 103+64=167. Rows are 26
  // high below the title, so RowTop(n)=1+26n gives 27 and 79, and data cell i sits at RowTop(i+1).
  Column(0)->SetColumnWidth(100);
  struct Case {
    const char* what;
    int actual;
    int expected;
  };
  const Case cases[] = {
      {"column 0 left", Column(0)->TitleCell->Left(), 3},
      {"column 1 left", Column(1)->TitleCell->Left(), 103},
      {"column 2 left", Column(2)->TitleCell->Left(), 167},
      {"column 2 data cell left", Column(2)->CellAt(0)->Left(), 167},
      {"column 0 data cell width", Column(0)->CellAt(0)->Width(), 100},
      {"RowTop(1)", Column(1)->RowTop(1), 27},
      {"row 2 top", Column(0)->CellAt(2)->Top(), 79},
      {"RowTop(3)", Column(0)->RowTop(3), 79},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;

  // Here 40 comes back as 64 and 7000 as 6000. Only the stored ColumnWidth changes; the cells keep
  // their width.
  Column(1)->FitColumnWidth(40);
  EXPECT_EQ(Column(1)->ColumnWidth(), 64);
  Column(1)->FitColumnWidth(7000);
  EXPECT_EQ(Column(1)->ColumnWidth(), 6000);
  EXPECT_EQ(Column(1)->TitleCell->Width(), 64) << "fitting changes no cell";

  // Destroying a column places the remaining ones again.
  grid->Columns()->Delete(0);
  // The old column 1 moves to x=3 and the old column 2 to 3+64=67. The old column 2 has one data
  // cell, so row 1 is null.
  EXPECT_EQ(Column(0)->TitleCell->Left(), 3);
  EXPECT_EQ(Column(1)->TitleCell->Left(), 67);
  EXPECT_EQ(grid->Columns()->CellAt(1, 0)->Left(), 67);
  EXPECT_EQ(grid->Columns()->CellAt(1, 1), nullptr);
  // The grid-level CellAt gives null for a column out of range, while a column's own CellAt throws
  // on a bad row.
  EXPECT_EQ(grid->Columns()->CellAt(5, 0), nullptr);
  EXPECT_THROW(Column(0)->CellAt(-1), EListError);
}

TEST_F(ColumnsTest, DisplayNamesFollowTheTitle) {
  EXPECT_EQ(Column(0)->DisplayName(), "NewGrigColumn");
  Column(0)->SetTitle("  Qty ");
  // The display name wraps the title in brackets with one extra space on each side, so "  Qty "
  // becomes "[   Qty  ]".
  EXPECT_EQ(Column(0)->DisplayName(), "[   Qty  ]");
  // A title of only spaces falls back to the default name.
  Column(0)->SetTitle("   ");
  EXPECT_EQ(Column(0)->DisplayName(), "NewGrigColumn");
}

TEST_F(ColumnsTest, AssignCopiesTitleAndEditStyleOnly) {
  Column(1)->SetTitle("Name");
  Column(1)->SetEditStyle(CES_PickList);
  Column(1)->SetColumnWidth(90);
  Column(1)->SetDataField("Name");
  Column(1)->GetPickList()->Add("a");
  // Width, data field and pick list stay as they were on column 0.
  Column(0)->Assign(Column(1));
  EXPECT_EQ(Column(0)->Title(), "Name");
  EXPECT_EQ(Column(0)->EditStyle(), CES_PickList);
  EXPECT_EQ(Column(0)->ColumnWidth(), 64);
  EXPECT_EQ(Column(0)->DataField(), "");
  EXPECT_EQ(Column(0)->GetPickList()->Count(), 0);
  EXPECT_EQ(Column(0)->DisplayName(), "NewGrigColumn") << "the display name is not updated";
  TStringList other;
  // Assigning from anything but a column item throws.
  EXPECT_ANY_THROW(Column(0)->Assign(&other));
}

// The shared editors belong to the grid: removing or destroying the cell
// that holds one leaves it alive, without a parent.
TEST_F(ColumnsTest, SharedEditorsOutliveTheCellsThatHoldThem) {
  Column(0)->RemoveLastCell();  // no data cells: nothing happens
  EXPECT_EQ(Column(0)->CellCount(), 0);
  // Each AddRow gives every column one more data cell, so each column has rows 0 and 1.
  grid->AddRow();
  grid->AddRow();
  // Entering a cell parents the grid's shared editor to that cell.
  Column(2)->CellAt(1)->EnterCell(false);
  ASSERT_EQ(grid->CellEdit()->Parent(), Column(2)->CellAt(1));
  Column(2)->RemoveLastCell();
  EXPECT_EQ(grid->CellEdit()->Parent(), nullptr);
  EXPECT_FALSE(grid->CellEdit()->Visible());

  // The ellipsis style makes the cell button join the editor in the entered cell.
  Column(1)->SetEditStyle(CES_Ellipsis);
  Column(1)->CellAt(0)->EnterCell(false);
  ASSERT_EQ(grid->CellButton()->Parent(), Column(1)->CellAt(0));
  ASSERT_EQ(grid->CellEdit()->Parent(), Column(1)->CellAt(0));
  // Deleting the whole column detaches both shared controls, not just the last cell's.
  grid->Columns()->Delete(1);
  EXPECT_EQ(grid->CellEdit()->Parent(), nullptr);
  EXPECT_EQ(grid->CellButton()->Parent(), nullptr);
  grid->CellEdit()->SetText("still here");  // ASan reports a freed editor
  EXPECT_EQ(grid->CellEdit()->GetText(), "still here");
}

// The registries let the reader create the grid and its parts from the class names in the text.
TEST(GridForm, ColumnsAndSettingsAreStoredWithTheForm) {
  TClassRegistry classes;
  RegisterUiClasses(classes);
  RegisterControlsClasses(classes);
  RegisterGridClasses(classes);
  auto* form = new TForm(Application);
  form->SetName("Form1");
  auto* grid = new TQuorvelDBGrid(form);
  grid->SetName("Grid1");
  grid->SetParent(form);
  grid->SetIsReadOnly(true);
  grid->SetRecordFocusColor(0x00FF00);
  TColumnItem* col = grid->Columns()->Add();
  col->SetTitle("Kind");
  col->SetDataField("Kind");
  col->SetEditStyle(CES_PickList);
  col->GetPickList()->Add("fruit");
  col->GetPickList()->Add("nut");
  col->SetColumnWidth(120);
  col->SetTitleAlign(TA_Right);
  col->SetColumnAlign(CA_Center);
  col->SetUseColumnColor(true);
  col->SetColumnColor(0x123456);
  grid->Columns()->Add()->SetDataField("Qty");
  const std::string text = WriteForm(*form);
  // The first form is freed before reading, so every checked value comes from the text alone.
  form->Free();

  auto* read = new TForm(Application);
  TFormReader(classes).ReadInto(*read, text);
  auto* back = dynamic_cast<TQuorvelDBGrid*>(read->FindComponent("Grid1"));
  ASSERT_NE(back, nullptr) << text;
  ASSERT_EQ(back->Columns()->Count(), 2) << text;
  TColumnItem* c0 = back->Columns()->Items(0);
  EXPECT_EQ(c0->Title(), "Kind");
  EXPECT_EQ(c0->DataField(), "Kind");
  EXPECT_EQ(c0->EditStyle(), CES_PickList);
  EXPECT_EQ(c0->GetPickList()->Text(), "fruit\nnut\n");
  EXPECT_EQ(c0->ColumnWidth(), 120);
  // On reading, the title cell takes the stored width, unlike FitColumnWidth, which changes no
  // cell.
  EXPECT_EQ(c0->TitleCell->Width(), 120);
  EXPECT_EQ(c0->TitleAlign(), TA_Right);
  EXPECT_EQ(c0->ColumnAlign(), CA_Center);
  EXPECT_TRUE(c0->UseColumnColor());
  EXPECT_EQ(c0->ColumnColor(), 0x123456);
  EXPECT_EQ(back->Columns()->Items(1)->DataField(), "Qty");
  // The second column starts at 3+120=123.
  EXPECT_EQ(back->Columns()->Items(1)->TitleCell->Left(), 123);
  EXPECT_TRUE(back->IsReadOnly());
  EXPECT_EQ(back->RecordFocusColor(), 0x00FF00);
  // Writing the read form must give back the same text byte for byte.
  EXPECT_EQ(WriteForm(*read), text) << "written back unchanged";
  read->Free();
}

}  // namespace
}  // namespace qdb::testing
