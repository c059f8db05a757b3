/*
 * Pure arithmetic for a graph's visible range and scale, working on the numbers passed in and
 * changing no settings.
 */
#include "document/PlotRange.h"

#include "pattern/VLPlotSpecs.h"

namespace velmora {

PlotRange clampedPlotRange(const VLPlotSpecs& specs, double xMin, double xMax, double yMin, double yMax) {
    PlotRange r;
    // Written so that NaN fails each test and takes the limit.
    r.xMin = xMin >= specs.xMinLimit() ? xMin : specs.xMinLimit();
    r.xMax = xMax <= specs.xMaxLimit() ? xMax : specs.xMaxLimit();
    r.yMin = yMin;
    r.yMax = yMax;
    return r;
}

std::pair<double, double> autoscaledXRange(double a, double b, double xMinLimit, double xMaxLimit) {
    // Scrolling 10 to 110 gives m = 0.5 and so 9.5 to 110.5; a lower limit of 10 then pulls the
    // left end back to 10.
    const double m = (b - a) * 0.005;
    double lo = a - m, hi = b + m;
    if (xMinLimit > lo) lo = xMinLimit;
    if (hi > xMaxLimit) hi = xMaxLimit;
    return {lo, hi};
}

std::optional<double> matchedRelativeScale(double simulatedMax, double shownMax, double scale) {
    if (!(simulatedMax > 0.0) || scale == 0.0) return std::nullopt;
    const double unscaled = shownMax / scale;
    if (!(unscaled > 0.0)) return std::nullopt;
    return simulatedMax / unscaled;
}

} // namespace velmora
