#include "widgets/ToolbarImages.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <map>

namespace velmora {

namespace {

constexpr double kSize = 22.0;
constexpr double kResolution = 2.0;

using Artwork = std::function<void(QPainter&, const QColor&)>;

QPen line(const QColor& ink, double width = 1.5) {
    return QPen(ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A peak profile across the image: Gaussians (centre, height) on a base line.
QPainterPath peaks(double left, double right, double base,
                   std::initializer_list<std::pair<double, double>> list, double width = 1.4) {
    QPainterPath path;
    for (int i = 0; i <= 48; ++i) {
        const double x = left + (right - left) * i / 48.0;
        double y = 0.0;
        for (const auto& [centre, height] : list) y += height * std::exp(-std::pow((x - centre) / width, 2));
        if (i == 0)
            path.moveTo(x, base - y);
        else
            path.lineTo(x, base - y);
    }
    return path;
}

// A line with an arrow head at its end.
void arrow(QPainter& p, QPointF from, QPointF to, const QColor& ink) {
    p.setPen(line(ink));
    p.drawLine(from, to);
    const double angle = std::atan2(to.y() - from.y(), to.x() - from.x());
    const double head = 3.2;
    p.drawLine(to, to - QPointF(head * std::cos(angle - 0.6), head * std::sin(angle - 0.6)));
    p.drawLine(to, to - QPointF(head * std::cos(angle + 0.6), head * std::sin(angle + 0.6)));
}

void magnifier(QPainter& p, const QColor& ink, bool plus) {
    p.setPen(line(ink, 1.6));
    p.drawEllipse(QPointF(9.5, 9.5), 6.0, 6.0);
    p.setPen(line(ink, 2.6));
    p.drawLine(QPointF(14.0, 14.0), QPointF(19.5, 19.5));
    p.setPen(line(ink, 1.5));
    p.drawLine(QPointF(6.8, 9.5), QPointF(12.2, 9.5));
    if (plus) p.drawLine(QPointF(9.5, 6.8), QPointF(9.5, 12.2));
}

void text(QPainter& p, const QColor& ink, const QString& s, double size, bool italic = false) {
    QFont font;
    font.setPixelSize(static_cast<int>(size));
    font.setItalic(italic);
    font.setBold(!italic);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRectF(0, 0, kSize, kSize), Qt::AlignCenter, s);
}

const std::map<QString, Artwork>& artworks() {
    static const std::map<QString, Artwork> all = {
        {"VLSidebar",
         [](QPainter& p, const QColor& ink) {
             QColor fill = ink;
             fill.setAlphaF(0.18);
             p.fillRect(QRectF(3.0, 4.0, 6.0, 14.0), fill);
             p.setPen(line(ink, 1.4));
             p.drawRoundedRect(QRectF(3.0, 4.0, 16.0, 14.0), 2.5, 2.5);
             p.drawLine(QPointF(9.0, 4.0), QPointF(9.0, 18.0));
         }},
        {"VLAddCrystal",
         [](QPainter& p, const QColor& ink) {
             // A cell in oblique view and a plus.
             const QPointF o(3.0, 17.0), a(9.0, 0.0), b(4.0, -3.5), c(0.0, -9.0);
             p.setPen(line(ink, 1.2));
             const QPointF k[8] = {o, o + a, o + b, o + a + b, o + c, o + a + c, o + b + c, o + a + b + c};
             const int edges[12][2] = {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {4, 5}, {4, 6},
                                       {5, 7}, {6, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
             for (const auto& e : edges) p.drawLine(k[e[0]], k[e[1]]);
             p.setPen(line(ink, 1.8));
             p.drawLine(QPointF(17.0, 12.5), QPointF(17.0, 20.0));
             p.drawLine(QPointF(13.25, 16.25), QPointF(20.75, 16.25));
         }},
        {"VLRange",
         [](QPainter& p, const QColor& ink) {
             p.setPen(line(ink, 1.5));
             p.drawLine(QPointF(3.0, 5.0), QPointF(3.0, 17.0));
             p.drawLine(QPointF(19.0, 5.0), QPointF(19.0, 17.0));
             arrow(p, {11.0, 11.0}, {5.0, 11.0}, ink);
             arrow(p, {11.0, 11.0}, {17.0, 11.0}, ink);
         }},
        {"VLZoomOut", [](QPainter& p, const QColor& ink) { magnifier(p, ink, false); }},
        {"VLZoomIn", [](QPainter& p, const QColor& ink) { magnifier(p, ink, true); }},
        {"VLAutoScaleY",
         [](QPainter& p, const QColor& ink) {
             p.setPen(line(ink, 1.3));
             p.drawPath(peaks(2.0, 15.0, 18.0, {{8.5, 12.0}}));
             arrow(p, {18.5, 11.0}, {18.5, 3.5}, ink);
             arrow(p, {18.5, 11.0}, {18.5, 18.5}, ink);
         }},
        {"VLAutoScaleXY",
         [](QPainter& p, const QColor& ink) {
             arrow(p, {11.0, 11.0}, {11.0, 3.0}, ink);
             arrow(p, {11.0, 11.0}, {11.0, 19.0}, ink);
             arrow(p, {11.0, 11.0}, {3.0, 11.0}, ink);
             arrow(p, {11.0, 11.0}, {19.0, 11.0}, ink);
         }},
        {"VLStack",
         [](QPainter& p, const QColor& ink) {
             p.setPen(line(ink, 1.2));
             for (int i = 0; i < 3; ++i) p.drawPath(peaks(2.0, 20.0, 19.0 - 6.0 * i, {{7.0 + 3.0 * i, 4.0}}));
         }},
        {"VLStackCollapse",
         [](QPainter& p, const QColor& ink) {
             p.setPen(line(ink, 1.2));
             for (int i = 0; i < 3; ++i) p.drawPath(peaks(2.0, 20.0, 18.0, {{7.0 + 3.0 * i, 6.0 + 3.0 * i}}));
         }},
        {"VLFilmMode",
         [](QPainter& p, const QColor& ink) {
             // Bands of intensity in a strip with sprocket holes.
             for (int i = 0; i < 6; ++i) {
                 QColor band = ink;
                 band.setAlphaF(0.12 + 0.14 * std::abs(2.5 - i) / 2.5 * (i % 2 ? 1.0 : 0.5));
                 p.fillRect(QRectF(5.0 + 2.0 * i, 6.0, 2.0, 10.0), band);
             }
             p.setPen(line(ink, 1.3));
             p.drawRect(QRectF(3.0, 3.0, 16.0, 16.0));
             p.setPen(Qt::NoPen);
             p.setBrush(ink);
             for (int i = 0; i < 4; ++i) {
                 p.drawRect(QRectF(5.0 + 3.5 * i, 3.8, 1.6, 1.4));
                 p.drawRect(QRectF(5.0 + 3.5 * i, 16.8, 1.6, 1.4));
             }
         }},
        {"VLLabels",
         [](QPainter& p, const QColor& ink) {
             // A price tag.
             QPainterPath tag;
             tag.moveTo(3.0, 11.0);
             tag.lineTo(9.0, 5.0);
             tag.lineTo(19.0, 5.0);
             tag.lineTo(19.0, 17.0);
             tag.lineTo(9.0, 17.0);
             tag.closeSubpath();
             p.setPen(line(ink, 1.4));
             p.drawPath(tag);
             p.drawEllipse(QPointF(9.0, 11.0), 1.4, 1.4);
             p.drawLine(QPointF(12.5, 9.0), QPointF(16.5, 9.0));
             p.drawLine(QPointF(12.5, 13.0), QPointF(16.5, 13.0));
         }},
        {"TWInfoCircle",
         [](QPainter& p, const QColor& ink) {
             p.setPen(line(ink, 1.4));
             p.drawEllipse(QPointF(11.0, 11.0), 8.0, 8.0);
             p.setPen(line(ink, 1.9));
             p.drawLine(QPointF(11.0, 10.0), QPointF(11.0, 15.5));
             p.setPen(Qt::NoPen);
             p.setBrush(ink);
             p.drawEllipse(QPointF(11.0, 6.8), 1.2, 1.2);
         }},
        {"VLParameters",
         [](QPainter& p, const QColor& ink) {
             // Three sliders.
             const double knobs[3] = {7.0, 15.0, 10.0};
             for (int i = 0; i < 3; ++i) {
                 const double y = 5.0 + 6.0 * i;
                 p.setPen(line(ink, 1.3));
                 p.drawLine(QPointF(3.0, y), QPointF(19.0, y));
                 p.setBrush(ink);
                 p.drawEllipse(QPointF(knobs[i], y), 2.1, 2.1);
             }
         }},
        // The y axis the button switches to.
        {"VLLogY", [](QPainter& p, const QColor& ink) { text(p, ink, "log", 10.0, true); }},
        {"VLLinearY", [](QPainter& p, const QColor& ink) { text(p, ink, "lin", 10.0, true); }},
        {"VLMixture",
         [](QPainter& p, const QColor& ink) {
             QColor fill = ink;
             fill.setAlphaF(0.15);
             p.setPen(line(ink, 1.3));
             p.setBrush(fill);
             p.drawEllipse(QPointF(8.0, 11.0), 5.5, 5.5);
             p.drawEllipse(QPointF(14.0, 11.0), 5.5, 5.5);
         }},
        {"VLSum", [](QPainter& p, const QColor& ink) { text(p, ink, QString::fromUtf8("\u03a3"), 15.0); }},
        {"VLDifference",
         [](QPainter& p, const QColor& ink) { text(p, ink, QString::fromUtf8("\u0394"), 15.0); }},
        {"VLGallery",
         [](QPainter& p, const QColor& ink) {
             // Four tiles.
             p.setPen(line(ink, 1.3));
             for (int i = 0; i < 4; ++i)
                 p.drawRoundedRect(QRectF(3.5 + 8.0 * (i % 2), 3.5 + 8.0 * (i / 2), 7.0, 7.0), 1.5, 1.5);
         }},
        {"VLLibrary",
         [](QPainter& p, const QColor& ink) {
             // Books on a shelf, one leaning.
             p.setPen(line(ink, 1.3));
             p.drawRect(QRectF(3.5, 5.0, 3.5, 13.0));
             p.drawRect(QRectF(8.0, 3.5, 3.5, 14.5));
             p.save();
             p.translate(15.0, 18.0);
             p.rotate(-18.0);
             p.drawRect(QRectF(0.0, -13.5, 3.5, 13.5));
             p.restore();
             p.drawLine(QPointF(2.0, 19.0), QPointF(20.0, 19.0));
         }},
        {"VLOutputLog",
         [](QPainter& p, const QColor& ink) {
             // A page of lines.
             p.setPen(line(ink, 1.3));
             p.drawRoundedRect(QRectF(4.5, 2.5, 13.0, 17.0), 1.5, 1.5);
             for (int i = 0; i < 4; ++i)
                 p.drawLine(QPointF(7.0, 6.5 + 3.2 * i), QPointF(i % 2 ? 12.5 : 15.0, 6.5 + 3.2 * i));
         }},
        {"VLScrollTool",
         [](QPainter& p, const QColor& ink) {
             p.setPen(line(ink, 1.3));
             p.drawPath(peaks(2.0, 20.0, 18.0, {{11.0, 8.0}}));
             arrow(p, {9.0, 5.0}, {3.0, 5.0}, ink);
             arrow(p, {13.0, 5.0}, {19.0, 5.0}, ink);
         }},
        {"VLMagnifyTool",
         [](QPainter& p, const QColor& ink) {
             p.setPen(line(ink, 1.6));
             p.drawEllipse(QPointF(9.5, 9.5), 6.0, 6.0);
             p.setPen(line(ink, 2.6));
             p.drawLine(QPointF(14.0, 14.0), QPointF(19.5, 19.5));
         }},
        {"VLInfoTool",
         [](QPainter& p, const QColor& ink) {
             // The arrow pointer.
             QPainterPath pointer;
             pointer.moveTo(6.0, 3.0);
             pointer.lineTo(6.0, 17.0);
             pointer.lineTo(9.5, 13.5);
             pointer.lineTo(12.0, 19.0);
             pointer.lineTo(14.0, 18.0);
             pointer.lineTo(11.5, 12.5);
             pointer.lineTo(16.0, 12.5);
             pointer.closeSubpath();
             p.setPen(line(ink, 1.3));
             p.drawPath(pointer);
         }},
        {"VLMoveTool",
         [](QPainter& p, const QColor& ink) {
             // A pattern lifted up or down.
             p.setPen(line(ink, 1.3));
             p.drawPath(peaks(2.0, 20.0, 19.5, {{11.0, 7.0}}));
             arrow(p, {11.0, 10.0}, {11.0, 2.5}, ink);
         }},
        // The tool strip's display switches.
        {"VLCursorSwitch",
         [](QPainter& p, const QColor& ink) {
             // A vertical cursor line through a peak.
             p.setPen(line(ink, 1.2));
             p.drawPath(peaks(2.0, 20.0, 19.0, {{8.0, 11.0}}));
             p.setPen(line(ink, 1.6));
             p.drawLine(QPointF(14.5, 2.0), QPointF(14.5, 20.0));
         }},
        {"VLRulerSwitch",
         [](QPainter& p, const QColor& ink) {
             p.setPen(line(ink, 1.3));
             p.drawRect(QRectF(2.0, 7.0, 18.0, 8.0));
             for (int i = 1; i < 6; ++i)
                 p.drawLine(QPointF(2.0 + 3.0 * i, 7.0), QPointF(2.0 + 3.0 * i, i % 2 ? 10.0 : 12.0));
         }},
        {"VLLoupeSwitch",
         [](QPainter& p, const QColor& ink) {
             // A round lens over a magnified peak.
             p.setPen(line(ink, 1.5));
             p.drawEllipse(QPointF(11.0, 11.0), 8.5, 8.5);
             p.setPen(line(ink, 1.2));
             p.drawPath(peaks(4.5, 17.5, 16.0, {{11.0, 9.0}}, 2.0));
         }},
        {"VLPeakTipsSwitch",
         [](QPainter& p, const QColor& ink) {
             // A balloon over a peak.
             QPainterPath balloon;
             balloon.addRoundedRect(QRectF(5.0, 1.5, 15.0, 8.0), 2.5, 2.5);
             balloon.moveTo(9.0, 9.5);
             balloon.lineTo(7.0, 12.5);
             balloon.lineTo(11.5, 9.5);
             p.setPen(line(ink, 1.2));
             p.drawPath(balloon);
             p.drawPath(peaks(1.0, 15.0, 20.5, {{7.0, 6.0}}));
         }},
        {"VLGridSwitch",
         [](QPainter& p, const QColor& ink) {
             p.setPen(line(ink, 1.0));
             for (int i = 0; i < 4; ++i) {
                 p.drawLine(QPointF(3.0 + 5.33 * i, 3.0), QPointF(3.0 + 5.33 * i, 19.0));
                 p.drawLine(QPointF(3.0, 3.0 + 5.33 * i), QPointF(19.0, 3.0 + 5.33 * i));
             }
         }},
        {"VLReflexionsListSwitch",
         [](QPainter& p, const QColor& ink) {
             // A graph above a list.
             p.setPen(line(ink, 1.3));
             p.drawRoundedRect(QRectF(2.5, 2.5, 17.0, 17.0), 2.0, 2.0);
             p.drawLine(QPointF(2.5, 11.0), QPointF(19.5, 11.0));
             p.drawPath(peaks(3.5, 18.5, 10.0, {{11.0, 5.5}}, 1.2));
             p.setPen(line(ink, 1.0));
             p.drawLine(QPointF(5.0, 14.0), QPointF(17.0, 14.0));
             p.drawLine(QPointF(5.0, 16.8), QPointF(14.0, 16.8));
         }},
        {"VLPlotTitleSwitch", [](QPainter& p, const QColor& ink) { text(p, ink, "T", 15.0); }},
        {"VLLegendSwitch",
         [](QPainter& p, const QColor& ink) {
             // Two legend rows: a sample line and its text.
             p.setPen(line(ink, 1.2));
             p.drawRoundedRect(QRectF(2.0, 4.0, 18.0, 14.0), 2.0, 2.0);
             p.setPen(line(ink, 1.8));
             p.drawLine(QPointF(4.5, 8.5), QPointF(9.0, 8.5));
             p.drawLine(QPointF(4.5, 13.5), QPointF(9.0, 13.5));
             p.setPen(line(ink, 1.0));
             p.drawLine(QPointF(11.0, 8.5), QPointF(17.5, 8.5));
             p.drawLine(QPointF(11.0, 13.5), QPointF(16.0, 13.5));
         }},
    };
    return all;
}

} // namespace

QPixmap toolbarImage(const QString& name, const QColor& ink) {
    const auto& all = artworks();
    auto it = all.find(name);
    if (it == all.end()) return {};
    QPixmap pixmap(static_cast<int>(kSize * kResolution), static_cast<int>(kSize * kResolution));
    pixmap.setDevicePixelRatio(kResolution);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    it->second(p, ink);
    return pixmap;
}

} // namespace velmora
