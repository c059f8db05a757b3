// Resizing pictures: where a picture is drawn when it is resized into a
// target of another shape, and the resized picture.
#pragma once

#include <QPixmap>
#include <QRectF>
#include <QSizeF>

namespace velmora {

// The rectangle, in the target's coordinates, into which a picture of the
// given size is drawn for a target of size W × H. Without preserving the
// aspect ratio it fills the target. Preserving it, cropping fills the target
// and lets the long side overflow, not cropping fits the whole picture and
// leaves margins; either way centred. A scale other than 1 then scales the
// rectangle about its centre.
QRectF resizeDrawingRect(QSizeF picture, QSizeF target, double scale, bool preserveAspectRatio,
                         bool useCropping);

// A new image of the target size (points) with the picture drawn into the
// rectangle of resizeDrawingRect; what falls outside is cut off. Null for a
// null picture. Main thread.
QPixmap resizeImage(const QPixmap& image, QSizeF size, double scale, bool preserveAspectRatio,
                    bool useCropping);
// The picture drawn filling the target; null when the target is larger
// than the picture in either direction (pictures are never enlarged).
QPixmap resizeImage(const QPixmap& image, QSizeF size);

} // namespace velmora
