// Plain-text table layout for xdb's output.
#include "tools/xdb/TextTable.h"

#include <algorithm>

#include "storage/Text.h"

namespace qdb::xdb {

int TextWidth(const std::string& text) {
  // Every byte that does not continue a UTF-8 sequence starts a character.
  return static_cast<int>(std::count_if(text.begin(), text.end(), [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

std::string Printable(const std::string& text) { return storage::Printable(text); }

TextTable::TextTable(std::vector<std::string> header) : header_(std::move(header)), right_(header_.size(), false) {}

void TextTable::AlignRight(int column) {
  right_.at(static_cast<size_t>(column)) = true;
}

namespace {

// Most cells are printable ASCII and stay as they are.
bool Plain(std::string_view cell) {
  return std::all_of(cell.begin(), cell.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7F; });
}

constexpr std::size_t kStreamPiece = 1 << 16;

}  // namespace

void TextTable::AddRow(std::vector<std::string> cells) {
  cells.resize(header_.size());
  for (std::string& cell : cells)
    if (!Plain(cell)) cell = Printable(cell);
  if (stream_ && !widths_.empty()) {
    views_.assign(cells.begin(), cells.end());
    StreamLine(views_);
    return;
  }
  rows_.push_back(std::move(cells));
  if (stream_ && rows_.size() >= held_) WriteHeld(*stream_);
}

void TextTable::AddRowViews(const std::vector<std::string_view>& cells) {
  if (!stream_ || widths_.empty()) {
    AddRow(std::vector<std::string>(cells.begin(), cells.end()));
    return;
  }
  views_.assign(cells.begin(), cells.end());
  views_.resize(header_.size());
  escaped_.resize(header_.size());
  for (std::size_t i = 0; i < views_.size(); ++i) {
    if (Plain(views_[i])) continue;
    escaped_[i] = Printable(std::string(views_[i]));
    views_[i] = escaped_[i];
  }
  StreamLine(views_);
}

void TextTable::StreamLine(const std::vector<std::string_view>& cells) {
  AppendLine(buffered_, cells, widths_);
  if (buffered_.size() >= kStreamPiece) {
    stream_->write(buffered_.data(), static_cast<std::streamsize>(buffered_.size()));
    buffered_.clear();
  }
}

void TextTable::StreamTo(std::ostream& out, std::size_t held) {
  stream_ = &out;
  held_ = std::max<std::size_t>(held, 1);
  if (rows_.size() >= held_) WriteHeld(out);
}

void TextTable::Finish() {
  if (stream_ && widths_.empty()) WriteHeld(*stream_);
  if (stream_ && !buffered_.empty()) {
    stream_->write(buffered_.data(), static_cast<std::streamsize>(buffered_.size()));
    buffered_.clear();
  }
}

void TextTable::WriteHeld(std::ostream& out) {
  widths_ = WriteRows(out);
  rows_.clear();
  rows_.shrink_to_fit();
}

void TextTable::WriteLine(std::ostream& out, const std::vector<std::string>& cells,
                          const std::vector<int>& widths) const {
  std::string line;
  AppendLine(line, std::vector<std::string_view>(cells.begin(), cells.end()), widths);
  out << line;
}

void TextTable::AppendLine(std::string& line, const std::vector<std::string_view>& cells,
                           const std::vector<int>& widths) const {
  const std::size_t start = line.size();
  for (size_t i = 0; i < cells.size(); ++i) {
    // Every byte that does not continue a UTF-8 sequence starts a character.
    const int width = static_cast<int>(
        std::count_if(cells[i].begin(), cells[i].end(), [](unsigned char c) { return (c & 0xC0) != 0x80; }));
    const auto padding = static_cast<size_t>(std::max(0, widths[i] - width));
    if (i > 0) line += "  ";
    if (right_[i]) line.append(padding, ' ');
    line += cells[i];
    if (!right_[i]) line.append(padding, ' ');
  }
  while (line.size() > start && line.back() == ' ') line.pop_back();
  line += '\n';
}

void TextTable::Write(std::ostream& out) const { WriteRows(out); }

std::vector<int> TextTable::WriteRows(std::ostream& out) const {
  std::vector<int> widths;
  for (const std::string& title : header_) widths.push_back(TextWidth(title));
  for (const auto& row : rows_) {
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
