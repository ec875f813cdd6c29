// Damaged data files refused at open with what is wrong (and records with
// values the engine never writes refused when they are read), NUL characters
// refused wherever text comes in, the limit on the number of fields, and
// control characters escaped in every message that repeats a name, value,
// line or path.
#include <sqlite3.h>

#include <filesystem>
#include <set>

#include "tests/storage/StorageTestSupport.h"

namespace qdb::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool HasControlCharacter(const std::string& text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

class DamageTest : public StorageTest {
 protected:
  // A closed menu file with three records.
  std::string MakeMenu(const std::string& name) {
    auto writer = NewEngine();
    const std::string path = OpenNewMenu(*writer, name);
    AddMenuRecords(*writer, {{"001", "01", "First"}, {"001", "02", "Second"}, {"002", "01", "Third"}});
    writer->Close();
    return path;
  }

  static void RunSql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db) << ": " << sql;
    sqlite3_close(db);
  }
};

TEST_F(DamageTest, FilesWhoseDefinitionsTheEngineWouldNeverWriteAreRefusedAtOpen) {
  const std::string source = MakeMenu("menu.XDB");
  const struct {
    const char* name;
    const char* damage;
    Strings reason;
  } cases[] = {
      {"index-wrong-columns", "DROP INDEX qdb_records_key; CREATE UNIQUE INDEX qdb_records_key ON qdb_records(f2);",
       {"key index is not a unique index over the key fields Code, Sub"}},
      {"index-keys-swapped", "DROP INDEX qdb_records_key; CREATE UNIQUE INDEX qdb_records_key ON qdb_records(f1, f0);",
       {"key index is not a unique index over the key fields Code, Sub"}},
      {"index-not-unique", "DROP INDEX qdb_records_key; CREATE INDEX qdb_records_key ON qdb_records(f0, f1);",
       {"key index is not a unique index over the key fields Code, Sub"}},
      {"index-partial",
       "DROP INDEX qdb_records_key; CREATE UNIQUE INDEX qdb_records_key ON qdb_records(f0, f1) WHERE f2 <> 'x';",
       {"key index is not a unique index over the key fields Code, Sub"}},
      {"index-other-case",
       "DROP INDEX qdb_records_key; CREATE UNIQUE INDEX qdb_records_key ON qdb_records(f0 COLLATE NOCASE, f1);",
       {"key index is not a unique index over the key fields Code, Sub"}},
      {"index-missing", "DROP INDEX qdb_records_key;", {"the key index is missing"}},
      {"index-extra-unique", "CREATE UNIQUE INDEX names ON qdb_records(f2);",
       {"index 'names' makes values unique that are not the key"}},
      {"column-added", "ALTER TABLE qdb_records ADD COLUMN f4 TEXT;", {"records table has 5 value columns for 4 fields"}},
      {"size-out-of-range", "UPDATE qdb_fields SET size = 70000 WHERE pos = 3;",
       {"field 'Note' has the size 70000, outside 1 to 65535"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(std::string(c.name) + ".XDB");
    fs::copy_file(source, path);
    RunSql(path, c.damage);
    for (const bool readOnly : {false, true}) {
      auto e = NewEngine();
      e->SetDataReadOnly(readOnly);
      e->SetAccessFile(path);
      EXPECT_FALSE(e->Open().AsBoolean());
      const std::string error = e->GetLastError().AsString();
      EXPECT_TRUE(Contains(error, "The data file '" + path + "' is damaged")) << error;
      for (const std::string& part : c.reason) EXPECT_TRUE(Contains(error, part)) << error;
    }
    EXPECT_FALSE(fs::exists(path + "-wal") || fs::exists(path + "-shm")) << "a refused file got companion files";
  }
  // An undamaged copy opens, and the checks do not refuse values at their
  // full size.
  auto e = NewEngine();
  e->SetAccessFile(source);
  ASSERT_TRUE(e->Open().AsBoolean()) << e->GetLastError().AsString();
  AddRecord(*e, {{"Code", "一二三"}, {"Sub", "99"}, {"Name", "ten chars!"}, {"Note", std::string(20, 'n')}});
  e->Close();
  ASSERT_TRUE(e->Open().AsBoolean()) << e->GetLastError().AsString();
  EXPECT_EQ(e->GetRecordCount().AsInteger(), 4);
}

// Values the engine would never have stored are found when their record is
// read (looking at every value at open would make the open as slow as the
// table is long; only the first record is read at open, and there the open
// fails): the move onto the record raises, naming what is wrong, the
// record serves no values and cannot be edited, and every other record reads
// as usual, also in a walk that read the damaged one ahead.
TEST_F(DamageTest, ValuesTheEngineWouldNeverWriteAreRefusedWhenTheirRecordIsRead) {
  const std::string source = MakeMenu("menu.XDB");
  const struct {
    const char* name;
    const char* damage;
    int recNo;
    std::string reason;
  } cases[] = {
      {"value-too-long", "UPDATE qdb_records SET f2 = 'Much longer than ten' WHERE f1 = '02';", 2,
       "the record with Code = '001', Sub = '02' holds 20 characters in field 'Name', which holds at most 10"},
      {"value-too-long-unicode", "UPDATE qdb_records SET f0 = '一二三四' WHERE f2 = 'Third';", 3,
       "holds 4 characters in field 'Code', which holds at most 3"},
      {"value-with-nul", "UPDATE qdb_records SET f3 = 'n' || char(0) || 'ul' WHERE f2 = 'Second';", 2,
       "the record with Code = '001', Sub = '02' holds a NUL character in field 'Note'"},
      {"first-value-with-nul", "UPDATE qdb_records SET f3 = 'n' || char(0) || 'ul' WHERE f2 = 'First';", 1,
       "the record with Code = '001', Sub = '01' holds a NUL character in field 'Note'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(std::string(c.name) + ".XDB");
    fs::copy_file(source, path);
    RunSql(path, c.damage);
    for (const bool readOnly : {false, true}) {
      auto e = NewEngine();
      e->SetDataReadOnly(readOnly);
      e->SetAccessFile(path);
      // The open reads the first record: there, it refuses the file.
      if (c.recNo == 1) {
        EXPECT_FALSE(e->Open().AsBoolean());
        EXPECT_TRUE(Contains(e->GetLastError().AsString(), c.reason)) << e->GetLastError().AsString();
        continue;
      }
      ASSERT_TRUE(e->Open().AsBoolean()) << e->GetLastError().AsString();
      ASSERT_EQ(e->GetRecordCount().AsInteger(), 3);
      // By record number, and by a forward walk from the first record.
      for (const bool walk : {false, true}) {
        std::string error;
        try {
          if (walk) {
            e->MoveTo(1);
            for (int n = 2; n <= c.recNo; ++n) e->StepNext();
          } else {
            e->MoveTo(c.recNo);
          }
        } catch (const EEngineError& failure) {
          error = failure.Message();
        }
        EXPECT_TRUE(Contains(error, "The data file '" + path + "' is damaged")) << error;
        EXPECT_TRUE(Contains(error, c.reason)) << error;
        EXPECT_EQ(e->GetRecNo().AsInteger(), c.recNo);
        EXPECT_EQ(e->GetFieldValue("Name").AsString(), "");
        if (!readOnly) {
          EXPECT_TRUE(Contains(EngineErrorOf([&] { e->Edit(); }), c.reason));
          EXPECT_EQ(e->GetState().AsString(), "Browse");
        }
        for (int n = 1; n <= 3; ++n) {
          if (n == c.recNo) continue;
          e->MoveTo(n);
          EXPECT_FALSE(e->GetFieldValue("Name").AsString().empty()) << "record " << n;
        }
      }
    }
  }
}

TEST_F(DamageTest, AKeyIndexOnTheWrongColumnsCannotLetADuplicateKeyIn) {
  const std::string path = MakeMenu("menu.XDB");
  RunSql(path, "DROP INDEX qdb_records_key; CREATE UNIQUE INDEX qdb_records_key ON qdb_records(f2);");
  EXPECT_FALSE(engine->Open().AsBoolean());
  engine->SetAccessFile(path);
  ASSERT_FALSE(engine->Open().AsBoolean());
  EXPECT_THROW(engine->Append(), EEngineError);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* count = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM qdb_records WHERE f0 = '001' AND f1 = '01'", -1, &count, nullptr);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(count, 0), 1);
  sqlite3_finalize(count);
  sqlite3_close(db);
}

// The key index holds copies of the key values. Where a damaged file's copy
// disagrees with its record, every read must still serve the record as
// stored, whichever way the cursor reached it: a walk read ahead in key
// order, a jump by record number, a key search.
TEST_F(DamageTest, AKeyIndexThatDisagreesWithItsRecordsServesEachRecordAsStored) {
  const std::string path = MakeMenu("menu.XDB");
  // Builds a second index whose copy of record 2's key reads Sub '05' and
  // swaps it in for the key index.
  RunSql(path,
         "CREATE TABLE x(id INTEGER PRIMARY KEY, f0, f1); INSERT INTO x SELECT id, f0, f1 FROM qdb_records;"
         "UPDATE x SET f1 = '05' WHERE f1 = '02'; CREATE UNIQUE INDEX x_key ON x(f0, f1);"
         "CREATE TEMP TABLE r AS SELECT name, rootpage FROM sqlite_master WHERE name IN ('qdb_records_key', 'x_key');"
         "PRAGMA writable_schema = ON;"
         "UPDATE sqlite_master SET rootpage = (SELECT rootpage FROM r WHERE r.name <> sqlite_master.name)"
         " WHERE name IN ('qdb_records_key', 'x_key');");
  RunSql(path, "DROP TABLE x;");
  engine->SetAccessFile(path);
  ASSERT_TRUE(engine->Open().AsBoolean()) << engine->GetLastError().AsString();
  ASSERT_EQ(engine->GetRecordCount().AsInteger(), 3);
  engine->MoveTo(3);
  engine->MoveTo(2);  // backwards: read by itself
  EXPECT_EQ(engine->GetFieldValue("Sub").AsString(), "02");
  engine->First();
  engine->Next();  // forwards: read ahead with the records after it
  EXPECT_EQ(engine->GetFieldValue("Sub").AsString(), "02");
  EXPECT_EQ(engine->GetFieldValue("Name").AsString(), "Second");
  engine->First();
  ASSERT_TRUE(engine->FindRecord("00105").AsBoolean());
  EXPECT_EQ(engine->GetFieldValue("Sub").AsString(), "02");
}

// A data file keeps its record count, and its triggers keep it right for
// every writer's inserts and deletes. A count that is wrong all the same (a
// hand edit) is found where the view meets it, at the open for a small table,
// as the view reads on into the middle of a large one, and the records win:
// every record is served once, numbered as it stands.
TEST_F(DamageTest, AKeptRecordCountIsRightWhoeverWritesAndAWrongOneLosesToTheRecords) {
  for (const std::string change : {"n + 3", "n - 3"}) {
    SCOPED_TRACE(change);
    const std::string path = MakeMenu(change == "n + 3" ? "more.XDB" : "fewer.XDB");
    // Another program adds 1,300 records and removes one.
    RunSql(path,
           "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < 1299)"
           " INSERT INTO qdb_records(version, f0, f1, f2) SELECT 1, printf('%03d', 100 + i / 50), printf('%02d', i % 50),"
           " 'x' FROM c; DELETE FROM qdb_records WHERE f0 = '002';");
    {
      auto reader = NewEngine();
      reader->SetAccessFile(path);
      ASSERT_TRUE(reader->Open().AsBoolean()) << reader->GetLastError().AsString();
      EXPECT_EQ(reader->GetRecordCount().AsInteger(), 1302);
      reader->Last();
      EXPECT_EQ(reader->GetRecNo().AsInteger(), 1302);
      EXPECT_EQ(reader->GetFieldValue("Code").AsString(), "125");
    }
    RunSql(path, ("UPDATE qdb_count SET n = " + change).c_str());
    auto e = NewEngine();
    e->SetAccessFile(path);
    ASSERT_TRUE(e->Open().AsBoolean()) << e->GetLastError().AsString();
    std::set<std::string> served;
    for (int n = 1; n <= e->GetRecordCount().AsInteger(); ++n) {
      e->MoveTo(n);
      ASSERT_EQ(e->GetRecNo().AsInteger(), n);
      const std::string key = e->GetFieldValue("Code").AsString() + "/" + e->GetFieldValue("Sub").AsString();
      ASSERT_TRUE(served.insert(key).second) << key << " is served twice, at " << n;
    }
    EXPECT_EQ(served.size(), 1302u);
    EXPECT_EQ(e->GetRecordCount().AsInteger(), 1302);
  }
}

TEST_F(DamageTest, NulCharactersAreRefusedWhereverTextComesIn) {
  OpenNewMenu(*engine);
  AddMenuRecords(*engine, {{"001", "01", "axb"}, {"001", "02", "ab"}, {"001", "03", "a*b"}, {"001", "04", "n"}});
  const std::string nul("\0", 1);

  engine->Append();
  const std::string value = EngineErrorOf([&] { engine->SetFieldValue("Name", "n" + nul + "ul"); });
  EXPECT_TRUE(Contains(value, "'Name'")) << value;
  EXPECT_TRUE(Contains(value, "NUL")) << value;
  engine->Cancel();

  const std::string line = "Name LIKE 'a*b" + nul + nul + nul + nul + "'";
  const std::string refused = EngineErrorOf([&] { engine->AddFilterLine(line); });
  EXPECT_EQ(refused, "Filter line 'Name LIKE 'a*b\\x00\\x00\\x00\\x00'': it holds a NUL character, which no value can "
                     "hold");
  EXPECT_EQ(engine->GetLastError().AsString(), refused);
  // The filter left without that line matches exactly.
  engine->AddFilterLine("Name LIKE 'a*b'");
  engine->SetFiltered(true);
  EXPECT_EQ(Column(*engine, "Name"), (Strings{"axb", "ab", "a*b"}));
  engine->SetFiltered(false);
  engine->ClearFilter();
  engine->Close();

  // A file name with a NUL would name another file.
  const std::string cut = dir.File("menu.XDB");
  auto other = NewEngine();
  other->SetAccessFile(cut + nul + "-other");
  EXPECT_FALSE(other->Open().AsBoolean());
  EXPECT_TRUE(Contains(other->GetLastError().AsString(), "holds a NUL character")) << other->GetLastError().AsString();
  const std::string schema = EngineErrorOf([&] { other->LoadSchema(dir.File("a.SFD") + nul + "b"); });
  EXPECT_TRUE(Contains(schema, "holds a NUL character")) << schema;
}

TEST_F(DamageTest, TheFieldLimitIsStatedAndKeptAtAddFieldAndLoadSchema) {
  for (int i = 0; i < 1000; ++i)
    ASSERT_TRUE(engine->AddField(std::string("F").append(std::to_string(i)), 1, i == 0, true, false, nullptr, "", "", "").AsBoolean()) << i;
  EXPECT_FALSE(engine->AddField("F1000", 1, false, true, false, nullptr, "", "", "").AsBoolean());
  EXPECT_EQ(engine->GetLastError().AsString(), "The field 'F1000' cannot be added: a table has at most 1000 fields");
  EXPECT_EQ(engine->GetFieldCount().AsInteger(), 1000);
  // A table at the limit is a table like any other.
  const std::string path = dir.File("wide.XDB");
  engine->SetAccessFile(path);
  ASSERT_TRUE(engine->Open().AsBoolean()) << engine->GetLastError().AsString();
  AddRecord(*engine, {{"F0", "k"}, {"F999", "z"}});
  engine->Close();
  ASSERT_TRUE(engine->Open().AsBoolean()) << engine->GetLastError().AsString();
  EXPECT_EQ(engine->GetFieldValue("F999").AsString(), "z");
  engine->Close();

  std::string text = "QuorvelDB schema 1\n";
  for (int i = 0; i < 1001; ++i) text += "F" + std::to_string(i) + "\t1\t-\tnull\n";
  const std::string schema = dir.Write("wide.SFD", text);
  EXPECT_EQ(EngineErrorOf([&] { engine->LoadSchema(schema); }),
            "Schema file '" + schema + "', line 1002: The field 'F1000' cannot be added: a table has at most 1000 fields");
}

TEST_F(DamageTest, MessagesShowControlCharactersEscaped) {
  const std::string escape = "\x1b[2J";  // would clear the terminal
  EXPECT_FALSE(engine->AddField("Bad" + escape, 5, false, true, false, nullptr, "", "", "").AsBoolean());
  EXPECT_EQ(engine->GetLastError().AsString(), "The field name 'Bad\\x1B[2J' holds a control character");

  OpenNewMenu(*engine);
  AddMenuRecords(*engine, {{"001", "01", "First"}});
  const Strings messages{
      EngineErrorOf([&] { engine->AddFilterLine("Na" + escape + "me = 'x'"); }),
      EngineErrorOf([&] { engine->AddFilterLine("Name = 'x\ny'\tjunk"); }),
      EngineErrorOf([&] { engine->GetFieldValue("Na\rme"); }),
      EngineErrorOf([&] {
        engine->Append();
        engine->SetFieldValue("Code", "\t1");
        engine->SetFieldValue("Sub", "\x9b" "1");
        engine->Post();
      }),
      EngineErrorOf([&] {
        engine->Cancel();
        engine->Append();
        engine->SetFieldValue("Code", "\xc2\x9b" "1");
        engine->SetFieldValue("Sub", "\x07");
        engine->SetFieldValue("Name", "x");
        engine->Post();
        engine->Append();
        engine->SetFieldValue("Code", "\xc2\x9b" "1");
        engine->SetFieldValue("Sub", "\x07");
        engine->SetFieldValue("Name", "y");
        engine->Post();
      }),
  };
  for (const std::string& message : messages) {
    EXPECT_FALSE(HasControlCharacter(message)) << message;
    EXPECT_NE(message, "<no EEngineError>");
  }
  EXPECT_TRUE(Contains(messages[0], "Na\\x1B[2Jme")) << messages[0];
  EXPECT_TRUE(Contains(messages[1], "'x\\ny'\\tjunk")) << messages[1];
  EXPECT_TRUE(Contains(messages[2], "'Na\\rme'")) << messages[2];
  EXPECT_TRUE(Contains(messages[3], "UTF-8")) << messages[3];
  EXPECT_TRUE(Contains(messages[4], "Code = '\\u009B1', Sub = '\\x07'")) << messages[4];
  engine->Cancel();
  engine->Close();

  // A file name reaches the message of a failing open.
  const std::string path = dir.File("gone\x1b]0;title\x07.XDB");
  auto other = NewEngine();
  other->SetDataReadOnly(true);
  other->SetAccessFile(path);
  EXPECT_FALSE(other->Open().AsBoolean());
  const std::string error = other->GetLastError().AsString();
  EXPECT_FALSE(HasControlCharacter(error)) << error;
  EXPECT_TRUE(Contains(error, "gone\\x1B]0;title\\x07.XDB")) << error;
}

}  // namespace
}  // namespace qdb::test
