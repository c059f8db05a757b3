// The arithmetic of the document window's commands, free of widgets: the
// instrument and its x axis, the peak-width storage, the reflexion limit,
// scrolling and zooming the visible window, stacking patterns, spectrum
// colours and the rule that keeps a line or a marker on every pattern.
#pragma once

#include "platform/Color.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

// ---- simulation settings -------------------------------------------------------------------

// The x axis after switching to simulation type t from an axis that does
// not suit it (constant wavelength leaves time of flight and energy for 2θ,
// energy-dispersive X-rays leave 2θ and time of flight for energy, and so on).
int axisTypeForSimulationType(int t, int oldAxisType);

// The axis in whose units a simulation type keeps its instrumental peak
// width: energy for energy-dispersive X-rays, 1/d for electrons, 2θ for
// constant wavelength; none for time of flight (which shows the 2θ width and
// keeps none) and unknown codes.
std::optional<int> peakWidthStorageAxis(int simulationType);
// The units shown beside a width on axis t; empty for an unknown axis.
std::string axisUnitsText(int axisType);

// The reflexion limit before and after its sheet.
struct ReflexionLimit {
    double dMin = 0.0;
    unsigned long long maxNumRefs = 0;
    bool restrictNumRefs = false;
    bool operator==(const ReflexionLimit&) const = default;
};
// A new limit needs new reflexion lists whenever anything of it changed.
bool reflexionLimitNeedsRecalculation(const ReflexionLimit& before, const ReflexionLimit& after);
// The sheet's count as the settings store it (a 32-bit count; out of range
// is clamped).
unsigned storedMaxNumRefs(long long sheetCount);

// ---- navigation -----------------------------------------------------------------------------

struct XWindow {
    double xMin = 0.0, xMax = 0.0, xMinLimit = 0.0, xMaxLimit = 0.0;
};
// The x range scrolling may reach: the data's extent widened by 1 % at each
// end within the limits; the limits (and false) without data.
std::pair<double, double> scrollRange(const std::vector<std::pair<double, double>>& dataRanges, double xMinLimit,
                                      double xMaxLimit, bool* found = nullptr);
// The scroll amount that keeps the window inside (lo, hi); 0 when it cannot move.
double validatedScrollAmount(double amount, double xMin, double xMax, double lo, double hi);
// The window zoomed by factor f (above 1 zooms in) about the point at c
// (0 the left edge … 1 the right) inside the scroll range (lo, hi); none when
// it is refused (zooming out at the limits, or narrower than a thousandth of
// the limits).
std::optional<std::pair<double, double>> zoomedXWindow(const XWindow& w, double f, double c, double lo, double hi);
// The cursor when it is turned on: the middle of the window unless it lies strictly inside.
double cursorWhenShown(double xCursor, double xMin, double xMax);

// ---- stacking --------------------------------------------------------------------------------

// A visible pattern's largest and smallest shown value in the visible x
// range, with its present offset.
struct ShownExtent {
    double yMax = 0.0, yMin = 0.0;
};
// Each pattern as tall as its own span, the first on top, the last at 0;
// `total` is the sum of the spans.
std::vector<double> snugStackOffsets(const std::vector<ShownExtent>& extents, double* total);
// All patterns one common step apart, the smallest positive span; none when
// every pattern is flat.
std::optional<std::vector<double>> tightStackOffsets(const std::vector<ShownExtent>& extents);
// The patterns already lie stacked snugly from 0 (the largest maximum,
// counted from 0, equals the sum of the spans): the next stack is tight.
bool isStackedSnugly(const std::vector<ShownExtent>& extents);

// ---- pattern appearance -------------------------------------------------------------------------

// A line style may be stored unless it leaves the pattern with neither line nor marker.
inline bool mayStoreLineStyle(int lineStyle, int markerStyle) {
    return lineStyle != 0 || markerStyle != 0;
}
inline bool mayStoreMarkerStyle(int markerStyle, int lineStyle) {
    return markerStyle != 0 || lineStyle != 0;
}
// n hues from 0 to 0.67 in equal steps (descending: from 0.67 to 0); one
// pattern gets the first hue.
std::vector<double> spectrumHues(std::size_t n, bool ascending);
// The opaque colour of a hue at full saturation and brightness.
platform::Color spectrumColor(double hue);
// The grid colour from the panel's colour: its red, green and blue with the
// present grid colour's transparency.
platform::Color gridColorFromPanel(const platform::Color& panel, const platform::Color& present);

} // namespace velmora
