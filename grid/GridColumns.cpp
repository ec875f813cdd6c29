// Columns of the data grid: their published settings and the placement of
// their title and data cells on the grid.
#include <algorithm>

#include "core/ClassBuilder.h"
#include "core/Exceptions.h"
#include "grid/UQuorvelDBGrid.h"

namespace qdb {

namespace {

const char* const kNewColumnName = "NewGrigColumn";
// FitColumnWidth caps a width grown to fit a title at this value.
constexpr int kMaxFitWidth = 6000;

// Published names of the column enums; each function hands back one table, built on first call,
// that every column's class info shares.
const TEnumInfo& EditStyleNames() {
  static const TEnumInfo names{{"CES_None", "CES_PickList", "CES_Ellipsis"}};
  return names;
}
const TEnumInfo& TitleAlignNames() {
  static const TEnumInfo names{{"TA_Left", "TA_Center", "TA_Right"}};
  return names;
}
const TEnumInfo& ColumnAlignNames() {
  static const TEnumInfo names{{"CA_Left", "CA_Center", "CA_Right"}};
  return names;
}

// Blank means empty, or made only of bytes at or below a space (spaces, tabs, line ends).
bool IsBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

}  // namespace

// ---- TColumnItem ----

const TClassInfo& TColumnItem::StaticClass() {
  using T = TColumnItem;
  // Built once, on the first call; the builder ties each published name used in stored forms to
  // its getter and setter.
  static const TClassInfo info = [] {
    TClassBuilder<T> b("TColumnItem", &TCollectionItem::StaticClass());
    b.ItemCreatable();
    b.Str("ImeName", &T::ImeName, &T::SetImeName);
    b.Int("ColumnWidth", &T::ColumnWidth, &T::SetColumnWidth);
    b.Enum("ColumnAlign", ColumnAlignNames(), &T::ColumnAlign, &T::SetColumnAlign);
    b.Int("ColumnColor", &T::ColumnColor, &T::SetColumnColor, std::nullopt, &ColorIdents());
    b.Bool("UseColumnColor", &T::UseColumnColor, &T::SetUseColumnColor);
    b.Str("Title", &T::Title, &T::SetTitle);
    b.Enum("TitleAlign", TitleAlignNames(), &T::TitleAlign, &T::SetTitleAlign);
    b.Int("TitleColor", &T::TitleColor, &T::SetTitleColor, std::nullopt, &ColorIdents());
    b.Enum("EditStyle", EditStyleNames(), &T::EditStyle, &T::SetEditStyle);
    b.Strings("PickList", &T::GetPickList);
    b.Str("DataField", &T::DataField, &T::SetDataField);
    b.Event("CellBtnPressed", &T::CellBtnPressed);
    b.Event("CellComboBoxSelected", &T::CellComboBoxSelected);
    b.Event("CellGetValue", &T::CellGetValue);
    b.Event("CellPickListInit", &T::CellPickListInit);
    return b.Build();
  }();
  return info;
}

// The title cell sits in row 0 at top 1, at the column's left edge; data cells are appended later
// by AddCell. Column is the back pointer through which cells reach their column and grid.
TColumnItem::TColumnItem(TCollection* Collection) : TCollectionItem(Collection) {
  Cells = new TStringList;
  PickList = new TStringList;
  SetDisplayName(DefaultDisplayName());
  TitleCell = new TGridCell(nullptr);
  TitleCell->SetColor(kGridTitleColor);
  TitleCell->Column = this;
  TitleCell->SetCol(Index());
  TitleCell->SetRow(0);
  TitleCell->SetIsTitleCell(true);
  TitleCell->SetTop(1);
  TitleCell->SetLeft(ColumnLeft());
  TitleCell->SetParent(Grid());
}

// Editors and the grid's focus are taken out of this column's cells before any cell is freed, so
// the grid never keeps a pointer into them; the remaining columns are then placed again to close
// the gap.
TColumnItem::~TColumnItem() {
  TCollection* collection = Collection();
  // The grid's shared editors may sit in one of these cells; they belong to
  // the grid and must outlive the column.
  if (TQuorvelDBGrid* grid = Grid()) {
    bool holdsEditor = false;
    for (TWinControl* editor : {static_cast<TWinControl*>(grid->CellEdit()), static_cast<TWinControl*>(grid->CellCombo()),
                                static_cast<TWinControl*>(grid->CellButton())}) {
      if (!editor || !editor->Parent()) continue;
      auto* cell = dynamic_cast<TGridCell*>(editor->Parent());
      if (cell && cell->Column == this) holdsEditor = true;
    }
    if (holdsEditor) grid->DetachEditors();
    for (int i = 0; i < Cells->Count(); ++i)
      if (grid->FocusCell() == Cells->Objects(i)) grid->SetFocusCell(nullptr);
  }
  TitleCell->Column = nullptr;
  FreeAndNil(TitleCell);
  PickList->Clear();
  FreeAndNil(PickList);
  // Each slot and back pointer is cleared before Free, so nothing reached while the cell is
  // destroyed leads back to this column.
  for (int i = 0; i < Cells->Count(); ++i) {
    auto* cell = static_cast<TGridCell*>(Cells->Objects(i));
    Cells->SetObjects(i, nullptr);
    cell->Column = nullptr;
    cell->Free();
  }
  FreeAndNil(Cells);
  // Once out of the collection, this column's width no longer counts in ColumnLeft, and later
  // columns have moved down one index.
  SetCollection(nullptr);
  if (!collection) return;
  for (int i = 0; i < collection->Count(); ++i) static_cast<TColumnItem*>(collection->Items(i))->PlaceCells();
}

TQuorvelDBGrid* TColumnItem::Grid() const {
  auto* columns = dynamic_cast<TGridColumns*>(Collection());
  return columns ? columns->FGrid : nullptr;
}

// Only the title and edit style are taken from another column; any other source goes to the base
// class.
void TColumnItem::Assign(const TPersistent* Source) {
  if (auto* column = dynamic_cast<const TColumnItem*>(Source)) {
    FTitle = column->FTitle;
    FEditStyle = column->FEditStyle;
    return;
  }
  TCollectionItem::Assign(Source);
}

std::string TColumnItem::GetDisplayName() const {
  // Copied before SetColumnWidth, which places every column again.
  const std::string name = FDisplayName;
  // Asking for the name places every column again, as the collection
  // editor relies on.
  const_cast<TColumnItem*>(this)->SetColumnWidth(FColumnWidth);
  return name;
}

void TColumnItem::SetDisplayName(const std::string& Value) { FDisplayName = Value; }

std::string TColumnItem::DefaultDisplayName() const {
  // Example: an empty title gives kNewColumnName, the title "Qty" gives "[ Qty ]".
  if (IsBlank(FTitle)) return kNewColumnName;
  return "[ " + FTitle + " ]";
}

void TColumnItem::SetTitle(const std::string& Value) {
  FTitle = Value;
  SetDisplayName(DefaultDisplayName());
  if (TitleCell) TitleCell->Invalidate();
}

void TColumnItem::SetTitleAlign(TTitleAlignType Value) {
  FTitleAlign = Value;
  if (TitleCell) TitleCell->Invalidate();
}

void TColumnItem::SetTitleColor(TColor Value) {
  FTitleColor = Value;
  if (TitleCell) TitleCell->SetColor(Value);
}

// A negative width makes SetCellWidths repaint the data cells without resizing them.
void TColumnItem::SetColumnAlign(TColumnAlignType Value) {
  FColumnAlign = Value;
  SetCellWidths(-1);
}

void TColumnItem::SetColumnColor(TColor Value) {
  FColumnColor = Value;
  SetCellWidths(-1);
}

void TColumnItem::SetUseColumnColor(bool Value) {
  FUseColumnColor = Value;
  SetCellWidths(-1);
}

void TColumnItem::SetPickList(const TStringList* Value) {
  PickList->BeginUpdate();
  PickList->Assign(Value);
  PickList->EndUpdate();
}

// The title and data cells take the width, then every column is placed again, because each later
// column's left edge is a sum of the widths before it.
void TColumnItem::SetColumnWidth(int Value) {
  FColumnWidth = Value;
  if (TitleCell) TitleCell->SetWidth(Value);
  SetCellWidths(Value);
  TCollection* collection = Collection();
  if (!collection) return;
  for (int i = 0; i < collection->Count(); ++i) static_cast<TColumnItem*>(collection->Items(i))->PlaceCells();
}

// The width only grows, up to kMaxFitWidth; it only sets the field. Example: 50 with W 80 gives
// 80, 100 with W 80 stays 100, and W 7000 gives 6000.
void TColumnItem::FitColumnWidth(int W) { FColumnWidth = std::min(std::max(FColumnWidth, W), kMaxFitWidth); }

// Grid's left margin (3 without a grid) plus the title-cell widths of all earlier columns.
// Example: margin 3, widths 80 and 120 put the third column at 203.
int TColumnItem::ColumnLeft() const {
  TQuorvelDBGrid* grid = Grid();
  int left = grid ? grid->LeftMargin() : 3;
  TCollection* collection = Collection();
  const int index = Index();
  for (int i = 0; collection && i < index; ++i) {
    auto* before = static_cast<TColumnItem*>(collection->Items(i));
    if (before->TitleCell) left += before->TitleCell->Width();
  }
  return left;
}

// N counts rows from 1: the title's bottom plus the heights of the first N-1 data cells. Example:
// title top 1, height 20, cells 20 high: N 3 gives 1 + 20 + 40 = 61.
int TColumnItem::RowTop(int N) const {
  int top = TitleCell->Top() + TitleCell->Height();
  for (int i = 0; i <= N - 2 && i < Cells->Count(); ++i) top += static_cast<TGridCell*>(Cells->Objects(i))->Height();
  return top;
}

// A negative row throws; a row past the end gives null, which callers use to find the page's
// bottom edge.
TGridCell* TColumnItem::CellAt(int Row) const {
  if (Row < 0) throw EListError("List index out of bounds (" + std::to_string(Row) + ")");
  if (Row >= Cells->Count()) return nullptr;
  return static_cast<TGridCell*>(Cells->Objects(Row));
}

// The new cell takes the title cell's left, width and height and goes below the last existing
// cell.
void TColumnItem::AddCell() {
  const int r = Cells->Count();
  auto* cell = new TGridCell(nullptr);
  cell->Column = this;
  cell->SetCol(Index());
  cell->SetRow(r);
  cell->SetBounds(TitleCell->Left(), RowTop(r + 1), TitleCell->Width(), TitleCell->Height());
  cell->SetParent(Grid());
  Cells->AddObject(std::string(), cell);
}

// Editors are detached first because they may be parented in this cell; focus on it moves one row
// up, or is cleared when it was row 0.
void TColumnItem::RemoveLastCell() {
  if (Cells->Count() == 0) return;
  const int last = Cells->Count() - 1;
  auto* cell = static_cast<TGridCell*>(Cells->Objects(last));
  TQuorvelDBGrid* grid = Grid();
  if (grid) {
    grid->DetachEditors();
    if (grid->FocusCell() == cell) grid->SetFocusCell(last > 0 ? CellAt(last - 1) : nullptr);
  }
  cell->Column = nullptr;
  // A cell whose own key or mouse handler is still running (the handler's
  // engine call cancelled the edit and so removed the row) is freed when
  // that handler returns.
  if (cell->FBusy > 0) {
    // Only unparented here; the TCellBusy guard of the running handler queues the Free.
    cell->FFreeWhenIdle = true;
    cell->SetParent(nullptr);
  } else {
    cell->Free();
  }
  Cells->SetObjects(last, nullptr);
  Cells->Delete(last);
}

// W of zero or more resizes every data cell; a negative W only repaints them.
void TColumnItem::SetCellWidths(int W) {
  for (int i = 0; i < Cells->Count(); ++i) {
    auto* cell = static_cast<TGridCell*>(Cells->Objects(i));
    if (W >= 0)
      cell->SetWidth(W);
    else
      cell->Invalidate();
  }
}

// Moves the title and data cells of every later column by D pixels.
void TColumnItem::ShiftFollowingColumns(int D) {
  TCollection* collection = Collection();
  if (!collection) return;
  for (int i = Index() + 1; i < collection->Count(); ++i) {
    auto* column = static_cast<TColumnItem*>(collection->Items(i));
    column->TitleCell->SetLeft(column->TitleCell->Left() + D);
    for (int r = 0; r < column->Cells->Count(); ++r) {
      auto* cell = static_cast<TGridCell*>(column->Cells->Objects(r));
      cell->SetLeft(cell->Left() + D);
    }
  }
}

// Puts the title and all data cells at the left edge that ColumnLeft works out from the columns
// before.
void TColumnItem::PlaceCells() {
  const int left = ColumnLeft();
  if (TitleCell) TitleCell->SetLeft(left);
  for (int i = 0; i < Cells->Count(); ++i) static_cast<TGridCell*>(Cells->Objects(i))->SetLeft(left);
}

// ---- TGridColumns ----

const TClassInfo& TGridColumns::StaticClass() {
  static const TClassInfo info = TClassBuilder<TGridColumns>("TGridColumns", &TOwnedCollection::StaticClass()).Build();
  return info;
}

TGridColumns::TGridColumns(TQuorvelDBGrid* Grid) : TOwnedCollection(Grid, TColumnItem::StaticClass()) {}

// A column out of range gives null; a negative row still throws from TColumnItem::CellAt.
TGridCell* TGridColumns::CellAt(int Col, int Row) const {
  if (Col < 0 || Col >= Count()) return nullptr;
  return Items(Col)->CellAt(Row);
}

}  // namespace qdb
