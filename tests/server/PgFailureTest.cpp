// Connections that fail: a wrong password, no server, and a session the
// server ends in the middle of the work.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "core/Exceptions.h"
#include "engine/Brevix_TLB.h"
#include "server/PgTable.h"
#include "server/ServerStores.h"
#include "tests/server/PgTestServer.h"
#include "tests/support/TempDir.h"

namespace qdb::server {
namespace {

using storage::FieldDef;
using storage::FieldList;
using storage::StoredRecord;
using test::PgLocationOf;
using test::PgSetting;
using test::PgTableName;
using test::ThrownBy;

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Ends the sessions of an application name from another connection, as an
// administrator or a server going down would, and waits until they are gone.
void EndSessions(const std::string& applicationName) {
  auto admin = test::PgAdmin();
  // A session must exist before the ending, so a wrong application name cannot pass as sessions
  // that ended.
  ASSERT_GE(admin->Exec("SELECT count(*) FROM pg_stat_activity WHERE application_name = $1", {applicationName}).Int(0, 0), 1);
  admin->Exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = $1", {applicationName});
  // Polls up to 500 times at 10 ms, about five seconds. FAIL then returns from this helper and
  // marks the test failed.
  for (int i = 0; i < 500; ++i) {
    if (admin->Exec("SELECT count(*) FROM pg_stat_activity WHERE application_name = $1", {applicationName}).Int(0, 0) == 0)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FAIL() << "the sessions of " << applicationName << " did not end";
}

// Sets an environment variable for the life of a scope.
class ScopedEnv {
 public:
  // setenv overwrites any value already set, and the destructor unsets the variable. name_ keeps
  // only the pointer, so the name must outlive the object; string literals are used.
  ScopedEnv(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { ::unsetenv(name_); }
  // Copying is deleted so that only one object unsets the variable.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

TEST(PgConnectionFailure, WrongPasswordIsRefusedWithoutShowingIt) {
  const std::string user = PgSetting("QDB_PG_PASSWORD_USER");
  const std::string wrong = "Wr0ng-Secret-42";
  const std::string base = "postgresql://" + user + ":" + wrong + "@/" + PgSetting("QDB_PG_DATABASE") +
                           "?host=" + test::PercentEncoded(PgSetting("QDB_PG_SOCKET"));
  const std::string table = PgTableName("Secret");
  const std::string viaOption = test::PgUri() + "&user=" + user + "&password=" + wrong + "#" + table;
  // The wrong password is given in the userinfo and as a password option. For each, both open and
  // create must report the failure with the shown location and never the password.
  for (const std::string& location : {base + "#" + table, viaOption}) {
    SCOPED_TRACE(ShownLocation(location));
    for (const bool creating : {false, true}) {
      const std::string message = ThrownBy([&] {
        if (creating)
          PgTable::Create(location, test::KeyAndValueFields("Code", 5, "Qty", 10));
        else
          PgTable::Open(location, false);
      });
      EXPECT_TRUE(Holds(message, "password authentication failed")) << message;
      EXPECT_TRUE(Holds(message, "Cannot connect to the server of '" + ShownLocation(location) + "'")) << message;
      EXPECT_FALSE(Holds(message, wrong)) << message;
    }
  }
  // From the client library's environment variable as well; the right
  // password gets through to the table's absence.
  const std::string noPassword = test::PgUri() + "&user=" + user + "#" + table;
  {
    // With no password in the URI, the client library takes PGPASSWORD. The wrong value fails
    // authentication; the right one gets past it to "does not exist", since no table of that name
    // was made.
    ScopedEnv password("PGPASSWORD", wrong);
    const std::string message = ThrownBy([&] { PgTable::Open(noPassword, false); });
    EXPECT_TRUE(Holds(message, "password authentication failed")) << message;
    EXPECT_FALSE(Holds(message, wrong)) << message;
  }
  {
    ScopedEnv password("PGPASSWORD", PgSetting("QDB_PG_PASSWORD"));
    const std::string message = ThrownBy([&] { PgTable::Open(noPassword, false); });
    EXPECT_TRUE(Holds(message, "does not exist")) << message;
  }
}

// A database that stores text in another encoding would sort and match
// keys otherwise than a data file: a table there is neither made nor
// opened, and the message says how to make a database that serves.
TEST(PgConnectionFailure, ADatabaseNotInUtf8IsRefusedWithHowToMakeOne) {
  RegisterServerStorageEngine();
  auto admin = test::PgAdmin();
  const struct {
    const char* encoding;
    std::string database;
  } cases[] = {{"SQL_ASCII", "qdb_ascii_" + std::to_string(::getpid())},
               {"EUC_JP", "qdb_eucjp_" + std::to_string(::getpid())}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    // PostgreSQL makes a database in an encoding other than its template's only from template0.
    admin->Exec("CREATE DATABASE " + admin->QuoteIdentifier(c.database) + " TEMPLATE template0 ENCODING '" +
                c.encoding + "' LC_COLLATE 'C' LC_CTYPE 'C'");
    const std::string location = "postgresql:///" + c.database +
                                 "?host=" + test::PercentEncoded(test::PgSetting("QDB_PG_SOCKET")) +
                                 "&user=" + test::PgSetting("QDB_PG_USER") + "#Menu";
    // Create and read-only open must both name the encoding found and the createdb command that
    // makes a UTF8 database.
    for (const std::string& message :
         {test::ThrownBy([&] { PgTable::Create(location, test::KeyAndValueFields("Code", 3, "Name", 10)); }),
          test::ThrownBy([&] { PgTable::Open(location, true); })}) {
      EXPECT_NE(message.find(std::string("stores text as ") + c.encoding), std::string::npos) << message;
      EXPECT_NE(message.find("createdb -E UTF8 -T template0"), std::string::npos) << message;
    }
    std::shared_ptr<IFileDataSet> engine = CreateServerStorageEngine();
    ASSERT_TRUE(engine->AddField("Code", 3, true, false, false, nullptr, "", "", "").AsBoolean());
    engine->SetAccessFile(location);
    // Through the storage engine the same refusal comes as false from Open, with UTF8 named in the
    // last error.
    EXPECT_FALSE(engine->Open().AsBoolean());
    EXPECT_NE(engine->GetLastError().AsString().find("UTF8"), std::string::npos) << engine->GetLastError().AsString();
    admin->Exec("DROP DATABASE " + admin->QuoteIdentifier(c.database));
  }
}

TEST(PgConnectionFailure, NoServerIsRefusedWithTheReason) {
  test::TempDir empty("qdb-pg-none");
  // An empty temporary directory as the socket host gives a path with no server behind it.
  const std::string location = "postgresql:///qdb?host=" + test::PercentEncoded(empty.Path().string()) + "#T";
  const std::string message = ThrownBy([&] { PgTable::Open(location, false); });
  EXPECT_TRUE(Holds(message, "Cannot connect to the server of 'postgresql:///qdb?host=")) << message;
  // The client library looks for the default port's socket file, .s.PGSQL.5432, in that directory.
  EXPECT_TRUE(Holds(message, empty.Path().string() + "/.s.PGSQL.5432")) << message;
  EXPECT_TRUE(Holds(message, "No such file or directory")) << message;
}

TEST(PgConnectionFailure, SessionEndedMidWorkFailsEveryLaterCallAndStoresNothingHalfDone) {
  const std::string name = PgTableName("Ended");
  PgTable::Create(PgLocationOf(name), test::KeyAndValueFields("Code", 5, "Qty", 10));
  // An application name holding the process id lets EndSessions end this handle's session and no
  // other.
  const std::string app = "qdb_victim_" + std::to_string(::getpid());
  auto table = PgTable::Open(PgLocationOf(name, "application_name=" + app), false);
  // Stored before the transaction, at version 1, so the check below can tell whether the update
  // arrived.
  const std::int64_t kept = table->Insert({"A", "1"});

  {
    PgTable::WriteTransaction transaction(*table);
    table->Insert({"B", "2"});
    ASSERT_EQ(table->Update(kept, 1, {"A", "changed"}), PgTable::UpdateResult::Stored);
    EndSessions(app);
    // Once the session is gone, the commit must throw, and must say the outcome is unknown.
    const std::string message = ThrownBy([&] { transaction.Commit(); });
    EXPECT_TRUE(Holds(message, "Cannot store the changes in the table '")) << message;
    EXPECT_TRUE(Holds(message, "the connection to the server was lost")) << message;
    EXPECT_TRUE(Holds(message, "may or may not have reached the server")) << message;
  }
  // Every later call fails; none answers as if the table were empty.
  StoredRecord record;
  std::vector<std::string> key;
  // Every kind of read must throw rather than answer as if the table were empty.
  const std::vector<std::function<void()>> reads{
      [&] { table->ListIds({}); }, [&] { table->Read(kept, record); }, [&] { table->Version(kept); },
      [&] { table->ReadKey(kept, key); }, [&] { table->ChangedByOthers(); }, [&] { table->LargestId(); }};
  for (const auto& read : reads) {
    const std::string message = ThrownBy(read);
    EXPECT_TRUE(Holds(message, "Cannot read the table '")) << message;
    EXPECT_TRUE(Holds(message, "the connection to the server was lost")) << message;
  }
  const std::string insert = ThrownBy([&] { table->Insert({"C", "3"}); });
  EXPECT_TRUE(Holds(insert, "Cannot store the record in the table '")) << insert;
  EXPECT_TRUE(Holds(insert, "may or may not have reached the server")) << insert;
  // A new transaction on the dead handle is refused too.
  EXPECT_TRUE(Holds(ThrownBy([&] { PgTable::WriteTransaction again(*table); }), "Cannot write to the table '"));

  // Nothing of the transaction reached the table.
  auto check = PgTable::Open(PgLocationOf(name), true);
  // A fresh connection finds only A, still at version 1 with its old values: neither the insert of
  // B nor the update was stored.
  EXPECT_EQ(check->ListIds({}), std::vector<std::int64_t>{kept});
  ASSERT_TRUE(check->Read(kept, record));
  EXPECT_EQ(record.version, 1);
  EXPECT_EQ(record.values, (std::vector<std::string>{"A", "1"}));
}

TEST(PgConnectionFailure, IdleSessionEndedShowsAtTheNextLookForChanges) {
  const std::string name = PgTableName("Idle");
  PgTable::Create(PgLocationOf(name), test::KeyAndValueFields("Code", 5, "Qty", 10));
  const std::string app = "qdb_idle_" + std::to_string(::getpid());
  auto table = PgTable::Open(PgLocationOf(name, "application_name=" + app), false);
  EXPECT_FALSE(table->ChangedByOthers());
  EndSessions(app);
  // The look reads no statement's answer, only what the server sent: its
  // goodbye must not pass for "nothing changed".
  std::string message;
  // The server's notice can take a moment to arrive, so the look is retried at 10 ms intervals
  // while nothing is raised. A true answer is turned into an error, so that it cannot pass for the
  // expected failure.
  for (int i = 0; i < 500 && message.empty(); ++i) {
    message = ThrownBy([&] {
      if (table->ChangedByOthers()) throw EEngineError("a change was reported");
    });
    if (message == "(nothing was raised)") {
      message.clear();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  EXPECT_TRUE(Holds(message, "Cannot read the table '")) << message;
  EXPECT_TRUE(Holds(message, "the connection to the server was lost")) << message;
}

}  // namespace
}  // namespace qdb::server
