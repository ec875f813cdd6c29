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

}  // namespace qdb::storage
