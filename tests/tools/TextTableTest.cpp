// The terminal table layout of xdb: a streamed table holds only its first
// rows, lays the columns out for them, and writes the rest as they come.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/xdb/TextTable.h"

namespace qdb::xdb {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Every row is added before Write, so the columns are laid out over all rows; this is the
// reference for the streamed layouts.
std::string Whole(const Rows& rows) {
  TextTable table({"Code", "Name"});
  for (const auto& row : rows) table.AddRow(row);
  std::ostringstream out;
  table.Write(out);
  return out.str();
}

// `views`: the rows are given as views of cells the caller keeps.
std::string Streamed(const Rows& rows, std::size_t held, bool views = false) {
  TextTable table({"Code", "Name"});
  std::ostringstream out;
  table.StreamTo(out, held);
  for (const auto& row : rows) {
    if (views)
      table.AddRowViews(std::vector<std::string_view>(row.begin(), row.end()));
    else
      table.AddRow(row);
  }
  // With fewer rows than held, the layout and all output happen here.
  table.Finish();
  return out.str();
}

TEST(TextTable, AStreamedTableUpToItsHeldRowsIsLaidOutAsAWholeOne) {
  const Rows rows = {{"1", "short"}, {"22", "a longer name"}, {"333", "x"}};
  // A held count equal to or above the row count must give exactly the whole table's output.
  for (std::size_t held : {3u, 4u, 1000u}) EXPECT_EQ(Streamed(rows, held), Whole(rows)) << held;
  EXPECT_EQ(Streamed({}, 10), "Code  Name\n----  ----\n");
}

TEST(TextTable, RowsAfterTheHeldOnesKeepTheWidthsAndAWiderCellPushesItsLine) {
  // With two held rows, the widths come from "1"/"ab" and the headers. A longer last cell is
  // written unpadded, a six-character code pushes its line by two, the escape byte is written as
  // text, and a short row ends after its last cell.
  const Rows rows = {{"1", "ab"}, {"2", "cd"}, {"3", "a much longer name"}, {"123456", "e"}, {"4", "\x1b[2J"}, {"5"}};
  for (const bool views : {false, true})
    EXPECT_EQ(Streamed(rows, 2, views),
              "Code  Name\n"
              "----  ----\n"
              "1     ab\n"
              "2     cd\n"
              "3     a much longer name\n"
              "123456  e\n"
              "4     \\x1B[2J\n"
              "5\n")
        << (views ? "views" : "strings");
}

TEST(TextTable, StreamedRowsCountCharactersNotBytesAndKeepRightAlignedColumns) {
  TextTable table({"No", "Name", "City"});
  table.AlignRight(0);
  std::ostringstream out;
  // The first row alone sets the widths. City's dashes number 6 because "Kraków" counts six
  // characters, not its seven bytes.
  table.StreamTo(out, 1);
  table.AddRowViews({"1", "Zoë", "Kraków"});  // lays the columns out
  table.AddRowViews({"22", "Éowyn", "Åre"});
  // The tab is written escaped, an empty last cell adds no trailing spaces, and the right-aligned
  // "333", being wider than the column, gets no leading space.
  table.AddRowViews({"333", "tab\there", ""});
  table.AddRow({"4", "", "Łódź"});
  table.Finish();
  EXPECT_EQ(out.str(),
            "No  Name  City\n"
            "--  ----  ------\n"
            " 1  Zoë   Kraków\n"
            "22  Éowyn  Åre\n"
            "333  tab\\there\n"
            " 4        Łódź\n");
}

TEST(TextTable, LinesLongerThanTheWritePieceAndThousandsOfLinesComeOutWhole) {
  TextTable table({"Code", "Name"});
  std::ostringstream out;
  table.StreamTo(out, 1);
  // "123456" and "first" fix the widths, so each later code is padded to 8 (6 plus the two-space
  // gap).
  std::string expected = "Code    Name\n------  -----\n";
  auto add = [&](const std::string& code, const std::string& name) {
    table.AddRow({code, name});
    expected += code + std::string(8 - code.size(), ' ') + name + "\n";
  };
  add("123456", "first");
  for (int i = 0; i < 5000; ++i) {
    add(std::to_string(i % 1000), "name " + std::to_string(i));
    // The 200000-character line checks that a line larger than one write still comes out whole.
    if (i == 2500) add("long", std::string(200000, 'x'));
  }
  table.Finish();
  const std::string got = out.str();
  // The offset of the first difference only serves the failure message, which shows up to 80
  // characters around it.
  const auto differs = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first - got.begin();
  EXPECT_TRUE(got == expected) << "output of " << got.size() << " bytes, expected " << expected.size()
                               << "; first difference at " << differs << ": " << got.substr(differs > 40 ? differs - 40 : 0, 80);
}

}  // namespace
}  // namespace qdb::xdb
