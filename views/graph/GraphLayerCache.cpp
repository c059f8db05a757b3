/*
 * Builds byte keys from drawing inputs and keeps a rendered picture for reuse while its key, pixel
 * rectangle and transform match. The key's add overloads all end in the one for double, text also
 * appending its characters. Drawing first settles the device rectangle, then repaints the kept
 * image if anything differs, and finally composites it.
 */
#include "views/graph/GraphLayerCache.h"

#include <QPaintEngine>
#include <QPainter>
#include <QtMath>

#include <cstring>

namespace velmora {

LayerKey& LayerKey::add(double value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    bytes_.append(bytes, sizeof value);
    return *this;
}

// The length goes first so that neighbouring texts cannot run together: "ab", "c" and "a", "bc"
// give different keys.
LayerKey& LayerKey::add(std::string_view text) {
    add(static_cast<double>(text.size()));
    bytes_.append(text);
    return *this;
}

LayerKey& LayerKey::add(const platform::Color& color) {
    return add(color.red).add(color.green).add(color.blue).add(color.alpha);
}

LayerKey& LayerKey::add(const platform::Rect& rect) {
    return add(rect.origin.x).add(rect.origin.y).add(rect.size.width).add(rect.size.height);
}

LayerKey& LayerKey::add(const platform::TextAttributes& a) {
    add(a.fontName).add(a.fontSize).add(a.baselineOffset);
    add(static_cast<double>(a.superscript));
    // Bit 4 records whether a colour follows; bold and underline without one give 1 + 4 = 5.
    add(static_cast<double>(a.bold | a.italic << 1 | a.underline << 2 | a.overbar << 3 |
                            a.color.has_value() << 4));
    return a.color ? add(*a.color) : *this;
}

void CachedLayer::draw(QPainter& painter, const QRectF& area, const LayerKey& key,
                       const std::function<void(QPainter&)>& paint) {
    QPaintDevice* device = painter.device();
    if (!device || !painter.paintEngine() || painter.paintEngine()->type() != QPaintEngine::Raster) {
        paint(painter);
        return;
    }
    const QTransform toDevice = painter.deviceTransform();
    const double dpr = device->devicePixelRatioF();
    // Nothing beyond the device shows. Images and pixmaps measure themselves
    // in pixels, widgets in points.
    const bool inPixels = device->devType() == QInternal::Image || device->devType() == QInternal::Pixmap;
    const QSize pixels = inPixels ? QSize(device->width(), device->height())
                                  : QSize(qCeil(device->width() * dpr), qCeil(device->height() * dpr));
    QRect rect = toDevice.mapRect(area).toAlignedRect().intersected(QRect(QPoint(0, 0), pixels));
    // On even device coordinates, as the shadows drawn inside lay their cells.
    rect.setLeft(rect.left() - ((rect.left() % 2) + 2) % 2);
    // An odd top of 7 becomes 6 while the bottom stays, so the area only grows.
    rect.setTop(rect.top() - ((rect.top() % 2) + 2) % 2);
    if (rect.isEmpty()) return;
    if (image_.isNull() || rect != rect_ || toDevice != transform_ || key.bytes() != key_) {
        if (image_.size() != rect.size()) image_ = QImage(rect.size(), QImage::Format_ARGB32_Premultiplied);
        // An earlier drawing left the ratio at dpr; toDevice already includes that scale, so it
        // would apply twice.
        image_.setDevicePixelRatio(1.0);
        image_.fill(Qt::transparent);
        {
            QPainter layer(&image_);
            layer.setRenderHints(painter.renderHints());
            // The shift comes after toDevice, in device pixels, putting the rectangle's corner at
            // the image's origin.
            layer.setTransform(toDevice * QTransform::fromTranslate(-rect.x(), -rect.y()));
            paint(layer);
        }
        rect_ = rect;
        transform_ = toDevice;
        key_ = key.bytes();
        ++renders_;
    }
    // Composited in device pixels; the painter's clip stays in force.
    image_.setDevicePixelRatio(dpr);
    painter.save();
    painter.setWorldTransform(QTransform());
    // The painter still scales by dpr: at 2, pixel 300 is given as 150.
    painter.drawImage(QPointF(rect.x() / dpr, rect.y() / dpr), image_);
    painter.restore();
}

// The null image alone forces the next repaint; the render count continues.
void CachedLayer::clear() {
    image_ = QImage();
    key_.clear();
}

} // namespace velmora
