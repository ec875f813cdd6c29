// Colours, fonts, pens, brushes, the canvas and bitmaps.
#include "ui/Graphics.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QPainter>
#include <array>
#include <cmath>

#include "core/ClassBuilder.h"

namespace qdb {

// ---- colours ----

namespace {

// The system palette, indexed by the system colour's number.
constexpr std::array<TColor, 25> kSystemPalette = {
    RGB(212, 208, 200),  // 0 scroll bar
    RGB(58, 110, 165),   // 1 desktop
    RGB(10, 36, 106),    // 2 active caption
    RGB(128, 128, 128),  // 3 inactive caption
    RGB(212, 208, 200),  // 4 menu
    RGB(255, 255, 255),  // 5 window
    RGB(0, 0, 0),        // 6 window frame
    RGB(0, 0, 0),        // 7 menu text
    RGB(0, 0, 0),        // 8 window text
    RGB(255, 255, 255),  // 9 caption text
    RGB(212, 208, 200),  // 10 active border
    RGB(212, 208, 200),  // 11 inactive border
    RGB(128, 128, 128),  // 12 application workspace
    RGB(10, 36, 106),    // 13 highlight
    RGB(255, 255, 255),  // 14 highlight text
    RGB(212, 208, 200),  // 15 button face
    RGB(128, 128, 128),  // 16 button shadow
    RGB(128, 128, 128),  // 17 grey text
    RGB(0, 0, 0),        // 18 button text
    RGB(212, 208, 200),  // 19 inactive caption text
    RGB(255, 255, 255),  // 20 button highlight
    RGB(64, 64, 64),     // 21 3-D dark shadow
    RGB(212, 208, 200),  // 22 3-D light
    RGB(0, 0, 0),        // 23 tooltip text
    RGB(255, 255, 225),  // 24 tooltip background
};

}  // namespace

// A colour whose top byte is all ones names a system colour, and its low byte indexes
// kSystemPalette; an index past the table gives clBlack. Any other colour is returned unchanged,
// so ColorToRGB is a no-op on plain RGB values.
TColor ColorToRGB(TColor color) {
  if ((static_cast<std::uint32_t>(color) & 0xFF000000u) == 0xFF000000u) {
    const std::size_t index = static_cast<std::uint32_t>(color) & 0xFFu;
    return index < kSystemPalette.size() ? kSystemPalette[index] : clBlack;
  }
  return color;
}

// clNone becomes a fully transparent QColor, and clDefault is drawn as clWindow. For other colours
// the low byte is red, the next is green and the third is blue, after any system colour is
// resolved through ColorToRGB.
QColor ColorToQColor(TColor color) {
  if (color == clNone) return QColor(0, 0, 0, 0);
  if (color == clDefault) color = clWindow;
  const auto rgb = static_cast<std::uint32_t>(ColorToRGB(color));
  return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>((rgb >> 16) & 0xFF));
}

// Only a fully transparent QColor maps back to clNone; any other alpha is dropped, so a
// half-transparent colour comes back opaque.
TColor QColorToColor(const QColor& color) {
  if (color.alpha() == 0) return clNone;
  return RGB(color.red(), color.green(), color.blue());
}

// ---- fonts ----

namespace {
const TEnumInfo& FontStyleNames() {
  static const TEnumInfo info{{"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}};
  return info;
}
const TEnumInfo& FontPitchNames() {
  static const TEnumInfo info{{"fpDefault", "fpVariable", "fpFixed"}};
  return info;
}
const TEnumInfo& BrushStyleNames() {
  static const TEnumInfo info{{"bsSolid", "bsClear"}};
  return info;
}
const TEnumInfo& PenStyleNames() {
  static const TEnumInfo info{{"psSolid", "psDash", "psDot", "psClear"}};
  return info;
}
}  // namespace

// Lets form files name a Charset value by its identifier instead of the bare number.
const TIdentMap& CharsetIdents() {
  static const TIdentMap map{{
      {"ANSI_CHARSET", 0},         {"DEFAULT_CHARSET", 1},    {"SYMBOL_CHARSET", 2},
      {"MAC_CHARSET", 77},         {"SHIFTJIS_CHARSET", 128}, {"HANGEUL_CHARSET", 129},
      {"JOHAB_CHARSET", 130},      {"GB2312_CHARSET", 134},   {"CHINESEBIG5_CHARSET", 136},
      {"GREEK_CHARSET", 161},      {"TURKISH_CHARSET", 162},  {"VIETNAMESE_CHARSET", 163},
      {"HEBREW_CHARSET", 177},     {"ARABIC_CHARSET", 178},   {"BALTIC_CHARSET", 186},
      {"RUSSIAN_CHARSET", 204},    {"THAI_CHARSET", 222},     {"EASTEUROPE_CHARSET", 238},
      {"OEM_CHARSET", 255},
  }};
  return map;
}

// Form files write every font attribute (none has a default), Size excepted:
// it is Height in other units.
const TClassInfo& TFont::StaticClass() {
  static const TClassInfo info =
      TClassBuilder<TFont>("TFont", &TPersistent::StaticClass())
          .Int("Charset", &TFont::Charset, &TFont::SetCharset, std::nullopt, &CharsetIdents())
          .Int("Color", &TFont::Color, &TFont::SetColor, std::nullopt, &ColorIdents())
          .Int("Height", &TFont::Height, &TFont::SetHeight)
          .Str("Name", &TFont::Name, &TFont::SetName)
          .Enum("Pitch", FontPitchNames(), &TFont::Pitch, &TFont::SetPitch, fpDefault)
          .Int("Size", &TFont::Size, &TFont::SetSize)
          .StoredIf([](const TFont&) { return false; })
          .Set("Style", FontStyleNames(), &TFont::Style, &TFont::SetStyle, std::nullopt)
          .Build();
  return info;
}

TFont::TFont() = default;

// Each setter returns early on an unchanged value, so OnChange fires only for a real change.
void TFont::SetName(const std::string& value) {
  if (value == name_) return;
  name_ = value;
  Changed();
}

void TFont::SetHeight(int value) {
  if (value == height_) return;
  height_ = value;
  Changed();
}

// The sign is flipped because Height is stored negative for a size in points. For example, Height
// -13 at 96 pixels per inch gives 9.75, which rounds to 10.
int TFont::Size() const {
  // Points = -Height * 72 / 96, rounded to the nearest point.
  const double points = -static_cast<double>(height_) * 72.0 / PixelsPerInch;
  return static_cast<int>(std::lround(points));
}

void TFont::SetSize(int points) {
  // Inverse of Size: 10 points at 96 pixels per inch gives Height -13 (13.33 rounded). A size
  // round-trips, but Size then SetSize can change a Height that does not fall on a whole point.
  SetHeight(-static_cast<int>(std::lround(static_cast<double>(points) * PixelsPerInch / 72.0)));
}

void TFont::SetStyle(TFontStyles value) {
  if (value == style_) return;
  style_ = value;
  Changed();
}

void TFont::SetColor(TColor value) {
  if (value == color_) return;
  color_ = value;
  Changed();
}

void TFont::SetCharset(int value) {
  if (value == charset_) return;
  charset_ = value;
  Changed();
}

void TFont::SetPitch(TFontPitch value) {
  if (value == pitch_) return;
  pitch_ = value;
  Changed();
}

// The SameAs check means assigning an equal font raises no OnChange. Otherwise all six fields are
// copied first and Changed runs once, so a handler never sees a half-copied font. A source that is
// not a TFont goes to TPersistent::Assign.
void TFont::Assign(const TPersistent* Source) {
  if (auto* f = dynamic_cast<const TFont*>(Source)) {
    if (SameAs(*f)) return;
    name_ = f->name_;
    height_ = f->height_;
    style_ = f->style_;
    color_ = f->color_;
    charset_ = f->charset_;
    pitch_ = f->pitch_;
    Changed();
    return;
  }
  TPersistent::Assign(Source);
}

bool TFont::SameAs(const TFont& f) const {
  return name_ == f.name_ && height_ == f.height_ && style_ == f.style_ && color_ == f.color_ &&
         charset_ == f.charset_ && pitch_ == f.pitch_;
}

// Positive and negative Height give the same pixel size, and a Height of 0 still yields a 1-pixel
// font because Qt needs a positive size. The style hint lets Qt pick a monospace or sans-serif
// family when the name is not installed.
QFont TFont::ToQFont() const {
  QFont f(QString::fromStdString(name_));
  f.setStyleHint(pitch_ == fpFixed ? QFont::TypeWriter : QFont::SansSerif);
  f.setPixelSize(std::max(1, std::abs(height_)));
  f.setBold(HasStyle(fsBold));
  f.setItalic(HasStyle(fsItalic));
  f.setUnderline(HasStyle(fsUnderline));
  f.setStrikeOut(HasStyle(fsStrikeOut));
  if (pitch_ == fpFixed) f.setFixedPitch(true);
  return f;
}

void TFont::Changed() {
  if (OnChange) OnChange(this);
}

// ---- brush and pen ----

const TClassInfo& TBrush::StaticClass() {
  static const TClassInfo info = TClassBuilder<TBrush>("TBrush", &TPersistent::StaticClass())
                                     .Int("Color", &TBrush::Color, &TBrush::SetColor, clWhite, &ColorIdents())
                                     .Enum("Style", BrushStyleNames(), &TBrush::Style, &TBrush::SetStyle, bsSolid)
                                     .Build();
  return info;
}

void TBrush::Assign(const TPersistent* Source) {
  if (auto* b = dynamic_cast<const TBrush*>(Source)) {
    color_ = b->color_;
    style_ = b->style_;
    return;
  }
  TPersistent::Assign(Source);
}

const TClassInfo& TPen::StaticClass() {
  static const TClassInfo info = TClassBuilder<TPen>("TPen", &TPersistent::StaticClass())
                                     .Int("Color", &TPen::Color, &TPen::SetColor, clBlack, &ColorIdents())
                                     .Enum("Style", PenStyleNames(), &TPen::Style, &TPen::SetStyle, psSolid)
                                     .Int("Width", &TPen::Width, &TPen::SetWidth, 1)
                                     .Build();
  return info;
}

void TPen::Assign(const TPersistent* Source) {
  if (auto* p = dynamic_cast<const TPen*>(Source)) {
    color_ = p->color_;
    width_ = p->width_;
    style_ = p->style_;
    return;
  }
  TPersistent::Assign(Source);
}

// ---- canvas ----

TCanvas::~TCanvas() = default;

void TCanvas::BeginPaint(QPainter* painter) { painter_ = painter; }
void TCanvas::EndPaint() { painter_ = nullptr; }

// Inside BeginPaint/EndPaint the shared painter's state is saved and restored, so the clip, pen
// and font each drawing call sets do not leak into the next. Otherwise a painter is opened on
// device_ for this one call. Without a device, or when the painter cannot begin (as on an empty
// image), nothing is drawn.
void TCanvas::WithPainter(const std::function<void(QPainter&)>& draw) {
  if (painter_) {
    painter_->save();
    draw(*painter_);
    painter_->restore();
    return;
  }
  if (!device_) return;
  QPainter p(device_);
  if (!p.isActive()) return;
  draw(p);
}

// psClear removes the pen entirely. The other styles map to Qt line styles, and the mitre join
// keeps rectangle corners square.
void TCanvas::ApplyPen(QPainter& p) const {
  if (pen_.Style() == psClear) {
    p.setPen(Qt::NoPen);
    return;
  }
  QPen pen(ColorToQColor(pen_.Color()));
  pen.setWidth(pen_.Width());
  pen.setStyle(pen_.Style() == psDash ? Qt::DashLine : pen_.Style() == psDot ? Qt::DotLine : Qt::SolidLine);
  pen.setJoinStyle(Qt::MiterJoin);
  p.setPen(pen);
}

int TCanvas::TextWidth(const std::string& text) const {
  return QFontMetrics(font_.ToQFont()).horizontalAdvance(QString::fromStdString(text));
}

// Only the font decides the result; the text argument is not read.
int TCanvas::TextHeight(const std::string&) const {
  const QFontMetrics m(font_.ToQFont());
  return m.ascent() + m.descent();
}

// The filled box is exactly the text's extent from the font metrics. Afterwards the pen position
// sits at the text's right end on the same top line, so successive TextOut calls can chain from
// PenPos.
void TCanvas::TextOut(int x, int y, const std::string& text) {
  const int w = TextWidth(text);
  const int h = TextHeight(text);
  TextRect(Rect(x, y, x + w, y + h), x, y, text);
  penPos_ = TPoint{x + w, y};
}

// The clip intersects with any clip already set, so text never spills outside rect. The background
// is filled only for a solid brush, and y is the top of the text, so the baseline goes ascent
// pixels lower.
void TCanvas::TextRect(const TRect& rect, int x, int y, const std::string& text) {
  WithPainter([&](QPainter& p) {
    const QRect box(rect.Left, rect.Top, rect.Width(), rect.Height());
    p.setClipRect(box, Qt::IntersectClip);
    if (brush_.Style() == bsSolid) p.fillRect(box, ColorToQColor(brush_.Color()));
    const QFont qf = font_.ToQFont();
    p.setFont(qf);
    p.setPen(ColorToQColor(font_.Color()));
    p.drawText(QPoint(x, y + QFontMetrics(qf).ascent()), QString::fromStdString(text));
  });
}

// Coordinates are exclusive on the right and bottom; an empty or inverted rectangle draws nothing.
// The outline rectangle is one pixel smaller because Qt's drawRect covers width+1 pixels. For
// (0,0,10,10), the fill covers columns 0 to 9 and the outline sits on columns 0 and 9.
void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (x2 <= x1 || y2 <= y1) return;
  WithPainter([&](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, false);
    if (brush_.Style() == bsSolid) p.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), ColorToQColor(brush_.Color()));
    if (pen_.Style() != psClear) {
      ApplyPen(p);
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
    }
  });
}

// A clear brush or an empty rectangle draws nothing.
void TCanvas::FillRect(const TRect& r) {
  if (r.Width() <= 0 || r.Height() <= 0 || brush_.Style() == bsClear) return;
  WithPainter([&](QPainter& p) { p.fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), ColorToQColor(brush_.Color())); });
}

// The outline takes the brush colour, not the pen, and is always one pixel wide; the same
// one-pixel shrink as in Rectangle keeps it inside r.
void TCanvas::FrameRect(const TRect& r) {
  if (r.Width() <= 0 || r.Height() <= 0) return;
  WithPainter([&](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(ColorToQColor(brush_.Color()));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
  });
}

void TCanvas::MoveTo(int x, int y) { penPos_ = TPoint{x, y}; }

// The start point is captured before drawing, and the pen position moves only afterwards, so a
// series of LineTo calls draws a connected path.
void TCanvas::LineTo(int x, int y) {
  const TPoint from = penPos_;
  WithPainter([&](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, false);
    ApplyPen(p);
    p.drawLine(from.X, from.Y, x, y);
  });
  penPos_ = TPoint{x, y};
}

void TCanvas::Draw(int x, int y, const TBitmap& bitmap) {
  if (bitmap.Empty()) return;
  WithPainter([&](QPainter& p) { p.drawImage(QPoint(x, y), bitmap.Image()); });
}

void TCanvas::StretchDraw(const TRect& r, const TBitmap& bitmap) {
  if (bitmap.Empty()) return;
  WithPainter([&](QPainter& p) { p.drawImage(QRect(r.Left, r.Top, r.Width(), r.Height()), bitmap.Image()); });
}

// Each pass draws one ring, top and left in topLeft and bottom and right in bottomRight, then
// shrinks rect by a pixel on every side. On return, rect is the area inside the frame. Example:
// (0,0,4,4) with width 3 draws rings at 0–3 and 1–2, leaves (2,2,2,2), and the third pass stops
// because the rect has collapsed. The caller's pen is restored at the end.
void Frame3D(TCanvas& canvas, TRect& rect, TColor topLeft, TColor bottomRight, int width) {
  TPen saved;
  saved.Assign(&canvas.Pen());
  canvas.Pen().SetWidth(1);
  canvas.Pen().SetStyle(psSolid);
  for (int i = 0; i < width; ++i) {
    const int l = rect.Left, t = rect.Top, r = rect.Right - 1, b = rect.Bottom - 1;
    if (r < l || b < t) break;
    canvas.Pen().SetColor(topLeft);
    canvas.MoveTo(l, b);
    canvas.LineTo(l, t);
    canvas.LineTo(r, t);
    canvas.Pen().SetColor(bottomRight);
    canvas.MoveTo(r, t);
    canvas.LineTo(r, b);
    canvas.LineTo(l, b);
    rect = Rect(rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1);
  }
  canvas.Pen().Assign(&saved);
}

// ---- bitmap ----

const TClassInfo& TBitmap::StaticClass() {
  static const TClassInfo info =
      TClassBuilder<TBitmap>("TBitmap", &TPersistent::StaticClass()).Binary("Data", &TBitmap::Data, &TBitmap::SetData).Build();
  return info;
}

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

// Negative sizes clamp to 0, and either dimension at 0 empties the image. Otherwise a new white
// image gets the old pixels at its top-left corner, cropped if smaller. Going from 10x10 to 20x5
// keeps the top 5 rows, and the new columns 10–19 are white. An unchanged size returns without
// OnChange.
void TBitmap::SetSize(int w, int h) {
  w = std::max(0, w);
  h = std::max(0, h);
  if (w == Width() && h == Height()) return;
  if (w == 0 || h == 0) {
    image_ = QImage();
  } else {
    QImage next(w, h, QImage::Format_ARGB32);
    next.fill(Qt::white);
    if (!image_.isNull()) {
      QPainter p(&next);
      p.drawImage(0, 0, image_);
    }
    image_ = next;
  }
  Changed();
}

// A file Qt cannot read raises EInvalidGraphic, and the bitmap keeps its old image.
void TBitmap::LoadFromFile(const std::string& path) {
  QImage loaded;
  if (!loaded.load(QString::fromStdString(path))) throw EInvalidGraphic("Cannot read the image file " + path);
  SetImage(loaded);
}

// A name ending in .png or having no dot is saved as PNG; for any other name a null format lets Qt
// choose from the suffix.
void TBitmap::SaveToFile(const std::string& path) const {
  if (image_.isNull()) throw EInvalidGraphic("Cannot save an empty bitmap to " + path);
  const QString name = QString::fromStdString(path);
  const char* format = name.endsWith(".png", Qt::CaseInsensitive) || !name.contains('.') ? "PNG" : nullptr;
  if (!image_.save(name, format)) throw EInvalidGraphic("Cannot write the image file " + path);
}

// Stored data is always PNG-encoded. An empty bitmap stores an empty string, which SetData reads
// back as an empty image.
std::string TBitmap::Data() const {
  if (image_.isNull()) return std::string();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image_.save(&buffer, "PNG");
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Bytes Qt cannot decode raise EInvalidGraphic, and the current image is left as it was.
void TBitmap::SetData(const std::string& bytes) {
  if (bytes.empty()) {
    SetImage(QImage());
    return;
  }
  QImage loaded;
  if (!loaded.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size())))
    throw EInvalidGraphic("The image data is not a readable image");
  SetImage(loaded);
}

// The bottom-left pixel is taken as the transparent colour; an empty bitmap answers clNone.
TColor TBitmap::TransparentColor() const {
  if (image_.isNull()) return clNone;
  return QColorToColor(image_.pixelColor(0, image_.height() - 1));
}

// The canvas is created on first use and draws straight into image_. Because SetImage replaces
// image_ in place, the canvas keeps pointing at the current image.
TCanvas& TBitmap::Canvas() {
  if (!canvas_) {
    canvas_ = std::make_unique<TCanvas>();
    canvas_->SetDevice(&image_);
  }
  return *canvas_;
}

// Every non-empty image is converted to ARGB32, so all bitmaps share one pixel format; a null
// image stays null.
void TBitmap::SetImage(const QImage& image) {
  image_ = image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32);
  Changed();
}

// Assigning another TBitmap copies its image, and a null Source clears this bitmap; any other
// source goes to TPersistent::Assign.
void TBitmap::Assign(const TPersistent* Source) {
  if (auto* b = dynamic_cast<const TBitmap*>(Source)) {
    SetImage(b->image_);
    return;
  }
  if (!Source) {
    SetImage(QImage());
    return;
  }
  TPersistent::Assign(Source);
}

void TBitmap::Changed() {
  if (OnChange) OnChange(this);
}

}  // namespace qdb
