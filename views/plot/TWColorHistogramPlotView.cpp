/*
 * Draws a histogram plot whose curve or bars act as a window onto a background picture. Each
 * drawing pass lays down quarter lines and threshold faders first, then clips to the series
 * outline, paints the picture and strokes the outline, and draws the dashed threshold lines last.
 * The order matters because later layers cover earlier ones. Outline shapes and threshold
 * positions come from helpers in the velmora namespace, so the code here handles painter state,
 * colours and layering.
 */
#include "views/plot/TWColorHistogramPlotView.h"

#include "views/plot/PlotNavigation.h"
#include "widgets/QtConversions.h"

#include <QPainter>
#include <QPainterPath>

using platform::Color;
using platform::Point;
using platform::Rect;

namespace {

QRectF q(const Rect& r) { return {r.origin.x, r.origin.y, r.size.width, r.size.height}; }

// An empty path returns early because front() needs at least one point.
QPainterPath closedPath(const velmora::PlotPath& path) {
    QPainterPath out;
    if (path.empty()) return out;
    out.moveTo(path.front().x, path.front().y);
    for (std::size_t i = 1; i < path.size(); ++i) out.lineTo(path[i].x, path[i].y);
    out.closeSubpath();
    return out;
}

// The text colour as a grey of its brightness.
Color grey(const Color& c, double alpha) {
    // The weights add up to 1, so white stays 1.0, while pure red becomes 0.299. The colour's own
    // alpha is dropped in favour of the argument.
    const double g = 0.299 * c.red + 0.587 * c.green + 0.114 * c.blue;
    return Color{g, g, g, alpha};
}

} // namespace

TWColorHistogramPlotView::TWColorHistogramPlotView(QWidget* parent) : TWPlotView(parent) {
    setShowGrid(false);
    setPlotTitle("Histogram");
    setShowPlotTitle(false);
    setPlotType(velmora::Graph);
    setXAxisLabel("Relative Value");
    setXAxisUnits("Intensity");
    setYAxisLabel("N");
    setXMin(0.0);
    setXMax(1.0);
    setYMin(0.0);
    setShowXAxisLabels(false);
    setShowYAxisLabels(false);
    setShowCursor(false);
    // paintPicture draws nothing while the view is disabled, so the picture appears only after
    // setEnabled(true).
    setEnabled(false);
    setShowZeroLines(false);
}

void TWColorHistogramPlotView::paintPicture(const TWPlot& plot) {
    if (backgroundImage_.isNull() || !enabled()) return;
    const Rect& g = graphBounds();
    painter().fillRect(q(g), velmora::toQColor(plot.color().value_or(Color::black())));
    // The picture upright in the plot area: the painter's y runs upward.
    painter().save();
    // Moves the origin to the top edge and flips y. With origin y 20 and height 100, picture row 0
    // lands at 120 and the last row at 20.
    painter().translate(g.origin.x, g.origin.y + g.size.height);
    painter().scale(1.0, -1.0);
    painter().drawImage(QRectF(0, 0, g.size.width, g.size.height), backgroundImage_);
    painter().restore();
}

void TWColorHistogramPlotView::drawGraphForPlot(const TWPlot& plot) {
    if (plot.pointsToPlot().empty() || !plot.visible()) return;
    const Rect& g = graphBounds();
    drawQuarterLinesInRect(g);
    drawThresholdFadersInRect(g);
    painter().save();
    painter().setClipRect(q(g));
    const QPainterPath outline = closedPath(velmora::colorHistogramCurveOutline(*this, plot));
    // Intersecting keeps the plot-area clip set just before; replacing it would let the curve
    // spill outside the plot area.
    painter().setClipPath(outline, Qt::IntersectClip);
    paintPicture(plot);
    QPen pen(velmora::toQColor(textColor()));
    pen.setWidthF(1.0);
    painter().setPen(pen);
    painter().setBrush(Qt::NoBrush);
    // The outline clip is still active, so only the inner half of the 1.0 wide stroke shows.
    painter().drawPath(outline);
    painter().restore();
    // Runs after restore(), otherwise the outline clip would cut the lines.
    drawThresholdLinesInRect(g);
}

void TWColorHistogramPlotView::drawHistogramForPlot(const TWPlot& plot) {
    if (!plot.visible()) return;
    const Rect& g = graphBounds();
    drawQuarterLinesInRect(g);
    drawThresholdFadersInRect(g);
    painter().save();
    painter().setClipRect(q(g));
    const velmora::PlotPath bars = velmora::colorHistogramBarsOutline(*this, plot);
    const QPainterPath outline = closedPath(bars);
    // Without bars the clip stays at the plot area, so the picture fills all of it.
    if (!bars.empty()) painter().setClipPath(outline, Qt::IntersectClip);
    paintPicture(plot);
    if (!bars.empty()) {
        QPen pen(velmora::toQColor(textColor()));
        pen.setWidthF(0.5);
        painter().setPen(pen);
        painter().setBrush(Qt::NoBrush);
        painter().drawPath(outline);
    }
    painter().restore();
    drawThresholdLinesInRect(g);
}

void TWColorHistogramPlotView::drawQuarterLinesInRect(const Rect& r) {
    QPen pen(velmora::toQColor(grey(textColor(), 0.15)));
    pen.setWidthF(0.5);
    painter().setPen(pen);
    for (int k = 1; k <= 3; ++k) {
        const double x = r.origin.x + r.size.width * k / 4.0;
        const double y = r.origin.y + r.size.height * k / 4.0;
        painter().drawLine(QPointF(x, r.origin.y), QPointF(x, r.origin.y + r.size.height));
        painter().drawLine(QPointF(r.origin.x, y), QPointF(r.origin.x + r.size.width, y));
    }
}

void TWColorHistogramPlotView::drawThresholdFadersInRect(const Rect& r) {
    const auto g = velmora::thresholdGeometry(r, xMin(), xMax(), xMinThreshold_, xMaxThreshold_);
    for (const Rect& f : g.faders) painter().fillRect(q(f), velmora::toQColor(grey(textColor(), 0.1)));
}

void TWColorHistogramPlotView::drawThresholdLinesInRect(const Rect& r) {
    const auto g = velmora::thresholdGeometry(r, xMin(), xMax(), xMinThreshold_, xMaxThreshold_);
    if (g.lines.empty()) return;
    QPen pen(velmora::toQColor(grey(textColor(), 1.0)));
    pen.setWidthF(0.5);
    // Qt counts dashes in pen widths, so dividing by the 0.5 width gives dashes and gaps 2 units
    // long. Change both together.
    pen.setDashPattern({2.0 / 0.5, 2.0 / 0.5});
    painter().setPen(pen);
    for (double x : g.lines) painter().drawLine(QPointF(x, r.origin.y), QPointF(x, r.origin.y + r.size.height));
}
