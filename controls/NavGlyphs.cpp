// Drawing of the navigator's button pictures. Shapes are drawn without
// antialiasing so that no edge pixel blends with the transparent ground.
#include "controls/NavGlyphs.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>

namespace qdb {

namespace {

const QColor kGround(255, 0, 255);
const QColor kShadow(128, 128, 128);
const QColor kHighlight(255, 255, 255);

QColor EnabledColor(TNavButton which) {
  switch (which) {
    case nbAdd:
    case nbSave: return QColor(0, 128, 0);
    case nbDelete:
    case nbCancel: return QColor(176, 0, 0);
    case nbEdit: return QColor(160, 96, 0);
    case nbQuery: return QColor(0, 96, 128);
    default: return QColor(0, 0, 128);
  }
}

// Draws one button's shape in one colour inside the 16 x 16 cell whose
// top-left corner is at (x, y).
void DrawShape(QPainter& p, TNavButton which, int x, int y, const QColor& color) {
  p.save();
  p.translate(x, y);
  p.setBrush(color);
  p.setPen(Qt::NoPen);
  auto triangle = [&](int baseX, int tipX) {
    p.drawPolygon(QPolygon({QPoint(baseX, 3), QPoint(baseX, 12), QPoint(tipX, 8), QPoint(tipX, 7)}));
  };
  auto stroke = [&](int width) { p.setPen(QPen(color, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin)); };
  switch (which) {
    case nbFirst:
      p.drawRect(3, 3, 2, 10);
      triangle(11, 6);
      break;
    case nbPrior: triangle(10, 5); break;
    case nbNext: triangle(5, 10); break;
    case nbLast:
      triangle(4, 9);
      p.drawRect(11, 3, 2, 10);
      break;
    case nbAdd:
      p.drawRect(7, 3, 2, 10);
      p.drawRect(3, 7, 10, 2);
      break;
    case nbEdit:
      p.drawPolygon(QPolygon({QPoint(3, 12), QPoint(3, 10), QPoint(10, 3), QPoint(12, 5), QPoint(5, 12)}));
      break;
    case nbDelete: p.drawRect(3, 7, 10, 2); break;
    case nbQuery:
      stroke(2);
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(3, 3, 6, 6);
      p.drawLine(9, 9, 12, 12);
      break;
    case nbSave:
      stroke(2);
      p.drawPolyline(QPolygon({QPoint(3, 8), QPoint(6, 11), QPoint(12, 4)}));
      break;
    case nbCancel:
      stroke(2);
      p.drawLine(4, 4, 11, 11);
      p.drawLine(11, 4, 4, 11);
      break;
  }
  p.restore();
}

}  // namespace

void DrawNavGlyph(TNavButton which, TBitmap& glyph) {
  QImage image(2 * kNavGlyphSize, kNavGlyphSize, QImage::Format_RGB32);
  image.fill(kGround);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    DrawShape(p, which, 0, 0, EnabledColor(which));
    // The disabled look: a white copy one pixel down and right under a grey
    // one, as if pressed into the button face.
    DrawShape(p, which, kNavGlyphSize + 1, 1, kHighlight);
    DrawShape(p, which, kNavGlyphSize, 0, kShadow);
  }
  glyph.SetImage(image);
}

}  // namespace qdb
