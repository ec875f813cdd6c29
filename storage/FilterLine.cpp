// Parsing filter lines and turning them into a parameterised WHERE clause.
#include "storage/FilterLine.h"

#include <cstring>

#include "core/Exceptions.h"
#include "storage/DataFile.h"
#include "storage/Text.h"

namespace qdb::storage {
namespace {

// Only space and tab count as blanks; any other character belongs to a name or value.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsOperatorChar(char c) { return c == '=' || c == '<' || c == '>'; }

class LineParser {
 public:
  explicit LineParser(const std::string& line) : line_(line) {}

  FilterCondition Parse() {
    FilterCondition condition;
    condition.line = line_;
    // The whole line is checked before any part of it is parsed; each Fail throws, so no later
    // step runs.
    if (!IsValidUtf8(line_)) Fail("it is not valid UTF-8 text");
    // SQLite compares texts only up to a NUL, so a value with one would
    // match what it does not hold; values cannot hold one either.
    if (line_.find('\0') != std::string::npos) Fail("it holds a NUL character, which no value can hold");
    SkipBlanks();
    if (AtEnd()) Fail("it is empty");
    condition.field = ParseFieldName();
    SkipBlanks();
    condition.op = ParseOperator();
    SkipBlanks();
    condition.value = ParseValue();
    SkipBlanks();
    // For example, "Code = A B" fails here, with "B" shown as the unexpected text.
    if (!AtEnd()) Fail("unexpected text after the value: '" + line_.substr(pos_) + "'");
    return condition;
  }

 private:
  [[noreturn]] void Fail(const std::string& reason) const {
    throw EEngineError("Filter line '" + line_ + "': " + reason);
  }
  bool AtEnd() const { return pos_ >= line_.size(); }
  void SkipBlanks() {
    while (!AtEnd() && IsBlank(line_[pos_])) ++pos_;
  }

  // Reads a text quoted with `quote`, where a doubled quote stands for one.
  std::string ParseQuoted(char quote, const char* what) {
    std::string text;
    // Steps over the opening quote, which the caller found at pos_.
    ++pos_;
    for (;;) {
      if (AtEnd()) Fail(std::string("the ") + what + " has no closing quote");
      const char c = line_[pos_++];
      if (c != quote) {
        text += c;
      } else if (!AtEnd() && line_[pos_] == quote) {
        text += quote;
        ++pos_;
      } else {
        return text;
      }
    }
  }

  std::string ParseFieldName() {
    // Parse has checked AtEnd before this call, so line_[pos_] is in range.
    if (line_[pos_] == '"') {
      std::string name = ParseQuoted('"', "field name");
      if (name.empty()) Fail("the field name is empty");
      return name;
    }
    const std::size_t start = pos_;
    while (!AtEnd() && !IsBlank(line_[pos_]) && !IsOperatorChar(line_[pos_])) ++pos_;
    if (pos_ == start) Fail("it has no field name before the operator");
    return line_.substr(start, pos_ - start);
  }

  FilterOp ParseOperator() {
    static const struct {
      const char* text;
      FilterOp op;
    } kSymbols[] = {{"<>", FilterOp::NotEqual},   {"<=", FilterOp::LessOrEqual}, {">=", FilterOp::GreaterOrEqual},
                    {"=", FilterOp::Equal},       {"<", FilterOp::Less},         {">", FilterOp::Greater}};
    for (const auto& symbol : kSymbols) {
      if (line_.compare(pos_, std::strlen(symbol.text), symbol.text) == 0) {
        pos_ += std::strlen(symbol.text);
        return symbol.op;
      }
    }
    if (line_.size() - pos_ >= 4) {
      std::string word = line_.substr(pos_, 4);
      for (char& c : word)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      // LIKE counts only when the line ends after it or a blank or quote follows, so "like'A*'" is
      // the operator but "LIKEX" is not.
      const bool separated = line_.size() - pos_ == 4 || IsBlank(line_[pos_ + 4]) || line_[pos_ + 4] == '\'';
      if (word == "LIKE" && separated) {
        pos_ += 4;
        return FilterOp::Like;
      }
    }
    if (AtEnd()) Fail("it has no operator (expected =, <>, <, <=, >, >= or LIKE)");
    Fail("unknown operator at '" + line_.substr(pos_) + "' (expected =, <>, <, <=, >, >= or LIKE)");
  }

  std::string ParseValue() {
    if (AtEnd()) Fail("it has no value after the operator");
    if (line_[pos_] == '\'') return ParseQuoted('\'', "value");
    const std::size_t start = pos_;
    while (!AtEnd() && !IsBlank(line_[pos_])) {
      // A bare value with a quote or operator character is refused, so "Code = A=B" is not read as
      // a value with a second comparison.
      if (line_[pos_] == '\'' || IsOperatorChar(line_[pos_]))
        Fail(std::string("a bare value must not hold ") + line_[pos_] + "; quote the whole value");
      ++pos_;
    }
    return line_.substr(start, pos_ - start);
  }

  // Refers to the caller's line, so the parser must not outlive it; ParseFilterLine parses at once
  // and keeps nothing.
  const std::string& line_;
  std::size_t pos_ = 0;
};

// A LIKE pattern as a GLOB pattern: * and ? keep their meaning; a bracket,
// which GLOB would read as a character class, is matched literally.
std::string LikeToGlob(const std::string& pattern) {
  std::string glob;
  for (const char c : pattern) {
    // "[" becomes "[[]", a character class that holds only the bracket, so "a[1]*" becomes
    // "a[[]1]*".
    if (c == '[')
      glob += "[[]";
    else
      glob += c;
  }
  return glob;
}

// LIKE turns into GLOB, which matches with letter case significant and with * and ?, as filter
// lines require.
const char* SqlOperator(FilterOp op) { return op == FilterOp::Like ? " GLOB " : ComparisonSql(op); }

}  // namespace

const char* ComparisonSql(FilterOp op) {
  switch (op) {
    case FilterOp::Equal: return " = ";
    case FilterOp::NotEqual: return " <> ";
    case FilterOp::Less: return " < ";
    case FilterOp::LessOrEqual: return " <= ";
    case FilterOp::Greater: return " > ";
    case FilterOp::GreaterOrEqual: return " >= ";
    case FilterOp::Like: return nullptr;
  }
  // Reached only for a value outside the enum's named cases.
  return nullptr;
}

FilterCondition ParseFilterLine(const std::string& line) { return LineParser(line).Parse(); }

FilterSql BuildFilterSql(const std::vector<FilterCondition>& conditions, const FieldList& fields) {
  FilterSql sql;
  for (const FilterCondition& condition : conditions) {
    // IndexOf ignores ASCII letter case, so a condition on "code" finds the field "Code".
    const int position = fields.IndexOf(condition.field);
    if (position < 0)
      throw EEngineError("Filter line '" + condition.line + "': the table has no field '" + condition.field + "'");
    if (!sql.where.empty()) sql.where += " AND ";
    // The column is named by its position and the value goes in as a parameter, so no text of the
    // condition reaches the SQL.
    sql.where += ColumnName(position);
    sql.where += SqlOperator(condition.op);
    sql.where += "?";
    // Trailing blanks of the value are dropped before it is bound, in keeping with trailing blanks
    // being ignored when values compare.
    const std::string value(StripTrailingBlanks(condition.value));
    sql.params.push_back(condition.op == FilterOp::Like ? LikeToGlob(value) : value);
  }
  // The conditions are kept as given for stores that build their own form of them.
  sql.conditions = conditions;
  return sql;
}

}  // namespace qdb::storage
