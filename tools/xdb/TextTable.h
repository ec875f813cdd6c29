// Plain-text tables for the terminal: columns padded to their widest cell,
// a dashed rule under the header.
#pragma once

#include <ostream>
#include <string>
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
  int RowCount() const { return static_cast<int>(rows_.size()); }

  // Columns separated by two blanks; no blanks at the end of a line.
  void Write(std::ostream& out) const;

 private:
  void WriteLine(std::ostream& out, const std::vector<std::string>& cells, const std::vector<int>& widths) const;

  std::vector<std::string> header_;
  std::vector<bool> right_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace qdb::xdb
