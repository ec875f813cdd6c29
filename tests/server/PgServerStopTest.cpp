// The whole server stopped in the middle of a session, seen through the
// storage engine as the programs use it: a post before, during its statement
// or during its commit raises that the connection was lost (and whether the
// change may have reached the server), moves raise instead of showing an
// empty table, and once the server is back a reopened table holds nothing
// half-written. The server is a private one this test starts, so that
// stopping it disturbs no other test.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Exceptions.h"
#include "engine/Brevix_TLB.h"
#include "server/PgConnection.h"
#include "server/PgLocation.h"
#include "server/ServerStores.h"
#include "tests/server/PgTestServer.h"
#include "tests/support/TempDir.h"

namespace qdb::test {
namespace {

using Records = std::map<std::string, std::string>;  // Code -> Name

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A server of this test alone, run by the suite's server script.
class PrivateServer {
 public:
  PrivateServer() : dir_("qdb-pgstop") {
    // The server may run as a user of its own, who must get through the
    // folder to its data.
    std::filesystem::permissions(dir_.Path(), std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
    Run("start");
  }
  ~PrivateServer() {
    try {
      Run("stop");
    } catch (const std::exception&) {
      // A server that did not stop leaves only its temporary folder.
    }
  }

  // Stops the server as an administrator does (every session is ended)
  // and starts it again on the same data.
  void Halt() { Run("halt"); }
  void Resume() { Run("resume"); }

  std::string Location(const std::string& table, const std::string& application = "qdb_stop_user") const {
    return "postgresql:///qdb_test?host=" + PercentEncoded((dir_.Path() / "run").string()) +
           "&user=qdb_test&application_name=" + application + "#" + table;
  }
  std::unique_ptr<server::PgConnection> Admin() const {
    return server::PgConnection::Connect(server::PgLocation::Parse(Location("admin", "qdb_stop_admin")));
  }

 private:
  void Run(const char* action) {
    const std::string command =
        std::string("bash '") + QDB_PG_SCRIPT + "' " + action + " '" + dir_.Path().string() + "' >/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error(std::string("pg-server.sh ") + action + " failed");
  }
  TempDir dir_;
};

class PgServerStopped : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterServerStorageEngine();
    server_ = new PrivateServer();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // A table Code (key, 4) and Name (20, not null) with three records.
  static std::shared_ptr<IFileDataSet> OpenNewTable(const std::string& location) {
    auto e = CoFileDataSet::Create();
    EXPECT_TRUE(e->AddField("Code", 4, true, false, false, nullptr, "", "", "").AsBoolean());
    EXPECT_TRUE(e->AddField("Name", 20, false, false, false, nullptr, "", "", "").AsBoolean());
    e->SetAccessFile(location);
    EXPECT_TRUE(e->Open().AsBoolean()) << e->GetLastError().AsString();
    for (const auto& [code, name] : Initial()) {
      e->Append();
      e->SetFieldValue("Code", code);
      e->SetFieldValue("Name", name);
      EXPECT_TRUE(e->Post().AsBoolean());
    }
    return e;
  }
  static Records Initial() { return {{"A", "alpha"}, {"B", "bravo"}, {"C", "charlie"}}; }

  // The table as a new user reads it, walked with First and Next.
  static Records ReadBack(const std::string& location) {
    Records records;
    auto reader = CoFileDataSet::Create();
    reader->SetAccessFile(location);
    EXPECT_TRUE(reader->Open().AsBoolean()) << reader->GetLastError().AsString();
    const int count = reader->GetRecordCount().AsInteger();
    reader->First();
    for (int n = 0; n < count; ++n, reader->Next())
      records[reader->GetFieldValue("Code").AsString()] = reader->GetFieldValue("Name").AsString();
    return records;
  }

  // Makes the table's next write of `kind` ("update" runs the statement,
  // "commit" the end of the transaction) wait on the server, so that the
  // server can be stopped while it waits.
  static void StallNext(const std::string& table, const std::string& kind, const std::string& operation) {
    auto admin = server_->Admin();
    const std::string quoted = admin->QuoteIdentifier(table);
    admin->Exec(
        "CREATE OR REPLACE FUNCTION qdb_test_stall() RETURNS trigger LANGUAGE plpgsql AS "
        "$$BEGIN PERFORM pg_sleep(60); RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END; END$$");
    if (kind == "commit")
      admin->Exec("CREATE CONSTRAINT TRIGGER qdb_test_stall AFTER " + operation + " ON " + quoted +
                  " DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION qdb_test_stall()");
    else
      admin->Exec("CREATE TRIGGER qdb_test_stall BEFORE " + operation + " ON " + quoted +
                  " FOR EACH ROW EXECUTE FUNCTION qdb_test_stall()");
  }

  // Halts the server as soon as a session of `application` waits in the
  // stall; runs beside the call that stalls.
  static std::thread HaltWhenStalled(const std::string& application) {
    return std::thread([application] {
      auto admin = server_->Admin();
      for (int i = 0; i < 3000; ++i) {
        if (admin->Exec("SELECT count(*) FROM pg_stat_activity WHERE application_name = $1 AND wait_event = 'PgSleep'",
                        {application})
                .Int(0, 0) > 0)
          break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      admin.reset();
      server_->Halt();
    });
  }

  static PrivateServer* server_;
};

PrivateServer* PgServerStopped::server_ = nullptr;

TEST_F(PgServerStopped, APostSaysTheConnectionWasLostAndTheTableHoldsNothingHalfWritten) {
  const struct {
    const char* label;
    const char* action;  // what the user posts: an edit of B, a new D, or the delete of B
    const char* stall;   // "" (stopped before the post), "update" or "commit"
    std::vector<const char*> says;
  } cases[] = {
      {"an edit after the stop", "edit", "", {"the connection to the server was lost"}},
      {"an edit during its statement", "edit", "update",
       {"the connection to the server was lost", "the transaction was rolled back, nothing of it was stored"}},
      {"an edit during its commit", "edit", "commit",
       {"the connection to the server was lost while the changes were committed", "may or may not have reached the server"}},
      {"an insert during its commit", "insert", "commit",
       {"the connection to the server was lost while the changes were committed", "may or may not have reached the server"}},
      {"a delete during its commit", "delete", "commit",
       {"the connection to the server was lost while the changes were committed", "may or may not have reached the server"}},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string table = "stop_post_" + std::to_string(++round);
    const std::string application = "qdb_stop_" + std::to_string(round);
    const std::string location = server_->Location(table, application);
    auto user = OpenNewTable(location);
    const std::string action = c.action;
    user->First();
    user->Next();  // B, the middle record
    ASSERT_EQ(user->GetFieldValue("Code").AsString(), "B");
    Records whole = Initial();
    if (action == "edit") {
      user->Edit();
      user->SetFieldValue("Name", std::string("changed"));
      whole["B"] = "changed";
    } else if (action == "insert") {
      user->Append();
      user->SetFieldValue("Code", std::string("D"));
      user->SetFieldValue("Name", std::string("delta"));
      whole["D"] = "delta";
    } else {
      whole.erase("B");
    }
    const std::string stall = c.stall;
    std::string message;
    if (stall.empty()) {
      server_->Halt();
      message = ThrownBy([&] { user->Post(); });
    } else {
      StallNext(table, stall, action == "edit" ? "UPDATE" : action == "insert" ? "INSERT" : "DELETE");
      std::thread halting = HaltWhenStalled(application);
      message = ThrownBy([&] {
        if (action == "delete")
          user->Delete();
        else if (!user->Post().AsBoolean())
          throw EEngineError("Post answered false");
      });
      halting.join();
    }
    for (const char* part : c.says) EXPECT_TRUE(Holds(message, part)) << message;
    EXPECT_TRUE(Holds(message, table)) << "the message names the table: " << message;
    EXPECT_EQ(user->GetLastError().AsString(), message);
    // Nothing typed is lost: the record stays pending as it was.
    if (action == "edit") {
      EXPECT_EQ(user->GetState().AsString(), "Edit");
      EXPECT_EQ(user->GetFieldValue("Name").AsString(), "changed");
    } else if (action == "insert") {
      EXPECT_EQ(user->GetState().AsString(), "Insert");
      EXPECT_EQ(user->GetFieldValue("Code").AsString(), "D");
    } else {
      EXPECT_EQ(user->GetRecordCount().AsInteger(), 3) << "the view keeps a record whose delete may have failed";
    }

    server_->Resume();
    // A post whose commit may have reached the server is there whole or not
    // at all; one that cannot have reached it is not there.
    const Records after = ReadBack(server_->Location(table));
    if (stall == "commit")
      EXPECT_TRUE(after == Initial() || after == whole) << "the table holds part of the post";
    else
      EXPECT_EQ(after, Initial());
    // The session that lost its connection stays without one: the next post
    // says so again rather than pass for stored.
    if (action != "delete") {
      EXPECT_TRUE(Holds(ThrownBy([&] { user->Post(); }), "connection to the server was lost"));
    }
  }
}

TEST_F(PgServerStopped, MovesAndLooksRaiseInsteadOfShowingAnEmptyTable) {
  const std::string location = server_->Location("stop_moves");
  auto user = OpenNewTable(location);
  user->First();
  user->Next();
  server_->Halt();
  const struct {
    const char* label;
    std::function<void()> call;
  } calls[] = {
      // The looks first: after a failed move the record counts as unread.
      {"GetRecordChanged", [&] { user->GetRecordChanged(); }},
      {"GetPendingCount", [&] { user->GetPendingCount(); }},
      {"First", [&] { user->First(); }},
      {"Next", [&] { user->Next(); }},
      {"Prior", [&] { user->Prior(); }},
      {"Last", [&] { user->Last(); }},
      {"MoveTo", [&] { user->MoveTo(3); }},
      {"SetRecNo", [&] { user->SetRecNo(1); }},
      {"StepNext", [&] { user->StepNext(); }},
      {"StepPrior", [&] { user->StepPrior(); }},
      {"FindRecord", [&] { user->FindRecord("C   "); }},
      {"SetFiltered", [&] {
         user->AddFilterLine("Code > 'A'");
         user->SetFiltered(true);
       }},
      {"Delete", [&] { user->Delete(); }},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call.label);
    const std::string message = ThrownBy(call.call);
    EXPECT_TRUE(Holds(message, "the connection to the server was lost")) << message;
    EXPECT_TRUE(Holds(message, "stop_moves")) << message;
    EXPECT_NE(user->GetRecordCount().AsInteger(), 0) << "an unreachable table is not shown empty";
  }
  // Opening again while the server is down leaves the table closed with the
  // reason.
  EXPECT_FALSE(user->Open().AsBoolean());
  EXPECT_FALSE(user->GetActive().AsBoolean());
  EXPECT_TRUE(Holds(user->GetLastError().AsString(), "Cannot connect to the server of '")) << user->GetLastError().AsString();

  server_->Resume();
  // The filter line set while the server was down holds for the next open.
  ASSERT_TRUE(user->Open().AsBoolean()) << user->GetLastError().AsString();
  EXPECT_EQ(user->GetRecordCount().AsInteger(), 2);
  user->ClearFilter();
  EXPECT_EQ(ReadBack(location), Initial());
  EXPECT_EQ(user->GetRecordCount().AsInteger(), 3);
}

}  // namespace
}  // namespace qdb::test
