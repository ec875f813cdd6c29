// Filter lines: one condition each, `FieldName operator value`.
//
//  - FieldName is a bare name (up to the first blank or operator character)
//    or a double-quoted name ("Menu Desc", with "" for a quote inside).
//  - operator is =, <>, <, <=, >, >= or LIKE (any letter case).
//  - value is a single-quoted text ('it''s', '' for empty) or a bare word
//    (no blanks, quotes, =, < or >).
//    LIKE values match with * (any run of characters) and ? (exactly one);
//    every other character stands for itself.
//
// Values compare as stored: text against text, code point by code point,
// letter case significant, trailing blanks ignored.
#pragma once

#include <string>
#include <vector>

#include "storage/FieldList.h"

namespace qdb::storage {

enum class FilterOp { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual, Like };

struct FilterCondition {
  std::string line;  // as given, for messages
  std::string field;
  FilterOp op = FilterOp::Equal;
  std::string value;
};

// Parses one line; raises EEngineError naming the line and what is wrong.
FilterCondition ParseFilterLine(const std::string& line);

// A WHERE clause over the records table for a set of conditions (all must
// hold) and the texts to bind to its parameters, in order from 1. The clause
// names columns by position and holds no text from the conditions.
//
// A table store may build its own form of the conditions (a server's SQL):
// `conditions` keeps them as given, and `where` is empty exactly when there
// are none.
struct FilterSql {
  std::string where;  // empty when there are no conditions
  std::vector<std::string> params;
  std::vector<FilterCondition> conditions;
};

// The SQL of a comparison (" = ", " <> ", ...); nullptr for LIKE, whose
// form each store's SQL has its own way of writing.
const char* ComparisonSql(FilterOp op);

// Raises EEngineError naming the line whose field the table does not have.
FilterSql BuildFilterSql(const std::vector<FilterCondition>& conditions, const FieldList& fields);

}  // namespace qdb::storage
