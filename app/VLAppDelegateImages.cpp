// The service object's image routines: resizing icons, tinting, and the
// appearance test.
#include "app/VLAppDelegate.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QWidget>

#include <cmath>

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
