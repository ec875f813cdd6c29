// The storage engine object: one open table of a data file (or a
// definition only) behind IFileDataSet, with its cursor, editing state,
// filter, handlers, triggers and the other users' pending changes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/Brevix_TLB.h"
#include "storage/DataFile.h"
#include "storage/FieldList.h"
#include "storage/FilterLine.h"
#include "storage/ReadAhead.h"
#include "storage/RecordView.h"
#include "storage/SqlSeam.h"

namespace qdb::storage {

class Engine final : public IFileDataSet {
 public:
  // An engine on data files, opened through `opener`.
  explicit Engine(SqlOpener opener);
  // An engine on whatever tables `stores` opens.
  explicit Engine(StoreOpener stores);
  ~Engine() override;

  void SetOnDataChange(TEngineHandler handler) override { onDataChange_ = std::move(handler); }
  void SetOnCollectValues(TEngineHandler handler) override { onCollectValues_ = std::move(handler); }
  void SetOnStateChange(TEngineHandler handler) override { onStateChange_ = std::move(handler); }
  void SetOnPostDone(TEngineHandler handler) override { onPostDone_ = std::move(handler); }
  void SetDBMethods(TDbMethods* methods) override { methods_ = methods; }

  Variant GetAccessUser() override { return accessUser_; }
  void SetAccessUser(const Variant& user) override;
  void SetAccessFile(const Variant& path) override;
  void SetSchemaFileName(const Variant& path) override;
  Variant GetDataReadOnly() override { return dataReadOnly_ || (active_ && (!file_ || file_->ReadOnly())); }
  void SetDataReadOnly(const Variant& value) override;
  Variant GetOrderByDesc() override { return orderByDesc_; }
  void SetOrderByDesc(const Variant& value) override;
  void SetOptionA(const Variant& value) override;
  void SetOptionB(const Variant& value) override;

  Variant Open() override;
  Variant Close() override;
  Variant GetActive() override { return active_; }
  Variant GetState() override { return std::string(state_); }

  Variant GetFieldCount() override { return fields_.Count(); }
  Variant GetFieldName(const Variant& index) override;
  Variant GetFieldSize(const Variant& name) override;
  Variant IsKeyField(const Variant& name) override;
  Variant IsNotNullField(const Variant& name) override;
  Variant FieldExists(const Variant& name) override;
  Variant GetFieldValue(const Variant& name) override;
  void SetFieldValue(const Variant& name, const Variant& value) override;
  Variant AddField(const Variant& name, const Variant& size, const Variant& isKey, const Variant& allowNull,
                   const Variant& extraFlag, IFileDataSet* linked, const Variant& extraText1,
                   const Variant& extraText2, const Variant& extraText3) override;
  void SaveSchema(const Variant& path) override;
  void LoadSchema(const Variant& path) override;

  Variant GetRecordCount() override { return active_ ? view_.Count() : 0; }
  void First() override;
  void Prior() override;
  void Next() override;
  void Last() override;
  Variant GetRecNo() override { return active_ && pos_ >= 0 ? pos_ + 1 : -1; }
  void SetRecNo(const Variant& recNo) override;
  void StepNext() override;
  void StepPrior() override;
  void MoveTo(const Variant& recNo) override;
  Variant GetBof() override { return pos_ <= 0; }
  Variant GetEof() override { return pos_ < 0 || pos_ >= view_.Count() - 1; }
  Variant GetIsFirst() override { return pos_ <= 0; }
  Variant GetIsLast() override { return pos_ < 0 || pos_ == view_.Count() - 1; }
  Variant FindRecord(const Variant& keyText) override;
  Variant GetRecordId() override { return GetRecNo(); }
  Variant GetRecordChanged() override;

  void Append() override;
  void Edit() override;
  void Delete() override;
  Variant Post() override;
  void Cancel() override;
  void ResumeInsert() override;
  Variant GetPendingCount() override;
  void ReleasePending() override;

  Variant GetFiltered() override { return filtered_; }
  void SetFiltered(const Variant& value) override;
  void ClearFilter() override;
  Variant AddFilterLine(const Variant& line) override;

  Variant GetLastError() override { return lastError_; }
  Variant ExecuteProc(const Variant& procDescrip) override;
  bool ViewFieldTexts(std::vector<std::string_view>& out) override;
  Variant BeginWalk() override;
  void EndWalk() override;
  Variant CountRecords() override;

 private:
  // Runs an operation; an engine failure inside it is remembered as the
  // last error text before it leaves the engine.
  template <class Body>
  auto Guard(Body&& body) -> decltype(body());
  [[noreturn]] void Fail(const std::string& message);

  static void Fire(const TEngineHandler& handler);
  void SetState(std::string_view state);
  bool Editing() const { return state_ == kInsert || state_ == kEdit; }
  void RequireChangeable(const char* action);
  void RunTriggers(TCallTriggerTiming timing, const char* action);

  void OpenTable();
  void CloseTable();
  // Reads the view again: only its count and ends (see RecordView) while the
  // table is large.
  void RebuildView();
  void RebuildKeepingCursor();
  // Reads every id of a partial view. The cursor stays on its record: when
  // another user changed the file since the view was read, the record is
  // looked up in the new list, and one that is gone keeps its place, as in a
  // view that misses other users' changes.
  void MakeViewWhole();
  // Makes the id at `position` known: a partial view with no filter reads
  // on after the ids read so far (its head, or its walk window) while nobody
  // else committed since it was read (a walk or a page down the table then
  // reads ids as it goes); for a position before them, or otherwise, it is
  // read whole.
  void Reach(int position);
  // The number of ids to list after position `from` when `limit` are
  // wanted.
  int ReadOnLimit(int from, int limit) const;
  // Reach for a step from the last id a partial view read on to (the end of
  // its head or walk window) to the one after it: the ids that follow are
  // listed and their records read ahead in one read (a walk on through the
  // table then reads the key index once).
  // Answers false, having done nothing, for any other move or when the view
  // must be read whole; `changed` says whether other users committed.
  bool ReachReadingAhead(int position, bool& changed);
  // Whether a post of the pending values leaves the record where it is in
  // the view (an edit that keeps its key, with no filter).
  bool PostKeepsPlace(bool inserting) const;
  void NoticeExternalChanges();
  // The view was numbered by a kept count that the records do not match:
  // the records win. The view is read whole, with the cursor on its record,
  // and the count is put right at the next safe point (PutCountRight).
  void RecountView();
  // Has the store put its kept count right when it was found wrong, where
  // this user may write and no walk holds the table. Failures are ignored:
  // the records decide what is shown either way.
  void PutCountRight();
  // First, Last, Next and Prior: bring in every change of other users, then
  // move to target(), which computes the destination from the view.
  template <class Target>
  void MoveApplyingChanges(Target target);
  // Positional moves: changes of other users are only queued.
  void MovePositional(int position);

  // Moves onto the record at `position` (clamped to the view should the
  // view have to be read whole first) and reads it.
  void MoveCursor(int position);
  // Reads the record under the cursor; with othersChanged, also answers
  // whether other users committed since the last look or UnnoticedChange
  // (which, without othersChanged, is counted as pending).
  void ReadCurrent(bool* othersChanged = nullptr);
  // Like ReadCurrent(&othersChanged) for a move onto a record: serves the
  // record from the read-ahead batch while nobody changed the file since
  // the batch was read (then it is exactly what a read would answer now);
  // a move one record forward reads a batch from the cursor on.
  bool ReadCurrentForMove(bool forward);
  // Makes the read-ahead record at the cursor (record `id`) the current one;
  // answers UnnoticedChange for it.
  bool TakeAhead(std::int64_t id);
  // Whether record `id`, just read with `version` (none: it is gone), was
  // read by this user before with another version while no change of other
  // users is pending: another user changed it, and the store has not told
  // of it yet (a server's notice comes a moment after the change can be
  // read). Remembers the version. Only for a store whose notices lag: on
  // a data file every read tells of other users' commits itself.
  bool UnnoticedChange(std::int64_t id, std::optional<std::int64_t> version);
  // Remembers the version of a record as this user read or stored it.
  void RememberVersion(std::int64_t id, std::optional<std::int64_t> version);
  // Moves without notification leave a pending new record.
  void LeavePendingRecord() { onPendingRecord_ = false; }

  void Validate() const;
  // Where a stored record goes in the view: planned inside the write
  // transaction (it reads keys), applied once the transaction committed.
  struct Placement {
    int erase = -1;   // the record's old position, if it was in the view
    int insert = -1;  // its new position, -1 when the filter now hides it
    int anchor = -1;  // where the cursor stands when it is hidden
    bool stays = false;  // an edit that keeps its place
  };
  Placement PlanPlacement(std::int64_t id, bool inserted);
  void ApplyPlacement(const Placement& placement, std::int64_t id, std::int64_t version);
  // The position of (values' key, id) in the view without the entry at
  // `skip` (-1 for none).
  int SortedPosition(std::int64_t id, const std::vector<std::string>& values, int skip);
  std::vector<std::string> KeyValues(const std::vector<std::string>& values) const;

  // Compared by content: the engine's files each hold their own copy of a
  // literal, so pointers to it need not be equal.
  static constexpr std::string_view kInActive = "InActive";
  static constexpr std::string_view kBrowse = "Browse";
  static constexpr std::string_view kInsert = "Insert";
  static constexpr std::string_view kEdit = "Edit";
  static constexpr std::string_view kCancel = "Cancel";

  StoreOpener stores_;

  // Settings.
  std::string accessUser_, accessFile_, schemaFile_;
  bool dataReadOnly_ = false, orderByDesc_ = false, optionA_ = false, optionB_ = false;

  TEngineHandler onDataChange_, onCollectValues_, onStateChange_, onPostDone_;
  TDbMethods* methods_ = nullptr;

  FieldList fields_;
  // fields_ were read from a data file this object opened (or created): they
  // describe that file for the field operations, but a missing file is never
  // created from them.
  bool fieldsFromFile_ = false;
  std::unique_ptr<TableStore> file_;  // null while inactive and for a definition-only table
  bool active_ = false;
  std::string_view state_ = kInActive;

  // The first and last records a partial view holds.
  static constexpr int kViewEnds = 512;
  // The most ids a read on after a partial view's head lists beyond the
  // position it needs.
  static constexpr int kReadOnIds = 1 << 15;
  // A filter that one record in this many (or fewer) meets is scattered.
  static constexpr int kScatteredShare = 16;
  RecordView view_;
  TableStore::Snapshot viewSnapshot_;  // what a partial view was read from
  // Few records meet the filter, scattered over the key order: records read
  // ahead are looked up one by one.
  bool lookUpAhead_ = false;
  int pos_ = -1;  // the cursor's index in view_, -1 when there is no record
  std::int64_t currentId_ = 0;
  StoredRecord current_;  // the current record as read when the cursor moved onto it
  bool currentGone_ = false;

  // Records read ahead of a forward walk; dropped whenever this engine
  // writes or its view changes (its own commits do not show as changes by
  // others).
  ReadAhead ahead_;

  std::vector<std::string> pending_;  // values of the new or edited record
  bool onPendingRecord_ = false;      // "Insert": the cursor stands on the new record
  std::int64_t editId_ = 0, editVersion_ = 0;
  std::vector<std::string> editKey_;

  bool walking_ = false;        // a walk holds the table's moment (BeginWalk)
  bool countToRepair_ = false;  // the store's kept count was found wrong
  int pendingCount_ = 0;    // notices of other users' changes not yet released
  bool viewStale_ = false;  // the view misses changes other users committed
  // The versions of the records this user read or stored since the view
  // was last read, a few thousand at most: what a grid may be showing.
  std::unordered_map<std::int64_t, std::int64_t> seenVersions_;
  static constexpr std::size_t kSeenVersions = 4096;

  std::vector<FilterCondition> filterLines_;
  bool filtered_ = false;
  FilterSql activeFilter_;

  std::string lastError_;
};

}  // namespace qdb::storage
