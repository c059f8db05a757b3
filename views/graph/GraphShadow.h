// Drop shadows for QPainter, which has none: what is to be shadowed is drawn
// into a transparent layer, the layer's coverage is blurred and tinted into
// the shadow, and both are composited once: shadow below, layer on top.
#pragma once

#include <QColor>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <vector>

class QPainter;

namespace velmora {

// Blurs a single-channel image in place with three box passes each way
// (close to a Gaussian of about the radius); `scratch` is working room.
void blurCoverage(std::vector<std::uint8_t>& coverage, int width, int height, int radius,
                  std::vector<std::uint8_t>& scratch);

// How far, in device pixels, what is drawn in a shadowed layer reaches with
// its shadow (offset and blur as drawWithShadow takes them).
int shadowReach(double dx, double dy, double blur, double deviceScale);

// Draws with the painter's current transform into a layer over `area` (in
// the painter's logical coordinates) and composites it under its shadow:
// offset (dx, dy) in logical units with y upward, blur radius in logical units.
void drawWithShadow(QPainter& painter, const QRectF& area, double dx, double dy, double blur, const QColor& color,
                    const std::function<void(QPainter&)>& draw);

} // namespace velmora
