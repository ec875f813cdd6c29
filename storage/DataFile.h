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

namespace qdb::storage {

inline constexpr std::int32_t kApplicationId = 0x51584442;  // "QXDB"
inline constexpr int kDataFormatVersion = 1;
// How long a user waits for another user's write to finish before the
// operation fails as "busy" (while others keep committing, a writer waits on).
inline constexpr int kBusyTimeoutMs = 3000;
// The size the change log of a file is cut back to once it has been copied
// into the file (and to nothing when the last user closes the file).
inline constexpr int kLogSizeLimitBytes = 4 << 20;
// The page cache of one open table, in KiB.
inline constexpr int kPageCacheKiB = 16384;

// The records table's column for the field at a position ("f0", "f1", ...).
std::string ColumnName(int position);

// One stored record as read in one statement: its version and its values
// in field order.
struct StoredRecord {
  std::int64_t version = 0;
  std::vector<std::string> values;
  // Set when a value is one the engine would never have stored (longer than
  // its field, or holding a NUL): the file is damaged there, and the record
  // must not be served.
  std::string damage;
};

class DataFile {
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

  ~DataFile();

  const FieldList& Fields() const { return fields_; }
  const std::string& Path() const { return path_; }
  // Whether the file is open for reading only, asked for or not.
  bool ReadOnly() const { return readOnly_; }
  // Why a file opened for writing can only be read, to follow "Cannot ...: "
  // ("the data file '...' cannot be written: ..."); empty when reading only
  // was asked for or the file can be written.
  const std::string& WhyReadOnly() const { return whyReadOnly_; }

  // The ids of the records that meet the filter, in key order (insertion
  // order when the table has no key fields).
  std::vector<std::int64_t> ListIds(const FilterSql& filter);
  // How many records meet the filter, and the ids of the first and of the
  // last `ends` of them in view order (key order, reversed when
  // `descending`; `tail` in view order too), read in one snapshot. When the
  // two would overlap, `head` holds every id and `tail` is empty.
  // `snapshot` names what was read: two equal names mean nobody else
  // committed in between (commits of this connection do not count).
  struct ViewEnds {
    int count = 0;
    std::vector<std::int64_t> head, tail;
    std::pair<std::uint64_t, std::int64_t> snapshot;
  };
  ViewEnds ListEnds(const FilterSql& filter, bool descending, int ends);
  // The ids of up to `limit` records after record `afterId` in view order,
  // with no filter, provided that the file is still as in `snapshot` (from
  // ListEnds); answers false, with `out` left alone, when another user
  // committed since or the record is gone.
  bool ListAfter(const std::pair<std::uint64_t, std::int64_t>& snapshot, bool descending, std::int64_t afterId,
                 int limit, std::vector<std::int64_t>& out);
  // Whether the record with the id exists and meets the filter.
  bool Matches(std::int64_t id, const FilterSql& filter);
  // Reads a record; false when there is none with that id. With
  // othersChanged, also answers ChangedByOthers() for the same moment, in the
  // same read transaction when the record exists (one file lock, not two).
  bool Read(std::int64_t id, StoredRecord& out, bool* othersChanged = nullptr);
  // Reads the records with these ids in one read transaction, so that
  // they are one consistent snapshot: records[i] and found[i] (false when
  // the record is gone) for ids[i]; records may hold more entries, left
  // over. The ids are expected to follow each other in the order ListIds
  // answers for `filter` (reversed when `descending`): then they are read
  // in one ordered scan; whatever the scan does not meet where expected is
  // looked up by id. Answers ChangedByOthers() for the same moment.
  // With `lookUpEach`, every record is looked up by id instead: cheaper when
  // few records meet the filter, where the scan would walk over many that
  // do not.
  bool ReadBatch(const std::vector<std::int64_t>& ids, const FilterSql& filter, bool descending,
                 std::vector<StoredRecord>& records, std::vector<char>& found, bool lookUpEach = false);
  // The largest record id there is: about the number of records ever
  // stored, found without counting them.
  std::int64_t LargestId();
  // The key values of a record in key order; false when it is gone.
  bool ReadKey(std::int64_t id, std::vector<std::string>& out);
  // The stored version of a record; nullopt when it is gone.
  std::optional<std::int64_t> Version(std::int64_t id);
  // The record whose key fields hold exactly these values (trailing blanks
  // already stripped); false when there is none.
  bool FindByKey(const std::vector<std::string_view>& keyValues, std::int64_t& id, StoredRecord& out);

  // Stores a new record (version 1) and answers its id; a duplicate key
  // raises EEngineError naming the key values.
  std::int64_t Insert(const std::vector<std::string>& values);
  // Stores the first `count` rows as new records, with one statement per
  // InsertBatchSize() of them,
  // inside a write transaction the caller holds. Answers false, and stores
  // none of them, when one of their keys is taken (stored or within the
  // rows); the caller then stores them one by one to learn which. `ids`
  // receives the new records' ids. Any other failure raises EEngineError;
  // the caller's transaction must then be rolled back.
  bool InsertMany(const std::vector<std::vector<std::string>>& rows, std::size_t count, std::vector<std::int64_t>& ids);
  int InsertBatchSize() const;
  enum class UpdateResult { Stored, Changed, Gone };
  // Stores the values into the record when its version is still `version`;
  // the stored record then has version + 1.
  UpdateResult Update(std::int64_t id, std::int64_t version, const std::vector<std::string>& values);
  // Removes the record when its version is still `version` (Stored);
  // otherwise leaves the file as it is and answers Changed or Gone.
  UpdateResult Remove(std::int64_t id, std::int64_t version);

  // Whether another user committed a change since the last call (or since
  // the file was opened).
  bool ChangedByOthers();
  // As ChangedByOthers, for a step of a walk served from records read
  // ahead: a reader without companion files (which looks at the files
  // before every read of the file) looks between reads at most once per
  // kSnapshotLookInterval.
  bool ChangedByOthersDuringWalk();
  // The change marker as last read: it moves only when other users commit,
  // so two equal readings mean nobody else changed the file in between.
  std::int64_t SeenDataVersion() const { return dataVersion_; }

  // A write transaction: it waits for other writers, sees every change
  // committed before it, and is rolled back unless committed. Reads inside it
  // take no further file locks. It waits as long as other writers keep
  // committing, and fails as busy only when one of them holds the file for
  // the whole busy timeout.
  class WriteTransaction {
   public:
    explicit WriteTransaction(DataFile& file);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    // Makes the changes durable; raises EEngineError when that fails.
    void Commit();

   private:
    DataFile& file_;
    bool open_ = false;
  };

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
  // The change marker as the file answers it now, leaving SeenDataVersion()
  // as it was.
  std::int64_t CurrentDataVersion();
  bool TakeChangeMarker();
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

  std::unique_ptr<ISqlConnection> db_;
  std::string path_;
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
  std::unique_ptr<ISqlStatement> listAfter_[2];
  std::unique_ptr<ISqlStatement> insertBatch_;  // InsertBatchSize() records at once
  std::unique_ptr<ISqlStatement> savepoint_, releaseSavepoint_, undoSavepoint_;  // around InsertMany  // ListAfter, ascending and descending
  std::unique_ptr<ISqlStatement> run_;
  std::string runWhere_;
  bool runDescending_ = false;
};

}  // namespace qdb::storage
