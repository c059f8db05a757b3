// Film mode of the pattern graph: every visible pattern as a horizontal strip
// whose columns show its intensity through a colour ramp.
#include "views/graph/VLGraphView.h"

#include "pattern/VLPatternLabel.h"
#include "views/graph/FilmRules.h"
#include "widgets/QtConversions.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <cmath>
#include <cstdio>

using platform::Color;
using platform::Point;
using platform::Rect;

namespace {

double right(const Rect& r) { return r.origin.x + r.size.width; }
double top(const Rect& r) { return r.origin.y + r.size.height; }

void strokeLine(QPainter& p, const Color& color, double y, double x0, double x1) {
    QPen pen(velmora::toQColor(color));
    pen.setWidthF(1.0);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.drawLine(QPointF(x0, y), QPointF(x1, y));
}

} // namespace

Rect VLGraphView::filmRectForPattern(const VLPattern* pattern) const {
    std::size_t count = 0, index = 0;
    bool found = false;
    for (const auto& p : patterns_) {
        if (!p->visible()) continue;
        if (p.get() == pattern) {
            index = count;
            found = true;
        }
        ++count;
    }
    return found ? velmora::filmStripRect(graphBounds_, index, count) : Rect{};
}

void VLGraphView::drawFilm() {
    QPainter& painter = *painter_;
    std::string logLine;
    const VLColorGradient base(velmora::gradientTypeForFilmType(filmType_, isDrawingToScreen_ && isDarkMode_), &logLine);
    if (!logLine.empty()) std::fprintf(stderr, "%s\n", logLine.c_str());
    painter.fillRect(QRectF(graphBounds_.origin.x, graphBounds_.origin.y, graphBounds_.size.width,
                            graphBounds_.size.height),
                     velmora::toQColor(base.colorWithFraction(0.0)));

    const velmora::FilmBins bins = velmora::filmBins(xMinPlot_, xMaxPlot_, xScale_, magnifyMode_, magnification_);
    const double columnWidth = bins.step * xScale_;
    const bool antialiased = painter.testRenderHint(QPainter::Antialiasing);
    for (const auto& pattern : patterns_) {
        if (!pattern->visible()) continue;
        VLColorGradient ramp = base;
        if (filmType_ == 6) ramp.tintWithColor(pattern->color().value_or(Color::black()));
        const VLPattern::Points plotted = pattern->pointsToPlot();
        const VLPattern::Points points = pattern->points();
        if (!plotted || plotted->empty() || !points || points->empty()) continue;
        const Rect strip = filmRectForPattern(pattern.get());
        velmora::filmIntensities(*points, pattern->xOffset(), pattern->relativeScale() * pattern->mixtureFraction(),
                                 xMinPlot_, xMaxPlot_, bins, filmBins_);

        // Columns of one colour are filled as one rectangle.
        painter.setRenderHint(QPainter::Antialiasing, false);
        std::size_t k = 0;
        while (k < bins.count) {
            const Color c = ramp.colorWithFraction(
                velmora::filmFraction(filmBins_[k], yMax_, logarithmicYAxis_, filmGamma_));
            std::size_t end = k + 1;
            while (end < bins.count &&
                   ramp.colorWithFraction(velmora::filmFraction(filmBins_[end], yMax_, logarithmicYAxis_,
                                                                filmGamma_)) == c)
                ++end;
            const double x0 = convertPointToViewCoordinates({xMinPlot_ + double(k) * bins.step, 0.0}).x;
            const double x1 = convertPointToViewCoordinates({xMinPlot_ + double(end - 1) * bins.step, 0.0}).x;
            painter.fillRect(QRectF(x0 - columnWidth / 2.0, strip.origin.y, x1 - x0 + columnWidth, strip.size.height),
                             velmora::toQColor(c));
            k = end;
        }
        painter.setRenderHint(QPainter::Antialiasing, antialiased);

        if (strip.origin.y > graphBounds_.origin.y) {
            strokeLine(painter, highlightColor(), strip.origin.y + 1.5, strip.origin.x, right(strip));
            strokeLine(painter, backgroundColor(), strip.origin.y + 0.5, strip.origin.x, right(strip));
        }

        // Labels placed at their peaks stand at the strip's top in a film.
        std::vector<VLPatternLabel> labels = pattern->labelsInRange(xMinPlot_, xMaxPlot_);
        for (VLPatternLabel& label : labels) {
            if (label.alignment() == 3) label.setAlignment(1);
            Color lc = label.color();
            validateColor(lc);
            label.setColor(lc);
        }
        painter.save();
        painter.setClipRect(QRectF(strip.origin.x, strip.origin.y, strip.size.width, strip.size.height));
        drawLabels(labels, strip);
        painter.restore();
    }
    drawFilmLegendWithCursorValues(false);
}

void VLGraphView::drawFilmLegendWithCursorValues(bool withValues) {
    if (!showLegend_) return;
    for (const auto& pattern : patterns_)
        if (pattern->visible()) drawFilmCaptionForPattern(*pattern, filmRectForPattern(pattern.get()), withValues);
}

void VLGraphView::drawFilmCaptionForPattern(const VLPattern& pattern, const Rect& strip, bool showValue) {
    const bool selected = pattern.selected() && isDrawingToScreen_;
    const platform::TextAttributes caption =
        textAttributesCaption_.value_or(textAttributes_.value_or(platform::TextAttributes{}));
    const platform::TextAttributes& font = selected ? textAttributesCaptionSelected_.value_or(caption) : caption;
    platform::AttributedString text = attributedTitleForLegend(pattern, font);
    if (showValue) {
        text.append(": ", font);
        text.append(attributedStringWithCursorValueForPattern(pattern));
    }
    const platform::Size size = sizeOfText(text);
    const double w = std::floor(size.width + 12.0), h = std::floor(size.height + 4.0);
    const Point origin{right(strip) - w - 10.0, top(strip) - h - 10.0};
    if (origin.x < strip.origin.x || origin.y < strip.origin.y) return;
    QPainterPath box;
    box.addRoundedRect(QRectF(origin.x, origin.y, w, h), 8.0, 8.0);
    const Color fill =
        selected ? velmora::fromQColor(QApplication::palette().color(QPalette::Highlight)) : legendFillColor();
    painter_->fillPath(box, velmora::toQColor(fill));
    QPen pen(velmora::toQColor(gridColor_));
    pen.setWidthF(1.0);
    painter_->strokePath(box, pen);
    drawText(text, {origin.x + 6.0, origin.y + 2.0});
}
