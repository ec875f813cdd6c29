// Graphics: TColor to Qt colours (with the fixed system palette), fonts,
// pens, brushes, the canvas every custom-painted control draws on, and
// bitmaps read from and written to PNG files.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <functional>
#include <memory>
#include <string>

#include "core/Colors.h"
#include "core/Exceptions.h"
#include "core/Object.h"
#include "ui/UiTypes.h"

class QPainter;
class QPaintDevice;

namespace qdb {

// ---- colours ----

// Builds a TColor from its red, green and blue parts ($00BBGGRR).
constexpr TColor RGB(int r, int g, int b) { return static_cast<TColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16)); }

// System colours resolve from one fixed palette (the classic "standard"
// desktop scheme) so that a form looks the same on every machine:
//   clScrollBar, clBtnFace        RGB(212, 208, 200)
//   clBackground                  RGB(58, 110, 165)
//   clActiveCaption, clHighlight  RGB(10, 36, 106)
//   clWindow, clBtnHighlight, clHighlightText, captions' text  white
//   clWindowFrame, clWindowText, clBtnText, clInfoText, menu text  black
//   clBtnShadow, clGrayText       RGB(128, 128, 128)
//   clInfoBk                      RGB(255, 255, 225)
// ColorToRGB answers the plain $00BBGGRR value of any colour (a system
// colour resolved, others unchanged); clNone and clDefault answer themselves.
TColor ColorToRGB(TColor color);
// The Qt colour of a TColor; clNone is fully transparent.
QColor ColorToQColor(TColor color);
TColor QColorToColor(const QColor& color);

// ---- fonts ----

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = unsigned;  // bit n set: TFontStyle n present
enum TFontPitch { fpDefault, fpVariable, fpFixed };

constexpr int DEFAULT_CHARSET = 1;
// Names of character sets in form files (ANSI_CHARSET, CHINESEBIG5_CHARSET,
// ...). The character set is kept as a property; text is always Unicode.
const TIdentMap& CharsetIdents();

// A font. Height is the character height in pixels as a negative number (the
// usual form) or the cell height as a positive number; Size is in points at
// 96 pixels per inch (Size 8 is Height -11). Qt gets |Height| as its pixel
// size. The default font is "MS Sans Serif" 8 point, which the platform's
// font matching replaces (DejaVu Sans here) while the name is kept.
class TFont : public TPersistent {
  QDB_CLASS(TFont)

 public:
  static constexpr int PixelsPerInch = 96;

  TFont();

  const std::string& Name() const { return name_; }
  void SetName(const std::string& value);
  int Height() const { return height_; }
  void SetHeight(int value);
  int Size() const;
  void SetSize(int points);
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles value);
  bool HasStyle(TFontStyle s) const { return (style_ & (1u << s)) != 0; }
  TColor Color() const { return color_; }
  void SetColor(TColor value);
  int Charset() const { return charset_; }
  void SetCharset(int value);
  TFontPitch Pitch() const { return pitch_; }
  void SetPitch(TFontPitch value);

  // Copies every attribute of another TFont (one change notification).
  void Assign(const TPersistent* Source) override;
  bool SameAs(const TFont& other) const;

  QFont ToQFont() const;

  // Raised after any attribute changed.
  TNotifyEvent OnChange;

 private:
  void Changed();

  std::string name_ = "MS Sans Serif";
  int height_ = -11;
  TFontStyles style_ = 0;
  TColor color_ = clWindowText;
  int charset_ = DEFAULT_CHARSET;
  TFontPitch pitch_ = fpDefault;
};

enum TBrushStyle { bsSolid, bsClear };

class TBrush : public TPersistent {
  QDB_CLASS(TBrush)

 public:
  TColor Color() const { return color_; }
  void SetColor(TColor value) { color_ = value; }
  TBrushStyle Style() const { return style_; }
  void SetStyle(TBrushStyle value) { style_ = value; }
  void Assign(const TPersistent* Source) override;

 private:
  TColor color_ = clWhite;
  TBrushStyle style_ = bsSolid;
};

enum TPenStyle { psSolid, psDash, psDot, psClear };

class TPen : public TPersistent {
  QDB_CLASS(TPen)

 public:
  TColor Color() const { return color_; }
  void SetColor(TColor value) { color_ = value; }
  int Width() const { return width_; }
  void SetWidth(int value) { width_ = value < 1 ? 1 : value; }
  TPenStyle Style() const { return style_; }
  void SetStyle(TPenStyle value) { style_ = value; }
  void Assign(const TPersistent* Source) override;

 private:
  TColor color_ = clBlack;
  int width_ = 1;
  TPenStyle style_ = psSolid;
};

class TBitmap;

// A drawing surface over QPainter. A control's canvas draws only while the
// control paints (inside Paint); outside of it drawing does nothing, while
// TextWidth and TextHeight always answer, from the canvas font, exactly what
// TextOut will use. A bitmap's canvas draws straight into the bitmap.
//
// Coordinates are pixels from the top-left corner; a rectangle's Right and
// Bottom lie outside it.
class TCanvas {
 public:
  TCanvas() = default;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;
  ~TCanvas();

  TFont& Font() { return font_; }
  TBrush& Brush() { return brush_; }
  TPen& Pen() { return pen_; }

  int TextWidth(const std::string& text) const;
  // The height of a line of text (ascent plus descent) in the canvas font.
  int TextHeight(const std::string& text) const;
  // Draws text with its top-left corner at (x, y). With a solid brush the
  // text's box is filled with the brush colour first.
  void TextOut(int x, int y, const std::string& text);
  // As TextOut, clipped to rect; a solid brush fills the whole rect.
  void TextRect(const TRect& rect, int x, int y, const std::string& text);
  // Outline in the pen, filled with the brush; covers x1 .. x2-1, y1 .. y2-1.
  void Rectangle(int x1, int y1, int x2, int y2);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void FillRect(const TRect& rect);
  void FrameRect(const TRect& rect);
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  TPoint PenPos() const { return penPos_; }
  // Draws a bitmap with its top-left corner at (x, y), or stretched to rect.
  void Draw(int x, int y, const TBitmap& bitmap);
  void StretchDraw(const TRect& rect, const TBitmap& bitmap);

  // Binding: a control binds its painter for the length of a paint; a bitmap
  // binds itself as the device.
  void BeginPaint(QPainter* painter);
  void EndPaint();
  bool Painting() const { return painter_ != nullptr; }
  void SetDevice(QPaintDevice* device) { device_ = device; }

 private:
  // Runs a drawing step on the bound painter, or on a painter opened on the
  // device for this one step; does nothing when neither is there.
  void WithPainter(const std::function<void(QPainter&)>& draw);
  void ApplyPen(QPainter& p) const;

  TFont font_;
  TBrush brush_;
  TPen pen_;
  QPainter* painter_ = nullptr;
  QPaintDevice* device_ = nullptr;
  TPoint penPos_;
};

// A graphic that cannot be read or written.
class EInvalidGraphic : public Exception {
  using Exception::Exception;
};

// A bitmap: an image in memory that loads from and saves to image files
// (PNG; any format Qt reads loads), draws on a canvas and can be drawn on
// through its own canvas. In form files its Data property holds the PNG bytes.
class TBitmap : public TPersistent {
  QDB_CLASS(TBitmap)

 public:
  TBitmap();
  ~TBitmap() override;

  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }
  bool Empty() const { return image_.isNull(); }
  // Resizes to w x h, keeping what fits; new pixels are white.
  void SetSize(int w, int h);
  void SetWidth(int w) { SetSize(w, Height()); }
  void SetHeight(int h) { SetSize(Width(), h); }

  // Raise EInvalidGraphic naming the file when it cannot be read or written.
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;

  // The PNG bytes of the image (empty for an empty bitmap), and the reverse;
  // SetData raises EInvalidGraphic for bytes that are no image.
  std::string Data() const;
  void SetData(const std::string& bytes);

  // The colour of the bottom-left pixel: the colour a button glyph treats as
  // transparent.
  TColor TransparentColor() const;

  TCanvas& Canvas();
  const QImage& Image() const { return image_; }
  void SetImage(const QImage& image);

  void Assign(const TPersistent* Source) override;

  TNotifyEvent OnChange;

 private:
  void Changed();

  QImage image_;
  std::unique_ptr<TCanvas> canvas_;
};

// Draws a 3-D frame of the given width around rect (top and left edges in
// topLeft, bottom and right in bottomRight) and shrinks rect inside it.
void Frame3D(TCanvas& canvas, TRect& rect, TColor topLeft, TColor bottomRight, int width);

}  // namespace qdb
