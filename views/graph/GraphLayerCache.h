// Parts of the graph that stay the same from one drawing to the next (the
// legend, the ticks with their numbers and the axis labels) kept as pictures
// in device pixels: a part is drawn once into a transparent layer over its
// area, and each drawing composites that layer while the part's key, the
// painter's device transform and the area's device pixels stay the same.
// What the layer holds composites over the picture below as the drawing
// itself would, but for a level of rounding where it is not opaque.
#pragma once

#include "platform/AttributedString.h"
#include "platform/Color.h"
#include "platform/Geometry.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QTransform>

#include <functional>
#include <string>
#include <string_view>

class QPainter;

namespace velmora {

// Everything a part's drawing depends on, as bytes: two keys are equal when
// every value added to them was, in the same order.
class LayerKey {
public:
    LayerKey& add(double value);
    LayerKey& add(std::string_view text);
    LayerKey& add(const platform::Color& color);
    LayerKey& add(const platform::Rect& rect);
    LayerKey& add(const platform::TextAttributes& attributes);
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

class CachedLayer {
public:
    // Composites the part over `area` (the painter's logical coordinates),
    // drawing it first with `paint` (given the layer's painter, with the
    // painter's transform) unless the layer kept has the same key over the
    // same device pixels. On a device other than a raster one (PDF,
    // PostScript) `paint` draws with the painter itself and nothing is kept.
    void draw(QPainter& painter, const QRectF& area, const LayerKey& key,
              const std::function<void(QPainter&)>& paint);
    // Drops the picture kept.
    void clear();
    // The pictures drawn so far (a drawing that reuses one adds none).
    int renders() const { return renders_; }

private:
    QImage image_;
    QTransform transform_;
    QRect rect_;
    std::string key_;
    int renders_ = 0;
};

} // namespace velmora
