// Text rules of the storage engine: values are UTF-8, sizes count code
// points, trailing blanks are padding and never stored.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qdb::storage {

// Whether text is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// The number of code points in well-formed UTF-8 text.
std::size_t CodePointCount(std::string_view text);

// The text without its trailing blanks (spaces); leading blanks stay.
std::string_view StripTrailingBlanks(std::string_view text);

// Removes the first `count` code points of text (fewer when it is shorter)
// and answers them.
std::string_view TakeCodePoints(std::string_view& text, std::size_t count);

// Whether text holds a control character (below U+0020, U+007F to U+009F).
bool HasControlCharacter(std::string_view text);

// The text as a message may show it on a terminal or in a dialog: control
// characters become escapes (\t, \n, \r, \xHH for the others below
// U+0020 and U+007F, \u0080 ... \u009F), and so does every byte that is not
// part of well-formed UTF-8 (\xHH). Everything else, backslashes included,
// stays as it is, so showing a shown text again changes nothing.
std::string Printable(std::string_view text);

}  // namespace qdb::storage
