#include "views/plot/PlotNavigation.h"

#include "core/Constants.h"

#include <algorithm>
#include <cmath>

using platform::Point;
using platform::Rect;

namespace velmora {

double PlotNavigation::xMinLimitPlot(const PlotViewState& s) const {
    return s.isXAxisReversed() ? xMaxLimit_ : xMinLimit_;
}

double PlotNavigation::xMaxLimitPlot(const PlotViewState& s) const {
    return s.isXAxisReversed() ? xMinLimit_ : xMaxLimit_;
}

bool PlotNavigation::expandXWithFactor(PlotViewState& s, double k, double f) const {
    const double lo = xMinLimitPlot(s), hi = xMaxLimitPlot(s);
    if (k < 1.0 && s.xMinPlot() <= lo && s.xMaxPlot() >= hi) return false;
    const double w = std::fabs(s.xMax() - s.xMin()) / k;
    if (!(w >= std::fabs(xMaxLimit_ - xMinLimit_) / 1000.0)) return false;
    const double c = s.xMinPlot() * (1.0 - f) + s.xMaxPlot() * f;
    double newMin = std::max(c - (c - s.xMinPlot()) / k, lo);
    double newMax = newMin + w;
    if (newMax > hi) {
        newMax = hi;
        newMin = std::max(newMax - w, lo);
    }
    s.setXMinPlot(newMin);
    s.setXMaxPlot(newMax);
    return true;
}

bool PlotNavigation::scrollXAmount(PlotViewState& s, double a) const {
    const double lo = xMinLimitPlot(s), hi = xMaxLimitPlot(s);
    if (a > 0.0) {
        if (s.xMaxPlot() + a > hi) a = hi - s.xMaxPlot();
        if (s.xMinPlot() + a < lo) a = 0.0;
    } else if (a < 0.0) {
        if (s.xMinPlot() + a < lo) a = lo - s.xMinPlot();
        if (s.xMaxPlot() + a > hi) a = 0.0;
    }
    if (!(std::fabs(a) > machineEpsilon)) return false;
    const double newMin = s.xMinPlot() + a, newMax = s.xMaxPlot() + a;
    s.setXMinPlot(newMin);
    s.setXMaxPlot(newMax);
    return true;
}

bool PlotNavigation::expandYWithFactor(PlotViewState& s, double k) {
    if (!(std::fabs(k - 1.0) >= machineEpsilon)) return false;
    // A drag of the whole plot height or more would give a factor of 0 or
    // below, and with it an infinite or inverted y span.
    k = std::max(k, minimumYFactor);
    s.setYMax(s.yMin() + (s.yMax() - s.yMin()) / k);
    return true;
}

bool PlotNavigation::scrollWheel(PlotViewState& s, double dx, double dy, bool inverted, double timestamp) {
    saveDeltaX += dx;
    saveDeltaY += dy;
    if (!throttlePasses(timestamp)) return false;
    bool changed = false;
    if (saveDeltaX != 0.0 || saveDeltaY != 0.0) {
        if (inverted) {
            saveDeltaX = -saveDeltaX;
            saveDeltaY = -saveDeltaY;
        }
        const Rect& g = s.graphBounds();
        changed = scrollXAmount(s, (s.xMax() - s.xMin()) / g.size.width * saveDeltaX);
        changed = expandYWithFactor(s, saveDeltaY / g.size.height + 1.0) || changed;
    }
    saveTouchTime = timestamp;
    saveDeltaX = saveDeltaY = 0.0;
    return changed;
}

bool PlotNavigation::magnify(PlotViewState& s, double magnification, double f, double timestamp) {
    saveMagnification *= 1.0 + magnification;
    if (!throttlePasses(timestamp)) return false;
    const bool changed = expandXWithFactor(s, saveMagnification, f);
    saveTouchTime = timestamp;
    saveMagnification = 1.0;
    return changed;
}

bool PlotNavigation::pan(PlotViewState& s, double amount, double timestamp) {
    saveDeltaX += amount;
    if (!throttlePasses(timestamp)) return false;
    const bool changed = scrollXAmount(s, saveDeltaX);
    saveTouchTime = timestamp;
    saveDeltaX = 0.0;
    return changed;
}

ThresholdGeometry thresholdGeometry(const Rect& r, double xMin, double xMax, double lo, double hi) {
    ThresholdGeometry g;
    const double span = xMax - xMin;
    if (lo > xMin) {
        const double w = (lo - xMin) / span * r.size.width;
        g.faders.push_back(Rect{r.origin, {w, r.size.height}});
        g.lines.push_back(r.origin.x + w);
    }
    if (hi < xMax) {
        const double w = (xMax - hi) / span * r.size.width;
        g.faders.push_back(Rect{{r.origin.x + r.size.width - w, r.origin.y}, {w, r.size.height}});
        g.lines.push_back(r.origin.x + r.size.width - w);
    }
    return g;
}

PlotPath colorHistogramCurveOutline(const PlotViewState& s, const TWPlot& plot) {
    PlotPath path;
    const auto& points = plot.pointsToPlot();
    if (points.empty()) return path;
    const double d = std::fabs(points.back().x - points.front().x) / static_cast<double>(points.size());
    path.push_back(s.pointForXValue(s.xMinPlot() - d, s.yMin()));
    for (const Point& p : points) path.push_back(s.pointForXValue(p.x, p.y));
    path.push_back(s.pointForXValue(s.xMaxPlot() + d, s.yMin()));
    path.push_back(path.front());
    return path;
}

PlotPath colorHistogramBarsOutline(const PlotViewState& s, const TWPlot& plot) {
    PlotPath path;
    const double h = s.histogramInterval() / 2.0;
    double firstL = 0.0, lastR = 0.0;
    for (const Point& p : plot.pointsToPlot()) {
        if (!(p.x > s.xMinPlot() - h && p.x < s.xMaxPlot() + h)) continue;
        const Point L = s.pointForXValue(p.x - h, p.y);
        const Point R = s.pointForXValue(p.x + h, p.y);
        if (path.empty()) firstL = L.x;
        path.push_back(L);
        path.push_back(R);
        lastR = R.x;
    }
    if (path.empty()) return path;
    path.push_back({lastR, s.graphBounds().origin.y});
    path.push_back({firstL, s.graphBounds().origin.y});
    return path;
}

} // namespace velmora
