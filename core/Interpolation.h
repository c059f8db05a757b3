// Linear interpolation on measured points (x ascending, spacing free): the
// value at one x by bisection, the points resampled on an evenly stepped
// grid, and a sampled curve subtracted from points at their x.
#pragma once

#include "platform/Geometry.h"

#include <cstddef>

namespace velmora {

// The y at x interpolated between the bracketing points found by bisection
// (lo = 0, hi = n − 1; mid = (lo + hi) / 2 replaces hi when x(mid) > x, else
// lo). False with fewer than 2 points or x outside [first x, last x].
bool interpolateByBisection(const platform::Point* points, std::size_t n, double x, double* y);

// Fills the y of every grid point (its x given, ascending) from the points:
// between the two points that bracket it (a cursor that only moves forward
// finds the first point beyond it) when it lies strictly inside the points'
// x range, else 0.
void resampleOnGrid(const platform::Point* points, std::size_t n, platform::Point* grid,
                    std::size_t gridCount);

// out[i] = (x, y − c(x)) for every point (x, y) of `at`, where c is the curve
// of n samples in ascending x interpolated linearly, taking its end values
// beyond its ends (and c = 0 for a curve without samples).
void subtractCurveAtX(const platform::Point* curve, std::size_t n, const platform::Point* at,
                      std::size_t count, platform::Point* out);

} // namespace velmora
