// The grid control: columns built from the table's fields, the ten-row page
// laid out around the current record, the shared in-place editors and the
// popup menu.
#include <algorithm>

#include "controls/UQuorvelDataSource.h"
#include "core/ClassBuilder.h"
#include "grid/UQuorvelDBGrid.h"
#include "ui/Published.h"

namespace qdb {

namespace {

const Variant kBrowse("Browse");
const Variant kInsert("Insert");
const Variant kEdit("Edit");
const Variant kTrue(true);
const Variant kFalse(false);

constexpr TColor kSilver = 0xC0C0C0;

bool IsBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

// Strips bytes at or below a space from both ends: "  Qty \t" gives "Qty", and all-blank text
// gives "".
std::string Trimmed(const std::string& text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return text.substr(b, e - b);
}

}  // namespace

const TClassInfo& TQuorvelDBGrid::StaticClass() {
  using T = TQuorvelDBGrid;
  static const TClassInfo info = [] {
    TClassBuilder<T> b("TQuorvelDBGrid", &TScrollingWinControl::StaticClass());
    b.Creatable();
    pub::Align(b);
    pub::Font(b);
    pub::Color(b, clWindow);
    pub::TabStop(b, false);
    pub::TabOrder(b);
    b.Ref("DataSource", &T::DataSource, &T::SetDataSource);
    b.Collection("Columns", &T::Columns);
    b.Bool("IsReadOnly", &T::IsReadOnly, &T::SetIsReadOnly);
    b.Int("RecordFocusColor", &T::RecordFocusColor, &T::SetRecordFocusColor, std::nullopt, &ColorIdents());
    b.Int("KeyFieldColor", &T::KeyFieldColor, &T::SetKeyFieldColor, std::nullopt, &ColorIdents());
    b.Ref("PopUpMenu", &T::PopUpMenu, &T::SetPopUpMenu);
    b.Event("OnGridPopUpMenuClick", &T::OnGridPopUpMenuClick);
    return b.Build();
  }();
  return info;
}

// Default size 460 by 310. The grid creates the three shared editors without an owner and frees
// them in its destructor.
TQuorvelDBGrid::TQuorvelDBGrid(TComponent* AOwner) : TScrollingWinControl(AOwner) {
  SetTabStop(false);
  SetColor(kSilver);
  SetBounds(Left(), Top(), 460, 310);
  FColumns = new TGridColumns(this);
  FColumns->FGrid = this;
  FCellEdit = new TEdit(nullptr);
  FCellEdit->SetImeName(std::string());
  FCellEdit->SetVisible(false);
  // The editor moves from cell to cell and outlives them: its changes go to
  // whichever cell holds it at the time.
  FCellEdit->OnChange = [this](TObject*) {
    if (TGridCell* holder = EditorHolder()) holder->EditorChange();
  };
  FCellCombo = new TComboBox(nullptr);
  FCellCombo->SetImeName(std::string());
  FCellCombo->SetVisible(false);
  FCellButton = new TButton(nullptr);
  FCellButton->Font().SetName("MS Sans Serif");
  FCellButton->Font().SetSize(4);
  FCellButton->SetCaption("...");
  FCellButton->SetVisible(false);
}

// Unregistering comes first, then editors are pulled out of cells before the editors and the
// columns (with their cells) are freed.
TQuorvelDBGrid::~TQuorvelDBGrid() {
  // A destroyed grid must never be reached by a later broadcast.
  if (FDataSource && FDataSource->IndexOfControl(this) >= 0) FDataSource->UnregisterGrid(this);
  FFocusCell = nullptr;
  DetachEditors();
  FreeAndNil(FCellEdit);
  FreeAndNil(FCellCombo);
  FreeAndNil(FCellButton);
  FreeAndNil(FColumns);
}

IFileDataSet* TQuorvelDBGrid::Engine() const {
  TQuorvelDataSet* ds = DataSet();
  return ds ? ds->Engine() : nullptr;
}

TQuorvelDataSet* TQuorvelDBGrid::DataSet() const { return FDataSource ? FDataSource->DataSet() : nullptr; }

// When the data source or the menu is destroyed, the pointer to it is dropped. An editor parented
// in a removed component is hidden and unparented, so it survives that component.
void TQuorvelDBGrid::Notification(TComponent* AComponent, TOperation Operation) {
  TScrollingWinControl::Notification(AComponent, Operation);
  if (Operation != TOperation::opRemove) return;
  if (AComponent == FDataSource) FDataSource = nullptr;
  if (AComponent == FPopUpMenu) {
    FPopUpMenu = nullptr;
    for (TControl* editor : {static_cast<TControl*>(FCellEdit), static_cast<TControl*>(FCellCombo), static_cast<TControl*>(FCellButton)})
      if (editor) editor->SetPopupMenu(nullptr);
  }
  for (TControl* editor : {static_cast<TControl*>(FCellEdit), static_cast<TControl*>(FCellCombo), static_cast<TControl*>(FCellButton)}) {
    if (editor && editor->Parent() && editor->Parent() == AComponent) {
      editor->Hide();
      editor->SetParent(nullptr);
    }
  }
}

void TQuorvelDBGrid::Loaded() {
  TScrollingWinControl::Loaded();
  // The data source was set while the form was read, when columns are not
  // built; build them now that every component is in place.
  if (FDataSource) BuildColumns();
}

// When the data source is swapped, the grid leaves the old one. In design mode the old table's
// columns are cleared, and their cells go with them, so new ones are built from the new table.
void TQuorvelDBGrid::SetDataSource(TQuorvelDataSource* Value) {
  if (!IsLoading() && Value != FDataSource && FDataSource) {
    FBuildingColumns = false;
    if (FDataSource->IndexOfControl(this) >= 0) FDataSource->UnregisterGrid(this);
    if (IsDesigning()) {
      for (int i = 0; i < FColumns->Count(); ++i) FColumns->Items(i)->RemoveLastCell();
      FColumns->Clear();
    }
  }
  // Free notification moves to the new source, so Notification clears the pointer if it is
  // destroyed.
  if (FDataSource) FDataSource->RemoveFreeNotification(this);
  FDataSource = Value;
  if (Value) Value->FreeNotification(this);
  // While the form loads, Loaded builds the columns instead.
  if (IsLoading()) return;
  if (Value) BuildColumns();
}

// Only items present now get the grid's click handler, which replaces any OnClick they had; the
// editors share the menu, so a right click inside a cell shows it too.
void TQuorvelDBGrid::SetPopUpMenu(TPopupMenu* Value) {
  FPopUpMenu = Value;
  if (!Value) return;
  Value->FreeNotification(this);
  TMenuItem* items = Value->Items();
  for (int i = 0; i < items->Count(); ++i) items->Items(i)->OnClick = [this](TObject* s) { PopUpMenuItemClick(s); };
  FCellEdit->SetPopupMenu(Value);
  FCellCombo->SetPopupMenu(Value);
  FCellButton->SetPopupMenu(Value);
}

// Passes the item's caption, or an empty string when Sender is not a menu item.
void TQuorvelDBGrid::PopUpMenuItemClick(TObject* Sender) {
  if (!Sender || !OnGridPopUpMenuClick) return;
  auto* item = dynamic_cast<TMenuItem*>(Sender);
  OnGridPopUpMenuClick(Sender, item ? item->Caption() : std::string());
}

// Popup point is the parent's left/top plus the grid's plus X/Y. Example: parent at (100,50), grid
// at (10,20), click at (5,5) gives (115,75).
void TQuorvelDBGrid::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TScrollingWinControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbRight || !FPopUpMenu) return;
  const int px = Parent() ? Parent()->Left() : 0;
  const int py = Parent() ? Parent()->Top() : 0;
  FPopUpMenu->Popup(px + Left() + X, py + Top() + Y);
}

// ---- editors ----

void TQuorvelDBGrid::HideEditors() {
  // Only hides: the editors stay parented in their cell and keep their handlers, unlike
  // DetachEditors.
  if (FCellEdit && FCellEdit->Visible()) FCellEdit->Hide();
  if (FCellCombo && FCellCombo->Visible()) FCellCombo->Hide();
  if (FCellButton && FCellButton->Visible()) FCellButton->Hide();
}

// Takes each editor out of any cell and drops the key, change and click handlers set on it; the
// edit box's OnChange from the constructor is kept.
void TQuorvelDBGrid::DetachEditors() {
  if (FCellEdit) {
    FCellEdit->Hide();
    FCellEdit->SetParent(nullptr);
    FCellEdit->OnKeyPress = nullptr;
    FCellEdit->OnKeyDown = nullptr;
  }
  if (FCellCombo) {
    FCellCombo->OnChange = nullptr;
    FCellCombo->OnKeyPress = nullptr;
    FCellCombo->OnKeyDown = nullptr;
    FCellCombo->Hide();
    FCellCombo->SetParent(nullptr);
  }
  if (FCellButton) {
    FCellButton->SetParent(nullptr);
    FCellButton->OnClick = nullptr;
    FCellButton->Hide();
  }
}

// The cell parenting a visible edit box or combo box of this grid. The combo is checked last, so
// its cell wins when both are visible; null when neither is.
TGridCell* TQuorvelDBGrid::EditorHolder() const {
  TGridCell* holder = nullptr;
  for (TWinControl* editor : {static_cast<TWinControl*>(FCellEdit), static_cast<TWinControl*>(FCellCombo)}) {
    auto* cell = editor ? dynamic_cast<TGridCell*>(editor->Parent()) : nullptr;
    if (cell && editor->Visible() && cell->Grid() == this) holder = cell;
  }
  return holder;
}

// Returns the holder even when nothing was stored.
TGridCell* TQuorvelDBGrid::KeepEditorText() {
  TGridCell* holder = EditorHolder();
  IFileDataSet* engine = Engine();
  if (!holder || !holder->IsModify() || !engine) return holder;
  const Variant state = engine->GetState();
  // In "Browse" storing the text would start an edit the user did not ask
  // for; a modified mark there is left from a row already finished.
  if (state == kEdit || state == kInsert) holder->StoreEditorText();
  return holder;
}

void TQuorvelDBGrid::ClearModifiedMarks() {
  for (int c = 0; c < FColumns->Count(); ++c) {
    TColumnItem* column = FColumns->Items(c);
    for (int r = 0; r < column->CellCount(); ++r) column->CellAt(r)->SetIsModify(false);
  }
}

// RefreshPage runs inside a THoldCurrentRow scope for Row.
void TQuorvelDBGrid::ShowCurrentRecordAt(int Row) {
  THoldCurrentRow hold(*this, Row);
  RefreshPage();
}

// ---- page ----

int TQuorvelDBGrid::PageRowCount() const { return FColumns->Count() == 0 ? 0 : FColumns->Items(0)->CellCount(); }

void TQuorvelDBGrid::AddRow() {
  for (int i = 0; i < FColumns->Count(); ++i) FColumns->Items(i)->AddCell();
}

void TQuorvelDBGrid::RemoveLastRow() {
  if (PageRowCount() == 0) return;
  for (int i = 0; i < FColumns->Count(); ++i) FColumns->Items(i)->RemoveLastCell();
}

void TQuorvelDBGrid::ClearFirstRow() {
  for (int i = 0; i < FColumns->Count(); ++i)
    if (TGridCell* cell = FColumns->CellAt(i, 0)) cell->ClearCell();
}

// Adds or removes whole rows until there are N, then clears every cell, so the caller must fill
// them again. Example: 10 rows to 3 removes 7. Already N rows returns early and keeps the cells'
// text.
void TQuorvelDBGrid::SetPageRows(int N) {
  const int k = PageRowCount();
  if (k == N) return;
  for (int i = k; i > N; --i) RemoveLastRow();
  for (int i = k; i < N; ++i) AddRow();
  for (int c = 0; c < FColumns->Count(); ++c)
    for (int r = 0; r < N; ++r)
      if (TGridCell* cell = FColumns->CellAt(c, r)) cell->ClearCell();
}

void TQuorvelDBGrid::RepaintRow(int R) {
  // Out-of-range rows, including -1 when nothing has focus, are ignored.
  if (R < 0 || R > PageRowCount() - 1) return;
  for (int c = 0; c < FColumns->Count(); ++c)
    if (TGridCell* cell = FColumns->CellAt(c, R)) cell->Invalidate();
}

// Brings the first data cell into view, or the title cell when there are no rows. It then scrolls
// one pixel at a time until that cell reaches the left margin, stopping when a step no longer
// moves it.
void TQuorvelDBGrid::ScrollToLeft() {
  if (FColumns->Count() == 0) return;
  TGridCell* first = FColumns->Items(0)->CellAt(0);
  if (!first) first = FColumns->Items(0)->TitleCell;
  ScrollInView(first);
  while (first->Left() < FLeftMargin) {
    const int before = first->Left();
    ScrollBy(1, 0);
    if (first->Left() == before) break;
  }
}

// Matches the engine's record number against each row's number in the first column, using the
// filtered number where RecNo is -1. Gives -1 when the record is off the page, or when there is no
// engine or no column.
int TQuorvelDBGrid::FindCurrentRow() {
  IFileDataSet* engine = Engine();
  if (!engine || FColumns->Count() == 0) return -1;
  const int current = engine->GetRecNo().AsInteger();
  TColumnItem* first = FColumns->Items(0);
  for (int r = 0; r < first->CellCount(); ++r) {
    TGridCell* cell = first->CellAt(r);
    const int n = cell->RecNo == -1 ? cell->FilteredRecNo : cell->RecNo;
    if (n == current) return r;
  }
  return -1;
}

// The flags choose how LayOutFirstRecord picks the page's top record.
void TQuorvelDBGrid::MarkScrolled() {
  FScrolled = true;
  FNavigated = false;
}

// ForgetTop drops the kept top record unless a record is being edited.
void TQuorvelDBGrid::MarkNavigated(bool ForgetTop) {
  FScrolled = false;
  FNavigated = true;
  if (!ForgetTop) return;
  IFileDataSet* engine = Engine();
  if (engine && engine->GetState() != kEdit) FTopRecNo = -1;
}

// Compares the engine's current record, field by field, with the texts of Row. A column without a
// field is skipped, and a missing cell counts as empty text.
bool TQuorvelDBGrid::RowChangedByOthers(int Row) {
  if (Row < 0 || Row > FMaxPageRows - 1) return false;
  IFileDataSet* engine = Engine();
  if (!engine || engine->GetActive() == kFalse) return false;
  for (int c = 0; c < FColumns->Count(); ++c) {
    TColumnItem* column = FColumns->Items(c);
    const std::string& field = column->DataField();
    if (field.empty()) continue;
    const Variant value = engine->GetFieldValue(field);
    TGridCell* cell = column->CellAt(Row);
    if (!(value == Variant(cell ? cell->CellText : std::string()))) return true;
  }
  return false;
}

// ---- columns ----

void TQuorvelDBGrid::AddFieldColumn(IFileDataSet& engine, int Index) {
  const std::string name = engine.GetFieldName(Index).AsString();
  TColumnItem* column = FColumns->Add();
  if (engine.IsKeyField(name) == kTrue) {
    column->SetColumnColor(FKeyFieldColor);
    column->SetUseColumnColor(true);
  }
  if (IsBlank(column->Title())) column->SetTitle(name);
  column->SetDataField(name);
  const int size = engine.GetFieldSize(column->DataField()).AsInteger();
  TCanvas& canvas = column->TitleCell->Canvas();
  canvas.Font().Assign(&column->TitleCell->Font());
  const int tw = canvas.TextWidth(column->Title());
  const int a = canvas.TextWidth("A");
  // Width is the field size in "A" widths, unless the title is wider; then it is the title width
  // plus 8. Example: "A" 7 px, size 10 gives 70; a 90 px title gives 98.
  column->TitleCell->SetWidth(a * size < tw ? tw + 8 : a * size);
  column->FitColumnWidth(column->TitleCell->Width());
  column->PlaceCells();
}

// FBuildingColumns guards against re-entry. Columns are only created when there are none, and a
// table opened just to read its fields is closed again.
void TQuorvelDBGrid::BuildColumns() {
  if (FBuildingColumns || !FDataSource) return;
  FBuildingColumns = true;
  bool openedHere = false;
  bool wasOpen = false;
  FAnchorTop = false;
  FAnchorBottom = false;
  FDataSource->RegisterGrid(this);
  TQuorvelDataSet* ds = DataSet();
  IFileDataSet* engine = Engine();
  // Until the dataset names a user and a file there is nothing to build
  // from; the guard is cleared so that the columns are built once it does.
  if (!ds || !engine || ds->AccessUser().empty() || (ds->AccessFile().empty() && ds->SchemaFileName().empty())) {
    FBuildingColumns = false;
    return;
  }
  try {
    if (engine->GetActive() == kFalse) {
      try {
        ds->SetActive(true);
        openedHere = ds->Active();
      } catch (const Exception&) {
        // The table is only opened to read its fields; a table that cannot
        // be opened gives no columns until the next "Browse".
      }
    } else {
      wasOpen = true;
    }
    if (engine->GetActive() == kTrue) {
      if (FColumns->Count() == 0) {
        const int count = engine->GetFieldCount().AsInteger();
        for (int i = 0; i < count; ++i) AddFieldColumn(*engine, i);
      }
      // Rows are sized only when the table was already open before this call.
      if (wasOpen) SetPageRows(FMaxPageRows);
      if (openedHere)
        ds->SetActive(false);
      else if (wasOpen)
        FDataSource->RefreshControls();
    }
  } catch (...) {
    // The guard is cleared before rethrowing, so a later call can build again.
    FBuildingColumns = false;
    throw;
  }
  FBuildingColumns = false;
}

// ---- the page fill ----

void TQuorvelDBGrid::LayOutFirstRecord(IFileDataSet& engine, int& First) {
  // Steps back one row less than the page holds, so the current record ends in the bottom row, and
  // makes the record reached the top. Example: 10 rows, current 25 gives top 16 when nine steps
  // back are possible.
  auto stepBack = [&] {
    for (int i = 0; i < PageRowCount() - 1; ++i) engine.StepPrior();
    First = FTopRecNo = engine.GetRecNo().AsInteger();
  };
  // A kept top record wins. Otherwise scroll anchors apply, then a move not made by navigation
  // steps back. A navigated move steps back only when the top is -1; else the engine stays and
  // First keeps its value.
  if (FTopRecNo > 0) {
    engine.MoveTo(FTopRecNo);
    First = FTopRecNo;
  } else if (FScrolled) {
    if (FAnchorBottom) {
      stepBack();
      FAnchorBottom = false;
    }
    // With both anchors set, the record reached by stepping back is the top.
    if (FAnchorTop) {
      First = FTopRecNo = engine.GetRecNo().AsInteger();
      FAnchorTop = false;
    }
    FScrolled = false;
  } else if (!FNavigated) {
    stepBack();
  } else if (FTopRecNo == -1) {
    stepBack();
  }
}

// Each cell gets the engine's record number in RecNo, or in FilteredRecNo when filtered, with the
// other set to -1, plus its field text. The engine steps once per row and ends past the last row
// filled.
void TQuorvelDBGrid::FillRows(IFileDataSet& engine, int StartRow) {
  for (int r = StartRow; r < PageRowCount(); ++r) {
    for (int c = 0; c < FColumns->Count(); ++c) {
      TColumnItem* column = FColumns->Items(c);
      const std::string field = Trimmed(column->DataField());
      TGridCell* cell = column->CellAt(r);
      if (!cell) continue;
      if (engine.GetFiltered() == kFalse) {
        cell->FilteredRecNo = -1;
        cell->RecNo = engine.GetRecNo().AsInteger();
      } else {
        cell->RecNo = -1;
        cell->FilteredRecNo = engine.GetRecNo().AsInteger();
      }
      if (!field.empty()) cell->SetCellText(engine.GetFieldValue(field).AsString());
    }
    engine.StepNext();
  }
}

void TQuorvelDBGrid::FillCurrentRow(IFileDataSet& engine, int Row) {
  for (int c = 0; c < FColumns->Count(); ++c) {
    TColumnItem* column = FColumns->Items(c);
    const std::string field = Trimmed(column->DataField());
    TGridCell* cell = column->CellAt(Row);
    if (cell && !field.empty()) cell->SetCellText(engine.GetFieldValue(field).AsString());
  }
}

// Sizes the page to the record count, up to FMaxPageRows, lays out the top record and fills the
// rows. It then returns the engine to its record and puts the highlight on that record's row.
void TQuorvelDBGrid::RefreshPage() {
  IFileDataSet* engine = Engine();
  if (!engine) return;
  // Editors stay while inserting, because the new record's row keeps its editor.
  if (engine->GetState() != kInsert) HideEditors();
  if (FColumns->Count() == 0) return;
  if (FIsReadOnly && engine->GetState() == kInsert) return;
  if (engine->GetActive() != kTrue) {
    SetPageRows(0);
    return;
  }
  const int saved = engine->GetRecNo().AsInteger();
  const int n = engine->GetRecordCount().AsInteger();
  if (n == 0) {
    // An empty table clears the rows only in "Browse"; in other states they are kept.
    if (engine->GetState() == kBrowse) SetPageRows(0);
  } else if (n >= FMaxPageRows) {
    SetPageRows(FMaxPageRows);
    if (engine->GetState() == kInsert)
      if (TGridCell* cell = FColumns->CellAt(0, 0)) cell->EnterCell(false);
  } else if (engine->GetState() == kBrowse && PageRowCount() != n) {
    // Focus falls back to the top-left cell when its row would go away.
    if (FFocusCell && FFocusCell->Row() > n) FFocusCell = FColumns->CellAt(0, 0);
    SetPageRows(n);
  }

  if (FHoldRow >= 0 && saved >= 1 && engine->GetState() != kInsert) {
    // A move the grid made itself: the current record stays in its row,
    // and the marks of earlier moves from outside no longer apply.
    const int lastTop = std::max(1, engine->GetRecordCount().AsInteger() - PageRowCount() + 1);
    // Example: record 25, hold row 3, 100 records, 10 rows gives lastTop 91 and top 22, so record
    // 25 shows in row 3. Record 98 with hold row 2 would give 96, clamped to 91; record 98 then
    // shows in row 7.
    FTopRecNo = std::clamp(saved - FHoldRow, 1, lastTop);
    FScrolled = false;
    FAnchorTop = false;
    FAnchorBottom = false;
  }
  int first = 0;
  LayOutFirstRecord(*engine, first);
  int startRow = 0;
  if (engine->GetState() == kInsert) {
    ScrollToLeft();
    engine->MoveTo(first);
    // Row 0 is left for the new record, and filling starts in row 1 from the top record.
    startRow = 1;
  }
  FillRows(*engine, startRow);
  // The engine goes back to its record only when that record number still exists.
  if (engine->GetRecordCount().AsInteger() >= saved) engine->MoveTo(saved);

  // The highlighted row always shows the engine's current record: the row
  // of the new record while one is entered, else the row of the record the
  // engine stands on whenever the page holds it (a page laid out anew, by a
  // move from outside, a post, a cancel or a delete, takes the highlight
  // along).
  const bool inserting = engine->GetState() == kInsert;
  const int r = inserting ? (PageRowCount() > 0 ? 0 : -1) : FindCurrentRow();
  // The move back read the current record again: a change another user
  // made since its row was filled shows in the row now, so that what the
  // user acts on next (a delete, an edit) is what the row shows.
  if (r >= 0 && engine->GetState() == kBrowse) FillCurrentRow(*engine, r);
  if (r >= 0) {
    const int p = FocusRow();
    // The focused column is kept when it still exists, else column 0.
    const int col = FFocusCell && FFocusCell->Col() < FColumns->Count() ? FFocusCell->Col() : 0;
    FFocusCell = FColumns->CellAt(col, r);
    if (!FFocusCell) FFocusCell = FColumns->CellAt(0, r);
    if (p >= 0 && p != r) RepaintRow(p);
    RepaintRow(r);
    if (!inserting) FNavigated = false;
  }
  // Called last, after every engine move made to fill the page while a new record is entered.
  if (inserting) engine->ResumeInsert();
}

// ---- registration ----

void RegisterGridClasses(TClassRegistry& Registry) {
  // Makes the grid and column item classes known to the registry by their class info.
  Registry.Register(TQuorvelDBGrid::StaticClass());
  Registry.Register(TColumnItem::StaticClass());
}

}  // namespace qdb
