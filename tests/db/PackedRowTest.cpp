// Rows packed into one block: every value reads back exactly, whichever
// width the block's value ends take (the narrowest that holds them).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/PackedRow.h"

namespace qdb {
namespace {

TEST(PackedRow, ValuesReadBackAtEveryWidthOfTheirEnds) {
  const std::vector<std::vector<std::string>> rows = {
      {},
      {""},
      {"a", "", "bc", "中文"},
      {std::string(255, 'x')},                        // last end 255: one byte
      {std::string(255, 'x'), "y"},                   // 256: two bytes
      {std::string(200, 'a'), std::string(100, 'b'), ""},
      {std::string(65535, 'z')},                      // two bytes at their limit
      {std::string(65535, 'z'), "!"},                 // four bytes
      {"k", std::string(70000, 'q'), "tail"},
  };
  for (const auto& values : rows) {
    const TPackedRow row = TPackedRow::FromValues(values);
    SCOPED_TRACE(std::to_string(values.size()) + " values, block of " + std::to_string(row.BlockSize()) + " bytes");
    EXPECT_EQ(row.Count(), static_cast<int>(values.size()));
    EXPECT_EQ(row.Values(), values);
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(row.Value(static_cast<int>(i)), values[i]) << i;
    EXPECT_EQ(row.Value(static_cast<int>(values.size())), "");
    const TPackedRow copy = row;  // copies exactly BlockSize() bytes
    EXPECT_TRUE(copy == row);
    EXPECT_EQ(copy.Values(), values);
  }
  // The block is as small as its widest end needs.
  EXPECT_EQ(TPackedRow::FromValues({std::string(255, 'x')}).BlockSize(), 3u + 1u + 255u);
  EXPECT_EQ(TPackedRow::FromValues({std::string(256, 'x')}).BlockSize(), 3u + 2u + 256u);
}

}  // namespace
}  // namespace qdb
