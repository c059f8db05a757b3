// The visible range of a document window's graph: the rules of setting it,
// of autoscaling both axes and of matching a measured pattern's scale to the
// simulation. The x range always stays inside the limits of the profile grid;
// nothing requires xMin < xMax and nothing bounds y.
#pragma once

#include <optional>
#include <utility>

class VLPlotSpecs;

namespace velmora {

struct PlotRange {
    double xMin = 0.0, xMax = 0.0, yMin = 0.0, yMax = 0.0;
};

// x clamped to the settings' limits (a value that is not a number gives the
// limit), y as given.
PlotRange clampedPlotRange(const VLPlotSpecs& specs, double xMin, double xMax, double yMin, double yMax);

// The scroll range a … b widened by 0.5 % of its width at each end and kept
// inside the limits.
std::pair<double, double> autoscaledXRange(double a, double b, double xMinLimit, double xMaxLimit);

// The relative scale that makes a measured pattern whose largest shown value
// is `shownMax` at relative scale `scale` reach `simulatedMax`; none when
// either maximum is not positive (the scale stays).
std::optional<double> matchedRelativeScale(double simulatedMax, double shownMax, double scale);

} // namespace velmora
