#include "app/graph/GraphShadow.h"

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

void drawWithShadow(QPainter& painter, const QRectF& area, double dx, double dy, double blur, const QColor& color,
                    const std::function<void(QPainter&)>& draw) {
    const QTransform toDevice = painter.deviceTransform();
    const double scale = std::sqrt(std::fabs(toDevice.determinant()));
    const int margin = static_cast<int>(std::ceil((blur + std::max(std::fabs(dx), std::fabs(dy))) * scale)) + 2;
    QRect rect = toDevice.mapRect(area).toAlignedRect().adjusted(-margin, -margin, margin, margin);
    if (rect.isEmpty()) return;

    QImage layer(rect.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHints(painter.renderHints());
        lp.setTransform(toDevice * QTransform::fromTranslate(-rect.x(), -rect.y()));
        draw(lp);
    }

    // The shadow: the layer's coverage, blurred, in the shadow colour.
    const int w = layer.width(), h = layer.height();
    thread_local std::vector<std::uint8_t> coverage, scratch;
    coverage.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        for (int x = 0; x < w; ++x) coverage[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(qAlpha(line[x]));
    }
    blurCoverage(coverage, w, h, std::max(1, static_cast<int>(std::lround(blur * scale / 2.0))), scratch);
    QImage shadow(w, h, QImage::Format_ARGB32_Premultiplied);
    const double ca = color.alphaF();
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double a = coverage[static_cast<std::size_t>(y) * w + x] / 255.0 * ca;
            line[x] = qRgba(int(color.red() * a), int(color.green() * a), int(color.blue() * a), int(255.0 * a));
        }
    }

    // Composite in device pixels; the clip, kept by the painter in device
    // terms, stays in force.
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    layer.setDevicePixelRatio(dpr);
    shadow.setDevicePixelRatio(dpr);
    painter.save();
    painter.setWorldTransform(QTransform());
    const QPointF at(rect.x() / dpr, rect.y() / dpr);
    painter.drawImage(at + QPointF(dx * scale / dpr, -dy * scale / dpr), shadow);
    painter.drawImage(at, layer);
    painter.restore();
}

} // namespace velmora
