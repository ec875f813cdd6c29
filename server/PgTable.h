// One table on a database server, kept the way the suite's file tables are:
// the field definitions in a shared definitions table (qdb_fields), the
// records in a table of their own with an id, a version number per record
// and one text column per field named by position ("f0", "f1", ...; field
// names may be longer than the server's names), a unique index over the key
// columns, a trigger that tells every listening connection of each change,
// and triggers that keep the number of records in the counts table of the
// table's schema. Every value reaches the server as a bound parameter and
// every name is quoted as an identifier.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/PgConnection.h"
#include "server/PgLocation.h"
#include "storage/FieldList.h"
#include "storage/FilterLine.h"
#include "storage/TableStore.h"

namespace qdb::server {

class PgTable final : public storage::TableStore {
 public:
  // Makes the table named by the location's fragment, with the fields and no
  // records, all at once or not at all (one transaction). Raises
  // EEngineError when the table exists, when no fields are given, or when
  // the server refuses.
  static void Create(const std::string& location, const storage::FieldList& fields);

  // As Create, and opened for writing inside the transaction that makes
  // it, so that the table and what is stored into it appear together or not
  // at all: the first WriteTransaction on the store continues that
  // transaction and its commit makes the table; a rollback, a failure, or
  // the store going first leaves no table. Other creations of tables in the
  // database wait for it meanwhile.
  static std::unique_ptr<PgTable> CreateUncommitted(const std::string& location, const storage::FieldList& fields);

  // Opens a table this suite made. Raises EEngineError when the server
  // cannot be reached, the table is missing, or it lacks what the store
  // needs: its field definitions, the id, version and value columns (text
  // sorting by code point), the unique index over the key columns, or the
  // change trigger.
  //
  // A table this user may not change (no permission, or a read-only
  // server) is opened for reading when writing was asked for; ReadOnly()
  // then answers true and WhyReadOnly() says why.
  static std::unique_ptr<PgTable> Open(const std::string& location, bool readOnly);

  // As Open, over one connection; a missing table is first made with the
  // fields `definition` answers, unless `readOnly` or the definition is
  // empty (an error says which). When another user makes it meanwhile,
  // theirs is opened.
  static std::unique_ptr<PgTable> OpenOrCreate(const PgLocation& where, bool readOnly,
                                               const std::function<storage::FieldList()>& definition);

  const storage::FieldList& Fields() const override { return fields_; }
  // The location for messages (no password).
  bool KeepsItsDefinition() const override { return true; }
  const std::string& Path() const override { return location_.Shown(); }
  const std::string& Shown() const { return location_.Shown(); }
  bool ReadOnly() const override { return readOnly_; }
  const std::string& WhyReadOnly() const override { return whyReadOnly_; }

  // One REPEATABLE READ READ ONLY transaction, open until ReleaseMoment:
  // every statement meanwhile runs in it, notices that arrive are left for
  // the first look after the release, and writes are refused. Its BEGIN
  // travels with the first statement. Raises EEngineError while a write
  // transaction is open or a moment is held already.
  // Answers true: a notice of a commit made before the moment may still be
  // on its way.
  bool HoldMoment() override;
  void ReleaseMoment() noexcept override;
  bool HoldsMoment() const override { return momentHeld_; }

  // The number kept in the counts table of the table's schema, when the
  // table's statement triggers keep it there and this user may read it.
  std::optional<std::int64_t> KeptCount() override;
  std::int64_t CountRecords(const storage::FilterSql& filter) override;
  // Counts the records with the table locked against writers, so that the
  // number agrees with what the triggers add from then on; a table whose
  // number was kept the earlier way (by name) or not at all gets the
  // triggers first, when this user owns it.
  bool RepairCount(std::string* why = nullptr) noexcept override;
  // The triggers that keep the number and tell of changes, the number's row
  // and, when it disagrees with the records, the difference; the indexes
  // through the server's index checks when its amcheck extension is
  // installed (and this user may run them).
  std::vector<Problem> IntegrityProblems() override;

  // Checks that every condition names a field of the table (raising
  // EEngineError naming the first line that does not) and keeps them; the
  // calls below build their statements from the conditions kept.
  storage::FilterSql BuildFilter(const std::vector<storage::FilterCondition>& conditions) const override;

  // Key order compares key texts code point by code point, field by field.
  std::vector<std::int64_t> ListIds(const storage::FilterSql& filter) override;
  bool Matches(std::int64_t id, const storage::FilterSql& filter) override;
  // The snapshot answered names the server's state as this object saw it
  // last: a newer ListEnds makes every older snapshot stale, and so does
  // any commit on the server (this user's own included), which is safe.
  ViewEnds ListEnds(const storage::FilterSql& filter, bool descending, int ends) override;
  bool ListAfter(const Snapshot& snapshot, bool descending, std::int64_t afterId, int limit,
                 std::vector<std::int64_t>& out) override;
  // One statement compares the snapshot, lists the ids and reads their
  // records. Once a walk reads long batches, the server reads the records
  // of the next few ahead, in one statement, while the caller handles this
  // one; they are dropped when anything else is asked of the server first.
  bool ListAfterReading(const Snapshot& snapshot, bool descending, std::int64_t afterId, int limit,
                        const storage::FilterSql& unfiltered, std::vector<std::int64_t>& out,
                        std::vector<storage::StoredRecord>& records, std::vector<char>& found, bool& changed) override;
  // One statement reads the batch along the key index; when the table is
  // no longer as the view has it, one more reads every record by its id.
  bool ReadBatch(const std::vector<std::int64_t>& ids, const storage::FilterSql& filter, bool descending,
                 std::vector<storage::StoredRecord>& records, std::vector<char>& found,
                 bool lookUpEach = false) override;
  // othersChanged is answered from the notices that arrived, with no round
  // trip of its own.
  bool Read(std::int64_t id, storage::StoredRecord& out, bool* othersChanged = nullptr) override;
  std::int64_t LargestId() override;
  bool ReadKey(std::int64_t id, std::vector<std::string>& out) override;
  std::optional<std::int64_t> Version(std::int64_t id) override;
  bool FindByKey(const std::vector<std::string_view>& keyValues, std::int64_t& id,
                 storage::StoredRecord& out) override;

  // A duplicate key leaves a surrounding write transaction usable.
  //
  // The first write of a transaction, when it is an insert into a table
  // with key fields, answers at once with an id reserved beforehand and is
  // sent with the transaction's next statement, its commit say, so that a
  // post costs one round trip. Its duplicate-key refusal is then raised by
  // that next call (the commit stores nothing), and the transaction can only
  // be rolled back. Ids drawn beforehand follow each user's order of
  // storing, not everyone's; a table without key fields, ordered by id,
  // never has them.
  std::int64_t Insert(const std::vector<std::string>& values) override;
  // InsertBatchSize() rows a statement.
  bool InsertMany(const std::vector<std::vector<std::string>>& rows, std::size_t count,
                  std::vector<std::int64_t>& ids) override;
  int InsertBatchSize() const override;
  // A duplicate key raises EEngineError; a surrounding write transaction
  // can then only be rolled back.
  UpdateResult Update(std::int64_t id, std::int64_t version, const std::vector<std::string>& values) override;
  UpdateResult Remove(std::int64_t id, std::int64_t version) override;

  // Reads only the notices that already arrived: no round trip.
  bool ChangedByOthers() override;
  bool ChangedByOthersDuringWalk() override;
  // Counts the looks that found another user's notice.
  std::int64_t SeenDataVersion() const override { return seenDataVersion_; }
  // Notices come after the commit they tell of.
  bool NoticesLag() const override { return true; }

  // The message a duplicate key raises (the same as for data files).
  std::string DuplicateKeyMessage(const std::vector<std::string>& values) const;

 protected:
  // Writes inside the transaction wait for other users' writes to the same
  // records, and the version checks of Update and Remove see what those
  // committed. A commit whose answer the lost connection never brought says
  // the changes may or may not have reached the server.
  void BeginWrite() override;
  void CommitWrite() override;
  void RollbackWrite() noexcept override;

 private:
  PgTable(std::unique_ptr<PgConnection> connection, PgLocation location);
  // The checks and preparations of an open, on the connection held.
  void OpenHere(bool readOnly);
  // The table's object id; empty when there is no such table.
  std::string FindTable();
  void ReadDefinition();
  void Prepare();
  // The WHERE clause for the conditions, with its values appended to params
  // (numbered on from params.size() + 1). Empty without conditions.
  std::string WhereClause(const std::vector<storage::FilterCondition>& conditions,
                          std::vector<std::string>& params) const;
  // Runs `body` in one snapshot of the server (a read-only transaction of
  // its own, or the write transaction already open).
  template <typename Body>
  void InSnapshot(Body&& body);
  // The ids of up to `limit` records (all when negative) meeting the
  // conditions, in view order.
  std::vector<std::int64_t> ListOrdered(const std::vector<storage::FilterCondition>& conditions, bool descending,
                                        int limit);
  void TakeRow(const PgResult& result, int row, int first, storage::StoredRecord& out) const;
  [[noreturn]] void Fail(const std::string& action, const PgError& error, bool write = false) const;
  std::string ReadOnlyMessage() const;
  // Raises EEngineError when the table is read-only or a moment is held.
  void CheckWritable() const;
  // The kept number of records, read in the statement's snapshot.
  std::optional<std::int64_t> ReadKeptCount();
  // How many records meet the conditions (WHERE clause and its values).
  std::int64_t CountWhere(const std::string& where, const std::vector<std::string>& params);
  static void RefuseNul(const std::vector<std::string>& values, const std::string& shown);
  // Keeps the key of a record this user stored (in `storing_` while a
  // transaction is open).
  void KeepOwnKey(std::int64_t id, const std::vector<std::string>& values);

  std::unique_ptr<PgConnection> db_;
  PgLocation location_;
  std::string quoted_;   // the table's name as an identifier
  std::string oid_;      // the table's object id, as text
  storage::FieldList fields_;
  bool readOnly_ = false;
  std::string whyReadOnly_;
  bool inTransaction_ = false;
  bool momentHeld_ = false;
  // The schema that holds the table, and the counts table beside it
  // (quoted, in full).
  std::string schema_;
  std::string countsTable_;
  // The table's number of records is kept in countsTable_ by its triggers,
  // and this user may read it.
  bool counted_ = false;
  bool creating_ = false;  // the transaction of CreateUncommitted is still open
  std::int64_t seenDataVersion_ = 0;
  // The server's snapshot as the last ListEnds read it, and the number
  // that ListEnds handed out with it.
  std::string listedSnapshot_;
  std::int64_t listedSequence_ = 0;
  // The key of the record this user stored last (id 0: none), as the view
  // placed it: ReadKey answers it without a round trip until another user's
  // change is noticed. `storing_` is the one the open transaction wrote.
  struct OwnKey {
    std::int64_t id = 0;
    std::vector<std::string> key;
  };
  OwnKey stored_, storing_;
  // When a walk last looked for other users' notices.
  std::chrono::steady_clock::time_point lastWalkLook_{};

  // The id sequence, as the server names it: empty when this user may not
  // draw from it (or the table has no key fields, where ids give the order
  // of insertion), and inserts wait for the server to number them.
  std::string sequence_;
  // Ids drawn from the sequence and not used yet, and how many the next
  // draw takes (more as a session goes on storing).
  std::vector<std::int64_t> spareIds_;
  int nextDraw_ = 1;
  // The open transaction wrote (or queued a write).
  bool wrote_ = false;
  // An insert waits to be sent with the transaction's next statement, with
  // these values.
  bool insertQueued_ = false;
  std::vector<std::string> queuedValues_;
  // The queued insert's refusal, once its result came: the transaction can
  // only be rolled back.
  std::string refused_;
  // The records after a walk's last batch that the server reads ahead:
  // the listing they belong to, the record the next batch starts after,
  // and the first of them not handed out yet.
  struct Ahead {
    std::int64_t sequence = 0;
    bool descending = false;
    std::int64_t afterId = 0;
    int next = 0;
  } ahead_;
  // Draws an id for an insert, or answers 0 when none can be drawn.
  std::int64_t SpareId();
};

}  // namespace qdb::server
