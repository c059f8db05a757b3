#include "document/AxisChange.h"

#include "core/Instrument.h"
#include "core/PlotCodes.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/NumberText.h"
#include "services/VLAppController.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

constexpr double kFloor = 0.01;      // of the old range, in its units
constexpr double kMinDSpacing = 0.01; // Å
constexpr double kDegToRad = 0.0174532925199;
constexpr double kRadToDeg = 57.2957795131;
constexpr double kFullTurn = 6.283185307179586; // 2π

bool knownAxis(int axis) {
    return axis >= VLAxisType::TwoTheta && axis <= VLAxisType::Q;
}

double clip01(double s) {
    return s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
}

} // namespace

bool canConvertAxisType(const VLPlotSpecs& specs, int axis) {
    if (!knownAxis(axis)) return false;
    VLPlotSpecs probe(specs);
    probe.setAxisType(axis);
    const Instrument in = probe.instrument();
    auto usable = [](double v) { return v != 0.0 && std::isfinite(v); };
    switch (axis) {
    case VLAxisType::TwoTheta:
        return in.wavelength() > 0.0 && std::isfinite(in.wavelength());
    case VLAxisType::TimeOfFlight:
        return usable(in.dSpacingToTOF);
    case VLAxisType::Energy:
        return usable(in.invDSpacingToEnergy);
    default:
        return true;
    }
}

std::optional<DSpacingRange> dSpacingRangeOfAxisRange(const VLPlotSpecs& s, double lo, double hi) {
    const double lambda = s.wavelength();
    switch (s.axisType()) {
    case VLAxisType::TwoTheta:
        return DSpacingRange{lambda / (2.0 * std::sin(lo * kDegToRad / 2.0)),
                             lambda / (2.0 * std::sin(hi * kDegToRad / 2.0))};
    case VLAxisType::DSpacing:
        return DSpacingRange{hi, lo};
    case VLAxisType::InverseDSpacing:
        return DSpacingRange{1.0 / lo, 1.0 / hi};
    case VLAxisType::TimeOfFlight:
        return DSpacingRange{s.dSpacingForTOF(hi), s.dSpacingForTOF(lo)};
    case VLAxisType::Energy:
        return DSpacingRange{s.dSpacingForEnergy(lo), s.dSpacingForEnergy(hi)};
    case VLAxisType::Q:
        return DSpacingRange{kFullTurn / lo, kFullTurn / hi};
    default:
        return std::nullopt;
    }
}

std::optional<std::pair<double, double>> axisRangeOfDSpacingRange(const VLPlotSpecs& s, DSpacingRange d, double lo,
                                                                  double hi) {
    const double lambda = s.wavelength();
    const bool maxOk = d.dMax > kMinDSpacing, minOk = d.dMin > kMinDSpacing;
    switch (s.axisType()) {
    case VLAxisType::TwoTheta:
        return std::pair{maxOk ? 2.0 * kRadToDeg * std::asin(clip01(lambda / (2.0 * d.dMax))) : lo,
                         minOk ? 2.0 * kRadToDeg * std::asin(clip01(lambda / (2.0 * d.dMin))) : hi};
    case VLAxisType::DSpacing:
        return std::pair{d.dMin, d.dMax};
    case VLAxisType::InverseDSpacing:
        return std::pair{maxOk ? 1.0 / d.dMax : lo, minOk ? 1.0 / d.dMin : hi};
    case VLAxisType::TimeOfFlight:
        return std::pair{s.tofForDSpacing(d.dMin), s.tofForDSpacing(d.dMax)};
    case VLAxisType::Energy:
        return std::pair{maxOk ? s.energyForDSpacing(d.dMax) : lo, minOk ? s.energyForDSpacing(d.dMin) : hi};
    case VLAxisType::Q:
        return std::pair{maxOk ? kFullTurn / d.dMax : lo, minOk ? kFullTurn / d.dMin : hi};
    default:
        return std::nullopt;
    }
}

bool changeAxisType(VLPlotSpecs& s, int type, const VLPattern::PatternList& observedPatterns,
                    const VLPattern::PatternList& measuredExtent) {
    const int old = s.axisType();
    if (type == old) return false;
    // Both axes are checked before any data are touched.
    if (!knownAxis(old)) {
        VLAppController::writeToLog(platform::format("unknown axis type: %d", old));
        return false;
    }
    if (!knownAxis(type)) {
        VLAppController::writeToLog(platform::format("DoAxisType() : Invalid axis type %d", type));
        return false;
    }
    if (!canConvertAxisType(s, old) || !canConvertAxisType(s, type)) {
        VLAppController::writeToLog(platform::format(
            "The x axis cannot change from type %d to type %d with these instrument settings", old, type));
        return false;
    }

    if (old != VLAxisType::DSpacing)
        for (const VLPattern::Ptr& p : observedPatterns)
            if (auto* o = dynamic_cast<VLObservedPattern*>(p.get())) o->convertToDSpacingsForPlotSpecs(s);

    double lo = s.xMin() < kFloor ? kFloor : s.xMin();
    double hi = s.xMax() < kFloor ? kFloor : s.xMax();
    if (lo == hi) hi += kFloor;

    DSpacingRange d;
    if (!measuredExtent.empty()) {
        d = {0.0, 9.99e99};
        for (const VLPattern::Ptr& p : measuredExtent) {
            auto* o = dynamic_cast<VLObservedPattern*>(p.get());
            if (!o) continue;
            const RangeRec r = o->rawXRange();
            d.dMax = std::max(d.dMax, r.maximum);
            d.dMin = std::min(d.dMin, r.minimum);
        }
    } else {
        d = *dSpacingRangeOfAxisRange(s, lo, hi);
    }

    s.setAxisType(type);
    if (type != VLAxisType::DSpacing)
        for (const VLPattern::Ptr& p : observedPatterns)
            if (auto* o = dynamic_cast<VLObservedPattern*>(p.get())) o->convertFromDSpacingsForPlotSpecs(s);

    s.resetPlotLimits();
    s.setXMin(s.xMinLimit());
    s.setXMax(s.xMaxLimit());
    auto [L, U] = *axisRangeOfDSpacingRange(s, d, lo, hi);
    L = std::clamp(L, s.xMin(), s.xMax());
    U = std::clamp(U, s.xMin(), s.xMax());
    if (U > L) {
        s.setXMin(L);
        s.setXMax(U);
    }
    s.resetPlotLimits();
    s.resetAxisLabels();
    return true;
}

} // namespace velmora
