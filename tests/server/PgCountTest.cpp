// The number of records kept beside a server table, where it went wrong:
// tables of one name in two schemas and of two users, a trigger another user
// puts on a table of their own, a number left wrong by hand or by a restore
// in two passes, and tables whose number is not kept (made by an earlier
// version, or spoilt) until they are repaired.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "core/Exceptions.h"
#include "server/PgTable.h"
#include "tests/server/PgOtherUser.h"
#include "tests/server/PgScratchTables.h"
#include "tests/server/PgTestServer.h"
#include "tests/support/TempDir.h"

namespace qdb::server {
namespace {

using storage::TableStore;

// Code(n) is "c" followed by 100 + n, so Code(0) is "c100" and Code(11) is "c111". Up to n = 899
// every code has three digits, so codes sort in the order of n and fit the six-wide Code field.
std::string Code(int n) {
  return "c" + std::to_string(100 + n);
}

// Stores `count` records c100 ... into the table in one statement.
void Fill(PgTable& table, int count, const std::string& note = "") {
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < count; ++i) rows.push_back({Code(i), note});
  std::vector<std::int64_t> ids;
  TableStore::WriteTransaction transaction(table);
  // ASSERT_TRUE in a void helper only returns from Fill, so the calling test goes on; Commit is
  // reached only when every row was stored.
  ASSERT_TRUE(table.InsertMany(rows, rows.size(), ids));
  transaction.Commit();
}

// The handle stays open and writable, so a test can later write or repair through it; callers that
// drop the returned pointer close the table at once.
std::unique_ptr<PgTable> FilledTable(const std::string& location, int count) {
  PgTable::Create(location, test::KeyAndValueFields("Code", 6, "Note", 10));
  auto table = PgTable::Open(location, false);
  Fill(*table, count);
  return table;
}

// The number as a user who opens the table now finds it: kept, and as an
// open lists it.
struct Seen {
  // Empty when this user cannot have the number: the table keeps none, or the user may not read
  // it, as the later tests expect.
  std::optional<std::int64_t> kept;
  int listed = 0;
  // ListEnds' flag that the kept number disagreed with the records it found.
  bool wrong = false;
};
Seen SeenAt(const std::string& location) {
  // A fresh read-only handle on each call, apart from any handle the test holds, so every look
  // starts from what the server has now.
  auto table = PgTable::Open(location, true);
  Seen seen;
  seen.kept = table->KeptCount();
  // No filter, ascending order and four ids at each end; only count and countWasWrong are used
  // here.
  const TableStore::ViewEnds ends = table->ListEnds({}, false, 4);
  seen.listed = ends.count;
  seen.wrong = ends.countWasWrong;
  return seen;
}

// Sets the kept number of the admin's table `name` by hand.
void SetKeptNumber(PgConnection& admin, const std::string& name, std::int64_t n) {
  // to_regclass resolves the quoted name through the admin's search path. Requiring exactly one
  // affected row makes sure the name matched a kept row, and only one.
  const PgResult changed = admin.Exec("UPDATE qdb_table_counts SET n = $1 WHERE table_oid = to_regclass($2)::oid",
                                      {std::to_string(n), admin.QuoteIdentifier(name)});
  ASSERT_EQ(changed.Affected(), 1);
}

TEST(PgCount, TablesOfOneNameOfTwoUsersInTwoSchemasKeepANumberEach) {
  test::PgScratchTables tables;
  const std::string location = tables.Location("Menu");
  const std::string name = PgLocation::Parse(location).Table();
  FilledTable(location, 12);
  test::PgOtherUser bob("bob");
  // Bob's table goes into bob's schema, under the same name.
  FilledTable(bob.Location(name), 12);
  {
    // Counting the table qualified by the other user's schema shows that the second table went
    // there, and not onto the first one.
    auto admin = test::PgAdmin();
    ASSERT_EQ(
        admin->Exec("SELECT count(*) FROM " + admin->QuoteIdentifier(bob.Name()) + "." + admin->QuoteIdentifier(name))
            .Int(0, 0),
        12);
  }
  for (const auto& [who, where] :
       {std::pair<const char*, std::string>{"the first user's", location}, {"bob's", bob.Location(name)}}) {
    SCOPED_TRACE(who);
    const Seen seen = SeenAt(where);
    EXPECT_EQ(seen.kept, std::optional<std::int64_t>(12));
    EXPECT_EQ(seen.listed, 12);
    EXPECT_FALSE(seen.wrong);
  }
}

TEST(PgCount, TriggersAnotherUserPutsOnTablesOfTheirOwnChangeNoNumber) {
  test::PgScratchTables tables;
  const std::string location = tables.Location("Guarded");
  const std::string name = PgLocation::Parse(location).Table();
  FilledTable(location, 12);
  auto admin = test::PgAdmin();
  // The function the table's count triggers call.
  const std::string function(admin
                                 ->Exec("SELECT DISTINCT tgfoid::regprocedure::text FROM pg_trigger WHERE tgrelid = "
                                        "to_regclass($1)::oid AND tgname LIKE 'qdb_count%'",
                                        {admin->QuoteIdentifier(name)})
                                 .Text(0, 0));
  // Without a function name, every CREATE TRIGGER below would be malformed, so the test stops
  // here.
  ASSERT_FALSE(function.empty());
  test::PgOtherUser mallory("mallory");
  auto theirs = mallory.Connect();
  const std::string quoted = theirs->QuoteIdentifier(name);
  // In each case the other user makes a table of the same name, either temporary or in their own
  // schema, and hangs the count function on it for one event. The case then fires that event and
  // drops the table. The first user's table must still keep and list 12.
  const struct Attack {
    const char* what;
    const char* table;  // where their table of the same name lies
    const char* temporary;
    const char* event;
    const char* act;
  } attacks[] = {
      {"a truncate of a temporary table", "pg_temp.", "TEMP ", "AFTER TRUNCATE", "TRUNCATE pg_temp."},
      {"an insert into a temporary table", "pg_temp.", "TEMP ", "AFTER INSERT", "INSERT INTO pg_temp."},
      {"an insert into a table in their own schema", "", "", "AFTER INSERT", "INSERT INTO "},
  };
  for (const Attack& a : attacks) {
    SCOPED_TRACE(a.what);
    theirs->Exec(std::string("CREATE ") + a.temporary + "TABLE " + quoted + "(x int)");
    // Only insert triggers get the transition table qdb_added, because PostgreSQL allows no
    // transition tables on TRUNCATE triggers.
    const bool insert = std::string(a.event) == "AFTER INSERT";
    theirs->Exec("CREATE TRIGGER t " + std::string(a.event) + " ON " + a.table + quoted +
                 (insert ? " REFERENCING NEW TABLE AS qdb_added" : "") + " FOR EACH STATEMENT EXECUTE FUNCTION " +
                 function);
    const std::string act = a.act + quoted;
    theirs->Exec(insert ? act + " SELECT generate_series(1, 5)" : act);
    // Dropping the table each round lets the next case create one of the same name again.
    theirs->Exec("DROP TABLE " + std::string(a.table) + quoted);
    const Seen seen = SeenAt(location);
    EXPECT_EQ(seen.kept, std::optional<std::int64_t>(12));
    EXPECT_EQ(seen.listed, 12);
  }
}

TEST(PgCount, AWrongKeptNumberGivesWayToTheRecordsUntilRepaired) {
  test::PgScratchTables tables;
  const std::string location = tables.Location("Miscounted");
  const std::string name = PgLocation::Parse(location).Table();
  auto table = FilledTable(location, 12);
  const std::vector<std::int64_t> all = table->ListIds({});
  auto admin = test::PgAdmin();
  // 3000000000 is beyond a 32-bit int and 4294967298 is 2^32 + 2, so KeptCount has to hand each
  // back whole as a 64-bit value. Each round ends with a repair, so the next round starts from a
  // true 12.
  for (const std::int64_t wrong : {3LL, -5LL, 3000000000LL, 4294967298LL}) {
    SCOPED_TRACE(wrong);
    SetKeptNumber(*admin, name, wrong);
    auto reader = PgTable::Open(location, true);
    EXPECT_EQ(reader->KeptCount(), std::optional<std::int64_t>(wrong)) << "a hint, kept as it was";
    // Ends shorter than the records, and long enough to hold every id.
    const TableStore::ViewEnds ends = reader->ListEnds({}, false, 4);
    EXPECT_EQ(ends.count, 12);
    EXPECT_TRUE(ends.countWasWrong);
    // With 12 records and ends of four, head is ids 1 to 4 of the ascending list and tail is ids 9
    // to 12, with no overlap.
    EXPECT_EQ(ends.head, std::vector<std::int64_t>(all.begin(), all.begin() + 4));
    EXPECT_EQ(ends.tail, std::vector<std::int64_t>(all.end() - 4, all.end()));
    // In descending order with ends of 100, more than the 12 records, the whole list arrives
    // reversed in head and tail stays empty.
    const TableStore::ViewEnds whole = reader->ListEnds({}, true, 100);
    EXPECT_EQ(whole.count, 12);
    EXPECT_EQ(whole.head, std::vector<std::int64_t>(all.rbegin(), all.rend()));
    EXPECT_TRUE(whole.tail.empty());
    EXPECT_EQ(reader->CountRecords({}), 12);
    // The number is no fault of the table's structures: the store's checks
    // leave it to whoever compares it with the records.
    EXPECT_TRUE(reader->IntegrityProblems().empty());
    EXPECT_EQ(reader->KeptCount(), std::optional<std::int64_t>(wrong));

    std::string why;
    // The read-only handle refuses and says why; the writable handle from FilledTable then does
    // the repair.
    EXPECT_FALSE(reader->RepairCount(&why)) << "opened for reading only";
    EXPECT_NE(why.find("read-only"), std::string::npos) << why;
    ASSERT_TRUE(table->RepairCount(&why)) << why;
    // A fresh look after the repair shows 12 kept and no flag, and the old reader's checks still
    // find nothing.
    const Seen seen = SeenAt(location);
    EXPECT_EQ(seen.kept, std::optional<std::int64_t>(12));
    EXPECT_FALSE(seen.wrong);
    EXPECT_TRUE(reader->IntegrityProblems().empty());
  }
}

TEST(PgCount, TablesWhoseNumberIsNotKeptAreCountedAndRepairedByTheirOwner) {
  test::PgScratchTables tables;
  auto admin = test::PgAdmin();
  // The server's own index checks, where they can be had, find nothing
  // wrong with a sound table either.
  admin->Exec("CREATE EXTENSION IF NOT EXISTS amcheck");
  // spoil receives the quoted name for statements and the plain name for to_regclass.
  const struct Case {
    const char* what;
    const char* problem;
    std::function<void(const std::string& quoted, const std::string& name)> spoil;
  } cases[] = {
      {"made by an earlier version (its triggers keep a number by name)", "has no trigger qdb_counted_insert",
       [&](const std::string& quoted, const std::string&) {
         // The three current triggers are replaced by three old-named triggers on a function that
         // returns NULL and does nothing.
         for (const char* trigger : {"qdb_counted_insert", "qdb_counted_delete", "qdb_counted_truncate"})
           admin->Exec(std::string("DROP TRIGGER ") + trigger + " ON " + quoted);
         admin->Exec(
             "CREATE OR REPLACE FUNCTION qdb_count_change() RETURNS trigger LANGUAGE plpgsql AS "
             "$$BEGIN RETURN NULL; END$$");
         for (const char* trigger : {"qdb_count_insert", "qdb_count_delete", "qdb_count_truncate"})
           admin->Exec(std::string("CREATE TRIGGER ") + trigger + " AFTER INSERT ON " + quoted +
                       " FOR EACH STATEMENT EXECUTE FUNCTION qdb_count_change()");
       }},
      {"without its number", "has no row in",
       [&](const std::string&, const std::string& name) {
         admin->Exec("DELETE FROM qdb_table_counts WHERE table_oid = to_regclass($1)::oid",
                     {admin->QuoteIdentifier(name)});
       }},
      {"with a trigger disabled", "has its trigger qdb_counted_delete disabled",
       [&](const std::string& quoted, const std::string&) {
         admin->Exec("ALTER TABLE " + quoted + " DISABLE TRIGGER qdb_counted_delete");
       }},
  };
  // Numbers the tables Uncounted0, Uncounted1 and so on, so each case spoils a table of its own.
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string location = tables.Location("Uncounted" + std::to_string(made++));
    const std::string name = PgLocation::Parse(location).Table();
    const std::string quoted = admin->QuoteIdentifier(name);
    auto table = FilledTable(location, 5);
    c.spoil(quoted, name);
    // Opened only after spoiling, so this handle finds no kept number.
    auto other = PgTable::Open(location, false);
    EXPECT_EQ(other->KeptCount(), std::nullopt);
    // 5 records, plus one insert, minus c100 deleted by the admin, make 5, and the listing must
    // find them with nothing kept.
    other->Insert({"more", ""});
    admin->Exec("DELETE FROM " + quoted + " WHERE f0 = $1", {Code(0)});
    EXPECT_EQ(SeenAt(location).listed, 5);
    const std::vector<TableStore::Problem> problems = other->IntegrityProblems();
    ASSERT_FALSE(problems.empty());
    EXPECT_NE(problems[0].text.find(c.problem), std::string::npos) << problems[0].text;
    // The first problem must name the case's fault and be marked as one of the count.
    EXPECT_TRUE(problems[0].ofTheCount) << "RepairCount mends it";

    std::string why;
    ASSERT_TRUE(other->RepairCount(&why)) << why;
    EXPECT_EQ(other->KeptCount(), std::optional<std::int64_t>(5));
    // After the repair, the admin deletes c101 and the older handle inserts two, so 5 - 1 + 2 = 6
    // must be both kept and listed. This shows the restored triggers count writes from any
    // connection.
    admin->Exec("DELETE FROM " + quoted + " WHERE f0 = $1", {Code(1)});
    table->Insert({"most", ""});
    table->Insert({"mostest", ""});
    const Seen seen = SeenAt(location);
    EXPECT_EQ(seen.kept, std::optional<std::int64_t>(6));
    EXPECT_EQ(seen.listed, 6);
    EXPECT_TRUE(other->IntegrityProblems().empty());
    // The underscores are escaped because in LIKE an unescaped '_' matches any character, and
    // 'qdb_count_%' would then also match qdb_counted_insert.
    EXPECT_EQ(admin
                  ->Exec("SELECT count(*) FROM pg_trigger WHERE tgrelid = to_regclass($1)::oid AND tgname LIKE "
                         "'qdb\\_count\\_%'",
                         {quoted})
                  .Int(0, 0),
              0)
        << "the earlier version's triggers are gone";
  }
}

TEST(PgCount, AnotherUsersTableIsNotRepairedByWhoMayNotWriteItsNumber) {
  test::PgScratchTables tables;
  const std::string location = tables.Location("NotMine");
  const std::string name = PgLocation::Parse(location).Table();
  FilledTable(location, 3);
  test::PgOtherUser bob("reader");
  auto admin = test::PgAdmin();
  // Grants cover the fields table and the data table but not qdb_table_counts, so this user can
  // write records but cannot read or set the number.
  admin->Exec("GRANT SELECT, INSERT, UPDATE, DELETE ON qdb_fields, " + admin->QuoteIdentifier(name) + " TO " +
              admin->QuoteIdentifier(bob.Name()));
  // Bob's search path finds the admin's table in public.
  auto theirs = PgTable::Open(bob.Location(name), false);
  // Write grants make the handle writable, so the refusals below come from permission and not from
  // read-only.
  ASSERT_FALSE(theirs->ReadOnly()) << theirs->WhyReadOnly();
  EXPECT_EQ(theirs->KeptCount(), std::nullopt) << "bob may not read the numbers";
  EXPECT_EQ(theirs->ListEnds({}, false, 4).count, 3);
  std::string why;
  EXPECT_FALSE(theirs->RepairCount(&why));
  EXPECT_NE(why.find("permission"), std::string::npos) << why;
  // Bob's writes still keep the owner's number.
  theirs->Insert({"bobs", ""});
  // The insert by the other user moves the owner's kept number from 3 to 4.
  EXPECT_EQ(SeenAt(location).kept, std::optional<std::int64_t>(4));
}

// The path of a client program of the server's version, or empty.
std::string ClientProgram(const std::string& program) {
  // The version-15 directory is tried before /usr/bin; a file that opens for reading counts as
  // found.
  for (const std::string& folder : {std::string("/usr/lib/postgresql/15/bin/"), std::string("/usr/bin/")}) {
    const std::string path = folder + program;
    if (std::ifstream(path).good()) return path;
  }
  return {};
}

// Runs a shell command; answers its exit status.
int RunCommand(const std::string& command) {
  // std::system returns the shell's status; the tests treat only 0 as success.
  return std::system(command.c_str());
}

TEST(PgCount, ARestoreInTwoPassesShowsEachRecordOnce) {
  const std::string dump = ClientProgram("pg_dump"), psql = ClientProgram("psql");
  if (dump.empty() || psql.empty()) GTEST_SKIP() << "pg_dump or psql is not installed";
  const std::string from = test::PgTableName("qdb_dumped"), to = test::PgTableName("qdb_restored");
  auto admin = test::PgAdmin();
  // Both databases are dropped and made anew, so nothing from an earlier run remains in them.
  for (const std::string& db : {from, to}) {
    admin->Exec("DROP DATABASE IF EXISTS " + admin->QuoteIdentifier(db));
    admin->Exec("CREATE DATABASE " + admin->QuoteIdentifier(db));
  }
  // The destructor drops both databases even when an ASSERT leaves the test early. A throw from it
  // would end the program, because destructors are noexcept, so errors are swallowed.
  struct DropDatabases {
    PgConnection& admin;
    std::vector<std::string> names;
    ~DropDatabases() {
      for (const std::string& db : names) {
        try {
          admin.Exec("DROP DATABASE IF EXISTS " + admin.QuoteIdentifier(db) + " WITH (FORCE)");
        } catch (...) {
          // Left for the server's end to take.
        }
      }
    }
  } dropped{*admin, {from, to}};
  // The socket directory is percent-encoded because it goes into the URI as a query value.
  auto uriOf = [](const std::string& db) {
    return "postgresql:///" + db + "?host=" + test::PercentEncoded(test::PgSetting("QDB_PG_SOCKET")) +
           "&user=" + test::PgSetting("QDB_PG_USER");
  };
  FilledTable(uriOf(from) + "#stock", 12);
  test::TempDir dir("qdb-restore");
  const std::string schema = dir.File("schema.sql"), data = dir.File("data.sql");
  auto quoted = [](const std::string& text) { return "'" + text + "'"; };
  ASSERT_EQ(RunCommand(dump + " --schema-only -f " + quoted(schema) + " " + quoted(uriOf(from))), 0);
  ASSERT_EQ(RunCommand(dump + " --data-only -f " + quoted(data) + " " + quoted(uriOf(from))), 0);
  // The schema must go in before the data. ON_ERROR_STOP makes psql exit nonzero on the first
  // failing statement, -X skips the user's psqlrc and -o discards query output.
  for (const std::string& pass : {schema, data})
    ASSERT_EQ(RunCommand(psql + " -X -q -v ON_ERROR_STOP=1 -o /dev/null -f " + quoted(pass) + " " + quoted(uriOf(to))),
              0);

  const std::string restored = uriOf(to) + "#stock";
  auto table = PgTable::Open(restored, false);
  const TableStore::ViewEnds ends = table->ListEnds({}, false, 100);
  EXPECT_EQ(ends.count, 12);
  // Ends of 100 cover all 12 ids in head; a set of size 12 shows that no record is listed twice.
  EXPECT_EQ(std::set<std::int64_t>(ends.head.begin(), ends.head.end()).size(), 12u);
  std::string why;
  // The restored table is repaired, after which its kept number must equal its 12 records.
  ASSERT_TRUE(table->RepairCount(&why)) << why;
  EXPECT_EQ(table->KeptCount(), std::optional<std::int64_t>(12));
}

}  // namespace
}  // namespace qdb::server
