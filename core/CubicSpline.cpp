/*
 * Builds a natural cubic spline from knots and evaluates it. makeNaturalCubicSpline solves for the
 * second derivatives at the knots and turns them into one set of polynomial coefficients per
 * segment. The call operator finds the segment of a single x by bisection, while
 * evaluateSplineAscending walks the segments once for a sorted list; both choose the same segment
 * for the same x.
 */
#include "core/CubicSpline.h"

#include <algorithm>
#include <cmath>

namespace velmora {

bool makeNaturalCubicSpline(const double* x, const double* y, std::size_t n, NaturalCubicSpline& s) {
    // Emptied before the checks, so each refusal leaves a spline without segments, which evaluates
    // to 0.
    s = {};
    if (!x || !y || n < 2) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]) || (i > 0 && !(x[i] > x[i - 1]))) return false;
    const std::size_t segments = n - 1;
    std::vector<double> h(segments), m(n, 0.0);
    for (std::size_t k = 0; k < segments; ++k) h[k] = x[k + 1] - x[k];

    // Inner second derivatives m[1..n-2] (m[0] = m[n-1] = 0) by the Thomas
    // algorithm: h[i-1]·m[i-1] + 2(h[i-1] + h[i])·m[i] + h[i]·m[i+1] = r[i].
    // The matrix is strictly diagonally dominant, so no pivoting is needed.
    if (n > 2) {
        std::vector<double> diag(n), rhs(n);
        for (std::size_t i = 1; i + 1 < n; ++i) {
            diag[i] = 2.0 * (h[i - 1] + h[i]);
            rhs[i] = 6.0 * ((y[i + 1] - y[i]) / h[i] - (y[i] - y[i - 1]) / h[i - 1]);
        }
        // Starts at 2 because row 1 has no term to its left: m[0] is 0.
        for (std::size_t i = 2; i + 1 < n; ++i) {
            const double f = h[i - 1] / diag[i - 1];
            diag[i] -= f * h[i - 1];
            rhs[i] -= f * rhs[i - 1];
        }
        for (std::size_t i = n - 2; i >= 1; --i) {
            m[i] = (rhs[i] - (i + 2 < n ? h[i] * m[i + 1] : 0.0)) / diag[i];
            if (i == 1) break;
        }
    }

    s.x.assign(x, x + n);
    s.a.resize(segments);
    s.b.resize(segments);
    s.c.resize(segments);
    s.d.resize(segments);
    for (std::size_t k = 0; k < segments; ++k) {
        s.a[k] = y[k];
        // The slope at the segment's start, chosen so that the cubic meets y[k + 1]. Knots (0, 0),
        // (1, 1), (2, 0) give m[1] = -12 / 4 = -3, so segment 0 has b = 1.5, c = 0, d = -0.5 and
        // reaches 1 at t = 1.
        s.b[k] = (y[k + 1] - y[k]) / h[k] - h[k] * (2.0 * m[k] + m[k + 1]) / 6.0;
        s.c[k] = m[k] / 2.0;
        s.d[k] = (m[k + 1] - m[k]) / (6.0 * h[k]);
    }
    return true;
}

double NaturalCubicSpline::operator()(double at) const {
    const std::size_t segs = segments();
    if (segs == 0) return 0.0;
    // The last knot at or below `at` among the segment starts.
    const auto after = std::upper_bound(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(segs), at);
    // The search leaves out the last knot, so an x at or beyond it stays in the last segment; an x
    // below the first knot uses segment 0 with a negative t.
    const std::size_t k = after == x.begin() ? 0 : static_cast<std::size_t>(after - x.begin()) - 1;
    const double t = at - x[k];
    return a[k] + t * (b[k] + t * (c[k] + t * d[k]));
}

void evaluateSplineAscending(const NaturalCubicSpline& s, const platform::Point* at, std::size_t n,
                             platform::Point* out) {
    const std::size_t segs = s.segments();
    // Never moves back, so the points must ascend in x.
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double xi = at[i].x;
        if (segs == 0) {
            out[i] = {xi, 0.0};
            continue;
        }
        while (k + 1 < segs && s.x[k + 1] <= xi) ++k;
        const double t = xi - s.x[k];
        out[i] = {xi, s.a[k] + t * (s.b[k] + t * (s.c[k] + t * s.d[k]))};
    }
}

} // namespace velmora
