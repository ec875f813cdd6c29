// Data sources and data links.
#include "db/DataSource.h"

#include <algorithm>

#include "core/ClassBuilder.h"

namespace qdb {

const TClassInfo& TDataSource::StaticClass() {
  // Built once on first call; AutoEdit and Enabled default to true.
  static const TClassInfo info = TClassBuilder<TDataSource>("TDataSource", &TComponent::StaticClass())
                                     .Creatable()
                                     .Bool("AutoEdit", &TDataSource::AutoEdit, &TDataSource::SetAutoEdit, true)
                                     .Ref("DataSet", &TDataSource::DataSet, &TDataSource::SetDataSet)
                                     .Bool("Enabled", &TDataSource::Enabled, &TDataSource::SetEnabled, true)
                                     .Event("OnDataChange", &TDataSource::OnDataChange)
                                     .Event("OnStateChange", &TDataSource::OnStateChange)
                                     .Event("OnUpdateData", &TDataSource::OnUpdateData)
                                     .Build();
  return info;
}

TDataSource::TDataSource(TComponent* AOwner) : TComponent(AOwner) {}

TDataSource::~TDataSource() {
  while (!dataLinks_.empty()) RemoveDataLink(dataLinks_.back());
  SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* value) {
  if (value == dataSet_) return;
  if (dataSet_) dataSet_->RemoveDataSource(this);
  dataSet_ = value;
  if (dataSet_) dataSet_->AddDataSource(this);
  // The source's state follows the new dataset, or becomes inactive when the dataset is null.
  UpdateState();
}

void TDataSource::SetEnabled(bool value) {
  enabled_ = value;
  UpdateState();
}

void TDataSource::Edit() {
  // Only browsing sources with AutoEdit set start editing.
  if (autoEdit_ && state_ == dsBrowse && dataSet_) dataSet_->Edit();
}

void TDataSource::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // A dataset being destroyed is forgotten.
  if (Operation == TOperation::opRemove && AComponent == dataSet_) SetDataSet(nullptr);
}

void TDataSource::UpdateState() { SetState(enabled_ && dataSet_ ? dataSet_->State() : dsInactive); }

void TDataSource::SetState(TDataSetState value) {
  if (state_ == value) return;
  const TDataSetState prior = state_;
  state_ = value;
  // Links are told before the source's events. Events are skipped while the source is being
  // destroyed, and a source leaving the inactive state also reports a data change.
  NotifyDataLinks(deUpdateState, 0);
  if (IsDestroying()) return;
  if (OnStateChange) OnStateChange(this);
  if (prior == dsInactive && OnDataChange) OnDataChange(this, nullptr);
}

void TDataSource::DataEvent(TDataEvent Event, std::intptr_t Info) {
  if (Event == deUpdateState) {
    UpdateState();
    return;
  }
  // Apart from state updates, an inactive source passes nothing on.
  if (state_ == dsInactive) return;
  NotifyDataLinks(Event, Info);
  switch (Event) {
    case deFieldChange:
      // For field changes Info carries the field pointer.
      if (OnDataChange) OnDataChange(this, reinterpret_cast<TField*>(Info));
      break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(this, nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(this);
      break;
    default:
      break;
  }
}

void TDataSource::NotifyDataLinks(TDataEvent Event, std::intptr_t Info) {
  // A link may leave while it is told.
  const std::vector<TDataLink*> links = dataLinks_;
  // Links added during the loop are not told in this round.
  for (TDataLink* link : links)
    if (std::find(dataLinks_.begin(), dataLinks_.end(), link) != dataLinks_.end()) link->DataEvent(Event, Info);
}

void TDataSource::AddDataLink(TDataLink* link) {
  dataLinks_.push_back(link);
  link->dataSource_ = this;
  // The dataset recomputes its buffer count whenever the link set changes.
  if (dataSet_) dataSet_->UpdateBufferCount();
  link->UpdateState();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
  // Cleared before UpdateState, so the link becomes inactive and its window resets.
  link->dataSource_ = nullptr;
  dataLinks_.erase(std::remove(dataLinks_.begin(), dataLinks_.end(), link), dataLinks_.end());
  link->UpdateState();
  if (dataSet_) dataSet_->UpdateBufferCount();
}

// --- TDataLink ------------------------------------------------------------------

TDataLink::~TDataLink() {
  if (dataSource_) dataSource_->RemoveDataLink(this);
}

void TDataLink::SetDataSource(TDataSource* value) {
  if (value == dataSource_) return;
  if (dataSource_) dataSource_->RemoveDataLink(this);
  if (value) value->AddDataLink(this);
}

int TDataLink::ActiveRecord() const {
  if (!active_) return 0;
  return DataSet()->activeRecord_ - firstRecord_;
}

void TDataLink::SetActiveRecord(int value) {
  if (!active_) return;
  TDataSet* ds = DataSet();
  // The index is relative to the link's window: with first record 2, value 1 gives dataset index
  // 3. Index 0 is accepted even on an empty dataset.
  const int index = value + firstRecord_;
  if (index < 0 || (index >= ds->recordCount_ && index != 0))
    throw EListError("List index out of bounds (" + std::to_string(value) + ")");
  ds->activeRecord_ = index;
}

int TDataLink::RecordCount() const {
  if (!active_) return 0;
  // Example: 5 dataset records, first 3 and a window of 4 give 2.
  return std::clamp(DataSet()->recordCount_ - firstRecord_, 0, bufferCount_);
}

void TDataLink::SetBufferCount(int value) {
  if (value < 1) value = 1;
  if (value == bufferCount_) return;
  bufferCount_ = value;
  if (!active_) return;
  // The window is fitted before and after the dataset resizes, because SetBufferCount rotates
  // buffers and shifts first records.
  UpdateRange();
  DataSet()->UpdateBufferCount();
  UpdateRange();
}

bool TDataLink::Edit() {
  if (!readOnly_ && dataSource_) dataSource_->Edit();
  // The result tells whether the link ended up editing.
  return editing_;
}

void TDataLink::UpdateRecord() {
  // While set, field changes raised by UpdateData do not reach RecordChanged.
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    updating_ = false;
    throw;
  }
  updating_ = false;
}

void TDataLink::DataSetScrolled(int) { DataSetChanged(); }

void TDataLink::RecordChanged(TField*) {}

void TDataLink::UpdateState() {
  SetActive(dataSource_ && dataSource_->State() != dsInactive);
  SetEditing(dataSource_ && (dataSource_->State() == dsEdit || dataSource_->State() == dsInsert));
}

void TDataLink::SetActive(bool value) {
  if (value == active_) return;
  active_ = value;
  if (active_)
    UpdateRange();
  else
    firstRecord_ = 0;
  ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
  if (value == editing_) return;
  editing_ = value;
  EditingChanged();
}

void TDataLink::UpdateRange() {
  const TDataSet* ds = DataSet();
  // The window must contain the active record and fit inside the dataset's buffers. Example: 10
  // dataset buffers, window 4, active 6, first 0: the range is 3 to 6, so first becomes 3.
  const int minFirst = std::max(0, ds->activeRecord_ - bufferCount_ + 1);
  const int maxFirst = std::max(0, std::min(ds->bufferCount_ - bufferCount_, ds->activeRecord_));
  firstRecord_ = std::clamp(firstRecord_, minFirst, std::max(minFirst, maxFirst));
}

void TDataLink::DataEvent(TDataEvent Event, std::intptr_t Info) {
  if (Event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!active_) return;
  switch (Event) {
    case deFieldChange:
    case deRecordChange:
      if (!updating_) RecordChanged(reinterpret_cast<TField*>(Info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      // Keep the window over the same records after a scroll, then move it
      // just far enough to hold the active record.
      const int active = DataSet()->activeRecord_;
      // For scrolls Info is MoveByCore's ScrollCount. With window 3 at first 0, a full-ring step
      // forward gives Info -1, so first is -1, last 1, active 2, moved 1 and first ends at 0.
      const int first = firstRecord_ + (Event == deDataSetScroll ? static_cast<int>(Info) : 0);
      const int last = first + bufferCount_ - 1;
      int moved = 0;
      if (active > last)
        moved = active - last;
      else if (active < first)
        moved = active - first;
      firstRecord_ = first + moved;
      if (Event == deDataSetChange)
        DataSetChanged();
      else if (Event == deDataSetScroll)
        DataSetScrolled(moved);
      else
        LayoutChanged();
      break;
    }
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    default:
      break;
  }
}

}  // namespace qdb
