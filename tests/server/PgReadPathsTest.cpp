// The server store's short ways, each where it could go wrong: the number of
// records kept beside a table however records come and go (tests/server/
// PgCountTest.cpp has where it cannot be used), a batch read along the key
// index while the view is behind the table, and a walk's next ids read with
// their records in one statement while the listing still holds.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "core/Exceptions.h"
#include "server/PgTable.h"
#include "tests/server/PgScratchTables.h"
#include "tests/server/PgTestServer.h"

namespace qdb::server {
namespace {

using storage::FieldDef;
using storage::FieldList;
using storage::StoredRecord;
using storage::TableStore;

std::string Code(int n) { return "c" + std::to_string(100 + n); }

// A table of records c100 ... c1<count-1> (notes "n<i>"), stored out of key
// order, opened for writing.
std::unique_ptr<PgTable> FilledTable(const std::string& location, int count) {
  PgTable::Create(location, test::KeyAndValueFields("Code", 6, "Note", 10));
  auto table = PgTable::Open(location, false);
  std::vector<std::vector<std::string>> rows;
  for (int i = count - 1; i >= 0; --i) rows.push_back({Code(i), "n" + std::to_string(i)});
  std::vector<std::int64_t> ids;
  TableStore::WriteTransaction transaction(*table);
  EXPECT_TRUE(table->InsertMany(rows, rows.size(), ids));
  transaction.Commit();
  return table;
}

long long CountOf(server::PgConnection& admin, const std::string& table) {
  return admin.Exec("SELECT count(*) FROM " + admin.QuoteIdentifier(table)).Int(0, 0);
}

TEST(PgReadPaths, KeptNumberOfRecordsFollowsEveryWayRecordsComeAndGo) {
  test::PgScratchTables tables;
  const std::string location = tables.Location("Counted");
  const std::string name = PgLocation::Parse(location).Table();
  auto table = FilledTable(location, 3);
  auto admin = test::PgAdmin();
  const std::string quoted = admin->QuoteIdentifier(name);
  std::int64_t removable = 0;
  const struct Step {
    const char* what;
    std::function<void()> act;
  } steps[] = {
      {"a post", [&] { removable = table->Insert({"a", "1"}); }},
      {"two posts in one transaction",
       [&] {
         TableStore::WriteTransaction transaction(*table);
         table->Insert({"b", "2"});
         table->Insert({"c", "3"});
         transaction.Commit();
       }},
      {"a transaction rolled back",
       [&] {
         TableStore::WriteTransaction transaction(*table);
         table->Insert({"x", "gone"});
       }},
      {"a duplicate key refused", [&] { test::ThrownBy([&] { table->Insert({"a", "again"}); }); }},
      {"records stored together",
       [&] {
         std::vector<std::vector<std::string>> rows;
         for (int i = 0; i < 150; ++i) rows.push_back({"m" + std::to_string(i), ""});
         std::vector<std::int64_t> ids;
         TableStore::WriteTransaction transaction(*table);
         ASSERT_TRUE(table->InsertMany(rows, rows.size(), ids));
         transaction.Commit();
       }},
      {"a delete", [&] { ASSERT_EQ(table->Remove(removable, 1), TableStore::UpdateResult::Stored); }},
      {"another program's inserts",
       [&] {
         admin->Exec("INSERT INTO " + quoted +
                     "(version, f0, f1) SELECT 1, 'g' || i, '' FROM generate_series(1, 40) AS i");
       }},
      {"another program's deletes", [&] { admin->Exec("DELETE FROM " + quoted + " WHERE f0 LIKE 'g1%'"); }},
      {"a truncate", [&] { admin->Exec("TRUNCATE " + quoted); }},
      {"a post after it", [&] { table->Insert({"z", "26"}); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    const long long count = CountOf(*admin, name);
    EXPECT_EQ(admin->Exec("SELECT n FROM qdb_table_counts WHERE table_oid = to_regclass($1)::oid", {quoted}).Int(0, 0),
              count);
    auto reader = PgTable::Open(location, true);
    EXPECT_EQ(reader->KeptCount(), std::optional<std::int64_t>(count));
    const TableStore::ViewEnds ends = reader->ListEnds({}, false, 4);
    EXPECT_EQ(ends.count, count);
    EXPECT_FALSE(ends.countWasWrong);
  }
}

// What a batch read must answer for `ids`: each record as a read of it by
// id answers now.
void ExpectAsReadNow(PgTable& table, const std::vector<std::int64_t>& ids, const std::vector<StoredRecord>& records,
                     const std::vector<char>& found) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    StoredRecord now;
    const bool there = table.Read(ids[i], now);
    ASSERT_EQ(found.at(i) != 0, there);
    if (there) {
      EXPECT_EQ(records.at(i).values, now.values);
      EXPECT_EQ(records.at(i).version, now.version);
    }
  }
}

TEST(PgReadPaths, BatchReadAnswersTheRecordsAsTheyAreWhenTheViewIsBehind) {
  test::PgScratchTables tables;
  auto admin = test::PgAdmin();
  const struct Case {
    const char* what;
    const char* change;  // run with the id of the batch's record `which` as $1 (NULL: nothing)
    int which;
  } cases[] = {
      {"nothing changed", nullptr, 0},
      {"another user stored a record between two of them",
       "INSERT INTO %T(version, f0, f1) SELECT 1, f0 || '5', 'between' FROM %T WHERE id = $1", 1},
      {"another user deleted one", "DELETE FROM %T WHERE id = $1", 1},
      {"another user deleted the first", "DELETE FROM %T WHERE id = $1", 0},
      {"another user deleted the last", "DELETE FROM %T WHERE id = $1", 5},
      {"another user moved one to the end of the key order", "UPDATE %T SET version = version + 1, f0 = 'zz' WHERE id = $1",
       1},
      {"another user changed one in place", "UPDATE %T SET version = version + 1, f1 = 'theirs' WHERE id = $1", 1},
  };
  int made = 0;
  for (const Case& c : cases) {
    for (const bool descending : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (descending ? ", descending" : ""));
      const std::string location = tables.Location("Batch" + std::to_string(made++));
      auto table = FilledTable(location, 10);
      std::vector<std::int64_t> view = table->ListIds({});
      if (descending) std::reverse(view.begin(), view.end());
      const std::vector<std::int64_t> batch(view.begin() + 2, view.begin() + 8);
      if (c.change) {
        std::string sql = c.change;
        const std::string quoted = admin->QuoteIdentifier(PgLocation::Parse(location).Table());
        for (std::size_t at; (at = sql.find("%T")) != std::string::npos;) sql.replace(at, 2, quoted);
        admin->Exec(sql, {std::to_string(batch[static_cast<std::size_t>(c.which)])});
      }
      std::vector<StoredRecord> records;
      std::vector<char> found;
      table->ReadBatch(batch, {}, descending, records, found);
      ExpectAsReadNow(*table, batch, records, found);
    }
  }

  // Under a filter, the batch holds the records that meet it.
  const std::string location = tables.Location("BatchFiltered");
  auto table = FilledTable(location, 10);
  const storage::FilterSql odd =
      table->BuildFilter({{"Code > 'c101'", "Code", storage::FilterOp::Greater, "c101"}});
  const std::vector<std::int64_t> matching = table->ListIds(odd);
  ASSERT_EQ(matching.size(), 8u);
  admin->Exec("UPDATE " + admin->QuoteIdentifier(PgLocation::Parse(location).Table()) +
                  " SET version = version + 1, f1 = 'theirs' WHERE id = $1",
              {std::to_string(matching[3])});
  std::vector<StoredRecord> records;
  std::vector<char> found;
  table->ReadBatch(matching, odd, false, records, found);
  ExpectAsReadNow(*table, matching, records, found);
}

TEST(PgReadPaths, WalkOnReadsTheNextRecordsOnlyWhileTheListingHolds) {
  test::PgScratchTables tables;
  const std::string location = tables.Location("WalkOn");
  auto table = FilledTable(location, 12);
  const std::vector<std::int64_t> all = table->ListIds({});
  for (const bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    std::vector<std::int64_t> order = all;
    if (descending) std::reverse(order.begin(), order.end());
    // A listing holds while the server's snapshot stays as it was, and any
    // transaction on the server moves it: other tests working beside this
    // one on the same server end listings as a commit to this table would.
    // The pass is tried again until its listing holds throughout.
    bool held = false;
    for (int attempt = 0; attempt < 20 && !held; ++attempt) {
      const TableStore::ViewEnds ends = table->ListEnds({}, descending, 3);
      ASSERT_EQ(ends.head, std::vector<std::int64_t>(order.begin(), order.begin() + 3));
      std::vector<std::int64_t> ids;
      std::vector<StoredRecord> records;
      std::vector<char> found;
      bool changed = true;
      if (!table->ListAfterReading(ends.snapshot, descending, ends.head.back(), 4, {}, ids, records, found, changed))
        continue;
      EXPECT_EQ(ids, std::vector<std::int64_t>(order.begin() + 3, order.begin() + 7));
      EXPECT_FALSE(changed);
      ASSERT_EQ(found, std::vector<char>(4, 1));
      ExpectAsReadNow(*table, ids, records, found);
      // The last ones: fewer than asked for.
      ids.clear();
      if (!table->ListAfterReading(ends.snapshot, descending, order[9], 5, {}, ids, records, found, changed)) continue;
      EXPECT_EQ(ids, std::vector<std::int64_t>(order.begin() + 10, order.end()));
      held = true;
    }
    EXPECT_TRUE(held) << "no listing held in 20 tries";
  }

  // Another user's commit ends the listing, though the records after it did
  // not change.
  const TableStore::ViewEnds ends = table->ListEnds({}, false, 3);
  auto other = PgTable::Open(location, false);
  other->Insert({"zz", ""});
  std::vector<std::int64_t> ids{-1};
  std::vector<StoredRecord> records;
  std::vector<char> found;
  bool changed = false;
  EXPECT_FALSE(table->ListAfterReading(ends.snapshot, false, ends.head.back(), 4, {}, ids, records, found, changed));
  EXPECT_EQ(ids, std::vector<std::int64_t>{-1});
}

}  // namespace
}  // namespace qdb::server
