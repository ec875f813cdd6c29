// Drawing a control into an image.
#include "ui/Render.h"

#include <QPixmap>
#include <QWidget>

#include "ui/Controls.h"

namespace qdb {

QImage RenderControl(TControl& control) {
  QWidget* peer = control.Peer();
  // Polishing applies the style first, so a widget that was never shown is drawn styled.
  peer->ensurePolished();
  // grab() paints the widget and its children into a pixmap.
  return peer->grab().toImage();
}

void RenderToPng(TControl& control, const std::string& path) {
  const QImage image = RenderControl(control);
  // Both a null image and a failed save raise the same error.
  if (image.isNull() || !image.save(QString::fromStdString(path), "PNG"))
    throw EInvalidGraphic("Cannot write the image file " + path);
}

}  // namespace qdb
