// A short kill loop in every test run: kill_driver starts writers on one
// table and kills them with SIGKILL in the middle of posts, deletes,
// creations and schema saves, and checks after each kill that nothing done
// was lost and every file is sound. The soak command runs it with 1,000
// kills and more; QDB_KILLS sets the count, QDB_KILL_SEED the seed.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/Brevix_TLB.h"
#include "storage/StorageEngine.h"

#include "tests/support/TempDir.h"

namespace {

int EnvInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

TEST(KillLoop, NothingDoneIsLostAndEveryFileStaysSound) {
  qdb::test::TempDir dir("qdb-kills");
  const int kills = EnvInt("QDB_KILLS", 12);
  const int seed = EnvInt("QDB_KILL_SEED", 20240611);
  const std::string command = std::string(QDB_KILL_DRIVER) + " supervise " + dir.Path().string() + " " +
                              std::to_string(kills) + " " + std::to_string(seed) + " 2>&1";
  std::printf("seed %d (QDB_KILL_SEED=%d replays it)\n", seed, seed);
  FILE* out = ::popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string report;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, out)) report += buffer;
  const int status = ::pclose(out);
  std::printf("%s", report.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << report;
  EXPECT_EQ(WEXITSTATUS(status), 0) << report;
  EXPECT_NE(report.find(std::string(" ").append(std::to_string(kills)).append(" kills")), std::string::npos) << report;
}


// The kill loop's check itself: given a table and a log, it finds a record
// whose done post, edit or delete is not in the file, and accepts either
// state for a change that was begun but not done.
struct CheckCase {
  const char* what;
  const char* log;
  std::vector<std::vector<std::string>> table;  // Code, Name, Note
  bool lost;
};

TEST(KillLoopCheck, FindsWhatIsLostAndAcceptsWhatWasInFlight) {
  const CheckCase cases[] = {
      {"a done post missing", "begin post K0001 n1 posted 1\ndone post K0001\n", {}, true},
      {"a done post with other values", "begin post K0001 n1 posted 1\ndone post K0001\n", {{"K0001", "n2", "posted 1"}},
       true},
      {"a done delete undone",
       "begin post K0002 n1 posted 1\ndone post K0002\nbegin delete K0002\ndone delete K0002\n",
       {{"K0002", "n1", "posted 1"}}, true},
      {"a record nobody posted", "", {{"K0003", "n1", "x"}}, true},
      {"everything done is there", "begin post K0001 n1 posted 1\ndone post K0001\n", {{"K0001", "n1", "posted 1"}},
       false},
      {"an edit in flight, stored",
       "begin post K0001 n1 posted 1\ndone post K0001\nbegin edit K0001 e2 edited 2\n", {{"K0001", "e2", "edited 2"}},
       false},
      {"an edit in flight, not stored",
       "begin post K0001 n1 posted 1\ndone post K0001\nbegin edit K0001 e2 edited 2\n", {{"K0001", "n1", "posted 1"}},
       false},
      {"a refused post, then an edit in flight",
       "begin post K0001 n1 posted 1\ndone post K0001\nbegin post K0001 n9 posted 3\nfail Duplicate key\n"
       "begin edit K0001 e2 edited 2\n",
       {{"K0001", "e2", "edited 2"}}, false},
      {"an edit in flight, stored with other values",
       "begin post K0001 n1 posted 1\ndone post K0001\nbegin edit K0001 e2 edited 2\n", {{"K0001", "e3", "edited 2"}},
       true},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    qdb::test::TempDir dir("qdb-kill-check");
    {
      qdb::RegisterStorageEngine();
      auto e = qdb::CoFileDataSet::Create();
      ASSERT_TRUE(e->AddField("Code", 8, true, false, false, nullptr, "", "", "").AsBoolean());
      ASSERT_TRUE(e->AddField("Name", 20, false, false, false, nullptr, "", "", "").AsBoolean());
      ASSERT_TRUE(e->AddField("Note", 30, false, true, false, nullptr, "", "", "").AsBoolean());
      e->SetAccessFile(dir.File("table.XDB"));
      ASSERT_TRUE(e->Open().AsBoolean()) << e->GetLastError().AsString();
      for (const auto& row : c.table) {
        e->Append();
        e->SetFieldValue("Code", row[0]);
        e->SetFieldValue("Name", row[1]);
        e->SetFieldValue("Note", row[2]);
        ASSERT_TRUE(e->Post().AsBoolean());
      }
    }
    dir.Write("log", c.log);
    FILE* out = ::popen((std::string(QDB_KILL_DRIVER) + " check " + dir.Path().string() + " 2>&1").c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string report;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out)) report += buffer;
    const int status = ::pclose(out);
    ASSERT_TRUE(WIFEXITED(status)) << report;
    EXPECT_EQ(WEXITSTATUS(status), c.lost ? 1 : 0) << report;
  }
}

}  // namespace
