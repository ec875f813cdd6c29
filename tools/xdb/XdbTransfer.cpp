// xdb export and xdb import.
#include "tools/xdb/XdbTransfer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "server/ServerStores.h"
#include "storage/DataImport.h"
#include "storage/Text.h"
#include "tools/xdb/Csv.h"
#include "tools/xdb/NewTable.h"
#include "tools/xdb/XdbSupport.h"

namespace qdb::xdb {

namespace fs = std::filesystem;

namespace {

// Output is handed on in pieces of about this size.
constexpr std::size_t kChunkBytes = 1 << 20;
// Progress shows on a terminal every this many records.
constexpr std::int64_t kProgressEvery = 100000;

// strerror reads errno, so this must be called straight after the failing call, before anything
// else can change errno.
std::string SystemReason() {
  return std::strerror(errno);
}

// Where an export writes: the caller's stream, or a temporary file beside
// the wanted one that takes its name only when complete.
class ExportSink {
 public:
  // With no outFile the records go to `out`. Otherwise the existence check comes first, so that
  // without --force an export fails before any work is done. The temporary file is made in the
  // same folder: "data/o.csv" becomes "data/.o.csv.xdb-XXXXXX", and "o.csv" becomes
  // "./.o.csv.xdb-XXXXXX".
  ExportSink(std::ostream& out, const std::string& outFile, bool force) : out_(out), outFile_(outFile), force_(force) {
    if (outFile_.empty()) return;
    if (!force_) RequireMissingOutput();
    fs::path target(outFile_);
    std::string pattern = (target.parent_path().empty() ? fs::path(".") : target.parent_path()).string() + "/." +
                          target.filename().string() + ".xdb-XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) throw Exception("cannot write beside " + Quoted(outFile_) + ": " + SystemReason());
    temporary_ = pattern;
    ::fchmod(fd, 0666 & ~CurrentUmask());
    file_ = ::fdopen(fd, "wb");
    // A constructor that throws runs no destructor, so the descriptor and the temporary file are
    // undone here by hand.
    if (!file_) {
      ::close(fd);
      ::unlink(temporary_.c_str());
      throw Exception("cannot write beside " + Quoted(outFile_) + ": " + SystemReason());
    }
  }
  // An export that never reached the end of Finish leaves its temporary file behind, and that file
  // is removed here.
  ~ExportSink() {
    if (file_) std::fclose(file_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
  }
  ExportSink(const ExportSink&) = delete;
  ExportSink& operator=(const ExportSink&) = delete;

  // The chunk is emptied after it is written, so the caller keeps using the same buffer and its
  // reserved space.
  void Write(std::string& chunk) {
    if (file_) {
      if (std::fwrite(chunk.data(), 1, chunk.size(), file_) != chunk.size()) Failed();
    } else {
      out_.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      if (!out_) throw Exception("cannot write the records: the output refused them");
    }
    chunk.clear();
  }

  // Makes the written file whole under its name.
  void Finish() {
    if (!file_) {
      out_.flush();
      if (!out_) throw Exception("cannot write the records: the output refused them");
      return;
    }
    // The data is flushed and synced before the rename, so the name only ever appears on a file
    // whose bytes are written out.
    if (std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0) Failed();
    std::FILE* file = file_;
    // file_ is cleared before fclose, so the destructor never closes it a second time, even when
    // fclose fails.
    file_ = nullptr;
    if (std::fclose(file) != 0) Failed();
    // --force replaces an existing file. Without it, RENAME_NOREPLACE fails with EEXIST if the
    // name appeared while the export ran, and that case is reported as "already exists".
    int moved = force_ ? ::rename(temporary_.c_str(), outFile_.c_str())
                       : ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, outFile_.c_str(), RENAME_NOREPLACE);
    if (moved != 0) {
      if (errno == EEXIST) RequireMissingOutput();
      Failed();
    }
    // Clearing the name stops the destructor from unlinking a name that no longer belongs to a
    // temporary file.
    temporary_.clear();
  }

 private:
  // The umask can only be read by setting it, so it is set to 0 and put back straight away.
  static mode_t CurrentUmask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
  }
  void RequireMissingOutput() const {
    std::error_code error;
    if (fs::exists(outFile_, error)) throw Exception(Quoted(outFile_) + " already exists; give --force to replace it");
  }
  [[noreturn]] void Failed() const { throw Exception("cannot write " + Quoted(outFile_) + ": " + SystemReason()); }

  std::ostream& out_;
  std::string outFile_;
  bool force_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
};

}  // namespace

// Opening comes before the sink, so a bad filter line fails before any temporary file is made.
void ExportTable(const std::string& dataFile, const ExportOptions& options, std::ostream& out) {
  std::shared_ptr<IFileDataSet> engine = OpenFiltered(dataFile, options.select);
  ExportSink sink(out, options.outFile, options.force);
  const std::vector<std::string> names = FieldNames(*engine);
  const bool csv = options.format == ExportOptions::Format::Csv;
  std::string chunk;
  // A chunk is handed on once it reaches 1,048,576 bytes; the extra 4096 bytes of capacity leave
  // room for the record that takes it past that size.
  chunk.reserve(kChunkBytes + 4096);
  // Only CSV gets a header row, made from the field names; each JSON line carries its own names.
  if (csv) AppendCsvRecord(chunk, std::vector<std::string_view>(names.begin(), names.end()));
  const int count = ForEachRecord(*engine, [&](const std::vector<std::string_view>& cells) {
    if (csv)
      AppendCsvRecord(chunk, cells);
    else
      AppendJsonRecord(chunk, names, cells);
    if (chunk.size() >= kChunkBytes) sink.Write(chunk);
  });
  engine->Close();
  // The last partial chunk is written here, and it may be empty.
  sink.Write(chunk);
  sink.Finish();
  // The summary is written only for an output file, because with standard output it would land in
  // the exported data.
  if (!options.outFile.empty())
    out << "Exported " << count << (count == 1 ? " record" : " records") << " to " << options.outFile << "\n";
}

namespace {

// The input of an import: a file, or standard input for "-".
class ImportInput {
 public:
  explicit ImportInput(const std::string& name) : name_(name) {
    // Standard input is borrowed rather than owned, so the destructor does not close it.
    if (name == "-") {
      file_ = stdin;
      return;
    }
    RequireFile(name);
    file_ = std::fopen(name.c_str(), "rb");
    if (!file_) throw Exception("cannot read " + Quoted(name) + ": " + SystemReason());
    owned_ = true;
    struct stat info {};
    // A size is known only for a regular file; a pipe has none, so progress shows no percentage
    // for it.
    if (::fstat(::fileno(file_), &info) == 0 && S_ISREG(info.st_mode)) size_ = info.st_size;
  }
  ~ImportInput() {
    if (owned_) std::fclose(file_);
  }
  ImportInput(const ImportInput&) = delete;
  ImportInput& operator=(const ImportInput&) = delete;

  std::FILE* File() const { return file_; }
  // The input's size in bytes, when known.
  std::optional<std::int64_t> Size() const { return size_; }
  // ferror tells a read failure apart from an ordinary end of input.
  bool Failed() const { return std::ferror(file_) != 0; }
  std::string Name() const { return name_ == "-" ? "standard input" : Quoted(name_); }

 private:
  std::string name_;
  std::FILE* file_ = nullptr;
  bool owned_ = false;
  std::optional<std::int64_t> size_;
};

// The bad lines of an import, the first ones up to the cap written in line
// order at the end: a duplicate key is found only when its batch of records
// is stored, after later lines were read.
class BadLines {
 public:
  explicit BadLines(std::ostream& err) : err_(err) {}
  // Every bad line is counted, but only the lowest line numbers up to the cap are kept. With a cap
  // of 2, lines added as 5, 9, then 2 keep {2, 5}. A multimap keeps two reasons given for the same
  // line.
  void Add(std::int64_t line, const std::string& reason) {
    ++count_;
    first_.emplace(line, reason);
    if (first_.size() > static_cast<std::size_t>(kMaxReportedLines)) first_.erase(std::prev(first_.end()));
  }
  std::int64_t Count() const { return count_; }
  void Close() {
    for (const auto& [line, reason] : first_) err_ << "xdb: line " << line << ": " << storage::Printable(reason) << "\n";
    // Lines past the cap are only counted in the closing note.
    if (count_ > kMaxReportedLines) err_ << "xdb: ... and " << count_ - kMaxReportedLines << " more bad lines\n";
  }

 private:
  std::ostream& err_;
  std::int64_t count_ = 0;
  std::multimap<std::int64_t, std::string> first_;
};

// Progress on standard error, only when a person watches it there.
class Progress {
 public:
  // Whether standard error is a terminal is checked once, up front.
  explicit Progress(std::optional<std::int64_t> size) : shown_(::isatty(STDERR_FILENO) == 1), size_(size) {}
  void Record(std::int64_t records, std::int64_t bytes) {
    if (!shown_ || records % kProgressEvery != 0) return;
    std::string note = "\rxdb: " + std::to_string(records) + " records read";
    // The percentage is bytes read over size: 50,000,000 of 200,000,000 bytes gives 25%. An empty
    // file, with size 0, shows no percentage.
    if (size_ && *size_ > 0) note += " (" + std::to_string(bytes * 100 / *size_) + "%)";
    std::fputs(note.c_str(), stderr);
    written_ = true;
  }
  ~Progress() {
    if (written_) std::fputs("\n", stderr);
  }

 private:
  bool shown_;
  std::optional<std::int64_t> size_;
  bool written_ = false;
};

// Maps the header row's cells to field positions; raises naming an unknown,
// repeated or missing column.
std::vector<int> MapHeader(const std::vector<std::string>& header, const storage::FieldList& fields) {
  std::vector<int> positions;
  std::vector<bool> taken(static_cast<std::size_t>(fields.Count()), false);
  for (const std::string& name : header) {
    const int at = fields.IndexOf(name);
    if (at < 0) throw Exception("the input's column " + Quoted(name) + " is not a field of the table");
    if (taken[static_cast<std::size_t>(at)]) throw Exception("the input has the column " + Quoted(name) + " twice");
    taken[static_cast<std::size_t>(at)] = true;
    positions.push_back(at);
  }
  std::string missing;
  for (int i = 0; i < fields.Count(); ++i)
    if (!taken[static_cast<std::size_t>(i)]) missing += (missing.empty() ? "" : ", ") + Quoted(fields[i].name);
  if (!missing.empty()) throw Exception("the input has no column for the field(s) " + missing);
  return positions;
}

std::string Plural(std::int64_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// The records the import refused for a duplicate key since the last look.
void AddDuplicates(storage::DataImport& import, BadLines& bad, bool onServer) {
  for (const auto& [line, refusal] : import.TakeLateRefusals()) {
    if (refusal.sameKeyAs >= 0)
      bad.Add(line, refusal.reason + " (line " + std::to_string(refusal.sameKeyAs) + " has that key)");
    else
      bad.Add(line, refusal.reason + (onServer ? " in the table" : " in the data file"));
  }
}

std::int64_t ImportRecords(storage::DataImport& import, const std::string& dataFile, ImportInput& input,
                           std::ostream& err) {
  const storage::FieldList& fields = import.Fields();
  CsvReader reader(input.File());
  std::vector<std::string> cells;
  // The first record must be the header row; an empty input, a read failure or a malformed header
  // ends the import.
  switch (reader.Next(cells)) {
    case CsvReader::Result::End:
      if (input.Failed()) throw Exception("cannot read " + input.Name() + ": " + SystemReason());
      throw Exception(input.Name() + " is empty: it needs a header row of field names");
    case CsvReader::Result::Bad:
      throw Exception("line " + std::to_string(reader.Line()) + " (the header row): " + reader.Problem());
    case CsvReader::Result::Record: break;
  }
  const std::vector<int> positions = MapHeader(cells, fields);
  const std::string expected = Plural(static_cast<std::int64_t>(positions.size()), "cell");
  BadLines bad(err);
  Progress progress(input.Size());
  std::vector<std::string> values(static_cast<std::size_t>(fields.Count()));
  std::int64_t records = 0;
  for (;;) {
    const CsvReader::Result result = reader.Next(cells);
    if (result == CsvReader::Result::End) break;
    // The count goes up before the bad-line checks, so progress counts every line read.
    progress.Record(++records, reader.BytesRead());
    if (result == CsvReader::Result::Bad) {
      bad.Add(reader.Line(), reader.Problem());
      // A bad line does not stop the reading, so every bad line can be reported in one run.
      continue;
    }
    if (cells.size() != positions.size()) {
      bad.Add(reader.Line(), "the line has " + Plural(static_cast<std::int64_t>(cells.size()), "cell") +
                                 "; the header has " + expected);
      continue;
    }
    // The cells are swapped into their field positions rather than copied; cells is filled again
    // by the next call to Next.
    for (std::size_t i = 0; i < cells.size(); ++i) values[static_cast<std::size_t>(positions[i])].swap(cells[i]);
    // The line number is passed with the record, so later refusals name lines of the input.
    const storage::DataImport::Refusal refusal = import.Add(values, reader.Line());
    if (refusal.Refused()) bad.Add(reader.Line(), refusal.reason);
    AddDuplicates(import, bad, OnServer(dataFile));
  }
  // A read failure that ended the loop early is caught here, before the last batch is flushed.
  if (input.Failed()) throw Exception("cannot read " + input.Name() + ": " + SystemReason());
  import.Flush();
  // Flushing stores the last batch, which can bring out more duplicate keys, so they are collected
  // once more.
  AddDuplicates(import, bad, OnServer(dataFile));
  bad.Close();
  // Any bad line stops the import before Commit, so the records already added are never committed.
  if (bad.Count() > 0)
    throw Exception(Plural(bad.Count(), "bad line") + " in " + input.Name() + "; nothing was imported");
  import.Commit();
  return import.Stored();
}

}  // namespace

// With --create the table must be missing and the schema file present. The input is opened before
// the table is made, so a missing input file fails first.
void ImportTable(const std::string& dataFile, const ImportOptions& options, std::ostream& out, std::ostream& err) {
  std::int64_t stored = 0;
  if (options.create) {
    RequireMissing(dataFile);
    RequireFile(options.schemaFile);
    ImportInput input(options.input);
    // A bad schema file is reported (with its line) before anything is made.
    std::shared_ptr<IFileDataSet> engine = CoFileDataSet::Create();
    engine->LoadSchema(options.schemaFile);
    // The new table appears with its records or not at all.
    NewTable table(dataFile, DefinitionOf(*engine));
    try {
      stored = ImportRecords(table.Import(), dataFile, input, err);
      table.Finish();
    } catch (const std::exception& error) {
      // The message is taken in the target's words before Discard removes the new table.
      std::string message = table.InTargetWords(error.what());
      table.Discard();
      throw Exception(message);
    }
  } else {
    RequireFile(dataFile);
    ImportInput input(options.input);
    // Without --create, the records go into the existing data file or server table through
    // DataImport.
    storage::DataImport import(dataFile, server::ServerOrFileStores());
    stored = ImportRecords(import, dataFile, input, err);
  }
  out << "Imported " << Plural(stored, "record") << " into " << Shown(dataFile) << "\n";
}

}  // namespace qdb::xdb
