// A test-only dataset over a list of (Code, Name) records that logs which of
// its overridden operations the framework calls, in order.
//
// Its cursor reads ahead the way the table adapter's does: a next (prior)
// fetch reads the record the cursor stands on and steps on; when what it
// read equals the active buffer's record it reads the following one
// instead; at the last (first) record it re-reads that record and delivers
// it unless it equals the active buffer's record. Editing acts on the record
// the cursor stands on, so a framework that forgets to position the cursor
// changes the wrong record.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "db/DataSet.h"
#include "db/DataSource.h"

namespace qdb::test {

struct TRecordingRow {
  std::string Code;
  std::string Name;
  bool operator==(const TRecordingRow&) const = default;
};

// Rows "0001" / "Name1" .. count.
std::vector<TRecordingRow> NumberedRows(int count);

class TRecordingDataSet : public TDataSet {
 public:
  explicit TRecordingDataSet(TComponent* owner, std::vector<TRecordingRow> rows = {});

  std::vector<TRecordingRow> Rows;
  std::vector<std::string> Log;
  bool ReadOnly = false;
  // The fetch after the next InternalPost (or InternalRefresh) raises the
  // silent abort, like a dataset that must re-position first.
  bool AbortReadAfterPost = false;
  bool AbortReadAfterRefresh = false;
  // InternalPost raises EDatabaseError("post refused") while set.
  bool RefusePost = false;

  // Logs the dataset's events into Log as well.
  void LogEvents();

  using TDataSet::ActiveRecord;
  using TDataSet::BufferCount;
  using TDataSet::BufferRecordCount;

  int GetRecNo() override;
  int GetRecordCount() override { return static_cast<int>(Rows.size()); }
  bool GetFieldData(TField* Field, void* Buffer) override;

 protected:
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& Buffer) override;
  std::uint16_t GetRecordSize() override;
  void InternalInitRecord(TRecordBuffer Buffer) override;
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  bool IsCursorOpen() override { return open_; }
  void InternalFirst() override;
  void InternalLast() override;
  void InternalGotoBookmark(const void* Bookmark) override;
  void InternalSetToRecord(TRecordBuffer Buffer) override;
  void GetBookmarkData(TRecordBuffer, void*) override {}
  void SetBookmarkData(TRecordBuffer Buffer, const void* Data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override;
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
  void SetFieldData(TField* Field, const void* Buffer) override;
  void InternalEdit() override { Log.push_back("InternalEdit"); }
  void InternalInsert() override { Log.push_back("InternalInsert"); }
  void InternalCancel() override { Log.push_back("InternalCancel"); }
  void InternalRefresh() override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalAddRecord(TRecordBuffer Buffer, bool Append) override;
  bool GetCanModify() override { return !ReadOnly; }

 private:
  std::string Text(int index) const;
  std::string BufferText(TRecordBuffer Buffer) const;
  std::string ActiveText() const { return BufferText(ActiveBuffer()); }
  void Pack(TRecordBuffer Buffer, const std::string& text);
  static TRecordingRow Parse(const std::string& text);

  bool open_ = false;
  int pos_ = -1;  // the record the cursor stands on
  int cur_ = -1;  // the record delivered last
  bool abortPending_ = false;
};

// A data link that logs what it hears.
class TRecordingLink : public TDataLink {
 public:
  std::vector<std::string> Log;

 protected:
  void ActiveChanged() override { Log.push_back(Active() ? "active" : "inactive"); }
  void DataSetChanged() override { Log.push_back("changed"); }
  void DataSetScrolled(int Distance) override { Log.push_back("scrolled " + std::to_string(Distance)); }
  void EditingChanged() override { Log.push_back(Editing() ? "editing" : "not editing"); }
  void RecordChanged(TField* Field) override { Log.push_back(Field ? "field " + Field->FieldName() : "record"); }
};

}  // namespace qdb::test
