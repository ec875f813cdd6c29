// The CSV reader and the CSV and JSON Lines record writers.
#include "tools/xdb/Csv.h"

#include <cstring>

namespace qdb::xdb {

// Reads the next block from the start of the buffer and adds its size to bytesRead_; false when
// fread gives nothing, at end of input or on a read error.
bool CsvReader::Fill() {
  len_ = std::fread(buffer_.data(), 1, buffer_.size(), in_);
  pos_ = 0;
  bytesRead_ += static_cast<std::int64_t>(len_);
  return len_ > 0;
}

// Consumes up to and including the next newline and counts it, or up to the end of input, so that
// the next call to Next starts on the following line.
void CsvReader::SkipLine() {
  for (int c = Peek(); c != kEnd; c = Peek()) {
    ++pos_;
    if (c == '\n') {
      ++line_;
      return;
    }
  }
}

// Keeps the problem for the caller and drops the rest of the bad line, so one bad record does not
// spoil the ones after it.
CsvReader::Result CsvReader::Fail(std::string problem) {
  problem_ = std::move(problem);
  SkipLine();
  return Result::Bad;
}

// Answers Record with cells filled, Bad with problem_ set, or End; the strings in cells are reused
// from call to call, and resize(count) trims cells left over from a longer earlier record.
CsvReader::Result CsvReader::Next(std::vector<std::string>& cells) {
  if (!started_) {
    started_ = true;
    // A UTF-8 byte order mark is skipped once, before the first record, and only when all three
    // bytes are already in the buffer.
    if (Peek() != kEnd && len_ - pos_ >= 3 && std::memcmp(buffer_.data() + pos_, "\xEF\xBB\xBF", 3) == 0) pos_ += 3;
  }
  // Blank lines are no records.
  bool leadingCr = false;
  for (;;) {
    int c = Peek();
    if (c == kEnd) return Result::End;
    if (c == '\n') {
      ++pos_;
      ++line_;
    } else if (c == '\r') {
      ++pos_;
      if (Peek() == '\n') continue;
      leadingCr = true;  // a lone CR is cell text
      break;
    } else {
      break;
    }
  }
  // The record's first line, counted after any blank lines skipped above.
  recordLine_ = line_;
  std::size_t count = 0;
  // Reuses the next string in cells, adding one only when the vector is too short, and clears it.
  auto newCell = [&]() -> std::string& {
    if (count == cells.size()) cells.emplace_back();
    std::string& cell = cells[count++];
    cell.clear();
    return cell;
  };
  std::string* cell = &newCell();
  if (leadingCr) cell->push_back('\r');
  for (;;) {
    int c = Peek();
    if (c == '"' && cell->empty()) {
      // A quoted cell, up to its closing quote.
      ++pos_;
      for (;;) {
        // End of input inside quotes ends the record as Bad without SkipLine, as nothing is left
        // to skip.
        if (pos_ == len_ && !Fill()) {
          cells.resize(count);
          problem_ = "a quoted cell has no closing quote";
          return Result::Bad;
        }
        const char* start = buffer_.data() + pos_;
        // Newlines inside a quoted cell are cell text, but they are still counted so that line_
        // stays right.
        const char* stop = static_cast<const char*>(std::memchr(start, '"', len_ - pos_));
        const char* runEnd = stop ? stop : buffer_.data() + len_;
        for (const char* p = start; p != runEnd; ++p)
          if (*p == '\n') ++line_;
        cell->append(start, runEnd);
        pos_ = static_cast<std::size_t>(runEnd - buffer_.data());
        if (!stop) continue;
        ++pos_;  // the quote
        // A doubled quote is one literal quote: "a""b" gives a"b.
        if (Peek() == '"') {
          cell->push_back('"');
          ++pos_;
          continue;
        }
        break;
      }
      c = Peek();
      // Only a comma or the line's end may follow the closing quote.
      if (c != ',' && c != '\n' && c != '\r' && c != kEnd)
        return Fail("text follows the closing quote of cell " + std::to_string(count));
    }
    // An unquoted cell (or what follows a quoted one): up to a comma or the
    // line's end.
    for (;;) {
      // End of input also ends a last record that has no newline.
      if (pos_ == len_ && !Fill()) {
        cells.resize(count);
        return Result::Record;
      }
      const char ch = buffer_[pos_];
      if (ch == ',') {
        ++pos_;
        cell = &newCell();
        break;
      }
      if (ch == '\n') {
        ++pos_;
        ++line_;
        cells.resize(count);
        return Result::Record;
      }
      if (ch == '\r') {
        ++pos_;
        if (Peek() == '\n') {
          ++pos_;
          ++line_;
          cells.resize(count);
          return Result::Record;
        }
        cell->push_back('\r');
        continue;
      }
      if (ch == '"') return Fail("a quote inside cell " + std::to_string(count) + ", which is not quoted");
      // The run of plain characters up to the next one that matters.
      std::size_t end = pos_ + 1;
      while (end < len_) {
        const char next = buffer_[end];
        if (next == ',' || next == '\n' || next == '\r' || next == '"') break;
        ++end;
      }
      cell->append(buffer_.data() + pos_, end - pos_);
      pos_ = end;
    }
  }
}

namespace {

bool NeedsQuotes(std::string_view cell) {
  if (cell.empty()) return false;
  // One pass without a call per character: cells are many and mostly short.
  for (const char c : cell)
    if (c == '"' || c == ',' || c == '\r' || c == '\n') return true;
  // Leading or trailing spaces and tabs are quoted too, so they stay part of the cell.
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return blank(cell.front()) || blank(cell.back());
}

void AppendJsonString(std::string& out, std::string_view text) {
  static const char* const kHex = "0123456789abcdef";
  out.push_back('"');
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(plain, i - plain));
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xf]);
    }
  }
  out.append(text.substr(plain));
  out.push_back('"');
}

}  // namespace

void AppendCsvRecord(std::string& out, const std::vector<std::string_view>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out.push_back(',');
    std::string_view cell = cells[i];
    // A record of one empty cell is written as "" so that its line is not blank, which Next would
    // skip.
    if (!NeedsQuotes(cell) && !(cell.empty() && cells.size() == 1)) {
      out.append(cell);
      continue;
    }
    out.push_back('"');
    // Each quote is doubled: a"b is written as "a""b".
    for (std::size_t quote; (quote = cell.find('"')) != std::string_view::npos; cell.remove_prefix(quote + 1)) {
      out.append(cell.substr(0, quote + 1));
      out.push_back('"');
    }
    out.append(cell);
    out.push_back('"');
  }
  out += "\r\n";
}

// Names and values are paired by index, so values needs at least as many entries as names; each
// record is one JSON object on its own line.
void AppendJsonRecord(std::string& out, const std::vector<std::string>& names,
                      const std::vector<std::string_view>& values) {
  out.push_back('{');
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out.push_back(',');
    AppendJsonString(out, names[i]);
    out.push_back(':');
    AppendJsonString(out, values[i]);
  }
  out += "}\n";
}

}  // namespace qdb::xdb
