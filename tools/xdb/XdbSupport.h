// What xdb's commands share: checking paths, and opening data files through
// the engine with the engine's reason when they do not open.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
// Whether a data file or a server table of that name exists.
bool TableExists(const std::string& path);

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

// The names of the open table's fields, in field order.
std::vector<std::string> FieldNames(IFileDataSet& engine);

// Moves through every record of the open table in view order and hands
// `each` the values of every field, in field order; answers how many it
// handed. The walk holds the table as it stood when it began, so that it
// meets every record of that moment once and no other, whatever other
// users commit meanwhile; it goes on until the records end (a kept count
// only numbers them). A table the engine cannot hold raises. The values are
// views of the engine's own text while `each` runs: no copy per value, and
// nothing that grows with the table. An engine without such views is asked
// field by field.
template <class Each>
int ForEachRecord(IFileDataSet& engine, Each each) {
  if (engine.BeginWalk() != Variant(true)) {
    if (engine.GetRecordCount().AsInteger() == 0) return 0;
    throw Exception("the table cannot be held as it stands while it is read");
  }
  // Ends the walk when `each` or a move raises; the walk's own end is below.
  struct Held {
    IFileDataSet* engine;
    ~Held() {
      if (!engine) return;
      try {
        engine->EndWalk();
      } catch (...) {
        // The failure that ended the walk is the one to report.
      }
    }
  } held{&engine};
  std::vector<std::string_view> cells;
  std::vector<Variant> nameKeys, values;  // asked by name only without views
  int walked = 0;
  engine.MoveTo(1);
  for (int at = engine.GetRecNo().AsInteger(); at >= 1;) {
    if (nameKeys.empty() && !engine.ViewFieldTexts(cells)) {
      for (const std::string& name : FieldNames(engine)) nameKeys.emplace_back(name);
      values.resize(nameKeys.size());
      cells.resize(nameKeys.size());
    }
    for (std::size_t i = 0; i < nameKeys.size(); ++i) {
      values[i] = engine.GetFieldValue(nameKeys[i]);
      const std::string* text = values[i].TextIf();
      cells[i] = text ? std::string_view(*text) : std::string_view();
    }
    each(cells);
    ++walked;
    // A step past the last record stays where it is.
    engine.StepNext();
    const int next = engine.GetRecNo().AsInteger();
    at = next > at ? next : 0;
  }
  held.engine = nullptr;
  engine.EndWalk();
  return walked;
}

// Removes a data file this run created and could not finish, with the
// journal files SQLite may have left beside it.
void RemovePartialFile(const std::string& path);

}  // namespace qdb::xdb
