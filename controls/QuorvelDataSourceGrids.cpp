// The data source's dealings with grids: the grid row of RefreshControls,
// the grid broadcasts, the grid part of collecting a post's values, and the
// grids' registration. Each function walks the list (length taken once) and
// acts on the entries whose class is exactly TQuorvelDBGrid.
#include "controls/FieldText.h"
#include "controls/UQuorvelDataSource.h"
#include "grid/UQuorvelDBGrid.h"

namespace qdb {

namespace {

const Variant kBrowse("Browse");
const Variant kInsert("Insert");
const Variant kEdit("Edit");
const Variant kCancel("Cancel");
const Variant kFalse(false);

TQuorvelDBGrid* AsGrid(TObject* control) {
  if (!control || &control->ClassType() != &TQuorvelDBGrid::StaticClass()) return nullptr;
  return static_cast<TQuorvelDBGrid*>(control);
}

// Calls action for every grid of the list, in registration order.
template <class F>
void ForEachGrid(const TStringList& controls, F action) {
  const int count = controls.Count();
  for (int i = 0; i < count; ++i)
    if (TQuorvelDBGrid* grid = AsGrid(controls.Objects(i))) action(*grid);
}

}  // namespace

void TQuorvelDataSource::RegisterGrid(TQuorvelDBGrid* Grid) { AddControl(Grid); }
void TQuorvelDataSource::UnregisterGrid(TQuorvelDBGrid* Grid) { RemoveControl(Grid); }

// Receives every list entry that is neither an edit nor a label (navigators
// and derived classes included): a grid's RefreshPage, nothing for others.
void TQuorvelDataSource::RefreshGridEntry(TObject* Control) {
  if (TQuorvelDBGrid* grid = AsGrid(Control)) grid->RefreshPage();
}

void TQuorvelDataSource::UpdateGridsForState() {
  IFileDataSet* engine = Engine();
  if (!engine) return;
  ForEachGrid(*FControls, [engine](TQuorvelDBGrid& grid) {
    if (engine->GetState() == kBrowse) {
      // A row that was edited or entered is finished (posted, given up or
      // never begun): no cell of the page holds a change of the user's.
      grid.ClearModifiedMarks();
      grid.SetInsertRow(false);
      if (grid.Columns()->Count() == 0) grid.BuildColumns();
    }
    if (engine->GetState() == kInsert && !grid.IsReadOnly()) {
      grid.AddRow();
      grid.SetInsertRow(true);
      grid.ClearFirstRow();
      grid.SetEditRow(0);
      // The new record's row is the current one.
      if (TGridCell* cell = grid.Columns()->CellAt(0, 0)) {
        const int p = grid.FocusRow();
        grid.SetFocusCell(cell);
        grid.RepaintRow(p);
        grid.RepaintRow(0);
        cell->EnterCell(false);
      }
      grid.SetTopRecNo(-1);
    }
    if (engine->GetState() == kCancel) {
      grid.DetachEditors();
      grid.ClearModifiedMarks();
      // Only a cancelled new record gives back the row added for it; an
      // edit that is given up leaves the page as it is.
      if (grid.HasInsertRow()) grid.RemoveLastRow();
      grid.SetInsertRow(false);
    }
  });
}

void TQuorvelDataSource::PrepareGridsForFirst() {
  ForEachGrid(*FControls, [](TQuorvelDBGrid& grid) { grid.MarkNavigated(true); });
}
void TQuorvelDataSource::PrepareGridsForLast() {
  ForEachGrid(*FControls, [](TQuorvelDBGrid& grid) { grid.MarkNavigated(true); });
}
void TQuorvelDataSource::PrepareGridsForNext() {
  ForEachGrid(*FControls, [](TQuorvelDBGrid& grid) { grid.MarkNavigated(!grid.FocusCell() || grid.FocusRow() == 9); });
}
void TQuorvelDataSource::PrepareGridsForPrior() {
  ForEachGrid(*FControls, [](TQuorvelDBGrid& grid) { grid.MarkNavigated(!grid.FocusCell() || grid.FocusRow() == 0); });
}
void TQuorvelDataSource::PrepareGridsForPost() {
  ForEachGrid(*FControls, [](TQuorvelDBGrid& grid) { grid.MarkNavigated(true); });
}

void TQuorvelDataSource::ResetGridTops() {
  ForEachGrid(*FControls, [](TQuorvelDBGrid& grid) { grid.SetTopRecNo(-1); });
}

void TQuorvelDataSource::StoreGridTops() {
  ForEachGrid(*FControls, [](TQuorvelDBGrid& grid) {
    if (TGridCell* cell = grid.Columns()->CellAt(0, 0)) grid.SetTopRecNo(cell->RecNo);
  });
}

void TQuorvelDataSource::SyncOtherGrids(TQuorvelDBGrid* Grid, int Col, int Row) {
  ForEachGrid(*FControls, [Grid, Col, Row](TQuorvelDBGrid& other) {
    if (&other == Grid) return;
    other.HideEditors();
    const int r = other.FocusCell() ? other.FocusRow() : 0;
    if (r >= 1 && r <= 8) {
      other.SetFocusCell(other.Columns()->CellAt(Col, Row));
      other.RepaintRow(r);
      if (other.FocusCell()) other.RepaintRow(other.FocusRow());
      return;
    }
    other.SetTopRecNo(-1);
    other.MarkScrolled();
    if (r >= 9) {
      other.SetAnchors(false, true);
      other.RepaintRow(9);
    } else {
      other.SetAnchors(true, false);
      other.RepaintRow(0);
    }
    other.SetFocusCell(other.Columns()->CellAt(Col, Row));
    if (other.FocusCell()) other.RepaintRow(other.FocusRow());
  });
}

bool TQuorvelDataSource::ConfirmGridsShowCurrentRecord() {
  bool shown = true;
  ForEachGrid(*FControls, [&shown](TQuorvelDBGrid& grid) {
    if (shown) shown = grid.ConfirmCurrentRowShown();
  });
  return shown;
}

// Receives every list entry that is not an edit, in registration order,
// from the dataset's collection of values at the start of a post: a grid
// writes the cells of its edit row into the record. A new record takes
// every non-blank cell; an edited one every modified cell of a non-key
// field, an empty text too.
void TQuorvelDataSource::CollectGridValues(TObject* Control, bool Inserting) {
  TQuorvelDBGrid* grid = AsGrid(Control);
  IFileDataSet* engine = Engine();
  if (!grid || !engine || grid->IsReadOnly()) return;
  // The text still in the editor (a post from the navigator, say) belongs
  // to its cell, and that cell's row is the one being stored.
  TGridCell* holder = grid->KeepEditorText();
  const int row = grid->EditRow() >= 0 ? grid->EditRow() : holder && holder->IsModify() ? holder->Row() : -1;
  if (row < 0) return;
  TGridColumns* columns = grid->Columns();
  for (int c = 0; c < columns->Count(); ++c) {
    TColumnItem* column = columns->Items(c);
    TGridCell* cell = column->CellAt(row);
    if (!cell) continue;
    const std::string& field = column->DataField();
    if (Inserting) {
      if (!IsBlankText(field) && !IsBlankText(cell->GetCellText())) engine->SetFieldValue(field, cell->GetCellText());
    } else if (cell->IsModify() && !IsBlankText(field) && engine->IsKeyField(field) == kFalse) {
      engine->SetFieldValue(field, cell->GetCellText());
    }
  }
  grid->SetEditRow(-1);
}

void TQuorvelDataSource::ShowEditTextInGrids(const std::string& Field, const std::string& Text) {
  // Without a grid the engine is not asked anything.
  bool anyGrid = false;
  ForEachGrid(*FControls, [&](TQuorvelDBGrid&) { anyGrid = true; });
  IFileDataSet* engine = anyGrid ? Engine() : nullptr;
  if (IsBlankText(Field) || FShowingTypedText || !engine) return;
  const Variant state = engine->GetState();
  if (state != kEdit && state != kInsert) return;
  const TShowingTypedText showing(FShowingTypedText);
  ForEachGrid(*FControls, [&](TQuorvelDBGrid& grid) {
    // A read-only grid writes nothing, and has no row for a new record.
    if (grid.IsReadOnly()) return;
    const int row = state == kInsert ? 0 : grid.FindCurrentRow();
    if (row < 0) return;
    TGridColumns* columns = grid.Columns();
    for (int c = 0; c < columns->Count(); ++c) {
      TColumnItem* column = columns->Items(c);
      TGridCell* cell = column->CellAt(row);
      if (!cell || !SameText(column->DataField(), Field)) continue;
      cell->SetCellText(Text);
      if (cell == grid.EditorHolder() && column->EditStyle() != CES_PickList && grid.CellEdit()->GetText() != Text)
        grid.CellEdit()->SetText(Text);
    }
  });
}

}  // namespace qdb
