// The server store's ways of saving round trips, each where it could go
// wrong: a transaction's first insert sent with its next statement (with an
// id drawn beforehand), and the next batch of a long walk read ahead while
// the caller handles the last one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "core/Exceptions.h"
#include "server/PgTable.h"
#include "storage/Engine.h"
#include "tests/server/PgScratchTables.h"
#include "tests/server/PgTestServer.h"

namespace qdb::server {
namespace {

using storage::FieldDef;
using storage::FieldList;
using storage::StoredRecord;
using storage::TableStore;
using test::ThrownBy;

std::string Code(int n) {
  return test::FourDigitCode(n);
}

std::unique_ptr<PgTable> NewTable(const std::string& location, bool keyed = true) {
  PgTable::Create(location, test::KeyAndValueFields("Code", 6, "Note", 10, keyed));
  return PgTable::Open(location, false);
}

// Stores a record as the engine's post does: alone in a transaction.
std::int64_t Post(PgTable& table, const std::vector<std::string>& values) {
  TableStore::WriteTransaction transaction(table);
  const std::int64_t id = table.Insert(values);
  transaction.Commit();
  return id;
}

// The Code of every record, in key order.
std::vector<std::string> Codes(PgTable& table) {
  std::vector<std::string> codes;
  StoredRecord record;
  for (const std::int64_t id : table.ListIds({})) {
    EXPECT_TRUE(table.Read(id, record));
    codes.push_back(record.values[0]);
  }
  return codes;
}

TEST(PgRoundTrips, FirstInsertOfATransactionIsRefusedByItsNextCallAndNothingOfItIsStored) {
  test::PgScratchTables tables;
  const std::string location = tables.Location("Queued");
  auto table = NewTable(location);
  Post(*table, {"taken", "old"});
  const std::string duplicate = table->DuplicateKeyMessage({"taken", "new"});
  StoredRecord record;
  const struct Case {
    const char* what;
    // What the transaction does after its refused first insert; raises the
    // refusal, or nothing.
    std::function<void()> next;
  } cases[] = {
      {"the commit alone", [] {}},
      {"a read", [&] { table->Read(table->ListIds({}).front(), record); }},
      {"another insert", [&] { table->Insert({"fresh", "x"}); }},
      {"a batch of inserts",
       [&] {
         std::vector<std::int64_t> ids;
         table->InsertMany({{"many1", ""}, {"many2", ""}}, 2, ids);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      TableStore::WriteTransaction transaction(*table);
      table->Insert({"taken", "new"});
      const std::string next = ThrownBy(c.next);
      EXPECT_TRUE(next == duplicate || next == "(nothing was raised)") << next;
      // A refusal that came already refuses the commit too: what the
      // transaction did after it must not be stored.
      EXPECT_EQ(ThrownBy([&] { transaction.Commit(); }), duplicate);
    }
    EXPECT_EQ(Codes(*table), std::vector<std::string>{"taken"});
    // The store goes on as usual.
    const std::int64_t id = Post(*table, {"after", "1"});
    ASSERT_TRUE(table->Read(id, record));
    EXPECT_EQ(record.values, (std::vector<std::string>{"after", "1"}));
    ASSERT_EQ(table->Remove(id, 1), TableStore::UpdateResult::Stored);
  }
}

TEST(PgRoundTrips, QueuedInsertIsSeenByTheRestOfItsTransactionAndGoneWithItsRollback) {
  test::PgScratchTables tables;
  const std::string location = tables.Location("QueuedSeen");
  auto table = NewTable(location);
  auto other = PgTable::Open(location, true);
  StoredRecord record;
  std::vector<std::string> key;
  {
    TableStore::WriteTransaction transaction(*table);
    const std::int64_t id = table->Insert({"mine", "1"});
    ASSERT_TRUE(table->Read(id, record));
    EXPECT_EQ(record.values, (std::vector<std::string>{"mine", "1"}));
    EXPECT_EQ(record.version, 1);
    // Not committed: nobody else sees it; then rolled back.
    EXPECT_TRUE(other->ListIds({}).empty());
  }
  EXPECT_TRUE(Codes(*table).empty());
  {
    // Rolled back before anything was sent.
    TableStore::WriteTransaction transaction(*table);
    table->Insert({"unsent", "2"});
  }
  EXPECT_TRUE(Codes(*other).empty());
  // The ids a user is handed stay usable after both.
  const std::int64_t id = Post(*table, {"kept", "3"});
  ASSERT_TRUE(other->Read(id, record));
  EXPECT_EQ(record.values, (std::vector<std::string>{"kept", "3"}));
  ASSERT_TRUE(other->ReadKey(id, key));
  EXPECT_EQ(key, std::vector<std::string>{"kept"});
}

TEST(PgRoundTrips, TwoUsersStoringInTurnKeepTheOrderOfATableWithoutKeyFields) {
  test::PgScratchTables tables;
  const std::string location = tables.Location("Arrival");
  auto mine = NewTable(location, /*keyed=*/false);
  auto theirs = PgTable::Open(location, false);
  std::vector<std::string> expected;
  for (int round = 0; round < 6; ++round) {
    for (PgTable* user : {mine.get(), theirs.get()}) {
      expected.push_back(Code(static_cast<int>(expected.size())));
      Post(*user, {expected.back(), ""});
    }
  }
  EXPECT_EQ(Codes(*mine), expected);
}

TEST(PgRoundTrips, UserWhoMayNotDrawIdsStillStores) {
  test::PgScratchTables tables;
  const std::string location = tables.Location("NoDraw");
  const std::string name = PgLocation::Parse(location).Table();
  NewTable(location);
  auto admin = test::PgAdmin();
  const std::string user = admin->QuoteIdentifier(test::PgSetting("QDB_PG_PASSWORD_USER"));
  // Every right on the table, none on the sequence that numbers it.
  admin->Exec("GRANT SELECT ON qdb_fields, qdb_table_counts TO " + user);
  admin->Exec("GRANT SELECT, INSERT, UPDATE, DELETE ON " + admin->QuoteIdentifier(name) + " TO " + user);
  auto table = PgTable::Open(
      test::PgLocationOf(name, "user=" + test::PgSetting("QDB_PG_PASSWORD_USER") + "&password=" +
                                   test::PgSetting("QDB_PG_PASSWORD")),
      false);
  ASSERT_FALSE(table->ReadOnly()) << table->WhyReadOnly();
  for (int n = 0; n < 3; ++n) Post(*table, {Code(n), ""});
  EXPECT_EQ(ThrownBy([&] { Post(*table, {Code(1), "again"}); }), table->DuplicateKeyMessage({Code(1), "again"}));
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{Code(0), Code(1), Code(2)}));
}

// A table of `count` records c0000 ... stored out of key order.
std::unique_ptr<PgTable> FilledTable(const std::string& location, int count) {
  auto table = NewTable(location);
  std::vector<std::vector<std::string>> rows;
  for (int n = count - 1; n >= 0; --n) rows.push_back({Code(n), "n" + std::to_string(n)});
  std::vector<std::int64_t> ids;
  TableStore::WriteTransaction transaction(*table);
  EXPECT_TRUE(table->InsertMany(rows, rows.size(), ids));
  transaction.Commit();
  return table;
}

TEST(PgRoundTrips, WalkReadingAheadAnswersEachBatchAsReadingItThenWould) {
  test::PgScratchTables tables;
  constexpr int kRecords = 1300;
  auto table = FilledTable(tables.Location("Ahead"), kRecords);
  const std::vector<std::int64_t> all = table->ListIds({});
  for (const bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    std::vector<std::int64_t> order = all;
    if (descending) std::reverse(order.begin(), order.end());
    const TableStore::ViewEnds ends = table->ListEnds({}, descending, 4);
    // Batches as a long walk asks for them: growing, then as long as they
    // get, and one asking for less than was read ahead.
    std::size_t at = 4;
    for (const int limit : {128, 256, 512, 100, 512}) {
      SCOPED_TRACE("a batch of " + std::to_string(limit) + " from " + std::to_string(at));
      std::vector<std::int64_t> ids;
      std::vector<StoredRecord> records;
      std::vector<char> found;
      bool changed = true;
      ASSERT_TRUE(table->ListAfterReading(ends.snapshot, descending, order[at - 1], limit, {}, ids, records, found,
                                          changed));
      const std::size_t end = std::min(order.size(), at + static_cast<std::size_t>(limit));
      ASSERT_EQ(ids, std::vector<std::int64_t>(order.begin() + static_cast<std::ptrdiff_t>(at),
                                               order.begin() + static_cast<std::ptrdiff_t>(end)));
      EXPECT_FALSE(changed);
      for (std::size_t i = 0; i < ids.size(); ++i) {
        const int n = descending ? kRecords - 1 - static_cast<int>(at + i) : static_cast<int>(at + i);
        ASSERT_EQ(records[i].values, (std::vector<std::string>{Code(n), "n" + std::to_string(n)}));
      }
      at = end;
    }
    EXPECT_EQ(at, order.size());
  }
}

TEST(PgRoundTrips, RecordsReadAheadAreNotServedOnceThisUserAskedAnythingElse) {
  test::PgScratchTables tables;
  const std::string location = tables.Location("AheadDropped");
  auto table = FilledTable(location, 700);
  const struct Case {
    const char* what;
    int servedFirst;  // records handed out of those read ahead before the change
    // Done to the first record of the batch after them.
    std::function<void(std::int64_t id)> between;
  } cases[] = {
      {"an edit, while they are still on their way", 0,
       [&](std::int64_t id) {
         StoredRecord record;
         ASSERT_TRUE(table->Read(id, record));
         ASSERT_EQ(table->Update(id, record.version, {record.values[0], "mine"}), TableStore::UpdateResult::Stored);
       }},
      {"a delete, after some of them were handed out", 128,
       [&](std::int64_t id) {
         StoredRecord record;
         ASSERT_TRUE(table->Read(id, record));
         ASSERT_EQ(table->Remove(id, record.version), TableStore::UpdateResult::Stored);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::int64_t> now = table->ListIds({});
    const TableStore::ViewEnds ends = table->ListEnds({}, false, 2);
    std::vector<std::int64_t> ids;
    std::vector<StoredRecord> records;
    std::vector<char> found;
    bool changed = false;
    ASSERT_TRUE(table->ListAfterReading(ends.snapshot, false, now[1], 256, {}, ids, records, found, changed));
    std::size_t at = 2 + 256;
    if (c.servedFirst > 0) {
      ids.clear();
      ASSERT_TRUE(
          table->ListAfterReading(ends.snapshot, false, now[at - 1], c.servedFirst, {}, ids, records, found, changed));
      ASSERT_EQ(ids.size(), static_cast<std::size_t>(c.servedFirst));
      at += ids.size();
    }
    c.between(now[at]);
    ids.clear();
    // This user's own commit ends the listing; had the records read ahead
    // been served, they would show the record as it was.
    EXPECT_FALSE(table->ListAfterReading(ends.snapshot, false, now[at - 1], 512, {}, ids, records, found, changed));
    EXPECT_TRUE(ids.empty());
  }
}

TEST(PgRoundTrips, EngineWalkOverALargeTableMeetsEveryRecordOnceInKeyOrder) {
  test::PgScratchTables tables;
  const std::string location = tables.Location("EngineWalk");
  constexpr int kRecords = 2500;
  FilledTable(location, kRecords);
  storage::Engine engine([](const std::string& where, bool readOnly, const std::function<FieldList()>& definition) {
    return std::unique_ptr<TableStore>(PgTable::OpenOrCreate(PgLocation::Parse(where), readOnly, definition));
  });
  engine.SetAccessFile(location);
  ASSERT_TRUE(engine.Open().AsBoolean()) << engine.GetLastError().AsString();
  engine.First();
  for (int n = 0; n < kRecords; ++n) {
    ASSERT_EQ(engine.GetFieldValue("Code").AsString(), Code(n));
    ASSERT_EQ(engine.GetFieldValue("Note").AsString(), "n" + std::to_string(n));
    // Halfway, this user's post lands ahead of the walk; the walk meets it.
    if (n == kRecords / 2) {
      engine.Append();
      engine.SetFieldValue("Code", Code(kRecords));
      engine.SetFieldValue("Note", std::string("n") + std::to_string(kRecords));
      ASSERT_TRUE(engine.Post().AsBoolean()) << engine.GetLastError().AsString();
      engine.MoveTo(n + 1);
      ASSERT_EQ(engine.GetFieldValue("Code").AsString(), Code(n));
    }
    engine.Next();
  }
  // The last record: the one posted.
  EXPECT_EQ(engine.GetFieldValue("Code").AsString(), Code(kRecords));
  EXPECT_EQ(engine.GetRecNo().AsInteger(), kRecords + 1);
  EXPECT_TRUE(engine.GetEof().AsBoolean());
}

}  // namespace
}  // namespace qdb::server
