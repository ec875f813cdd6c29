// The fake engine's in-memory table: key order, the current view and filter
// lines.
#include "tests/support/FakeTable.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "core/Exceptions.h"
#include "core/TypeInfo.h"

namespace qdb::test {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx; masking with 0xC0 keeps the top two bits, which
// must equal 10.
bool IsContinuationByte(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Splits a UTF-8 text into its code points, each kept as its bytes, so that
// "?" of a LIKE pattern stands for one character and not one byte.
std::vector<std::string> CodePoints(const std::string& text) {
  std::vector<std::string> result;
  for (unsigned char c : text) {
    // Every lead byte opens a new code point. A continuation byte at the very start also opens
    // one, so no byte is dropped.
    if (result.empty() || !IsContinuationByte(c)) result.emplace_back();
    result.back().push_back(static_cast<char>(c));
  }
  return result;
}

// Recursive match over code points. "*" tries every split from t to the end, the empty one first.
// "?" takes exactly one code point. Anything else must equal the code point. For "a*c" against
// "abc", "*" first tries to match "bc" against "c", which fails, then "c" against "c", which
// succeeds.
bool WildcardMatch(const std::vector<std::string>& text, size_t t, const std::vector<std::string>& pattern, size_t p) {
  for (; p < pattern.size(); ++p) {
    if (pattern[p] == "*") {
      for (size_t k = t; k <= text.size(); ++k) {
        if (WildcardMatch(text, k, pattern, p + 1)) return true;
      }
      return false;
    }
    if (t == text.size()) return false;
    if (pattern[p] != "?" && pattern[p] != text[t]) return false;
    ++t;
  }
  // The pattern is used up; the match holds only if the text is too, so "ab" does not match "a".
  return t == text.size();
}

bool IsBlank(const std::string& text) {
  // An empty text counts as blank, and so does one of only control characters or spaces.
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c <= ' '; });
}

}  // namespace

// Counts lead bytes only, so the two-byte "é" counts as 1.
int Utf8Length(const std::string& text) {
  return static_cast<int>(
      std::count_if(text.begin(), text.end(), [](unsigned char c) { return !IsContinuationByte(c); }));
}

std::string Utf8Mid(const std::string& text, int start, int count) {
  std::vector<std::string> points = CodePoints(text);
  std::string result;
  // A start past the last code point gives "", and a count reaching past the end stops at the end.
  for (int i = start; i < start + count && i < static_cast<int>(points.size()); ++i) result += points[i];
  return result;
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Drops rows and filter conditions but keeps descending_, filtered_ and nextId_, so ids keep
// rising across Define calls.
void FakeTable::Define(std::vector<FakeField> fields) {
  fields_ = std::move(fields);
  rows_.clear();
  conditions_.clear();
  RebuildView();
}

void FakeTable::AddField(FakeField field) {
  fields_.push_back(std::move(field));
  // Every stored row gets an empty value, which keeps values index-aligned with fields_.
  for (FakeRow& row : rows_) row.values.emplace_back();
  RebuildView();
}

int FakeTable::FieldIndex(const std::string& name) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    // Linear scan; the first field whose name matches without regard to letter case wins.
    if (SameText(fields_[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

// Only key fields take part, in definition order, compared byte by byte. With no key field every
// pair is equal, and insertion order alone decides.
bool FakeTable::KeyLess(const FakeRow& a, const FakeRow& b) const {
  // UTF-8 byte order is code point order.
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (!fields_[i].key) continue;
    int c = a.values[i].compare(b.values[i]);
    if (c != 0) return c < 0;
  }
  return false;
}

// values needs one entry per field, because it is indexed by field position.
std::string FakeTable::CheckRow(const std::vector<std::string>& values, std::int64_t self) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    // Blank key or not-null fields are checked before duplicates, so a blank key reports the
    // missing value, not a duplicate.
    if ((fields_[i].key || fields_[i].notNull) && IsBlank(values[i])) {
      return "Field '" + fields_[i].name + "' must have a value";
    }
  }
  bool hasKey = std::any_of(fields_.begin(), fields_.end(), [](const FakeField& f) { return f.key; });
  // A table without a key field never reports a duplicate.
  if (!hasKey) return "";
  FakeRow candidate{0, 0, values};
  for (const FakeRow& row : rows_) {
    // Two rows have equal keys when neither is less than the other; the row with id self is
    // skipped, so an update may keep its own key.
    if (row.id != self && !KeyLess(row, candidate) && !KeyLess(candidate, row)) {
      return "Duplicate key: another record has the same key values";
    }
  }
  return "";
}

std::int64_t FakeTable::Insert(std::vector<std::string> values) {
  // Extra values are dropped and missing ones are left empty; the new row starts at version 1.
  values.resize(fields_.size());
  FakeRow row{nextId_++, 1, std::move(values)};
  // After every row with an equal key: equal keys keep insertion order.
  auto at = std::upper_bound(rows_.begin(), rows_.end(), row,
                             [this](const FakeRow& a, const FakeRow& b) { return KeyLess(a, b); });
  std::int64_t id = row.id;
  // With stored keys A, B, B, C, a new B goes in before C, after the B rows already there.
  rows_.insert(at, std::move(row));
  RebuildView();
  return id;
}

void FakeTable::Update(std::int64_t id, std::vector<std::string> values) {
  auto it = std::find_if(rows_.begin(), rows_.end(), [id](const FakeRow& r) { return r.id == id; });
  // An unknown id is ignored without an error.
  if (it == rows_.end()) return;
  FakeRow row = *it;
  rows_.erase(it);
  values.resize(fields_.size());
  row.values = std::move(values);
  ++row.version;
  // A changed key moves the row to its new place; insertion order still
  // decides among equal keys.
  auto at = std::find_if(rows_.begin(), rows_.end(), [&](const FakeRow& other) {
    // Goes before the first row with a greater key, or with an equal key and a larger id. Because
    // ids grow with insertion, the row returns to its place among equal keys.
    return KeyLess(row, other) || (!KeyLess(other, row) && other.id > row.id);
  });
  rows_.insert(at, std::move(row));
  RebuildView();
}

void FakeTable::Remove(std::int64_t id) {
  // An unknown id removes nothing, but the view is still rebuilt.
  std::erase_if(rows_, [id](const FakeRow& r) { return r.id == id; });
  RebuildView();
}

const FakeRow* FakeTable::Find(std::int64_t id) const {
  auto it = std::find_if(rows_.begin(), rows_.end(), [id](const FakeRow& r) { return r.id == id; });
  // The pointer indexes into rows_ and is only good until the next Insert, Update or Remove.
  return it == rows_.end() ? nullptr : &*it;
}

void FakeTable::SetDescending(bool value) {
  descending_ = value;
  RebuildView();
}

void FakeTable::SetFilter(bool filtered, std::vector<FakeCondition> conditions) {
  filtered_ = filtered;
  conditions_ = std::move(conditions);
  RebuildView();
}

const FakeRow& FakeTable::At(int recNo) const {
  // recNo counts from 1 through the view, not through rows_.
  if (recNo < 1 || recNo > Count()) throw std::out_of_range("FakeTable::At: no record " + std::to_string(recNo));
  return rows_[view_[recNo - 1]];
}

int FakeTable::RecNoOf(std::int64_t id) const {
  for (size_t i = 0; i < view_.size(); ++i) {
    if (rows_[view_[i]].id == id) return static_cast<int>(i) + 1;
  }
  return -1;
}

// Conditions are joined with AND and compare the stored text byte by byte. Any operator other than
// the six comparisons is treated as LIKE.
bool FakeTable::Matches(const FakeRow& row) const {
  if (!filtered_) return true;
  for (const FakeCondition& c : conditions_) {
    const std::string& v = row.values[c.field];
    int cmp = v.compare(c.value);
    bool ok = c.op == "="    ? cmp == 0
              : c.op == "<>" ? cmp != 0
              : c.op == "<"  ? cmp < 0
              : c.op == "<=" ? cmp <= 0
              : c.op == ">"  ? cmp > 0
              : c.op == ">=" ? cmp >= 0
                             : WildcardMatch(CodePoints(v), 0, CodePoints(c.value), 0);
    if (!ok) return false;
  }
  return true;
}

void FakeTable::RebuildView() {
  view_.clear();
  for (size_t i = 0; i < rows_.size(); ++i) {
    // view_ holds positions in rows_, which shift on every insert and erase, so each change to
    // rows or filter rebuilds it.
    if (Matches(rows_[i])) view_.push_back(static_cast<int>(i));
  }
  if (descending_) std::reverse(view_.begin(), view_.end());
}

// "Age>=30" gives field Age, ">=" and "30"; "Name LIKE 'A*'" gives Name, LIKE and A*. The name
// ends at the first blank, "<", ">" or "=".
FakeCondition FakeTable::ParseFilterLine(const std::string& line) const {
  auto malformed = [&line]() { return EEngineError("Malformed filter line: " + line); };
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  };
  skipBlanks();
  size_t nameStart = i;
  while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) && line[i] != '<' && line[i] != '>' &&
         line[i] != '=') {
    ++i;
  }
  std::string name = line.substr(nameStart, i - nameStart);
  if (name.empty()) throw malformed();
  skipBlanks();

  std::string op;
  // Two-character operators are tried first, so "<=" is not read as "<" followed by a value "=…".
  for (const char* candidate : {"<=", ">=", "<>", "<", ">", "="}) {
    if (line.compare(i, std::char_traits<char>::length(candidate), candidate) == 0) {
      op = candidate;
      break;
    }
  }
  // LIKE is matched without regard to case and must be followed by a blank, a quote or the end of
  // the line.
  if (op.empty() && i + 4 <= line.size() && SameText(line.substr(i, 4), "LIKE") &&
      (i + 4 == line.size() || line[i + 4] == ' ' || line[i + 4] == '\'')) {
    op = "LIKE";
  }
  if (op.empty()) throw malformed();
  i += op.size();
  skipBlanks();

  std::string value;
  if (i < line.size() && line[i] == '\'') {
    ++i;
    bool closed = false;
    while (i < line.size()) {
      if (line[i] == '\'') {
        // A doubled quote inside the value stands for one quote, so 'O''Brien' gives O'Brien.
        if (i + 1 < line.size() && line[i + 1] == '\'') {
          value.push_back('\'');
          i += 2;
          continue;
        }
        ++i;
        closed = true;
        break;
      }
      value.push_back(line[i++]);
    }
    skipBlanks();
    // After the closing quote only blanks may follow; an unclosed quote is also malformed.
    if (!closed || i != line.size()) throw malformed();
  } else {
    // A bare value loses trailing blanks and must be one word without blank, tab or quote; "= 30 "
    // gives "30".
    size_t end = line.find_last_not_of(" \t\r\n");
    if (end == std::string::npos || end < i) throw malformed();
    value = line.substr(i, end + 1 - i);
    if (value.find_first_of(" \t'") != std::string::npos) throw malformed();
  }

  // The field is looked up last, so a line that is both malformed and names an unknown field
  // reports that it is malformed.
  int field = FieldIndex(name);
  if (field < 0) throw EEngineError("Unknown field '" + name + "' in filter line: " + line);
  return FakeCondition{field, op, value};
}

}  // namespace qdb::test
