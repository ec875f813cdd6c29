// Tests of the xdb program: each command run as a child process against real
// files in a temporary folder, and its failures with their exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/tools/XdbRun.h"

namespace {

using namespace xdbtest;
namespace fs = std::filesystem;

// The cell under a header title: the text starting at the title's column up
// to the next two blanks.
std::string Cell(const std::string& header, const std::string& row, const std::string& title) {
  size_t at = header.find(title);
  if (at == std::string::npos || at >= row.size()) return "<none>";
  // A non-blank character just before the title's column means the row's cell starts further left
  // than the header title, so the columns are not aligned.
  if (at > 0 && row[at - 1] != ' ') return "<misaligned>";
  // A single blank does not end the cell, so "Chart of accounts" stays whole. When no double blank
  // follows, find gives npos and substr takes the rest of the row. Example: header "SystemID
  // MenuID" and row "ACC       01" give "ACC" for SystemID.
  return row.substr(at, row.find("  ", at) - at);
}

// Sample has already made the table once; a second sample on the same path must still exit 0 and
// say the file already exists.
TEST_F(XdbTool, SampleThenDumpPrintsTheRecordsInKeyOrderAsAlignedColumns) {
  std::string path = Sample();
  Outcome again = Run({"sample", path});
  EXPECT_EQ(again.status, 0);
  EXPECT_TRUE(Contains(again.out, "already exists")) << again.out;

  Outcome dump = Run({"dump", path});
  ASSERT_EQ(dump.status, 0) << dump.err;
  Strings lines = Lines(dump.out);
  ASSERT_EQ(lines.size(), 15u) << dump.out;  // header, rule, 12 records, count
  const std::string& header = lines[0];
  // rfind(…, 0) == 0 is a starts-with test: the first four titles must come first, in this order,
  // each followed by two blanks.
  EXPECT_EQ(header.rfind("SystemID  MenuID  SubMenuNo  MenuDesc", 0), 0u) << header;
  EXPECT_TRUE(Contains(header, "CreateUser"));
  // The rule under the header holds only dashes and blanks.
  EXPECT_EQ(lines[1].find_first_not_of("- "), std::string::npos);
  EXPECT_EQ(lines[14], "(12 records)");

  struct Expected {
    int line;
    const char* systemId;
    const char* subMenuNo;
    const char* subMenuDesc;
    const char* createUser;
  };
  for (const Expected& e :
       {Expected{2, "ACC", "01", "Chart of accounts", "1001"}, Expected{4, "ACC", "03", "Trial balance report", "1002"},
        Expected{13, "SYS", "02", "Menu maintenance", "1000"}}) {
    const std::string& row = lines[e.line];
    EXPECT_EQ(Cell(header, row, "SystemID"), e.systemId) << row;
    EXPECT_EQ(Cell(header, row, "SubMenuNo"), e.subMenuNo) << row;
    EXPECT_EQ(Cell(header, row, "SubMenuDesc"), e.subMenuDesc) << row;
    EXPECT_EQ(Cell(header, row, "CreateUser"), e.createUser) << row;
  }
}

TEST_F(XdbTool, DumpAppliesEveryFilterLineAndTheDescendingOrder) {
  std::string path = Sample();
  // Both filters must hold at once, so only the ACC records with MenuID 01 remain. --desc reverses
  // the key order, so SubMenuNo 03 comes first.
  Outcome dump = Run({"dump", path, "--filter", "SystemID = 'ACC'", "--filter", "MenuID = 01", "--desc"});
  ASSERT_EQ(dump.status, 0) << dump.err;
  Strings lines = Lines(dump.out);
  ASSERT_EQ(lines.size(), 6u) << dump.out;
  Strings subMenus;
  for (size_t i = 2; i < 5; ++i) subMenus.push_back(Cell(lines[0], lines[i], "SubMenuDesc"));
  EXPECT_EQ(subMenus, (Strings{"Trial balance report", "Journal entries", "Chart of accounts"}));
  EXPECT_EQ(lines[5], "(3 records)");
}

TEST_F(XdbTool, InfoListsEachFieldWithSizeKeyAndNullOptionAndTheRecordCount) {
  Outcome info = Run({"info", Sample()});
  ASSERT_EQ(info.status, 0) << info.err;
  // The trailing newline makes the match exact, so a line such as "Records: 120" would not pass.
  EXPECT_TRUE(Contains(info.out, "Fields:  10\n")) << info.out;
  EXPECT_TRUE(Contains(info.out, "Records: 12\n")) << info.out;
  Strings lines = Lines(info.out);
  // The field table's header is taken to be the first line that mentions "Size".
  auto header = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return Contains(l, "Size"); });
  ASSERT_NE(header, lines.end());
  auto lineOf = [&](const std::string& field) {
    for (const std::string& line : lines) {
      // Lines that have no field name under the "Field" title give other cells and are passed
      // over.
      if (Cell(*header, line, "Field") == field) return line;
    }
    return std::string("<missing>");
  };
  for (auto [field, size, key, null] :
       {std::tuple{"SystemID", "3", "key", "not null"}, std::tuple{"SubMenuNo", "2", "key", "not null"},
        std::tuple{"PackageClassName", "30", "", "allowed"}, std::tuple{"CreateUser", "5", "", "allowed"}}) {
    std::string line = lineOf(field);
    SCOPED_TRACE(line);
    // The size is read as the first word after the field name, so it does not depend on where the
    // Size column is aligned.
    std::istringstream words(line.substr(line.find(field) + std::string(field).size()));
    std::string sizeWord;
    words >> sizeWord;
    EXPECT_EQ(sizeWord, size);
    EXPECT_EQ(Cell(*header, line, "Key"), key);
    // The null option is the last thing on the line, so ends_with tells "not null" from "allowed".
    EXPECT_TRUE(line.ends_with(null));
  }
}

TEST_F(XdbTool, SchemaTextCreatesATableWithTheSameFields) {
  std::string sample = Sample();
  Outcome schema = Run({"schema", sample});
  ASSERT_EQ(schema.status, 0) << schema.err;
  ASSERT_FALSE(schema.out.empty());
  // The schema text is saved as an SFD file and given to create, so what schema prints must itself
  // be a valid schema.
  dir_.Write("Menu.SFD", schema.out);

  std::string copy = Path("Copy.XDB");
  Outcome created = Run({"create", copy, "--schema", Path("Menu.SFD")});
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_TRUE(Contains(created.out, "10 fields")) << created.out;

  // The copy's schema text must equal the sample's byte for byte.
  EXPECT_EQ(Run({"schema", copy}).out, schema.out);
  Outcome info = Run({"info", copy});
  EXPECT_TRUE(Contains(info.out, "Records: 0\n")) << info.out;
  EXPECT_EQ(Lines(Run({"dump", copy}).out).back(), "(0 records)");
}

TEST_F(XdbTool, FailuresSayWhatWentWrongWithTheirExitStatus) {
  std::string sample = Sample();
  dir_.Write("Notes.XDB", "these are notes, not a table\n");
  // A valid schema text with a line appended that does not belong to the format.
  dir_.Write("Bad.SFD", Run({"schema", sample}).out + "not a schema file\n");
  std::string missing = Path("Missing.XDB");

  struct Case {
    Strings args;
    int status;
    Strings fragments;  // each must be in the error output
  };
  // Status 1 marks a failure with the files or the filter; status 2 marks a misused command line.
  const Case cases[] = {
      {{"dump", missing}, 1, {"no such file", missing}},
      {{"info", Path("Notes.XDB")}, 1, {"cannot open", "Notes.XDB"}},
      {{"dump", sample, "--filter", "SystemID ~ 'ACC'"}, 1, {"bad filter line", "SystemID ~ 'ACC'"}},
      {{"dump", sample, "--filter", "Colour = red"}, 1, {"Colour = red"}},
      {{"create", sample, "--schema", Path("Bad.SFD")}, 1, {"already exists"}},
      {{"create", Path("New.XDB"), "--schema", Path("Bad.SFD")}, 1, {"Bad.SFD"}},
      {{"dump"}, 2, {"needs a data file", "Usage"}},
      {{"create", Path("New.XDB")}, 2, {"--schema"}},
      {{"frobnicate", sample}, 2, {"unknown command"}},
  };
  for (const Case& c : cases) {
    // The trace names the command and its last argument, so a failing case can be told apart.
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args.back() : ""));
    Outcome outcome = Run(c.args);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    for (const std::string& fragment : c.fragments) EXPECT_TRUE(Contains(outcome.err, fragment)) << outcome.err;
  }
  // Neither create of New.XDB may leave a file: one is refused over its schema, the other for
  // lacking --schema.
  EXPECT_FALSE(fs::exists(Path("New.XDB")));
  EXPECT_EQ(Run({"info", sample}).status, 0);  // untouched by the refused create
}

TEST_F(XdbTool, ErrorMessagesShowControlCharactersEscaped) {
  std::string sample = Sample();
  // The name holds an ESC byte and a raw 0x9B byte. The literal is split after \x9b because '3'
  // and '1' are hex digits and would otherwise be read as part of that escape.
  const std::string hostile = Path("clear\x1b[2J\x9b" "31m.XDB");
  struct Case {
    Strings args;
    std::string shown;
  };
  const Case cases[] = {
      {{"dump", hostile}, "clear\\x1B[2J\\x9B31m.XDB"},
      {{"dump", sample, "--filter", "Menu\x1b]0;owned\x07ID = 1"}, "Menu\x5cx1B]0;owned\x5cx07ID = 1"},
      {{"dump", sample, "--filter", "MenuID = '\xc2\x9b" "1"}, "MenuID = '\\u009B1"},
      {{"frob\rnicate", sample}, "frob\\rnicate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Outcome outcome = Run(c.args);
    EXPECT_NE(outcome.status, 0);
    EXPECT_TRUE(Contains(outcome.err, c.shown)) << outcome.err;
    // No byte below 0x20 other than newline, and no DEL, may reach the error output. The two-byte
    // UTF-8 form of U+009B is checked on the next line.
    for (const char ch : outcome.err)
      EXPECT_FALSE((static_cast<unsigned char>(ch) < 0x20 && ch != '\n') || ch == 0x7F) << outcome.err;
    EXPECT_FALSE(Contains(outcome.err, "\xc2\x9b")) << outcome.err;
  }
}

TEST_F(XdbTool, ADumpByAnotherUserLeavesNoFileOfThatUserBeside) {
  // The test needs root, to run xdb under other user ids, and a setpriv binary in either of the
  // usual folders.
  if (::geteuid() != 0 || (::access("/usr/bin/setpriv", X_OK) != 0 && ::access("/bin/setpriv", X_OK) != 0))
    GTEST_SKIP() << "needs root and setpriv to run xdb as two other users";
  // The table of one user, mode 644, in a folder everyone may write to.
  constexpr int kOwner = 40123, kReader = 65534;
  // Each uid must be able to run the shared copy of xdb; if it cannot, the test cannot run here
  // and is skipped.
  for (const int uid : {kOwner, kReader}) {
    Outcome probe = Run({"--help"}, uid);
    if (probe.status != 0) GTEST_SKIP() << "user " << uid << " cannot run " << SharedProgram() << ": " << probe.err;
  }
  ::chmod(dir_.Path().c_str(), 0777);
  const std::string path = Path("Menu.XDB");
  Outcome made = Run({"sample", path}, kOwner);
  ASSERT_EQ(made.status, 0) << made.err;
  ::chmod(path.c_str(), 0644);
  // The dump runs twice: first with any -wal and -shm files the owner's run left beside the table,
  // then with them removed.
  for (const bool companionsKept : {true, false}) {
    SCOPED_TRACE(companionsKept ? "companion files kept" : "companion files gone");
    if (!companionsKept)
      for (const char* suffix : {"-wal", "-shm"}) fs::remove(path + suffix);
    Outcome dump = Run({"dump", path}, kReader);
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(Lines(dump.out).back(), "(12 records)");
    // After each dump, no entry in the folder may belong to the reader: a read by another user
    // must create nothing beside the table.
    for (const auto& entry : fs::directory_iterator(dir_.Path())) {
      struct stat info {};
      ::stat(entry.path().c_str(), &info);
      EXPECT_NE(info.st_uid, static_cast<uid_t>(kReader)) << entry.path() << " belongs to the reader";
    }
  }
}

}  // namespace
