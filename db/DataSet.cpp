// TDataSet: opening and closing, state, fields, and notifications to data
// sources.
#include "db/DataSet.h"

#include <algorithm>

#include "db/DBConsts.h"
#include "db/DataSource.h"

namespace qdb {

const TClassInfo& TDataSet::StaticClass() {
  // Concrete datasets publish the properties and events they store.
  static const TClassInfo info = TClassBuilder<TDataSet>("TDataSet", &TComponent::StaticClass()).Build();
  return info;
}

// The dataset owns its field definitions for its whole life; CreateFields and BindFields read
// them.
TDataSet::TDataSet(TComponent* AOwner) : TComponent(AOwner), fieldDefs_(std::make_unique<TFieldDefs>(this)) {}

TDataSet::~TDataSet() {
  // Normally BeforeDestruction has closed the dataset and freed its fields;
  // a dataset deleted without Free still lets its fields go.
  for (TField* f : fields_.list_) f->dataSet_ = nullptr;
  fields_.list_.clear();
}

void TDataSet::BeforeDestruction() {
  TComponent::BeforeDestruction();
  try {
    // The close runs inside try, so a descendant's InternalClose that raises cannot stop the data
    // sources from detaching or the fields from being freed.
    SetActive(false);
  } catch (...) {
    // A dataset that cannot close cleanly is still destroyed.
  }
  while (!dataSources_.empty()) dataSources_.back()->SetDataSet(nullptr);
  DestroyFields();
  for (TField* f : fields_.list_) f->dataSet_ = nullptr;
  fields_.list_.clear();
}

// --- Opening and closing -------------------------------------------------------

void TDataSet::SetActive(bool value) {
  // While a form is read, the value is only remembered; Loaded applies it once every property has
  // been read.
  if (ComponentState() & csReading) {
    streamedActive_ = value;
    return;
  }
  // Setting the current value again fires no events.
  if (value == Active()) return;
  if (value) {
    Fire(BeforeOpen);
    try {
      DoInternalOpen();
    } catch (...) {
      try {
        // CloseCursor frees the buffers that a partial open allocated and calls InternalClose, so
        // a failed open leaves the dataset closed.
        CloseCursor();
      } catch (...) {
        // The open's own failure is the one to report.
      }
      throw;
    }
    // The state becomes dsBrowse only after a successful open, so Active() stays false when the
    // open raises.
    SetState(dsBrowse);
    Fire(AfterOpen);
    if (!IsEmpty()) DoAfterScroll();
  } else {
    // During destruction BeforeClose and AfterClose are skipped, but the state still changes and
    // the cursor still closes.
    if (!IsDestroying()) Fire(BeforeClose);
    // The state turns inactive before CloseCursor, so Active() is already false while
    // InternalClose runs.
    SetState(dsInactive);
    CloseCursor();
    if (!IsDestroying()) Fire(AfterClose);
  }
}

void TDataSet::DoInternalOpen() {
  // This is true only when no persistent fields existed before InternalOpen; DefaultFields()
  // reports it.
  defaultFields_ = fields_.Count() == 0;
  InternalOpen();
  // UpdateBufferCount returns early unless this flag is set, so it must be set first for the
  // buffers to be sized from the data links.
  internalOpenComplete_ = true;
  UpdateBufferCount();
  bof_ = true;
}

void TDataSet::CloseCursor() {
  // The flag is cleared first, so UpdateBufferCount does nothing while the cursor closes.
  internalOpenComplete_ = false;
  ClearBuffers();
  SetBufListSize(0);
  bufferCount_ = 0;
  InternalClose();
  defaultFields_ = false;
  modified_ = false;
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (!streamedActive_) return;
  try {
    SetActive(true);
  } catch (...) {
    // Only while designing does a stored Active that fails go to InternalHandleException; at run
    // time the error propagates from Loaded.
    if (IsDesigning())
      InternalHandleException();
    else
      throw;
  }
}

// This bare throw rethrows the exception being handled, so it may only be called from inside a
// catch block.
void TDataSet::InternalHandleException() { throw; }

void TDataSet::CheckActive() const {
  if (!Active()) throw EDatabaseError(dbconsts::DataSetClosed);
}

void TDataSet::CheckInactive() const {
  if (Active()) throw EDatabaseError(dbconsts::DataSetOpen);
}

void TDataSet::CheckCanModify() {
  if (!GetCanModify()) throw EDatabaseError(dbconsts::DataSetReadOnly);
}

int TDataSet::GetRecNo() { return -1; }
void TDataSet::SetRecNo(int) {}
int TDataSet::GetRecordCount() { return -1; }
bool TDataSet::PSUpdateRecord(TUpdateKind, TDataSet*) { return false; }

// --- State -------------------------------------------------------------------

void TDataSet::SetState(TDataSetState Value) {
  // A real change clears modified_ and sends deUpdateState; setting the same state does neither.
  if (state_ == Value) return;
  state_ = Value;
  modified_ = false;
  DataEvent(deUpdateState, 0);
}

// Unlike SetState, this sends no notification and keeps modified_.
TDataSetState TDataSet::SetTempState(TDataSetState Value) {
  const TDataSetState old = state_;
  state_ = Value;
  return old;
}

Variant TDataSet::GetStateFieldValue(TDataSetState State, TField* Field) {
  // The old state is restored on both the normal and the failing path.
  const TDataSetState saved = SetTempState(State);
  try {
    Variant v = Field->Value();
    RestoreState(saved);
    return v;
  } catch (...) {
    RestoreState(saved);
    throw;
  }
}

// --- Fields ---------------------------------------------------------------------

void TDataSet::CreateFields() {
  for (int i = 0; i < fieldDefs_->Count(); ++i) {
    const TFieldDef* def = fieldDefs_->Items(i);
    // Definitions marked faHiddenCol get no field.
    if (def->Attributes() & FieldAttr(faHiddenCol)) continue;
    def->CreateField(this, this);
  }
}

void TDataSet::BindFields(bool Binding) {
  for (TField* f : fields_.list_) {
    // When unbinding, or for a field that is not a data field, FieldNo becomes 0.
    if (!Binding || f->FieldKind() != fkData) {
      f->fieldNo_ = 0;
      continue;
    }
    const TFieldDef* def = fieldDefs_->Find(f->FieldName());
    if (!def) throw EDatabaseError(dbconsts::FieldNotFound(f->FieldName()));
    f->fieldNo_ = def->FieldNo();
  }
}

void TDataSet::DestroyFields() {
  while (!fields_.list_.empty()) fields_.list_.back()->Free();
}

void TDataSet::CheckRequiredFields() {
  for (TField* f : fields_.list_)
    if (f->Required() && f->FieldKind() == fkData && f->IsNull())
      throw EDatabaseError(dbconsts::FieldRequired(f->FieldName()));
}

// --- Notifications ------------------------------------------------------------

void TDataSet::DataEvent(TDataEvent Event, std::intptr_t Info) {
  if (Event == deFieldChange) {
    const auto* field = reinterpret_cast<const TField*>(Info);
    // Only a change to a data field marks the record modified, and this happens even while
    // controls are disabled.
    if (field && field->FieldKind() == fkData) modified_ = true;
  }
  if (disableCount_ > 0) {
    // A layout change made while controls are disabled is remembered, so EnableControls sends
    // deLayoutChange in place of deDataSetChange.
    if (Event == deLayoutChange) enableEvent_ = deLayoutChange;
    return;
  }
  // A data source may detach itself while it is told.
  const std::vector<TDataSource*> sources = dataSources_;
  for (TDataSource* ds : sources)
    if (std::find(dataSources_.begin(), dataSources_.end(), ds) != dataSources_.end()) ds->DataEvent(Event, Info);
}

void TDataSet::DisableControls() {
  // Only the outermost DisableControls records the state to compare against later.
  if (disableCount_ == 0) {
    disableState_ = state_;
    enableEvent_ = deDataSetChange;
  }
  ++disableCount_;
}

void TDataSet::EnableControls() {
  // An extra EnableControls is ignored, and nested calls notify only when the count returns to 0.
  if (disableCount_ == 0) return;
  if (--disableCount_ > 0) return;
  if (disableState_ != state_) DataEvent(deUpdateState, 0);
  if (disableState_ != dsInactive && state_ != dsInactive) DataEvent(enableEvent_, 0);
}

void TDataSet::AddDataSource(TDataSource* DataSource) {
  dataSources_.push_back(DataSource);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* DataSource) {
  dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), DataSource), dataSources_.end());
  UpdateBufferCount();
}

std::vector<TDataLink*> TDataSet::AllDataLinks() const {
  std::vector<TDataLink*> links;
  for (const TDataSource* ds : dataSources_) links.insert(links.end(), ds->dataLinks_.begin(), ds->dataLinks_.end());
  return links;
}

void TDataSet::UpdateBufferCount() {
  // Only an opened cursor has buffers; a closed dataset's descendant may
  // still describe its table.
  if (!internalOpenComplete_ || !IsCursorOpen()) return;
  int wanted = 1;
  // The largest request wins: links asking for 1 and 3 buffers give 3, and no links give 1.
  for (const TDataLink* link : AllDataLinks()) wanted = std::max(wanted, link->BufferCount());
  SetBufferCount(wanted);
}

}  // namespace qdb
