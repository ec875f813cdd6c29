// The bound edit and label: class information, binding to a data source,
// the edit's field assignment, and its keys (a character starts an edit of
// the record, Enter moves the focus on).
#include "controls/UQuorvelDBEdit.h"

#include <vector>

#include "controls/FieldText.h"
#include "controls/UQuorvelDataSource.h"
#include "core/ClassBuilder.h"

namespace qdb {

namespace {
const Variant kTrue(true);
const Variant kFalse(false);
const Variant kBrowse("Browse");
constexpr TKeyChar kCarriageReturn = 13;
}  // namespace

// ---- TQuorvelDBEdit ----

const TClassInfo& TQuorvelDBEdit::StaticClass() {
  using T = TQuorvelDBEdit;
  static const TClassInfo info = TClassBuilder<T>("TQuorvelDBEdit", &TEdit::StaticClass())
                                     .Creatable()
                                     .Ref("DataSource", &T::DataSource, &T::SetDataSource)
                                     .Str("DataField", &T::DataField, &T::SetDataField)
                                     .Event("OnBeforeSetData", &T::OnBeforeSetData)
                                     .Event("OnAfterSetData", &T::OnAfterSetData)
                                     .Event("OnBeforeGetData", &T::OnBeforeGetData)
                                     .Event("OnAfterGetData", &T::OnAfterGetData)
                                     .Build();
  return info;
}

TQuorvelDBEdit::TQuorvelDBEdit(TComponent* AOwner) : TEdit(AOwner) {
  SetText(std::string());
  SetImeName(std::string());
}

TQuorvelDBEdit::~TQuorvelDBEdit() {
  if (FDataSource && FDataSource->IndexOfControl(this) >= 0) FDataSource->UnregisterDBEdit(this);
}

void TQuorvelDBEdit::SetDataSource(TQuorvelDataSource* Value) {
  if (FDataSource) FDataSource->UnregisterDBEdit(this);
  FDataSource = Value;
  if (!Value) return;
  Value->FreeNotification(this);
  Value->RegisterDBEdit(this);
}

void TQuorvelDBEdit::SetDataField(const TQuorvelDbControlFieldStr& Value) {
  FDataField = Value;
  if (IsBlankText(Value) || !FDataSource) return;
  TQuorvelDataSet* dataSet = FDataSource->DataSet();
  if (!dataSet || !dataSet->Active() || !dataSet->Engine()) return;
  ShowFieldValue(dataSet->Engine()->GetFieldValue(FDataField).AsString());
}

void TQuorvelDBEdit::ShowFieldValue(const std::string& Value) {
  FShowingFieldValue = true;
  try {
    SetText(Value);
  } catch (...) {
    FShowingFieldValue = false;
    throw;
  }
  FShowingFieldValue = false;
  FChangedSinceShown = false;
}

void TQuorvelDBEdit::ShowTypedElsewhere(const std::string& Value) {
  if (Text() == Value) return;
  const bool changed = FChangedSinceShown;
  ShowFieldValue(Value);
  FChangedSinceShown = changed;
}

void TQuorvelDBEdit::Change() {
  if (!FShowingFieldValue) {
    FChangedSinceShown = true;
    // A grid row of the same record may hold text typed for this field.
    if (FDataSource) FDataSource->ShowEditTextInGrids(FDataField, Text());
  }
  TEdit::Change();
}

void TQuorvelDBEdit::Notification(TComponent* AComponent, TOperation Operation) {
  TEdit::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == FDataSource) FDataSource = nullptr;
}

void TQuorvelDBEdit::KeyPress(TKeyChar& Key) {
  TEdit::KeyPress(Key);
  if (Key == kCarriageReturn) {
    FocusNextControl();
    return;
  }
  if (!FDataSource || !FDataSource->DataSet()) return;
  IFileDataSet* engine = FDataSource->DataSet()->Engine();
  if (!engine) return;
  if (engine->GetActive() != kTrue) return;
  if (engine->GetState() != kBrowse) return;
  if (engine->IsKeyField(FDataField) != kFalse) return;
  // Without a current record (an empty table) there is nothing to edit: a
  // key must not end in the engine's error.
  if (engine->GetRecNo().AsInteger() < 1) return;
  // The engine's state change reaches the navigators and grids through the
  // dataset's handler; the key itself goes on into the edit.
  engine->Edit();
}

void TQuorvelDBEdit::FocusNextControl() {
  if (!Parent()) return;
  std::vector<TWinControl*> list;
  Parent()->GetTabOrderList(list);
  if (list.empty()) return;
  // This edit's TabOrder is taken as its position in the list, as it is
  // when the parent holds no nested containers.
  const int position = TabOrder();
  const int last = static_cast<int>(list.size()) - 1;
  if (position == last) {
    list.front()->SetFocus();
    return;
  }
  for (int i = position + 1; i <= last; ++i) {
    if (list[i]->CanFocus()) {
      list[i]->SetFocus();
      return;
    }
  }
}

// ---- TQuorvelDBText ----

const TClassInfo& TQuorvelDBText::StaticClass() {
  using T = TQuorvelDBText;
  static const TClassInfo info = TClassBuilder<T>("TQuorvelDBText", &TLabel::StaticClass())
                                     .Creatable()
                                     .Ref("DataSource", &T::DataSource, &T::SetDataSource)
                                     .Str("DataField", &T::DataField, &T::SetDataField)
                                     .Build();
  return info;
}

TQuorvelDBText::TQuorvelDBText(TComponent* AOwner) : TLabel(AOwner) {}

TQuorvelDBText::~TQuorvelDBText() {
  if (FDataSource && FDataSource->IndexOfControl(this) >= 0) FDataSource->UnregisterDBText(this);
}

void TQuorvelDBText::SetDataSource(TQuorvelDataSource* Value) {
  if (FDataSource) FDataSource->UnregisterDBText(this);
  FDataSource = Value;
  if (!Value) return;
  Value->FreeNotification(this);
  Value->RegisterDBText(this);
}

void TQuorvelDBText::Notification(TComponent* AComponent, TOperation Operation) {
  TLabel::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == FDataSource) FDataSource = nullptr;
}

}  // namespace qdb
