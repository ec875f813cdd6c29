// Variant conversions and comparison; the rules are stated in Variant.h.
#include "core/Variant.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "core/Exceptions.h"

namespace qdb {
namespace {

std::string Trimmed(const std::string& text) {
  // Only spaces and tabs are trimmed. An all-blank text becomes empty and then fails to parse.
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Parses a whole text as a C-locale double; false when anything is left over.
bool ParseDouble(const std::string& text, double& out) {
  const std::string t = Trimmed(text);
  if (t.empty()) return false;
  const char* begin = t.data();
  // std::from_chars does not accept a leading plus sign, so one is skipped here. A minus sign is
  // handled by from_chars itself.
  if (*begin == '+') ++begin;
  auto [ptr, ec] = std::from_chars(begin, t.data() + t.size(), out);
  // Rejects out-of-range input and trailing characters such as "1.5x". It also rejects the
  // infinities and NaN that from_chars reads from "inf" or "nan".
  return ec == std::errc() && ptr == t.data() + t.size() && std::isfinite(out);
}

bool ParseInteger(const std::string& text, std::int32_t& out) {
  const std::string t = Trimmed(text);
  if (t.empty()) return false;
  const char* begin = t.data();
  if (*begin == '+') ++begin;
  auto [ptr, ec] = std::from_chars(begin, t.data() + t.size(), out);
  // from_chars into int32_t reports overflow, so "2147483648" fails while "-2147483648" parses.
  // "1.0" fails on the leftover ".0".
  return ec == std::errc() && ptr == t.data() + t.size();
}

bool EqualsNoCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  // Both strings must end together, so neither "tru" nor "truex" equals "true".
  return i == a.size() && b[i] == '\0';
}

}  // namespace

Variant Variant::Null() { return Variant(NullTag{}); }

// Relies on the Storage alternatives following the order of Type: monostate, NullTag, string,
// int32, bool, double, vector. Reordering either one breaks every switch on GetType.
Variant::Type Variant::GetType() const { return static_cast<Type>(value_.index()); }

const char* Variant::TypeName(Type type) {
  switch (type) {
    case Type::Unassigned: return "Unassigned";
    case Type::Null: return "Null";
    case Type::Text: return "Text";
    case Type::Integer: return "Integer";
    case Type::Boolean: return "Boolean";
    case Type::Double: return "Double";
    case Type::Array: return "Array";
  }
  return "Unknown";
}

void Variant::Fail(Type target) const {
  std::string message = "Could not convert variant of type (";
  message += TypeName(GetType());
  message += ") into type (";
  message += TypeName(target);
  message += ")";
  // Only a text source appends its content, for example: Could not convert variant of type (Text)
  // into type (Integer): 'abc'.
  if (const auto* text = std::get_if<std::string>(&value_)) message += ": '" + *text + "'";
  throw EConvertError(message);
}

std::string Variant::AsString() && {
  if (auto* text = std::get_if<std::string>(&value_)) return std::move(*text);
  // Casting to a const reference selects the const& overload for every type other than text.
  return static_cast<const Variant&>(*this).AsString();
}

std::string Variant::AsString() const& {
  switch (GetType()) {
    case Type::Unassigned: return {};
    case Type::Text: return std::get<std::string>(value_);
    case Type::Integer: return std::to_string(std::get<std::int32_t>(value_));
    case Type::Boolean: return std::get<bool>(value_) ? "True" : "False";
    case Type::Double: {
      // Plain decimals for the numbers people type; exponent form only for
      // magnitudes where decimals would be unreadable.
      const double d = std::get<double>(value_);
      const double magnitude = std::fabs(d);
      // Zero and values with 1e-6 <= |d| < 1e15 are written in fixed notation. Others use
      // to_chars' shortest form with an exponent. So 0.1 gives "0.1" and 1e20 gives "1e+20".
      const bool plain = magnitude == 0.0 || (magnitude >= 1e-6 && magnitude < 1e15);
      char buffer[400];
      auto [ptr, ec] = plain ? std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed)
                             : std::to_chars(buffer, buffer + sizeof buffer, d);
      return ec == std::errc() ? std::string(buffer, ptr) : std::string();
    }
    default: Fail(Type::Text);
  }
}

std::int32_t Variant::AsInteger() const {
  switch (GetType()) {
    case Type::Unassigned: return 0;
    case Type::Integer: return std::get<std::int32_t>(value_);
    case Type::Boolean: return std::get<bool>(value_) ? -1 : 0;
    case Type::Double: {
      // nearbyint uses the current rounding mode. Under the default round-to-nearest-even, 2.5
      // gives 2 and 3.5 gives 4.
      const double rounded = std::nearbyint(std::get<double>(value_));
      // The range test is negated so that NaN, which compares false with both bounds, also raises.
      if (!(rounded >= std::numeric_limits<std::int32_t>::min() &&
            rounded <= std::numeric_limits<std::int32_t>::max()))
        Fail(Type::Integer);
      return static_cast<std::int32_t>(rounded);
    }
    case Type::Text: {
      std::int32_t out = 0;
      if (!ParseInteger(std::get<std::string>(value_), out)) Fail(Type::Integer);
      return out;
    }
    default: Fail(Type::Integer);
  }
}

double Variant::AsDouble() const {
  switch (GetType()) {
    case Type::Unassigned: return 0.0;
    case Type::Integer: return std::get<std::int32_t>(value_);
    case Type::Boolean: return std::get<bool>(value_) ? -1.0 : 0.0;
    case Type::Double: return std::get<double>(value_);
    case Type::Text: {
      double out = 0;
      if (!ParseDouble(std::get<std::string>(value_), out)) Fail(Type::Double);
      return out;
    }
    default: Fail(Type::Double);
  }
}

bool Variant::AsBoolean() const {
  switch (GetType()) {
    case Type::Unassigned: return false;
    case Type::Integer: return std::get<std::int32_t>(value_) != 0;
    case Type::Boolean: return std::get<bool>(value_);
    case Type::Double: return std::get<double>(value_) != 0.0;
    case Type::Text: {
      const std::string t = Trimmed(std::get<std::string>(value_));
      // The text is trimmed first, so " TRUE " is true and "0.0" is false. Any other non-numeric
      // text, such as "yes", raises.
      if (EqualsNoCase(t, "true")) return true;
      if (EqualsNoCase(t, "false")) return false;
      double number = 0;
      if (!ParseDouble(t, number)) Fail(Type::Boolean);
      return number != 0.0;
    }
    default: Fail(Type::Boolean);
  }
}

const std::vector<Variant>& Variant::AsArray() const {
  if (const auto* items = std::get_if<std::vector<Variant>>(&value_)) return *items;
  // Fail never returns, so no return statement is needed after it.
  Fail(Type::Array);
}

bool operator==(const Variant& a, const Variant& b) {
  using T = Variant::Type;
  const T ta = a.GetType(), tb = b.GetType();
  const bool numA = ta == T::Integer || ta == T::Double;
  const bool numB = tb == T::Integer || tb == T::Double;
  // Integer and Double compare by numeric value, so Integer 2 equals Double 2.0.
  if (numA && numB) return a.AsDouble() == b.AsDouble();
  if (ta != tb) return false;
  // For the same type this is std::variant equality. For arrays it compares elements with this
  // operator, so the numeric rule also applies inside them.
  return a.value_ == b.value_;
}

}  // namespace qdb
