// The rules of the engine interface on both stores: each test runs once on a
// data file and once on a table on the private server, through the same
// engine, and must see the same answers and the same messages.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/Exceptions.h"
#include "engine/Brevix_TLB.h"
#include "server/PgLocation.h"
#include "server/ServerStores.h"
#include "tests/server/PgTestServer.h"
#include "tests/support/TempDir.h"

namespace qdb::test {
namespace {

// Runs engine-interface conformance tests twice each, once on a data file and once on a server
// table, through one engine factory. The EngineRules fixture hands each test a location, opens an
// engine on it with a fixed four-field layout, adds records through Append and Post, walks them
// while checking record numbers and ends, and polls for another user's commits. The tests cover
// key order, checks on posting, refused changes over another user's change, pending inserts,
// filters, a wrong stored record count, and walks that keep the table as it stood. SetKeptCount
// and KeptCountAt reach the store directly, past the engine.
enum class Where { File, Server };
using Strings = std::vector<std::string>;

// Every TEST_P runs once per Where value, and GetParam picks the store behind Location.
class EngineRules : public ::testing::TestWithParam<Where> {
 protected:
  // Data files for the File run are created in this temporary folder.
  TempDir dir{"qdb-rules"};

  // Where a table of this test lives; every test uses its own names.
  std::string Location(const std::string& name) {
    if (GetParam() == Where::File) return dir.File(name + ".XDB");
    // The bare test name goes through PgTableName first, so each server table gets a name of this
    // test suite.
    return PgLocationOf(PgTableName(name));
  }

  // An engine on the table at `location`, opened; Code (key, 3), Sub (key,
  // 2), Name (10, not null) and Note (20) when it is created.
  static std::shared_ptr<IFileDataSet> Open(const std::string& location) {
    // The same factory serves both stores; the location given to SetAccessFile decides which store
    // Open reaches.
    std::shared_ptr<IFileDataSet> e = CreateServerStorageEngine();
    EXPECT_TRUE(e->AddField("Code", 3, true, false, false, nullptr, "", "", "").AsBoolean());
    EXPECT_TRUE(e->AddField("Sub", 2, true, false, false, nullptr, "", "", "").AsBoolean());
    EXPECT_TRUE(e->AddField("Name", 10, false, false, false, nullptr, "", "", "").AsBoolean());
    EXPECT_TRUE(e->AddField("Note", 20, false, true, false, nullptr, "", "", "").AsBoolean());
    // Fields are declared first, then the location is set, and only then is Open called.
    e->SetAccessFile(location);
    EXPECT_TRUE(e->Open().AsBoolean()) << e->GetLastError().AsString();
    return e;
  }

  static void Add(IFileDataSet& e, const std::string& code, const std::string& sub, const std::string& name) {
    // ASSERT_TRUE here only leaves this helper on a refused post; the calling test goes on.
    e.Append();
    e.SetFieldValue("Code", code);
    e.SetFieldValue("Sub", sub);
    e.SetFieldValue("Name", name);
    ASSERT_TRUE(e.Post().AsBoolean());
  }

  // "Code/Sub" of every record in view order, walked with First and Next;
  // checks the record numbers and the ends on the way.
  static Strings Walk(IFileDataSet& e) {
    Strings keys;
    // The count is read once before moving, so the loop makes exactly that many steps; on an empty
    // table it returns nothing. With 7 records, Bof holds only at record 1, and Eof holds on
    // record 7 itself, not one step past it.
    const int count = e.GetRecordCount().AsInteger();
    e.First();
    for (int n = 1; n <= count; ++n) {
      EXPECT_EQ(e.GetRecNo().AsInteger(), n);
      EXPECT_EQ(e.GetBof().AsBoolean(), n == 1);
      EXPECT_EQ(e.GetEof().AsBoolean(), n == count);
      keys.push_back(e.GetFieldValue("Code").AsString() + "/" + e.GetFieldValue("Sub").AsString());
      e.Next();
    }
    return keys;
  }

  // Another user's commit reaches a server user by a notice a moment later:
  // positional moves look for it until it has come (on a file at once).
  static bool WaitForPending(IFileDataSet& e) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
      // A move to the current record changes no position, but as a positional move it picks up
      // notices. The check repeats every 10 ms and gives up with false after 5 seconds.
      e.MoveTo(e.GetRecNo());
      if (e.GetPendingCount().AsInteger() > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }
};

TEST_P(EngineRules, RecordsStandInKeyOrderByCodePointWithNumbersAndEnds) {
  auto e = Open(Location("order"));
  for (const auto& [code, sub] : std::vector<std::pair<std::string, std::string>>{
           {"b", "1"}, {"B", "2"}, {"é", "1"}, {"B", "10"}, {"a", "1"}, {"A", "1"}, {"€", "1"}})
    Add(*e, code, sub, "x");
  // The order is by code point: uppercase before lowercase, é (U+00E9) before € (U+20AC). Sub
  // compares as text, so "10" sorts before "2".
  const Strings ascending{"A/1", "B/10", "B/2", "a/1", "b/1", "é/1", "€/1"};
  EXPECT_EQ(Walk(*e), ascending);
  e->Last();
  e->Next();
  EXPECT_EQ(e->GetRecNo().AsInteger(), 7) << "Next on the last record stays";
  // 9 lies past the 7 records, so the cursor stays where it was.
  e->MoveTo(9);
  EXPECT_EQ(e->GetRecNo().AsInteger(), 7) << "MoveTo outside the records stays";
  e->MoveTo(3);
  // Record 3 in the ascending list is B/2.
  EXPECT_EQ(e->GetFieldValue("Sub").AsString(), "2");
  // The key is Code padded to its width of 3 followed by Sub padded to 2, so a/1 reads as "a  1 ".
  // It is found as record 4.
  ASSERT_TRUE(e->FindRecord("a  1 ").AsBoolean());
  EXPECT_EQ(e->GetRecNo().AsInteger(), 4);
  // A failed search leaves the cursor on record 4.
  EXPECT_FALSE(e->FindRecord("Z  1 ").AsBoolean());
  EXPECT_EQ(e->GetRecNo().AsInteger(), 4);
  e->SetOrderByDesc(true);
  // Switching to descending order reverses the whole walk, record numbers included.
  EXPECT_EQ(Walk(*e), Strings(ascending.rbegin(), ascending.rend()));
}

TEST_P(EngineRules, APostIsCheckedAndARefusalKeepsWhatWasTyped) {
  auto e = Open(Location("checks"));
  Add(*e, "001", "01", "first");
  const struct {
    const char *code, *sub, *name, *message;
  } cases[] = {
      {"", "02", "n", "Field 'Code' is a key field and must not be blank"},
      {"002", "02", "", "Field 'Name' must not be blank"},
      {"001", "01", "again", "Duplicate key: a record with Code = '001', Sub = '01' already exists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // The cases cover a blank key, a blank not-null Name and a duplicate of the record 001/01
    // added above.
    e->Append();
    e->SetFieldValue("Code", std::string(c.code));
    e->SetFieldValue("Sub", std::string(c.sub));
    e->SetFieldValue("Name", std::string(c.name));
    EXPECT_NE(ThrownBy([&] { e->Post(); }).find(c.message), std::string::npos);
    // A refused post throws, leaves the engine in Insert and keeps the typed values; Cancel then
    // drops them.
    EXPECT_EQ(e->GetState().AsString(), "Insert");
    EXPECT_EQ(e->GetFieldValue("Name").AsString(), c.name);
    e->Cancel();
  }
  // None of the three refused records was stored.
  EXPECT_EQ(e->GetRecordCount().AsInteger(), 1);
  EXPECT_NE(ThrownBy([&] {
              e->Edit();
              // "eleven char" is 11 characters, one more than Name's size of 10, so the refusal
              // comes at SetFieldValue and names the field.
              e->SetFieldValue("Name", std::string("eleven char"));
            }).find("Name"),
            std::string::npos);
}

TEST_P(EngineRules, AChangeOverAnotherUsersChangeIsRefusedAndKept) {
  const std::string where = Location("lost");
  auto first = Open(where);
  Add(*first, "001", "01", "original");
  Add(*first, "002", "01", "second");
  auto second = Open(where);
  // Both engines read record 1 before either posts. Only second posts first, so first's post is
  // over a change it never saw.
  first->MoveTo(1);
  first->Edit();
  first->SetFieldValue("Name", std::string("mine"));
  second->MoveTo(1);
  second->Edit();
  second->SetFieldValue("Name", std::string("theirs"));
  ASSERT_TRUE(second->Post().AsBoolean());
  EXPECT_NE(ThrownBy([&] { first->Post(); }).find("changed by another user"), std::string::npos);
  // The refused post keeps first in Edit with its own value, so nothing typed is lost.
  EXPECT_EQ(first->GetState().AsString(), "Edit");
  EXPECT_EQ(first->GetFieldValue("Name").AsString(), "mine");
  first->Cancel();
  // A delete of a record another user changed since it was read.
  first->MoveTo(2);
  second->MoveTo(2);
  second->Edit();
  second->SetFieldValue("Note", std::string("touched"));
  ASSERT_TRUE(second->Post().AsBoolean());
  EXPECT_NE(ThrownBy([&] { first->Delete(); }).find("changed by another user"), std::string::npos);
  auto reader = Open(where);
  // A fresh reader sees both records still there and second's value in record 1: neither refused
  // change reached the table.
  EXPECT_EQ(reader->GetRecordCount().AsInteger(), 2);
  reader->MoveTo(1);
  EXPECT_EQ(reader->GetFieldValue("Name").AsString(), "theirs");
}

TEST_P(EngineRules, OtherUsersInsertsWaitAsPendingUntilReleased) {
  const std::string where = Location("pending");
  auto mine = Open(where);
  for (const char* code : {"B", "C", "D"}) Add(*mine, code, "1", "n");
  auto other = Open(where);
  mine->MoveTo(2);
  // mine sits on C, record 2. other adds A, which sorts before every existing key.
  Add(*other, "A", "1", "before");
  ASSERT_TRUE(WaitForPending(*mine));
  // Until the release, the new record waits as pending: the record number and count stay as they
  // were.
  EXPECT_EQ(mine->GetRecNo().AsInteger(), 2) << "a change of another user renumbers nothing by itself";
  EXPECT_EQ(mine->GetRecordCount().AsInteger(), 3);
  mine->ReleasePending();
  EXPECT_EQ(mine->GetPendingCount().AsInteger(), 0);
  EXPECT_EQ(mine->GetFieldValue("Code").AsString(), "C") << "the cursor stays on its record";
  // After the release the cursor is still on C, now record 3 of 4 because A came in ahead.
  EXPECT_EQ(mine->GetRecNo().AsInteger(), 3);
  EXPECT_EQ(mine->GetRecordCount().AsInteger(), 4);
}

TEST_P(EngineRules, FilterLinesHoldAllAtOnce) {
  auto e = Open(Location("filter"));
  for (const auto& [code, name] : std::vector<std::pair<std::string, std::string>>{
           {"001", "apple"}, {"002", "a%b"}, {"003", "axb"}, {"004", "banana"}, {"005", "a_c"}})
    Add(*e, code, "1", name);
  const struct {
    Strings lines;
    Strings codes;
  } cases[] = {
      {{"Name LIKE 'a*'"}, {"001", "002", "003", "005"}},
      {{"Name LIKE 'a%b'"}, {"002"}},
      {{"Name LIKE 'a?b'"}, {"002", "003"}},
      {{"Name LIKE 'a_c'"}, {"005"}},
      {{"Code >= '002'", "Code < 004"}, {"002", "003"}},
      {{"Name <> 'apple'", "Name > 'a'"}, {"002", "003", "004", "005"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.front());
    e->ClearFilter();
    for (const std::string& line : c.lines) ASSERT_TRUE(e->AddFilterLine(line).AsBoolean());
    e->SetFiltered(true);
    Strings codes;
    // The count is read again after the filter is set, so it gives the filtered number of records,
    // and MoveTo steps through them.
    for (int n = 1; n <= e->GetRecordCount().AsInteger(); ++n) {
      e->MoveTo(n);
      codes.push_back(e->GetFieldValue("Code").AsString());
    }
    EXPECT_EQ(codes, c.codes);
    e->SetFiltered(false);
  }
}

// Sets the number of records the table at `location` keeps, behind the
// store's back, as another program or a hand edit could.
void SetKeptCount(const std::string& location, std::int64_t n) {
  if (server::PgLocation::IsServerLocation(location)) {
    auto admin = PgAdmin();
    // to_regclass parses its argument as an identifier, so the table name is quoted to keep its
    // case and special characters.
    const std::string table = admin->QuoteIdentifier(server::PgLocation::Parse(location).Table());
    // Exactly one row must change; if none changed, the table had no stored count and the test
    // would prove nothing.
    EXPECT_EQ(admin
                  ->Exec("UPDATE qdb_table_counts SET n = $1 WHERE table_oid = to_regclass($2)::oid",
                         {std::to_string(n), table})
                  .Affected(),
              1);
    return;
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(location.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* update = nullptr;
  // The file store keeps its count in a one-row table, so the update has no WHERE clause.
  ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE qdb_count SET n = ?", -1, &update, nullptr), SQLITE_OK);
  sqlite3_bind_int64(update, 1, n);
  EXPECT_EQ(sqlite3_step(update), SQLITE_DONE);
  EXPECT_EQ(sqlite3_changes(db), 1);
  sqlite3_finalize(update);
  sqlite3_close(db);
}

std::optional<std::int64_t> KeptCountAt(const std::string& location) {
  return server::ServerOrFileStores()(location, true, {})->KeptCount();
}

TEST_P(EngineRules, AWrongKeptCountGivesWayToTheRecordsAndIsPutRight) {
  const std::string where = Location("kept");
  Strings all;
  {
    auto e = Open(where);
    for (int n = 0; n < 12; ++n) {
      const std::string code = std::to_string(100 + n);
      Add(*e, code, "1", "n");
      all.push_back(code + "/1");
    }
  }
  ASSERT_EQ(KeptCountAt(where), std::optional<std::int64_t>(12));
  // The wrong values: too low, negative, above the 32-bit signed maximum, and 2^32+2, whose low 32
  // bits read as 2.
  for (const std::int64_t wrong : {3LL, -5LL, 3000000000LL, 4294967298LL}) {
    SCOPED_TRACE(wrong);
    SetKeptCount(where, wrong);
    {
      std::shared_ptr<IFileDataSet> reader = CreateServerStorageEngine();
      reader->SetAccessFile(where);
      reader->SetDataReadOnly(true);
      ASSERT_TRUE(reader->Open().AsBoolean()) << reader->GetLastError().AsString();
      // The read-only engine ignores the wrong stored count and counts the 12 records, in both
      // directions.
      EXPECT_EQ(reader->GetRecordCount().AsInteger(), 12);
      EXPECT_EQ(Walk(*reader), all);
      reader->SetOrderByDesc(true);
      EXPECT_EQ(Walk(*reader), Strings(all.rbegin(), all.rend()));
    }
    EXPECT_EQ(KeptCountAt(where), std::optional<std::int64_t>(wrong)) << "a read-only open writes nothing";
    {
      auto writer = Open(where);
      EXPECT_EQ(Walk(*writer), all);
    }
    // The writable open happened in the block above, and the engine was closed before this check.
    EXPECT_EQ(KeptCountAt(where), std::optional<std::int64_t>(12)) << "a writable open puts it right";
  }
}

// A walk holds the table as it stood when it began: another user who
// inserts a record that sorts first and deletes records ahead of the walk,
// half-way through it, changes nothing the walk meets, on a table large
// enough to be opened by its ends and read on; the change is told once the
// walk ends.
TEST_P(EngineRules, AWalkMeetsTheRecordsOfItsMomentWhateverAnotherUserCommits) {
  const std::string where = Location("walk");
  Strings all;
  {
    auto e = Open(where);
    e->Close();
    // Stored in one transaction through the store, as an import does.
    auto store = server::ServerOrFileStores()(where, false, {});
    std::vector<std::vector<std::string>> rows;
    // Code = 100 + n/10 and Sub = 10 + n%10: n = 123 gives 112/13, and n = 1499 gives 249/19. That
    // makes codes 100 to 249 with ten subs each, already in key order.
    for (int n = 0; n < 1500; ++n) {
      const std::string code = std::to_string(100 + n / 10), sub = std::to_string(10 + n % 10);
      rows.push_back({code, sub, "n", ""});
      all.push_back(code + "/" + sub);
    }
    storage::TableStore::WriteTransaction transaction(*store);
    std::vector<std::int64_t> ids;
    std::size_t done = 0;
    const auto batch = static_cast<std::size_t>(store->InsertBatchSize());
    // Whole batches go through InsertMany, and the leftover rows go one by one through Insert, all
    // in the one transaction.
    for (; done + batch <= rows.size(); done += batch) {
      std::vector<std::vector<std::string>> part(rows.begin() + static_cast<std::ptrdiff_t>(done),
                                                 rows.begin() + static_cast<std::ptrdiff_t>(done + batch));
      ASSERT_TRUE(store->InsertMany(part, part.size(), ids));
    }
    for (; done < rows.size(); ++done) store->Insert(rows[done]);
    transaction.Commit();
  }
  auto walker = Open(where);
  auto other = Open(where);
  ASSERT_TRUE(walker->BeginWalk().AsBoolean());
  Strings walked;
  walker->MoveTo(1);
  for (int at = walker->GetRecNo().AsInteger(); at >= 1;) {
    walked.push_back(walker->GetFieldValue("Code").AsString() + "/" + walker->GetFieldValue("Sub").AsString());
    // After 600 records the walk has reached code 160. The other user then adds 000/00, which
    // sorts first, and deletes 200/10, 210/10 and 220/10, all still ahead of the walk.
    if (walked.size() == 600) {
      Add(*other, "000", "00", "first");
      for (int n = 0; n < 3; ++n) {
        // The key is the 3-character code followed by the 2-character sub, for example "20010".
        ASSERT_TRUE(other->FindRecord(std::to_string(200 + 10 * n) + "10").AsBoolean());
        other->Delete();
      }
    }
    walker->StepNext();
    const int next = walker->GetRecNo().AsInteger();
    // StepNext on the last record leaves the record number unchanged, so a number that does not
    // grow ends the loop.
    at = next > at ? next : 0;
  }
  // The walk met all 1500 original records, with no insert and no deletes.
  EXPECT_EQ(walked, all);
  walker->EndWalk();
  ASSERT_TRUE(WaitForPending(*walker));
  walker->First();
  EXPECT_EQ(walker->GetFieldValue("Code").AsString(), "000");
  // After the walk the change is told: 000 is now first and the count is 1500 + 1 - 3 = 1498.
  EXPECT_EQ(walker->GetRecordCount().AsInteger(), 1500 + 1 - 3);
}

INSTANTIATE_TEST_SUITE_P(BothStores, EngineRules, ::testing::Values(Where::File, Where::Server),
                         [](const ::testing::TestParamInfo<Where>& info) {
                           // The names make each test appear twice, once ending in /File and once
                           // in /Server.
                           return info.param == Where::File ? std::string("File") : std::string("Server");
                         });

}  // namespace
}  // namespace qdb::test
