// The storage engine on a server table: a table larger than the ends the
// engine lists first, walked, jumped into, filtered and edited by its users
// as a file table is, with another user's commits brought in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "core/Exceptions.h"
#include "server/PgTable.h"
#include "storage/Engine.h"
#include "tests/server/PgTestServer.h"

namespace qdb::server {
namespace {

using storage::StoredRecord;
using storage::TableStore;

storage::StoreOpener ServerStores() {
  return [](const std::string& location, bool readOnly, const std::function<storage::FieldList()>& definition) {
    return std::unique_ptr<TableStore>(PgTable::OpenOrCreate(PgLocation::Parse(location), readOnly, definition));
  };
}

std::string Code(int n) {
  return test::FourDigitCode(n);
}

TEST(PgEngine, WalksJumpsFiltersAndEditsAServerTable) {
  const std::string name = test::PgTableName("Engine");
  const std::string location = test::PgLocationOf(name);
  // More records than both ends of the first listing hold, so that reaching
  // the middle pages on from the head.
  constexpr int kRecords = 1500;
  {
    storage::Engine creator(ServerStores());
    ASSERT_TRUE(creator.AddField("Code", 6, true, false, false, nullptr, "", "", "").AsBoolean());
    ASSERT_TRUE(creator.AddField("Note", 10, false, true, false, nullptr, "", "", "").AsBoolean());
    creator.SetAccessFile(location);
    ASSERT_TRUE(creator.Open().AsBoolean()) << creator.GetLastError().AsString();
    EXPECT_EQ(creator.GetRecordCount().AsInteger(), 0);
    creator.Close();
  }
  auto other = PgTable::Open(location, false);
  {
    std::vector<std::vector<std::string>> rows;
    // Stored out of key order: the view is in key order all the same.
    for (int n = kRecords - 1; n >= 0; --n) rows.push_back({Code(n), "n" + std::to_string(n)});
    std::vector<std::int64_t> ids;
    TableStore::WriteTransaction transaction(*other);
    ASSERT_TRUE(other->InsertMany(rows, rows.size(), ids));
    transaction.Commit();
  }

  storage::Engine engine(ServerStores());
  engine.SetAccessFile(location);
  ASSERT_TRUE(engine.Open().AsBoolean()) << engine.GetLastError().AsString();
  ASSERT_EQ(engine.GetRecordCount().AsInteger(), kRecords);
  engine.MoveTo(700);
  EXPECT_EQ(engine.GetFieldValue("Code").AsString(), Code(699));
  for (int n = 700; n < 760; ++n) {
    engine.Next();
    ASSERT_EQ(engine.GetFieldValue("Code").AsString(), Code(n));
    ASSERT_EQ(engine.GetRecNo().AsInteger(), n + 1);
  }
  engine.Last();
  EXPECT_EQ(engine.GetFieldValue("Code").AsString(), Code(kRecords - 1));
  EXPECT_TRUE(engine.FindRecord(Code(1234)).AsBoolean());
  EXPECT_EQ(engine.GetRecNo().AsInteger(), 1235);

  // An edit in the middle reaches the server.
  engine.MoveTo(900);
  engine.Edit();
  engine.SetFieldValue("Note", "edited");
  ASSERT_TRUE(engine.Post().AsBoolean()) << engine.GetLastError().AsString();
  std::int64_t id = 0;
  StoredRecord record;
  ASSERT_TRUE(other->FindByKey({Code(899)}, id, record));
  EXPECT_EQ(record.values[1], "edited");
  EXPECT_EQ(record.version, 2);

  // The other user's change shows as pending, and comes in keeping the
  // current record.
  ASSERT_EQ(other->Update(id, 2, {Code(899), "theirs"}), TableStore::UpdateResult::Stored);
  int pending = 0;
  for (int i = 0; i < 500 && pending == 0; ++i) {
    pending = engine.GetPendingCount().AsInteger();
    if (pending == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GT(pending, 0);
  EXPECT_EQ(engine.GetFieldValue("Note").AsString(), "edited");
  engine.ReleasePending();
  EXPECT_EQ(engine.GetRecNo().AsInteger(), 900);
  EXPECT_EQ(engine.GetFieldValue("Note").AsString(), "theirs");

  // A key taken by another record is refused with the file engine's
  // message; the refused write leaves nothing behind, and the next one goes
  // through.
  engine.Edit();
  engine.SetFieldValue("Code", Code(901));
  std::string refused;
  try {
    engine.Post();
  } catch (const EEngineError& error) {
    refused = error.Message();
  }
  EXPECT_EQ(refused, "Duplicate key: a record with Code = '" + Code(901) + "' already exists");
  engine.Cancel();
  engine.Append();
  engine.SetFieldValue("Code", Code(899) + "a");
  engine.SetFieldValue("Note", "added");
  ASSERT_TRUE(engine.Post().AsBoolean()) << engine.GetLastError().AsString();
  EXPECT_EQ(engine.GetRecNo().AsInteger(), 901);
  EXPECT_EQ(engine.GetRecordCount().AsInteger(), kRecords + 1);
  ASSERT_TRUE(other->FindByKey({Code(899) + "a"}, id, record));
  EXPECT_EQ(record.values[1], "added");
  ASSERT_TRUE(other->FindByKey({Code(899)}, id, record));
  EXPECT_EQ(record.values[1], "theirs");
  EXPECT_EQ(other->ListIds({}).size(), static_cast<std::size_t>(kRecords + 1));

  // Filtered and in descending order, counted and walked on the server.
  EXPECT_TRUE(engine.AddFilterLine("Code >= 'c1490'").AsBoolean()) << engine.GetLastError().AsString();
  engine.SetFiltered(true);
  engine.SetOrderByDesc(true);
  ASSERT_EQ(engine.GetRecordCount().AsInteger(), 10);
  engine.First();
  for (int n = kRecords - 1; n >= kRecords - 10; --n) {
    ASSERT_EQ(engine.GetFieldValue("Code").AsString(), Code(n));
    engine.Next();
  }
  engine.Close();
}

}  // namespace
}  // namespace qdb::server
