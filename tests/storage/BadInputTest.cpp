// Bad input: files that are not data files, damaged copies, hostile field
// names and values. Each gives a clear error or an inactive engine with a
// clear last error text.
#include <sqlite3.h>

#include <filesystem>
#include <random>

#include "tests/storage/StorageTestSupport.h"

namespace qdb::test {
namespace {

using Strings = std::vector<std::string>;

// Fixture that adds helpers for building damaged or foreign files and for editing a data file
// directly through SQLite, behind the engine's back.
class BadInputTest : public StorageTest {
 protected:
  std::string RandomBytes(std::size_t count) {
    // The fixed seed makes every run produce the same bytes, so a failure on random input
    // reproduces exactly.
    std::mt19937 random(1234);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xff);
    return bytes;
  }

  // A real data file with many records, closed.
  std::string MakeFullTable(const std::string& name) {
    // A separate engine writes the table, leaving the fixture's own engine untouched for the test.
    auto writer = NewEngine();
    const std::string path = OpenNewMenu(*writer, name);
    for (int i = 0; i < 400; ++i)
      AddRecord(*writer, {{"Code", std::to_string(i)}, {"Sub", "1"}, {"Name", "Name " + std::to_string(i)},
                          {"Note", "a note long enough"}});
    // Closing first means the file on disk is complete before callers read its bytes or copy it.
    writer->Close();
    return path;
  }

  static void RunSql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    // ASSERT inside a helper returns only from this helper, so the calling test keeps running past
    // a failed open.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
};

TEST_F(BadInputTest, FilesThatAreNotDataFilesLeaveTheEngineInactiveWithTheReason) {
  const std::string full = MakeFullTable("full.XDB");
  const std::string fullBytes = dir.Read("full.XDB");
  // Each damaged variant below is a fresh copy of this good file with a single change applied.
  const std::filesystem::path source = full;

  const std::string foreign = dir.File("foreign.XDB");
  // A valid SQLite database that has none of the engine's tables; the expected reason is "not a
  // data file".
  RunSql(foreign, "CREATE TABLE t(x); INSERT INTO t VALUES(1);");
  std::filesystem::copy_file(source, dir.File("newer.XDB"));
  // Raising user_version on an otherwise good copy must be reported as "format version 4".
  RunSql(dir.File("newer.XDB"), "PRAGMA user_version=4;");
  // A trigger of the count's name that does something else runs SQL of
  // its own on our changes. (A count left wrong is only a hint, and opens:
  // KeptCountTest.)
  const struct {
    const char* name;
    const char* sql;
  } countDamage[] = {
      {"count-trigger-changed.XDB",
       "DROP TRIGGER qdb_records_added; CREATE TRIGGER qdb_records_added AFTER INSERT ON qdb_records BEGIN "
       "UPDATE qdb_count SET n = n + 2; END;"},
  };
  for (const auto& c : countDamage) {
    std::filesystem::copy_file(source, dir.File(c.name));
    RunSql(dir.File(c.name), c.sql);
  }
  // An extra trigger, not just a changed one, must also be refused as a foreign object.
  std::filesystem::copy_file(source, dir.File("trigger.XDB"));
  RunSql(dir.File("trigger.XDB"),
         "CREATE TRIGGER t AFTER INSERT ON qdb_records BEGIN DELETE FROM qdb_records; END;");
  std::filesystem::copy_file(source, dir.File("nofields.XDB"));
  // Emptying qdb_fields leaves records with no field definitions, reported as "defines no fields".
  RunSql(dir.File("nofields.XDB"), "DELETE FROM qdb_fields;");

  // Each path is paired with a phrase its error text must contain; the text must also name the
  // path.
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {dir.Write("random.XDB", RandomBytes(8192)), "not a data file"},
      {dir.Write("text.XDB", "QuorvelDB schema 1\nA\t1\t-\tnull\n"), "not a data file"},
      {dir.Write("empty.XDB", ""), "not a data file"},
      {dir.Write("header-only.XDB", fullBytes.substr(0, 100)), "damaged"},
      {foreign, "not a data file"},
      {dir.File("newer.XDB"), "format version 4"},
      {dir.File("count-trigger-changed.XDB"), "objects this program does not create"},
      {dir.File("trigger.XDB"), "objects this program does not create"},
      {dir.File("nofields.XDB"), "defines no fields"},
      {dir.File("absent.XDB"), "does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto e = NewEngine();
    // Only the absent path is opened read-only; every other case opens writable.
    e->SetDataReadOnly(c.path.find("absent") != std::string::npos);
    e->SetAccessFile(c.path);
    EXPECT_FALSE(e->Open().AsBoolean());
    EXPECT_FALSE(e->GetActive().AsBoolean());
    EXPECT_EQ(e->GetState().AsString(), "InActive");
    const std::string error = e->GetLastError().AsString();
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST_F(BadInputTest, TruncatedCopiesAreReportedDamaged) {
  MakeFullTable("full.XDB");
  const std::string bytes = dir.Read("full.XDB");
  // At more than 8192 bytes, the three cut points (half, size minus 4096, and 4096) all fall short
  // of the full file.
  ASSERT_GT(bytes.size(), 8192u);
  for (const std::size_t keep : {bytes.size() / 2, bytes.size() - 4096, std::size_t{4096}}) {
    SCOPED_TRACE(keep);
    // The same file name is overwritten on each round, so each round opens only its own cut.
    const std::string path = dir.Write("cut.XDB", bytes.substr(0, keep));
    auto e = NewEngine();
    e->SetAccessFile(path);
    EXPECT_FALSE(e->Open().AsBoolean());
    const std::string error = e->GetLastError().AsString();
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
  }
}

TEST_F(BadInputTest, SchemaFilesOfRandomBytesAreRefused) {
  const std::string path = dir.Write("random.SFD", RandomBytes(4096));
  EXPECT_NE(EngineErrorOf([&] { engine->LoadSchema(path); }).find("line 1"), std::string::npos);
  engine->SetSchemaFileName(path);
  EXPECT_FALSE(engine->Open().AsBoolean());
  EXPECT_NE(engine->GetLastError().AsString().find("not a schema file"), std::string::npos);
  EXPECT_EQ(engine->GetFieldCount().AsInteger(), 0);
}

TEST_F(BadInputTest, QuotesSemicolonsAndSqlKeywordsAreStoredAndReadBackVerbatim) {
  const Strings names{"it's", "a;b", "SELECT", "\"DROP TABLE qdb_records\"", "x'); DROP TABLE qdb_fields; --"};
  const Strings values{"'); DELETE FROM qdb_records; --", "1 OR 1=1", "\"quoted\"", "; COMMIT;", "it''s"};
  for (std::size_t i = 0; i < names.size(); ++i)
    ASSERT_TRUE(engine->AddField(names[i], 40, i == 0, true, false, nullptr, "", "", "").AsBoolean()) << names[i];
  const std::string path = dir.File("hostile.XDB");
  engine->SetAccessFile(path);
  ASSERT_TRUE(engine->Open().AsBoolean()) << engine->GetLastError().AsString();
  // Two records share the non-key values; the second record's key is itself an injection string.
  for (const std::string& key : {std::string("plain"), values[0]}) {
    engine->Append();
    engine->SetFieldValue(names[0], key);
    for (std::size_t i = 1; i < names.size(); ++i) engine->SetFieldValue(names[i], values[i]);
    ASSERT_TRUE(engine->Post().AsBoolean());
  }
  // Quoted names double their inner double quotes, and literals double their single quotes:
  // 'it''''s' stands for the stored value it''s.
  ASSERT_TRUE(engine->AddFilterLine("\"x'); DROP TABLE qdb_fields; --\" = 'it''''s'").AsBoolean());
  ASSERT_TRUE(engine->AddFilterLine("\"\"\"DROP TABLE qdb_records\"\"\" = '; COMMIT;'").AsBoolean());
  // Lowercase select names the field SELECT, and '"*' matches the value starting with a double
  // quote.
  ASSERT_TRUE(engine->AddFilterLine("select LIKE '\"*'").AsBoolean());
  engine->SetFiltered(true);
  // Both records meet all three lines, so the filtered count is 2.
  EXPECT_EQ(engine->GetRecordCount().AsInteger(), 2);
  engine->Close();
  engine->SetFiltered(false);
  engine->ClearFilter();

  // A new engine rereads the file, which proves the names and values were stored rather than
  // merely cached.
  auto reader = NewEngine();
  reader->SetAccessFile(path);
  ASSERT_TRUE(reader->Open().AsBoolean()) << reader->GetLastError().AsString();
  ASSERT_EQ(reader->GetFieldCount().AsInteger(), static_cast<int>(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(reader->GetFieldName(static_cast<int>(i)).AsString(), names[i]);
  EXPECT_EQ(reader->GetRecordCount().AsInteger(), 2);
  std::string key = values[0];
  // The key is padded with spaces to its field width of 40 before searching.
  key.resize(40, ' ');
  ASSERT_TRUE(reader->FindRecord(key).AsBoolean());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(reader->GetFieldValue(names[i]).AsString(), values[i]);
}

}  // namespace
}  // namespace qdb::test
