// xdb's commands and its command line.
#include "tools/xdb/XdbCommands.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "engine/Brevix_TLB.h"
#include "tools/xdb/SampleTable.h"
#include "tools/xdb/TextTable.h"
#include "tools/xdb/XdbCheck.h"
#include "tools/xdb/XdbCopy.h"
#include "tools/xdb/XdbSupport.h"
#include "tools/xdb/XdbTransfer.h"

namespace qdb::xdb {

namespace fs = std::filesystem;

namespace {

// The dump lays its columns out for its first this many records; later
// records are written as they come.
constexpr std::size_t kDumpWidthRows = 1000;

// The usage text goes to `out` for help and to `err` after every usage error, before exit status
// 2, so it must stay in step with what Parse accepts.
const char* const kUsage =
    "Usage:\n"
    "  xdb create FILE.XDB --schema FILE.SFD   create an empty data file from a schema file\n"
    "  xdb schema FILE.XDB                     print the table's schema-file text\n"
    "  xdb dump FILE.XDB [--filter LINE]... [--desc]\n"
    "                                          print the records in record order; each filter\n"
    "                                          line is 'Field operator value', e.g. \"MenuID = '01'\"\n"
    "  xdb info FILE.XDB                       print the fields and the record count\n"
    "  xdb sample FILE.XDB                     create the sample menu table if the file is missing\n"
    "  xdb export FILE.XDB [--filter LINE]... [--desc] [--format csv|jsonl] [-o OUT [--force]]\n"
    "                                          write the records as CSV (with a header row) or as\n"
    "                                          JSON Lines, to standard output or to the new file OUT\n"
    "  xdb import FILE.XDB IN.csv [--create --schema FILE.SFD]\n"
    "                                          store the CSV records (IN.csv '-': standard input),\n"
    "                                          all or none; --create makes the table with them\n"
    "  xdb copy FROM TO                        copy a table (fields and records) to a new data file\n"
    "                                          or server table TO, all or none\n"
    "  xdb check FILE.XDB [--repair]           read the table whole and say what is wrong with it;\n"
    "                                          --repair puts a wrong record count right\n"
    "  xdb --version                           print the version\n"
    "Exit status: 0 done, 1 the command failed, 2 wrong command line.\n";

// Gives "1 field" but "0 fields" and "2 fields": only a count of exactly one drops the s.
std::string Plural(int count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// A private folder under the system's temporary folder, removed with its
// contents when the object goes.
class ScratchFolder {
 public:
  // mkdtemp replaces the trailing XXXXXX inside the string's own buffer, which is why it gets
  // pattern.data(); path_ is set only after success, so a thrown constructor leaves no folder to
  // remove.
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "xdb-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw Exception("cannot create a temporary folder in " + pattern);
    path_ = pattern;
  }
  // The error_code form of remove_all keeps a failed removal from throwing out of the destructor;
  // it also takes whatever the command wrote inside, such as schema.SFD.
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // Copies are forbidden because each copy would remove the same folder when it went.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// The file is read in binary mode and streamed whole through rdbuf, so its bytes reach the caller
// unchanged.
std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Exception("cannot read " + Quoted(path.string()));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each row's values are paired with SampleFields by position; a Post that answers anything but
// true throws, and CreateSample then removes the part-made file.
void AddSampleRecords(IFileDataSet& engine) {
  const std::vector<SampleField>& fields = SampleFields();
  for (const std::vector<std::string>& row : SampleRows()) {
    engine.Append();
    for (size_t i = 0; i < fields.size(); ++i) engine.SetFieldValue(fields[i].name, row[i]);
    if (engine.Post() != Variant(true)) throw Exception("the engine did not store a sample record");
  }
}

}  // namespace

// RequireMissing comes first so an existing data file is never opened with a schema loaded onto
// the engine.
void CreateTable(const std::string& dataFile, const std::string& schemaFile, std::ostream& out) {
  RequireMissing(dataFile);
  RequireFile(schemaFile);
  std::shared_ptr<IFileDataSet> engine = CoFileDataSet::Create();
  // Loading first reports a bad schema file (with its line) before any data
  // file exists.
  engine->LoadSchema(schemaFile);
  // The open creates the file because the engine already holds the schema's fields.
  OpenOn(*engine, dataFile, "create");
  // The field count is read while the table is still open, before Close.
  int fields = engine->GetFieldCount().AsInteger();
  engine->Close();
  out << "Created " << Shown(dataFile) << " with " << Plural(fields, "field") << " from " << schemaFile << "\n";
}

// SaveSchema only writes to a file, so the schema goes into a scratch folder and is read back. The
// folder, and the file in it, are removed when scratch goes at the end of the call.
void PrintSchema(const std::string& dataFile, std::ostream& out) {
  std::shared_ptr<IFileDataSet> engine = OpenExisting(dataFile);
  ScratchFolder scratch;
  fs::path schema = scratch.Path() / "schema.SFD";
  engine->SaveSchema(schema.string());
  engine->Close();
  out << ReadWholeFile(schema);
}

// The filter lines and the order are set by OpenFiltered, so a bad filter line is reported before
// any output is written.
void DumpTable(const std::string& dataFile, const DumpOptions& options, std::ostream& out) {
  std::shared_ptr<IFileDataSet> engine = OpenFiltered(dataFile, options);
  std::vector<std::string> names = FieldNames(*engine);
  TextTable table(names);
  // Streamed: what the dump holds does not grow with the table.
  table.StreamTo(out, kDumpWidthRows);
  // Each record's views are handed straight to the text table; the count is what ForEachRecord
  // walked, not a kept count.
  const int count =
      ForEachRecord(*engine, [&](const std::vector<std::string_view>& cells) { table.AddRowViews(cells); });
  engine->Close();
  table.Finish();
  out << "(" << Plural(count, "record") << ")\n";
}

// Every value is gathered before any output, so a failure while counting leaves `out` untouched.
void PrintInfo(const std::string& dataFile, std::ostream& out) {
  std::shared_ptr<IFileDataSet> engine = OpenExisting(dataFile);
  TextTable table({"#", "Field", "Size", "Key", "Null"});
  // The "#" column (0) and the "Size" column (2) hold numbers, so they are right-aligned.
  table.AlignRight(0);
  table.AlignRight(2);
  std::vector<std::string> names = FieldNames(*engine);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    // Fields are numbered from 1, so the third name in the list shows as "3".
    table.AddRow({std::to_string(i + 1), name, engine->GetFieldSize(name).AsString(),
                  engine->IsKeyField(name) == Variant(true) ? "key" : "",
                  engine->IsNotNullField(name) == Variant(true) ? "not null" : "allowed"});
  }
  // Counted: a kept count is only a hint, and another program may have left
  // it wrong.
  int records = engine->CountRecords().AsInteger();
  engine->Close();
  out << (OnServer(dataFile) ? "Server:  " : "File:    ") << Shown(dataFile) << "\n"
      << "Fields:  " << names.size() << "\n"
      << "Records: " << records << "\n\n";
  table.Write(out);
}

// An existing table is reported and left alone with the answer false, which RunXdb still turns
// into status 0. The fields are defined before the open, so the open creates the table.
bool CreateSample(const std::string& dataFile, std::ostream& out) {
  if (TableExists(dataFile)) {
    out << Shown(dataFile) << " already exists; left unchanged\n";
    return false;
  }
  std::shared_ptr<IFileDataSet> engine = CoFileDataSet::Create();
  for (const SampleField& field : SampleFields()) {
    // Key fields must hold a value; the others may stay empty.
    Variant added = engine->AddField(field.name, field.size, field.key, !field.key, false, nullptr, "", "", "");
    // A field that cannot be defined fails before any file exists, so nothing needs removing.
    if (added != Variant(true)) {
      throw Exception(std::string("cannot define field ") + field.name + ": " + engine->GetLastError().AsString());
    }
  }
  // From the open onward a failure may leave a part-written file behind, so everything from here
  // to Close is guarded.
  try {
    OpenOn(*engine, dataFile, "create");
    AddSampleRecords(*engine);
    engine->Close();
  } catch (...) {
    // The engine is released first, so that if this is its last owner it lets go of the file
    // before the file is removed.
    engine.reset();
    RemovePartialFile(dataFile);
    throw;
  }
  // The reported count is the number of sample rows, each of which Post accepted.
  out << "Created " << Shown(dataFile) << " with " << Plural(static_cast<int>(SampleRows().size()), "record") << "\n";
  return true;
}

namespace {

// The command's file and options, checked against what the command takes.
struct CommandLine {
  // The first argument, checked against the known commands.
  std::string command;
  // The first argument that is not an option; for copy this is FROM.
  std::string file;
  // Used by create, and by import together with --create.
  std::string schemaFile;
  std::string target;  // copy: where to
  // The dump's filters and order; export keeps its own in exports.select.
  DumpOptions dump;
  ExportOptions exports;
  ImportOptions imports;
  CheckOptions check;
};

// Each option is accepted only by the commands it belongs to. Any other argument that begins with
// '-' is reported, and plain arguments fill the file, then the import input or the copy target.
// Example: {"export","t.xdb","--filter","MenuID = '01'","-o","o.csv"} sets the file, one filter
// line and outFile.
CommandLine Parse(const std::vector<std::string>& args) {
  CommandLine line;
  line.command = args.at(0);
  const std::string& command = line.command;
  const bool known = command == "create" || command == "schema" || command == "dump" || command == "info" ||
                     command == "sample" || command == "export" || command == "import" || command == "copy" ||
                     command == "check";
  if (!known) throw UsageError("unknown command " + Quoted(command));
  // Steps i past the value it returns, so the loop does not read the value again as an argument; a
  // trailing "--filter" raises "--filter needs a value".
  auto valueOf = [&](size_t& i) -> const std::string& {
    if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a value");
    return args[++i];
  };
  const bool selects = command == "dump" || command == "export";
  // For export this points at exports.select and otherwise at line.dump; it is only written when
  // `selects` holds.
  DumpOptions& select = command == "export" ? line.exports.select : line.dump;
  bool inputGiven = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--schema" && (command == "create" || command == "import")) {
      line.schemaFile = valueOf(i);
    } else if (arg == "--filter" && selects) {
      select.filterLines.push_back(valueOf(i));
    } else if (arg == "--desc" && selects) {
      select.descending = true;
    } else if (arg == "--format" && command == "export") {
      const std::string& format = valueOf(i);
      if (format == "csv")
        line.exports.format = ExportOptions::Format::Csv;
      else if (format == "jsonl")
        line.exports.format = ExportOptions::Format::JsonLines;
      else
        throw UsageError("unknown format " + Quoted(format) + " (csv or jsonl)");
    } else if (arg == "-o" && command == "export") {
      line.exports.outFile = valueOf(i);
      if (line.exports.outFile.empty()) throw UsageError("-o needs a file name");
    } else if (arg == "--force" && command == "export") {
      line.exports.force = true;
    } else if (arg == "--repair" && command == "check") {
      line.check.repair = true;
    } else if (arg == "--create" && command == "import") {
      line.imports.create = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw UsageError(command + " has no option " + arg);
    } else if (line.file.empty()) {
      line.file = arg;
    } else if (command == "import" && !inputGiven) {
      line.imports.input = arg;
      inputGiven = true;
    } else if (command == "copy" && line.target.empty()) {
      line.target = arg;
      // The emptiness is checked straight after the assignment because an empty TO would otherwise
      // leave this branch open for the next argument.
      if (line.target.empty()) throw UsageError("copy needs a table to copy to (TO), not an empty name");
    } else {
      throw UsageError("unexpected argument " + Quoted(arg));
    }
  }
  if (command == "copy" && line.target.empty())
    throw UsageError("copy needs the table to copy (FROM) and the new one (TO): data files or server tables");
  if (line.file.empty()) throw UsageError(command + " needs a data file (FILE.XDB)");
  if (command == "create" && line.schemaFile.empty()) throw UsageError("create needs --schema FILE.SFD");
  if (command == "import") {
    if (!inputGiven) throw UsageError("import needs the CSV file to read (IN.csv, or - for standard input)");
    // --create and --schema must come together or not at all: --create without --schema fails, and
    // so does --schema without --create.
    if (line.imports.create != !line.schemaFile.empty())
      throw UsageError("import takes --create and --schema FILE.SFD together");
    line.imports.schemaFile = line.schemaFile;
  }
  // --force only makes sense when there is an OUT file for it to replace.
  if (line.exports.force && line.exports.outFile.empty()) throw UsageError("--force goes with -o OUT");
  return line;
}

// Copies with the progress on the error stream every 100,000 records, only
// when a person watches it there.
void CopyShowingProgress(const std::string& from, const std::string& to, std::ostream& out) {
  CopyOptions options;
  bool shown = false;
  // Without a terminal on standard error, options.progress stays empty and CopyTable reports
  // nothing along the way.
  if (::isatty(STDERR_FILENO) == 1) {
    // A progress line is written at 100,000, 200,000 and so on; the leading \r overwrites the
    // previous one in place.
    options.progress = [&shown](std::int64_t records) {
      if (records % 100000 != 0) return;
      std::fprintf(stderr, "\rxdb: %lld records copied", static_cast<long long>(records));
      shown = true;
    };
  }
  // The summary follows the progress line, not into it.
  std::ostringstream summary;
  // The summary is held back until the progress line has been ended with a newline.
  try {
    CopyTable(from, to, summary, options);
  } catch (...) {
    // A failure ends the progress line too, so whatever is written to standard error next starts
    // on a line of its own.
    if (shown) std::fputs("\n", stderr);
    throw;
  }
  if (shown) std::fputs("\n", stderr);
  out << summary.str();
}

}  // namespace

// Help is recognised from the first argument alone, whatever follows it. --version works only on
// its own: "--version x" goes to Parse and fails as an unknown command.
int RunXdb(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
    out << kUsage;
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    out << "xdb " << QDB_VERSION << "\n";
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
    } else if (line.command == "export") {
      ExportTable(line.file, line.exports, out);
    } else if (line.command == "import") {
      ImportTable(line.file, line.imports, out, err);
    } else if (line.command == "copy") {
      CopyShowingProgress(line.file, line.target, out);
    } else if (line.command == "check") {
      // check answers its own status, 0 or 1, instead of the 0 below.
      return CheckTable(line.file, line.check, out);
    } else {
      // Parse lets only known commands through, so the only command left here is sample.
      CreateSample(line.file, out);
    }
    return 0;
  } catch (const UsageError& error) {
    // Messages repeat names, paths and filter lines as given: their control
    // characters are shown, not sent to the terminal.
    err << "xdb: " << Printable(error.Message()) << "\n\n" << kUsage;
    // UsageError is caught before the general failures, so a wrong command line gets status 2 and
    // the usage text, not status 1.
    return 2;
  } catch (const std::exception& error) {
    err << "xdb: " << Printable(error.what()) << "\n";
    return 1;
  }
}

}  // namespace qdb::xdb
