// The pictures of the fields editor's move buttons: a hand pointing up and
// one pointing down, each a bitmap of two images side by side (the enabled
// look and the embossed grey disabled look) on a magenta ground that the
// button treats as transparent.
#pragma once

#include "ui/Graphics.h"

namespace qdb {

inline constexpr int kHandGlyphWidth = 16;
inline constexpr int kHandGlyphHeight = 17;

// Replaces glyph's image with the hand pointing up (or down).
void DrawHandGlyph(bool pointingUp, TBitmap& glyph);

}  // namespace qdb
