/*
 * Evaluates curves given as points of ascending x by straight lines between neighbours. The public
 * functions differ in how they find the bracketing pair (bisection, a forward cursor, or a cursor
 * that falls back to bisection) and share between() for the arithmetic. The order of x is not
 * checked, though the searches rely on it.
 */
#include "core/Interpolation.h"

#include <algorithm>

using platform::Point;

namespace velmora {

namespace {

double between(const Point& a, const Point& b, double x) {
    const double span = b.x - a.x;
    // Two samples at one x give the right one's y instead of dividing by zero.
    if (!(span > 0.0)) return b.y;
    return a.y + (b.y - a.y) * (x - a.x) / span;
}

} // namespace

bool interpolateByBisection(const Point* p, std::size_t n, double x, double* y) {
    // The negated test also refuses a NaN x; *y stays untouched on failure.
    if (!p || n < 2 || !(x >= p[0].x && x <= p[n - 1].x)) return false;
    std::size_t lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (p[mid].x > x)
            hi = mid;
        else
            lo = mid;
    }
    *y = x == p[hi].x ? p[hi].y : between(p[lo], p[hi], x);
    return true;
}

void resampleOnGrid(const Point* p, std::size_t n, Point* grid, std::size_t gridCount) {
    if (!p || n < 2) {
        for (std::size_t g = 0; g < gridCount; ++g) grid[g].y = 0.0;
        return;
    }
    const double first = p[0].x, last = p[n - 1].x;
    std::size_t k = 1; // the first point whose x exceeds the grid x
    for (std::size_t g = 0; g < gridCount; ++g) {
        const double x = grid[g].x;
        if (!(x > first && x < last)) {
            grid[g].y = 0.0;
            continue;
        }
        while (k < n - 1 && !(p[k].x > x)) ++k;
        // Here p[k - 1].x <= x < p[k].x, because x lies strictly inside the range and the grid
        // ascends.
        grid[g].y = between(p[k - 1], p[k], x);
    }
}

void subtractCurveAtX(const Point* c, std::size_t n, const Point* at, std::size_t count, Point* out) {
    auto firstAtOrAbove = [c, n](double x) {
        return static_cast<std::size_t>(
            std::lower_bound(c, c + n, x, [](const Point& p, double v) { return p.x < v; }) - c);
    };
    // A cursor on the first sample at or above x: it walks forward while the
    // points ascend and is found again by bisection when they step back.
    std::size_t k = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = at[i].x;
        double value = 0.0;
        if (c && n > 0) {
            if (!(x > c[0].x)) {
                value = c[0].y;
            } else if (!(x < c[n - 1].x)) {
                value = c[n - 1].y;
            } else {
                // With samples at 0, 1, 2, 3 and k = 3, x = 2.5 keeps the cursor, while x = 1.5
                // searches again and gets k = 2.
                if (k == 0 || k >= n || !(c[k - 1].x < x))
                    k = firstAtOrAbove(x);
                else
                    while (c[k].x < x) ++k;
                value = c[k].x == x ? c[k].y : between(c[k - 1], c[k], x);
            }
        }
        out[i] = {x, at[i].y - value};
    }
}

} // namespace velmora
