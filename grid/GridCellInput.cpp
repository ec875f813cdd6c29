// Grid cells' keyboard and mouse: moving the focus within the page,
// scrolling at its edges, starting an edit on the first keystroke, storing
// and posting typed values, the save question and the conflict check.
#include <QCoreApplication>
#include <algorithm>

#include "controls/UQuorvelDataSource.h"
#include "grid/UQuorvelDBGrid.h"
#include "ui/Application.h"

namespace qdb {

namespace {

const Variant kBrowse("Browse");
const Variant kInsert("Insert");
const Variant kEdit("Edit");
const Variant kFalse(false);
const Variant kTrue(true);

const char* const kSaveQuestion = "資料已經被修改!! 是否要儲存 ??";
// The two lines are separated by a line feed followed by a carriage return.
const char* const kConflictMessage =
    "要修改的這筆資料已經被其他使用者修改過了!!\n\r"
    "準備更新目前最新資料!!";

bool IsBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

// Characters (code points) in a UTF-8 text.
int CodePointCount(const std::string& text) {
  return static_cast<int>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool AskToSave() { return MessageDlg(kSaveQuestion, mtConfirmation, mbYesNo) == mrYes; }

}  // namespace

// Keeps a cell alive while one of its handlers runs: when the handler's own
// engine calls remove the cell's row (a cancelled edit drops the page's
// extra row), the cell is only detached then, and freed once the event that
// started the handler has been dealt with.
class TCellBusy {
 public:
  explicit TCellBusy(TGridCell& Cell) : cell_(Cell) { ++cell_.FBusy; }
  ~TCellBusy() {
    if (--cell_.FBusy > 0 || !cell_.FFreeWhenIdle) return;
    TGridCell* doomed = &cell_;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [doomed] { doomed->Free(); }, Qt::QueuedConnection);
  }
  TCellBusy(const TCellBusy&) = delete;
  TCellBusy& operator=(const TCellBusy&) = delete;

 private:
  TGridCell& cell_;
};

bool TGridCell::ReleasePendingRecords() {
  TQuorvelDBGrid* grid = Grid();
  IFileDataSet* engine = grid ? grid->Engine() : nullptr;
  if (!engine) return false;
  const int n = engine->GetPendingCount().AsInteger();
  if (n <= 0) return false;
  // Applying them rebuilds the view: a new record's typed row would be
  // cleared, and an edited row's record numbers would no longer mean its
  // record. They wait for the post.
  const Variant state = engine->GetState();
  if (state == kEdit || state == kInsert) return false;
  const int col = FCol;
  {
    TQuorvelDBGrid::THoldCurrentRow hold(*grid, grid->FindCurrentRow());
    for (int i = 0; i < n; ++i) engine->ReleasePending();
  }
  // Reading the page again took the editor away: it comes back on the
  // current record's row, in this cell's column; also when the page lost
  // this cell's row (a record above it is gone), so the grid's column is
  // asked, not this cell's.
  const int row = grid->FindCurrentRow();
  if (TGridCell* cell = row >= 0 ? grid->Columns()->CellAt(col, row) : nullptr) cell->EnterCell(false);
  return true;
}

// Writes what the user changed in the edited row into the record and posts
// it. Every modified cell of the row goes into its own field through the
// dataset's collection of values; the text still in the editor goes into the
// cell that holds the editor first. Nothing is written for a field the user
// did not change.
void TGridCell::SaveEditedRow(bool HoldPage) {
  TQuorvelDBGrid* grid = Grid();
  IFileDataSet* engine = grid->Engine();
  if (TGridCell* holder = StoreHolderText()) grid->SetEditRow(holder->Row());
  const int row = grid->EditRow();
  {
    TQuorvelDBGrid::THoldCurrentRow hold(*grid, HoldPage ? grid->FindCurrentRow() : -1);
    engine->Post();
  }
  for (int c = 0; row >= 0 && c < grid->Columns()->Count(); ++c)
    if (TGridCell* cell = grid->Columns()->CellAt(c, row)) cell->SetIsModify(false);
}

void TGridCell::CancelEditedRow(bool HoldPage) {
  TQuorvelDBGrid* grid = Grid();
  TQuorvelDBGrid::THoldCurrentRow hold(*grid, HoldPage ? grid->FindCurrentRow() : -1);
  grid->Engine()->Cancel();
}

TGridCell* TGridCell::StoreHolderText() {
  TGridCell* holder = Grid()->EditorHolder();
  if (holder) holder->StoreEditorText();
  return holder;
}

void TGridCell::AskSaveRow() {
  TQuorvelDBGrid* grid = Grid();
  IFileDataSet* engine = grid ? grid->Engine() : nullptr;
  if (!engine || engine->GetState() != kEdit) return;
  if (AskToSave())
    SaveEditedRow(true);
  else
    CancelEditedRow(true);
}

// ---- keys ----

void TGridCell::KeyDown(TKey& Key, TShiftState Shift) {
  TCellBusy busy(*this);
  TCustomPanel::KeyDown(Key, Shift);
  if (Key == 0) return;
  if (Application) Application->ProcessMessages();
  TQuorvelDBGrid* grid = Grid();
  if (!grid) return;
  if (grid->FocusCell()) grid->RepaintRow(grid->FocusRow());
  IFileDataSet* engine = grid->Engine();
  const int rows = grid->PageRowCount();
  const int current = engine && engine->GetActive() == kTrue ? engine->GetRecNo().AsInteger() : 0;
  if (Key == VK_UP || Key == VK_DOWN) {
    ArrowKey(Key == VK_UP);
  } else if (Key == VK_PRIOR || Key == VK_NEXT) {
    // A page of the rows shown, the highlight staying in its row as far as
    // the table's ends allow.
    const bool up = Key == VK_PRIOR;
    Key = 0;
    if (current > 0) JumpKey(up ? current - rows : current + rows, FRow);
  } else if ((Key == VK_HOME || Key == VK_END) && (Shift & ssCtrl)) {
    const bool home = Key == VK_HOME;
    Key = 0;
    if (current > 0) JumpKey(home ? 1 : engine->GetRecordCount().AsInteger(), home ? 0 : rows - 1);
  } else if (Key == VK_ESCAPE) {
    // Handled here, the key neither reaches the form's dialog keys nor
    // types a character that would start a new edit.
    if (EscapeKey()) Key = 0;
  } else if (Key == VK_HOME && FCol >= 1) {
    grid->ScrollToLeft();
    if (TGridCell* left = grid->Columns()->CellAt(FCol - 1, FRow)) left->EnterCell(false);
  }
}

void TGridCell::ArrowKey(bool Up) {
  TQuorvelDBGrid* grid = Grid();
  IFileDataSet* engine = grid->Engine();
  TQuorvelDataSource* source = grid->DataSource();
  // A new record is being entered: the arrows leave it alone.
  if (engine && engine->GetState() == kInsert) return;
  const int target = Up ? FRow - 1 : FRow + 1;
  if (target >= 0 && Column->CellAt(target)) {
    AskSaveRow();
    if (!Attached()) return;
    TGridCell* cell = Column->CellAt(target);
    if (!cell) return;
    const int p = grid->FocusRow();
    grid->SetFocusCell(cell);
    grid->RepaintRow(p);
    grid->RepaintRow(target);
    cell->EnterCell(false);
    if (source) source->SyncOtherGrids(grid, FCol, target);
  } else if (engine) {
    const int edgeRow = Up ? 0 : FRow;
    source->SyncOtherGrids(grid, FCol, edgeRow);
    grid->SetTopRecNo(-1);
    grid->MarkScrolled();
    grid->SetAnchors(Up, !Up);
    if (Up)
      engine->Prior();
    else
      engine->Next();
    if (!Attached()) return;
    TGridCell* cell = Column->CellAt(edgeRow);
    if (cell) {
      grid->SetFocusCell(cell);
      grid->RepaintRow(edgeRow);
      cell->EnterCell(false);
    }
  }
  if (!source || !Attached()) return;
  source->StoreGridTops();
  ReleasePendingRecords();
  source->UpdateNavigators();
}

void TGridCell::JumpKey(int Target, int Row) {
  TQuorvelDBGrid* grid = Grid();
  IFileDataSet* engine = grid->Engine();
  TQuorvelDataSource* source = grid->DataSource();
  // As the arrows: a new record being entered keeps the editor where it is,
  // an edited record is settled by the save question first.
  if (!engine || engine->GetState() == kInsert) return;
  AskSaveRow();
  if (!Attached()) return;
  const int count = engine->GetRecordCount().AsInteger();
  if (count <= 0) return;
  const int col = FCol;
  const int target = std::clamp(Target, 1, count);
  {
    TQuorvelDBGrid::THoldCurrentRow hold(*grid, std::max(0, Row));
    engine->SetRecNo(target);
  }
  // A move to the record already current notifies nobody: the page is laid
  // out here in any case.
  grid->ShowCurrentRecordAt(std::max(0, Row));
  const int r = grid->FindCurrentRow();
  TGridCell* cell = r >= 0 ? grid->Columns()->CellAt(col, r) : nullptr;
  if (!cell) return;
  const int p = grid->FocusRow();
  grid->SetFocusCell(cell);
  grid->RepaintRow(p);
  grid->RepaintRow(r);
  cell->EnterCell(false);
  if (!source) return;
  source->SyncOtherGrids(grid, col, r);
  source->StoreGridTops();
  if (cell->Attached()) cell->ReleasePendingRecords();
  source->UpdateNavigators();
}

bool TGridCell::EscapeKey() {
  TQuorvelDBGrid* grid = Grid();
  IFileDataSet* engine = grid->Engine();
  if (!engine) return false;
  const Variant state = engine->GetState();
  if (state != kEdit && state != kInsert) return false;
  const int col = FCol;
  // What was typed is dropped before the cancel: no cell may store it again
  // (which would start a new edit) while the page is refreshed. An edited
  // record keeps its row; a new record's row goes away and the page is laid
  // out around the record that is current again.
  grid->ClearModifiedMarks();
  CancelEditedRow(state == kEdit);
  const int r = grid->FindCurrentRow();
  if (TGridCell* cell = r >= 0 ? grid->Columns()->CellAt(col, r) : nullptr) {
    const int p = grid->FocusRow();
    grid->SetFocusCell(cell);
    grid->RepaintRow(p);
    grid->RepaintRow(r);
    cell->EnterCell(false);
  }
  if (TQuorvelDataSource* source = grid->DataSource()) source->UpdateNavigators();
  return true;
}

void TGridCell::KeyPress(TKeyChar& Key) {
  TCellBusy busy(*this);
  TCustomPanel::KeyPress(Key);
  if (Key == 0 || FIsTitleCell || !Grid()) return;
  if (Key == 13)
    EnterKey();
  else if (Key == 27)
    Key = 0;  // Esc with nothing to give up starts no edit either
  else
    FirstKeystroke(Key);
}

void TGridCell::EnterKey() {
  TQuorvelDBGrid* grid = Grid();
  IFileDataSet* engine = grid->Engine();
  if (!engine) return;
  TGridColumns* columns = grid->Columns();
  const bool lastColumn = FCol == columns->Count() - 1;
  const int c = lastColumn ? 0 : FCol + 1;
  const int r = lastColumn ? FRow + 1 : FRow;

  if (engine->GetState() == kBrowse) {
    if (Column->CellAt(r)) {
      if (lastColumn) {
        if (grid->OnBrowseRowChange) grid->OnBrowseRowChange(grid);
        if (!Attached()) return;
        const int p = grid->FocusRow();
        grid->SetFocusCell(Column->CellAt(r));
        grid->RepaintRow(p);
        grid->ScrollToLeft();
        if (TGridCell* target = columns->CellAt(c, r)) target->EnterCell(true);
      } else if (TGridCell* target = columns->CellAt(c, r)) {
        target->EnterCell(false);
      }
    } else {
      if (grid->OnBrowseRowChange) grid->OnBrowseRowChange(grid);
      if (!Attached()) return;
      const int p = grid->FocusRow();
      grid->SetFocusCell(Column->CellAt(0));
      grid->RepaintRow(p);
      if (TGridCell* target = columns->CellAt(0, 0)) target->EnterCell(true);
    }
    if (!Attached()) return;
  }

  const Variant state = engine->GetState();
  if (state != kInsert && state != kEdit) return;
  if (!lastColumn) {
    StoreEditorText();
    if (!Attached()) return;
    if (TGridCell* target = columns->CellAt(c, r)) target->EnterCell(true);
    return;
  }
  if (!Column->CellAt(r) && r != Column->CellCount()) return;
  StoreEditorText();
  if (grid->OnBeforeRowPost) grid->OnBeforeRowPost(grid);
  if (!Attached()) return;
  // This row is the one stored, also after a post that failed and was
  // tried again (the dataset forgets the edit row once it collected it).
  grid->SetEditRow(FRow);
  {
    TQuorvelDBGrid::THoldCurrentRow hold(*grid, FRow);
    engine->Post();
  }
  if (!Attached()) return;
  // On to the row after the stored record, which stays where it was typed
  // (a new record as near as the table's end allows); after the page's last
  // row no cell is entered.
  const int stored = grid->FindCurrentRow();
  TGridCell* next = stored >= 0 ? columns->CellAt(0, stored + 1) : nullptr;
  if (!next) return;
  const int p = grid->FocusRow();
  grid->SetFocusCell(Column->CellAt(stored + 1));
  grid->RepaintRow(p);
  grid->ScrollToLeft();
  next->EnterCell(true);
}

void TGridCell::FirstKeystroke(TKeyChar& Key) {
  TQuorvelDBGrid* grid = Grid();
  IFileDataSet* engine = grid->Engine();
  if (grid->IsReadOnly() || !engine) return;
  if (engine->GetDataReadOnly() != kFalse) return;
  FIsModify = true;
  if (engine->GetState() != kBrowse) return;

  if (engine->GetRecordChanged() == kFalse && !grid->RowChangedByOthers(FRow)) {
    engine->Edit();
    if (!Attached()) return;
    const std::string typed = KeyCharToUtf8(Key);
    if (!IsBlank(typed)) {
      // The character goes to the editor the user is typing into: the
      // combo box of a pick-list column, the edit box otherwise.
      if (Column->EditStyle() == CES_PickList) {
        TComboBox* combo = grid->CellCombo();
        combo->SetText(combo->GetText() + typed);
      } else {
        TEdit* edit = grid->CellEdit();
        const std::string text = edit->GetText() + typed;
        edit->SetText(text);
        edit->SetSelStart(CodePointCount(text));
      }
    }
    Key = 0;
    return;
  }

  // Another user changed the record since this row was read: say so and
  // read it again instead of editing it.
  FIsModify = false;
  ShowMessage(kConflictMessage);
  if (engine->GetFiltered() == kFalse) {
    if (TGridCell* focus = grid->FocusCell()) focus->EnterCell(true);
  } else {
    engine->SetFiltered(false);
    engine->SetFiltered(true);
  }
  grid->CellEdit()->Hide();
  grid->CellCombo()->Hide();
}

std::vector<std::string> TQuorvelDBGrid::CurrentKeyValues() {
  std::vector<std::string> key, all;
  IFileDataSet* engine = Engine();
  if (!engine || engine->GetActive() != kTrue) return key;
  for (int c = 0; c < FColumns->Count(); ++c) {
    const std::string& field = FColumns->Items(c)->DataField();
    if (IsBlank(field)) continue;
    const std::string value = engine->GetFieldValue(field).AsString();
    all.push_back(value);
    if (engine->IsKeyField(field) == kTrue) key.push_back(value);
  }
  return key.empty() ? all : key;
}

bool TQuorvelDBGrid::ConfirmCurrentRowShown() {
  IFileDataSet* engine = Engine();
  if (!engine || engine->GetActive() != kTrue || engine->GetState() != kBrowse) return true;
  const int row = FindCurrentRow();
  if (row < 0 || !RowChangedByOthers(row)) return true;
  ShowMessage(kConflictMessage);
  const int col = FFocusCell ? FFocusCell->Col() : 0;
  ShowCurrentRecordAt(row);
  const int r = FindCurrentRow();
  if (TGridCell* cell = r >= 0 ? FColumns->CellAt(col, r) : nullptr) {
    const int p = FocusRow();
    SetFocusCell(cell);
    RepaintRow(p);
    RepaintRow(r);
    cell->EnterCell(false);
  }
  return false;
}

// ---- mouse ----

void TGridCell::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCellBusy busy(*this);
  TCustomPanel::MouseDown(Button, Shift, X, Y);
  if (FIsTitleCell) return;
  TQuorvelDBGrid* grid = Grid();
  if (!grid) return;
  TQuorvelDataSet* dataSet = grid->DataSet();
  IFileDataSet* engine = grid->Engine();
  const bool active = dataSet && engine && dataSet->Active();
  TGridCell* focus = grid->FocusCell();

  if (active && focus && focus != this) {
    const Variant state = engine->GetState();
    const bool editing = state == kEdit || state == kInsert;
    if (editing) StoreHolderText();
    if (editing && focus->Row() != FRow) {
      const bool inserting = state == kInsert;
      const int clicked = RecNo >= 0 ? RecNo : FilteredRecNo;
      const bool save = AskToSave();
      // An edited record keeps its place, so the page is kept and this cell
      // still shows the record clicked. A new record's row goes away, and a
      // stored one takes its place in the order: the page is laid out again
      // below with the clicked record in the row clicked.
      const int col = FCol;
      if (save)
        SaveEditedRow(!inserting);
      else
        CancelEditedRow(!inserting);
      if (inserting && clicked > 0) {
        // (A cancel may even have taken this cell's row away.)
        int target = clicked;
        if (save && engine->GetRecNo().AsInteger() <= clicked) ++target;
        engine->MoveTo(target);
        grid->ShowCurrentRecordAt(FRow);
        const int row = grid->FindCurrentRow();
        TGridCell* cell = row >= 0 ? grid->Columns()->CellAt(col, row) : nullptr;
        if (cell && cell != this) {
          cell->TakeClick();
          return;
        }
      }
      if (!Attached()) return;
    }
  }
  TakeClick();
}

void TGridCell::TakeClick() {
  TCellBusy busy(*this);
  TQuorvelDBGrid* grid = Grid();
  if (!grid) return;
  TQuorvelDataSet* dataSet = grid->DataSet();
  IFileDataSet* engine = grid->Engine();
  const bool active = dataSet && engine && dataSet->Active();
  const int p = grid->FocusRow();
  grid->SetFocusCell(this);
  if (p >= 0) grid->RepaintRow(p);
  grid->RepaintRow(FRow);
  TQuorvelDataSource* source = grid->DataSource();
  if (source) source->SyncOtherGrids(grid, FCol, FRow);
  EnterCell(false);
  if (!Attached()) return;
  if (active && dataSet->Active()) {
    if (engine->GetFiltered() == kFalse) {
      if (RecNo >= 0) {
        engine->MoveTo(RecNo);
        source->RefreshFieldControls();
      }
    } else if (FilteredRecNo > 0) {
      engine->MoveTo(FilteredRecNo);
      source->RefreshFieldControls();
    }
    // Another program changed the file: when the record clicked is among
    // the changes, the user is told before the page is read again.
    bool told = false;
    if (engine->GetPendingCount().AsInteger() > 0 && engine->GetState() == kBrowse &&
        (engine->GetRecordChanged() != kFalse || grid->RowChangedByOthers(FRow))) {
      ShowMessage(kConflictMessage);
      told = true;
    }
    if (!Attached()) return;
    // Bringing the changes in may find the record clicked gone (another
    // user deleted it, or gave its key to another record): the editor then
    // comes back on another record's row, which the user is told rather
    // than left to type into unawares.
    const std::vector<std::string> clicked = grid->CurrentKeyValues();
    if (ReleasePendingRecords() && !told && grid->CurrentKeyValues() != clicked) ShowMessage(kConflictMessage);
    if (!Attached()) return;
  }
  if (!source || !Attached()) return;
  source->StoreGridTops();
  source->UpdateNavigators();
}

}  // namespace qdb
