#include "widgets/NamedImages.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>

namespace velmora {

namespace {

constexpr double kResolution = 2.0;

QPixmap draw(double width, double height, const std::function<void(QPainter&)>& paint) {
    QPixmap pixmap(static_cast<int>(width * kResolution), static_cast<int>(height * kResolution));
    pixmap.setDevicePixelRatio(kResolution);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    return pixmap;
}

// A peak profile over the icon's width: Gaussians at the given centres.
QPainterPath profile(const std::vector<std::pair<double, double>>& peaks, double width, double base,
                     double height) {
    QPainterPath path;
    for (int i = 0; i <= 64; ++i) {
        double x = 4.0 + (width - 8.0) * i / 64.0;
        double y = 0.0;
        for (const auto& [centre, amplitude] : peaks)
            y += amplitude * std::exp(-std::pow((x - centre) / 1.6, 2));
        QPointF point(x, base - height * y);
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    return path;
}

void axes(QPainter& p) {
    p.setPen(QPen(QColor(90, 90, 90), 1.2));
    p.drawLine(QPointF(4, 35), QPointF(37, 35));
    p.drawLine(QPointF(4, 35), QPointF(4, 5));
}

QPixmap crystalIcon() {
    return draw(40, 40, [](QPainter& p) {
        // A unit cell in oblique view with its corner atoms and one in the body centre.
        const QPointF o(6, 33), a(20, 0), b(9, -7), c(0, -20);
        const QPointF corners[8] = {o, o + a, o + b, o + a + b, o + c, o + a + c, o + b + c, o + a + b + c};
        p.setPen(QPen(QColor(70, 70, 80), 1.3));
        const int edges[12][2] = {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {4, 5}, {4, 6},
                                  {5, 7}, {6, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
        for (const auto& e : edges) p.drawLine(corners[e[0]], corners[e[1]]);
        p.setPen(QPen(QColor(30, 60, 130), 0.8));
        p.setBrush(QColor(70, 120, 220));
        for (const QPointF& q : corners) p.drawEllipse(q, 3.0, 3.0);
        p.setPen(QPen(QColor(140, 30, 20), 0.8));
        p.setBrush(QColor(220, 70, 50));
        p.drawEllipse(o + (a + b + c) / 2.0, 4.2, 4.2);
    });
}

QPixmap datasetIcon() {
    return draw(40, 40, [](QPainter& p) {
        axes(p);
        // Measured counts: a trace through points with a little scatter,
        // two peaks over a falling background.
        const double noise[] = {0.5, -0.7, 0.2, 0.8, -0.4, 0.6, -0.6, 0.1, 0.7, -0.3, 0.4, -0.8};
        QPolygonF points;
        for (int i = 0; i < 21; ++i) {
            double x = 6.0 + 1.5 * i;
            double y = 0.12 - 0.002 * x + std::exp(-std::pow((x - 15.0) / 1.8, 2)) +
                       0.55 * std::exp(-std::pow((x - 28.5) / 1.8, 2));
            points << QPointF(x, 33.0 - 25.0 * y + 0.8 * noise[i % 12]);
        }
        p.setPen(QPen(QColor(120, 120, 120), 0.8));
        p.drawPolyline(points);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(20, 20, 20));
        for (const QPointF& q : points) p.drawEllipse(q, 1.05, 1.05);
    });
}

QPixmap mixtureIcon() {
    return draw(40, 40, [](QPainter& p) {
        axes(p);
        // The patterns of two phases drawn together.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(50, 110, 220), 1.4));
        p.drawPath(profile({{12.0, 0.95}, {25.0, 0.45}}, 40, 33, 26));
        p.setPen(QPen(QColor(225, 80, 50), 1.4));
        p.drawPath(profile({{18.5, 0.6}, {31.0, 0.75}}, 40, 33, 26));
    });
}

// A magnifying glass whose lens is centred on (13, 13), the cursor's hot spot.
QPixmap magnifyCursor(bool plus) {
    return draw(32, 32, [plus](QPainter& p) {
        const QPointF centre(13, 13);
        p.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(20, 20), QPointF(28, 28));
        p.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(20, 20), QPointF(28, 28));
        p.setPen(QPen(Qt::white, 5));
        p.setBrush(QColor(255, 255, 255, 200));
        p.drawEllipse(centre, 9, 9);
        p.setPen(QPen(Qt::black, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(centre, 9, 9);
        p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(8.5, 13), QPointF(17.5, 13));
        if (plus) p.drawLine(QPointF(13, 8.5), QPointF(13, 17.5));
    });
}

// Arrows to the four sides around (16, 16); pressed, they are filled dark.
QPixmap moveCursor(bool down) {
    return draw(32, 32, [down](QPainter& p) {
        QPainterPath arrow;
        const double s = 2.4, h = 6.0, r = 14.0;
        arrow.moveTo(16 - s, 16 - s);
        const QPointF tips[4] = {{16, 16 - r}, {16 + r, 16}, {16, 16 + r}, {16 - r, 16}};
        for (int k = 0; k < 4; ++k) {
            const QPointF t = tips[k];
            const QPointF d = (t - QPointF(16, 16)) / r; // direction
            const QPointF n(-d.y(), d.x());              // its normal
            const QPointF neck = t - d * h;
            arrow.lineTo(neck - n * s);
            arrow.lineTo(neck - n * (s + 3.4));
            arrow.lineTo(t);
            arrow.lineTo(neck + n * (s + 3.4));
            arrow.lineTo(neck + n * s);
            const QPointF corner = QPointF(16, 16) + (d + n) * s;
            arrow.lineTo(corner);
        }
        arrow.closeSubpath();
        p.setPen(QPen(down ? Qt::white : Qt::black, 1.4, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(down ? Qt::black : Qt::white);
        p.drawPath(arrow);
    });
}

} // namespace

QPixmap namedImage(const QString& name) {
    if (name == "VLCrystalLoaded") return crystalIcon();
    if (name == "VLDatasetLoaded") return datasetIcon();
    if (name == "VLMixtureLoaded") return mixtureIcon();
    if (name == "TWMagnifyPlusCursor") return magnifyCursor(true);
    if (name == "TWMagnifyMinusCursor") return magnifyCursor(false);
    if (name == "TWMoveCursor") return moveCursor(false);
    if (name == "TWMoveCursorDown") return moveCursor(true);
    return {};
}

} // namespace velmora
