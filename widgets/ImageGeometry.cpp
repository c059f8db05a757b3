#include "widgets/ImageGeometry.h"

#include <QPainter>

#include <cmath>

namespace {

// A transparent image of w × h points at the given pixel density.
QPixmap blankImage(QSizeF size, double dpr) {
    QPixmap out(static_cast<int>(std::ceil(size.width() * dpr)),
                static_cast<int>(std::ceil(size.height() * dpr)));
    if (out.isNull()) return out;
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    return out;
}

void drawInto(QPixmap& target, const QPixmap& image, const QRectF& rect) {
    QPainter p(&target);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(rect, image, QRectF(image.rect()));
}

} // namespace

namespace velmora {

QRectF resizeDrawingRect(QSizeF picture, QSizeF target, double scale, bool preserveAspectRatio,
                         bool useCropping) {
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

QPixmap resizeImage(const QPixmap& image, QSizeF size, double scale, bool preserveAspectRatio,
                    bool useCropping) {
    if (image.isNull()) return {};
    QPixmap out = blankImage(size, image.devicePixelRatio());
    if (out.isNull()) return out;
    drawInto(out, image,
             resizeDrawingRect(image.deviceIndependentSize(), size, scale, preserveAspectRatio, useCropping));
    return out;
}

QPixmap resizeImage(const QPixmap& image, QSizeF size) {
    if (image.isNull()) return {};
    const QSizeF points = image.deviceIndependentSize();
    if (size.width() > points.width() || size.height() > points.height()) return {};
    QPixmap out = blankImage(size, image.devicePixelRatio());
    if (out.isNull()) return out;
    drawInto(out, image, QRectF(QPointF(0, 0), size));
    return out;
}

} // namespace velmora
