// xdb copy between data files and tables on the private server, in every
// direction: definitions and records arrive whole, hostile names and values
// unchanged, and a copy that fails part way leaves nothing where it went.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/Exceptions.h"
#include "engine/Brevix_TLB.h"
#include "server/ServerStores.h"
#include "storage/DataFile.h"
#include "storage/DataImport.h"
#include "tests/server/PgScratchTables.h"
#include "tests/server/PgTestServer.h"
#include "tests/tools/XdbRun.h"
#include "tools/xdb/XdbCopy.h"

namespace {

using namespace xdbtest;
using qdb::IFileDataSet;
using qdb::storage::FieldDef;
using qdb::storage::FieldList;

struct Field {
  std::string name;
  int size;
  bool key;
  bool notNull;
};
using Rows = std::vector<Strings>;

// A table as the engine answers it, read-only: one line per field
// ("name size key notnull") and the records' values in view order.
struct Contents {
  Strings fields;
  Rows records;
  bool operator==(const Contents&) const = default;
};

Contents Read(const std::string& location) {
  std::shared_ptr<IFileDataSet> e = qdb::CreateServerStorageEngine();
  e->SetDataReadOnly(true);
  e->SetAccessFile(location);
  Contents contents;
  if (!e->Open().AsBoolean()) {
    ADD_FAILURE() << "cannot open " << location << ": " << e->GetLastError().AsString();
    return contents;
  }
  Strings names;
  for (int i = 0; i < e->GetFieldCount().AsInteger(); ++i) {
    const std::string name = e->GetFieldName(i).AsString();
    names.push_back(name);
    contents.fields.push_back(name + " " + e->GetFieldSize(name).AsString() + " " + e->IsKeyField(name).AsString() +
                              " " + e->IsNotNullField(name).AsString());
  }
  for (int recNo = 1; recNo <= e->GetRecordCount().AsInteger(); ++recNo) {
    e->MoveTo(recNo);
    Strings values;
    for (const std::string& name : names) values.push_back(e->GetFieldValue(name).AsString());
    contents.records.push_back(values);
  }
  return contents;
}

// Makes a data file with the fields and records, stored as a post stores them.
void MakeFile(const std::string& path, const std::vector<Field>& definition, const Rows& rows) {
  FieldList fields;
  for (const Field& f : definition) {
    FieldDef field;
    field.name = f.name;
    field.size = f.size;
    field.isKey = f.key;
    field.notNull = f.notNull;
    ASSERT_EQ(fields.Add(field), "");
  }
  qdb::storage::DataFile::Create(qdb::storage::SqliteOpener(), path, fields);
  qdb::storage::DataImport import(path);
  std::int64_t tag = 0;
  for (Strings values : rows) ASSERT_FALSE(import.Add(values, ++tag).Refused());
  import.Commit();
}

// Code (key, 6) and Qty (10): K0000, K0001, ... with Qty the number.
Rows Numbered(int count) {
  Rows rows;
  for (int i = 0; i < count; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "K%04d", i);
    rows.push_back({code, std::to_string(i)});
  }
  return rows;
}
const std::vector<Field> kCodeAndQty = {{"Code", 6, true, true}, {"Qty", 10, false, false}};

// Runs SQL on a data file behind the engine's back.
void OnFile(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int status = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(status, SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

// Whether the server holds nothing of a table of that name: no table and no
// field definitions.
bool NothingOnServer(const std::string& table) {
  auto admin = qdb::test::PgAdmin();
  if (admin->Exec("SELECT to_regclass($1) IS NULL", {admin->QuoteIdentifier(table)}).Text(0, 0) != "t") return false;
  if (admin->Exec("SELECT to_regclass('qdb_fields') IS NULL").Text(0, 0) == "t") return true;
  return admin->Exec("SELECT count(*) FROM qdb_fields WHERE table_name = $1", {table}).Int(0, 0) == 0;
}

// The names in a folder, sorted, for seeing that a copy left nothing behind.
Strings FolderNames(const std::filesystem::path& folder) {
  Strings names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class XdbCopy : public XdbTool {
 protected:
  // A server table of this test, none yet when first asked for.
  std::string Table(const std::string& stem, const std::string& options = {}) {
    return tables_.Location(stem, options);
  }

  // Runs a copy that must succeed.
  void Copy(const std::string& from, const std::string& to) {
    const Outcome copied = Run({"copy", from, to});
    ASSERT_EQ(copied.status, 0) << copied.err;
    EXPECT_EQ(copied.err, "");
  }

  qdb::test::PgScratchTables tables_;
};

TEST_F(XdbCopy, TheSampleRoundTripsThroughTheServerWithItsDefinitionsAndRecords) {
  const std::string sample = Sample();
  const std::string onServer = Table("copy_menu"), again = Table("copy_menu_again");
  const std::string back = Path("Back.XDB"), twice = Path("Twice.XDB");
  const Outcome up = Run({"copy", sample, onServer});
  ASSERT_EQ(up.status, 0) << up.err;
  EXPECT_EQ(up.out, "Copied 12 records from " + sample + " to " + onServer + "\n");
  Copy(onServer, back);
  Copy(onServer, again);  // server to server
  Copy(back, twice);      // file to file

  const Contents original = Read(sample);
  ASSERT_EQ(original.records.size(), 12u);
  for (const std::string& copy : {onServer, back, again, twice}) EXPECT_EQ(Read(copy), original) << copy;
  EXPECT_EQ(Run({"schema", back}).out, Run({"schema", sample}).out);
  EXPECT_EQ(Run({"dump", back}).out, Run({"dump", sample}).out);
  EXPECT_TRUE(Contains(Run({"info", onServer}).out, "Records: 12"));
  // Nothing was left beside the new files.
  for (const std::string& name : FolderNames(dir_.Path())) EXPECT_FALSE(Contains(name, ".copying-")) << name;
}

TEST_F(XdbCopy, HostileNamesAndValuesKeylessAndEmptyTablesArriveUnchanged) {
  struct Case {
    std::string stem;  // of the server table's name
    std::vector<Field> fields;
    Rows rows;
  };
  const std::vector<Case> cases = {
      {"Qu\"o'te; DROP TABLE qdb_fields;--表%41",
       {{"Na'me\"; --", 12, true, true}, {"說明 ü", 40, false, true}, {"100%_x", 8, false, false}},
       {{"O'Brien", "'; DROP TABLE qdb_fields; --", "%_\\*?"},
        {"  lead", "中文字段與 ü é 🙂", ""},
        {"a\"b;c", "tab\there\nline two", "x\\y"}}},
      // Without key fields the records keep the order they were stored in.
      {"keyless", {{"Word", 10, false, false}}, {{"pear"}, {"apple"}, {""}, {"fig"}}},
      {"empty", {{"Code", 3, true, true}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem);
    const std::string source = Path(std::to_string(&c - cases.data()) + ".XDB");
    MakeFile(source, c.fields, c.rows);
    const std::string onServer = Table(c.stem);
    const std::string back = Path(std::to_string(&c - cases.data()) + "-back.XDB");
    Copy(source, onServer);
    Copy(onServer, back);
    const Contents original = Read(source);
    EXPECT_EQ(original.records.size(), c.rows.size());
    EXPECT_EQ(Read(onServer), original);
    EXPECT_EQ(Read(back), original);
    EXPECT_FALSE(NothingOnServer(qdb::test::PgTableName(c.stem))) << "the table has the name given";
  }
  // The values as given: the table order sorts the keyed records by code point.
  EXPECT_EQ(Read(Path("0-back.XDB")).records, (Rows{{"  lead", "中文字段與 ü é 🙂", ""},
                                                    {"O'Brien", "'; DROP TABLE qdb_fields; --", "%_\\*?"},
                                                    {"a\"b;c", "tab\there\nline two", "x\\y"}}));
  EXPECT_EQ(Read(Path("1-back.XDB")).records, (Rows{{"pear"}, {"apple"}, {""}, {"fig"}}));
  EXPECT_TRUE(NothingOnServer(qdb::test::PgTableName("Qu\"o'te; DROP TABLE qdb_fields;--表A")))
      << "the fragment is decoded once";
}

// The source holds K0150 twice, once with a trailing blank that the file's
// index tells apart and a post would drop: the new table refuses the second
// part way, after the records before it went in.
TEST_F(XdbCopy, ARecordTheNewTableRefusesPartWayLeavesNothing) {
  const std::string source = Path("Twice.XDB");
  MakeFile(source, kCodeAndQty, Numbered(300));
  OnFile(source, "INSERT INTO qdb_records(version, f0, f1) VALUES(1, 'K0150 ', 'again')");
  const Strings before = FolderNames(dir_.Path());
  const std::string serverTable = qdb::test::PgTableName("copy_refused");
  for (const std::string& target : {Table("copy_refused"), Path("Refused.XDB")}) {
    SCOPED_TRACE(target);
    const Outcome copied = Run({"copy", source, target});
    EXPECT_EQ(copied.status, 1);
    EXPECT_EQ(copied.err, "xdb: record 152 of '" + source +
                              "' cannot be stored: Duplicate key: a record with Code = 'K0150' already exists (record "
                              "151 has that key); nothing was copied to '" +
                              target + "'\n");
  }
  EXPECT_TRUE(NothingOnServer(serverTable));
  EXPECT_EQ(FolderNames(dir_.Path()), [&] {
    Strings names = before;  // and the outputs of the runs
    for (const char* output : {"stderr.txt", "stdout.txt"})
      if (std::find(names.begin(), names.end(), output) == names.end()) names.push_back(output);
    std::sort(names.begin(), names.end());
    return names;
  }());
}

// A record on the server that holds a value longer than its field (written
// behind the engine's back) cannot be read: the copy stops there.
TEST_F(XdbCopy, ASourceRecordThatCannotBeReadPartWayLeavesNothing) {
  const std::string file = Path("Numbers.XDB");
  MakeFile(file, kCodeAndQty, Numbered(300));
  const std::string sourceTable = qdb::test::PgTableName("copy_damaged");
  Copy(file, Table("copy_damaged"));
  auto admin = qdb::test::PgAdmin();
  admin->Exec("UPDATE " + admin->QuoteIdentifier(sourceTable) + " SET f1 = repeat('9', 40) WHERE f0 = 'K0200'");
  const std::string serverTarget = qdb::test::PgTableName("copy_from_damaged");
  for (const std::string& target : {Table("copy_from_damaged"), Path("FromDamaged.XDB")}) {
    SCOPED_TRACE(target);
    const Outcome copied = Run({"copy", Table("copy_damaged"), target});
    EXPECT_EQ(copied.status, 1);
    EXPECT_TRUE(Contains(copied.err, "K0200")) << copied.err;
    EXPECT_TRUE(Contains(copied.err, "nothing was copied to '" + target + "'")) << copied.err;
  }
  EXPECT_TRUE(NothingOnServer(serverTarget));
  EXPECT_FALSE(std::filesystem::exists(Path("FromDamaged.XDB")));
  for (const std::string& name : FolderNames(dir_.Path())) EXPECT_FALSE(Contains(name, "FromDamaged")) << name;
}

TEST_F(XdbCopy, AnExistingTargetIsRefusedUnchangedAndAMissingSourceIsRefused) {
  const std::string sample = Sample();
  const std::string file = Path("Taken.XDB"), table = Table("copy_taken");
  MakeFile(file, kCodeAndQty, Numbered(3));
  Copy(file, table);
  const std::string bytes = dir_.Read("Taken.XDB");
  for (const std::string& target : {file, table}) {
    const Outcome refused = Run({"copy", sample, target});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(Contains(refused.err, "'" + target + "' already exists")) << refused.err;
  }
  EXPECT_EQ(dir_.Read("Taken.XDB"), bytes);
  EXPECT_EQ(Read(table), Read(file));

  dir_.Write("Text.XDB", "not a data file\n");
  const std::string missingTable = Table("copy_missing");
  const std::vector<std::pair<std::string, std::string>> sources = {
      {Path("Missing.XDB"), "no such file: '" + Path("Missing.XDB") + "'"},
      {Path("Text.XDB"), "is not a data file"},
      {dir_.Path().string(), "is a folder"},
      {missingTable, "The table '" + missingTable + "' does not exist"},
  };
  for (const auto& [source, reason] : sources) {
    const Outcome refused = Run({"copy", source, Path("Never.XDB")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(Contains(refused.err, reason)) << refused.err;
  }
  EXPECT_FALSE(std::filesystem::exists(Path("Never.XDB")));

  const Outcome usage = Run({});
  EXPECT_EQ(usage.status, 2);
  EXPECT_TRUE(Contains(usage.err, "xdb copy FROM TO")) << usage.err;
  EXPECT_EQ(Run({"copy", sample}).status, 2);
}

// In the copying process itself, to act at a chosen record: the server
// ends the copy's session part way.
TEST(XdbCopyInProcess, TheServerLostPartWayLeavesNoTable) {
  qdb::RegisterServerStorageEngine();
  qdb::test::TempDir dir("xdb-copy");
  const std::string source = dir.File("Many.XDB");
  MakeFile(source, kCodeAndQty, Numbered(1200));
  qdb::test::PgScratchTables tables;
  const std::string table = qdb::test::PgTableName("copy_lost");
  const std::string session = "qdb_copy_lost_" + std::to_string(::getpid());
  const std::string target = tables.Location("copy_lost", "application_name=" + session);
  qdb::xdb::CopyOptions options;
  std::string stateAtEnd;
  options.progress = [&](std::int64_t records) {
    if (records != 1000) return;
    auto admin = qdb::test::PgAdmin();
    stateAtEnd = std::string(
        admin->Exec("SELECT state FROM pg_stat_activity WHERE application_name = $1", {session}).Text(0, 0));
    admin->Exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = $1", {session});
    for (int i = 0; i < 500; ++i) {
      if (admin->Exec("SELECT count(*) FROM pg_stat_activity WHERE application_name = $1", {session}).Int(0, 0) == 0)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the copy's session did not end";
  };
  std::ostringstream out;
  std::string message = "(nothing was raised)";
  try {
    qdb::xdb::CopyTable(source, target, out, options);
  } catch (const qdb::Exception& error) {
    message = error.Message();
  }
  EXPECT_EQ(stateAtEnd, "idle in transaction") << "the session was ended inside the copy's transaction";
  EXPECT_TRUE(Contains(message, "the connection to the server was lost")) << message;
  EXPECT_TRUE(Contains(message, "nothing was copied to '" + qdb::server::ShownLocation(target) + "'")) << message;
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(NothingOnServer(table));
}

// Another user stores a change while the copy reads the source, a data file
// or a server table: the copy would mix two states of the table, so it is
// refused.
TEST(XdbCopyInProcess, ACopyHoldsItsSourceAsItStoodWhileAnotherUserChangesIt) {
  qdb::RegisterServerStorageEngine();
  qdb::test::TempDir dir("xdb-copy");
  const std::string file = dir.File("Busy.XDB");
  const Rows rows = Numbered(600);
  MakeFile(file, kCodeAndQty, rows);
  qdb::test::PgScratchTables tables;
  const std::string table = tables.Location("copy_busy");
  std::ostringstream made;
  qdb::xdb::CopyTable(file, table, made);
  for (const std::string& source : {file, table}) {
    SCOPED_TRACE(source);
    const std::string target = dir.File("Copy.XDB");
    qdb::xdb::CopyOptions options;
    bool changed = false;
    options.progress = [&](std::int64_t records) {
      if (records != 100) return;
      std::shared_ptr<IFileDataSet> other = qdb::CreateServerStorageEngine();
      other->SetAccessFile(source);
      ASSERT_TRUE(other->Open().AsBoolean()) << other->GetLastError().AsString();
      other->Last();
      other->Edit();
      other->SetFieldValue("Qty", "changed");
      ASSERT_TRUE(other->Post().AsBoolean());
      changed = true;
    };
    std::ostringstream out;
    qdb::xdb::CopyTable(source, target, out, options);
    ASSERT_TRUE(changed) << "the other user's change was not made during the copy";
    EXPECT_EQ(out.str(), "Copied 600 records from " + qdb::server::ShownLocation(source) + " to " + target + "\n");
    // The copy has the records as they stood when it began.
    std::shared_ptr<IFileDataSet> copy = qdb::CreateServerStorageEngine();
    copy->SetAccessFile(target);
    ASSERT_TRUE(copy->Open().AsBoolean()) << copy->GetLastError().AsString();
    EXPECT_EQ(copy->GetRecordCount().AsInteger(), 600);
    copy->Last();
    EXPECT_EQ(copy->GetFieldValue("Qty").AsString(), rows.back()[1]);
    copy->Close();
    std::filesystem::remove(target);
    for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(target + suffix);
  }
}

}  // namespace
