// The storage tests that state the engine interface's rules are run on
// every kind of store: storage_tests runs them on data files in a temporary
// folder, and the conformance test program (built with QDB_STORE_SERVER)
// runs the same tests on tables on the private server the test run starts.
// A test names its tables as data files ("menu.XDB"); Location() gives the
// store's place for that name.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "tests/storage/StorageTestSupport.h"

#ifdef QDB_STORE_SERVER
#include "server/PgLocation.h"
#include "server/ServerStores.h"
#include "tests/server/PgScratchTables.h"
#endif

namespace qdb::test {

enum class Store { File, Server };

inline std::string StoreName(const ::testing::TestParamInfo<Store>& info) {
  return info.param == Store::File ? "File" : "Server";
}
inline void PrintTo(Store store, std::ostream* out) { *out << (store == Store::File ? "File" : "Server"); }

class StoreTest : public StorageTest, public ::testing::WithParamInterface<Store> {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    engine = NewEngine();
  }
  void TearDown() override { engine.reset(); }

  // An engine for tables of this store.
  std::shared_ptr<IFileDataSet> NewEngine() const {
#ifdef QDB_STORE_SERVER
    if (GetParam() == Store::Server) return CreateServerStorageEngine();
#endif
    return CoFileDataSet::Create();
  }

  // Where the table a test calls `name` lives: the data file of that name
  // in the folder, or a table of the test's own on the server.
  std::string Location(const std::string& name) {
#ifdef QDB_STORE_SERVER
    if (GetParam() == Store::Server) return tables_.Location(std::filesystem::path(name).stem().string());
#endif
    return dir.File(name);
  }

  // Whether the table at a location exists.
  static bool Exists(const std::string& location) {
#ifdef QDB_STORE_SERVER
    if (server::PgLocation::IsServerLocation(location)) {
      auto admin = PgAdmin();
      const std::string name = server::PgLocation::Parse(location).Table();
      return admin->Exec("SELECT to_regclass($1) IS NOT NULL", {admin->QuoteIdentifier(name)}).Text(0, 0) == "t";
    }
#endif
    return std::filesystem::exists(location);
  }

  // Creates and opens a new menu table called `name`.
  std::string OpenNewMenu(IFileDataSet& e, const std::string& name = "menu.XDB") {
    const std::string location = Location(name);
    DefineMenu(e);
    e.SetAccessFile(location);
    EXPECT_TRUE(e.Open().AsBoolean()) << e.GetLastError().AsString();
    return location;
  }

  // The pending count once another user's commits have been noticed. A
  // data file shows them at the next look; a server sends a notice, which
  // arrives a moment after the commit, so on a server this looks until
  // `atLeast` are pending (or a few seconds passed).
  int PendingAfterOthers(IFileDataSet& e, int atLeast) const {
    int pending = e.GetPendingCount().AsInteger();
    for (int i = 0; i < 500 && pending < atLeast && GetParam() == Store::Server; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      pending = e.GetPendingCount().AsInteger();
    }
    return pending;
  }
  // On a server, waits for the notice of another user's commit to arrive
  // (it then waits as pending); a data file needs no wait, and is left for
  // the next operation to notice the commit by itself.
  void AwaitNotice(IFileDataSet& e) const {
    if (GetParam() == Store::Server) PendingAfterOthers(e, 1);
  }

 private:
#ifdef QDB_STORE_SERVER
  PgScratchTables tables_;
#endif
};

}  // namespace qdb::test

// Runs a suite of StoreTest tests on the stores this program tests: data
// files in storage_tests, server tables in the conformance program.
#ifdef QDB_STORE_SERVER
#define QDB_STORE_SUITE(suite) \
  INSTANTIATE_TEST_SUITE_P(Store, suite, ::testing::Values(::qdb::test::Store::Server), ::qdb::test::StoreName)
#else
#define QDB_STORE_SUITE(suite) \
  INSTANTIATE_TEST_SUITE_P(Store, suite, ::testing::Values(::qdb::test::Store::File), ::qdb::test::StoreName)
#endif
