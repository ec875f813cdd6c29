// xdb copy: one table, its field definitions and its records, from a data
// file or a server table to a new data file or server table, all or nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace qdb::xdb {

struct CopyOptions {
  // Called after each record is handed to the receiving side, with the
  // number handed so far (records are stored a batch at a time).
  std::function<void(std::int64_t records)> progress;
};

// Copies the table at `from` to `to`, which must not exist, keeping the field
// definitions (order, names, sizes, key flags, NOT NULL) and every record in
// key order. Each record is checked and stored as a post stores it. The
// receiving side changes in one transaction: a data file is built under a
// temporary name beside `to` and takes its name only when complete; a server
// table is made and filled in one server transaction. When anything fails
// (a record the new table refuses, a lost connection, a source that cannot
// be read or that another user changed meanwhile) nothing is left at `to`,
// and Exception says why.
void CopyTable(const std::string& from, const std::string& to, std::ostream& out, const CopyOptions& options = {});

}  // namespace qdb::xdb
