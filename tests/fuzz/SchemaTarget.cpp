// Schema files. The input is loaded as a schema file; whether it loads, the
// line a refusal names, and the fields it defines must agree with a reading
// of the documented format and field rules. A schema that loads is then
// created as a data file, a record of full-size values is posted and read
// back (also read-only), and the schema saved again must be the documented
// text of those fields and load back the same.
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "engine/Brevix_TLB.h"
#include "storage/StorageEngine.h"
#include "tests/fuzz/FuzzTargets.h"

namespace qdb::fuzz {
namespace {

// One field as the reference reads it: its name, declared size, and the key and notnull columns.
struct Field {
  std::string name;
  int size = 0;
  bool key = false;
  bool notNull = false;
};

struct Reading {
  std::vector<Field> fields;
  // Parallel to fields: fieldLines[k] is the line number of fields[k]. It is used to check the
  // line a field-limit refusal names.
  std::vector<int> fieldLines;  // the line of each field
  bool ok = false;
  // Set to the line being read when reading stops, and reset to 0 after a full read. A header-only
  // text therefore has ok false and names no line.
  int faultLine = 0;  // the line of the first fault; 0 when it is not one line's
};

// The engine may hold fewer fields than the format can list. A refusal for
// that must name the line of the first field beyond its limit and say "at
// most"; a limit below this many fields is not a sound one.
constexpr std::size_t kLeastFieldLimit = 100;

// Accepts a refusal only if it says "at most" and "fields" and the number after ", line " (7
// characters) is the line of field 101 or later. With 150 fields, naming field 120's line passes
// and naming field 50's does not.
bool RefusedForFieldLimit(const std::string& refusal, const Reading& reading) {
  if (refusal.find("at most") == std::string::npos || refusal.find("fields") == std::string::npos) return false;
  const auto at = refusal.find(", line ");
  if (at == std::string::npos) return false;
  const int line = std::atoi(refusal.c_str() + at + 7);
  for (std::size_t k = kLeastFieldLimit; k < reading.fieldLines.size(); ++k)
    if (reading.fieldLines[k] == line) return true;
  return false;
}

// from_chars accepts only an optional minus and digits, so "+5", " 5" and "5x" fail, "007" gives
// 7, and values beyond int's range fail. A negative size parses here and is refused later by
// FieldAllowed.
bool WholeNumber(const std::string& text, int& out) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

// Applies the same UTF-8 rules as CodePoints in the filter target and counts the code points into
// points.
bool ValidUtf8(std::string_view text, std::size_t& points) {
  points = 0;
  for (std::size_t i = 0; i < text.size(); ++points) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    std::uint32_t point = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3Fu);
    }
    static const std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kLeast[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

bool FieldAllowed(const Field& field, const std::vector<Field>& before) {
  std::size_t points = 0;
  if (!ValidUtf8(field.name, points)) return false;
  // A name that is empty or only spaces is refused.
  if (field.name.find_first_not_of(' ') == std::string::npos) return false;
  for (std::size_t i = 0; i < field.name.size(); ++i) {
    const auto u = static_cast<unsigned char>(field.name[i]);
    if (u < 0x20 || u == 0x7F) return false;
    // C2 80 to C2 9F encode U+0080 to U+009F, the C1 controls. ValidUtf8 has already made the next
    // byte a continuation byte, so <= 0x9F singles these out.
    if (u == 0xC2 && i + 1 < field.name.size() && static_cast<unsigned char>(field.name[i + 1]) <= 0x9F) return false;
  }
  // A name is limited to 64 code points, not bytes, and a size must lie between 1 and 65535.
  if (points > 64 || field.size < 1 || field.size > 65535) return false;
  auto lower = [](std::string text) {
    for (char& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
  };
  // Names must differ even when ASCII case is ignored: Name and NAME clash, while names differing
  // only in non-ASCII letters do not.
  for (const Field& other : before)
    if (lower(other.name) == lower(field.name)) return false;
  return true;
}

Reading ReadReference(std::string_view text) {
  Reading reading;
  int number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    start = end + 1;
    ++number;
    // Set before each check so that any early return names the line being read.
    reading.faultLine = number;
    // A trailing CR is dropped, so CRLF text reads the same as LF text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (number == 1) {
      const std::string header = "QuorvelDB schema ";
      int version = 0;
      // The first line is the fixed header followed by a whole number that must be 1. "01" passes,
      // because WholeNumber reads it as 1.
      if (line.compare(0, header.size(), header) != 0 || !WholeNumber(line.substr(header.size()), version) ||
          version != 1)
        return reading;
      continue;
    }
    // Blank lines after the header are skipped, and a line of only CR counts as blank.
    if (line.empty()) continue;
    std::vector<std::string> columns(1);
    for (const char c : line) {
      if (c == '\t')
        columns.emplace_back();
      else
        columns.back() += c;
    }
    // A line must have exactly four tab-separated columns (name, size, key or -, notnull or null),
    // so a missing or extra tab refuses it.
    if (columns.size() != 4) return reading;
    Field field;
    field.name = columns[0];
    if (!WholeNumber(columns[1], field.size)) return reading;
    if (columns[2] != "key" && columns[2] != "-") return reading;
    field.key = columns[2] == "key";
    if (columns[3] != "notnull" && columns[3] != "null") return reading;
    field.notNull = columns[3] == "notnull";
    if (!FieldAllowed(field, reading.fields)) return reading;
    reading.fields.push_back(field);
    reading.fieldLines.push_back(number);
  }
  reading.faultLine = 0;
  reading.ok = !reading.fields.empty();
  return reading;
}

// The text a saved schema must equal, with LF endings, no blank lines, and - and null spelled out.
// CRLF or blank lines in the input therefore do not survive a save.
std::string FormatReference(const std::vector<Field>& fields) {
  std::string text = "QuorvelDB schema 1\n";
  for (const Field& f : fields)
    text += f.name + "\t" + std::to_string(f.size) + (f.key ? "\tkey" : "\t-") + (f.notNull ? "\tnotnull\n" : "\tnull\n");
  return text;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Removes the data file and any companion files with these suffixes; unlink failing on a missing
// file is ignored.
void RemoveDataFile(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
}

// Fields are compared by position, so the engine must keep the schema's order as well as each
// name, size, key flag and null option.
void CompareFields(IFileDataSet& e, const std::vector<Field>& expected, const std::string& when) {
  const int count = e.GetFieldCount().AsInteger();
  if (count != static_cast<int>(expected.size()))
    Fail(when + ": " + std::to_string(count) + " fields, expected " + std::to_string(expected.size()));
  for (int i = 0; i < count; ++i) {
    const Field& f = expected[static_cast<std::size_t>(i)];
    const std::string name = e.GetFieldName(i).AsString();
    if (name != f.name) Fail(when + ": field " + std::to_string(i) + " is " + Show(name) + ", expected " + Show(f.name));
    if (e.GetFieldSize(f.name).AsInteger() != f.size || e.IsKeyField(f.name).AsBoolean() != f.key ||
        e.IsNotNullField(f.name).AsBoolean() != f.notNull || !e.FieldExists(f.name).AsBoolean())
      Fail(when + ": field " + Show(f.name) + " does not answer its size, key flag and null option");
  }
}

// A value of exactly `length` characters, not blank, with a character of
// two bytes when it has room for one.
std::string ValueOf(int length, std::size_t position) {
  // For length 2 or more, one two-byte character comes first, then length-1 letters chosen by
  // position. Length 4 at position 27 gives that character followed by bbb, and length 1 gives a
  // single letter.
  std::string value = length >= 2 ? "\xC3\xA9" : "";
  value.append(static_cast<std::size_t>(length - (length >= 2 ? 1 : 0)), static_cast<char>('a' + position % 26));
  return value;
}

}  // namespace

void SchemaText(std::string_view input) {
  const std::string folder = ScratchFolder();
  const std::string schemaPath = folder + "/in.SFD", dataPath = folder + "/schema.XDB", savedPath = folder + "/out.SFD";
  // LoadSchema reads from a path, so the input is written to a file first.
  WriteFile(schemaPath, input);
  const Reading expected = ReadReference(input);

  auto engine = CreateStorageEngine();
  IFileDataSet& e = *engine;
  std::string refusal;
  try {
    e.LoadSchema(schemaPath);
  } catch (const EEngineError& error) {
    refusal = error.Message();
    if (refusal.empty()) Fail("the schema was refused without a reason");
  }
  // A refusal for the engine's field limit is allowed whatever the reference says, and it ends the
  // run.
  if (!refusal.empty() && RefusedForFieldLimit(refusal, expected)) return;
  if (!expected.ok) {
    if (refusal.empty()) Fail("a schema the format does not allow was loaded");
    // When the reference stopped at a line, the refusal must name it as "line N:". A faultLine of
    // 0 needs no line.
    if (expected.faultLine > 0 && refusal.find("line " + std::to_string(expected.faultLine) + ":") == std::string::npos)
      Fail("the refusal " + Show(refusal) + " does not name line " + std::to_string(expected.faultLine));
    return;
  }
  if (!refusal.empty()) Fail("a valid schema was refused: " + Show(refusal));
  CompareFields(e, expected.fields, "after loading");

  // Any data file from an earlier input is removed, so Open starts without one.
  RemoveDataFile(dataPath);
  e.SetAccessFile(dataPath);
  if (!e.Open().AsBoolean()) Fail("a loaded schema cannot be created: " + Show(e.GetLastError().AsString()));
  CompareFields(e, expected.fields, "the created file");
  if (e.GetRecordCount().AsInteger() != 0) Fail("a new data file holds records");

  std::size_t total = 0;
  for (const Field& f : expected.fields) total += static_cast<std::size_t>(f.size);
  std::vector<std::string> values;
  for (std::size_t i = 0; i < expected.fields.size(); ++i)
    values.push_back(ValueOf(total > (1u << 20) ? std::min(expected.fields[i].size, 16) : expected.fields[i].size, i));
  e.Append();
  for (std::size_t i = 0; i < values.size(); ++i) e.SetFieldValue(expected.fields[i].name, values[i]);
  try {
    // Posting fails the check whether it answers false or throws.
    if (!e.Post().AsBoolean()) Fail("the first record of a new file was not posted");
  } catch (const EEngineError& error) {
    Fail("the first record of a new file was refused: " + Show(error.Message()));
  }
  auto compareRecord = [&](const std::string& when) {
    for (std::size_t i = 0; i < values.size(); ++i)
      if (e.GetFieldValue(expected.fields[i].name).AsString() != values[i])
        Fail(when + ": field " + Show(expected.fields[i].name) + " does not hold its value");
  };
  compareRecord("after posting");
  // Closing and reopening read-only checks that the record reads back from the file. The read-only
  // flag is cleared again before the save.
  e.Close();
  e.SetDataReadOnly(true);
  if (!e.Open().AsBoolean()) Fail("the new file does not open read-only: " + Show(e.GetLastError().AsString()));
  if (e.GetRecordCount().AsInteger() != 1) Fail("the new file does not hold the one record posted");
  compareRecord("read-only");
  e.Close();
  e.SetDataReadOnly(false);

  ::unlink(savedPath.c_str());
  // out.SFD was unlinked just before, so a file left by an earlier input cannot pass the
  // comparison below if nothing is written.
  e.SaveSchema(savedPath);
  const std::string saved = ReadFile(savedPath);
  if (saved != FormatReference(expected.fields)) Fail("the saved schema reads " + Show(saved));
  auto again = CreateStorageEngine();
  // A fresh engine loads the saved file, so the check shares no state with e.
  again->LoadSchema(savedPath);
  CompareFields(*again, expected.fields, "the saved schema loaded again");
  RemoveDataFile(dataPath);
}

}  // namespace qdb::fuzz
