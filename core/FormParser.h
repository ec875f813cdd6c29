// The syntax of form files, parsed into a tree before anything is created, so
// that a malformed file builds no component at all. Internal to core.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qdb::form {

struct Property;

struct Item {
  std::vector<Property> props;
  int line = 0;
};

struct Value {
  enum Kind { Integer, Float, String, Ident, Set, List, Items, Binary } kind = Integer;
  std::int64_t integer = 0;
  double number = 0;
  std::string text;                 // String, Ident, Binary (bytes)
  std::vector<std::string> idents;  // Set
  std::vector<Value> list;          // List
  std::vector<Item> items;          // Items
  int line = 0;

  const char* KindName() const;
};

struct Property {
  std::string name;  // may be dotted: Font.Name, Items.Strings
  Value value;
  int line = 0;
};

struct Object {
  std::string name;
  std::string className;
  std::vector<Property> props;
  std::vector<Object> children;
  int line = 0;
};

// Parses one root object; raises EReadError "<source>, line N: reason".
Object Parse(const std::string& text, const std::string& sourceName);

// Text as a form file writes it: 'quoted' with '' for a quote, control
// characters as #N between quoted runs.
std::string QuoteString(const std::string& text);

}  // namespace qdb::form
