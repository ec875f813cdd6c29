// Plain-text table layout for xdb's output.
#include "tools/xdb/TextTable.h"

#include <algorithm>
#include <cstring>

#include "storage/Text.h"

namespace qdb::xdb {

namespace {

// Every byte that does not continue a UTF-8 sequence starts a character.
int Characters(std::string_view text) {
  int count = 0;
  // A byte whose top two bits are 10 continues a sequence and is not counted. For example, "é" is
  // 0xC3 0xA9: 0xC3 counts and 0xA9 does not, so the text is 1 wide.
  for (const unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

}  // namespace

// Counts code points, not terminal columns, so a wide character still counts as 1.
int TextWidth(const std::string& text) { return Characters(text); }

std::string Printable(const std::string& text) { return storage::Printable(text); }

// Every column starts aligned left.
TextTable::TextTable(std::vector<std::string> header) : header_(std::move(header)), right_(header_.size(), false) {}

void TextTable::AlignRight(int column) {
  // at() throws std::out_of_range for a column outside the header.
  right_.at(static_cast<size_t>(column)) = true;
}

namespace {

// Most cells are printable ASCII and stay as they are, one column a byte.
// No early exit: the loop runs over whole words at once.
bool Plain(std::string_view cell) {
  unsigned char outside = 0;
  // The unsigned subtraction wraps bytes below 0x20 to 0xE0 and above, so only 0x20..0x7E give
  // less than 0x5F. Tab (0x09) becomes 0xE9, and DEL (0x7F) becomes 0x5F, so neither is plain.
  for (const unsigned char c : cell) outside |= static_cast<unsigned char>(c - 0x20) >= 0x5F;
  return outside == 0;
}

constexpr std::size_t kStreamPiece = 1 << 16;

}  // namespace

void TextTable::AddRow(std::vector<std::string> cells) {
  // Extra cells beyond the header are dropped here too, so every held row is exactly header-sized.
  cells.resize(header_.size());
  for (std::string& cell : cells)
    if (!Plain(cell)) cell = Printable(cell);
  // Once the header is out, widths_ is fixed and the row goes straight to the buffer instead of
  // being held.
  if (stream_ && !widths_.empty()) {
    views_.assign(cells.begin(), cells.end());
    cellWidths_.resize(views_.size());
    for (std::size_t i = 0; i < views_.size(); ++i) cellWidths_[i] = Characters(views_[i]);
    StreamLine(views_);
    return;
  }
  rows_.push_back(std::move(cells));
  // Reaching the held count decides the widths and writes the held rows.
  if (stream_ && rows_.size() >= held_) WriteHeld(*stream_);
}

void TextTable::AddRowViews(const std::vector<std::string_view>& cells) {
  // Until the widths are fixed, the row is copied and held like any other.
  if (!stream_ || widths_.empty()) {
    AddRow(std::vector<std::string>(cells.begin(), cells.end()));
    return;
  }
  views_.assign(cells.begin(), cells.end());
  views_.resize(header_.size());
  // escaped_ owns the escaped text that views_ point into, so it must outlive StreamLine's use of
  // them.
  escaped_.resize(header_.size());
  cellWidths_.resize(header_.size());
  for (std::size_t i = 0; i < views_.size(); ++i) {
    if (Plain(views_[i])) {
      // A plain cell has one byte per character, so its size is its width.
      cellWidths_[i] = static_cast<int>(views_[i].size());
      continue;
    }
    escaped_[i] = Printable(std::string(views_[i]));
    views_[i] = escaped_[i];
    cellWidths_[i] = Characters(views_[i]);
  }
  StreamLine(views_);
}

void TextTable::StreamLine(const std::vector<std::string_view>& cells) {
  // Room for the line: a cell is at least as wide as its padding leaves.
  std::size_t room = 1;
  for (std::size_t i = 0; i < cells.size(); ++i)
    room += 2 + cells[i].size() + static_cast<std::size_t>(std::max(0, widths_[i] - cellWidths_[i]));
  // buffered_ starts empty, so the first line grows it to at least 81920 bytes. After that it
  // grows only for a single line longer than the buffer, and only after flushing what it holds.
  if (bufferedUsed_ + room > buffered_.size()) {
    if (bufferedUsed_ > 0) Flush();
    if (room > buffered_.size()) buffered_.resize(std::max(room, kStreamPiece + kStreamPiece / 4));
  }
  char* const start = buffered_.data() + bufferedUsed_;
  bufferedUsed_ += static_cast<std::size_t>(LayLine(start, cells, cellWidths_, widths_) - start);
  // The extra quarter above 64 KiB leaves room for lines added before this flush triggers.
  if (bufferedUsed_ >= kStreamPiece) Flush();
}

void TextTable::Flush() {
  stream_->write(buffered_.data(), static_cast<std::streamsize>(bufferedUsed_));
  bufferedUsed_ = 0;
}

void TextTable::StreamTo(std::ostream& out, std::size_t held) {
  stream_ = &out;
  // A held count of 0 is taken as 1.
  held_ = std::max<std::size_t>(held, 1);
  // Rows added before streaming began may already reach the count.
  if (rows_.size() >= held_) WriteHeld(out);
}

void TextTable::Finish() {
  // A table of fewer than held rows never fixed its widths, so it is written whole here.
  if (stream_ && widths_.empty()) WriteHeld(*stream_);
  if (stream_ && bufferedUsed_ > 0) Flush();
}

void TextTable::WriteHeld(std::ostream& out) {
  widths_ = WriteRows(out);
  rows_.clear();
  // Releases the held rows' memory, not just their count.
  rows_.shrink_to_fit();
}

void TextTable::WriteLine(std::ostream& out, const std::vector<std::string>& cells,
                          const std::vector<int>& widths) const {
  std::vector<std::string_view> views(cells.begin(), cells.end());
  std::vector<int> cellWidths;
  std::size_t room = 1;
  for (std::size_t i = 0; i < views.size(); ++i) {
    cellWidths.push_back(Characters(views[i]));
    room += 2 + views[i].size() + static_cast<std::size_t>(std::max(0, widths[i] - cellWidths[i]));
  }
  // The string is sized for the longest possible line, and LayLine trims it to what it wrote.
  std::string line(room, ' ');
  line.resize(static_cast<std::size_t>(LayLine(line.data(), views, cellWidths, widths) - line.data()));
  out << line;
}

char* TextTable::LayLine(char* to, const std::vector<std::string_view>& cells, const std::vector<int>& cellWidths,
                         const std::vector<int>& widths) const {
  char* const start = to;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // Zero when a streamed cell is wider than its column: the cell then pushes the rest of the
    // line right.
    const auto padding = static_cast<std::size_t>(std::max(0, widths[i] - cellWidths[i]));
    if (i > 0) {
      to[0] = ' ';
      to[1] = ' ';
      to += 2;
    }
    if (right_[i]) {
      std::memset(to, ' ', padding);
      to += padding;
    }
    // Skipped for an empty cell, whose data() may be null, which memcpy does not accept even at
    // size 0.
    if (!cells[i].empty()) std::memcpy(to, cells[i].data(), cells[i].size());
    to += cells[i].size();
    if (!right_[i]) {
      std::memset(to, ' ', padding);
      to += padding;
    }
  }
  // No blanks at the end of a line.
  while (to > start && to[-1] == ' ') --to;
  *to++ = '\n';
  return to;
}

void TextTable::Write(std::ostream& out) const { WriteRows(out); }

std::vector<int> TextTable::WriteRows(std::ostream& out) const {
  std::vector<int> widths;
  // Column widths start at the titles' widths, so a column is never narrower than its title.
  for (const std::string& title : header_) widths.push_back(TextWidth(title));
  for (const auto& row : rows_) {
    // Every row is header-sized (AddRow resizes it), so widths[i] exists.
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], TextWidth(row[i]));
  }
  WriteLine(out, header_, widths);
  std::vector<std::string> rule;
  for (int width : widths) rule.emplace_back(static_cast<size_t>(width), '-');
  WriteLine(out, rule, widths);
  for (const auto& row : rows_) WriteLine(out, row, widths);
  return widths;
}

}  // namespace qdb::xdb
