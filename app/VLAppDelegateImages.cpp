// The service object's image routines: resizing pictures and icons, tinting,
// and the appearance test.
#include "app/ImageGeometry.h"
#include "app/VLAppDelegate.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QWidget>

#include <cmath>

namespace {

// A transparent image of w × h points at the given pixel density.
QPixmap blankImage(QSizeF size, double dpr) {
    QPixmap out(static_cast<int>(std::ceil(size.width() * dpr)), static_cast<int>(std::ceil(size.height() * dpr)));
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

QPixmap VLAppDelegate::resizeImage(const QPixmap& image, QSizeF size, double scale, bool preserveAspectRatio,
                                   bool useCropping) {
    if (image.isNull()) return {};
    QPixmap out = blankImage(size, image.devicePixelRatio());
    if (out.isNull()) return out;
    drawInto(out, image,
             velmora::resizeDrawingRect(image.deviceIndependentSize(), size, scale, preserveAspectRatio, useCropping));
    return out;
}

QPixmap VLAppDelegate::resizeImage(const QPixmap& image, QSizeF size) {
    if (image.isNull()) return {};
    const QSizeF points = image.deviceIndependentSize();
    if (size.width() > points.width() || size.height() > points.height()) return {};
    QPixmap out = blankImage(size, image.devicePixelRatio());
    if (out.isNull()) return out;
    drawInto(out, image, QRectF(QPointF(0, 0), size));
    return out;
}

QPixmap VLAppDelegate::resizeInterfaceImage(const QPixmap& image, double height) {
    if (image.isNull()) return image;
    const double points = image.deviceIndependentSize().height();
    if (height <= 0 || height >= points) return image;
    // The same pixels at a higher density: smaller in points, as sharp as before.
    QPixmap copy = image;
    copy.setDevicePixelRatio(image.devicePixelRatio() * points / height);
    return copy;
}

void VLAppDelegate::resizeIconForMenuItem(QAction* item) {
    if (!item || item->icon().isNull()) return;
    // An icon has no size in points of its own: menu icons are shrunk to
    // the menu height (never enlarged), keeping their shape.
    const QIcon icon = item->icon();
    QSize largest;
    for (const QSize& s : icon.availableSizes())
        if (s.height() > largest.height()) largest = s;
    const double h = menuImageHeight();
    if (largest.isEmpty() || largest.height() <= h) return;
    const QSize target(qMax(1, qRound(largest.width() * h / largest.height())), static_cast<int>(h));
    item->setIcon(QIcon(icon.pixmap(target)));
}

void VLAppDelegate::resizeIconsForMenu(QWidget* menu) {
    if (!menu) return;
    for (QAction* item : menu->actions()) {
        resizeIconForMenuItem(item);
        if (QMenu* sub = item->menu()) resizeIconsForMenu(sub);
    }
}

QPixmap VLAppDelegate::tintImage(const QPixmap& image, const QColor& color) {
    if (image.isNull()) return image;
    QPixmap copy = image.copy();
    QPainter p(&copy);
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    p.fillRect(QRectF(QPointF(0, 0), image.deviceIndependentSize()), color);
    return copy;
}

bool VLAppDelegate::isDarkModeForObject(const QWidget* widget) {
    if (!widget) return false;
    return widget->palette().color(QPalette::Window).lightness() < 128;
}
