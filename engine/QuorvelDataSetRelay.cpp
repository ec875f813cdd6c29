// What the file dataset asks of its linked data source and of the bound
// controls: the data source's broadcasts, and the edited values collected
// from the bound edits (and grids) when the engine posts.
#include "engine/UQuorvelDataSet.h"

#if QDB_WITH_CONTROLS

#include "controls/FieldText.h"
#include "controls/UQuorvelDBEdit.h"
#include "controls/UQuorvelDataSource.h"

namespace qdb {

namespace {

const Variant kFalse(false);
const Variant kInsert("Insert");
const Variant kEdit("Edit");

bool IsEdit(const TObject* object) {
  return object && &object->ClassType() == &TQuorvelDBEdit::StaticClass();
}

// A new record takes the texts of the edits that show something the user
// changed there; blank edits contribute nothing, key fields included.
void CollectForInsert(IFileDataSet& engine, TQuorvelDBEdit& edit) {
  if (!edit.ChangedSinceShown()) return;
  const std::string field = edit.DataField();
  std::string text = edit.Text();
  if (IsBlankText(field) || IsBlankText(text)) return;
  if (edit.OnBeforeSetData) edit.OnBeforeSetData(&edit, std::string(), text);
  engine.SetFieldValue(field, text);
  if (edit.OnAfterSetData) edit.OnAfterSetData(&edit, text);
}

// An edited record takes the text of every non-key edit the user changed
// since it was last refreshed, an empty one too; key fields are never
// rewritten. The edits are not refreshed while a record is edited, so an
// edit the user left alone still shows the value read before the edit began,
// and writing it would undo what was typed into the grid or another edit.
void CollectForEdit(IFileDataSet& engine, TQuorvelDBEdit& edit) {
  if (!edit.ChangedSinceShown()) return;
  const std::string field = edit.DataField();
  if (IsBlankText(field)) return;
  if (engine.IsKeyField(field) != kFalse) return;
  const std::string old = engine.GetFieldValue(field).AsString();
  std::string text = edit.Text();
  if (edit.OnBeforeSetData) edit.OnBeforeSetData(&edit, old, text);
  engine.SetFieldValue(field, text);
  if (edit.OnAfterSetData) edit.OnAfterSetData(&edit, text);
}

}  // namespace

void TQuorvelDataSet::SourceRefreshControls() {
  FDataSource->RefreshControls();
}
void TQuorvelDataSet::SourceResetGridTops() {
  FDataSource->ResetGridTops();
}
void TQuorvelDataSet::SourceUpdateNavigators() {
  FDataSource->UpdateNavigators();
}
void TQuorvelDataSet::SourceUpdateGridsForState() {
  FDataSource->UpdateGridsForState();
}

void TQuorvelDataSet::CollectControlValues() {
  const TStringList& controls = FDataSource->Controls();
  const int count = controls.Count();
  if (FEngine->GetState() == kInsert) {
    for (int i = 0; i < count; ++i) {
      TObject* control = controls.Objects(i);
      if (IsEdit(control))
        CollectForInsert(*FEngine, *static_cast<TQuorvelDBEdit*>(control));
      else
        FDataSource->CollectGridValues(control, true);
    }
  }
  if (FEngine->GetState() == kEdit) {
    for (int i = 0; i < count; ++i) {
      TObject* control = controls.Objects(i);
      if (IsEdit(control))
        CollectForEdit(*FEngine, *static_cast<TQuorvelDBEdit*>(control));
      else
        FDataSource->CollectGridValues(control, false);
    }
  }
}

bool TQuorvelDataSet::IsLinkedDataSource(const TComponent* component) const {
  return component == static_cast<const TComponent*>(FDataSource);
}

}  // namespace qdb

#else

namespace qdb {

// A build without the controls has no data source class, so no data source
// can ever be linked and none of these is reached.
void TQuorvelDataSet::SourceRefreshControls() {}
void TQuorvelDataSet::SourceResetGridTops() {}
void TQuorvelDataSet::SourceUpdateNavigators() {}
void TQuorvelDataSet::SourceUpdateGridsForState() {}
void TQuorvelDataSet::CollectControlValues() {}
bool TQuorvelDataSet::IsLinkedDataSource(const TComponent*) const {
  return false;
}

}  // namespace qdb

#endif
