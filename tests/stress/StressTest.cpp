// Several processes change the same few records of one table at once, each
// through another path; afterwards every change reported as stored must be
// in the table or replaced by a later stored change, nothing else may be in
// the table, every refusal must have been clear, and a data file must be
// sound. The run is made on a data file and, where the server engine is
// built in, on a table on the private server the test run starts (its
// location in the QDB_PG_* variables).
//
// QDB_STRESS_STEPS and QDB_STRESS_SECONDS bound each process (the soak
// command raises them); QDB_STRESS_SEED replays a run's seeds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "engine/Brevix_TLB.h"
#include "storage/StorageEngine.h"
#include "tests/stress/StressLog.h"
#include "tests/support/TempDir.h"
#ifdef QDB_STRESS_SERVER
#include "server/ServerStores.h"
#include "tests/server/PgScratchTables.h"
#endif

using namespace qdb;
using namespace qdb::stress;

namespace {

constexpr int kRecords = 4;

int EnvInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Where the shared table lives.
enum class Where { File, Server };

// An engine for the table: data files, and server tables where the server
// engine is built in.
std::shared_ptr<IFileDataSet> NewEngine() {
#ifdef QDB_STRESS_SERVER
  return CreateServerStorageEngine();
#else
  return CoFileDataSet::Create();
#endif
}

void CreateTable(const std::string& path) {
  auto engine = NewEngine();
  ASSERT_TRUE(engine->AddField("ID", 4, true, false, false, nullptr, "", "", "").AsBoolean());
  for (const std::string& f : kValueFields)
    ASSERT_TRUE(engine->AddField(f, 20, false, true, false, nullptr, "", "", "").AsBoolean());
  engine->SetAccessFile(path);
  ASSERT_TRUE(engine->Open().AsBoolean()) << engine->GetLastError().AsString();
  for (int n = 1; n <= kRecords; ++n) {
    engine->Append();
    engine->SetFieldValue("ID", RecordKey(n));
    for (const std::string& f : kValueFields) engine->SetFieldValue(f, InitialValue(n, f));
    ASSERT_TRUE(engine->Post().AsBoolean());
  }
}

std::map<std::string, std::map<std::string, std::string>> ReadTable(const std::string& path) {
  std::map<std::string, std::map<std::string, std::string>> table;
  auto engine = NewEngine();
  engine->SetAccessFile(path);
  engine->SetDataReadOnly(true);
  EXPECT_TRUE(engine->Open().AsBoolean()) << engine->GetLastError().AsString();
  const int count = engine->GetRecordCount().AsInteger();
  for (int n = 1; n <= count; ++n) {
    engine->MoveTo(n);
    auto& record = table[engine->GetFieldValue("ID").AsString()];
    for (const std::string& f : kValueFields) record[f] = engine->GetFieldValue(f).AsString();
  }
  return table;
}

std::string IntegrityCheck(const std::string& path) {
  sqlite3* db = nullptr;
  std::string answer = "cannot open";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
      answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return answer;
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

class SharedTableStress : public ::testing::TestWithParam<Where> {};

TEST_P(SharedTableStress, ConcurrentUsersOnEveryPathLoseNoUpdate) {
  RegisterStorageEngine();
  test::TempDir dir("qdb-stress");
  std::string path = (dir.Path() / "shared.XDB").string();
#ifdef QDB_STRESS_SERVER
  test::PgScratchTables tables;
  if (GetParam() == Where::Server) path = tables.Location("stress");
#endif
  CreateTable(path);

  const int steps = EnvInt("QDB_STRESS_STEPS", 150);
  const int seconds = EnvInt("QDB_STRESS_SECONDS", 20);
  const unsigned seed = static_cast<unsigned>(EnvInt("QDB_STRESS_SEED", 1));
  std::cout << "stress seed " << seed << " (replay with QDB_STRESS_SEED=" << seed << ")\n";

  // Two users on the engine, so that deletes and re-inserts race each
  // other as well as the other paths.
  std::vector<std::string> modes = {"engine", "engine", "framework", "provider"};
#ifdef QDB_STRESS_GRID_WORKER
  modes.push_back("grid");
#endif
  std::vector<pid_t> pids;
  std::vector<std::string> logs;
  for (std::size_t i = 0; i < modes.size(); ++i) {
    logs.push_back((dir.Path() / ("worker" + std::to_string(i) + ".log")).string());
    const std::string workerSeed = std::to_string(seed + i), log = logs.back();
#ifdef QDB_STRESS_GRID_WORKER
    if (modes[i] == "grid") {
      pids.push_back(
          Spawn(QDB_STRESS_GRID_WORKER, {path, workerSeed, std::to_string(steps), std::to_string(seconds), log}));
      continue;
    }
#endif
    pids.push_back(
        Spawn(QDB_STRESS_WORKER, {path, modes[i], workerSeed, std::to_string(steps), std::to_string(seconds), log}));
  }
  for (std::size_t i = 0; i < pids.size(); ++i) {
    int status = 0;
    ::waitpid(pids[i], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << modes[i] << " worker ended with status " << status << " (seed " << seed + i << ")";
  }

  std::vector<Entry> entries;
  std::vector<std::string> errors;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    std::vector<Entry> more = ParseLog(ReadAll(logs[i]), modes[i] + std::to_string(i), errors);
    entries.insert(entries.end(), more.begin(), more.end());
  }
  EXPECT_TRUE(errors.empty()) << errors.front();

  // A server keeps its own tables sound; a data file is checked.
  if (GetParam() == Where::File) {
    EXPECT_EQ(IntegrityCheck(path), "ok");
  }
  const CheckResult result = Check(entries, ReadTable(path), kRecords);
  std::cout << "stress: stored " << result.stored << ", refused " << result.refused << ", retried "
            << result.retried << "\n";
  for (const std::string& problem : result.problems) ADD_FAILURE() << problem;
  // Every path must have stored something, or the run proves nothing of it.
  for (std::size_t i = 0; i < modes.size(); ++i) {
    const std::string worker = modes[i] + std::to_string(i);
    auto count = [&](Entry::Kind kind) {
      return std::count_if(entries.begin(), entries.end(),
                           [&](const Entry& e) { return e.worker == worker && e.kind == kind; });
    };
    const auto stored = count(Entry::Stored);
    std::cout << "  " << worker << " stored " << stored << ", refused " << count(Entry::Refused) << ", retried "
              << count(Entry::Retried) << "\n";
    EXPECT_GT(stored, 0) << worker << " stored nothing";
  }
}

#ifdef QDB_STRESS_SERVER
INSTANTIATE_TEST_SUITE_P(BothStores, SharedTableStress, ::testing::Values(Where::File, Where::Server),
#else
INSTANTIATE_TEST_SUITE_P(BothStores, SharedTableStress, ::testing::Values(Where::File),
#endif
                         [](const ::testing::TestParamInfo<Where>& info) {
                           return info.param == Where::File ? std::string("File") : std::string("Server");
                         });

// The check itself: a lost update, a change nobody reported, and an unclear
// refusal are each found; a sound history passes.
TEST(SharedTableStressCheck, FindsLostUpdatesUnreportedChangesAndUnclearMessages) {
  auto stored = [](std::string r, std::string f, std::string from, std::string to, std::string who) {
    Entry e;
    e.kind = Entry::Stored;
    e.record = std::move(r), e.field = std::move(f), e.oldValue = std::move(from), e.newValue = std::move(to);
    e.worker = std::move(who);
    return e;
  };
  std::map<std::string, std::map<std::string, std::string>> file;
  file["R1"] = {{"A", "x2"}, {"B", InitialValue(1, "B")}, {"C", InitialValue(1, "C")}};

  // Sound: two changes in a chain.
  std::vector<Entry> sound = {stored("R1", "A", InitialValue(1, "A"), "x1", "w1"), stored("R1", "A", "x1", "x2", "w2")};
  EXPECT_TRUE(Check(sound, file, 1).problems.empty());

  // Lost: both started from the first value; the file holds the second.
  std::vector<Entry> lost = {stored("R1", "A", InitialValue(1, "A"), "x1", "w1"),
                             stored("R1", "A", InitialValue(1, "A"), "x2", "w2")};
  EXPECT_FALSE(Check(lost, file, 1).problems.empty());

  // Unreported: the file holds x2 but only x1 was reported.
  std::vector<Entry> unreported = {stored("R1", "A", InitialValue(1, "A"), "x1", "w1")};
  EXPECT_FALSE(Check(unreported, file, 1).problems.empty());

  // A deleted record must be absent, and a refusal must be clear.
  std::vector<Entry> deleted = {stored("R1", "A", InitialValue(1, "A"), kAbsent, "w1"),
                                stored("R1", "B", InitialValue(1, "B"), kAbsent, "w1"),
                                stored("R1", "C", InitialValue(1, "C"), kAbsent, "w1")};
  EXPECT_FALSE(Check(deleted, file, 1).problems.empty());
  EXPECT_TRUE(Check(deleted, {}, 1).problems.empty());
  Entry unclear;
  unclear.kind = Entry::Refused;
  unclear.message = "database is locked";
  EXPECT_FALSE(Check({unclear}, {}, 0).problems.empty());
}

}  // namespace
