// Drawing of the move buttons' hands from a pixel map, so that the picture
// stays readable in the source and crisp at its one size.
#include "editor/HandGlyphs.h"

#include <QColor>
#include <QImage>
#include <array>
#include <string_view>

namespace qdb {

namespace {

// 'o' outline, 'w' skin, 'c' cuff, '.' ground.
constexpr std::array<std::string_view, kHandGlyphHeight> kHandUp = {
    "......oo........",
    ".....owwo.......",
    ".....owwo.......",
    ".....owwo.......",
    ".....owwo.......",
    ".....owwoooooo..",
    "..oo.owwowwowwo.",
    ".owwoowwowwowwoo",
    ".owwoowwwwwwwwwo",
    "..owwowwwwwwwwwo",
    "..owwwwwwwwwwwwo",
    "...owwwwwwwwwwo.",
    "...owwwwwwwwwwo.",
    "....owwwwwwwwo..",
    "....occcccccco..",
    "....occcccccco..",
    "....oooooooooo..",
};

constexpr bool RowsFit() {
  for (std::string_view row : kHandUp)
    if (row.size() != kHandGlyphWidth) return false;
  return true;
}
static_assert(RowsFit(), "every row of the hand is one glyph wide");

const QColor kGround(255, 0, 255);
const QColor kOutline(0, 0, 0);
const QColor kSkin(255, 222, 170);
const QColor kCuff(40, 70, 170);
const QColor kShadow(128, 128, 128);
const QColor kHighlight(255, 255, 255);

char PixelAt(bool pointingUp, int x, int y) {
  const int row = pointingUp ? y : kHandGlyphHeight - 1 - y;
  return kHandUp[static_cast<std::size_t>(row)][static_cast<std::size_t>(x)];
}

}  // namespace

void DrawHandGlyph(bool pointingUp, TBitmap& glyph) {
  QImage image(2 * kHandGlyphWidth, kHandGlyphHeight, QImage::Format_RGB32);
  image.fill(kGround);
  for (int y = 0; y < kHandGlyphHeight; ++y) {
    for (int x = 0; x < kHandGlyphWidth; ++x) {
      const char pixel = PixelAt(pointingUp, x, y);
      if (pixel == 'o') image.setPixelColor(x, y, kOutline);
      if (pixel == 'w') image.setPixelColor(x, y, kSkin);
      if (pixel == 'c') image.setPixelColor(x, y, kCuff);
    }
  }
  // The disabled look keeps only the dark lines: grey, over a white copy one
  // pixel down and right, as if pressed into the button face.
  const int left = kHandGlyphWidth;
  for (int y = 0; y < kHandGlyphHeight; ++y)
    for (int x = 0; x < kHandGlyphWidth; ++x)
      if (PixelAt(pointingUp, x, y) != '.' && PixelAt(pointingUp, x, y) != 'w' && x + 1 < kHandGlyphWidth &&
          y + 1 < kHandGlyphHeight)
        image.setPixelColor(left + x + 1, y + 1, kHighlight);
  for (int y = 0; y < kHandGlyphHeight; ++y)
    for (int x = 0; x < kHandGlyphWidth; ++x)
      if (PixelAt(pointingUp, x, y) == 'o' || PixelAt(pointingUp, x, y) == 'c')
        image.setPixelColor(left + x, y, kShadow);
  glyph.SetImage(image);
}

}  // namespace qdb
