// The navigator's own button pictures, drawn in code: for each button one
// bitmap holding two 16 x 16 images side by side, the enabled look and the
// embossed grey disabled look, on a magenta ground that the button treats as
// transparent (the colour of the bottom-left pixel).
#pragma once

#include "controls/UQuorvelDBNavigator.h"
#include "ui/Graphics.h"

namespace qdb {

constexpr int kNavGlyphSize = 16;

// Replaces glyph's image with the picture of that button.
void DrawNavGlyph(TNavButton which, TBitmap& glyph);

}  // namespace qdb
