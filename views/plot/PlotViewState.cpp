#include "views/plot/PlotViewState.h"

#include "views/graph/GraphRules.h"
#include "platform/NumberText.h"
#include "services/VLAppController.h"

#include <algorithm>
#include <cmath>

using platform::Point;
using platform::Rect;
using platform::Size;

namespace velmora {

namespace {

double top(const Rect& r) { return r.origin.y + r.size.height; }
bool finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

} // namespace

double PlotLegendLayout::rowBottom(std::size_t r) const {
    return box.origin.y + box.size.height - inset - static_cast<double>(r + 1) * rowHeight;
}

double PlotLegendLayout::textBaseline(std::size_t r, double f) const {
    return box.origin.y + box.size.height - inset - (static_cast<double>(r) + 0.5) * rowHeight - f / 2.0 - 1.0;
}

void PlotViewState::loadSettings() {
    plotType_ = Graph;
    histogramInterval_ = 0.0;
    xMin_ = 0.0;
    xMax_ = 24.0;
    yMin_ = 0.0;
    yMax_ = 1.0;
    plots_.clear();
    xCursor_ = 0.0;
    xAxisLabel_ = "x";
    yAxisLabel_ = "y";
    xAxisUnits_ = "cm-1";
    showXAxisLabels_ = true;
    showYAxisLabels_ = true;
    plotTitle_ = "Profile";
    showLegend_ = false;
    showZeroLines_ = true;
    showCursor_ = false;
    hideOverlappingLabels_ = true;
    showPlotTitle_ = false;
    graphBounds_ = Rect{};
    xScale_ = 0.0;
    yScale_ = 0.0;
    showGrid_ = true;
    logarithmicYAxis_ = false;
    enabled_ = true;
    frameColor_ = platform::Color{0.5, 0.5, 0.5, 1.0};
    baseFontName_ = "Helvetica";
    baseFontSize_ = 10.0;
}

double PlotViewState::xScalePlot() const { return std::fabs(xScale_); }

Rect PlotViewState::graphBoundsFor(const Rect& bounds, Size nine, double titleHeight, bool showX, bool showY,
                                   double yTickTextWidth) {
    const double t = titleHeight > 0.0 ? 1.5 * titleHeight : 0.0;
    const double left = showY ? nine.height + std::max(nine.width, yTickTextWidth) + 12.0 : 6.0;
    const double bottom = showX ? 2.0 * nine.height + 12.0 : 6.0;
    const double right = std::max(14.0, 0.5 * nine.width + 8.0);
    const double topMargin = std::max(t, right);
    return Rect{{bounds.origin.x + left, bounds.origin.y + bottom},
                {bounds.size.width - left - right, bounds.size.height - bottom - topMargin}};
}

double PlotViewState::calculateXScale() const { return graphBounds_.size.width / (xMax_ - xMin_); }

double PlotViewState::calculateYScale() const {
    if (logarithmicYAxis_) return graphBounds_.size.height / (std::log10(yMax_ + 1.0) - std::log10(yMin_ + 1.0));
    return graphBounds_.size.height / (yMax_ - yMin_);
}

void PlotViewState::prepareGeometry(const Rect& bounds, Size nine, double titleHeight,
                                    double yTickTextWidth) {
    isXAxisReversed_ = xMin_ > xMax_;
    graphBounds_ =
        graphBoundsFor(bounds, nine, titleHeight, showXAxisLabels_, showYAxisLabels_, yTickTextWidth);
    xScale_ = calculateXScale();
    yScale_ = calculateYScale();
}

// ---- coordinates ----

Point PlotViewState::pointForXValue(double x, double y) const {
    const double vx = graphBounds_.origin.x + (x - xMin_) * xScale_;
    const double bottom = graphBounds_.origin.y;
    if (!logarithmicYAxis_) return {vx, bottom + (y - yMin_) * yScale_};
    if (!(y > yMin_)) return {vx, bottom};
    return {vx, bottom + std::log10(y - yMin_ + 1.0) * yScale_};
}

Point PlotViewState::pointForXValue(double x) const {
    return {graphBounds_.origin.x + (x - xMin_) * xScale_, graphBounds_.origin.y};
}

Point PlotViewState::convertPointToViewCoordinates(Point data) const { return pointForXValue(data.x, data.y); }

double PlotViewState::xValueForPoint(Point view) const { return (view.x - graphBounds_.origin.x) / xScale_ + xMin_; }

double PlotViewState::yValueForPoint(Point view) const { return (view.y - graphBounds_.origin.y) / yScale_ + yMin_; }

Point PlotViewState::convertPointFromViewCoordinates(Point view) const {
    const double x = xValueForPoint(view);
    const double up = (view.y - graphBounds_.origin.y) / yScale_;
    if (!logarithmicYAxis_) return {x, up + yMin_};
    return {x, std::pow(10.0, up) + yMin_ - 1.0};
}

bool PlotViewState::isInsidePlotArea(Point v) const {
    const Rect& g = graphBounds_;
    return v.x >= g.origin.x && v.x <= g.origin.x + g.size.width && v.y >= g.origin.y && v.y <= top(g);
}

// ---- axes ----

PlotAxisTicks PlotViewState::xAxisTicks(Size zero) const {
    PlotAxisTicks t;
    const double scale = xScalePlot();
    const double major = axisInterval(xMaxPlot() - xMinPlot(), scale);
    const double middle = subDivide(major, scale, 40);
    const double fine = subDivide(middle, scale, 5);
    t.tickInterval = scale * middle > 2.0 * zero.width ? middle : major;
    if (t.tickInterval > 0.0)
        for (double v : tickValues(xMinPlot(), 1.01 * xMaxPlot(), t.tickInterval))
            if (v >= xMinPlot() && v <= xMaxPlot()) t.ticks.push_back(v);
    t.grades[0] = fine;
    t.grades[1] = middle;
    t.grades[2] = major;
    return t;
}

PlotAxisTicks PlotViewState::yAxisTicks(Size zero) const {
    PlotAxisTicks t;
    const double lo = logarithmicYAxis_ ? std::log10(yMin_ + 1.0) : yMin_;
    const double hi = logarithmicYAxis_ ? std::log10(yMax_ + 1.0) : yMax_;
    const double major = axisInterval(hi - lo, yScale_);
    const double middle = subDivide(major, yScale_, 40);
    const double fine = subDivide(middle, yScale_, 5);
    t.tickInterval = middle >= 0.1 && yScale_ * middle > 1.5 * zero.height ? middle : major;
    if (t.tickInterval > 0.0)
        for (double v : tickValues(lo, hi + 0.01 * (hi - lo), t.tickInterval))
            if (v >= lo && v <= hi) t.ticks.push_back(v);
    t.grades[0] = fine;
    t.grades[1] = middle;
    t.grades[2] = major;
    return t;
}

double PlotViewState::yFactorSpan() const { return std::fabs(yMax_ - yMin_); }

// ---- series paths ----

PlotPath PlotViewState::graphFillPath(const TWPlot& plot) const {
    PlotPath path;
    if (!plot.fillFromZero() && !plot.fillFromBaseline()) return path;
    const auto& points = plot.pointsToPlot();
    Point first, last;
    for (const Point& p : points) {
        if (!finite(p)) continue;
        if (path.empty()) first = p;
        last = p;
        path.push_back(pointForXValue(p.x, p.y));
    }
    if (path.empty()) return path;
    if (plot.fillFromZero()) {
        path.push_back({pointForXValue(last.x).x, graphBounds_.origin.y});
        path.push_back({pointForXValue(first.x).x, graphBounds_.origin.y});
    } else {
        path.push_back(path.front());
    }
    return path;
}

PlotPath PlotViewState::graphLinePath(const TWPlot& plot) const {
    PlotPath path;
    const auto& points = plot.pointsToPlot();
    if (plot.lineStyle() == 0 || points.empty()) return path;
    const double d = std::fabs((points.back().x - points.front().x) / static_cast<double>(points.size()));
    for (const Point& p : points)
        if (finite(p) && p.x > xMinPlot() - d && p.x < xMaxPlot() + d) path.push_back(pointForXValue(p.x, p.y));
    return path;
}

PlotPath PlotViewState::histogramPath(const TWPlot& plot) const {
    PlotPath path;
    const double w = histogramInterval_;
    double firstX = 0.0, lastX = 0.0;
    for (const Point& p : plot.pointsToPlot()) {
        if (!(p.x > xMinPlot() - w && p.x < xMaxPlot())) continue;
        if (path.empty()) firstX = p.x;
        lastX = p.x;
        path.push_back(pointForXValue(p.x, p.y));
        path.push_back(pointForXValue(p.x + w, p.y));
    }
    if (path.empty()) return path;
    path.push_back({pointForXValue(lastX + w).x, graphBounds_.origin.y});
    path.push_back({pointForXValue(firstX).x, graphBounds_.origin.y});
    return path;
}

// ---- stacking ----

void PlotViewState::createHistogramBase() {
    histogramBase_.clear();
    if (plots_.empty() || !plots_.front()) return;
    const auto& points = plots_.front()->pointsToPlot();
    const std::size_t n = points.size();
    if (n == 0) return;
    // n bars of the width (b − a)/(n − 1) starting at each point tile the
    // data; one point gives no width to derive.
    if (histogramInterval_ == 0.0 && n >= 2)
        histogramInterval_ = (points.back().x - points.front().x) / static_cast<double>(n - 1);
    histogramBase_.reserve(n);
    for (std::size_t k = 0; k < n; ++k)
        histogramBase_.push_back({points.front().x + static_cast<double>(k) * histogramInterval_, 0.0});
}

void PlotViewState::increaseHistogramBaseWithPlot(const TWPlot& plot) {
    const auto& points = plot.pointsToPlot();
    for (std::size_t k = 0; k < histogramBase_.size() && k < points.size(); ++k) histogramBase_[k].y += points[k].y;
}

void PlotViewState::reduceHistogramBaseWithPlot(const TWPlot& plot) {
    const auto& points = plot.pointsToPlot();
    for (std::size_t k = 0; k < histogramBase_.size() && k < points.size(); ++k) histogramBase_[k].y -= points[k].y;
}

std::vector<Point> PlotViewState::histogramSum() const {
    if (plots_.empty() || !plots_.front()) return {};
    const auto& first = plots_.front()->pointsToPlot();
    if (plots_.size() == 1) return first;
    std::vector<Point> sum;
    if (first.empty()) return sum;
    sum.reserve(first.size());
    for (std::size_t k = 0; k < first.size(); ++k) {
        double y = 0.0;
        for (const auto& plot : plots_)
            if (plot && k < plot->pointsToPlot().size()) y += plot->pointsToPlot()[k].y;
        sum.push_back({first.front().x + static_cast<double>(k) * histogramInterval_, y});
    }
    return sum;
}

namespace {

double seriesY(const TWPlot& plot, std::size_t k) {
    const auto& p = plot.pointsToPlot();
    return k < p.size() ? p[k].y : 0.0;
}

} // namespace

PlotPath PlotViewState::stackedGraphFillPath(const TWPlot& plot) const {
    PlotPath path;
    if (!plot.visible() || !plot.fillFromZero()) return path;
    const double w = histogramInterval_;
    std::vector<std::size_t> window;
    for (std::size_t k = 0; k < histogramBase_.size(); ++k)
        if (histogramBase_[k].x > xMinPlot() - w && histogramBase_[k].x < xMaxPlot() + w) window.push_back(k);
    if (window.empty()) return path;
    for (std::size_t k : window)
        path.push_back(pointForXValue(histogramBase_[k].x, histogramBase_[k].y + seriesY(plot, k)));
    for (auto it = window.rbegin(); it != window.rend(); ++it)
        path.push_back(pointForXValue(histogramBase_[*it].x, histogramBase_[*it].y));
    path.push_back(path.front());
    return path;
}

PlotPath PlotViewState::stackedGraphStrokePath(const TWPlot& plot) const {
    PlotPath path;
    const double w = histogramInterval_;
    for (std::size_t k = 0; k < histogramBase_.size(); ++k) {
        const Point& b = histogramBase_[k];
        if (b.x > xMinPlot() - w && b.x < xMaxPlot() + w) path.push_back(pointForXValue(b.x, b.y + seriesY(plot, k)));
    }
    return path;
}

PlotPath PlotViewState::stackedGraphShadowOutline() const {
    PlotPath path;
    const double w = histogramInterval_;
    double firstX = 0.0, lastX = 0.0;
    for (const Point& p : histogramSum()) {
        if (!(p.x > xMinPlot() - w && p.x < xMaxPlot() + w)) continue;
        if (path.empty()) firstX = p.x;
        lastX = p.x;
        path.push_back(pointForXValue(p.x, p.y));
    }
    if (path.empty()) return path;
    path.push_back({pointForXValue(lastX).x, graphBounds_.origin.y});
    path.push_back({pointForXValue(firstX).x, graphBounds_.origin.y});
    path.push_back(path.front());
    return path;
}

PlotPath PlotViewState::stackedHistogramFillPath(const TWPlot& plot) const {
    PlotPath path;
    if (!plot.visible() || !plot.fillFromZero()) return path;
    const double w = histogramInterval_;
    std::vector<std::size_t> window;
    for (std::size_t k = 0; k < histogramBase_.size(); ++k)
        if (histogramBase_[k].x > xMinPlot() - w && histogramBase_[k].x < xMaxPlot()) window.push_back(k);
    if (window.empty()) return path;
    for (std::size_t k : window) {
        const Point& b = histogramBase_[k];
        const double t = b.y + seriesY(plot, k);
        path.push_back(pointForXValue(b.x, t));
        path.push_back(pointForXValue(b.x + w, t));
    }
    for (auto it = window.rbegin(); it != window.rend(); ++it) {
        const Point& b = histogramBase_[*it];
        path.push_back(pointForXValue(b.x + w, b.y));
        path.push_back(pointForXValue(b.x, b.y));
    }
    path.push_back(path.front());
    return path;
}

PlotPath PlotViewState::stackedHistogramStrokePath(const TWPlot& plot) const {
    PlotPath path;
    const double w = histogramInterval_;
    for (std::size_t k = 0; k < histogramBase_.size(); ++k) {
        const Point& b = histogramBase_[k];
        if (!(b.x > xMinPlot() - w && b.x < xMaxPlot())) continue;
        const double t = b.y + seriesY(plot, k);
        path.push_back(pointForXValue(b.x, t));
        path.push_back(pointForXValue(b.x + w, t));
    }
    return path;
}

PlotPath PlotViewState::stackedHistogramShadowOutline() const {
    PlotPath path;
    const double w = histogramInterval_;
    double firstX = 0.0, lastX = 0.0;
    for (const Point& p : histogramSum()) {
        if (!(p.x > xMinPlot() - w && p.x < xMaxPlot())) continue;
        if (path.empty()) firstX = p.x;
        lastX = p.x;
        path.push_back(pointForXValue(p.x, p.y));
        path.push_back(pointForXValue(p.x + w, p.y));
    }
    if (path.empty()) return path;
    path.push_back({pointForXValue(lastX + w).x, graphBounds_.origin.y});
    path.push_back({pointForXValue(firstX).x, graphBounds_.origin.y});
    path.push_back(path.front());
    return path;
}

// ---- legend ----

std::optional<PlotLegendLayout>
PlotViewState::legendLayout(double f, const std::function<Size(const std::string&)>& titleSize) const {
    if (!showLegend_ || plots_.empty()) return std::nullopt;
    PlotLegendLayout out;
    out.rowHeight = 1.75 * f;
    out.inset = (out.rowHeight - f) / 2.0;
    double h = 2.0 * out.inset;
    const double W = std::trunc(graphBounds_.size.width);
    const double H = std::trunc(graphBounds_.size.height);
    double m = 0.0;
    for (std::size_t i = 0; i < plots_.size(); ++i) {
        const TWPlot* plot = plots_[i].get();
        if (!plot || !plot->visible()) continue;
        const Size s = titleSize(plot->title().value_or(""));
        // The first row that does not fit ends the list.
        if (h + 10.0 + s.height > H) break;
        h += out.rowHeight;
        m = std::max(m, s.width);
        out.series.push_back(i);
    }
    if (out.series.empty()) return std::nullopt;
    out.box = Rect{{graphBounds_.origin.x + W - (m + 50.0) - 10.0, graphBounds_.origin.y + H - h - 10.0}, {m + 50.0, h}};
    if (out.box.origin.x < graphBounds_.origin.x || out.box.origin.y < graphBounds_.origin.y) return std::nullopt;
    return out;
}

// ---- autoscale ----

bool PlotViewState::autoSetXRange() {
    double lo = 9.999e101, hi = -9.999e101;
    bool found = false;
    for (const auto& plot : plots_) {
        if (!plot || !plot->visible()) continue;
        for (const Point& p : plot->pointsToPlot()) {
            if (!finite(p)) continue;
            lo = std::min(lo, p.x);
            hi = std::max(hi, p.x);
            found = true;
        }
    }
    if (!found) return false;
    if (lo == hi) {
        lo -= 1.0;
        hi += 1.0;
    }
    if (isXAxisReversed_) {
        xMin_ = hi;
        xMax_ = lo;
    } else {
        xMin_ = lo;
        xMax_ = hi;
    }
    return true;
}

bool PlotViewState::calculateYRange(double* range) const {
    if (!range) return false;
    const double xLo = std::min(xMin_, xMax_), xHi = std::max(xMin_, xMax_);
    double lo = 0.0, hi = 0.0;
    bool found = false;
    for (const auto& plot : plots_) {
        if (!plot || !plot->visible()) continue;
        for (const Point& p : plot->pointsToPlot()) {
            if (!finite(p) || p.x < xLo || p.x > xHi) continue;
            if (!found) {
                lo = hi = p.y;
                found = true;
            }
            lo = std::min(lo, p.y);
            hi = std::max(hi, p.y);
        }
    }
    if (!found) return false;
    if (hi > lo) {
        range[0] = lo - 0.05 * (hi - lo);
        range[1] = hi + 0.05 * (hi - lo);
    } else {
        range[0] = lo - 1.0;
        range[1] = lo + 1.0;
    }
    return true;
}

bool PlotViewState::autoSetYRange() {
    double range[2];
    if (!calculateYRange(range)) return false;
    yMin_ = range[0];
    yMax_ = range[1];
    return true;
}

bool PlotViewState::autoScaleXY() { return autoSetXRange() && autoSetYRange(); }

// ---- cursor ----

double PlotViewState::displayedXCursor() const {
    const double lo = xMinPlot(), hi = xMaxPlot();
    if (xCursor_ < lo) return lo;
    if (xCursor_ > hi) return hi;
    return xCursor_;
}

bool PlotViewState::normaliseCursor() {
    const double x = displayedXCursor();
    if (x == xCursor_) return false;
    xCursor_ = x;
    return true;
}

std::vector<PlotCursorReadout> PlotViewState::cursorReadouts(double px) const {
    std::vector<PlotCursorReadout> out;
    const double x = (px - graphBounds_.origin.x) / xScale_ + xMin_;
    double sum = 0.0;
    for (std::size_t i = 0; i < plots_.size(); ++i) {
        const TWPlot* plot = plots_[i].get();
        if (!plot || !plot->visible()) continue;
        double v = 0.0;
        if (plotType_ == StackedHistogram || plotType_ == Histogram) {
            const auto& points = plot->pointsToPlot();
            // Without a bar width there is no bar under the cursor.
            if (points.empty() || !(histogramInterval_ > 0.0)) continue;
            const double k = std::trunc((x - points.front().x) / histogramInterval_);
            if (!(k >= 0.0) || k >= static_cast<double>(points.size())) continue;
            v = points[static_cast<std::size_t>(k)].y;
            if (plotType_ == StackedHistogram) {
                sum += v;
                v = sum;
            }
        } else if (plotType_ == StackedGraph) {
            sum += plot->yValueAtX(x);
            v = sum;
        } else {
            v = plot->yValueAtX(x);
        }
        if (!(v <= yMax_)) continue;
        out.push_back({i, x, v, cursorValueText(v)});
    }
    return out;
}

std::string PlotViewState::cursorValueText(double v) {
    if (v == 0.0) return {};
    const double a = std::fabs(v);
    if (a > 0.01 && a < 1000.0) return platform::format("%.3f", v);
    return platform::format("%.3E", v);
}

std::string PlotViewState::cursorXText() const {
    std::string s = platform::format("%.3f", displayedXCursor());
    if (xAxisUnits_ && !xAxisUnits_->empty()) s += " " + *xAxisUnits_;
    return s;
}

Rect PlotViewState::cursorHotRect() const {
    const double px = pointForXValue(displayedXCursor()).x;
    return Rect{{px - 5.0, graphBounds_.origin.y}, {10.0, graphBounds_.size.height}};
}

bool PlotViewState::cursorClickedAtPoint(double viewX) const {
    if (!showCursor_) return false;
    return std::fabs(viewX - pointForXValue(displayedXCursor()).x) <= 10.0;
}

// ---- export ----

std::string PlotViewState::dataExportText() const {
    std::string text;
    if (plots_.empty() || !plots_.front()) return text;
    for (const Point& p : plots_.front()->pointsToPlot()) text += platform::format("%.5f   %.5f\n", p.x, p.y);
    return text;
}

std::string PlotViewState::proposedFileName() const {
    if (plotTitle_.empty()) return {};
    std::string name = VLAppController::removeIllegalFilenameCharactersFromString(plotTitle_);
    const auto first = name.find_first_not_of(' ');
    if (first == std::string::npos) return "Untitled";
    const auto last = name.find_last_not_of(' ');
    return name.substr(first, last - first + 1);
}

} // namespace velmora
