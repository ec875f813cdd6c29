// Filter lines on an open table. Each input line is one filter line; the
// lines the engine accepts must be exactly those a reading of the documented
// syntax accepts, and the records the filter selects (in both orders) must be
// those the documented semantics select: values compared as stored, code
// point by code point, trailing blanks of the value ignored, LIKE with *
// (any run) and ? (exactly one character), every other character itself.
#include <algorithm>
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

// The four field names of the table. FieldIndex matches a line's field name against them, so a
// well-formed line that names anything else must be refused.
const char* const kFields[] = {"Code", "Name", "Note", "Menu Desc"};
constexpr int kFieldCount = 4;

// Values chosen to meet the wildcards, quotes, brackets, blanks, several
// byte lengths of UTF-8 and a NUL byte (which the engine may refuse).
const char* const kNames[] = {
    "",      "a",     "A",        "ab",        "aab",         "abc",        "b",     "ba",   "a*b",  "a?b",
    "a[b]",  "[",     "]",        "*",         "?",           " a",         "  ",    "it's", "\"q\"", "中文",
    "中",    "é",     "e\xCC\x81", "\xF0\x9F\x98\x80x", "n",  "a\tb",       "%",     "_x",   "\\",   "5",
    "10",    "9",     "-1",       "a b",       "ab ",         "zz",         "a''b",  "LIKE", "=",    "<>",
};
// Notes and descriptions are assigned by row number modulo their counts in TheFixture. Row 13, for
// example, gets kNotes[3] and kDescs[5], which spreads each value over several names.
const char* const kNotes[] = {"", "x", "y", "xy", "X", "1", "2", "*", "中", "x "};
const char* const kDescs[] = {"中文", "", "ab", "*", "?", "a", "zz", "'"};

// One record as text, indexed like kFields: values[0] is Code and values[3] is Menu Desc.
struct Row {
  std::string values[kFieldCount];
};

// One accepted filter line in the form Holds evaluates. field indexes kFields, and value has
// already lost its trailing spaces in ParseReference.
struct Condition {
  int field = 0;
  std::string op;  // "=", "<>", "<", "<=", ">", ">=", "LIKE"
  std::string value;
};

// Finds the field a line names, ignoring case only for ASCII letters: "menu desc" finds index 3,
// but bytes outside A–Z must match exactly. Lengths are compared first, so a prefix such as "Cod"
// finds nothing.
std::optional<int> FieldIndex(const std::string& name) {
  for (int i = 0; i < kFieldCount; ++i) {
    const std::string known = kFields[i];
    if (known.size() != name.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < name.size() && same; ++k) {
      auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
      same = lower(known[k]) == lower(name[k]);
    }
    if (same) return i;
  }
  return std::nullopt;
}

// Decodes well-formed UTF-8; nullopt for anything else.
std::optional<std::vector<char32_t>> CodePoints(std::string_view text) {
  std::vector<char32_t> points;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte fixes the sequence length: below 0x80 is one byte, 0xC2–0xDF two, 0xE0–0xEF
    // three and 0xF0–0xF4 four. Continuation bytes and the leads 0xC0, 0xC1 and 0xF5 upward give
    // 0, which refuses the text.
    int length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return std::nullopt;
    // The lead keeps only its payload bits: 0x7F >> 2 is 0x1F for two-byte sequences, 0x0F for
    // three and 0x07 for four. Each continuation byte then adds six bits.
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      point = (point << 6) | (next & 0x3F);
    }
    static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, values past U+10FFFF and surrogates, so each code point has exactly
    // one accepted encoding. For example, E0 80 80 decodes to 0, which is below the 0x800 a
    // three-byte sequence must reach.
    if (point < kLeast[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return std::nullopt;
    points.push_back(point);
    i += length;
  }
  return points;
}

// The documented syntax: FieldName operator value, blanks (space, tab)
// around them; a field name is bare (up to a blank or =, <, >) or
// double-quoted; LIKE in any letter case, followed by a blank, a quote or
// the end; a value is single-quoted or a bare word without blanks, quotes,
// =, < or >. nullopt when the line is refused.
std::optional<Condition> ParseReference(const std::string& line) {
  // The whole line must be well-formed UTF-8, so a stray byte anywhere refuses it, even inside
  // quotes. A NUL byte is valid UTF-8 and passes here.
  if (!CodePoints(line)) return std::nullopt;
  std::size_t pos = 0;
  auto blank = [&](std::size_t p) { return p < line.size() && (line[p] == ' ' || line[p] == '\t'); };
  auto opChar = [&](std::size_t p) { return p < line.size() && (line[p] == '=' || line[p] == '<' || line[p] == '>'); };
  auto skip = [&] {
    while (blank(pos)) ++pos;
  };
  // Reads a quoted run from the opening quote at pos, with a doubled quote standing for one:
  // 'it''s' yields it's. It leaves pos just past the closing quote and gives nullopt if the line
  // ends first.
  auto quoted = [&](char quote) -> std::optional<std::string> {
    std::string text;
    for (++pos;; ++pos) {
      if (pos >= line.size()) return std::nullopt;
      if (line[pos] != quote) {
        text += line[pos];
      } else if (pos + 1 < line.size() && line[pos + 1] == quote) {
        text += quote;
        ++pos;
      } else {
        ++pos;
        return text;
      }
    }
  };
  Condition condition;
  skip();
  if (pos >= line.size()) return std::nullopt;
  std::string name;
  if (line[pos] == '"') {
    auto text = quoted('"');
    // A double-quoted name may hold blanks and operator characters, as "Menu Desc" does, but it
    // must not be empty.
    if (!text || text->empty()) return std::nullopt;
    name = *text;
  } else {
    const std::size_t start = pos;
    while (pos < line.size() && !blank(pos) && !opChar(pos)) ++pos;
    name = line.substr(start, pos - start);
    if (name.empty()) return std::nullopt;
  }
  skip();
  // Two-character operators are tried before their one-character prefixes. Otherwise "<=" would be
  // read as "<" followed by a value starting with "=", and the bare-value rule would then refuse
  // the line.
  for (const char* op : {"<>", "<=", ">=", "=", "<", ">"}) {
    if (line.compare(pos, std::string(op).size(), op) == 0) {
      condition.op = op;
      pos += condition.op.size();
      break;
    }
  }
  if (condition.op.empty()) {
    std::string word = line.substr(pos, 4);
    for (char& c : word) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    // LIKE is matched in any case and must be followed by the line's end, a blank or a single
    // quote. "Name like'a*'" is accepted and "Name LIKEa" is refused. Reaching the end here still
    // fails below, because a value is required.
    if (word != "LIKE" || !(pos + 4 == line.size() || blank(pos + 4) || line[pos + 4] == '\'')) return std::nullopt;
    condition.op = "LIKE";
    pos += 4;
  }
  skip();
  if (pos >= line.size()) return std::nullopt;
  if (line[pos] == '\'') {
    auto text = quoted('\'');
    if (!text) return std::nullopt;
    condition.value = *text;
  } else {
    const std::size_t start = pos;
    // A bare value runs to the next blank and may not contain a quote or =, < or >, so "Code =
    // a=b" is refused. An empty value is possible only as ''.
    while (pos < line.size() && !blank(pos)) {
      if (line[pos] == '\'' || opChar(pos)) return std::nullopt;
      ++pos;
    }
    condition.value = line.substr(start, pos - start);
  }
  skip();
  // Anything but blanks after the value refuses the line, as in "Code = 1 2".
  if (pos != line.size()) return std::nullopt;
  // The field is looked up only after the whole line has been read, so a well-formed line naming
  // an unknown field is refused just as a malformed one is.
  const auto field = FieldIndex(name);
  if (!field) return std::nullopt;
  condition.field = *field;
  // Trailing spaces (not tabs) are dropped: '  ' and '' both become empty, and 'ab ' becomes ab.
  // An all-space value needs the explicit case because find_last_not_of gives npos for it.
  const auto last = condition.value.find_last_not_of(' ');
  condition.value.resize(last == std::string::npos ? 0 : last + 1);
  return condition;
}

// Matches whole sequences of code points, not bytes, so ? consumes one code point however many
// bytes encode it.
bool Like(const std::vector<char32_t>& text, const std::vector<char32_t>& pattern) {
  // Classic wildcard matching: remember the last * and retry one further.
  std::size_t t = 0, p = 0, starP = std::string::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == U'?' || (pattern[p] != U'*' && pattern[p] == text[t]))) {
      ++t;
      ++p;
    } else if (p < pattern.size() && pattern[p] == U'*') {
      // Records where the star is and where the text stood, first letting * match nothing.
      starP = p++;
      starT = t;
    } else if (starP != std::string::npos) {
      // On a mismatch after a star, the star takes one more text point and matching resumes after
      // it. Tracing aab against a*b: a matches, * is recorded at t=1, a against b fails, t becomes
      // 2, and b matches.
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  return p == pattern.size();
}

bool Holds(const Condition& condition, const Row& row) {
  const std::string& stored = row.values[condition.field];
  // std::string::compare orders bytes as unsigned char, and for well-formed UTF-8 byte order
  // equals code point order. This therefore compares code point by code point, with trailing
  // spaces already removed on both sides.
  const int order = stored.compare(condition.value);
  if (condition.op == "=") return order == 0;
  if (condition.op == "<>") return order != 0;
  if (condition.op == "<") return order < 0;
  if (condition.op == "<=") return order <= 0;
  if (condition.op == ">") return order > 0;
  if (condition.op == ">=") return order >= 0;
  // Any op other than the six comparisons is LIKE, the only other value ParseReference sets.
  return Like(*CodePoints(stored), *CodePoints(condition.value));
}

// The table, made once per process, and its records as the engine reads
// them unfiltered, in key order.
struct Fixture {
  // Shared by every input in the process, so FilterLines must leave it unfiltered and in ascending
  // order for the next input.
  std::shared_ptr<IFileDataSet> engine;
  // The records as the engine returned them, in record order, after being checked equal to what
  // was posted. Expected selections are computed from these.
  std::vector<Row> rows;
};

// Zero-pads to three digits so codes sort as strings in the same order as n. 009 comes before 010,
// whereas 9 would sort after 10; here n runs from 0 to 40.
std::string CodeFor(std::size_t n) {
  const std::string digits = std::to_string(n);
  return std::string(3 - digits.size(), '0') + digits;
}

Fixture& TheFixture() {
  // Built on the first call. If a Fail throws out of this initializer, the static is not
  // initialized, so the next call tries again.
  static Fixture fixture = [] {
    Fixture made;
    made.engine = CreateStorageEngine();
    IFileDataSet& e = *made.engine;
    const int sizes[kFieldCount] = {4, 12, 8, 6};
    for (int i = 0; i < kFieldCount; ++i)
      if (!e.AddField(kFields[i], sizes[i], i == 0, i != 0, false, nullptr, "", "", "").AsBoolean())
        Fail("cannot define the filter table: " + e.GetLastError().AsString());
    e.SetAccessFile(ScratchFolder() + "/filter.XDB");
    if (!e.Open().AsBoolean()) Fail("cannot create the filter table: " + e.GetLastError().AsString());
    std::vector<std::string> names(std::begin(kNames), std::end(kNames));
    // A name with an embedded NUL, built with an explicit length because a literal would end at
    // the NUL. The engine may refuse it.
    names.push_back(std::string("n\0ul", 4));
    std::vector<Row> intended;
    for (std::size_t n = 0; n < names.size(); ++n) {
      Row row;
      row.values[0] = CodeFor(n);
      row.values[1] = names[n];
      row.values[2] = kNotes[n % std::size(kNotes)];
      row.values[3] = kDescs[n % std::size(kDescs)];
      e.Append();
      // A refused value throws before Post, and Cancel drops the appended record, so the table and
      // intended stay in step.
      try {
        for (int i = 0; i < kFieldCount; ++i) e.SetFieldValue(kFields[i], row.values[i]);
        e.Post();
      } catch (const EEngineError&) {
        // A value the engine refuses (a NUL byte) is simply not in the table.
        e.Cancel();
        continue;
      }
      // Trailing spaces are dropped to match what the engine is expected to return: "ab " reads
      // back as "ab". For "  ", find_last_not_of gives npos, and npos + 1 wraps to 0, leaving the
      // value empty.
      for (std::string& value : row.values) value.resize(value.find_last_not_of(' ') + 1);
      intended.push_back(row);
    }
    const int count = e.GetRecordCount().AsInteger();
    // Records are numbered from 1. Read unfiltered, they must come back in posting order, which
    // the zero-padded codes make key order.
    for (int n = 1; n <= count; ++n) {
      e.MoveTo(n);
      Row row;
      for (int i = 0; i < kFieldCount; ++i) row.values[i] = e.GetFieldValue(kFields[i]).AsString();
      made.rows.push_back(row);
    }
    // The count and then every value must match, so a dropped or altered record fails before any
    // filter is tried.
    if (made.rows.size() != intended.size()) Fail("the filter table does not hold the records posted");
    for (std::size_t n = 0; n < intended.size(); ++n)
      for (int i = 0; i < kFieldCount; ++i)
        if (made.rows[n].values[i] != intended[n].values[i])
          Fail("record " + std::to_string(n + 1) + " reads back as " + Show(made.rows[n].values[i]) + ", not " +
               Show(intended[n].values[i]));
    return made;
  }();
  return fixture;
}

// Reads the Code of each record the engine currently shows, in its current order. With the filter
// on, GetRecordCount is the filtered count.
std::vector<std::string> FilteredCodes(IFileDataSet& e) {
  std::vector<std::string> codes;
  const int count = e.GetRecordCount().AsInteger();
  for (int n = 1; n <= count; ++n) {
    e.MoveTo(n);
    codes.push_back(e.GetFieldValue("Code").AsString());
  }
  return codes;
}

// Formats codes for messages: {"001","007"} becomes [001 007].
std::string Join(const std::vector<std::string>& codes) {
  std::string text;
  for (const std::string& code : codes) text += (text.empty() ? "" : " ") + code;
  return "[" + text + "]";
}

}  // namespace

void FilterLines(std::string_view input) {
  Fixture& fixture = TheFixture();
  IFileDataSet& e = *fixture.engine;
  // The fixture outlives each input, and a Fail from an earlier input throws past the cleanup at
  // the end, so any leftover filter is removed first.
  e.ClearFilter();
  e.SetFiltered(false);

  std::vector<Condition> accepted;
  std::string lines;  // for messages
  std::size_t start = 0;
  // At most 8 lines are read. The <= counts a line after the last newline even when it is empty:
  // "a\n" gives "a" and "", and empty input gives one empty line, which the reference refuses.
  for (int count = 0; start <= input.size() && count < 8; ++count) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string line(input.substr(start, end - start));
    // After the final line, end equals input.size(), so start moves past it and the loop stops.
    start = end + 1;
    lines += Show(line) + " ";
    const std::optional<Condition> expected = ParseReference(line);
    std::string refusal;
    try {
      // A false answer counts as a refusal with a placeholder reason. A thrown refusal must carry
      // a non-empty message.
      if (!e.AddFilterLine(line).AsBoolean()) refusal = "(answered false)";
    } catch (const EEngineError& error) {
      refusal = error.Message();
      if (refusal.empty()) Fail("filter line " + Show(line) + " was refused without a reason");
    }
    // A line holding a NUL may be refused even when the reference reads it. Accepting a line the
    // reference refuses is never excused.
    const bool hasNul = line.find('\0') != std::string::npos;
    if (expected && !refusal.empty() && !hasNul)
      Fail("filter line " + Show(line) + " was refused: " + Show(refusal));
    if (!expected && refusal.empty()) Fail("filter line " + Show(line) + " was accepted");
    if (!refusal.empty()) {
      // A readable line must be named in the refusal.
      const bool plain = std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '\\'; });
      if (plain && refusal.find(line) == std::string::npos)
        Fail("the refusal " + Show(refusal) + " does not name the line " + Show(line));
      continue;
    }
    // expected holds a value here: a refusal has already continued the loop, and an acceptance
    // without a reference reading has already failed.
    accepted.push_back(*expected);
  }

  std::vector<std::string> expected;
  for (const Row& row : fixture.rows)
    if (std::all_of(accepted.begin(), accepted.end(), [&](const Condition& c) { return Holds(c, row); }))
      expected.push_back(row.values[0]);

  try {
    e.SetFiltered(true);
  } catch (const EEngineError& error) {
    Fail("lines " + lines + "were accepted, but switching the filter on failed: " + Show(error.Message()));
  }
  const std::vector<std::string> ascending = FilteredCodes(e);
  if (ascending != expected)
    Fail("lines " + lines + "select " + Join(ascending) + "; expected " + Join(expected));
  // The descending read must be exactly the reverse of the ascending one. Order is set back to
  // ascending before any check here can throw, so the next input starts ascending.
  e.SetOrderByDesc(true);
  const std::vector<std::string> descending = FilteredCodes(e);
  e.SetOrderByDesc(false);
  std::reverse(expected.begin(), expected.end());
  if (descending != expected)
    Fail("lines " + lines + "select in descending order " + Join(descending) + "; expected " + Join(expected));
  e.ClearFilter();
  e.SetFiltered(false);
}

}  // namespace qdb::fuzz
