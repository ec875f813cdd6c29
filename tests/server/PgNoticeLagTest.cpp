// Another user's commit on a server table is visible to reads at once, but
// its notice reaches this user a moment later. A record this user read
// before and reads again with another version has been changed by another
// user whatever the notices say: the engine counts it as pending then, as
// it does on a data file, so that a grid showing the older values is told
// before anything is done to the record.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/Brevix_TLB.h"
#include "server/PgLocation.h"
#include "server/ServerStores.h"
#include "tests/server/PgScratchTables.h"

namespace qdb::test {
namespace {

class PgNoticeLag : public ::testing::Test {
 protected:
  // Code (key, 4) and Name (20) with records A, B and C.
  std::shared_ptr<IFileDataSet> OpenNewTable() {
    auto e = CreateServerStorageEngine();
    EXPECT_TRUE(e->AddField("Code", 4, true, false, false, nullptr, "", "", "").AsBoolean());
    EXPECT_TRUE(e->AddField("Name", 20, false, true, false, nullptr, "", "", "").AsBoolean());
    e->SetAccessFile(location_);
    EXPECT_TRUE(e->Open().AsBoolean()) << e->GetLastError().AsString();
    for (const char* code : {"A", "B", "C"}) {
      e->Append();
      e->SetFieldValue("Code", std::string(code));
      e->SetFieldValue("Name", std::string("first ") + code);
      EXPECT_TRUE(e->Post().AsBoolean());
    }
    return e;
  }

  // Another user's change of a record whose notice has not come yet: stored
  // with the next version, the notice trigger held back for this session.
  void ChangeUnannounced(const std::string& code, const std::string& name) {
    auto admin = PgAdmin();
    const std::string table = admin->QuoteIdentifier(server::PgLocation::Parse(location_).Table());
    admin->Exec("SET session_replication_role = replica");
    ASSERT_EQ(admin->Exec("UPDATE " + table + " SET version = version + 1, f1 = $1 WHERE f0 = $2", {name, code}).Affected(), 1);
  }

  PgScratchTables tables_;
  std::string location_ = tables_.Location("lag");
};

TEST_F(PgNoticeLag, ARecordReadAgainWithAnotherVersionIsPendingBeforeItsNoticeComes) {
  auto user = OpenNewTable();
  // As a grid fills its page: every row read, then back on the current one.
  for (int n = 1; n <= 3; ++n) user->MoveTo(n);
  user->MoveTo(3);
  ChangeUnannounced("A", "theirs");

  user->MoveTo(1);
  EXPECT_EQ(user->GetFieldValue("Name").AsString(), "theirs") << "the move reads the record as it is now";
  EXPECT_EQ(user->GetPendingCount().AsInteger(), 1) << "the change is known before its notice";
  EXPECT_EQ(user->GetRecNo().AsInteger(), 1) << "and renumbers nothing by itself";
  user->ReleasePending();
  EXPECT_EQ(user->GetPendingCount().AsInteger(), 0);
  EXPECT_EQ(user->GetFieldValue("Name").AsString(), "theirs");

  // The same when the earlier read was served from the records read ahead
  // of a walk.
  user->MoveTo(1);
  user->StepNext();  // B; C is read ahead
  ChangeUnannounced("C", "theirs too");
  user->MoveTo(3);
  user->MoveTo(2);
  user->StepNext();
  EXPECT_EQ(user->GetFieldValue("Name").AsString(), "theirs too");
  EXPECT_EQ(user->GetPendingCount().AsInteger(), 1);
  user->ReleasePending();

  // And for a record found by its key.
  user->MoveTo(2);
  ChangeUnannounced("B", "found changed");
  user->MoveTo(1);
  ASSERT_TRUE(user->FindRecord("B   ").AsBoolean());
  EXPECT_EQ(user->GetFieldValue("Name").AsString(), "found changed");
  EXPECT_EQ(user->GetPendingCount().AsInteger(), 1);
}

TEST_F(PgNoticeLag, ThisUsersOwnChangesAreNeverCountedAsAnothers) {
  auto user = OpenNewTable();
  for (int n = 1; n <= 3; ++n) user->MoveTo(n);
  // An edit, a new record and a delete, each followed by reading every
  // record again.
  user->MoveTo(2);
  user->Edit();
  user->SetFieldValue("Name", std::string("mine"));
  ASSERT_TRUE(user->Post().AsBoolean());
  for (int n = 1; n <= 3; ++n) user->MoveTo(n);
  user->Append();
  user->SetFieldValue("Code", std::string("AA"));
  user->SetFieldValue("Name", std::string("new"));
  ASSERT_TRUE(user->Post().AsBoolean());
  for (int n = 1; n <= 4; ++n) user->MoveTo(n);
  user->MoveTo(1);
  user->Delete();
  user->First();
  for (int n = 1; n <= 3; ++n) user->MoveTo(n);
  user->MoveTo(1);
  user->Edit();
  user->SetFieldValue("Name", std::string("mine again"));
  ASSERT_TRUE(user->Post().AsBoolean());
  for (int n = 3; n >= 1; --n) user->MoveTo(n);
  EXPECT_EQ(user->GetPendingCount().AsInteger(), 0);
}

}  // namespace
}  // namespace qdb::test
