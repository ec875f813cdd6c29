// TPackedRow: the text values of one row in a single heap block, so that a
// dataset held in memory costs little more than the bytes of its values.
// The block holds an offset width, the value count, the end offset of every
// value and then the values' bytes. An empty value is null.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qdb {

class TPackedRow {
 public:
  TPackedRow() = default;
  TPackedRow(const TPackedRow& other);
  TPackedRow& operator=(const TPackedRow& other);
  TPackedRow(TPackedRow&&) noexcept = default;
  TPackedRow& operator=(TPackedRow&&) noexcept = default;

  static TPackedRow FromValues(const std::vector<std::string>& values);

  // Whether the row holds no block at all (no values).
  bool IsEmpty() const { return !block_; }
  int Count() const;
  // The value at index; empty for an index beyond Count.
  std::string_view Value(int index) const;
  std::vector<std::string> Values() const;
  // Bytes of the block.
  std::size_t BlockSize() const;

  friend bool operator==(const TPackedRow& a, const TPackedRow& b);

 private:
  friend class TPackedRowBuilder;
  std::unique_ptr<std::uint8_t[]> block_;
};

// Collects the values of one row and packs them; reusable row after row.
class TPackedRowBuilder {
 public:
  void Add(std::string_view value);
  // Packs the values added since the last Finish.
  TPackedRow Finish();

 private:
  std::vector<std::uint32_t> ends_;
  std::string bytes_;
};

}  // namespace qdb
