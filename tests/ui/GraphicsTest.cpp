// Colours, fonts, bitmaps and canvas drawing.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "tests/ui/UiTestEnv.h"
#include "ui/Graphics.h"
#include "ui/Panels.h"
#include "ui/Render.h"

using namespace qdb;

namespace {

struct ColorCase {
  TColor color;
  int r, g, b;
};

TEST(Colors, TColorIsBlueGreenRedFromTheHighByteDown) {
  const ColorCase cases[] = {
      {static_cast<TColor>(0xF7D9CC), 0xCC, 0xD9, 0xF7},  // title cells
      {static_cast<TColor>(0xE1F5DC), 0xDC, 0xF5, 0xE1},  // stripes
      {static_cast<TColor>(0xE98B63), 0x63, 0x8B, 0xE9},  // focus row
      {static_cast<TColor>(0x78E7D9), 0xD9, 0xE7, 0x78},  // key fields
      {static_cast<TColor>(0xC0C0C0), 0xC0, 0xC0, 0xC0},  // silver
      {11859442, 242, 245, 180},                          // navigator panel
      {15310221, 141, 157, 233},                          // field count panel
      {clRed, 255, 0, 0},
      {clNavy, 0, 0, 128},
      {clBtnFace, 212, 208, 200},  // system colours come from the fixed palette
      {clWindow, 255, 255, 255},
      {clWindowText, 0, 0, 0},
  };
  for (const ColorCase& c : cases) {
    const QColor q = ColorToQColor(c.color);
    EXPECT_EQ(q, QColor(c.r, c.g, c.b)) << std::hex << c.color;
    EXPECT_EQ(RGB(c.r, c.g, c.b), ColorToRGB(c.color)) << std::hex << c.color;
  }
  EXPECT_EQ(ColorToQColor(clNone).alpha(), 0);
}

TEST(Fonts, SizeAndHeightConvertAtNinetySixPixelsPerInch) {
  const std::pair<int, int> cases[] = {{8, -11}, {10, -13}, {12, -16}, {4, -5}, {9, -12}};
  for (const auto& [size, height] : cases) {
    TFont f;
    f.SetSize(size);
    EXPECT_EQ(f.Height(), height) << size;
    f.SetHeight(height);
    EXPECT_EQ(f.Size(), size) << height;
  }
  TFont f;
  f.SetStyle((1u << fsBold) | (1u << fsItalic));
  f.SetHeight(-16);
  const QFont q = f.ToQFont();
  EXPECT_TRUE(q.bold());
  EXPECT_TRUE(q.italic());
  EXPECT_FALSE(q.underline());
  EXPECT_EQ(q.pixelSize(), 16);
}

TEST(Bitmaps, SaveToPngAndLoadBackKeepsThePixels) {
  QTemporaryDir dir;
  TBitmap bmp;
  bmp.SetSize(8, 4);
  bmp.Canvas().Brush().SetColor(clRed);
  bmp.Canvas().FillRect(Rect(0, 0, 4, 4));
  bmp.Canvas().Brush().SetColor(static_cast<TColor>(0xE98B63));
  bmp.Canvas().FillRect(Rect(4, 0, 8, 4));
  const std::string path = dir.filePath("glyph.png").toStdString();
  bmp.SaveToFile(path);

  TBitmap back;
  back.LoadFromFile(path);
  ASSERT_EQ(back.Width(), 8);
  ASSERT_EQ(back.Height(), 4);
  EXPECT_EQ(back.Image().pixelColor(1, 1), QColor(255, 0, 0));
  EXPECT_EQ(back.Image().pixelColor(6, 2), ColorToQColor(static_cast<TColor>(0xE98B63)));
  EXPECT_EQ(back.Data(), bmp.Data());

  TBitmap sheet;  // drawn onto another bitmap's canvas, offset
  sheet.SetSize(20, 10);
  sheet.Canvas().Draw(10, 3, back);
  EXPECT_EQ(sheet.Image().pixelColor(11, 4), QColor(255, 0, 0));
  EXPECT_EQ(sheet.Image().pixelColor(17, 6), ColorToQColor(static_cast<TColor>(0xE98B63)));
  EXPECT_EQ(sheet.Image().pixelColor(9, 4), QColor(255, 255, 255));
  EXPECT_THROW(back.LoadFromFile(dir.filePath("missing.png").toStdString()), EInvalidGraphic);
  EXPECT_THROW(back.SetData("not an image"), EInvalidGraphic);
}

// A panel that paints through its canvas the way the grid cells do.
class TSwatch : public TCustomPanel {
 public:
  using TCustomPanel::TCustomPanel;
  std::string text = "Wide text";
  int measured = 0;

 protected:
  void Paint() override {
    TCanvas& c = Canvas();
    c.Brush().SetColor(static_cast<TColor>(0xE1F5DC));
    c.Pen().SetColor(clSilver);
    c.Rectangle(0, 0, Width(), Height());
    c.Brush().SetColor(clRed);
    c.FillRect(Rect(10, 10, 20, 20));
    measured = c.TextWidth(text);
    c.Brush().SetStyle(bsClear);
    c.TextOut(30, 5, text);
  }
};

TEST(Canvas, DrawsRectanglesAndTextWhereAndHowTheControlAsks) {
  TSwatch panel(nullptr);
  panel.SetBounds(0, 0, 200, 30);
  panel.Font().SetHeight(-16);
  const QImage image = RenderControl(panel);
  EXPECT_EQ(image.pixelColor(0, 0), QColor(0xC0, 0xC0, 0xC0));    // the pen outlines
  EXPECT_EQ(image.pixelColor(199, 29), QColor(0xC0, 0xC0, 0xC0));  // ... up to the last pixel
  EXPECT_EQ(image.pixelColor(5, 5), QColor(0xDC, 0xF5, 0xE1));     // the brush fills
  EXPECT_EQ(image.pixelColor(15, 15), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(20, 20), QColor(0xDC, 0xF5, 0xE1));   // FillRect stops before Right/Bottom

  // The text ends where TextWidth said it would, in the control's font.
  EXPECT_EQ(panel.measured, panel.Canvas().TextWidth(panel.text));
  int lastDark = -1;
  for (int x = 30; x < 200; ++x)
    for (int y = 1; y < 29; ++y)
      if (image.pixelColor(x, y).lightness() < 100) lastDark = x;
  ASSERT_GT(lastDark, 30);
  EXPECT_LE(lastDark, 30 + panel.measured);
  EXPECT_GE(lastDark, 30 + panel.measured - 4);

  const int small = panel.Canvas().TextWidth(panel.text);
  panel.Font().SetHeight(-24);
  EXPECT_GT(panel.Canvas().TextWidth(panel.text), small);  // the canvas follows the font
}

// A title cell: the panel's own painting first, then a mark of its own.
class TTitleCell : public TCustomPanel {
 public:
  using TCustomPanel::TCustomPanel;

 protected:
  void Paint() override {
    TCustomPanel::Paint();
    Canvas().Brush().SetColor(clRed);
    Canvas().FillRect(Rect(Width() - 6, 2, Width() - 2, 6));
  }
};

TEST(Canvas, APanelSubclassCanPaintOnTopOfThePanelsOwnPainting) {
  TTitleCell cell(nullptr);
  cell.SetBounds(0, 0, 64, 26);
  cell.SetColor(static_cast<TColor>(0xF7D9CC));
  cell.SetBevelInner(bvLowered);
  const QImage image = RenderControl(cell);
  EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 255, 255));     // raised outer bevel: light top-left
  EXPECT_EQ(image.pixelColor(63, 25), QColor(128, 128, 128));   // and dark bottom-right
  EXPECT_EQ(image.pixelColor(1, 1), QColor(128, 128, 128));     // lowered inner bevel: dark top-left
  EXPECT_EQ(image.pixelColor(10, 13), QColor(0xCC, 0xD9, 0xF7));  // the colour fills the rest
  EXPECT_EQ(image.pixelColor(60, 3), QColor(255, 0, 0));        // the subclass's own mark
}

}  // namespace
