// The pictures on the navigator's buttons, drawn in code: one strip per
// button holding the normal look and the disabled look side by side, on a
// background of the strip's bottom-left colour (which buttons show as
// transparent).
#pragma once

#include <QImage>

#include "dbctrls/DBNavigator.h"

namespace qdb {

// Width and height of one look; the strip is twice as wide.
constexpr int NavGlyphSize = 16;

QImage NavigatorGlyph(TNavigateBtn button);

}  // namespace qdb
