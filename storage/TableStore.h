// Where an open table's records are kept, as the engine sees it: a data file
// (DataFile) or a table on a database server. The engine keeps the cursor,
// the view and the editing state; a store answers record ids in view order,
// reads and writes records by id with a version each, and tells whether
// other users committed. Every failure raises EEngineError with a message a
// user can act on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/FieldList.h"
#include "storage/FilterLine.h"

namespace qdb::storage {

// One stored record as read in one statement: its version and its values
// in field order.
struct StoredRecord {
  std::int64_t version = 0;
  std::vector<std::string> values;
  // Set when a value is one the engine would never have stored (longer than
  // its field, or holding a NUL): the store is damaged there, and the record
  // must not be served.
  std::string damage;
};

class TableStore {
 public:
  virtual ~TableStore() = default;

  virtual const FieldList& Fields() const = 0;
  // Where the table lives, as messages show it (never with a password).
  virtual const std::string& Path() const = 0;
  // Whether the table is open for reading only, asked for or not.
  virtual bool ReadOnly() const = 0;
  // Why a table opened for writing can only be read, to follow "Cannot ...: ";
  // empty when reading only was asked for or the table can be written.
  virtual const std::string& WhyReadOnly() const = 0;

  // ---- One moment for a walk ----
  // Holds the table as it stands now until ReleaseMoment: every read
  // answers what was stored at this moment, and ChangedByOthers answers
  // false meanwhile (other users' commits in the meantime are told after the
  // release). Writes are refused while a moment is held. A store that finds
  // it cannot keep the moment any longer (a data file read as it lies on
  // disk, once a writer came by) raises EEngineError with
  // ChangedWhileReadMessage() at the next read instead of answering from
  // another moment. Raises EEngineError when the moment cannot be taken.
  // Answers ChangedByOthers() up to the moment: false only when nobody
  // else committed since the last look, so that what was read since is
  // still what the moment holds (a store that cannot tell answers true).
  virtual bool HoldMoment() = 0;
  // Ends the moment. A store that can tell only now that its moment was not
  // kept through the last read raises EEngineError with
  // ChangedWhileReadMessage() (the moment is ended all the same); any other
  // failure is left to the next operation to report.
  virtual void ReleaseMoment() = 0;
  virtual bool HoldsMoment() const = 0;

  // ---- The kept count: a hint ----
  // The number of records the store keeps so that an open need not count
  // them; nullopt when it keeps none it trusts (none kept, or not kept by
  // the triggers this suite makes). Another program can leave it wrong
  // (a statement that removes records without firing delete triggers, a
  // restore, a hand edit), so it only ever saves time: whatever it says,
  // the records decide what is shown.
  virtual std::optional<std::int64_t> KeptCount() = 0;
  // The number of records that meet the filter, counted now.
  virtual std::int64_t CountRecords(const FilterSql& filter) = 0;
  // The kept count when nothing says it may be wrong: no program but this
  // suite has changed the records since it was last known right. nullopt
  // when the store cannot tell (it then has to count).
  virtual std::optional<std::int64_t> TrustedCount() { return std::nullopt; }
  // Puts the kept count right (counted again inside a write transaction),
  // and the triggers that keep it, where this user may write. Answers
  // whether it did; `why` then says why not. Never raises.
  virtual bool RepairCount(std::string* why = nullptr) noexcept = 0;
  // What the store's own checks of its structures find (empty when they
  // find nothing wrong). The kept count itself is not compared here: the
  // caller compares KeptCount() with the records it reads.
  struct Problem {
    std::string text;
    bool ofTheCount = false;  // RepairCount puts it right
  };
  virtual std::vector<Problem> IntegrityProblems() = 0;

  // Whether the table's field definitions are kept where its records are,
  // with no file beside it that a schema could be saved to (a server table).
  virtual bool KeepsItsDefinition() const { return false; }

  // The store's form of a set of filter conditions (all must hold), passed
  // back to the calls below. Raises EEngineError naming a line whose field
  // the table does not have.
  virtual FilterSql BuildFilter(const std::vector<FilterCondition>& conditions) const = 0;

  // Names what a read saw: two equal names mean nobody else committed in
  // between (commits of this user do not count).
  using Snapshot = std::pair<std::uint64_t, std::int64_t>;

  // The ids of the records that meet the filter, in key order (insertion
  // order when the table has no key fields).
  virtual std::vector<std::int64_t> ListIds(const FilterSql& filter) = 0;
  // How many records meet the filter, and the ids of the first and of the
  // last `ends` of them in view order (key order, reversed when
  // `descending`; `tail` in view order too), read in one snapshot. When the
  // two would overlap, `head` holds every id and `tail` is empty. Without a
  // filter the count may be the kept one; when the ends show that it is
  // wrong (EndsAgree), the records are counted in the same snapshot and
  // `countWasWrong` is set, so that the caller can have it put right.
  struct ViewEnds {
    int count = 0;
    std::vector<std::int64_t> head, tail;
    Snapshot snapshot;
    bool countWasWrong = false;
  };
  virtual ViewEnds ListEnds(const FilterSql& filter, bool descending, int ends) = 0;
  // The ids of up to `limit` records after record `afterId` in view order,
  // with no filter, provided that the table is still as in `snapshot` (from
  // ListEnds); answers false, with `out` left alone, when another user
  // committed since or the record is gone.
  virtual bool ListAfter(const Snapshot& snapshot, bool descending, std::int64_t afterId, int limit,
                         std::vector<std::int64_t>& out) = 0;
  // ListAfter, and the records listed read as ReadBatch reads them (with
  // `unfiltered`, the store's form of no conditions), in the same snapshot,
  // so that a walk going on past the ids a view holds reads them once;
  // `changed` then answers ChangedByOthers() for that moment. A store that
  // cannot do both in one read does them one after the other.
  virtual bool ListAfterReading(const Snapshot& snapshot, bool descending, std::int64_t afterId, int limit,
                                const FilterSql& unfiltered, std::vector<std::int64_t>& out,
                                std::vector<StoredRecord>& records, std::vector<char>& found, bool& changed) {
    if (!ListAfter(snapshot, descending, afterId, limit, out)) return false;
    changed = ReadBatch(out, unfiltered, descending, records, found);
    return true;
  }
  // Whether the record with the id exists and meets the filter.
  virtual bool Matches(std::int64_t id, const FilterSql& filter) = 0;
  // Reads a record; false when there is none with that id. With
  // othersChanged, also answers ChangedByOthers() for the same moment.
  virtual bool Read(std::int64_t id, StoredRecord& out, bool* othersChanged = nullptr) = 0;
  // Reads the records with these ids as one consistent snapshot:
  // records[i] and found[i] (false when the record is gone) for ids[i];
  // records may hold more entries, left over. The ids are expected to follow
  // each other in view order for `filter` and `descending`; `lookUpEach`
  // says few records meet the filter, so each is best looked up by id.
  // Answers ChangedByOthers() for the same moment.
  virtual bool ReadBatch(const std::vector<std::int64_t>& ids, const FilterSql& filter, bool descending,
                         std::vector<StoredRecord>& records, std::vector<char>& found, bool lookUpEach = false) = 0;
  // The largest record id there is: about the number of records ever
  // stored, found without counting them.
  virtual std::int64_t LargestId() = 0;
  // The key values of a record in key order; false when it is gone.
  virtual bool ReadKey(std::int64_t id, std::vector<std::string>& out) = 0;
  // The stored version of a record; nullopt when it is gone.
  virtual std::optional<std::int64_t> Version(std::int64_t id) = 0;
  // The record whose key fields hold exactly these values (trailing blanks
  // already stripped); false when there is none.
  virtual bool FindByKey(const std::vector<std::string_view>& keyValues, std::int64_t& id, StoredRecord& out) = 0;

  // Stores a new record (version 1) and answers its id; a duplicate key
  // raises EEngineError naming the key values.
  virtual std::int64_t Insert(const std::vector<std::string>& values) = 0;
  // Stores the first `count` rows as new records inside a write transaction
  // the caller holds. Answers false, and stores none of them, when one of
  // their keys is taken (stored or within the rows); the caller then stores
  // them one by one to learn which. `ids` receives the new records' ids. Any
  // other failure raises EEngineError; the caller's transaction must then be
  // rolled back.
  virtual bool InsertMany(const std::vector<std::vector<std::string>>& rows, std::size_t count,
                          std::vector<std::int64_t>& ids) = 0;
  // How many rows InsertMany stores with one statement.
  virtual int InsertBatchSize() const = 0;
  enum class UpdateResult { Stored, Changed, Gone };
  // Stores the values into the record when its version is still `version`;
  // the stored record then has version + 1.
  virtual UpdateResult Update(std::int64_t id, std::int64_t version, const std::vector<std::string>& values) = 0;
  // Removes the record when its version is still `version` (Stored);
  // otherwise leaves it as it is and answers Changed or Gone.
  virtual UpdateResult Remove(std::int64_t id, std::int64_t version) = 0;

  // Whether another user committed a change since the last call (or since
  // the table was opened).
  virtual bool ChangedByOthers() = 0;
  // As ChangedByOthers, for a step of a walk served from records read
  // ahead, where a store may look less often.
  virtual bool ChangedByOthersDuringWalk() = 0;
  // A marker that moves only when other users commit, as last read.
  virtual std::int64_t SeenDataVersion() const = 0;
  // Whether another user's commit can be read before ChangedByOthers tells
  // of it (a server's notices come a moment after the commit); the engine
  // then compares the versions of records it reads again. A data file reads
  // its change marker with every read, so it never needs that.
  virtual bool NoticesLag() const { return false; }

  // A write transaction: it waits for other writers, sees every change
  // committed before it, and is rolled back unless committed.
  class WriteTransaction {
   public:
    explicit WriteTransaction(TableStore& store) : store_(store) {
      store_.BeginWrite();
      open_ = true;
    }
    ~WriteTransaction() {
      if (open_) store_.RollbackWrite();
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    // Makes the changes durable; raises EEngineError when that fails (the
    // transaction is then rolled back).
    void Commit() {
      store_.CommitWrite();
      open_ = false;
    }

   private:
    TableStore& store_;
    bool open_ = false;
  };

 protected:
  // The steps of WriteTransaction. RollbackWrite never raises: a store that
  // cannot roll back has dropped the changes by itself.
  virtual void BeginWrite() = 0;
  virtual void CommitWrite() = 0;
  virtual void RollbackWrite() noexcept = 0;
};

// Whether ends listed for `ends` ids at each end fit their count: every id
// when the count is at most 2 * ends, else `ends` ids at each end with none
// in both. A count outside 0 ... INT_MAX never fits.
bool EndsAgree(std::int64_t count, const std::vector<std::int64_t>& head, const std::vector<std::int64_t>& tail,
               int ends);

// The refusal of a walk whose table changed under it where the store could
// not hold its moment.
std::string ChangedWhileReadMessage(const std::string& shown);

// Opens the store of the table an engine's AccessFile names. When the table
// does not exist and may be created (not `readOnly`), it is first created
// with the fields `definition` answers; an empty definition, or a read-only
// open, leaves it missing with an error saying so. Raises EEngineError.
using StoreOpener = std::function<std::unique_ptr<TableStore>(const std::string& location, bool readOnly,
                                                              const std::function<FieldList()>& definition)>;

}  // namespace qdb::storage
