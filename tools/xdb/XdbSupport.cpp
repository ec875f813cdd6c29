// Path checks and opening data files for xdb's commands.
#include "tools/xdb/XdbSupport.h"

#include <filesystem>

#include "server/PgLocation.h"

namespace qdb::xdb {

namespace fs = std::filesystem;

bool OnServer(const std::string& table) { return server::IsServerLocation(table); }

std::string Shown(const std::string& path) { return OnServer(path) ? server::ShownLocation(path) : path; }

std::string Quoted(const std::string& path) {
  // Built in steps: GCC 12 at -O3 misreads "'" + std::string as an
  // overlapping copy (-Wrestrict).
  std::string quoted = Shown(path);
  quoted.insert(quoted.begin(), '\'');
  quoted.push_back('\'');
  return quoted;
}

void RequireFile(const std::string& path) {
  if (OnServer(path)) return;
  std::error_code error;
  fs::file_status status = fs::status(path, error);
  if (!fs::exists(status)) throw Exception("no such file: " + Quoted(path));
  if (fs::is_directory(status)) throw Exception(Quoted(path) + " is a folder, not a file");
}

bool TableExists(const std::string& path) {
  if (!OnServer(path)) {
    std::error_code error;
    return fs::exists(path, error);
  }
  // Opened read-only, a missing server table is not created.
  std::shared_ptr<IFileDataSet> probe = CoFileDataSet::Create();
  probe->SetDataReadOnly(true);
  probe->SetAccessFile(path);
  return probe->Open() == Variant(true);
}

void RequireMissing(const std::string& path) {
  if (TableExists(path))
    throw Exception(Quoted(path) + " already exists; xdb does not overwrite " + (OnServer(path) ? "tables" : "data files"));
}

std::vector<std::string> FieldNames(IFileDataSet& engine) {
  std::vector<std::string> names;
  int count = engine.GetFieldCount().AsInteger();
  for (int i = 0; i < count; ++i) names.push_back(engine.GetFieldName(i).AsString());
  return names;
}

void OpenOn(IFileDataSet& engine, const std::string& path, const char* verb) {
  engine.SetAccessFile(path);
  engine.Open();
  if (engine.GetActive() != Variant(true)) {
    std::string reason = engine.GetLastError().AsString();
    throw Exception(std::string("cannot ") + verb + " " + Quoted(path) + (reason.empty() ? "" : ": " + reason));
  }
}

std::shared_ptr<IFileDataSet> OpenExisting(const std::string& path,
                                           const std::function<void(IFileDataSet&)>& configure) {
  RequireFile(path);
  std::shared_ptr<IFileDataSet> engine = CoFileDataSet::Create();
  engine->SetDataReadOnly(true);
  if (configure) configure(*engine);
  OpenOn(*engine, path, "open");
  return engine;
}

void RemovePartialFile(const std::string& path) {
  if (OnServer(path)) return;
  std::error_code ignored;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(path + suffix, ignored);
}

namespace {

// Adds the filter lines to the engine; a line it refuses is named with the
// engine's reason.
void AddFilterLines(IFileDataSet& engine, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    Variant added;
    try {
      added = engine.AddFilterLine(line);
    } catch (const EEngineError& error) {
      throw Exception("bad filter line \"" + line + "\": " + error.Message());
    }
    if (added != Variant(true)) {
      throw Exception("bad filter line \"" + line + "\": " + engine.GetLastError().AsString());
    }
  }
}

}  // namespace

std::shared_ptr<IFileDataSet> OpenFiltered(const std::string& dataFile, const DumpOptions& options) {
  // The filter is set before the open, so that the open lists only the
  // records that meet it (listing every record first costs as much as the
  // table is long).
  std::shared_ptr<IFileDataSet> engine;
  try {
    engine = OpenExisting(dataFile, [&](IFileDataSet& e) {
      e.SetOrderByDesc(options.descending);
      AddFilterLines(e, options.filterLines);
      if (!options.filterLines.empty()) e.SetFiltered(true);
    });
  } catch (const Exception&) {
    if (options.filterLines.empty()) throw;
    // Which line names a field the table lacks shows once the fields are
    // known: added to the open table one by one, the refused line is named.
    std::shared_ptr<IFileDataSet> plain = OpenExisting(dataFile);
    AddFilterLines(*plain, options.filterLines);
    throw;
  }
  return engine;
}

}  // namespace qdb::xdb
