// Reading and writing schema files.
#include "storage/SchemaFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/Exceptions.h"
#include "storage/FileAccess.h"

namespace qdb::storage {
namespace {

// The first line of a schema file is this word followed by the format version; ParseSchema
// compares the line's start with it and reads the rest as the version.
constexpr const char* kHeaderWord = "QuorvelDB schema ";
// ReadSchemaFile refuses a file once more than 16 MiB (16 << 20 bytes) of it has been read.
constexpr std::size_t kMaxSchemaBytes = 16u << 20;
// A schema file is written under "<name>.tmp-<pid>" and renamed into place.
constexpr const char* kTemporaryMark = ".tmp-";

// Every tab ends a column and empty columns are kept: "a\t\tb" gives "a", "" and "b", and a line
// without a tab gives one column, the whole line.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> columns;
  std::size_t start = 0;
  for (;;) {
    const auto tab = line.find('\t', start);
    columns.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return columns;
    start = tab + 1;
  }
}

// Only a whole decimal number that fits in int passes: "12" does, while "12x", " 12", "+12", ""
// and out-of-range digits fail.
bool ParseInt(const std::string& text, int& out) {
  if (text.empty()) return false;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// Reads errno as it stands, so it must be called before anything else can change errno.
std::string SystemError() { return std::strerror(errno); }

// The cause of a failed file operation in words.
std::string Reason(int error) {
  return error == ENOSPC || error == EDQUOT ? "the disk is full" : std::strerror(error);
}

// A NUL would cut the name short on its way to the system and name another
// file.
void RefuseNul(const std::string& path) {
  if (path.find('\0') != std::string::npos)
    throw EEngineError("The schema file name '" + path + "' holds a NUL character, which no file name can hold");
}

}  // namespace

// Each field becomes one line; a key field "Id" of size 3 that may not be null is written as
// "Id\t3\tkey\tnotnull".
std::string FormatSchema(const FieldList& fields) {
  std::string text = kHeaderWord + std::to_string(kSchemaFormatVersion) + "\n";
  for (const FieldDef& field : fields.All()) {
    text += field.name;
    text += '\t';
    text += std::to_string(field.size);
    text += field.isKey ? "\tkey" : "\t-";
    text += field.notNull ? "\tnotnull\n" : "\tnull\n";
  }
  return text;
}

// The first line must be the header, and every later non-blank line is one field; the first fault
// throws at once with the origin and the line number.
FieldList ParseSchema(const std::string& text, const std::string& origin) {
  FieldList fields;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& reason) {
    throw EEngineError("Schema file '" + origin + "', line " + std::to_string(number) + ": " + reason);
  };
  while (std::getline(in, line)) {
    ++number;
    // Drops a trailing carriage return, so files with CRLF line ends parse the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (number == 1) {
      const std::string word = kHeaderWord;
      int version = 0;
      if (line.compare(0, word.size(), word) != 0 || !ParseInt(line.substr(word.size()), version))
        fail("this is not a schema file (the first line must be \"" + word + "<version>\")");
      // Versions below 1 are refused, as are versions newer than this program writes.
      if (version < 1 || version > kSchemaFormatVersion)
        fail("schema version " + std::to_string(version) + " is not supported (this program reads version " +
             std::to_string(kSchemaFormatVersion) + ")");
      continue;
    }
    if (line.empty()) continue;
    const std::vector<std::string> columns = SplitTabs(line);
    if (columns.size() != 4)
      fail("expected 4 tab-separated columns (name, size, key, null) but found " + std::to_string(columns.size()));
    FieldDef field;
    field.name = columns[0];
    if (!ParseInt(columns[1], field.size)) fail("the size '" + columns[1] + "' is not a whole number");
    if (columns[2] == "key")
      field.isKey = true;
    else if (columns[2] != "-")
      fail("the key column must be \"key\" or \"-\", not '" + columns[2] + "'");
    if (columns[3] == "notnull")
      field.notNull = true;
    else if (columns[3] != "null")
      fail("the null column must be \"null\" or \"notnull\", not '" + columns[3] + "'");
    // A non-empty answer from Add is its refusal of the field and becomes this line's error.
    const std::string refused = fields.Add(field);
    if (!refused.empty()) fail(refused);
  }
  // The line count stays 0 only for text with no lines at all; a file holding just the header
  // fails at the next check instead.
  if (number == 0) fail("the file is empty");
  if (fields.Empty()) fail("the schema defines no fields");
  return fields;
}

FieldList ReadSchemaFile(const std::string& path) {
  RefuseNul(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EEngineError("Cannot read the schema file '" + path + "': " + SystemError());
  std::string text;
  char buffer[65536];
  // A short final read sets failbit but still reports its bytes through gcount, so the last
  // partial chunk is appended before the loop ends.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    // Checked after each chunk, so up to one buffer beyond the limit is held before the refusal.
    if (text.size() > kMaxSchemaBytes) throw EEngineError("The schema file '" + path + "' is too large");
  }
  // End of file also sets failbit, so only bad() tells a read error apart from a normal end.
  if (in.bad()) throw EEngineError("Cannot read the schema file '" + path + "'");
  return ParseSchema(text, path);
}

void WriteSchemaFile(const std::string& path, const FieldList& fields) {
  RefuseNul(path);
  const std::string text = FormatSchema(fields);
  const std::string temporary = path + kTemporaryMark + std::to_string(::getpid());
  // Only this schema file's own leftovers: other programs' files in the
  // folder are none of ours.
  const auto slash = path.find_last_of('/');
  // "a/b.sfd" gives folder "a", "/b.sfd" gives "/", and "b.sfd" gives ".".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  RemoveDeadTemporaries(folder, slash == std::string::npos ? path : path.substr(slash + 1), kTemporaryMark);
  // Written with the system's own calls, so that a failing write, sync or
  // close reports its cause; synced before the rename, so that the name
  // never stands for a file whose text is not on the disk yet.
  auto fail = [&](int error) {
    ::unlink(temporary.c_str());
    throw EEngineError("Cannot write the schema file '" + path + "': " + Reason(error));
  };
  // Nothing has been created when open fails, so there is no temporary to remove.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw EEngineError("Cannot write the schema file '" + path + "': " + Reason(errno));
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that reports zero bytes is taken as EIO, so the loop cannot spin forever.
    if (n <= 0) {
      // errno is saved before close, which may change it.
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      fail(error);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    fail(error);
  }
  if (::close(fd) != 0) fail(errno);
  // The temporary sits in the same folder as the target, so the rename replaces the old file in
  // one step.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) fail(errno);
}

}  // namespace qdb::storage
