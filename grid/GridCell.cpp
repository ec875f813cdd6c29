// Grid cells: painting, the values they show, and entering a cell with the
// grid's shared in-place editors.
#include <algorithm>

#include "controls/UQuorvelDataSource.h"
#include "core/ClassBuilder.h"
#include "grid/UQuorvelDBGrid.h"
#include "ui/Application.h"

namespace qdb {

namespace {

constexpr TColor kWhite = 0xFFFFFF;
constexpr TColor kSilver = 0xC0C0C0;
constexpr int kEllipsisWidth = 20;

bool IsBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

// The x of a text of width w in a cell of width width: 2 from the left, centred,
// or 2 from the right.
int AlignedX(int alignment, int width, int w) {
  switch (alignment) {
    case 1:
      return width / 2 - w / 2;
    case 2:
      return width - w - 2;
    default:
      return 2;
  }
}

// Focuses an editor only when its form is on screen: a form that is not
// shown cannot take the focus, and the editor is shown all the same.
void FocusIfShown(TWinControl& editor) {
  TCustomForm* form = GetParentForm(&editor);
  if (form && form->Visible() && editor.CanFocus()) editor.SetFocus();
}

}  // namespace

const TClassInfo& TGridCell::StaticClass() {
  using T = TGridCell;
  static const TClassInfo info = [] {
    TClassBuilder<T> b("TGridCell", &TCustomPanel::StaticClass());
    b.Bool("IsTitleCell", &T::IsTitleCell, &T::SetIsTitleCell);
    b.Bool("IsModify", &T::IsModify, &T::SetIsModify);
    b.Int("Col", &T::Col, &T::SetCol);
    b.Int("Row", &T::Row, &T::SetRow);
    return b.Build();
  }();
  return info;
}

TGridCell::TGridCell(TComponent* AOwner) : TCustomPanel(AOwner) {
  SetBounds(Left(), Top(), 64, 26);
  // A cell takes the keyboard only through the editor it holds. A cell
  // panel with the focus of its own (Tab, or the focus passed on when the
  // editor is hidden) would send what is typed to the shared editor
  // wherever that stands, and Enter would store another cell's text into
  // this cell's field. Clicks still reach the cell.
  SetTabStop(false);
}

void TGridCell::SetIsTitleCell(bool Value) {
  FIsTitleCell = Value;
  if (!Value) return;
  SetTabStop(false);
  OnEnter = nullptr;
  OnExit = nullptr;
}

TQuorvelDBGrid* TGridCell::Grid() const { return Column ? Column->Grid() : nullptr; }

void TGridCell::SetCellText(const std::string& Value) {
  const bool changed = CellText != Value;
  CellText = Value;
  if (Column && Column->CellGetValue) Column->CellGetValue(Column, this);
  if (changed) Invalidate();
}

void TGridCell::ClearCell() {
  RecNo = -1;
  FilteredRecNo = -1;
  CellText.clear();
  Invalidate();
}

// ---- painting ----

void TGridCell::Paint() {
  if (!Column) return;
  Canvas().Font().Assign(&Font());
  if (FIsTitleCell)
    PaintTitle();
  else
    PaintData();
}

void TGridCell::PaintTitle() {
  TCanvas& canvas = Canvas();
  const std::string& title = Column->Title();
  const int w = canvas.TextWidth(title);
  if (w >= Width()) SetWidth(w + 12);
  TCustomPanel::Paint();
  if (IsBlank(title)) return;
  const int h = canvas.TextHeight(title);
  canvas.Brush().SetStyle(bsClear);
  canvas.TextOut(AlignedX(Column->TitleAlign(), Width(), w), Height() / 2 - h / 2, title);
  canvas.Brush().SetStyle(bsSolid);
}

void TGridCell::PaintData() {
  TCanvas& canvas = Canvas();
  TColor brush = Column->UseColumnColor() ? Column->ColumnColor() : kWhite;
  if ((FRow + 1) % 2 == 0) brush = kGridStripeColor;
  TQuorvelDBGrid* grid = Grid();
  if (grid && grid->FocusCell() && FRow < grid->PageRowCount() && FRow == grid->FocusCell()->Row())
    brush = grid->RecordFocusColor();
  canvas.Pen().SetColor(kSilver);
  canvas.Brush().SetColor(brush);
  canvas.Brush().SetStyle(bsSolid);

  // A value wider than its column widens the whole column and pushes the
  // later columns right; painting never narrows a column.
  const int w = canvas.TextWidth(CellText);
  TGridCell* title = Column->TitleCell;
  const int tw = title->Width();
  if (w <= tw) {
    if (Width() != tw) SetWidth(tw);
  } else if (w > Width()) {
    SetWidth(w + 5);
    Column->ShiftFollowingColumns(Width() - tw);
    title->SetWidth(Width());
    Column->SetCellWidths(Width());
  }
  canvas.Rectangle(0, 0, Width(), Height());
  if (CellText.empty()) return;
  const int h = canvas.TextHeight(CellText);
  canvas.Brush().SetStyle(bsClear);
  canvas.TextOut(AlignedX(Column->ColumnAlign(), Width(), w), Height() / 2 - h / 2, CellText);
  canvas.Brush().SetStyle(bsSolid);
}

// ---- editing ----

void TGridCell::StoreEditorText() {
  if (!FIsModify) return;
  TQuorvelDBGrid* grid = Grid();
  if (!grid) return;
  if (IFileDataSet* engine = grid->Engine(); engine && engine->GetState() == Variant("Browse")) engine->Edit();
  const std::string text = Column->EditStyle() == CES_PickList ? grid->CellCombo()->GetText() : grid->CellEdit()->GetText();
  CellText = text;
  if (Column->CellGetValue) Column->CellGetValue(Column, this);
  // Edits of the same field on the form would otherwise go on showing the
  // value from before the edit, and what is typed there would replace this.
  if (TQuorvelDataSource* source = grid->DataSource()) source->ShowCellTextInEdits(Column->DataField(), CellText);
}

void TGridCell::EnterCell(bool SetRecNo) {
  if (FIsTitleCell) return;
  TQuorvelDBGrid* grid = Grid();
  if (!grid) return;
  // The editor leaves the cell it is in: what the user typed there stays in
  // that cell until the row is posted or given up.
  grid->KeepEditorText();
  grid->SetEditRow(FRow);
  IFileDataSet* engine = grid->Engine();
  if (engine && engine->GetActive() == Variant(true)) {
    const int target = RecNo >= 0 ? RecNo : FilteredRecNo;
    if (target >= 0) {
      if (SetRecNo) {
        // The move notifies, and the refresh it causes keeps the page: the
        // record entered stays in this row.
        TQuorvelDBGrid::THoldCurrentRow hold(*grid, FRow);
        engine->SetRecNo(target);
      } else {
        engine->MoveTo(target);
        grid->DataSource()->RefreshFieldControls();
      }
    }
  }
  if (grid->IsDesigning() || !Column) return;

  TComboBox* combo = grid->CellCombo();
  if (combo->Parent()) {
    // Resetting the box is no choice of the user: its change handler (still
    // the previous cell's) must not see it.
    combo->OnChange = nullptr;
    combo->SetText(std::string());
    combo->SetItemIndex(-1);
  }
  grid->HideEditors();
  const int size = engine ? engine->GetFieldSize(Column->DataField()).AsInteger() : 0;
  if (Application) Application->ProcessMessages();
  if (!Column) return;

  const bool canFocus = grid->Parent() && grid->Parent()->Visible();
  switch (Column->EditStyle()) {
    case CES_None:
      ShowEditBox(size);
      break;
    case CES_PickList: {
      combo->SetImeName(Column->ImeName());
      combo->SetFont(&Font());
      combo->SetParent(this);
      combo->SetAlign(alClient);
      combo->SetText(CellText);
      combo->Items().Clear();
      combo->OnKeyPress = [this](TObject* s, TKeyChar& k) { EditorKeyPress(s, k); };
      combo->OnKeyDown = [this](TObject* s, TKey& k, TShiftState sh) { EditorKeyDown(s, k, sh); };
      combo->OnChange = [this](TObject* s) { PickListChange(s); };
      combo->SetVisible(true);
      combo->SetMaxLength(size);
      if (Column->CellPickListInit)
        Column->CellPickListInit(Column);
      else
        for (int i = 0; i < Column->PickList->Count(); ++i) combo->Items().Add(Column->PickList->Strings(i));
      if (canFocus) FocusIfShown(*combo);
      break;
    }
    case CES_Ellipsis: {
      TButton* button = grid->CellButton();
      button->SetWidth(kEllipsisWidth);
      button->SetAlign(alRight);
      button->SetParent(this);
      button->SetVisible(true);
      button->OnClick = [this](TObject* s) { EllipsisClick(s); };
      if (canFocus) FocusIfShown(*button);
      ShowEditBox(size);
      break;
    }
  }
}

void TGridCell::ShowEditBox(int Size) {
  TQuorvelDBGrid* grid = Grid();
  TEdit* edit = grid->CellEdit();
  edit->SetImeName(Column->ImeName());
  edit->SetParent(this);
  edit->SetVisible(true);
  edit->OnKeyDown = [this](TObject* s, TKey& k, TShiftState sh) { EditorKeyDown(s, k, sh); };
  edit->OnKeyPress = [this](TObject* s, TKeyChar& k) { EditorKeyPress(s, k); };
  edit->SetFont(&Font());
  edit->SetText(CellText);
  edit->SetAlign(alClient);
  edit->SetMaxLength(Size);
  if (grid->Parent() && grid->Parent()->Visible()) FocusIfShown(*edit);
}

void TGridCell::EditorKeyDown(TObject*, TKey& Key, TShiftState Shift) { KeyDown(Key, Shift); }
void TGridCell::EditorKeyPress(TObject*, TKeyChar& Key) { KeyPress(Key); }

void TGridCell::EditorChange() {
  // What is typed here shows at once in the edits of the same field, as it
  // does once the editor leaves the cell (StoreEditorText).
  if (!FIsModify) return;
  TQuorvelDBGrid* grid = Grid();
  IFileDataSet* engine = grid ? grid->Engine() : nullptr;
  if (!engine || engine->GetState() == Variant("Browse")) return;
  if (TQuorvelDataSource* source = grid->DataSource())
    source->ShowCellTextInEdits(Column->DataField(), grid->CellEdit()->GetText());
}

void TGridCell::EllipsisClick(TObject*) {
  if (Column && Column->CellBtnPressed) Column->CellBtnPressed(Column, this);
}

void TGridCell::PickListChange(TObject*) {
  FIsModify = true;
  StoreEditorText();
  if (Column && Column->CellComboBoxSelected) Column->CellComboBoxSelected(Column, this);
}

}  // namespace qdb
