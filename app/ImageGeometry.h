// Where a picture is drawn when it is resized into a target of another shape.
#pragma once

#include <QRectF>
#include <QSizeF>

namespace velmora {

// The rectangle, in the target's coordinates, into which a picture of the
// given size is drawn for a target of size W × H. Without preserving the
// aspect ratio it fills the target. Preserving it, cropping fills the target
// and lets the long side overflow, not cropping fits the whole picture and
// leaves margins; either way centred. A scale other than 1 then scales the
// rectangle about its centre.
QRectF resizeDrawingRect(QSizeF picture, QSizeF target, double scale, bool preserveAspectRatio, bool useCropping);

} // namespace velmora
