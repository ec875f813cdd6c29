// xdb check: reads a table whole and says what it found, and with --repair
// puts right what can be put right (the kept record count).
#pragma once

#include <ostream>
#include <string>

namespace qdb::xdb {

struct CheckOptions {
  bool repair = false;
};

// Checks the data file or server table: the store's own checks (SQLite's
// integrity check, or what the server can tell), every record read in one
// moment as the engine would serve it (values it would never store, blank
// key and NOT NULL fields, ids listed twice or not readable), and the kept
// record count against the records. Writes what it found to `out`; answers
// 0 when nothing is wrong (or everything wrong was repaired), 1 otherwise.
// A table that cannot be opened is reported with the reason, status 1.
int CheckTable(const std::string& table, const CheckOptions& options, std::ostream& out);

}  // namespace qdb::xdb
