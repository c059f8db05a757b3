/*
 * Fills rectangles of one colour in one of two ways. If the engine is raster, the transform at
 * most scales and all share top and bottom, their horizontal coverage is painted once into an
 * image one pixel high and stretched over the rows. Otherwise the whole batch goes to drawRects.
 * Either way the painter's state is restored.
 */
#include "views/graph/GridlineFill.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace velmora {

void fillColumnRects(QPainter& painter, const QRectF* rects, int count, const QColor& color) {
    if (count <= 0) return;
    const QTransform t = painter.deviceTransform();
    bool oneRow = painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Raster &&
                  t.type() <= QTransform::TxScale;
    double left = rects[0].left(), right = rects[0].right();
    for (int i = 1; i < count && oneRow; ++i) {
        // The comparison is exact, so the slightest difference selects drawRects. The loop then
        // stops early and leaves left and right incomplete, but only the one-row way reads them.
        oneRow = rects[i].top() == rects[0].top() && rects[i].bottom() == rects[0].bottom();
        left = std::min(left, rects[i].left());
        right = std::max(right, rects[i].right());
    }
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    if (!oneRow) {
        painter.drawRects(rects, count);
        painter.restore();
        return;
    }
    // The columns and rows the rectangles cover, in device pixels.
    const QRectF span = t.mapRect(QRectF(left, rects[0].top(), right - left, rects[0].height()));
    // Columns round outward so that partly covered edge columns keep their share: 10.3 to 12.6
    // gives columns 10 up to 13.
    const int c0 = static_cast<int>(std::floor(span.left())), c1 = static_cast<int>(std::ceil(span.right()));
    const int r0 = static_cast<int>(std::lround(span.top())), r1 = static_cast<int>(std::lround(span.bottom()));
    if (c1 > c0 && r1 > r0) {
        // One row of coverage: each rectangle's device columns, over more than
        // the row's height so that only the horizontal edges are antialiased.
        QImage row(c1 - c0, 1, QImage::Format_ARGB32_Premultiplied);
        row.fill(Qt::transparent);
        {
            QPainter rowPainter(&row);
            rowPainter.setRenderHint(QPainter::Antialiasing, painter.testRenderHint(QPainter::Antialiasing));
            rowPainter.setPen(Qt::NoPen);
            rowPainter.setBrush(color);
            for (int i = 0; i < count; ++i) {
                const double a = t.m11() * rects[i].left() + t.dx() - c0;
                const double b = t.m11() * rects[i].right() + t.dx() - c0;
                // With a mirrored x scale b is less than a, hence the minimum and the absolute
                // width.
                rowPainter.drawRect(QRectF(std::min(a, b), -1.0, std::fabs(b - a), 3.0));
            }
        }
        // Repeated down the rows: the row image stretched, nearest pixel.
        painter.resetTransform();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // A device pixel ratio survives the reset, so the target is mapped back through what
        // remains: at a ratio of 2, device column 20 becomes 10.
        const QRectF target = painter.deviceTransform().inverted().mapRect(QRectF(c0, r0, c1 - c0, r1 - r0));
        painter.drawImage(target, row, QRectF(0.0, 0.0, c1 - c0, 1.0));
    }
    painter.restore();
}

} // namespace velmora
