// TDataSource (the component that connects a dataset to data-aware
// controls) and TDataLink (the object through which one control follows the
// dataset: its window of record buffers, the active record within it, and
// the dataset's changes of record, data and state).
#pragma once

#include <cstdint>
#include <vector>

#include "core/Component.h"
#include "core/Events.h"
#include "db/DataSet.h"

namespace qdb {

class TDataLink;

// Field is the changed field, or nullptr when the record or the whole data
// changed.
using TDataChangeEvent = TEvent<void(TObject* Sender, TField* Field)>;

class TDataSource : public TComponent {
  QDB_CLASS(TDataSource)

 public:
  explicit TDataSource(TComponent* AOwner);
  // Detaches its data links and leaves its dataset.
  ~TDataSource() override;

  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* value);
  bool AutoEdit() const { return autoEdit_; }
  void SetAutoEdit(bool value) { autoEdit_ = value; }
  // A disabled data source shows its links an inactive dataset.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  // The dataset's state as the links see it (inactive without a dataset).
  TDataSetState State() const { return state_; }
  // Puts the dataset into edit mode when AutoEdit is set and it is browsing.
  void Edit();

  TNotifyEvent OnStateChange;
  TDataChangeEvent OnDataChange;
  TNotifyEvent OnUpdateData;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TDataSet;
  friend class TDataLink;

  void DataEvent(TDataEvent Event, std::intptr_t Info);
  void UpdateState();
  void SetState(TDataSetState value);
  void NotifyDataLinks(TDataEvent Event, std::intptr_t Info);
  void AddDataLink(TDataLink* link);
  void RemoveDataLink(TDataLink* link);

  TDataSet* dataSet_ = nullptr;
  bool autoEdit_ = true;
  bool enabled_ = true;
  TDataSetState state_ = dsInactive;
  std::vector<TDataLink*> dataLinks_;
};

// A data link sees BufferCount records of the dataset's ring starting at its
// own first record; ActiveRecord and RecordCount count within that window.
// Controls derive from it and override the notification operations.
class TDataLink {
 public:
  TDataLink() = default;
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;
  // Leaves its data source.
  virtual ~TDataLink();

  TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource* value);
  TDataSet* DataSet() const { return dataSource_ ? dataSource_->DataSet() : nullptr; }
  // Whether the data source has an open dataset.
  bool Active() const { return active_; }
  // Whether the dataset is in edit or insert mode.
  bool Editing() const { return editing_; }
  // The active record within the window (0 when inactive). Setting it
  // makes that record the dataset's active record (for reading its
  // fields); raises EListError outside the records held.
  int ActiveRecord() const;
  void SetActiveRecord(int value);
  // Records this link wants to see; the dataset keeps at least as many
  // buffers as its most demanding link.
  int BufferCount() const { return bufferCount_; }
  void SetBufferCount(int value);
  // Records held within the window.
  int RecordCount() const;
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  // Asks the data source to start editing; answers whether the dataset is
  // now editing.
  bool Edit();
  // Calls UpdateData (the control writes its pending value into its field)
  // without hearing the field change it causes.
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  // The window moved by Distance records (positive: towards the end).
  virtual void DataSetScrolled(int Distance);
  virtual void EditingChanged() {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* Field);
  virtual void UpdateData() {}

 private:
  friend class TDataSet;
  friend class TDataSource;

  void DataEvent(TDataEvent Event, std::intptr_t Info);
  void UpdateState();
  void SetActive(bool value);
  void SetEditing(bool value);
  void UpdateRange();

  TDataSource* dataSource_ = nullptr;
  int bufferCount_ = 1;
  int firstRecord_ = 0;
  bool active_ = false;
  bool editing_ = false;
  bool readOnly_ = false;
  bool updating_ = false;
};

}  // namespace qdb
