// Blank tests shared by the bound controls and the dataset's collection of
// edited values: a field name or a text counts as blank when nothing but
// spaces and control characters remains once both ends are trimmed.
#pragma once

#include <string>

namespace qdb {

// True when every character is a space or a control character (code <= 32).
inline bool IsBlankText(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

}  // namespace qdb
