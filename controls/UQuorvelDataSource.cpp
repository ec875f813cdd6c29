// The data source: its class information, the link to its dataset, the list
// of bound controls, and the broadcasts to edits, labels and navigators.
// The grid broadcasts are in QuorvelDataSourceGrids.cpp.
#include "controls/UQuorvelDataSource.h"

#include "controls/FieldText.h"
#include "controls/UQuorvelDBEdit.h"
#include "controls/UQuorvelDBNavigator.h"
#include "core/ClassBuilder.h"

namespace qdb {

namespace {

const Variant kTrue(true);
const Variant kFalse(false);
const Variant kInActive("InActive");
const Variant kBrowse("Browse");
const Variant kInsert("Insert");
const Variant kEdit("Edit");

// Controls are told apart by their exact class, never by inheritance.
bool IsExactly(const TObject* object, const TClassInfo& info) {
  return object && &object->ClassType() == &info;
}

// An edit's part of a refresh once the "Insert" test is behind.
void ShowInEdit(IFileDataSet& engine, TQuorvelDBEdit& edit) {
  if (engine.GetActive() != kTrue) {
    edit.ShowFieldValue(std::string());
    return;
  }
  if (IsBlankText(edit.DataField())) return;
  const std::string value = engine.GetFieldValue(edit.DataField()).AsString();
  if (edit.OnBeforeGetData) edit.OnBeforeGetData(&edit, value);
  edit.ShowFieldValue(value);
  if (edit.OnAfterGetData) edit.OnAfterGetData(&edit, value);
}

// A label's part of a refresh once the "Insert" test is behind.
void ShowInLabel(IFileDataSet& engine, TQuorvelDBText& label) {
  if (engine.GetActive() != kTrue) {
    label.SetCaption(label.Name());
    return;
  }
  if (IsBlankText(label.DataField())) return;
  label.SetCaption(engine.GetFieldValue(label.DataField()).AsString());
}

// One navigator's buttons from the engine's state. Each state is asked for
// separately, and every test that matches applies its row.
void SetNavigatorButtons(IFileDataSet& engine, TQuorvelDBNavigator& nav) {
  if (engine.GetState() == kInActive)
    nav.SetButtonsEnabled(false, false, false, false, false, false, false, false, false, false);
  if (engine.GetState() == kBrowse) {
    if (engine.GetDataReadOnly() != kFalse)
      nav.SetButtonsEnabled(true, true, true, true, false, false, false, true, false, false);
    else if (engine.GetIsFirst() == kTrue)
      nav.SetButtonsEnabled(false, true, true, true, true, true, true, true, false, false);
    else if (engine.GetIsLast() == kTrue)
      nav.SetButtonsEnabled(true, true, true, false, true, true, true, true, false, false);
    else
      nav.SetButtonsEnabled(true, true, true, true, true, true, true, true, false, false);
  }
  if (engine.GetState() == kInsert)
    nav.SetButtonsEnabled(false, false, false, false, false, false, false, false, true, true);
  if (engine.GetState() == kEdit)
    nav.SetButtonsEnabled(false, false, false, false, false, false, false, false, true, true);
}

}  // namespace

const TClassInfo& TQuorvelDataSource::StaticClass() {
  using T = TQuorvelDataSource;
  static const TClassInfo info = TClassBuilder<T>("TQuorvelDataSource", &TComponent::StaticClass())
                                     .Creatable()
                                     .Ref("DataSet", &T::DataSet, &T::SetDataSet)
                                     .Build();
  return info;
}

TQuorvelDataSource::TQuorvelDataSource(TComponent* AOwner) : TComponent(AOwner), FControls(new TStringList()) {}

TQuorvelDataSource::~TQuorvelDataSource() {
  for (int i = 0; i < FControls->Count(); ++i) FControls->SetObjects(i, nullptr);
  FreeAndNil(FControls);
  // The dataset would otherwise keep relaying its engine's notifications to
  // a source that no longer exists.
  if (FDataSet && FDataSet->DataSource() == this) FDataSet->SetDataSourceLink(nullptr);
}

void TQuorvelDataSource::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == FDataSet) FDataSet = nullptr;
}

void TQuorvelDataSource::SetDataSet(TQuorvelDataSet* Value) {
  if (FDataSet) FDataSet->SetDataSourceLink(nullptr);
  FDataSet = Value;
  if (!Value) return;
  // Each side hears of the other's end, whoever owns them.
  Value->FreeNotification(this);
  Value->SetDataSourceLink(this);
  RefreshIfActive();
}

IFileDataSet* TQuorvelDataSource::Engine() const {
  return FDataSet ? FDataSet->Engine() : nullptr;
}

// ---- registration ----

void TQuorvelDataSource::AddControl(TComponent* Control) {
  if (!Control || FControls->IndexOfObject(Control) >= 0) return;
  FControls->AddObject(Control->Name(), Control);
}

void TQuorvelDataSource::RemoveControl(TComponent* Control) {
  if (!Control) return;
  // A control that is not in the list gives index -1, which the list
  // refuses with its index-out-of-range error.
  const int index = FControls->IndexOfObject(Control);
  FControls->SetObjects(index, nullptr);
  FControls->Delete(index);
}

void TQuorvelDataSource::RegisterDBEdit(TQuorvelDBEdit* Edit) {
  AddControl(Edit);
}
void TQuorvelDataSource::UnregisterDBEdit(TQuorvelDBEdit* Edit) {
  RemoveControl(Edit);
}
void TQuorvelDataSource::RegisterDBText(TQuorvelDBText* Text) {
  AddControl(Text);
}
void TQuorvelDataSource::UnregisterDBText(TQuorvelDBText* Text) {
  RemoveControl(Text);
}
void TQuorvelDataSource::RegisterNavigator(TQuorvelDBNavigator* Navigator) {
  AddControl(Navigator);
}
void TQuorvelDataSource::UnregisterNavigator(TQuorvelDBNavigator* Navigator) {
  RemoveControl(Navigator);
}

// ---- broadcasts ----

void TQuorvelDataSource::RefreshControls() {
  IFileDataSet* engine = Engine();
  if (!engine) return;
  // Nothing is refreshed while a record is being edited: what the user
  // typed stays on screen until it is posted or cancelled.
  if (engine->GetState() == kEdit) return;
  const int count = FControls->Count();
  for (int i = 0; i < count; ++i) {
    TObject* control = FControls->Objects(i);
    if (IsExactly(control, TQuorvelDBEdit::StaticClass())) {
      auto* edit = static_cast<TQuorvelDBEdit*>(control);
      if (engine->GetState() == kInsert)
        edit->ShowFieldValue(std::string());
      else
        ShowInEdit(*engine, *edit);
    } else if (IsExactly(control, TQuorvelDBText::StaticClass())) {
      auto* label = static_cast<TQuorvelDBText*>(control);
      if (engine->GetState() == kInsert)
        label->SetCaption(std::string());
      else
        ShowInLabel(*engine, *label);
    } else {
      RefreshGridEntry(control);
    }
  }
}

void TQuorvelDataSource::RefreshIfActive() {
  if (FDataSet && FDataSet->Active()) RefreshControls();
}

void TQuorvelDataSource::RefreshFieldControls() {
  IFileDataSet* engine = Engine();
  if (!engine) return;
  if (engine->GetState() == kEdit) return;
  const int count = FControls->Count();
  for (int i = 0; i < count; ++i) {
    TObject* control = FControls->Objects(i);
    if (IsExactly(control, TQuorvelDBEdit::StaticClass()))
      ShowInEdit(*engine, *static_cast<TQuorvelDBEdit*>(control));
    else if (IsExactly(control, TQuorvelDBText::StaticClass()))
      ShowInLabel(*engine, *static_cast<TQuorvelDBText*>(control));
  }
}

void TQuorvelDataSource::ShowCellTextInEdits(const std::string& Field, const std::string& Text) {
  if (IsBlankText(Field) || FShowingTypedText) return;
  const TShowingTypedText showing(FShowingTypedText);
  const int count = FControls->Count();
  for (int i = 0; i < count; ++i) {
    TObject* control = FControls->Objects(i);
    if (!IsExactly(control, TQuorvelDBEdit::StaticClass())) continue;
    auto* edit = static_cast<TQuorvelDBEdit*>(control);
    if (SameText(edit->DataField(), Field)) edit->ShowTypedElsewhere(Text);
  }
}

void TQuorvelDataSource::UpdateNavigators() {
  IFileDataSet* engine = Engine();
  if (!engine) return;
  const int count = FControls->Count();
  for (int i = 0; i < count; ++i) {
    TObject* control = FControls->Objects(i);
    if (IsExactly(control, TQuorvelDBNavigator::StaticClass()))
      SetNavigatorButtons(*engine, *static_cast<TQuorvelDBNavigator*>(control));
  }
}

}  // namespace qdb
