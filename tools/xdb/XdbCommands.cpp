// xdb's commands and its command line.
#include "tools/xdb/XdbCommands.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "engine/Brevix_TLB.h"
#include "tools/xdb/SampleTable.h"
#include "tools/xdb/TextTable.h"

namespace qdb::xdb {

namespace fs = std::filesystem;

namespace {

// The dump lays its columns out for its first this many records; later
// records are written as they come.
constexpr std::size_t kDumpWidthRows = 1000;

const char* const kUsage =
    "Usage:\n"
    "  xdb create FILE.XDB --schema FILE.SFD   create an empty data file from a schema file\n"
    "  xdb schema FILE.XDB                     print the table's schema-file text\n"
    "  xdb dump FILE.XDB [--filter LINE]... [--desc]\n"
    "                                          print the records in record order; each filter\n"
    "                                          line is 'Field operator value', e.g. \"MenuID = '01'\"\n"
    "  xdb info FILE.XDB                       print the fields and the record count\n"
    "  xdb sample FILE.XDB                     create the sample menu table if the file is missing\n"
    "Exit status: 0 done, 1 the command failed, 2 wrong command line.\n";

std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

void RequireFile(const std::string& path) {
  std::error_code error;
  fs::file_status status = fs::status(path, error);
  if (!fs::exists(status)) throw Exception("no such file: " + Quoted(path));
  if (fs::is_directory(status)) throw Exception(Quoted(path) + " is a folder, not a file");
}

void RequireMissing(const std::string& path) {
  std::error_code error;
  if (fs::exists(path, error)) throw Exception(Quoted(path) + " already exists; xdb does not overwrite data files");
}

// Opens the engine on a data file, which it creates when missing and the
// engine has fields defined; raises with the engine's reason when the table
// did not open.
void OpenOn(IFileDataSet& engine, const std::string& path, const char* verb) {
  engine.SetAccessFile(path);
  engine.Open();
  if (engine.GetActive() != Variant(true)) {
    std::string reason = engine.GetLastError().AsString();
    throw Exception(std::string("cannot ") + verb + " " + Quoted(path) + (reason.empty() ? "" : ": " + reason));
  }
}

// Opens an existing data file read-only, after `configure` adjusted the
// engine's settings.
std::shared_ptr<IFileDataSet> OpenExisting(const std::string& path,
                                           const std::function<void(IFileDataSet&)>& configure = {}) {
  RequireFile(path);
  std::shared_ptr<IFileDataSet> engine = CoFileDataSet::Create();
  engine->SetDataReadOnly(true);
  if (configure) configure(*engine);
  OpenOn(*engine, path, "open");
  return engine;
}

std::vector<std::string> FieldNames(IFileDataSet& engine) {
  std::vector<std::string> names;
  int count = engine.GetFieldCount().AsInteger();
  for (int i = 0; i < count; ++i) names.push_back(engine.GetFieldName(i).AsString());
  return names;
}

std::string Plural(int count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// A private folder under the system's temporary folder, removed with its
// contents when the object goes.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "xdb-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw Exception("cannot create a temporary folder in " + pattern);
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Exception("cannot read " + Quoted(path.string()));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Removes a data file this run created and could not finish, with the
// journal files SQLite may have left beside it.
void RemovePartialFile(const std::string& path) {
  std::error_code ignored;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(path + suffix, ignored);
}

void AddSampleRecords(IFileDataSet& engine) {
  const std::vector<SampleField>& fields = SampleFields();
  for (const std::vector<std::string>& row : SampleRows()) {
    engine.Append();
    for (size_t i = 0; i < fields.size(); ++i) engine.SetFieldValue(fields[i].name, row[i]);
    if (engine.Post() != Variant(true)) throw Exception("the engine did not store a sample record");
  }
}

}  // namespace

void CreateTable(const std::string& dataFile, const std::string& schemaFile, std::ostream& out) {
  RequireMissing(dataFile);
  RequireFile(schemaFile);
  std::shared_ptr<IFileDataSet> engine = CoFileDataSet::Create();
  // Loading first reports a bad schema file (with its line) before any data
  // file exists.
  engine->LoadSchema(schemaFile);
  OpenOn(*engine, dataFile, "create");
  int fields = engine->GetFieldCount().AsInteger();
  engine->Close();
  out << "Created " << dataFile << " with " << Plural(fields, "field") << " from " << schemaFile << "\n";
}

void PrintSchema(const std::string& dataFile, std::ostream& out) {
  std::shared_ptr<IFileDataSet> engine = OpenExisting(dataFile);
  ScratchFolder scratch;
  fs::path schema = scratch.Path() / "schema.SFD";
  engine->SaveSchema(schema.string());
  engine->Close();
  out << ReadWholeFile(schema);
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

void DumpTable(const std::string& dataFile, const DumpOptions& options, std::ostream& out) {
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

  std::vector<std::string> names = FieldNames(*engine);
  TextTable table(names);
  // Streamed: what the dump holds does not grow with the table.
  table.StreamTo(out, kDumpWidthRows);
  int count = engine->GetRecordCount().AsInteger();
  for (int recNo = 1; recNo <= count; ++recNo) {
    engine->MoveTo(recNo);
    std::vector<std::string> cells;
    cells.reserve(names.size());
    for (const std::string& name : names) cells.push_back(engine->GetFieldValue(name).AsString());
    table.AddRow(std::move(cells));
  }
  engine->Close();
  table.Finish();
  out << "(" << Plural(count, "record") << ")\n";
}

void PrintInfo(const std::string& dataFile, std::ostream& out) {
  std::shared_ptr<IFileDataSet> engine = OpenExisting(dataFile);
  TextTable table({"#", "Field", "Size", "Key", "Null"});
  table.AlignRight(0);
  table.AlignRight(2);
  std::vector<std::string> names = FieldNames(*engine);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    table.AddRow({std::to_string(i + 1), name, engine->GetFieldSize(name).AsString(),
                  engine->IsKeyField(name) == Variant(true) ? "key" : "",
                  engine->IsNotNullField(name) == Variant(true) ? "not null" : "allowed"});
  }
  int records = engine->GetRecordCount().AsInteger();
  engine->Close();
  out << "File:    " << dataFile << "\n"
      << "Fields:  " << names.size() << "\n"
      << "Records: " << records << "\n\n";
  table.Write(out);
}

bool CreateSample(const std::string& dataFile, std::ostream& out) {
  std::error_code error;
  if (fs::exists(dataFile, error)) {
    out << dataFile << " already exists; left unchanged\n";
    return false;
  }
  std::shared_ptr<IFileDataSet> engine = CoFileDataSet::Create();
  for (const SampleField& field : SampleFields()) {
    // Key fields must hold a value; the others may stay empty.
    Variant added = engine->AddField(field.name, field.size, field.key, !field.key, false, nullptr, "", "", "");
    if (added != Variant(true)) {
      throw Exception(std::string("cannot define field ") + field.name + ": " + engine->GetLastError().AsString());
    }
  }
  try {
    OpenOn(*engine, dataFile, "create");
    AddSampleRecords(*engine);
    engine->Close();
  } catch (...) {
    engine.reset();
    RemovePartialFile(dataFile);
    throw;
  }
  out << "Created " << dataFile << " with " << Plural(static_cast<int>(SampleRows().size()), "record") << "\n";
  return true;
}

namespace {

// The command's file and options, checked against what the command takes.
struct CommandLine {
  std::string command;
  std::string file;
  std::string schemaFile;
  DumpOptions dump;
};

CommandLine Parse(const std::vector<std::string>& args) {
  CommandLine line;
  line.command = args.at(0);
  const bool known = line.command == "create" || line.command == "schema" || line.command == "dump" ||
                     line.command == "info" || line.command == "sample";
  if (!known) throw UsageError("unknown command " + Quoted(line.command));
  auto valueOf = [&](size_t& i) -> const std::string& {
    if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a value");
    return args[++i];
  };
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--schema" && line.command == "create") {
      line.schemaFile = valueOf(i);
    } else if (arg == "--filter" && line.command == "dump") {
      line.dump.filterLines.push_back(valueOf(i));
    } else if (arg == "--desc" && line.command == "dump") {
      line.dump.descending = true;
    } else if (arg.rfind("--", 0) == 0) {
      throw UsageError(line.command + " has no option " + arg);
    } else if (line.file.empty()) {
      line.file = arg;
    } else {
      throw UsageError("unexpected argument " + Quoted(arg));
    }
  }
  if (line.file.empty()) throw UsageError(line.command + " needs a data file (FILE.XDB)");
  if (line.command == "create" && line.schemaFile.empty()) throw UsageError("create needs --schema FILE.SFD");
  return line;
}

}  // namespace

int RunXdb(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
    out << kUsage;
    return 0;
  }
  try {
    if (args.empty()) throw UsageError("no command given");
    CommandLine line = Parse(args);
    if (line.command == "create") {
      CreateTable(line.file, line.schemaFile, out);
    } else if (line.command == "schema") {
      PrintSchema(line.file, out);
    } else if (line.command == "dump") {
      DumpTable(line.file, line.dump, out);
    } else if (line.command == "info") {
      PrintInfo(line.file, out);
    } else {
      CreateSample(line.file, out);
    }
    return 0;
  } catch (const UsageError& error) {
    // Messages repeat names, paths and filter lines as given: their control
    // characters are shown, not sent to the terminal.
    err << "xdb: " << Printable(error.Message()) << "\n\n" << kUsage;
    return 2;
  } catch (const std::exception& error) {
    err << "xdb: " << Printable(error.what()) << "\n";
    return 1;
  }
}

}  // namespace qdb::xdb
