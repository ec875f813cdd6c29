// Moving records out of and into data files: xdb's export (CSV or JSON
// Lines) and import (CSV, all or nothing).
#pragma once

#include <ostream>
#include <string>

#include "tools/xdb/XdbCommands.h"

namespace qdb::xdb {

struct ExportOptions {
  DumpOptions select;  // which records, in which order
  enum class Format { Csv, JsonLines } format = Format::Csv;
  std::string outFile;  // empty: the records go to `out`
  bool force = false;   // replace an existing outFile
};

// Writes the records, one at a time, as CSV with a header row of the field
// names, or as one JSON object a line. To a file, the output is written
// under a temporary name beside it and renamed when complete, so a failed
// export leaves no part of a file; an existing file is replaced only with
// `force`.
void ExportTable(const std::string& dataFile, const ExportOptions& options, std::ostream& out);

struct ImportOptions {
  std::string input;       // a CSV file, or "-" for standard input
  std::string schemaFile;  // with create: the new file's fields
  bool create = false;     // make the data file first; it must not exist
};

// Stores the CSV records into the data file, all or none, in one write
// transaction. The header row names the fields, in any order and letter
// case. Every bad line is written to `err` with its line number and
// reason (the first kMaxReportedLines, then how many more); then nothing is
// stored (a file made with `create` is removed again) and Exception is raised.
inline constexpr int kMaxReportedLines = 100;
void ImportTable(const std::string& dataFile, const ImportOptions& options, std::ostream& out, std::ostream& err);

}  // namespace qdb::xdb
