// Navigator button pictures: simple shapes painted with QPainter.
#include "dbctrls/NavigatorGlyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace qdb {

namespace {

// The strip's background; never used by a shape, and what the button
// treats as transparent (it is the bottom-left pixel).
const QColor kBackground(255, 0, 255);

QPainterPath Triangle(QPointF a, QPointF b, QPointF c) {
  QPainterPath path;
  path.addPolygon(QPolygonF({a, b, c}));
  path.closeSubpath();
  return path;
}

QPainterPath Bar(double x, double y, double w, double h) {
  QPainterPath path;
  path.addRect(x, y, w, h);
  return path;
}

// Filled shapes and stroked lines of one picture.
struct Shape {
  QPainterPath fill;
  QPainterPath stroke;
  QColor color = Qt::black;
};

Shape ShapeOf(TNavigateBtn button) {
  Shape s;
  switch (button) {
    case nbFirst:
      s.fill = Bar(3, 3, 2, 10);
      s.fill.addPath(Triangle({12, 3}, {12, 13}, {6, 8}));
      break;
    case nbPrior: s.fill = Triangle({11, 3}, {11, 13}, {5, 8}); break;
    case nbNext: s.fill = Triangle({5, 3}, {5, 13}, {11, 8}); break;
    case nbLast:
      s.fill = Triangle({4, 3}, {4, 13}, {10, 8});
      s.fill.addPath(Bar(11, 3, 2, 10));
      break;
    case nbInsert:
      s.fill = Bar(7, 3, 2, 10);
      s.fill.addPath(Bar(3, 7, 10, 2));
      break;
    case nbDelete: s.fill = Bar(3, 7, 10, 2); break;
    case nbEdit: s.fill = Triangle({3, 11}, {13, 11}, {8, 4}); break;
    case nbPost:
      s.stroke.moveTo(3, 8);
      s.stroke.lineTo(6, 11);
      s.stroke.lineTo(13, 4);
      s.color = QColor(0, 128, 0);
      break;
    case nbCancel:
      s.stroke.moveTo(4, 4);
      s.stroke.lineTo(12, 12);
      s.stroke.moveTo(12, 4);
      s.stroke.lineTo(4, 12);
      s.color = QColor(160, 0, 0);
      break;
    case nbRefresh:
      s.stroke.arcMoveTo(3, 3, 10, 10, 60);
      s.stroke.arcTo(3, 3, 10, 10, 60, 270);
      s.fill = Triangle({9, 1}, {13, 4}, {9, 7});
      break;
  }
  return s;
}

void PaintShape(QPainter& p, const Shape& s, const QColor& color, QPointF offset) {
  p.save();
  p.translate(offset);
  if (!s.fill.isEmpty()) p.fillPath(s.fill, color);
  if (!s.stroke.isEmpty()) {
    p.setPen(QPen(color, 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(s.stroke);
  }
  p.restore();
}

}  // namespace

QImage NavigatorGlyph(TNavigateBtn button) {
  QImage image(NavGlyphSize * 2, NavGlyphSize, QImage::Format_RGB32);
  image.fill(kBackground);
  QPainter p(&image);
  // Hard edges: a blended edge would take on the background colour and no
  // longer be transparent.
  p.setRenderHint(QPainter::Antialiasing, false);
  const Shape shape = ShapeOf(button);
  PaintShape(p, shape, shape.color, {0, 0});
  // The disabled look: grey, with a white shadow that makes it look etched.
  PaintShape(p, shape, Qt::white, {NavGlyphSize + 1.0, 1.0});
  PaintShape(p, shape, QColor(128, 128, 128), {double(NavGlyphSize), 0});
  return image;
}

}  // namespace qdb
