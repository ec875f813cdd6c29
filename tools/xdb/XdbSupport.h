// What xdb's commands share: checking paths, and opening data files through
// the engine with the engine's reason when they do not open.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/Brevix_TLB.h"
#include "tools/xdb/XdbCommands.h"

namespace qdb::xdb {

// Whether a table name is a table on a server (a connection URI) rather
// than a data file.
bool OnServer(const std::string& table);
// A path or a table's location as messages and output show it: a server
// location without its password.
std::string Shown(const std::string& path);
// Shown(path) in quotes.
std::string Quoted(const std::string& path);
// Raise Exception when the path is missing or a folder / when it exists. A
// server table is looked for when it must be missing, and left to the
// engine's open when it must exist.
void RequireFile(const std::string& path);
void RequireMissing(const std::string& path);

// Opens the engine on a data file, which it creates when missing and the
// engine has fields defined; raises with the engine's reason when the table
// did not open. `verb` names what was tried ("open", "create").
void OpenOn(IFileDataSet& engine, const std::string& path, const char* verb);

// Opens an existing data file read-only, after `configure` adjusted the
// engine's settings.
std::shared_ptr<IFileDataSet> OpenExisting(const std::string& path,
                                           const std::function<void(IFileDataSet&)>& configure = {});

// Opens an existing data file read-only with the records that meet every
// filter line, in key order or descending; a refused filter line is named.
std::shared_ptr<IFileDataSet> OpenFiltered(const std::string& path, const DumpOptions& options);

// Removes a data file this run created and could not finish, with the
// journal files SQLite may have left beside it.
void RemovePartialFile(const std::string& path);

}  // namespace qdb::xdb
