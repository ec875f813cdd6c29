// The server table as the engine holds it, through the table store
// interface: opening or creating a table from a definition, the snapshot
// that lets paging go on, and the change marker other users' commits move.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "core/Exceptions.h"
#include "server/PgTable.h"
#include "storage/TableStore.h"
#include "tests/server/PgTestServer.h"

namespace qdb::server {
namespace {

using storage::FieldDef;
using storage::FieldList;
using storage::StoredRecord;
using storage::TableStore;
using test::PgLocationOf;
using test::PgTableName;
using test::ThrownBy;

FieldList Fields(std::initializer_list<const char*> names, int keys = 1) {
  FieldList fields;
  for (const char* name : names) {
    FieldDef def;
    def.name = name;
    def.size = 10;
    def.isKey = keys-- > 0;
    const std::string refused = fields.Add(def);
    if (!refused.empty()) throw std::runtime_error(refused);
  }
  return fields;
}

std::vector<std::string> Names(const FieldList& fields) {
  std::vector<std::string> names;
  for (int i = 0; i < fields.Count(); ++i) names.push_back(fields[i].name);
  return names;
}

bool TableExists(const std::string& name) {
  auto admin = test::PgAdmin();
  return admin->Exec("SELECT count(*) FROM pg_class WHERE relname = $1", {name}).Int(0, 0) == 1;
}

// Asks `look` until it answers true (notices travel apart from the
// statements); false when it did not within a few seconds.
bool Soon(const std::function<bool()>& look) {
  for (int i = 0; i < 500; ++i) {
    if (look()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(PgStore, OpenOrCreateMakesAMissingTableAndOpensAnExistingOne) {
  const std::string name = PgTableName("Defined");
  // The scheme as a user may type it.
  std::string location = PgLocationOf(name);
  location.replace(0, std::string("postgresql").size(), "PostgreSQL");
  const PgLocation where = PgLocation::Parse(location);
  int asked = 0;
  const auto definition = [&] {
    ++asked;
    return Fields({"Code", "Note"});
  };

  std::unique_ptr<TableStore> store = PgTable::OpenOrCreate(where, false, definition);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Names(store->Fields()), (std::vector<std::string>{"Code", "Note"}));
  EXPECT_TRUE(store->Fields()[0].isKey);
  EXPECT_EQ(store->Path(), where.Shown());
  EXPECT_FALSE(store->ReadOnly());
  std::int64_t id = 0;
  {
    TableStore::WriteTransaction transaction(*store);
    id = store->Insert({"A", "first"});
    transaction.Commit();
  }

  // Existing, it is opened as it is, for reading or writing, without asking
  // for a definition.
  for (const bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly ? "read-only" : "writable");
    auto again = PgTable::OpenOrCreate(where, readOnly, definition);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(again->ReadOnly(), readOnly);
    StoredRecord record;
    ASSERT_TRUE(again->Read(id, record));
    EXPECT_EQ(record.values, (std::vector<std::string>{"A", "first"}));
  }
}

TEST(PgStore, OpenOrCreateLeavesAMissingTableMissingWhenItMayNotCreateIt) {
  // Over a password login, so that the message is seen not to show it.
  const std::string password = test::PgSetting("QDB_PG_PASSWORD");
  const std::string name = PgTableName("NotMade");
  const PgLocation where =
      PgLocation::Parse(PgLocationOf(name, "user=" + test::PgSetting("QDB_PG_PASSWORD_USER") + "&password=" + password));
  const std::string missing = "The table '" + where.Shown() + "' does not exist";
  struct Case {
    const char* what;
    bool readOnly;
    std::function<FieldList()> definition;
    std::string message;
    int asked;  // how often the definition is asked for
  } cases[] = {
      {"read-only", true, [] { return Fields({"Code"}); }, missing + " (the table is read-only, so it is not created)", 0},
      {"empty definition", false, [] { return FieldList(); }, missing + " and no fields are defined to create it", 1},
      {"no definition", false, nullptr, missing + " and no fields are defined to create it", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int asked = 0;
    std::function<FieldList()> counted;
    if (c.definition) counted = [&] {
      ++asked;
      return c.definition();
    };
    EXPECT_EQ(ThrownBy([&] { PgTable::OpenOrCreate(where, c.readOnly, counted); }), c.message);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(c.message.find(password), std::string::npos);
    EXPECT_FALSE(TableExists(name));
  }
}

TEST(PgStore, OpenOrCreateOpensTheTableAnotherUserMadeMeanwhile) {
  const std::string name = PgTableName("Raced");
  const PgLocation where = PgLocation::Parse(PgLocationOf(name));
  // While this user's definition is being read, another makes the table
  // with fields of their own.
  auto table = PgTable::OpenOrCreate(where, false, [&] {
    PgTable::Create(PgLocationOf(name), Fields({"Theirs", "Other"}));
    return Fields({"Mine"});
  });
  EXPECT_EQ(Names(table->Fields()), (std::vector<std::string>{"Theirs", "Other"}));
  // The connection that found the table taken serves it.
  const std::int64_t id = table->Insert({"T", "x"});
  StoredRecord record;
  ASSERT_TRUE(table->Read(id, record));
  EXPECT_EQ(record.values, (std::vector<std::string>{"T", "x"}));
}

TEST(PgStore, PagingGoesOnOnlyFromTheNewestSnapshotWhileNobodyCommitted) {
  const std::string name = PgTableName("Paging");
  auto table = PgTable::OpenOrCreate(PgLocation::Parse(PgLocationOf(name)), false, [] { return Fields({"Code"}); });
  auto other = PgTable::Open(PgLocationOf(name), false);
  for (const char* code : {"a", "b", "c", "d", "e", "f"}) table->Insert({code});
  const std::vector<std::int64_t> all = table->ListIds({});
  std::vector<std::int64_t> page{-1};

  // Nothing was listed yet: no snapshot is current.
  EXPECT_FALSE(table->ListAfter({}, false, all[0], 2, page));
  EXPECT_FALSE(table->ListAfter({0, 1}, false, all[0], 2, page));

  const TableStore::ViewEnds older = table->ListEnds({}, false, 2);
  const TableStore::ViewEnds newer = table->ListEnds({}, false, 2);
  EXPECT_NE(older.snapshot, newer.snapshot);
  EXPECT_FALSE(table->ListAfter(older.snapshot, false, all[1], 2, page));
  EXPECT_EQ(page, std::vector<std::int64_t>{-1});
  // Reading in between does not end the paging.
  StoredRecord record;
  ASSERT_TRUE(table->Read(all[2], record));
  page.clear();
  ASSERT_TRUE(table->ListAfter(newer.snapshot, false, all[1], 2, page));
  EXPECT_EQ(page, (std::vector<std::int64_t>{all[2], all[3]}));
  page.clear();
  ASSERT_TRUE(table->ListAfter(newer.snapshot, true, all[3], 5, page));
  EXPECT_EQ(page, (std::vector<std::int64_t>{all[2], all[1], all[0]}));

  // Another user's commit ends it, though the records paged over did not
  // change.
  other->Insert({"z"});
  page = {-1};
  EXPECT_FALSE(table->ListAfter(newer.snapshot, false, all[1], 2, page));
  EXPECT_EQ(page, std::vector<std::int64_t>{-1});
}

TEST(PgStore, SeenDataVersionMovesWithOtherUsersCommitsOnly) {
  const std::string name = PgTableName("Marker");
  auto mine = PgTable::OpenOrCreate(PgLocation::Parse(PgLocationOf(name)), false, [] { return Fields({"Code"}); });
  auto theirs = PgTable::Open(PgLocationOf(name), false);
  const std::int64_t start = mine->SeenDataVersion();

  // My own commits do not move it.
  const std::int64_t id = mine->Insert({"A"});
  {
    TableStore::WriteTransaction transaction(*mine);
    mine->Insert({"B"});
    transaction.Commit();
  }
  EXPECT_TRUE(Soon([&] { return theirs->ChangedByOthers(); }));
  EXPECT_FALSE(mine->ChangedByOthers());
  EXPECT_EQ(mine->SeenDataVersion(), start);

  // Theirs do, whichever look sees the notice first; a look that finds
  // nothing new leaves it.
  std::vector<StoredRecord> records;
  std::vector<char> found;
  StoredRecord record;
  struct Look {
    const char* what;
    std::function<void()> commit;
    std::function<bool()> look;
  } looks[] = {
      {"a look during a walk", [&] { theirs->Insert({"C"}); }, [&] { return mine->ChangedByOthersDuringWalk(); }},
      {"a batch read", [&] { theirs->Update(id, 1, {"A"}); },
       [&] { return mine->ReadBatch({id}, {}, false, records, found); }},
      {"a read", [&] { theirs->Remove(id, 2); },
       [&] {
         bool changed = false;
         mine->Read(id, record, &changed);
         return changed;
       }},
  };
  for (const Look& l : looks) {
    SCOPED_TRACE(l.what);
    const std::int64_t before = mine->SeenDataVersion();
    l.commit();
    EXPECT_TRUE(Soon(l.look));
    const std::int64_t after = mine->SeenDataVersion();
    EXPECT_NE(after, before);
    EXPECT_FALSE(mine->ChangedByOthers());
    EXPECT_EQ(mine->SeenDataVersion(), after);
  }
}

}  // namespace
}  // namespace qdb::server
