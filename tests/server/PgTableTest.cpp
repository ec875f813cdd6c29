// The server table store on the private server: creation and the checks of
// an open, key order, versions between two users, the duplicate key message,
// filters, change notices and hostile names and values.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "core/Exceptions.h"
#include "server/PgTable.h"
#include "storage/DataFile.h"
#include "storage/SqlSeam.h"
#include "tests/server/PgTestServer.h"
#include "tests/support/TempDir.h"

namespace qdb::server {
namespace {

using storage::FieldDef;
using storage::FieldList;
using storage::StoredRecord;
using test::PgAdmin;
using test::PgLocationOf;
using test::PgTableName;
using test::ThrownBy;
using UpdateResult = PgTable::UpdateResult;

// Adds each definition in order through FieldList::Add, which answers an empty string when it
// takes a field and a reason when it refuses one. The first refusal is thrown, so a test with a
// bad definition fails before it touches the server instead of running on a shorter list.
FieldList MakeFields(std::initializer_list<FieldDef> defs) {
  FieldList fields;
  for (const FieldDef& def : defs) {
    const std::string refused = fields.Add(def);
    if (!refused.empty()) throw std::runtime_error(refused);
  }
  return fields;
}

// Sets only name, size, key and not-null; every other FieldDef member keeps its default, and these
// four are what the tests compare against what the server reports back.
FieldDef Field(const char* name, int size, bool key = false, bool notNull = false) {
  FieldDef def;
  def.name = name;
  def.size = size;
  def.isKey = key;
  def.notNull = notNull;
  return def;
}

// A new table on the server with the fields, opened for writing.
std::unique_ptr<PgTable> NewTable(const std::string& table, const FieldList& fields) {
  // Create makes the table and its field definitions; the table is then opened as a separate step,
  // writable (the false is the read-only flag), so the test works through the same open checks as
  // any existing table.
  PgTable::Create(PgLocationOf(table), fields);
  return PgTable::Open(PgLocationOf(table), false);
}

// The first value of every listed record, in list order.
std::vector<std::string> FirstValues(PgTable& table, const std::vector<std::int64_t>& ids) {
  std::vector<std::string> values;
  StoredRecord record;
  // The result follows the order of `ids`, not of the table, so it shows the order a listing
  // produced. A failed read is reported but does not stop the loop.
  for (const std::int64_t id : ids) {
    EXPECT_TRUE(table.Read(id, record));
    values.push_back(record.values.at(0));
  }
  return values;
}

using test::SeesChangeSoon;

// Creation and opening must agree field for field, and a second creation, an empty definition, an
// open of a missing name and every write through a read-only open must each be refused with their
// own message.
TEST(PgTable, CreatesOpensAndRefusesToCreateTwice) {
  const std::string name = PgTableName("Created");
  // A field name longer than any name the server keeps.
  const std::string longName(64, 'L');
  // Code is a not-null key, the space in "Menu Desc" tries a name that is no plain identifier, and
  // Flag is not null without being a key.
  FieldList fields = MakeFields({Field("Code", 4, true, true), Field("Menu Desc", 30), Field("Flag", 1, false, true)});
  FieldDef longField;
  longField.name = longName;
  // The largest size tried, to see that it comes back unchanged from the definitions the server
  // keeps.
  longField.size = 65535;
  ASSERT_EQ(fields.Add(longField), "");
  PgTable::Create(PgLocationOf(name), fields);

  auto table = PgTable::Open(PgLocationOf(name), false);
  // Columns are named f0, f1 and so on (as the hand-made tables below show) and the field names
  // live in qdb_fields rows, so even the 64-character name comes back whole, in creation order.
  ASSERT_EQ(table->Fields().Count(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(table->Fields()[i].name, fields[i].name);
    EXPECT_EQ(table->Fields()[i].size, fields[i].size);
    EXPECT_EQ(table->Fields()[i].isKey, fields[i].isKey);
    EXPECT_EQ(table->Fields()[i].notNull, fields[i].notNull);
  }
  EXPECT_FALSE(table->ReadOnly());
  EXPECT_TRUE(table->ListIds({}).empty());

  // Only part of each message is checked, so wording around it may change without breaking the
  // test.
  EXPECT_NE(ThrownBy([&] { PgTable::Create(PgLocationOf(name), fields); }).find("the table already exists"),
            std::string::npos);
  // A fresh name, so the refusal comes from the empty FieldList and not from a table that already
  // exists.
  EXPECT_NE(ThrownBy([&] { PgTable::Create(PgLocationOf(PgTableName("NoFields")), FieldList()); })
                .find("no fields are defined"),
            std::string::npos);
  const std::string missing = ThrownBy([&] { PgTable::Open(PgLocationOf(PgTableName("Missing")), false); });
  EXPECT_NE(missing.find("does not exist"), std::string::npos) << missing;

  // Opened for reading, every change is refused before it reaches the
  // server.
  auto reader = PgTable::Open(PgLocationOf(name), true);
  // Four values match the four fields, so the refusal can only come from the read-only open;
  // starting a WriteTransaction is refused too, by its constructor.
  EXPECT_TRUE(reader->ReadOnly());
  const std::string refused = ThrownBy([&] { reader->Insert({"A", "x", "y", "z"}); });
  EXPECT_NE(refused.find("is open read-only"), std::string::npos) << refused;
  EXPECT_NE(ThrownBy([&] { PgTable::WriteTransaction transaction(*reader); }).find("is open read-only"),
            std::string::npos);
}

TEST(PgTable, CreationIsAllOrNothing) {
  // In a schema of its own (chosen through the URI's options), where a
  // function of the trigger's name that is no trigger function makes the
  // last step of the creation fail.
  auto admin = PgAdmin();
  // PgTableName makes the schema name unique to this test process, so a rerun or another process
  // does not meet this schema.
  const std::string schema = PgTableName("qdb_atomic");
  const std::string quoted = admin->QuoteIdentifier(schema);
  admin->Exec("CREATE SCHEMA " + quoted);
  // A plain SQL function returning void under the name the notify trigger calls; found first
  // through the search path, it makes the trigger's creation fail with the server's "must return
  // type trigger".
  admin->Exec("CREATE FUNCTION " + quoted + ".qdb_notify_change() RETURNS void LANGUAGE sql AS 'SELECT 1'");
  // %3D is the percent-encoded '=', so the server receives the setting search_path=<schema> and
  // unqualified names the store makes land in the new schema.
  const std::string location = PgLocationOf("Atomic", "options=-csearch_path%3D" + schema);
  const std::string message =
      ThrownBy([&] { PgTable::Create(location, MakeFields({Field("Code", 5, true), Field("Note", 5)})); });
  // The message carries the store's own wording and the server's reason after it.
  EXPECT_NE(message.find("Cannot create the table '"), std::string::npos) << message;
  EXPECT_NE(message.find("must return type trigger"), std::string::npos) << message;
  // Neither the table nor the definitions table it would have made is there.
  EXPECT_EQ(admin->Exec("SELECT count(*) FROM pg_tables WHERE schemaname = $1", {schema}).Int(0, 0), 0);
  // CASCADE removes the function and anything else left in the schema.
  admin->Exec("DROP SCHEMA " + quoted + " CASCADE");
}

// Tables made by hand that lack one thing each the store requires must be refused on open, each
// naming its missing piece, while a hand-made table with all of it is taken.
TEST(PgTable, OpenRefusesTablesItDidNotMake) {
  auto admin = PgAdmin();
  // A table of the suite first, so that the definitions table exists.
  NewTable(PgTableName("Ours"), MakeFields({Field("Name", 10, true)}));
  // Each case is a table missing exactly one requirement, in the order the reasons are listed:
  // definitions, column f1, its text type, version, code-point collation, a unique key index, no
  // other unique index, the notify trigger, and defaults for extra columns.
  struct Case {
    const char* stem;
    const char* columns;          // the table's columns
    bool withDefinitions;         // rows in qdb_fields naming it (Name key, Qty)
    const char* extra;            // more SQL on the table ("%s" is its quoted name), or ""
    const char* reason;
  } cases[] = {
      {"Plain", "(id bigint, name text)", false, "", "no field definitions name it"},
      {"NoF1", "(id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, version bigint NOT NULL, f0 text NOT NULL)", true,
       "", "no column 'f1'"},
      {"IntF1",
       "(id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, version bigint NOT NULL, f0 text COLLATE \"C\", f1 integer)",
       true, "", "column 'f1' is of type integer, not text"},
      {"NoVersion", "(id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, f0 text NOT NULL, f1 text NOT NULL)", true, "",
       "no column 'version'"},
      {"Linguistic",
       "(id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, version bigint NOT NULL, f0 text NOT NULL, f1 text NOT NULL)",
       true, "", "column 'f0' sorts by the collation 'default', not by code point"},
      {"NoKeyIndex",
       "(id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, version bigint NOT NULL, f0 text COLLATE \"C\" NOT NULL, "
       "f1 text COLLATE \"C\" NOT NULL)",
       true, "", "no unique index over the key columns f0"},
      {"OtherUnique",
       "(id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, version bigint NOT NULL, f0 text COLLATE \"C\" NOT NULL "
       "UNIQUE, f1 text COLLATE \"C\" NOT NULL UNIQUE)",
       true, "", "unique index over f1"},
      {"NoTrigger",
       "(id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, version bigint NOT NULL, f0 text COLLATE \"C\" NOT NULL "
       "UNIQUE, f1 text COLLATE \"C\" NOT NULL)",
       true, "", "no trigger qdb_notify"},
      {"NeedsValue",
       "(id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, version bigint NOT NULL, f0 text COLLATE \"C\" NOT NULL "
       "UNIQUE, f1 text COLLATE \"C\" NOT NULL, owner text NOT NULL)",
       true, "CREATE TRIGGER qdb_notify AFTER INSERT ON %s EXECUTE FUNCTION qdb_notify_change()",
       "column 'owner' needs a value"},
  };
  // The definitions make Name (f0) the only key and Qty (f1) a plain field, so f0 alone needs a
  // unique index and a unique index over f1 is one too many.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem);
    const std::string name = PgTableName(c.stem);
    const std::string quoted = admin->QuoteIdentifier(name);
    admin->Exec(std::string("CREATE TABLE ") + quoted + c.columns);
    if (c.withDefinitions) {
      // Two definition rows for the table: Name at position 0 with size 10, key and not null, and
      // Qty at position 1 with size 5, neither.
      admin->Exec("INSERT INTO qdb_fields VALUES($1, 0, 'Name', 10, true, true), ($1, 1, 'Qty', 5, false, false)", {name});
    }
    // An empty `extra` means the case needs no SQL beyond the CREATE TABLE.
    if (*c.extra) {
      std::string extra = c.extra;
      // Only the first "%s" is replaced; each extra statement names the table once.
      extra.replace(extra.find("%s"), 2, quoted);
      admin->Exec(extra);
    }
    // Every refusal shares the general wording and adds the case's own reason, so both parts are
    // checked.
    const std::string message = ThrownBy([&] { PgTable::Open(PgLocationOf(name), false); });
    EXPECT_NE(message.find("was not made by this program"), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
  }

  // A table made by hand with everything the store needs (and a column of
  // its own that takes a default) is taken.
  const std::string name = PgTableName("HandMade");
  const std::string quoted = admin->QuoteIdentifier(name);
  // BY DEFAULT instead of ALWAYS for the identity is still accepted, and the extra column `added`
  // has a default, so inserts that name only the store's columns succeed.
  admin->Exec("CREATE TABLE " + quoted +
              "(id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, version bigint NOT NULL, "
              "f0 text COLLATE \"C\" NOT NULL UNIQUE, f1 text COLLATE \"C\" NOT NULL DEFAULT '', "
              "added timestamptz NOT NULL DEFAULT now())");
  // One trigger over all three kinds of change, as the store requires.
  admin->Exec("CREATE TRIGGER qdb_notify AFTER INSERT OR UPDATE OR DELETE ON " + quoted +
              " EXECUTE FUNCTION qdb_notify_change()");
  // The same two definition rows as the refused cases, so this table differs from them only in
  // having everything.
  admin->Exec("INSERT INTO qdb_fields VALUES($1, 0, 'Name', 10, true, true), ($1, 1, 'Qty', 5, false, false)", {name});
  auto table = PgTable::Open(PgLocationOf(name), false);
  // Values go in field order: Name into f0, Qty into f1.
  const std::int64_t id = table->Insert({"N", "5"});
  EXPECT_EQ(table->ListIds({}), std::vector<std::int64_t>{id});
}

TEST(PgTable, ListsInKeyOrderByCodePoint) {
  // Key order compares bytes by code point, not by a language's rules.
  auto table = NewTable(PgTableName("Order"), MakeFields({Field("Name", 10, true), Field("Note", 10)}));
  // Inserted out of order; the expected list puts capitals before lower case, "a b" after "a" and
  // before "b" because a shorter prefix comes first and a blank sorts below letters, and the two
  // multibyte values last.
  for (const char* name : {"a", "\xC3\xA9", "B", "b", "Ab", "A", "\xE2\x82\xAC", "a b"})
    table->Insert({name, "x"});
  EXPECT_EQ(FirstValues(*table, table->ListIds({})),
            (std::vector<std::string>{"A", "Ab", "B", "a", "a b", "b", "\xC3\xA9", "\xE2\x82\xAC"}));

  // Several key fields: field by field, the first deciding.
  auto multi = NewTable(PgTableName("MultiKey"),
                        MakeFields({Field("Note", 5), Field("Group", 5, true), Field("Item", 5, true)}));
  // Group is the first key field although Note comes first in the list. Traced: "B" sorts below
  // "a", so record 4 leads; records 3 and 2 share "a" and Item decides, "B" before "b"; record 1
  // with "b" ends the list: 4, 3, 2, 1.
  multi->Insert({"1", "b", "A"});
  multi->Insert({"2", "a", "b"});
  multi->Insert({"3", "a", "B"});
  multi->Insert({"4", "B", "z"});
  EXPECT_EQ(FirstValues(*multi, multi->ListIds({})), (std::vector<std::string>{"4", "3", "2", "1"}));

  // No key fields: insertion order.
  auto plain = NewTable(PgTableName("NoKey"), MakeFields({Field("Text", 5)}));
  // With no key there is no unique index, so the repeated "a" is stored and the listing keeps
  // insertion order.
  for (const char* text : {"c", "a", "b", "a"}) plain->Insert({text});
  EXPECT_EQ(FirstValues(*plain, plain->ListIds({})), (std::vector<std::string>{"c", "a", "b", "a"}));
}

// Each change names the version it was made over; a change over an older version is refused as
// Changed, and over a removed record as Gone.
TEST(PgTable, VersionsRefuseChangesOverAnotherUsersChange) {
  const std::string name = PgTableName("Versions");
  auto mine = NewTable(name, MakeFields({Field("Code", 5, true), Field("Qty", 5)}));
  auto theirs = PgTable::Open(PgLocationOf(name), false);

  // A new record starts at version 1.
  const std::int64_t id = mine->Insert({"A1", "1"});
  mine->Insert({"B1", "5"});
  StoredRecord record;
  ASSERT_TRUE(mine->Read(id, record));
  EXPECT_EQ(record.version, 1);
  EXPECT_EQ(record.values, (std::vector<std::string>{"A1", "1"}));

  // Stored only because 1 is the record's current version; the update moves it to 2.
  EXPECT_EQ(mine->Update(id, 1, {"A1", "2"}), UpdateResult::Stored);
  EXPECT_EQ(mine->Version(id), 2);
  std::vector<std::string> key;
  // ReadKey answers only the key fields, here Code.
  ASSERT_TRUE(theirs->ReadKey(id, key));
  EXPECT_EQ(key, std::vector<std::string>{"A1"});
  std::int64_t found = 0;
  ASSERT_TRUE(theirs->FindByKey({"A1"}, found, record));
  EXPECT_EQ(found, id);
  EXPECT_EQ(record.version, 2);
  EXPECT_EQ(record.values[1], "2");
  EXPECT_FALSE(theirs->FindByKey({"A2"}, found, record));

  // The other user changes the record: mine, still at version 2, is refused
  // and the record keeps their values.
  EXPECT_EQ(theirs->Update(id, 2, {"A1", "3"}), UpdateResult::Stored);
  // Theirs moved the record to 3, so my update and remove, both still naming 2, are each refused
  // and store nothing.
  EXPECT_EQ(mine->Update(id, 2, {"A1", "9"}), UpdateResult::Changed);
  EXPECT_EQ(mine->Remove(id, 2), UpdateResult::Changed);
  ASSERT_TRUE(mine->Read(id, record));
  EXPECT_EQ(record.version, 3);
  EXPECT_EQ(record.values[1], "3");

  // The other user removes it: gone for every change and every read.
  EXPECT_EQ(theirs->Remove(id, 3), UpdateResult::Stored);
  // Once removed, a stale version answers Gone rather than Changed, so the caller can tell the two
  // apart.
  EXPECT_EQ(mine->Update(id, 3, {"A1", "9"}), UpdateResult::Gone);
  EXPECT_EQ(mine->Remove(id, 3), UpdateResult::Gone);
  EXPECT_FALSE(mine->Read(id, record));
  EXPECT_FALSE(mine->Version(id).has_value());
  EXPECT_FALSE(mine->ReadKey(id, key));
  EXPECT_EQ(mine->ListIds({}).size(), 1u);
  // The remaining record, B1, was inserted right after A1, so the largest id is one above the
  // removed one.
  EXPECT_EQ(mine->LargestId(), id + 1);

  // A change inside a transaction that is not committed leaves nothing.
  {
    // The transaction ends in its destructor without Commit, so the insert is undone and the other
    // user still counts one record.
    PgTable::WriteTransaction transaction(*mine);
    mine->Insert({"C1", "7"});
  }
  EXPECT_EQ(theirs->ListIds({}).size(), 1u);
}

// Two users update the same record at the same version at once; the one that waits for the other's
// commit must get Changed rather than overwrite.
TEST(PgTable, ConcurrentChangesOfOneRecordLetOnlyTheFirstThrough) {
  const std::string name = PgTableName("Race");
  auto mine = NewTable(name, MakeFields({Field("Code", 5, true), Field("Qty", 5)}));
  auto theirs = PgTable::Open(PgLocationOf(name), false);
  const std::int64_t id = mine->Insert({"A", "0"});
  UpdateResult theirResult = UpdateResult::Stored;
  std::string theirError;
  {
    // My update inside the open transaction holds the record until the commit.
    PgTable::WriteTransaction transaction(*mine);
    ASSERT_EQ(mine->Update(id, 1, {"A", "mine"}), UpdateResult::Stored);
    // Their change of the same version waits for mine to end, then finds
    // the record changed: it must not overwrite mine.
    std::thread other([&] {
      try {
        PgTable::WriteTransaction theirTransaction(*theirs);
        // Their update of version 1 waits on the server until my transaction ends, then finds
        // version 2.
        theirResult = theirs->Update(id, 1, {"A", "theirs"});
        theirTransaction.Commit();
      } catch (const EEngineError& error) {
        theirError = error.Message();
      }
    });
    // Gives the thread time to reach its waiting update before the commit; run later, it would
    // still get Changed, so the sleep only makes the waiting path the likely one.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    transaction.Commit();
    other.join();
  }
  // The wait ends in a Changed answer, not in an error.
  EXPECT_EQ(theirError, "");
  EXPECT_EQ(theirResult, UpdateResult::Changed);
  StoredRecord record;
  ASSERT_TRUE(theirs->Read(id, record));
  EXPECT_EQ(record.values[1], "mine");
  EXPECT_EQ(record.version, 2);
}

TEST(PgTable, ValueLongerThanItsFieldIsServedAsDamage) {
  const std::string name = PgTableName("Long");
  auto table = NewTable(name, MakeFields({Field("Code", 5, true), Field("Note", 3)}));
  // Sizes count characters, not bytes: three two-byte characters fit a field of 3.
  const std::int64_t id = table->Insert({"K1", "\xC3\xA9\xC3\xA9\xC3\xA9"});  // three characters, six bytes: fits
  StoredRecord record;
  ASSERT_TRUE(table->Read(id, record));
  EXPECT_EQ(record.damage, "");
  auto admin = PgAdmin();
  // The admin connection writes four characters into f1 directly, past the size the store checks
  // on its own writes.
  admin->Exec("UPDATE " + admin->QuoteIdentifier(name) + " SET f1 = 'abcd'");
  ASSERT_TRUE(table->Read(id, record));
  // The read still succeeds; the overlong value is reported as text in `damage`, naming the key
  // value, the field and its size, instead of being thrown.
  EXPECT_NE(record.damage.find("is damaged (the record with Code = 'K1' holds 4 characters in field 'Note', which holds "
                               "at most 3)"),
            std::string::npos)
      << record.damage;
}

TEST(PgTable, DuplicateKeyIsRefusedWithTheFileEnginesMessage) {
  // Two key fields with a plain field between them, and a quote in the Item key, so the message
  // has to name a split, quoted key.
  const FieldList fields = MakeFields({Field("Group", 5, true), Field("Note", 10), Field("Item", 5, true)});
  const std::vector<std::string> first{"G", "one", "I'1"}, again{"G", "two", "I'1"};

  // The file engine's data file is the reference: its message for the same duplicate is what the
  // server table must repeat.
  test::TempDir dir("qdb-pg-dup");
  const std::string path = dir.File("Dup.XDB");
  storage::DataFile::Create(storage::SqliteOpener(), path, fields);
  auto file = storage::DataFile::Open(storage::SqliteOpener(), path, false);
  file->Insert(first);
  const std::string fileMessage = ThrownBy([&] { file->Insert(again); });
  // rfind from position 0 answers 0 only when the message starts with "Duplicate key:".
  ASSERT_EQ(fileMessage.rfind("Duplicate key:", 0), 0u) << fileMessage;

  auto table = NewTable(PgTableName("Dup"), fields);
  table->Insert(first);
  EXPECT_EQ(ThrownBy([&] { table->Insert(again); }), fileMessage);

  // Inside a transaction the refusal leaves the transaction going: what
  // else it stores is committed. (A transaction's first insert is refused
  // by the call after it: PgRoundTrips.)
  {
    // Inside a transaction a refused insert leaves the transaction usable, so "three" and "four"
    // are both committed.
    PgTable::WriteTransaction transaction(*table);
    table->Insert({"G", "three", "I2"});
    EXPECT_EQ(ThrownBy([&] { table->Insert(again); }), fileMessage);
    table->Insert({"G", "four", "I3"});
    transaction.Commit();
  }
  // The first record plus "three" and "four"; both refused duplicates left nothing.
  ASSERT_EQ(table->ListIds({}).size(), 3u);

  // An update onto a taken key is refused the same way and changes nothing.
  std::int64_t id = 0;
  StoredRecord record;
  // Moving I2 onto the key "I'1" already taken by the first record must fail like an insert, and
  // the unchanged version shows nothing was written.
  ASSERT_TRUE(table->FindByKey({"G", "I2"}, id, record));
  EXPECT_EQ(ThrownBy([&] { table->Update(id, record.version, {"G", "two", "I'1"}); }), fileMessage);
  EXPECT_EQ(table->Version(id), record.version);
}

TEST(PgTable, FiltersCompareAsTheFileEngineDoes) {
  const FieldList fields = MakeFields({Field("Name", 20, true), Field("Qty", 5)});
  auto table = NewTable(PgTableName("Filter"), fields);
  // The same records in a data file, filtered by the file engine beside.
  test::TempDir dir("qdb-pg-filter");
  // The same records go into a data file beside the table, so the file engine's results can be
  // compared case by case.
  storage::DataFile::Create(storage::SqliteOpener(), dir.File("Filter.XDB"), fields);
  auto file = storage::DataFile::Open(storage::SqliteOpener(), dir.File("Filter.XDB"), false);
  // Names chosen around filter wildcards and escapes (%, _, backslash, *), a leading blank, letter
  // case and multibyte text.
  for (const auto& [name, qty] : std::vector<std::pair<const char*, const char*>>{
           {"100%", "1"}, {"100x", "2"}, {"a_b", "3"}, {"axb", "4"}, {"back\\slash", "5"}, {"backXslash", "6"},
           {"Zed", "7"}, {"zed", "8"}, {"\xC3\xA9t\xC3\xA9", "9"}, {" lead", "10"}, {"*star", "11"}}) {
    table->Insert({name, qty});
    file->Insert({name, qty});
  }
  // Lines in one case must all hold. Traced for the two-line case: names above "Z" are Zed, a_b,
  // axb, backXslash, back\slash and the multibyte one, zed being excluded; 'X' sorts below the
  // backslash, so backXslash comes first.
  struct Case {
    std::vector<const char*> lines;
    std::vector<std::string> names;
  } cases[] = {
      {{"Name = 'Zed'"}, {"Zed"}},
      {{"Name = 'Zed   '"}, {"Zed"}},  // trailing blanks are padding
      {{"Name = ' lead'"}, {" lead"}},
      {{"Name < 'a'"}, {" lead", "*star", "100%", "100x", "Zed"}},
      {{"Name >= 'z'"}, {"zed", "\xC3\xA9t\xC3\xA9"}},
      {{"Name <> 'zed'", "Name > 'Z'"}, {"Zed", "a_b", "axb", "backXslash", "back\\slash", "\xC3\xA9t\xC3\xA9"}},
      {{"Qty <= '2'"}, {" lead", "*star", "100%", "100x"}},  // text, not numbers: "10" and "11" come before "2"
      {{"Name LIKE '100%'"}, {"100%"}},
      {{"Name LIKE 'a_b'"}, {"a_b"}},
      {{"Name LIKE 'back\\slash'"}, {"back\\slash"}},
      {{"Name LIKE 'a?b'"}, {"a_b", "axb"}},
      {{"Name LIKE '10*'"}, {"100%", "100x"}},
      {{"Name LIKE '\xC3\xA9?\xC3\xA9'"}, {"\xC3\xA9t\xC3\xA9"}},  // ? is one character, not one byte
      {{"Name LIKE 'z*'"}, {"zed"}},                                 // letter case counts
      {{"Name LIKE '*'", "Qty LIKE '1?'"}, {" lead", "*star"}},
      {{"Name LIKE '%'"}, {}},
  };
  // In this filter language * and ? are the wildcards and % and _ match only themselves, which is
  // why "LIKE '%'" finds nothing.
  for (const Case& c : cases) {
    std::vector<storage::FilterCondition> conditions;
    std::string shown;
    for (const char* line : c.lines) {
      conditions.push_back(storage::ParseFilterLine(line));
      shown += std::string(line) + "; ";
    }
    SCOPED_TRACE(shown);
    // The where text is empty exactly when there are no conditions, which is checked next.
    const storage::FilterSql filter = table->BuildFilter(conditions);
    EXPECT_EQ(filter.where.empty(), conditions.empty());
    const auto ids = table->ListIds(filter);
    EXPECT_EQ(FirstValues(*table, ids), c.names);
    // The conditions decide, not another store's form of them.
    EXPECT_EQ(table->ListIds(storage::BuildFilterSql(conditions, fields)), ids);
    std::vector<std::string> inFile;
    StoredRecord record;
    for (const std::int64_t id : file->ListIds(storage::BuildFilterSql(conditions, fields))) {
      file->Read(id, record);
      inFile.push_back(record.values[0]);
    }
    EXPECT_EQ(inFile, c.names);
    // Matches on a single id must agree with the listing for every record, so the one-record check
    // and the list query apply the same comparisons.
    for (const std::int64_t id : table->ListIds({})) {
      const bool listed = std::find(ids.begin(), ids.end(), id) != ids.end();
      EXPECT_EQ(table->Matches(id, filter), listed) << id;
    }
  }
  // The first line names a real field; the refusal names the second line whole and the field it
  // lacks.
  EXPECT_EQ(ThrownBy([&] { table->BuildFilter({storage::ParseFilterLine("Qty > 1"), storage::ParseFilterLine("Price > 5")}); }),
            "Filter line 'Price > 5': the table has no field 'Price'");
  EXPECT_TRUE(table->BuildFilter({}).where.empty());
}

// ListEnds answers the count, the first and last few ids and a snapshot; ListAfter pages on from
// any id only while that snapshot still stands.
TEST(PgTable, ListsViewEndsAndPagesOnWhileNothingChanged) {
  const std::string name = PgTableName("Ends");
  // Code is the key though it is the second field, so order follows the second value.
  auto table = NewTable(name, MakeFields({Field("Qty", 5), Field("Code", 5, true)}));
  auto other = PgTable::Open(PgLocationOf(name), false);
  // Inserted out of order; listing in key order makes `all` run from "a" to "k", eleven ids.
  for (const char* code : {"k", "c", "a", "j", "e", "b", "i", "d", "h", "g", "f"}) table->Insert({"1", code});
  const std::vector<std::int64_t> all = table->ListIds({});
  ASSERT_EQ(all.size(), 11u);
  const std::vector<std::int64_t> reversed(all.rbegin(), all.rend());
  // The end is clamped to the list's size, so a slice may come back shorter than `count`.
  auto slice = [](const std::vector<std::int64_t>& ids, std::size_t from, std::size_t count) {
    return std::vector<std::int64_t>(ids.begin() + static_cast<std::ptrdiff_t>(from),
                                     ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), from + count)));
  };

  for (const bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    const auto& order = descending ? reversed : all;
    // Ends of 3 out of 11: head is order[0..2], tail order[8..10].
    PgTable::ViewEnds ends = table->ListEnds({}, descending, 3);
    EXPECT_EQ(ends.count, 11);
    EXPECT_EQ(ends.head, slice(order, 0, 3));
    EXPECT_EQ(ends.tail, slice(order, 8, 3));
    // Paging on from the head, in the same state of the table.
    std::vector<std::int64_t> page;
    // Paging 4 after the head's last id (order[2]) gives order[3..6].
    ASSERT_TRUE(table->ListAfter(ends.snapshot, descending, ends.head.back(), 4, page));
    EXPECT_EQ(page, slice(order, 3, 4));
    page.clear();
    // After order[9] only order[10] remains, so a page of 4 comes back with one id.
    ASSERT_TRUE(table->ListAfter(ends.snapshot, descending, order[9], 4, page));
    EXPECT_EQ(page, slice(order, 10, 1));

    // Six from each end cover all eleven, so the whole order is in head and the tail stays empty.
    const PgTable::ViewEnds whole = table->ListEnds({}, descending, 6);
    EXPECT_EQ(whole.head, order);
    EXPECT_TRUE(whole.tail.empty());
  }
  // Only i, j and k pass; each end of 1 is then i (all[8]) and k (all[10]).
  const auto filtered = table->ListEnds(table->BuildFilter({storage::ParseFilterLine("Code >= 'i'")}), false, 1);
  EXPECT_EQ(filtered.count, 3);
  EXPECT_EQ(filtered.head, slice(all, 8, 1));
  EXPECT_EQ(filtered.tail, slice(all, 10, 1));

  // Another user's commit ends the paging; so does the record paged from
  // going away.
  PgTable::ViewEnds ends = table->ListEnds({}, false, 3);
  // The other user's commit ends the snapshot; a refused ListAfter leaves the page untouched,
  // still holding 42.
  other->Insert({"2", "z"});
  std::vector<std::int64_t> page{42};
  EXPECT_FALSE(table->ListAfter(ends.snapshot, false, ends.head.back(), 4, page));
  EXPECT_EQ(page, std::vector<std::int64_t>{42});
  // A fresh snapshot is taken after this table's own removal, so only the paged-from id being gone
  // can refuse the page.
  ends = table->ListEnds({}, false, 3);
  StoredRecord record;
  ASSERT_TRUE(table->Read(ends.head.back(), record));
  ASSERT_EQ(table->Remove(ends.head.back(), record.version), UpdateResult::Stored);
  EXPECT_FALSE(table->ListAfter(table->ListEnds({}, false, 3).snapshot, false, ends.head.back(), 4, page));

  // A batch read answers each id, gone ones too.
  std::vector<StoredRecord> records;
  std::vector<char> found;
  // One answer per id in request order: e is found, the removed id is not, a is found, and records
  // fills the same slots.
  table->ReadBatch({all[4], ends.head.back(), all[0]}, {}, false, records, found);
  EXPECT_EQ(found, (std::vector<char>{1, 0, 1}));
  EXPECT_EQ(records[0].values, (std::vector<std::string>{"1", "e"}));
  EXPECT_EQ(records[2].values, (std::vector<std::string>{"1", "a"}));
}

// InsertMany stores the first `count` rows, split over statements as needed; a refused batch
// stores none of its rows and the transaction goes on.
TEST(PgTable, InsertManyStoresAllOrNoneOfABatch) {
  auto table = NewTable(PgTableName("Many"), MakeFields({Field("Code", 10, true), Field("Note", 10)}));
  table->Insert({"taken", "old"});
  // More rows than one statement takes.
  std::vector<std::vector<std::string>> rows;
  // InsertBatchSize plus six forces at least two statements for one call.
  for (int i = 0; i < table->InsertBatchSize() + 6; ++i) rows.push_back({"c" + std::to_string(i), "n" + std::to_string(i)});
  // New ids are appended behind the -1, so row i's id is ids[i + 1].
  std::vector<std::int64_t> ids{-1};
  {
    PgTable::WriteTransaction transaction(*table);
    ASSERT_TRUE(table->InsertMany(rows, rows.size(), ids));
    ASSERT_EQ(ids.size(), rows.size() + 1);
    // A batch with a taken key, and one whose rows share a key: nothing of
    // either is stored, and the transaction goes on.
    std::vector<std::int64_t> none{-1};
    // The taken key refuses the whole batch: x1 and x2 are not stored either, as the reads below
    // check.
    EXPECT_FALSE(table->InsertMany({{"x1", ""}, {"taken", "new"}, {"x2", ""}}, 3, none));
    EXPECT_FALSE(table->InsertMany({{"y1", ""}, {"y2", ""}, {"y1", ""}}, 3, none));
    // On refusal no ids are appended.
    EXPECT_EQ(none, std::vector<std::int64_t>{-1});
    // Only the first `count` rows count.
    EXPECT_TRUE(table->InsertMany({{"z1", ""}, {"taken", "ignored"}}, 1, none));
    transaction.Commit();
  }
  StoredRecord record;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_TRUE(table->Read(ids[i + 1], record));
    EXPECT_EQ(record.values, rows[i]);
    EXPECT_EQ(record.version, 1);
  }
  // All the rows plus "taken" and "z1".
  EXPECT_EQ(table->ListIds({}).size(), rows.size() + 2);
  std::int64_t id = 0;
  EXPECT_FALSE(table->FindByKey({"x1"}, id, record));
  EXPECT_FALSE(table->FindByKey({"y2"}, id, record));
  ASSERT_TRUE(table->FindByKey({"taken"}, id, record));
  EXPECT_EQ(record.values[1], "old");
}

// Notices reach each user only for other users' committed changes to the same table, and each is
// reported once.
TEST(PgTable, NoticesCommitsOfOtherUsersOnly) {
  const std::string name = PgTableName("Notices");
  auto mine = NewTable(name, MakeFields({Field("Code", 5, true)}));
  auto theirs = PgTable::Open(PgLocationOf(name), false);
  // A second table, whose changes must not count as changes to this one.
  auto elsewhere = NewTable(PgTableName("Elsewhere"), MakeFields({Field("Code", 5, true)}));
  EXPECT_FALSE(mine->ChangedByOthers());

  // My own commits are no news to me, but they are to the other user.
  mine->Insert({"A"});
  {
    PgTable::WriteTransaction transaction(*mine);
    mine->Insert({"B"});
    transaction.Commit();
  }
  EXPECT_TRUE(SeesChangeSoon(*theirs));
  EXPECT_FALSE(mine->ChangedByOthers());

  // Their insert, update and delete each reach me, once.
  const std::int64_t id = theirs->Insert({"C"});
  EXPECT_TRUE(SeesChangeSoon(*mine));
  // Seeing a notice consumes it: right after, nothing is pending.
  EXPECT_FALSE(mine->ChangedByOthers());
  EXPECT_EQ(theirs->Update(id, 1, {"D"}), UpdateResult::Stored);
  EXPECT_TRUE(SeesChangeSoon(*mine));
  EXPECT_EQ(theirs->Remove(id, 2), UpdateResult::Stored);
  StoredRecord record;
  bool othersChanged = false;
  // Up to 500 reads 10 ms apart, about five seconds; the read of the removed record reports the
  // notice through its out parameter.
  for (int i = 0; i < 500 && !othersChanged; ++i) {
    mine->Read(id, record, &othersChanged);
    if (!othersChanged) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(othersChanged);

  // A change to another table is not a change to this one; a change rolled
  // back is none.
  elsewhere->Insert({"E"});
  {
    // Ends without Commit, so the insert is rolled back.
    PgTable::WriteTransaction transaction(*theirs);
    theirs->Insert({"F"});
  }
  // A later commit of theirs is seen, and nothing came before it.
  theirs->Insert({"G"});
  EXPECT_TRUE(SeesChangeSoon(*mine));
  EXPECT_FALSE(mine->ChangedByOthers());
}

TEST(PgTable, HostileNamesAndValuesRoundTripExactly) {
  auto admin = PgAdmin();
  // Values with quotes, SQL text, backslashes, a placeholder, a format sign, control characters,
  // multibyte text and the empty string; each must come back byte for byte.
  const std::vector<std::string> values{
      "it's", "\"; DROP TABLE qdb_fields; --", "back\\slash \\x00 $1 %s", "\xE4\xB8\xAD\xE6\x96\x87 \xC3\xA9",
      "  leading", "line\nbreak\ttab", "'); DELETE FROM qdb_fields; --", ""};
  // The stems go into table names, which must reach the server as they are.
  for (const std::string& stem : {std::string("it's \"quoted\"; DROP TABLE qdb_fields; --"),
                                  std::string("\"; DROP TABLE x"), std::string("Mixed Case #1 % \\ $1"),
                                  std::string("\xE8\xA1\xA8 \xC3\xA9")}) {
    const std::string name = PgTableName(stem);
    SCOPED_TRACE(name);
    auto table = NewTable(name, MakeFields({Field("Key", 40, true), Field("Value", 40)}));
    // The name is found as given in pg_class, so quoting kept its case and punctuation.
    EXPECT_EQ(admin->Exec("SELECT count(*) FROM pg_class WHERE relname = $1", {name}).Int(0, 0), 1);
    std::vector<std::int64_t> ids;
    // Each key is the value plus "k", so the empty value still has a non-empty key.
    for (std::size_t i = 0; i < values.size(); ++i) ids.push_back(table->Insert({values[i] + "k", values[i]}));
    // Read back through a second, read-only open of the same name.
    auto again = PgTable::Open(PgLocationOf(name), true);
    StoredRecord record;
    for (std::size_t i = 0; i < values.size(); ++i) {
      ASSERT_TRUE(again->Read(ids[i], record));
      EXPECT_EQ(record.values, (std::vector<std::string>{values[i] + "k", values[i]}));
      std::int64_t id = 0;
      ASSERT_TRUE(again->FindByKey({values[i] + "k"}, id, record));
      EXPECT_EQ(id, ids[i]);
      // None of the values holds * or ?, so Equal and Like alike must match only its own record.
      EXPECT_EQ(again->ListIds(again->BuildFilter({{"", "Value", storage::FilterOp::Equal, values[i]}})),
                std::vector<std::int64_t>{ids[i]});
      EXPECT_EQ(again->ListIds(again->BuildFilter({{"", "Value", storage::FilterOp::Like, values[i]}})),
                std::vector<std::int64_t>{ids[i]});
    }
  }
  // Four tables of two fields each give at least 8 definition rows, so qdb_fields survived every
  // value and name.
  EXPECT_GE(admin->Exec("SELECT count(*) FROM qdb_fields").Int(0, 0), 8);
  // The three-byte length keeps the NUL inside the string; the store refuses it with a message
  // that names it.
  const std::string nul = ThrownBy([&] {
    NewTable(PgTableName("Nul"), MakeFields({Field("Key", 40, true)}))->Insert({std::string("a\0b", 3)});
  });
  EXPECT_NE(nul.find("NUL character"), std::string::npos) << nul;
}

// A user allowed only to read gets a read-only table, with the reason, even when asking to write.
TEST(PgTable, TableAnotherUserMayOnlyReadOpensReadOnly) {
  const std::string name = PgTableName("Granted");
  NewTable(name, MakeFields({Field("Code", 5, true)}))->Insert({"A"});
  auto admin = PgAdmin();
  const std::string user = test::PgSetting("QDB_PG_PASSWORD_USER");
  // SELECT alone, on the definitions and on the table, so the open succeeds but no change is
  // allowed.
  admin->Exec("GRANT SELECT ON qdb_fields, " + admin->QuoteIdentifier(name) + " TO " + admin->QuoteIdentifier(user));
  const std::string location =
      PgLocationOf(name, "user=" + user + "&password=" + test::PgSetting("QDB_PG_PASSWORD"));
  // The options after the first user= win in the client library.
  auto table = PgTable::Open(location, false);
  EXPECT_TRUE(table->ReadOnly());
  EXPECT_NE(table->WhyReadOnly().find("you have no permission to change it"), std::string::npos) << table->WhyReadOnly();
  EXPECT_EQ(table->ListIds({}).size(), 1u);
  const std::string refused = ThrownBy([&] { table->Insert({"B"}); });
  EXPECT_NE(refused.find("cannot be written: you have no permission"), std::string::npos) << refused;
  // The refusal names the missing permission and must not show the password from the location.
  EXPECT_EQ(refused.find(test::PgSetting("QDB_PG_PASSWORD")), std::string::npos) << refused;
}

}  // namespace
}  // namespace qdb::server
