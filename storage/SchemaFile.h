// Schema files (".SFD"): UTF-8 text with a versioned header line, then one
// field per line as four tab-separated columns:
//
//   QuorvelDB schema 1
//   SystemID<TAB>3<TAB>key<TAB>notnull
//   MenuDesc<TAB>20<TAB>-<TAB>null
//
// Tabs cannot occur in field names (they are control characters), so any
// name, quotes and semicolons included, round-trips unchanged.
#pragma once

#include <string>

#include "storage/FieldList.h"

namespace qdb::storage {

inline constexpr int kSchemaFormatVersion = 1;

// The text of a schema file for the fields.
std::string FormatSchema(const FieldList& fields);

// Reads schema text. Raises EEngineError naming `origin`, the line number
// and the reason of the first fault (bad header, newer version, wrong number
// of columns, bad size, key or null column, a field the rules refuse, no
// fields at all).
FieldList ParseSchema(const std::string& text, const std::string& origin);

// Reads a schema file; raises EEngineError when it cannot be read or is not
// a valid schema.
FieldList ReadSchemaFile(const std::string& path);

// Writes a schema file through a temporary file renamed into place, so a
// reader never sees half a file. Raises EEngineError on failure.
void WriteSchemaFile(const std::string& path, const FieldList& fields);

}  // namespace qdb::storage
