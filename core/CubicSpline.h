// The natural cubic spline: the twice continuously differentiable piecewise
// cubic through a list of knots whose second derivative is 0 at both ends.
#pragma once

#include "platform/Geometry.h"

#include <cstddef>
#include <vector>

namespace velmora {

// On segment k (from knot x[k]) the value is a + b·t + c·t² + d·t³ with
// t = x − x[k]; a, b, c and d hold one entry per segment.
struct NaturalCubicSpline {
    std::vector<double> x;
    std::vector<double> a, b, c, d;

    std::size_t segments() const { return a.size(); }
    // The value by the segment that starts at the last knot at or below x;
    // the first segment below the first knot, the last at or beyond the last
    // knot. 0 for a spline without segments.
    double operator()(double x) const;
};

// The spline through the n knots (x[i], y[i]), solving the tridiagonal system
// of the inner second derivatives. False (spline emptied) for fewer than 2
// knots, knots that do not strictly ascend, or values that are not finite.
bool makeNaturalCubicSpline(const double* x, const double* y, std::size_t n, NaturalCubicSpline& spline);

// The spline at the x of each of n points in ascending x, written to out[i]
// as (x, value), with a cursor over the segments that only moves forward.
void evaluateSplineAscending(const NaturalCubicSpline& spline, const platform::Point* at, std::size_t n,
                             platform::Point* out);

} // namespace velmora
