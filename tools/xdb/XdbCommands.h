// The commands of xdb, the command-line tool over the storage engine. They
// reach data files only through IFileDataSet (CoFileDataSet), so the tool
// sees a table exactly as the suite's components do.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "core/Exceptions.h"

namespace qdb::xdb {

// A command line xdb does not understand (exit status 2).
class UsageError : public Exception {
  using Exception::Exception;
};

struct DumpOptions {
  std::vector<std::string> filterLines;  // all must hold
  bool descending = false;
};

// Each command writes its result to `out` and raises Exception (or the
// engine's EEngineError) with a message for a person when it fails: a
// missing file, a file the engine cannot open (with the engine's reason), a
// bad schema file or filter line. Data files are opened read-only except by
// the commands that create one or store into one; none overwrites an existing
// file.

// Creates an empty data file with the fields of a schema file.
void CreateTable(const std::string& dataFile, const std::string& schemaFile, std::ostream& out);
// Writes the table's schema as schema-file text (the engine's SaveSchema).
void PrintSchema(const std::string& dataFile, std::ostream& out);
// Writes the records as an aligned text table in record order.
void DumpTable(const std::string& dataFile, const DumpOptions& options, std::ostream& out);
// Writes the fields (size, key, null option) and the record count.
void PrintInfo(const std::string& dataFile, std::ostream& out);
// Creates the sample menu table when the file is missing; answers whether
// it created it.
bool CreateSample(const std::string& dataFile, std::ostream& out);

// Runs one command line (without the program name). Answers the exit
// status: 0 done, 1 the command failed, 2 the command line is wrong; failure
// messages go to `err`.
int RunXdb(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace qdb::xdb
