// xdb's walks while another program commits, and xdb check: a dump or an
// export meets the records of the moment it began, each once, while the
// sqlite3 shell inserts a record that sorts first and deletes records ahead
// of it; a reader that cannot hold its moment says so and fails; a kept
// count left wrong by plain SQL is reported by xdb check and put right by
// --repair, and no command believes it.
#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "tests/tools/XdbRun.h"

namespace xdbtest {
namespace {

constexpr int kRecords = 120000;

class XdbMomentTest : public XdbTool {
 protected:
  // A table of kRecords records (keys 000/00/00 ...) made by xdb, filled by the
  // sqlite3 shell.
  std::string MakeTable(const std::string& name) {
    const std::string path = Path(name);
    Outcome made = Run({"sample", path});
    EXPECT_EQ(made.status, 0) << made.err;
    Shell(path, "DELETE FROM qdb_records; WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < " +
                    std::to_string(kRecords - 1) +
                    ") INSERT INTO qdb_records(version, f0, f1, f2, f3) SELECT 1, printf('%03d', i / 1000), "
                    "printf('%02d', i / 10 % 100), printf('%02d', i % 10), 'record ' || i FROM c;");
    return path;
  }

  void Shell(const std::string& path, const std::string& sql) {
    const std::string script = dir_.Write("shell.sql", sql);
    const std::string command = "sqlite3 -batch -bail '" + path + "' < '" + script + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << sql;
  }

  // Runs xdb with its output into a pipe, reads `before` bytes of it, runs
  // the SQL through the shell while xdb waits for the pipe, then reads the
  // rest. `midway` says whether xdb had more to write when the SQL ran (the
  // change fell inside the walk).
  Outcome RunWithChange(const Strings& args, std::size_t before, const std::string& path, const std::string& sql,
                        bool& midway, int uid = -1) {
    std::string command = uid >= 0 ? "setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(uid) +
                                         " --clear-groups -- '" + SharedProgram() + "'"
                                   : std::string("'") + XDB_PROGRAM + "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    command += " 2>'" + Path("stderr.txt") + "'";
    Outcome outcome;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return outcome;
    char buffer[8192];
    while (outcome.out.size() < before) {
      const std::size_t n = std::fread(buffer, 1, std::min(sizeof buffer, before - outcome.out.size()), pipe);
      if (n == 0) break;
      outcome.out.append(buffer, n);
    }
    Shell(path, sql);
    std::size_t after = 0;
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0; after += n) outcome.out.append(buffer, n);
    // xdb holds at most two megabyte chunks of output (one being written,
    // one filling) and the pipe a few dozen kilobytes: more than that after
    // the change was walked after it.
    midway = after > 2 * (std::size_t{1} << 20) + (std::size_t{1} << 17);
    const int status = ::pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    outcome.err = dir_.Read("stderr.txt");
    return outcome;
  }
};

// The change: a record whose key sorts before every other, and a thousand
// records deleted from the middle of the table, ahead of the walk.
const char* const kChange =
    "INSERT INTO qdb_records(version, f0, f1, f2, f3) VALUES(1, '#00', '00', '00', 'first');"
    "DELETE FROM qdb_records WHERE f0 = '020';";

TEST_F(XdbMomentTest, DumpAndExportMeetTheRecordsOfTheirMomentWhileAnotherProgramCommits) {
  const struct {
    const char* name;
    Strings args;
  } commands[] = {{"dump", {"dump"}}, {"export", {"export"}}, {"descending dump", {"dump", "--desc"}}};
  for (const bool companions : {true, false}) {
    for (const auto& c : commands) {
      SCOPED_TRACE(std::string(c.name) + (companions ? "" : " of a file without its log's files"));
      const std::string path = MakeTable("walk.XDB");
      if (!companions) {
        Shell(path, "PRAGMA wal_checkpoint(TRUNCATE);");
        for (const char* suffix : {"-wal", "-shm"}) fs::remove(path + suffix);
      }
      Strings args = c.args;
      args.insert(args.begin() + 1, path);
      const Outcome baseline = Run(args);
      ASSERT_EQ(baseline.status, 0) << baseline.err;
      bool midway = false;
      const Outcome walked = RunWithChange(args, 4096, path, kChange, midway);
      ASSERT_TRUE(midway) << "the change did not fall inside the walk";
      EXPECT_EQ(walked.status, 0) << walked.err;
      EXPECT_TRUE(walked.out == baseline.out) << "the walk met records of another moment";
      // The next walk has the change.
      const Outcome now = Run(args);
      EXPECT_TRUE(Contains(now.out, "first"));
      EXPECT_FALSE(Contains(now.out, "record 20000"));
      fs::remove(path);
      for (const char* suffix : {"-wal", "-shm"}) fs::remove(path + suffix);
    }
  }
}

// A reader who may not write the file, reading it as it lies on disk (no
// log files beside it), cannot hold its moment once a writer comes by: the
// dump stops with the reason and a failing status, never a mixed result.
TEST_F(XdbMomentTest, AReaderThatCannotHoldItsMomentSaysSoAndFails) {
  if (::geteuid() != 0 || (::access("/usr/bin/setpriv", X_OK) != 0 && ::access("/bin/setpriv", X_OK) != 0))
    GTEST_SKIP() << "needs root and setpriv to run xdb as another user";
  constexpr int kReader = 65534;
  if (Run({"--help"}, kReader).status != 0) GTEST_SKIP() << "user " << kReader << " cannot run xdb";
  ::chmod(dir_.Path().c_str(), 0755);
  const std::string path = MakeTable("read.XDB");
  Shell(path, "PRAGMA wal_checkpoint(TRUNCATE);");
  for (const char* suffix : {"-wal", "-shm"}) fs::remove(path + suffix);
  ::chmod(path.c_str(), 0644);
  const Outcome whole = Run({"export", path}, kReader);
  ASSERT_EQ(whole.status, 0) << whole.err;
  bool midway = false;
  const Outcome walked = RunWithChange({"export", path}, 4096, path, kChange, midway, kReader);
  EXPECT_EQ(walked.status, 1);
  EXPECT_TRUE(Contains(walked.err, "changed while it was read")) << walked.err;
  // It stopped at the change: what it wrote is a part of the moment's records.
  EXPECT_LT(walked.out.size(), whole.out.size());
  EXPECT_EQ(walked.out, whole.out.substr(0, walked.out.size()));
}

// Plain SQL that leaves the kept count wrong: every command shows the
// records; xdb check says what is wrong and --repair puts it right.
TEST_F(XdbMomentTest, CheckFindsAWrongCountAndRepairPutsItRight) {
  const std::string path = Sample();
  // SQLite's REPLACE removes the old row without firing the delete trigger.
  Shell(path,
        "INSERT OR REPLACE INTO qdb_records(id, version, f0, f1, f2) "
        "SELECT id, version, f0, f1, f2 FROM qdb_records WHERE id = 1;");
  Outcome info = Run({"info", path});
  EXPECT_TRUE(Contains(info.out, "Records: 12")) << info.out << info.err;
  Outcome dump = Run({"dump", path});
  EXPECT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(Lines(dump.out).back(), "(12 records)");

  Outcome check = Run({"check", path});
  EXPECT_EQ(check.status, 1);
  EXPECT_TRUE(Contains(check.out, "the kept record count says 13; the table holds 12 records")) << check.out;
  EXPECT_TRUE(Contains(check.out, "--repair")) << check.out;
  Outcome repair = Run({"check", path, "--repair"});
  EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
  EXPECT_TRUE(Contains(repair.out, "Repaired: the kept record count is now 12")) << repair.out;
  Outcome again = Run({"check", path});
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_TRUE(Contains(again.out, "No problems found.")) << again.out;

  // Damage a check can only report: a blank key stored by hand, and a file
  // that does not open at all.
  Shell(path, "UPDATE qdb_records SET f0 = '' WHERE id = 2;");
  Outcome blank = Run({"check", path, "--repair"});
  EXPECT_EQ(blank.status, 1);
  EXPECT_TRUE(Contains(blank.out, "has a blank key field 'SystemID'")) << blank.out;
  Shell(path, "DROP INDEX qdb_records_key;");
  Outcome refused = Run({"dump", path});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(Contains(refused.err, "'xdb check' tells more")) << refused.err;
  Outcome unopened = Run({"check", path});
  EXPECT_EQ(unopened.status, 1);
  EXPECT_TRUE(Contains(unopened.out, "the key index is missing")) << unopened.out;
}

}  // namespace
}  // namespace xdbtest
