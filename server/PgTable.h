// One table on a database server, kept the way the suite's file tables are:
// the field definitions in a shared definitions table (qdb_fields), the
// records in a table of their own with an id, a version number per record
// and one text column per field named by position ("f0", "f1", ...; field
// names may be longer than the server's names), a unique index over the key
// columns, and a trigger that tells every listening connection of each
// change. Every value reaches the server as a bound parameter and every name
// is quoted as an identifier.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/PgConnection.h"
#include "server/PgLocation.h"
#include "storage/DataFile.h"
#include "storage/FieldList.h"
#include "storage/FilterLine.h"

namespace qdb::server {

class PgTable {
 public:
  using UpdateResult = storage::DataFile::UpdateResult;

  // Makes the table named by the location's fragment, with the fields and no
  // records, all at once or not at all (one transaction). Raises
  // EEngineError when the table exists, when no fields are given, or when
  // the server refuses.
  static void Create(const std::string& location, const storage::FieldList& fields);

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

  const storage::FieldList& Fields() const { return fields_; }
  // The location for messages (no password).
  const std::string& Shown() const { return location_.Shown(); }
  bool ReadOnly() const { return readOnly_; }
  const std::string& WhyReadOnly() const { return whyReadOnly_; }

  // The ids of the records that meet every condition, in key order (key
  // texts compared code point by code point, field by field), insertion
  // order when there are no key fields. A condition on a field the table
  // lacks raises EEngineError naming its line.
  std::vector<std::int64_t> ListIds(const std::vector<storage::FilterCondition>& conditions);
  // Whether the record exists and meets every condition.
  bool Matches(std::int64_t id, const std::vector<storage::FilterCondition>& conditions);
  // How many records meet the conditions, and the ids of the first and of
  // the last `ends` of them in view order (key order, reversed when
  // `descending`; `tail` in view order too), read in one snapshot. When the
  // two would overlap, `head` holds every id and `tail` is empty.
  // `snapshot` names the state of the server that was read: two equal
  // names mean no transaction that writes committed in between (on this
  // server: of any user, this one's own commits included).
  struct ViewEnds {
    int count = 0;
    std::vector<std::int64_t> head, tail;
    std::string snapshot;
  };
  ViewEnds ListEnds(const std::vector<storage::FilterCondition>& conditions, bool descending, int ends);
  // The ids of up to `limit` records after record `afterId` in view order,
  // with no conditions, provided that the server is still as in `snapshot`
  // (from ListEnds); answers false, with `out` left alone, when a change
  // was committed since or the record is gone.
  bool ListAfter(const std::string& snapshot, bool descending, std::int64_t afterId, int limit,
                 std::vector<std::int64_t>& out);
  // Reads the records with these ids in one statement, so that they are
  // one consistent snapshot: records[i] and found[i] (false when the record
  // is gone) for ids[i]; records may hold more entries, left over. Answers
  // ChangedByOthers().
  bool ReadBatch(const std::vector<std::int64_t>& ids, std::vector<storage::StoredRecord>& records,
                 std::vector<char>& found);
  // Reads a record; false when there is none with that id. With
  // othersChanged, also answers ChangedByOthers().
  bool Read(std::int64_t id, storage::StoredRecord& out, bool* othersChanged = nullptr);
  // The largest record id there is.
  std::int64_t LargestId();
  // The key values of a record in key order; false when it is gone.
  bool ReadKey(std::int64_t id, std::vector<std::string>& out);
  // The stored version of a record; nullopt when it is gone.
  std::optional<std::int64_t> Version(std::int64_t id);
  // The record whose key fields hold exactly these values (trailing blanks
  // already stripped); false when there is none.
  bool FindByKey(const std::vector<std::string_view>& keyValues, std::int64_t& id, storage::StoredRecord& out);

  // Stores a new record (version 1) and answers its id. A duplicate key
  // raises EEngineError naming the key values, and leaves a surrounding
  // write transaction usable.
  std::int64_t Insert(const std::vector<std::string>& values);
  // Stores the first `count` rows as new records, InsertBatchSize() of them
  // a statement, inside a write transaction the caller holds. Answers false,
  // and stores none of them, when one of their keys is taken (stored or
  // within the rows); the caller then stores them one by one to learn
  // which. `ids` receives the new records' ids. Any other failure raises
  // EEngineError; the caller's transaction must then be rolled back.
  bool InsertMany(const std::vector<std::vector<std::string>>& rows, std::size_t count, std::vector<std::int64_t>& ids);
  int InsertBatchSize() const;
  // Stores the values into the record when its version is still `version`
  // (the record then has version + 1); otherwise changes nothing and answers
  // Changed or Gone. A duplicate key raises EEngineError; a surrounding
  // write transaction can then only be rolled back.
  UpdateResult Update(std::int64_t id, std::int64_t version, const std::vector<std::string>& values);
  // Removes the record when its version is still `version`.
  UpdateResult Remove(std::int64_t id, std::int64_t version);

  // Whether another connection committed a change to the table since the
  // last call (or since the open). Costs no round trip to the server.
  bool ChangedByOthers();

  // A write transaction: rolled back unless committed. Writes inside it
  // wait for other users' writes to the same records, and the version
  // checks of Update and Remove see what those committed.
  class WriteTransaction {
   public:
    explicit WriteTransaction(PgTable& table);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    // Makes the changes durable; raises EEngineError when that fails, saying
    // so when the connection was lost before the server's answer came (the
    // changes may or may not be stored then).
    void Commit();

   private:
    PgTable& table_;
    bool open_ = false;
  };

  // The message a duplicate key raises (the same as for data files).
  std::string DuplicateKeyMessage(const std::vector<std::string>& values) const;

 private:
  PgTable(std::unique_ptr<PgConnection> connection, PgLocation location);
  void ReadDefinition();
  void Prepare();
  // The WHERE clause for the conditions, with its values appended to params
  // (numbered on from params.size() + 1). Empty without conditions.
  std::string WhereClause(const std::vector<storage::FilterCondition>& conditions, std::vector<std::string>& params);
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
  void CheckWritable() const;
  static void RefuseNul(const std::vector<std::string>& values, const std::string& shown);

  std::unique_ptr<PgConnection> db_;
  PgLocation location_;
  std::string quoted_;   // the table's name as an identifier
  std::string oid_;      // the table's object id, as text
  storage::FieldList fields_;
  bool readOnly_ = false;
  std::string whyReadOnly_;
  bool inTransaction_ = false;
};

}  // namespace qdb::server
