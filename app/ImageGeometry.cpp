#include "app/ImageGeometry.h"

namespace velmora {

QRectF resizeDrawingRect(QSizeF picture, QSizeF target, double scale, bool preserveAspectRatio, bool useCropping) {
    const double W = target.width(), H = target.height();
    double dw = W, dh = H;
    if (preserveAspectRatio && picture.height() > 0 && H > 0) {
        const double a = picture.width() / picture.height();
        const double t = W / H;
        if (a > t) { // wider than the target
            if (useCropping)
                dw = W * a / t;
            else
                dh = H * t / a;
        } else if (a < t) { // taller
            if (useCropping)
                dh = H * t / a;
            else
                dw = W * a / t;
        }
    }
    QRectF rect((W - dw) / 2.0, (H - dh) / 2.0, dw, dh);
    if (scale != 1.0) {
        const QPointF centre = rect.center();
        rect.setSize(QSizeF(dw * scale, dh * scale));
        rect.moveCenter(centre);
    }
    return rect;
}

} // namespace velmora
