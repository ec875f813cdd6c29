// Rendering a control (a whole form, say) to an image or a PNG file, with or
// without a display: the control is drawn as it would appear, its children
// included, whether it is shown or not.
#pragma once

#include <QImage>
#include <string>

namespace qdb {

class TControl;

QImage RenderControl(TControl& control);
// Raises EInvalidGraphic when the file cannot be written.
void RenderToPng(TControl& control, const std::string& path);

}  // namespace qdb
