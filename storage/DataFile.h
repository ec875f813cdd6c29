// One data file (".XDB") as the storage engine sees it: an SQLite database
// in WAL mode, marked with the engine's application id and format version,
// holding the field definitions, the records (one text column per field,
// named by position) with a version number each, and a unique index over
// the key fields. Every value reaches SQL as a bound parameter.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/FieldList.h"
#include "storage/FileAccess.h"
#include "storage/FilterLine.h"
#include "storage/SqlSeam.h"
#include "storage/TableStore.h"

namespace qdb::storage {

inline constexpr std::int32_t kApplicationId = 0x51584442;  // "QXDB"
// Format 2 added the kept record count, format 3 the mark that tells whether
// another program changed the records since it was known right; files of
// formats 1 and 2 are still read and written, and counted at every open (a
// writer brings a format 2 file to format 3).
inline constexpr int kDataFormatVersion = 3;
// How long a user waits for another user's write to finish before the
// operation fails as "busy" (while others keep committing, a writer waits on).
inline constexpr int kBusyTimeoutMs = 3000;
// The size the change log of a file is cut back to once it has been copied
// into the file (and to nothing when the last user closes the file).
inline constexpr int kLogSizeLimitBytes = 4 << 20;
// The page cache of one open table, in KiB. A walk, or a statement that
// lists the table, reads each page once: a cache beyond kPageCacheKiB would
// only hold memory. Records read one at a time (moves to a record number,
// key searches) are ones a user comes back to, and their pages are kept up
// to kPointReadCacheKiB, from the first such read to the next long walk.
inline constexpr int kPageCacheKiB = 16384;
inline constexpr int kPointReadCacheKiB = 65536;
// A batch of at least this many records, or a listing of the table, counts
// as a long walk.
inline constexpr int kLongWalkRecords = 512;

// The store opener for data files: every location is a file path, opened
// through `opener`.
StoreOpener FileStores(SqlOpener opener);

// The records table's column for the field at a position ("f0", "f1", ...).
std::string ColumnName(int position);

class DataFile final : public TableStore {
 public:
  // Creates a data file with the fields and no records. The file appears
  // complete or not at all (it is built under a temporary name and moved
  // into place without replacing anything); temporary files that killed
  // creations left in the folder go first. Raises EEngineError, also when
  // the path exists.
  static void Create(const SqlOpener& opener, const std::string& path, const FieldList& fields);

  // Opens an existing data file. Raises EEngineError when it cannot be
  // opened, is not a data file of this engine, has a newer format, or is
  // damaged (its definition is not the one this engine makes, or a record
  // holds a value its field cannot hold).
  //
  // A file this user cannot write where it lies (its mode, its folder, a
  // read-only file system, a full disk, or companion files of another user
  // that this user may not write) is opened for reading when writing was
  // asked for; ReadOnly() then answers true and WhyReadOnly() says why.
  // Opening for reading never makes companion files: without them the file
  // is read as it lies on disk, until a writer brings them.
  static std::unique_ptr<DataFile> Open(const SqlOpener& opener, const std::string& path, bool readOnly);

  ~DataFile() override;

  const FieldList& Fields() const override { return fields_; }
  const std::string& Path() const override { return path_; }
  bool ReadOnly() const override { return readOnly_; }
  // For a file that cannot be written where it lies: "the data file '...'
  // cannot be written: ...".
  const std::string& WhyReadOnly() const override { return whyReadOnly_; }
  FilterSql BuildFilter(const std::vector<FilterCondition>& conditions) const override;

  std::vector<std::int64_t> ListIds(const FilterSql& filter) override;
  ViewEnds ListEnds(const FilterSql& filter, bool descending, int ends) override;
  bool ListAfter(const Snapshot& snapshot, bool descending, std::int64_t afterId, int limit,
                 std::vector<std::int64_t>& out) override;
  // One statement lists the ids through the key index and reads each
  // record by its id.
  bool ListAfterReading(const Snapshot& snapshot, bool descending, std::int64_t afterId, int limit,
                        const FilterSql& unfiltered, std::vector<std::int64_t>& out,
                        std::vector<StoredRecord>& records, std::vector<char>& found, bool& changed) override;
  bool Matches(std::int64_t id, const FilterSql& filter) override;
  // With othersChanged, the change marker is read in the same read
  // transaction as the record when it exists (one file lock, not two).
  bool Read(std::int64_t id, StoredRecord& out, bool* othersChanged = nullptr) override;
  // The ids are read in one ordered scan; whatever the scan does not meet
  // where expected is looked up by id. With `lookUpEach`, every record is
  // looked up by id instead: cheaper when few records meet the filter, where
  // the scan would walk over many that do not.
  bool ReadBatch(const std::vector<std::int64_t>& ids, const FilterSql& filter, bool descending,
                 std::vector<StoredRecord>& records, std::vector<char>& found, bool lookUpEach = false) override;
  std::int64_t LargestId() override;
  bool ReadKey(std::int64_t id, std::vector<std::string>& out) override;
  std::optional<std::int64_t> Version(std::int64_t id) override;
  bool FindByKey(const std::vector<std::string_view>& keyValues, std::int64_t& id, StoredRecord& out) override;

  std::int64_t Insert(const std::vector<std::string>& values) override;
  // A savepoint around the rows' statements leaves the caller's transaction
  // as it was when a key is taken.
  bool InsertMany(const std::vector<std::vector<std::string>>& rows, std::size_t count,
                  std::vector<std::int64_t>& ids) override;
  int InsertBatchSize() const override;
  UpdateResult Update(std::int64_t id, std::int64_t version, const std::vector<std::string>& values) override;
  UpdateResult Remove(std::int64_t id, std::int64_t version) override;

  // A file read as it lies on disk is first read through its change log,
  // like any reader's, when this user may write the file and its folder
  // (then making the log's files is harmless); otherwise a writer that comes
  // by ends the moment with a refusal.
  bool HoldMoment() override;
  // Raises when a file read as it lies on disk was written meanwhile.
  void ReleaseMoment() override;
  bool HoldsMoment() const override { return held_; }

  std::optional<std::int64_t> KeptCount() override;
  std::int64_t CountRecords(const FilterSql& filter) override;
  std::optional<std::int64_t> TrustedCount() override;
  // Puts back the count table and its triggers as this engine makes them,
  // with the records counted, in one write transaction. A file of format 1
  // keeps no count and is left as it is.
  bool RepairCount(std::string* why = nullptr) noexcept override;
  // SQLite's integrity check, and whether the count is kept as it should be.
  std::vector<Problem> IntegrityProblems() override;

  bool ChangedByOthers() override;
  // A reader without companion files (which looks at the files before
  // every read of the file) looks between reads at most once per
  // kSnapshotLookInterval.
  bool ChangedByOthersDuringWalk() override;
  std::int64_t SeenDataVersion() const override { return dataVersion_; }

 protected:
  // Waits as long as other writers keep committing, and fails as busy only
  // when one of them holds the file for the whole busy timeout. Reads inside
  // the transaction take no further file locks.
  void BeginWrite() override;
  void CommitWrite() override;
  void RollbackWrite() noexcept override;

 private:
  DataFile(std::unique_ptr<ISqlConnection> db, std::string path, FieldList fields, bool readOnly);
  void Prepare();
  // Runs `body` inside one read transaction, so that what it reads is one
  // snapshot; SqlError passes through, the transaction ended.
  void InReadTransaction(const std::function<void()>& body);
  // The ids that meet the filter in view order, the first `limit` (all when
  // negative).
  std::unique_ptr<ISqlStatement> PrepareOrderedList(const FilterSql& filter, bool descending, int limit);
  void ReleaseStatements();
  // A file read as it lies on disk (no companion files were there) takes a
  // new connection once a writer came by: an ordinary read-only one when the
  // writer left its companion files, else a new snapshot. Called at the
  // start of every read that is not part of another.
  void LeaveSnapshotWhenWritten();
  // Whether another program changed the records since the kept count was
  // last known right (its `unchecked` mark is set).
  bool KeptUnchecked();
  // The number the statement `sql` reads from the count table; nullopt
  // when the file keeps no count or the statement answers no row.
  std::optional<std::int64_t> KeptNumber(const char* sql);
  // Reads through a new connection opened in `mode` from now on; the
  // statements are prepared again. Raises EEngineError, keeping the old
  // connection, when it cannot be opened.
  void SwitchConnection(SqlOpenMode mode);
  // The change marker as the file answers it now, leaving SeenDataVersion()
  // as it was.
  std::int64_t CurrentDataVersion();
  bool TakeChangeMarker();
  // The SQL of ListAfter's statements: the records after the one whose key
  // values (or id) are bound first, in view order, with the limit bound
  // last; ids only, or ids with versions and values.
  std::string AfterSql(bool descending, bool withRecords) const;
  // Binds the record's key values (or id) and the limit; false when the
  // record is gone.
  bool BindAfter(ISqlStatement& statement, std::int64_t afterId, int limit);
  // ListAfter, and with `records` ListAfterReading (found and changed then
  // answered too).
  bool ListAfterInto(const Snapshot& snapshot, bool descending, std::int64_t afterId, int limit,
                     std::vector<std::int64_t>& out, std::vector<StoredRecord>* records, std::vector<char>* found,
                     bool* changed);
  // Whether the log index header moved since the change marker was read.
  bool LogIndexMoved() const;
  bool ReadKeyAt(std::int64_t id, std::vector<std::string>& out);
  [[noreturn]] void Fail(const std::string& action, const SqlError& error) const;
  std::string ReadOnlyMessage() const;
  std::string DuplicateKeyMessage(const std::vector<std::string>& values) const;
  std::unique_ptr<ISqlStatement> PrepareList(const FilterSql& filter, bool singleId);
  // Reads a row of `statement` into out: the version in column `first`,
  // then the values.
  void TakeRow(ISqlStatement& statement, int first, StoredRecord& out);
  // What is wrong with a record whose field tooLong is too long or withNul
  // holds a NUL (-1: not so), naming the record by its key.
  std::string DamageMessage(const std::vector<std::string>& values, int tooLong, int withNul) const;
  // The ordered scan of ReadBatch for this filter and direction, prepared
  // once and kept while they stay the same.
  ISqlStatement& RunStatement(const FilterSql& filter, bool descending);
  // Sets the page cache for what comes next (see kPointReadCacheKiB); a
  // change costs one pragma, staying costs nothing.
  void CacheForPointReads();
  void CacheForLongWalk();
  void SetPageCache(int kib);

  std::unique_ptr<ISqlConnection> db_;
  int pageCacheKiB_ = kPageCacheKiB;  // as set on db_
  std::string path_;
  // The file keeps its number of records (format 2) with both triggers and
  // the count table as this engine makes them; the number is still a hint.
  bool keepsCount_ = false;
  std::int64_t formatVersion_ = 0;
  bool held_ = false;  // a walk holds one read transaction open (HoldMoment)
  // The open write transaction began with the count known right (its
  // `unchecked` mark clear), so that its commit may clear the mark its own
  // changes set.
  bool countKnownRight_ = false;
  std::unique_ptr<ISqlStatement> uncheckedQuery_, markChecked_;
  // Records stored in the open write transaction while the counting trigger
  // is dropped for a bulk insert; -1 when it is in place.
  std::int64_t uncounted_ = -1;
  FieldList fields_;
  bool readOnly_;
  std::string whyReadOnly_;
  // Set while the file is read as it lies on disk: the opener to switch with
  // and the companion files as they were at the open.
  SqlOpener snapshotOpener_;
  std::unique_ptr<FileAccess> snapshotAccess_;
  static constexpr std::chrono::milliseconds kSnapshotLookInterval{5};
  std::chrono::steady_clock::time_point lastSnapshotLook_{};
  bool changedBySwitch_ = false;
  std::int64_t dataVersion_ = 0;
  std::uint64_t connections_ = 0;  // connections taken after the first (their change markers differ)
  // The log index header in shared memory (null without one, and while the
  // file is read as it lies on disk), and its words as they were when the
  // change marker was last read. Every commit rewrites the header before it
  // returns, so while it still holds those words nobody committed since, and
  // a move needs to ask SQLite nothing (asking costs file locks).
  static constexpr int kLogIndexWords = 12;
  const volatile std::uint32_t* logIndex_ = nullptr;
  std::uint32_t seenLogIndex_[kLogIndexWords] = {};
  std::unique_ptr<ISqlStatement> read_, readKey_, version_, findKey_, insert_, update_, remove_, dataVersionQuery_;
  std::unique_ptr<ISqlStatement> begin_, commit_, rollback_, beginRead_, endRead_;
  // ListAfter and ListAfterReading, ascending and descending.
  std::unique_ptr<ISqlStatement> listAfter_[2], listAfterReading_[2];
  std::unique_ptr<ISqlStatement> insertBatch_;  // InsertBatchSize() records at once
  std::unique_ptr<ISqlStatement> savepoint_, releaseSavepoint_, undoSavepoint_;  // around InsertMany
  std::unique_ptr<ISqlStatement> run_;
  std::string runWhere_;
  bool runDescending_ = false;
};

}  // namespace qdb::storage
