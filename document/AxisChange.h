// The x axis of a document window changed from one quantity to another:
// 2θ, d, 1/d, time of flight, energy or Q. Every conversion passes through
// d-spacing. The measured data are converted, and the visible range is
// carried over so that the same d-spacings stay in view (or, in a window of
// measured data only, the whole extent of the visible data is shown).
#pragma once

#include "pattern/VLPattern.h"

#include <optional>
#include <utility>

class VLPlotSpecs;

namespace velmora {

// A range of d-spacings, the larger first.
struct DSpacingRange {
    double dMax = 0.0, dMin = 0.0;
};

// Whether the settings can convert between `axis` and d-spacing (a known
// axis with a usable wavelength, flight-path or energy factor).
bool canConvertAxisType(const VLPlotSpecs& specs, int axis);

// The d-spacings of the range lo … hi on the settings' present axis; none for an unknown axis.
std::optional<DSpacingRange> dSpacingRangeOfAxisRange(const VLPlotSpecs& specs, double lo, double hi);

// The range (L, U) on the settings' present axis of the d-spacings; a
// d-spacing of 0.01 Å or less keeps the fallback bound (lo or hi) where the
// axis would divide by it. None for an unknown axis.
std::optional<std::pair<double, double>> axisRangeOfDSpacingRange(const VLPlotSpecs& specs, DSpacingRange d,
                                                                  double lo, double hi);

// Converts the settings and the measured patterns to axis `type`: the data
// of every observed pattern given (visible or not), the limits, labels and
// visible range of the settings. `measuredExtent` holds the visible observed
// patterns when the window shows measured data only (their extent becomes
// the range), else nothing. False, with nothing changed, when the type is the
// present one or either axis cannot be converted (logged).
bool changeAxisType(VLPlotSpecs& specs, int type, const VLPattern::PatternList& observedPatterns,
                    const VLPattern::PatternList& measuredExtent);

} // namespace velmora
