// Tests of xdb export and import: the round trip of hostile values, every
// reason a line is refused (with its line number, and the file unchanged),
// header mapping, creating the file first, and the command-line errors.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Brevix_TLB.h"
#include "storage/StorageEngine.h"
#include "tests/tools/XdbRun.h"

namespace {

using namespace xdbtest;
using Record = std::vector<std::string>;

// One line per field, tab separated: name, size, key or "-", notnull or null. Code is the key,
// with at most 10 characters; Name holds at most 12 and must not be blank; Note holds 60 and may
// be null.
const char* const kSchema =
    "QuorvelDB schema 1\n"
    "Code\t10\tkey\tnotnull\n"
    "Name\t12\t-\tnotnull\n"
    "Note\t60\t-\tnull\n";

// The records of a data file in key order, read with SQLite itself.
std::vector<Record> ReadAll(const std::string& path) {
  // Reads the engine's table qdb_records directly, with columns f0, f1 and f2 in field order, so
  // the checks do not go through the code under test.
  std::vector<Record> records;
  sqlite3* db = nullptr;
  // sqlite3_open_v2 can hand back a handle even when it fails, so the handle is closed before
  // returning.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    ADD_FAILURE() << "cannot open " << path;
    return records;
  }
  sqlite3_stmt* statement = nullptr;
  // If the prepare fails, statement stays null, the loop does not run, and finalizing a null
  // statement does nothing.
  sqlite3_prepare_v2(db, "SELECT f0, f1, f2 FROM qdb_records ORDER BY f0", -1, &statement, nullptr);
  while (statement && sqlite3_step(statement) == SQLITE_ROW) {
    Record record;
    for (int i = 0; i < 3; ++i) {
      const unsigned char* text = sqlite3_column_text(statement, i);
      // A NULL column reads as an empty string, so a null Note and an empty Note compare equal.
      // The explicit byte length keeps any embedded NUL instead of cutting the value there.
      record.emplace_back(text ? reinterpret_cast<const char*>(text) : "",
                          static_cast<std::size_t>(sqlite3_column_bytes(statement, i)));
    }
    records.push_back(record);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return records;
}

// One number a query of a data file answers, read with SQLite itself.
long long QueryNumber(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  // -1 is the answer when the open, the prepare or the step fails, or when there is no row; the
  // counts checked against it are never negative.
  long long number = -1;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
    number = sqlite3_column_int64(statement, 0);
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return number;
}

// Tests that build their data files with the storage engine and then drive xdb export and import
// against them.
class XdbTransfer : public XdbTool {
 protected:
  // schema_ keeps the SFD path, for TableWith and for the --schema arguments.
  void SetUp() override { schema_ = dir_.Write("Table.SFD", kSchema); }

  // A data file with the records, stored through the engine (as the suite's
  // components would), not through import.
  std::string TableWith(const std::string& name, const std::vector<Record>& records) {
    std::string path = Path(name);
    std::shared_ptr<qdb::IFileDataSet> engine = qdb::CreateStorageEngine();
    engine->LoadSchema(schema_);
    engine->SetAccessFile(path);
    engine->Open();
    // Open must leave the engine active, or none of the Posts below could store anything.
    EXPECT_EQ(engine->GetActive(), qdb::Variant(true)) << engine->GetLastError().AsString();
    for (const Record& record : records) {
      // Each record goes in through Append, the three field values, and Post, whose failure names
      // the engine's last error.
      engine->Append();
      engine->SetFieldValue("Code", record[0]);
      engine->SetFieldValue("Name", record[1]);
      engine->SetFieldValue("Note", record[2]);
      EXPECT_EQ(engine->Post(), qdb::Variant(true)) << engine->GetLastError().AsString();
    }
    engine->Close();
    return path;
  }

  std::string schema_;
};

TEST_F(XdbTransfer, ExportThenImportGivesBackEveryHostileValueExactly) {
  // The values probe escaping: quotes, commas, all three kinds of line break, tabs, non-ASCII
  // text, control bytes, leading and trailing blanks, and a key that starts with a blank.
  const std::vector<Record> hostile = {
      {"A1", "say \"hi\"", "a,b,c"},
      {"A2", "  lead", "line1\r\nline2\nline3\rend"},
      {"A3", "\ttab", "ends in tab\t"},
      {"A4", "Ünïcødé 漢字", "emoji 😀, \"q\""},
      {"A5", "\"", ""},
      {"A6", "trail   ", "   "},
      {"A7", ",", "back\\slash \x01 ctl \x7f"},
      {" B", "lead key", "\n"},
      {"A8", "\"\"", "\"a\",\"b\""},
  };
  const std::string original = TableWith("Original.XDB", hostile);
  // What the engine answers: trailing blanks are padding and not stored.
  const std::vector<Record> stored = ReadAll(original);
  ASSERT_EQ(stored.size(), hostile.size());
  // " B" sorts first because a blank sorts before a letter.
  EXPECT_EQ(stored[0], (Record{" B", "lead key", "\n"}));
  // stored[6] is A6: "trail   " loses its trailing blanks and "   " becomes empty.
  EXPECT_EQ(stored[6], (Record{"A6", "trail", ""}));

  Outcome csv = Run({"export", original});
  ASSERT_EQ(csv.status, 0) << csv.err;
  // Quotes only where a value needs them.
  const Strings lines = Lines(csv.out);
  ASSERT_GE(lines.size(), 3u);
  // Lines splits only on \n, so each CRLF record end leaves a \r at the end of the line.
  EXPECT_EQ(lines[0], "Code,Name,Note\r");
  // The quoted note is a single newline, so the first record's line ends just after the opening
  // quote of that note.
  EXPECT_EQ(lines[1], "\" B\",lead key,\"");
  // Quotes inside a value are doubled, and the whole cell is quoted: say "hi" becomes "say
  // ""hi""".
  EXPECT_TRUE(Contains(csv.out, "\r\nA1,\"say \"\"hi\"\"\",\"a,b,c\"\r\n")) << csv.out;
  EXPECT_TRUE(Contains(csv.out, "\r\nA6,trail,\r\n")) << csv.out;
  // A tab at either end of a value makes it quoted.
  EXPECT_TRUE(Contains(csv.out, "\r\nA3,\"\ttab\",\"ends in tab\t\"\r\n")) << csv.out;

  // Into a new file, from standard input.
  const std::string exported = dir_.Write("export.csv", csv.out);
  const std::string copy = Path("Copy.XDB");
  // "-" makes import read standard input, which Run opens on export.csv. --create with --schema
  // makes Copy.XDB first.
  Outcome imported = Run({"import", copy, "-", "--create", "--schema", schema_}, -1, exported);
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_TRUE(Contains(imported.out, "Imported 9 records")) << imported.out;
  // The copy is compared with stored, not with hostile, because trailing padding was already
  // dropped in the original.
  EXPECT_EQ(ReadAll(copy), stored);
  // Exporting the copy must give the first export back byte for byte, which closes the round trip.
  EXPECT_EQ(Run({"export", copy}).out, csv.out);

  // Code < 'A3' keeps " B", A1 and A2, in key order. JSON writes newline and carriage return as \n
  // and \r and escapes quotes as \".
  Outcome json = Run({"export", original, "--format", "jsonl", "--filter", "Code < 'A3'"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\"Code\":\" B\",\"Name\":\"lead key\",\"Note\":\"\\n\"}\n"
            "{\"Code\":\"A1\",\"Name\":\"say \\\"hi\\\"\",\"Note\":\"a,b,c\"}\n"
            "{\"Code\":\"A2\",\"Name\":\"  lead\",\"Note\":\"line1\\r\\nline2\\nline3\\rend\"}\n");
  Outcome controls = Run({"export", original, "--format", "jsonl", "--filter", "Code = A7", "--desc"});
  EXPECT_EQ(controls.out, "{\"Code\":\"A7\",\"Name\":\",\",\"Note\":\"back\\\\slash \\u0001 ctl \x7f\"}\n");

  // To a file: made whole, and never over an existing one without --force.
  const std::string out = Path("out.csv");
  // -o writes to that file instead of standard output; --desc puts A8 on the first line after the
  // header.
  Outcome written = Run({"export", original, "--desc", "-o", out});
  ASSERT_EQ(written.status, 0) << written.err;
  const std::string descending = dir_.Read("out.csv");
  // A8's Name, two quotes, becomes six: each quote doubled, inside enclosing quotes. Its Note
  // "a","b" becomes """a"",""b""".
  EXPECT_EQ(Lines(descending)[1], "A8,\"\"\"\"\"\",\"\"\"a\"\",\"\"b\"\"\"\r");
  Outcome refused = Run({"export", original, "-o", out});
  // Without --force an existing -o file is refused with status 1 and left byte for byte as it was.
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(Contains(refused.err, "already exists")) << refused.err;
  EXPECT_EQ(dir_.Read("out.csv"), descending);
  EXPECT_EQ(Run({"export", original, "-o", out, "--force"}).status, 0);
  // With --force the file is replaced by the ascending export, the same bytes that went to
  // standard output.
  EXPECT_EQ(dir_.Read("out.csv"), csv.out);
  // No file whose name holds ".xdb-" may be left in the folder after the exports to a file.
  for (const auto& entry : fs::directory_iterator(dir_.Path()))
    EXPECT_EQ(entry.path().filename().string().find(".xdb-"), std::string::npos) << entry.path();
}

TEST_F(XdbTransfer, EveryBadLineIsNamedWithItsReasonAndNothingIsStored) {
  const std::string path = TableWith("Table.XDB", {{"OLD", "stored", ""}});
  const std::vector<Record> before = ReadAll(path);
  // A record spanning lines 9 and 10 keeps the later line numbers physical.
  std::string text =
      "Code,Name,Note\n"                           // 1
      "K1,ok,\n"                                   // 2
      "K2toolong11,x,\n"                           // 3
      "K3,éééééééééééé,\n"                         // 4: 12 characters fit
      "K4,ééééééééééééé,\n"                        // 5
      ",blank key,\n"                              // 6
      "\"   \",blanks only,\n"                     // 7
      "K5,,note\r\n"                               // 8
      "K6,\"multi\nline\",\"padded to 12    \"\n"  // 9, 10
      "K1,again,\n"                                // 11
      "OLD,dup,\n"                                 // 12
      "K7,bad\xff,\n"                              // 13
      "K8,two\n"                                   // 14
      "\"K9\"x,a,b\n"                              // 15
      "K10,a\"b,c\n"                               // 16
      "K11,nul@,\n"                                // 17: @ becomes a NUL
      "abcdefghij   ,padding,is not counted\n"     // 18
      "K12,fine,\"never closed\n"                  // 19
      "more\n";
  // The NUL is put in afterwards because the std::string built from a string literal would stop at
  // an embedded "\0".
  text[text.find('@')] = '\0';
  const std::string input = dir_.Write("in.csv", text);
  struct Expected {
    int line;
    const char* reason;
  };
  const Expected expected[] = {
      {3, "The value for field 'Code' is 11 characters long; the field holds at most 10"},
      {5, "The value for field 'Name' is 13 characters long; the field holds at most 12"},
      {6, "Field 'Code' is a key field and must not be blank"},
      {7, "Field 'Code' is a key field and must not be blank"},
      {8, "Field 'Name' must not be blank"},
      {11, "Duplicate key: a record with Code = 'K1' already exists (line 2 has that key)"},
      {12, "Duplicate key: a record with Code = 'OLD' already exists in the data file"},
      {13, "The value for field 'Name' is not valid UTF-8 text"},
      {14, "the line has 2 cells; the header has 3 cells"},
      {15, "text follows the closing quote of cell 1"},
      {16, "a quote inside cell 2, which is not quoted"},
      {17, "The value for field 'Name' holds a NUL character"},
      {19, "a quoted cell has no closing quote"},
  };
  Outcome outcome = Run({"import", path, input});
  EXPECT_EQ(outcome.status, 1);
  for (const Expected& e : expected)
    EXPECT_TRUE(Contains(outcome.err, "xdb: line " + std::to_string(e.line) + ": " + e.reason)) << outcome.err;
  for (const int good : {2, 4, 9, 10, 18})
    EXPECT_FALSE(Contains(outcome.err, "line " + std::to_string(good) + ":")) << outcome.err;
  // Thirteen bad lines, one per expected entry; the import is all or nothing, so the file keeps
  // exactly its old records.
  EXPECT_TRUE(Contains(outcome.err, "13 bad lines in '" + input + "'; nothing was imported")) << outcome.err;
  EXPECT_EQ(ReadAll(path), before);

  // Without its bad lines the same input goes in whole, the padding gone.
  const std::string good = dir_.Write("good.csv",
                                      "Code,Name,Note\nK1,ok,\nK3,éééééééééééé,\n"
                                      "K6,\"multi\nline\",\"padded to 12    \"\n");
  // K6 spans two lines and its Note loses its trailing blanks, so "padded to 12" is stored.
  ASSERT_EQ(Run({"import", path, good}).status, 0);
  EXPECT_EQ(
      ReadAll(path),
      (std::vector<Record>{
          {"K1", "ok", ""}, {"K3", "éééééééééééé", ""}, {"K6", "multi\nline", "padded to 12"}, {"OLD", "stored", ""}}));
}

// An import counts its records once, at its commit, instead of running the
// counting trigger for each: the kept count must come out right, a refused
// import must leave it as it was, and the trigger must be back for the
// next writer either way.
TEST_F(XdbTransfer, ImportKeepsTheRecordCountAndPutsTheCountingTriggerBack) {
  // The file starts with one record, so its kept count starts at 1.
  const std::string path = TableWith("Table.XDB", {{"OLD", "stored", ""}});
  auto lines = [](int count, bool duplicate) {
    std::string text = "Code,Name,Note\n";
    for (int i = 0; i < count; ++i) text += (duplicate && i == 150 ? "OLD" : "K" + std::to_string(i)) + ",n,\n";
    return text;
  };
  // qdb_count.n is the count the file keeps; the second query counts every trigger in the schema.
  const char* const kept = "SELECT n FROM qdb_count";
  const char* const triggers = "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'";
  // After the refused import the count is still 1 and all 4 triggers are there.
  EXPECT_EQ(Run({"import", path, dir_.Write("dup.csv", lines(200, true))}).status, 1);
  EXPECT_EQ(QueryNumber(path, kept), 1);
  EXPECT_EQ(QueryNumber(path, triggers), 4);
  ASSERT_EQ(Run({"import", path, dir_.Write("good.csv", lines(200, false))}).status, 0);
  // 1 old record plus 200 imported gives 201.
  EXPECT_EQ(QueryNumber(path, kept), 201);
  // The import kept the count right itself: it is not left for the next
  // open to check.
  EXPECT_EQ(QueryNumber(path, "SELECT unchecked FROM qdb_count"), 0);
  EXPECT_EQ(QueryNumber(path, "SELECT count(*) FROM qdb_records"), 201);
  EXPECT_EQ(QueryNumber(path, triggers), 4);
  // A fresh engine, with no LoadSchema, must open the file and report 201; after one more Post the
  // trigger must bring the kept count to 202.
  std::shared_ptr<qdb::IFileDataSet> engine = qdb::CreateStorageEngine();
  engine->SetAccessFile(path);
  ASSERT_EQ(engine->Open(), qdb::Variant(true)) << engine->GetLastError().AsString();
  EXPECT_EQ(engine->GetRecordCount(), qdb::Variant(201));
  engine->Append();
  engine->SetFieldValue("Code", "NEW");
  engine->SetFieldValue("Name", "n");
  ASSERT_EQ(engine->Post(), qdb::Variant(true)) << engine->GetLastError().AsString();
  engine->Close();
  EXPECT_EQ(QueryNumber(path, kept), 202);
}

TEST_F(XdbTransfer, LineNumbersStayPhysicalPastTheReadBuffer) {
  // Over a megabyte of records whose quoted notes span two lines each (and
  // hold doubled quotes), so that cells and line breaks straddle the
  // reader's buffer ends.
  const std::string path = TableWith("Table.XDB", {});
  // Each record takes about 65 bytes, so 17000 of them pass the 1 MiB checked below.
  constexpr int kRecords = 17000;
  std::string text = "Code,Name,Note\n";
  for (int i = 0; i < kRecords; ++i)
    text.append("K").append(std::to_string(i)).append(",n,\"say \"\"x\"\"").append(40, 'a').append("\nnext\"\n");
  text += ",blank key,\n";
  ASSERT_GT(text.size(), 1u << 20);
  Outcome outcome = Run({"import", path, dir_.Write("in.csv", text)});
  EXPECT_EQ(outcome.status, 1);
  // The whole error output must be exactly this one report and a summary in the singular, "1 bad
  // line".
  EXPECT_EQ(outcome.err, "xdb: line " + std::to_string(2 + 2 * kRecords) +
                             ": Field 'Code' is a key field and must not be blank\n"
                             "xdb: 1 bad line in '" +
                             Path("in.csv") + "'; nothing was imported\n");

  // Dropping the final bad line leaves the 17000 good records, and the import now succeeds.
  text.resize(text.size() - std::string(",blank key,\n").size());
  ASSERT_EQ(Run({"import", path, dir_.Write("in.csv", text)}).status, 0);
  const std::vector<Record> stored = ReadAll(path);
  ASSERT_EQ(stored.size(), static_cast<std::size_t>(kRecords));
  // Keys compare as text, so "K9999" is the largest key. Its Note has the doubled quotes undone
  // and keeps the line break.
  EXPECT_EQ(stored.back(), (Record{"K9999", "n", "say \"x\"" + std::string(40, 'a') + "\nnext"}));
}

// Records are stored a batch at a time, so a duplicate key shows only when
// its batch is stored, after later lines were checked: the report still
// names every line in line order, and a refused import stores nothing.
TEST_F(XdbTransfer, DuplicateKeysInsideFullBatchesAreNamedInLineOrder) {
  // K0050 is already stored, so the input line with that key collides with the data file.
  const std::string path = TableWith("Table.XDB", {{"K0050", "stored", ""}});
  auto code = [](int i) {
    std::string digits = std::to_string(i);
    // Codes are zero-padded to four digits so text order equals number order: 7 gives "K0007".
    return "K" + std::string(4 - digits.size(), '0') + digits;
  };
  std::string good = "Code,Name,Note\n", bad = good;
  for (int i = 0; i < 300; ++i) {
    const std::string line = code(i) + ",n" + std::to_string(i) + ",\n";
    bad += i == 58 ? ",blank key,\n" : i == 248 ? code(120) + ",again,\n" : line;  // lines 60 and 250
    if (i != 50) good += line;
  }
  Outcome outcome = Run({"import", path, dir_.Write("bad.csv", bad)});
  EXPECT_EQ(outcome.status, 1);
  const std::size_t inFile = outcome.err.find("xdb: line 52: Duplicate key");
  const std::size_t blank = outcome.err.find("xdb: line 60: Field 'Code' is a key field and must not be blank");
  const std::size_t inInput = outcome.err.find("xdb: line 250: Duplicate key");
  ASSERT_NE(inFile, std::string::npos) << outcome.err;
  ASSERT_NE(blank, std::string::npos) << outcome.err;
  ASSERT_NE(inInput, std::string::npos) << outcome.err;
  // The report is in line order, 52 then 60 then 250, though the duplicates show only when their
  // batch is stored.
  EXPECT_LT(inFile, blank);
  EXPECT_LT(blank, inInput);
  EXPECT_TRUE(Contains(outcome.err.substr(inFile, blank - inFile), "in the data file")) << outcome.err;
  EXPECT_TRUE(Contains(outcome.err.substr(inInput), "(line 122 has that key)")) << outcome.err;
  EXPECT_TRUE(Contains(outcome.err, "3 bad lines")) << outcome.err;
  EXPECT_EQ(ReadAll(path), (std::vector<Record>{{"K0050", "stored", ""}}));

  // good leaves out i == 50, so 299 records are imported besides the stored K0050, making 300.
  ASSERT_EQ(Run({"import", path, dir_.Write("good.csv", good)}).status, 0);
  const std::vector<Record> stored = ReadAll(path);
  ASSERT_EQ(stored.size(), 300u);
  for (int i = 0; i < 300; ++i)
    EXPECT_EQ(stored[static_cast<std::size_t>(i)],
              (Record{code(i), i == 50 ? "stored" : "n" + std::to_string(i), ""}));
}

TEST_F(XdbTransfer, BadLinesBeyondTheFirstHundredAreCounted) {
  const std::string path = TableWith("Table.XDB", {});
  std::string text = "Code,Name,Note\n";
  for (int i = 0; i < 150; ++i) text += ",blank key,\n";
  Outcome outcome = Run({"import", path, dir_.Write("in.csv", text)});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(Contains(outcome.err, "xdb: line 101: ")) << outcome.err;
  EXPECT_FALSE(Contains(outcome.err, "xdb: line 102: ")) << outcome.err;
  EXPECT_TRUE(Contains(outcome.err, "... and 50 more bad lines")) << outcome.err;
  EXPECT_TRUE(Contains(outcome.err, "150 bad lines")) << outcome.err;
}

TEST_F(XdbTransfer, HeaderNamesMapToFieldsInAnyOrderAndLetterCase) {
  const std::string path = TableWith("Table.XDB", {});
  // The input starts with a UTF-8 byte order mark, which must not become part of the first name.
  // Columns match fields by name in any order and letter case: NOTE, code, Name fill Note, Code,
  // Name.
  ASSERT_EQ(Run({"import", path, dir_.Write("in.csv", "\xEF\xBB\xBFNOTE,code,Name\nthe note,C1,name\n")}).status, 0);
  EXPECT_EQ(ReadAll(path), (std::vector<Record>{{"C1", "name", "the note"}}));

  struct Case {
    const char* header;
    const char* named;
  };
  // Cases: a column that is no field, fields without a column (listed in field order), and the
  // same name twice in another letter case.
  for (const Case& c : {Case{"Code,Name,Colour", "column 'Colour' is not a field"},
                        Case{"Code,Name", "no column for the field(s) 'Note'"},
                        Case{"Name", "no column for the field(s) 'Code', 'Note'"},
                        Case{"Code,Name,Note,code", "column 'code' twice"}}) {
    SCOPED_TRACE(c.header);
    Outcome outcome = Run({"import", path, dir_.Write("bad.csv", std::string(c.header) + "\nC2,x,y\n")});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(Contains(outcome.err, c.named)) << outcome.err;
  }
  // Only the record from the first import is in the file.
  EXPECT_EQ(ReadAll(path).size(), 1u);
}

TEST_F(XdbTransfer, CreateMakesTheFileFirstAndARefusedImportLeavesNone) {
  const std::string made = Path("Made.XDB");
  Outcome outcome = Run(
      {"import", made, dir_.Write("in.csv", "Code,Name,Note\nC1,one,\nC2,two,x\n"), "--create", "--schema", schema_});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(ReadAll(made), (std::vector<Record>{{"C1", "one", ""}, {"C2", "two", "x"}}));
  // --create is refused with status 1 when the file exists, and the file keeps its two records.
  EXPECT_EQ(Run({"import", made, Path("in.csv"), "--create", "--schema", schema_}).status, 1);  // exists
  EXPECT_EQ(ReadAll(made).size(), 2u);

  const std::string refused = Path("Refused.XDB");
  outcome = Run({"import", refused, dir_.Write("dup.csv", "Code,Name,Note\nC1,one,\nC1,again,\n"), "--create",
                 "--schema", schema_});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(Contains(outcome.err, "line 3: Duplicate key")) << outcome.err;
  // A refused import with --create must not leave the file it made.
  EXPECT_FALSE(fs::exists(refused));
}

TEST_F(XdbTransfer, VersionAndCommandLineErrors) {
  Outcome version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  // QDB_VERSION is a string literal macro, joined to the text at compile time.
  EXPECT_EQ(version.out, "xdb " QDB_VERSION "\n");

  const std::string path = TableWith("Table.XDB", {});
  const std::string input = dir_.Write("in.csv", "Code,Name,Note\n");
  struct Case {
    Strings args;
    const char* said;
  };
  // Every case is a misused command line, so each must exit 2 and name its problem.
  const Case cases[] = {
      {{"import", path}, "needs the CSV file"},
      {{"import", path, input, "--create"}, "--create and --schema"},
      {{"import", path, input, "--schema", schema_}, "--create and --schema"},
      {{"import", path, input, input}, "unexpected argument"},
      {{"export", path, "--format", "xml"}, "unknown format 'xml'"},
      {{"export", path, "--force"}, "--force goes with -o"},
      {{"export", path, "-o"}, "-o needs a value"},
      {{"export", path, "--create"}, "export has no option --create"},
      {{"dump", path, "--format", "csv"}, "dump has no option --format"},
      {{"export"}, "needs a data file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    Outcome outcome = Run(c.args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_TRUE(Contains(outcome.err, c.said)) << outcome.err;
  }
}

}  // namespace
