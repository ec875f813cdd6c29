// What the engine object's files share: reading call arguments, and the
// guard that keeps the last error text of a failing call.
#pragma once

#include <string>
#include <string_view>

#include "core/Exceptions.h"
#include "core/Variant.h"
#include "storage/Engine.h"
#include "storage/Text.h"

namespace qdb::storage {

inline std::string ArgText(const Variant& value, const char* what) {
  try {
    return value.AsString();
  } catch (const EConvertError& error) {
    throw EEngineError(std::string(what) + ": " + error.Message());
  }
}

// A name argument's text; a text variant is read in place, without a copy
// (field lookups by name run for every field of every record read).
inline std::string_view NameArg(const Variant& value, std::string& scratch, const char* what) {
  if (const std::string* text = value.TextIf()) return *text;
  scratch = ArgText(value, what);
  return scratch;
}

inline int ArgInt(const Variant& value, const char* what) {
  try {
    return value.AsInteger();
  } catch (const EConvertError& error) {
    throw EEngineError(std::string(what) + ": " + error.Message());
  }
}

inline bool ArgBool(const Variant& value, const char* what) {
  try {
    return value.AsBoolean();
  } catch (const EConvertError& error) {
    throw EEngineError(std::string(what) + ": " + error.Message());
  }
}

// Runs body; an engine error it raises becomes the last error text and goes
// on to the caller, with the control characters that names, values, lines
// and paths brought into it escaped (a message may reach a terminal).
template <class Body>
auto Engine::Guard(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const EEngineError& error) {
    lastError_ = Printable(error.Message());
    if (lastError_ == error.Message()) throw;
    throw EEngineError(lastError_);
  }
}

}  // namespace qdb::storage
