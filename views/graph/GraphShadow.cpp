#include "views/graph/GraphShadow.h"

#include "views/graph/GraphExport.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// One box pass along lines of `count` samples spaced `stride` apart.
void boxPass(const std::uint8_t* in, std::uint8_t* out, int lines, int count, int lineStride, int stride, int r) {
    const int window = 2 * r + 1;
    for (int line = 0; line < lines; ++line) {
        const std::uint8_t* src = in + static_cast<std::ptrdiff_t>(line) * lineStride;
        std::uint8_t* dst = out + static_cast<std::ptrdiff_t>(line) * lineStride;
        int sum = 0;
        for (int i = -r; i <= r; ++i) sum += (i >= 0 && i < count) ? src[static_cast<std::ptrdiff_t>(i) * stride] : 0;
        for (int i = 0; i < count; ++i) {
            dst[static_cast<std::ptrdiff_t>(i) * stride] = static_cast<std::uint8_t>((sum + window / 2) / window);
            const int add = i + r + 1, drop = i - r;
            if (add < count) sum += src[static_cast<std::ptrdiff_t>(add) * stride];
            if (drop >= 0) sum -= src[static_cast<std::ptrdiff_t>(drop) * stride];
        }
    }
}

} // namespace

void blurCoverage(std::vector<std::uint8_t>& c, int width, int height, int radius, std::vector<std::uint8_t>& scratch) {
    if (radius <= 0 || width <= 0 || height <= 0) return;
    scratch.resize(c.size());
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(c.data(), scratch.data(), height, width, width, 1, radius);
        boxPass(scratch.data(), c.data(), width, height, 1, width, radius);
    }
}

int shadowReach(double dx, double dy, double blur, double deviceScale) {
    const double blurPixels = blur * deviceScale;
    const int f = blurPixels >= 4.0 ? 2 : 1;
    const int r = std::max(1, static_cast<int>(std::lround(blurPixels / 2.0 / f)));
    // Three box passes of 2r + 1 cells, the cell size again for the scaling
    // up, the offset, and a pixel of rounding.
    return 3 * r * f + 2 * f + static_cast<int>(std::ceil(std::max(std::fabs(dx), std::fabs(dy)) * deviceScale)) + 1;
}

void drawWithShadow(QPainter& painter, const QRectF& area, double dx, double dy, double blur, const QColor& color,
                    const std::function<void(QPainter&)>& draw) {
    if (painter.paintEngine() && painter.paintEngine()->type() == kPostScriptEngineType) {
        draw(painter);
        return;
    }
    const QTransform toDevice = painter.deviceTransform();
    const double scale = std::sqrt(std::fabs(toDevice.determinant()));
    const int margin = static_cast<int>(std::ceil((blur + std::max(std::fabs(dx), std::fabs(dy))) * scale)) + 2;
    QRect rect = toDevice.mapRect(area).toAlignedRect().adjusted(-margin, -margin, margin, margin);
    if (rect.isEmpty()) return;
    // A wide blur works on cells of 2 × 2 device pixels: the layer starts on
    // even device coordinates, so that layers over different areas (the
    // bands of a drawing) share one cell grid and give the same shadow.
    const double blurPixels = blur * scale;
    const int f = blurPixels >= 4.0 ? 2 : 1;
    rect.setLeft(rect.left() - ((rect.left() % f) + f) % f);
    rect.setTop(rect.top() - ((rect.top() % f) + f) % f);

    QImage layer(rect.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHints(painter.renderHints());
        lp.setTransform(toDevice * QTransform::fromTranslate(-rect.x(), -rect.y()));
        draw(lp);
    }

    // The shadow: the layer's coverage, blurred, in the shadow colour. A
    // wide blur is made at half resolution (each cell the mean of 2 × 2
    // pixels) and drawn scaled up: the result is smooth either way.
    const int w = layer.width(), h = layer.height();
    const int sw = (w + f - 1) / f, sh = (h + f - 1) / f;
    thread_local std::vector<std::uint8_t> coverage, scratch;
    coverage.assign(static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh), 0);
    thread_local std::vector<int> sums;
    sums.assign(static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh), 0);
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        int* row = sums.data() + static_cast<std::size_t>(y / f) * sw;
        for (int x = 0; x < w; ++x) row[x / f] += qAlpha(line[x]);
    }
    for (std::size_t i = 0; i < sums.size(); ++i) coverage[i] = static_cast<std::uint8_t>(sums[i] / (f * f));
    blurCoverage(coverage, sw, sh, std::max(1, static_cast<int>(std::lround(blurPixels / 2.0 / f))), scratch);
    QImage shadow(sw, sh, QImage::Format_ARGB32_Premultiplied);
    const double ca = color.alphaF();
    for (int y = 0; y < sh; ++y) {
        auto* line = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < sw; ++x) {
            const double a = coverage[static_cast<std::size_t>(y) * sw + x] / 255.0 * ca;
            line[x] = qRgba(int(color.red() * a), int(color.green() * a), int(color.blue() * a), int(255.0 * a));
        }
    }

    // Composite in device pixels; the clip, kept by the painter in device
    // terms, stays in force.
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    layer.setDevicePixelRatio(dpr);
    painter.save();
    painter.setWorldTransform(QTransform());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QPointF at(rect.x() / dpr, rect.y() / dpr);
    const QPointF shadowAt = at + QPointF(dx * scale / dpr, -dy * scale / dpr);
    painter.drawImage(QRectF(shadowAt, QSizeF(double(sw) * f / dpr, double(sh) * f / dpr)), shadow);
    painter.drawImage(at, layer);
    painter.restore();
}

} // namespace velmora
