// The in-memory table behind the recording fake engine: field definitions,
// stored rows in key order, and the view of them in the current order
// (descending, filtered) that record numbers count.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qdb::test {

struct FakeField {
  std::string name;
  int size = 10;
  bool key = false;
  bool notNull = false;  // added with AllowNull false
};

struct FakeRow {
  std::int64_t id = 0;              // stable identity, also the insertion order
  int version = 1;                  // raised by every change, as another user would see it
  std::vector<std::string> values;  // in field order, without trailing blanks
};

// One filter condition: field, operator ("=", "<>", "<", "<=", ">", ">=",
// "LIKE") and the value compared with.
struct FakeCondition {
  int field = 0;
  std::string op;
  std::string value;
};

// Number of Unicode code points in a UTF-8 text.
int Utf8Length(const std::string& text);
// `count` code points of a UTF-8 text from code point `start` (fewer at its end).
std::string Utf8Mid(const std::string& text, int start, int count);
// The text without trailing blanks (the padding of a record text).
std::string TrimRight(std::string text);

class FakeTable {
 public:
  // Replaces the definition and drops every row.
  void Define(std::vector<FakeField> fields);
  // Appends a field; stored rows get an empty value for it.
  void AddField(FakeField field);
  const std::vector<FakeField>& Fields() const { return fields_; }
  // Index of a field, names compared without regard to letter case; -1 when unknown.
  int FieldIndex(const std::string& name) const;

  // Checks a row about to be stored (blank key or not-null fields, duplicate
  // key, except against the row `self`); answers the error text or "".
  std::string CheckRow(const std::vector<std::string>& values, std::int64_t self = -1) const;
  // Stores a row at its place in key order; answers its id. No checks.
  std::int64_t Insert(std::vector<std::string> values);
  void Update(std::int64_t id, std::vector<std::string> values);
  void Remove(std::int64_t id);
  // The stored row with that id, or nullptr when it is gone.
  const FakeRow* Find(std::int64_t id) const;

  // The view: stored order or its reverse, keeping only the rows that meet
  // every condition when filtered.
  void SetDescending(bool value);
  bool Descending() const { return descending_; }
  void SetFilter(bool filtered, std::vector<FakeCondition> conditions);
  int Count() const { return static_cast<int>(view_.size()); }
  // The row numbered recNo (1 .. Count()).
  const FakeRow& At(int recNo) const;
  // The record number of a row in the view; -1 when it is not in the view.
  int RecNoOf(std::int64_t id) const;

  // Parses "FieldName operator value" (value single-quoted with '' for a
  // quote, or a bare word). Raises EEngineError naming the line when it is
  // malformed or names an unknown field.
  FakeCondition ParseFilterLine(const std::string& line) const;

 private:
  bool KeyLess(const FakeRow& a, const FakeRow& b) const;
  bool Matches(const FakeRow& row) const;
  void RebuildView();

  std::vector<FakeField> fields_;
  std::vector<FakeRow> rows_;  // key order, then insertion order
  std::vector<int> view_;      // indexes into rows_
  std::int64_t nextId_ = 1;
  bool descending_ = false;
  bool filtered_ = false;
  std::vector<FakeCondition> conditions_;
};

}  // namespace qdb::test
