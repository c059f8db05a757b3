// Gridlines as thin filled rectangles. Vertical lines cover the same columns
// in every row of the plot area, so on a raster device their coverage is
// rasterised once for one row and that row is repeated down the area.
#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace velmora {

// Fills the rectangles (in the painter's logical coordinates) with `color`,
// as QPainter::drawRects with no pen would. Rectangles that share their top
// and bottom on an axis-aligned raster device take the one-row path.
void fillColumnRects(QPainter& painter, const QRectF* rects, int count, const QColor& color);

} // namespace velmora
