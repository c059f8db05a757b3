#include "document/MeasuredRange.h"

#include "core/PlotCodes.h"
#include "platform/NumberText.h"

#include <cmath>
#include <vector>

namespace velmora {

namespace {

struct AxisRange {
    int axis;
    const char* name;
    double upper; // the largest value a powder pattern reaches on it
};

const std::vector<AxisRange>& axisRanges() {
    static const std::vector<AxisRange> ranges = {
        {VLAxisType::TwoTheta, "2\u03b8 in degrees", 180.0},
        {VLAxisType::DSpacing, "d-spacing in \u00c5", 1000.0},
        {VLAxisType::InverseDSpacing, "1/d in \u00c5\u207b\u00b9", 20.0},
        {VLAxisType::TimeOfFlight, "time of flight in ms", 1000.0},
        {VLAxisType::Energy, "energy in keV", 1000.0},
        {VLAxisType::Q, "2\u03c0/d in \u00c5\u207b\u00b9", 2.0 * 3.14159265358979 * 20.0},
    };
    return ranges;
}

bool fits(const AxisRange& r, double xMin, double xMax) {
    return xMax > 0.0 && xMax <= r.upper && xMin >= -0.1 * r.upper;
}

std::string number(double v) {
    return platform::format(std::fabs(v) >= 100.0 ? "%.0f" : "%.4g", v);
}

} // namespace

std::optional<MeasuredRangeProblem> measuredRangeProblem(const std::string& title, double xMin, double xMax,
                                                         int axisType) {
    if (!std::isfinite(xMin) || !std::isfinite(xMax) || xMin > xMax) return std::nullopt;
    const AxisRange* own = nullptr;
    for (const AxisRange& r : axisRanges())
        if (r.axis == axisType) own = &r;
    if (!own || fits(*own, xMin, xMax)) return std::nullopt;
    std::string others;
    for (const AxisRange& r : axisRanges()) {
        if (&r == own || !fits(r, xMin, xMax)) continue;
        others += (others.empty() ? "" : ", ") + std::string(r.name);
    }
    MeasuredRangeProblem p;
    p.message = "The x values of \u201c" + title + "\u201d (" + number(xMin) + " to " + number(xMax) +
                ") cannot be " + own->name + ".";
    if (!others.empty())
        p.info = "They could be " + others +
                 ": set that axis in Graph \u25b8 X Axis of a document before the data "
                 "are added.";
    else
        p.info = "They fit no x axis of Velmora. Time of flight in microseconds must be converted to "
                 "milliseconds first.";
    p.info += " The data are kept but lie outside the graph.";
    return p;
}

} // namespace velmora
