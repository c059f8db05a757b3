// Moving and zooming a plot's x axis inside fixed limits, zooming its y axis,
// the throttle that lets gesture steps through only as fast as the plot
// draws, and the geometry of the colour histogram's thresholds. Plain rules
// over the plot view's state; the views call them from their events.
#pragma once

#include "views/plot/PlotViewState.h"

#include <vector>

namespace velmora {

class PlotNavigation {
public:
    double xMinLimit() const { return xMinLimit_; }
    void setXMinLimit(double v) { xMinLimit_ = v; }
    double xMaxLimit() const { return xMaxLimit_; }
    void setXMaxLimit(double v) { xMaxLimit_ = v; }
    // The lower and higher limit (swapped on a reversed axis).
    double xMinLimitPlot(const PlotViewState& s) const;
    double xMaxLimitPlot(const PlotViewState& s) const;

    // Zooms x by the factor about the centre (a fraction 0 to 1 of the plot
    // width from its lower end); true when the range changed.
    bool expandXWithFactor(PlotViewState& s, double factor, double centre) const;
    // Moves the x range by the amount, kept inside the limits; true when moved.
    bool scrollXAmount(PlotViewState& s, double amount) const;
    // yMax = yMin + span / factor, the factor kept at or above
    // minimumYFactor so that the span stays positive; true when changed.
    static bool expandYWithFactor(PlotViewState& s, double factor);
    static constexpr double minimumYFactor = 0.05;

    // ---- throttle ----
    // Whether a step at this time may be applied (more than 1.5 × the last
    // drawing's time after the last applied step).
    bool throttlePasses(double timestamp) const { return timestamp - saveTouchTime > 1.5 * plotTime; }

    double saveDeltaX = 0.0, saveDeltaY = 0.0;
    double saveTouchTime = 0.0;
    double plotTime = 0.0;
    double saveMagnification = 1.0;

    // A scroll-wheel or trackpad step (deltas in points); applied when the
    // throttle lets it through: x by span / width × Σdx, y by the factor
    // Σdy / height + 1. True when a step was applied.
    bool scrollWheel(PlotViewState& s, double dx, double dy, bool inverted, double timestamp);
    // A pinch step: the magnification accumulates; applied about the
    // fraction f of the plot width when the throttle lets it through.
    bool magnify(PlotViewState& s, double magnification, double f, double timestamp);
    // A hand pan by an x amount in data units, throttled like the wheel.
    bool pan(PlotViewState& s, double amount, double timestamp);

private:
    double xMinLimit_ = 0.0, xMaxLimit_ = 0.0;
};

// The shaded margins outside the thresholds of a colour histogram and the
// x of its dashed threshold lines, in a rectangle onto which xMin … xMax is
// mapped from its left edge.
struct ThresholdGeometry {
    std::vector<platform::Rect> faders;
    std::vector<double> lines;
};
ThresholdGeometry thresholdGeometry(const platform::Rect& r, double xMin, double xMax, double xMinThreshold,
                                    double xMaxThreshold);
// The closed outline of a colour histogram's curve: from (xMinPlot − d, yMin)
// through every point to (xMaxPlot + d, yMin) and back, d = span / count.
PlotPath colorHistogramCurveOutline(const PlotViewState& s, const TWPlot& plot);
// Its histogram: bars of histogramInterval centred on each x strictly
// inside (xMinPlot − w/2, xMaxPlot + w/2), closed to the plot-area bottom.
PlotPath colorHistogramBarsOutline(const PlotViewState& s, const TWPlot& plot);

} // namespace velmora
