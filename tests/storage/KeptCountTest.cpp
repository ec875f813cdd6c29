// The kept record count is a hint: whatever another program does to a data
// file with plain SQL (run here through the sqlite3 shell, a process of its
// own), the engine shows exactly the records sqlite3 shows, each once, and a
// writer puts a count it found wrong right.
#include <filesystem>
#include <set>

#include "tests/storage/StorageTestSupport.h"

namespace qdb::test {
namespace {

std::string Shell(const std::string& path, const std::string& sql) {
  return RunSqliteShell(path, sql);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The records as sqlite3 shows them, "Code/Sub" in key order.
std::vector<std::string> ShellKeys(const std::string& path) {
  return Lines(Shell(path, "SELECT f0 || '/' || f1 FROM qdb_records ORDER BY f0, f1;"));
}

class KeptCountTest : public StorageTest {
 protected:
  // A closed menu file with `records` records: Code 100 + i / 50, Sub
  // i % 50. Past 1,024 records an open reads only the two ends of the
  // table and numbers the rest by the count.
  std::string MakeMenu(const std::string& name, int records) {
    auto writer = NewEngine();
    const std::string path = OpenNewMenu(*writer, name);
    writer->Close();
    Shell(path, "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < " +
                    std::to_string(records - 1) +
                    ") INSERT INTO qdb_records(version, f0, f1, f2) SELECT 1, printf('%03d', 100 + i / 50),"
                    " printf('%02d', i % 50), 'x' FROM c;");
    return path;
  }

  // Every record the engine serves, in order, by the two ways programs go
  // through a table: record numbers up to the count (as a grid does), and a
  // walk that holds one moment (as xdb and the framework's fetch do).
  static std::vector<std::string> ByRecordNumbers(IFileDataSet& e) {
    std::vector<std::string> keys;
    for (int n = 1; n <= e.GetRecordCount().AsInteger(); ++n) {
      e.MoveTo(n);
      if (e.GetRecNo().AsInteger() != n) break;
      keys.push_back(e.GetFieldValue("Code").AsString() + "/" + e.GetFieldValue("Sub").AsString());
    }
    return keys;
  }
  static std::vector<std::string> ByWalk(IFileDataSet& e) {
    std::vector<std::string> keys;
    EXPECT_TRUE(e.BeginWalk().AsBoolean());
    e.MoveTo(1);
    for (int at = e.GetRecNo().AsInteger(); at >= 1;) {
      keys.push_back(e.GetFieldValue("Code").AsString() + "/" + e.GetFieldValue("Sub").AsString());
      e.StepNext();
      const int next = e.GetRecNo().AsInteger();
      at = next > at ? next : 0;
    }
    e.EndWalk();
    return keys;
  }
};

// Every ordinary statement another program may run, on a small table (read
// whole at the open) and on one large enough to be numbered by its count.
TEST_F(KeptCountTest, EveryProgramShowsExactlyTheRecordsSqliteShows) {
  const struct {
    const char* name;
    const char* sql;
  } statements[] = {
      // SQLite's REPLACE removes the old row without firing delete triggers
      // (unless recursive triggers are on): the count goes one too high.
      {"insert-or-replace-key", "INSERT OR REPLACE INTO qdb_records(version, f0, f1, f2) VALUES(1, '100', '01', 'r');"},
      {"replace-into-id", "REPLACE INTO qdb_records(id, version, f0, f1, f2) VALUES(1, 1, '099', '01', 'r');"},
      {"update-or-replace-key", "UPDATE OR REPLACE qdb_records SET f1 = '02' WHERE f0 = '100' AND f1 = '03';"},
      {"upsert",
       "INSERT INTO qdb_records(version, f0, f1, f2) VALUES(1, '100', '04', 'u') "
       "ON CONFLICT(f0, f1) DO UPDATE SET f2 = 'u';"},
      {"update-key", "UPDATE qdb_records SET f0 = '000' WHERE f0 = '101';"},
      {"delete-where", "DELETE FROM qdb_records WHERE f1 = '07';"},
      {"delete-all", "DELETE FROM qdb_records;"},
      {"vacuum", "DELETE FROM qdb_records WHERE f1 > '40'; VACUUM;"},
      {"rolled-back",
       "BEGIN; DELETE FROM qdb_records; INSERT INTO qdb_records(version, f0, f1) VALUES(1, 'A', 'B'); "
       "ROLLBACK;"},
      // Hand edits of the count and its triggers.
      {"count-3", "UPDATE qdb_count SET n = 3;"},
      {"count-negative", "UPDATE qdb_count SET n = -5;"},
      {"count-huge", "UPDATE qdb_count SET n = 3000000000;"},
      {"count-wraps", "UPDATE qdb_count SET n = 4294967298;"},
      {"count-plus-3", "UPDATE qdb_count SET n = n + 3;"},
      {"count-minus-3", "UPDATE qdb_count SET n = n - 3;"},
      {"count-two-rows", "INSERT INTO qdb_count VALUES(0, 0);"},
      {"count-set-as-checked", "UPDATE qdb_count SET n = n + 1, unchecked = 0;"},
      {"trigger-dropped", "DROP TRIGGER qdb_records_removed; DELETE FROM qdb_records WHERE f1 = '01';"},
  };
  for (const int records : {12, 1302}) {
    for (const auto& statement : statements) {
      SCOPED_TRACE(std::string(statement.name) + " on " + std::to_string(records) + " records");
      const std::string path = MakeMenu(std::string(statement.name) + "-" + std::to_string(records) + ".XDB", records);
      Shell(path, statement.sql);
      const std::vector<std::string> expected = ShellKeys(path);

      // A reader (which may not put the count right) sees the records.
      auto reader = NewEngine();
      reader->SetDataReadOnly(true);
      reader->SetAccessFile(path);
      ASSERT_TRUE(reader->Open().AsBoolean()) << reader->GetLastError().AsString();
      // The number shown from the open on is the records', not the kept one.
      EXPECT_EQ(reader->GetRecordCount().AsInteger(), static_cast<int>(expected.size()));
      EXPECT_EQ(ByWalk(*reader), expected);
      EXPECT_EQ(reader->CountRecords().AsInteger(), static_cast<int>(expected.size()));
      reader->Close();
      ASSERT_TRUE(reader->Open().AsBoolean());
      EXPECT_EQ(ByRecordNumbers(*reader), expected);
      reader->Close();

      // A writer sees them too, and leaves the count right for the next
      // open, with the triggers that keep it.
      auto writer = NewEngine();
      writer->SetAccessFile(path);
      ASSERT_TRUE(writer->Open().AsBoolean()) << writer->GetLastError().AsString();
      EXPECT_EQ(ByRecordNumbers(*writer), expected);
      writer->Close();
      EXPECT_EQ(Shell(path,
                      "SELECT (SELECT count(*) FROM qdb_count), (SELECT n FROM qdb_count) = (SELECT count(*) "
                      "FROM qdb_records), (SELECT count(*) FROM sqlite_master WHERE type = 'trigger');"),
                "1|1|4\n");
      // Records added and removed from now on are counted again.
      Shell(
          path,
          "INSERT INTO qdb_records(version, f0, f1) VALUES(1, 'Z01', '01'); DELETE FROM qdb_records WHERE f0 = '100';");
      EXPECT_EQ(Shell(path, "SELECT n = (SELECT count(*) FROM qdb_records) FROM qdb_count;"), "1\n");
    }
  }
}

// A walk holds the moment it began: a sqlite3 shell that inserts a record
// sorting first and deletes one ahead of the walk changes nothing it meets,
// and the walk's engine tells of the change once the walk ends.
TEST_F(KeptCountTest, AWalkMeetsTheRecordsOfItsMomentWhateverOthersCommit) {
  for (const bool writable : {false, true}) {
    SCOPED_TRACE(writable ? "a writer's walk" : "a reader's walk");
    const std::string path = MakeMenu(writable ? "w.XDB" : "r.XDB", 3000);
    auto e = NewEngine();
    e->SetDataReadOnly(!writable);
    e->SetAccessFile(path);
    ASSERT_TRUE(e->Open().AsBoolean()) << e->GetLastError().AsString();
    // A change committed after the open and before the walk, not looked
    // for yet, is part of the walk's moment.
    Shell(path,
          "DELETE FROM qdb_records WHERE f0 = '101'; INSERT INTO qdb_records(version, f0, f1) VALUES(1, '001', '00');");
    const std::vector<std::string> before = ShellKeys(path);
    ASSERT_TRUE(e->BeginWalk().AsBoolean());
    std::vector<std::string> walked;
    e->MoveTo(1);
    for (int at = e->GetRecNo().AsInteger(); at >= 1;) {
      walked.push_back(e->GetFieldValue("Code").AsString() + "/" + e->GetFieldValue("Sub").AsString());
      if (walked.size() == 700)
        Shell(path,
              "INSERT INTO qdb_records(version, f0, f1) VALUES(1, '000', '00');"
              "DELETE FROM qdb_records WHERE f0 = '150';");
      e->StepNext();
      const int next = e->GetRecNo().AsInteger();
      at = next > at ? next : 0;
    }
    EXPECT_EQ(walked, before);
    // Changes are refused while the walk holds the table.
    EXPECT_THROW(e->Append(), EEngineError);
    e->EndWalk();
    EXPECT_GT(e->GetPendingCount().AsInteger(), 0);
    e->First();
    EXPECT_EQ(e->GetFieldValue("Code").AsString(), "000");
    EXPECT_EQ(e->GetRecordCount().AsInteger(), 3000 + 2 - 100);
  }
}

}  // namespace
}  // namespace qdb::test
