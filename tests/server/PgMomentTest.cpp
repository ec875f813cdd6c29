// A walk through a server table in one held moment: other users' commits
// meanwhile change nothing it meets (a record that sorts first, one removed
// ahead of it), the walk's batches read ahead as outside a moment, writes of
// the walker are refused until the release, and the commits are told after
// it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "core/Exceptions.h"
#include "server/PgTable.h"
#include "tests/server/PgScratchTables.h"
#include "tests/server/PgTestServer.h"

namespace qdb::server {
namespace {

using storage::StoredRecord;
using storage::TableStore;

std::string Code(int n) {
  return test::FourDigitCode(n);
}

using test::SeesChangeSoon;

TEST(PgMoment, AWalkInAHeldMomentMeetsTheRecordsOfThatMomentEachOnce) {
  test::PgScratchTables tables;
  const std::string location = tables.Location("Moment");
  constexpr int kRecords = 900;
  PgTable::Create(location, test::KeyAndValueFields("Code", 6, "Note", 10));
  auto other = PgTable::Open(location, false);
  {
    std::vector<std::vector<std::string>> rows;
    for (int n = 0; n < kRecords; ++n) rows.push_back({Code(n), "n" + std::to_string(n)});
    std::vector<std::int64_t> ids;
    TableStore::WriteTransaction transaction(*other);
    ASSERT_TRUE(other->InsertMany(rows, rows.size(), ids));
    transaction.Commit();
  }
  const std::vector<std::int64_t> moment = other->ListIds({});
  auto walker = PgTable::Open(location, false);

  walker->HoldMoment();
  EXPECT_TRUE(walker->HoldsMoment());
  const TableStore::ViewEnds ends = walker->ListEnds({}, false, 4);
  ASSERT_EQ(ends.count, kRecords);
  std::vector<std::int64_t> walked = ends.head;
  std::vector<std::string> codes;
  StoredRecord record;
  for (const std::int64_t id : walked) {
    ASSERT_TRUE(walker->Read(id, record));
    codes.push_back(record.values[0]);
  }
  // Batches long enough that the server reads the next ones ahead.
  auto walkOn = [&](int limit) {
    std::vector<std::int64_t> ids;
    std::vector<StoredRecord> records;
    std::vector<char> found;
    bool changed = true;
    const bool listed =
        walker->ListAfterReading(ends.snapshot, false, walked.back(), limit, {}, ids, records, found, changed);
    EXPECT_FALSE(changed);
    for (std::size_t i = 0; i < ids.size(); ++i) codes.push_back(records[i].values[0]);
    walked.insert(walked.end(), ids.begin(), ids.end());
    return listed && !ids.empty();
  };
  ASSERT_TRUE(walkOn(128));

  // Another user stores a record that sorts first and removes one ahead
  // of the walk; both are committed.
  other->Insert({"a0000", "first"});
  StoredRecord ahead;
  ASSERT_TRUE(other->Read(moment[700], ahead));
  ASSERT_EQ(other->Remove(moment[700], ahead.version), TableStore::UpdateResult::Stored);

  bool changed = true;
  ASSERT_TRUE(walker->Read(moment[700], record, &changed)) << "the removed record is still there in the moment";
  EXPECT_FALSE(changed);
  EXPECT_EQ(walker->ListIds({}), moment);
  const std::string refused = test::ThrownBy([&] { walker->Insert({"mine", ""}); });
  EXPECT_NE(refused.find("a walk is reading it"), std::string::npos) << refused;
  EXPECT_NE(test::ThrownBy([&] { TableStore::WriteTransaction transaction(*walker); }).find("a walk is reading it"),
            std::string::npos);

  while (walkOn(256)) {
  }
  EXPECT_EQ(walked, moment);
  std::vector<std::string> expected;
  for (int n = 0; n < kRecords; ++n) expected.push_back(Code(n));
  EXPECT_EQ(codes, expected);
  EXPECT_FALSE(walker->ChangedByOthers());
  EXPECT_FALSE(walker->ChangedByOthersDuringWalk());

  walker->ReleaseMoment();
  EXPECT_FALSE(walker->HoldsMoment());
  EXPECT_TRUE(SeesChangeSoon(*walker)) << "the commits made during the moment are told after it";
  const std::vector<std::int64_t> now = walker->ListIds({});
  EXPECT_EQ(now.size(), moment.size());
  EXPECT_FALSE(walker->Read(moment[700], record));
  walker->Insert({"mine", ""});
  EXPECT_EQ(walker->CountRecords({}), kRecords + 1);
}

TEST(PgMoment, AMomentIsNotTakenInsideAWriteTransactionAndALostOneReleasesQuietly) {
  test::PgScratchTables tables;
  const std::string session = "qdb-moment-lost-" + std::to_string(::getpid());
  const std::string location = tables.Location("MomentRefused", "application_name=" + session);
  PgTable::Create(location, test::KeyAndValueFields("Code", 6, "Note", 10));
  auto table = PgTable::Open(location, false);
  {
    TableStore::WriteTransaction transaction(*table);
    EXPECT_NE(test::ThrownBy([&] { table->HoldMoment(); }).find("a write transaction is open"), std::string::npos);
    table->Insert({"a", ""});
    transaction.Commit();
  }
  table->HoldMoment();
  EXPECT_NE(test::ThrownBy([&] { table->HoldMoment(); }).find("holds it already"), std::string::npos);
  EXPECT_EQ(table->CountRecords({}), 1);
  // The session ends while the moment holds: the release says nothing, the
  // next operation tells of the loss.
  test::PgAdmin()->Exec("SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE application_name = $1",
                        {session});
  table->ReleaseMoment();
  EXPECT_FALSE(table->HoldsMoment());
  const std::string lost = test::ThrownBy([&] { table->CountRecords({}); });
  EXPECT_NE(lost.find("the connection to the server was lost"), std::string::npos) << lost;
}

}  // namespace
}  // namespace qdb::server
