#include "document/WindowCommandRules.h"

#include "core/PlotCodes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora {

// ---- simulation settings -------------------------------------------------------------------

int axisTypeForSimulationType(int t, int old) {
    using namespace VLAxisType;
    switch (t) {
    case VLSimulationType::ConstantWavelengthXRay:
    case VLSimulationType::ConstantWavelengthNeutron:
        return old == TimeOfFlight || old == Energy ? TwoTheta : old;
    case VLSimulationType::EnergyDispersiveXRay:
        return old == TwoTheta || old == TimeOfFlight ? Energy : old;
    case VLSimulationType::TimeOfFlightNeutron:
        return old == TwoTheta || old == Energy ? TimeOfFlight : old;
    case VLSimulationType::ConstantWavelengthElectron:
        return old == TimeOfFlight || old == Energy ? InverseDSpacing : old;
    default:
        return old;
    }
}

std::optional<int> peakWidthStorageAxis(int simulationType) {
    switch (simulationType) {
    case VLSimulationType::ConstantWavelengthXRay:
    case VLSimulationType::ConstantWavelengthNeutron:
        return VLAxisType::TwoTheta;
    case VLSimulationType::EnergyDispersiveXRay:
        return VLAxisType::Energy;
    case VLSimulationType::ConstantWavelengthElectron:
        return VLAxisType::InverseDSpacing;
    default:
        return std::nullopt;
    }
}

std::string axisUnitsText(int axisType) {
    switch (axisType) {
    case VLAxisType::TwoTheta:
        return "\u00b0";
    case VLAxisType::DSpacing:
        return "\u00c5";
    case VLAxisType::InverseDSpacing:
    case VLAxisType::Q:
        return "\u00c5\u207b\u00b9";
    case VLAxisType::TimeOfFlight:
        return "ms";
    case VLAxisType::Energy:
        return "keV";
    default:
        return {};
    }
}

bool reflexionLimitNeedsRecalculation(const ReflexionLimit& before, const ReflexionLimit& after) {
    return before != after;
}

unsigned storedMaxNumRefs(long long sheetCount) {
    return static_cast<unsigned>(
        std::clamp<long long>(sheetCount, 0, static_cast<long long>(std::numeric_limits<unsigned>::max())));
}

// ---- navigation -----------------------------------------------------------------------------

std::pair<double, double> scrollRange(const std::vector<std::pair<double, double>>& dataRanges, double xMinLimit,
                                      double xMaxLimit, bool* found) {
    double lo = xMaxLimit, hi = xMinLimit;
    for (const auto& [first, last] : dataRanges) {
        lo = std::min(lo, first);
        hi = std::max(hi, last);
    }
    if (found) *found = !dataRanges.empty();
    if (dataRanges.empty()) return {xMinLimit, xMaxLimit};
    const double m = (hi - lo) * 0.01;
    lo -= m;
    if (lo < xMinLimit) lo = xMinLimit;
    hi += m;
    if (hi > xMaxLimit) hi = xMaxLimit;
    return {lo, hi};
}

double validatedScrollAmount(double a, double xMin, double xMax, double lo, double hi) {
    if (a > 0.0) {
        if (xMax + a > hi) a = hi - xMax;
        if (xMin + a < lo) a = 0.0;
    } else if (a < 0.0) {
        if (xMin + a < lo) a = lo - xMin;
        if (xMax + a > hi) a = 0.0;
    }
    return a;
}

std::optional<std::pair<double, double>> zoomedXWindow(const XWindow& w, double f, double c, double lo, double hi) {
    if (f < 1.0 && w.xMin <= w.xMinLimit && w.xMax >= w.xMaxLimit) return std::nullopt;
    const double width = (w.xMax - w.xMin) / f;
    if ((w.xMaxLimit - w.xMinLimit) / 1000.0 > width) return std::nullopt;
    const double p = w.xMin * (1.0 - c) + w.xMax * c;
    double xMin = p - (p - w.xMin) / f;
    if (lo > xMin) xMin = lo;
    double xMax = xMin + width;
    if (xMax > hi) {
        xMax = hi;
        xMin = xMax - width;
        if (lo > xMin) xMin = lo;
    }
    return std::pair{xMin, xMax};
}

double cursorWhenShown(double xCursor, double xMin, double xMax) {
    return xCursor > xMin && xCursor < xMax ? xCursor : (xMin + xMax) * 0.5;
}

// ---- stacking --------------------------------------------------------------------------------

std::vector<double> snugStackOffsets(const std::vector<ShownExtent>& extents, double* total) {
    double sum = 0.0;
    for (const ShownExtent& e : extents) sum += e.yMax - e.yMin;
    std::vector<double> offsets;
    double above = 0.0;
    for (const ShownExtent& e : extents) {
        above += e.yMax - e.yMin;
        offsets.push_back(sum - above);
    }
    if (total) *total = sum;
    return offsets;
}

std::optional<std::vector<double>> tightStackOffsets(const std::vector<ShownExtent>& extents) {
    double step = 0.0;
    for (const ShownExtent& e : extents) {
        const double span = e.yMax - e.yMin;
        if (span > 0.0 && (step == 0.0 || span < step)) step = span;
    }
    if (!(step > 0.0)) return std::nullopt;
    std::vector<double> offsets;
    double value = static_cast<double>(extents.size()) * step;
    for (std::size_t i = 0; i < extents.size(); ++i) {
        value -= step;
        offsets.push_back(value);
    }
    return offsets;
}

bool isStackedSnugly(const std::vector<ShownExtent>& extents) {
    double largest = 0.0, spans = 0.0;
    for (const ShownExtent& e : extents) {
        largest = std::max(largest, e.yMax);
        spans += e.yMax - e.yMin;
    }
    return largest == spans;
}

// ---- pattern appearance -------------------------------------------------------------------------

std::vector<double> spectrumHues(std::size_t n, bool ascending) {
    constexpr double kLastHue = 0.67;
    std::vector<double> hues;
    const double step = n > 1 ? kLastHue / static_cast<double>(n - 1) : 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double h = step * static_cast<double>(i);
        hues.push_back(ascending ? h : kLastHue - h);
    }
    return hues;
}

platform::Color spectrumColor(double hue) {
    // Full saturation and brightness: one channel at 1, one at 0, one on the ramp.
    const double h = (hue - std::floor(hue)) * 6.0;
    const int sector = static_cast<int>(h) % 6;
    const double f = h - std::floor(h);
    switch (sector) {
    case 0:
        return {1.0, f, 0.0, 1.0};
    case 1:
        return {1.0 - f, 1.0, 0.0, 1.0};
    case 2:
        return {0.0, 1.0, f, 1.0};
    case 3:
        return {0.0, 1.0 - f, 1.0, 1.0};
    case 4:
        return {f, 0.0, 1.0, 1.0};
    default:
        return {1.0, 0.0, 1.0 - f, 1.0};
    }
}

platform::Color gridColorFromPanel(const platform::Color& panel, const platform::Color& present) {
    return {panel.red, panel.green, panel.blue, present.alpha};
}

} // namespace velmora
