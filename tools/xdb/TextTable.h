// Plain-text tables for the terminal: columns padded to their widest cell,
// a dashed rule under the header. A long table is streamed: its first rows
// decide the widths, and the rest are written as they come.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace qdb::xdb {

// Width of a text in characters (Unicode code points) as the table counts it.
int TextWidth(const std::string& text);

// The text with control characters (and bytes that are not UTF-8) shown as
// escapes (\n, \t, \xNN, \u0080 ... \u009F), so that one cell stays on one
// line and nothing in it drives the terminal.
std::string Printable(const std::string& text);

class TextTable {
 public:
  explicit TextTable(std::vector<std::string> header);

  // Numbers read better aligned to the right.
  void AlignRight(int column);
  // A row with fewer cells than the header is filled with empty cells.
  void AddRow(std::vector<std::string> cells);
  // The same for cells the caller keeps: a streamed row is written from
  // them without a copy.
  void AddRowViews(const std::vector<std::string_view>& cells);
  int RowCount() const { return static_cast<int>(rows_.size()); }

  // Columns separated by two blanks; no blanks at the end of a line.
  void Write(std::ostream& out) const;

  // From now on the table holds at most `held` rows: once that many came,
  // they (with the titles) decide the column widths and are written to out
  // with the header, and every later row is written as it comes (a cell
  // wider than its column pushes the rest of its line right). Finish
  // writes what is still held, and what is still buffered for `out`. A
  // table of up to `held` rows comes out as Write would lay it out.
  void StreamTo(std::ostream& out, std::size_t held);
  void Finish();

 private:
  void WriteLine(std::ostream& out, const std::vector<std::string>& cells, const std::vector<int>& widths) const;
  // Writes one line of cells (already printable), `cellWidths` wide in
  // characters, at `to`, which has room for the cells, the padding up to
  // `widths`, the blanks between and the line end; answers the end of what
  // was written.
  char* LayLine(char* to, const std::vector<std::string_view>& cells, const std::vector<int>& cellWidths,
                const std::vector<int>& widths) const;
  // Writes a streamed row (cellWidths_ holds its cells' widths) through
  // buffered_, passed on in large pieces.
  void StreamLine(const std::vector<std::string_view>& cells);
  // Passes what buffered_ holds on to stream_.
  void Flush();
  // Writes the header, the rule and the rows held, with columns as wide as
  // the titles and those rows need; answers the widths.
  std::vector<int> WriteRows(std::ostream& out) const;
  // WriteRows, then the widths are kept for the rows to come and the held
  // rows are let go.
  void WriteHeld(std::ostream& out);

  std::vector<std::string> header_;
  std::vector<bool> right_;
  std::vector<std::vector<std::string>> rows_;
  std::ostream* stream_ = nullptr;
  std::size_t held_ = 0;
  std::vector<int> widths_;  // fixed once the stream's header is out
  // Streamed lines not yet passed to stream_: the first bufferedUsed_ bytes
  // (the string is kept at its full size, so a line is written into it
  // without growing it byte by byte).
  std::string buffered_;
  std::size_t bufferedUsed_ = 0;
  std::vector<std::string> escaped_;  // the cells of a row that needed escapes
  std::vector<std::string_view> views_;
  std::vector<int> cellWidths_;  // the widths of views_' cells in characters
};

}  // namespace qdb::xdb
