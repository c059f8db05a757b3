// The automatic background of measured data: flat stretches found with a
// nine-point Savitzky-Golay filter give nodes, and a natural cubic spline
// through the nodes gives the background at every point.
#pragma once

#include "platform/Geometry.h"

#include <optional>
#include <vector>

namespace velmora {

enum class AutoBackgroundOutcome {
    Made,
    TooFewPoints,   // no buffer or fewer than 100 points
    WindowTooSmall, // the scan window (2.5 % of the points) under 5, or fewer than 4 windows
    NoStep,         // the x range is not positive
    TooFewNodes,    // fewer than 4 nodes
    NotFinite,      // the data hold values that are not finite
    NoMemory,
};

struct AutoBackgroundReport {
    AutoBackgroundOutcome outcome = AutoBackgroundOutcome::TooFewPoints;
    int window = 0;    // W, points per scan window less one
    int nodeLimit = 0; // M
    int nodes = 0;     // nodes of the spline, the two ends included
    // The nodes came from slopes measured against the chord of the data
    // (data without flat stretches of their own: flat or straight).
    bool detrended = false;
};

} // namespace velmora

// The background at each of the n points (x ascending): n (x, background)
// pairs with the x of the input, or none when refused (the report says why).
//
// W = trunc(0.025 n) and M = n / W; h = (x[n−1] − x[0]) / n. The filter gives
// m = n − 9 smoothed values s_i and slopes d_i centred on point i + 4. A node
// is the lowest flat point of each scan window of W + 1 filtered points (flat:
// |d_i| below a tenth of the steepest slope), the next window starting W + 1
// points after the node, at most M − 1 nodes; the ends are nodes too, with
// the filter's quadratic evaluated at the first and at the last point. When
// this finds fewer than 4 nodes, the slopes are measured against the chord
// from the first to the last smoothed value: data on a straight line
// (constant data included) then make every point flat, so that their
// background is the line itself. Needs at least 200 points in practice.
// Data with a value (x or y) that is not finite are refused (NotFinite).
std::optional<std::vector<platform::Point>>
autoBackgroundFromPoints(const platform::Point* points, int n,
                         velmora::AutoBackgroundReport* report = nullptr);
