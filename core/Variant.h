// Variant: the value type that crosses the engine interface and the field
// accessors. It holds nothing (unassigned), null, a text, a 32-bit integer, a
// boolean, a double, or an array of variants (lower bound 0, used for key
// lists).
//
// Conversion rules (each failing conversion raises EConvertError naming the
// source and the target type):
//  - Text -> Integer: only a decimal integer (optional sign, digits, optional
//    surrounding blanks) within the 32-bit range.
//  - Text -> Double: C-locale notation ("1.5", "-2e3"), whatever the locale.
//  - Text -> Boolean: "True" or "False" in any letter case, or a number
//    (zero is false, anything else true).
//  - Boolean -> Text: "True" / "False". Boolean -> number: true is -1, false
//    is 0 (the platform's convention for a boolean held as a number).
//  - Integer / Double -> Text: decimal text in C-locale notation; a double is
//    written in the shortest form that reads back to the same value, without
//    an exponent from 1e-6 up to 1e15 and with one ("1e+20") outside.
//  - Double -> Integer: rounded to the nearest integer (halves to even); out
//    of the 32-bit range raises.
//  - Integer / Double -> Boolean: zero is false, anything else true.
//  - Unassigned converts to "", 0, 0.0 and false. Null and arrays convert to
//    nothing: they raise.
//
// Comparison (operator==): texts compare exactly and case-sensitively;
// integers and doubles compare by numeric value; booleans compare with
// booleans; null equals null, unassigned equals unassigned; arrays compare
// element by element. Values of any other pair of types are unequal.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace qdb {

class Variant {
 public:
  enum class Type { Unassigned, Null, Text, Integer, Boolean, Double, Array };

  Variant() = default;
  Variant(const char* text) : value_(std::string(text)) {}
  Variant(std::string text) : value_(std::move(text)) {}
  Variant(std::int32_t number) : value_(number) {}
  Variant(bool flag) : value_(flag) {}
  Variant(double number) : value_(number) {}
  Variant(std::vector<Variant> items) : value_(std::move(items)) {}

  static Variant Null();
  static Variant Array(std::vector<Variant> items) { return Variant(std::move(items)); }

  Type GetType() const;
  bool IsNull() const { return GetType() == Type::Null; }
  bool IsUnassigned() const { return GetType() == Type::Unassigned; }
  bool IsEmptyOrNull() const { return IsNull() || IsUnassigned(); }

  std::string AsString() const&;
  // On a temporary, the text moves out instead of being copied.
  std::string AsString() &&;
  // The held text when the variant is a text, else null; lets a caller read
  // a text argument without copying it.
  const std::string* TextIf() const { return std::get_if<std::string>(&value_); }
  std::int32_t AsInteger() const;
  bool AsBoolean() const;
  double AsDouble() const;
  // The elements of an array variant; raises for any other type.
  const std::vector<Variant>& AsArray() const;

  // The name of a type as conversion errors show it ("Text", "Integer", ...).
  static const char* TypeName(Type type);

  friend bool operator==(const Variant& a, const Variant& b);
  friend bool operator!=(const Variant& a, const Variant& b) { return !(a == b); }

 private:
  struct NullTag {
    bool operator==(const NullTag&) const = default;
  };
  using Storage = std::variant<std::monostate, NullTag, std::string, std::int32_t, bool, double,
                               std::vector<Variant>>;
  explicit Variant(NullTag tag) : value_(tag) {}
  [[noreturn]] void Fail(Type target) const;

  Storage value_;
};

}  // namespace qdb
