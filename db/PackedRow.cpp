// Packing and reading rows of text values.
#include "db/PackedRow.h"

#include <cstring>

namespace qdb {
namespace {

// Block layout: [width: 1 byte (1, 2 or 4)] [count: 2 bytes] [count ends of
// width bytes] [bytes]. The narrowest width that holds the last end is
// used: most rows of a small table have under 256 bytes of values.
constexpr std::size_t kHeader = 3;

// Returns the end offset of value index, counted from the start of the bytes region rather than
// from the block. The ends begin at byte 3, so memcpy reads them without assuming alignment. For
// example, with width 2 the end of value 1 sits in bytes 5 and 6.
std::uint32_t ReadEnd(const std::uint8_t* block, int index) {
  const std::uint8_t width = block[0];
  const std::uint8_t* at = block + kHeader + static_cast<std::size_t>(index) * width;
  if (width == 1) return *at;
  if (width == 2) {
    std::uint16_t v;
    std::memcpy(&v, at, 2);
    return v;
  }
  std::uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}

// The count sits in bytes 1 and 2 of the block and is read with memcpy, because byte 1 is not
// aligned for a 16-bit read.
std::uint16_t ReadCount(const std::uint8_t* block) {
  std::uint16_t count;
  std::memcpy(&count, block + 1, 2);
  return count;
}

}  // namespace

// Copies exactly BlockSize bytes into a new block. A source without a block leaves block_ null, so
// the copy is blockless too.
TPackedRow::TPackedRow(const TPackedRow& other) {
  if (other.block_) {
    const std::size_t size = other.BlockSize();
    block_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    std::memcpy(block_.get(), other.block_.get(), size);
  }
}

TPackedRow& TPackedRow::operator=(const TPackedRow& other) {
  // Builds the copy first and then move-assigns it, so an allocation that throws leaves this row
  // unchanged.
  if (this != &other) *this = TPackedRow(other);
  return *this;
}

TPackedRow TPackedRow::FromValues(const std::vector<std::string>& values) {
  TPackedRowBuilder builder;
  for (const std::string& v : values) builder.Add(v);
  return builder.Finish();
}

int TPackedRow::Count() const { return block_ ? ReadCount(block_.get()) : 0; }

// A value runs from the previous value's end (0 for the first) to its own end. For example, the
// values "ab", "", "xyz" with width 1 have ends 2, 2, 5 and data at byte 6. Value 1 is then [2,2),
// which is empty, and value 2 is [2,5). The view points into block_, so it lasts only while this
// row keeps its block.
std::string_view TPackedRow::Value(int index) const {
  if (!block_ || index < 0 || index >= Count()) return {};
  const std::uint8_t* block = block_.get();
  const std::size_t data = kHeader + static_cast<std::size_t>(ReadCount(block)) * block[0];
  const std::uint32_t start = index == 0 ? 0 : ReadEnd(block, index - 1);
  const std::uint32_t end = ReadEnd(block, index);
  return {reinterpret_cast<const char*>(block + data + start), end - start};
}

std::vector<std::string> TPackedRow::Values() const {
  std::vector<std::string> result;
  const int n = Count();
  result.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) result.emplace_back(Value(i));
  return result;
}

std::size_t TPackedRow::BlockSize() const {
  if (!block_) return 0;
  const int n = Count();
  // The last end equals the total number of value bytes. In the example above that gives 3 + 3*1 +
  // 5 = 11.
  const std::size_t total = n == 0 ? 0 : ReadEnd(block_.get(), n - 1);
  return kHeader + static_cast<std::size_t>(n) * block_[0] + total;
}

bool operator==(const TPackedRow& a, const TPackedRow& b) {
  const std::size_t size = a.BlockSize();
  if (size != b.BlockSize()) return false;
  // Compares the raw blocks. A row packed from no values still has a 3-byte header, so it never
  // equals a default, blockless row.
  return size == 0 || std::memcmp(a.block_.get(), b.block_.get(), size) == 0;
}

void TPackedRowBuilder::Add(std::string_view value) {
  bytes_.append(value);
  // The ends are cumulative: each one is the length of all bytes added so far.
  ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
}

TPackedRow TPackedRowBuilder::Finish() {
  // The last end is the largest one and equals bytes_.size(), so this choice of width holds every
  // end.
  const std::uint8_t width = bytes_.size() <= 0xFF ? 1 : bytes_.size() <= 0xFFFF ? 2 : 4;
  const std::size_t count = ends_.size();
  const std::size_t size = kHeader + count * width + bytes_.size();
  TPackedRow row;
  row.block_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  std::uint8_t* block = row.block_.get();
  block[0] = width;
  const auto count16 = static_cast<std::uint16_t>(count);
  std::memcpy(block + 1, &count16, 2);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* at = block + kHeader + i * width;
    if (width == 1) {
      *at = static_cast<std::uint8_t>(ends_[i]);
    } else if (width == 2) {
      const auto v = static_cast<std::uint16_t>(ends_[i]);
      std::memcpy(at, &v, 2);
    } else {
      std::memcpy(at, &ends_[i], 4);
    }
  }
  if (!bytes_.empty()) std::memcpy(block + kHeader + count * width, bytes_.data(), bytes_.size());
  // Clearing here is what lets GetRecords reuse one builder for every row.
  ends_.clear();
  bytes_.clear();
  return row;
}

}  // namespace qdb
