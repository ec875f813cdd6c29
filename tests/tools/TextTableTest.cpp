// The terminal table layout of xdb: a streamed table holds only its first
// rows, lays the columns out for them, and writes the rest as they come.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/xdb/TextTable.h"

namespace qdb::xdb {
namespace {

using Rows = std::vector<std::vector<std::string>>;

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
  table.Finish();
  return out.str();
}

TEST(TextTable, AStreamedTableUpToItsHeldRowsIsLaidOutAsAWholeOne) {
  const Rows rows = {{"1", "short"}, {"22", "a longer name"}, {"333", "x"}};
  for (std::size_t held : {3u, 4u, 1000u}) EXPECT_EQ(Streamed(rows, held), Whole(rows)) << held;
  EXPECT_EQ(Streamed({}, 10), "Code  Name\n----  ----\n");
}

TEST(TextTable, RowsAfterTheHeldOnesKeepTheWidthsAndAWiderCellPushesItsLine) {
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

}  // namespace
}  // namespace qdb::xdb
