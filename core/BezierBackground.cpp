/*
 * Turns a chain of Bezier nodes into a dense polyline, then reads that polyline back as a function
 * of x. sampleBezierBackground makes the samples, and the other two functions take such samples
 * with the x range in which the curve counts. The scan in sample order defines the value at an x;
 * subtractBezierBackground reaches the same value by bisection when the samples ascend in x. No
 * state is kept between calls.
 */
#include "core/BezierBackground.h"

#include <algorithm>

using platform::Point;

namespace velmora {

std::vector<Point> sampleBezierBackground(const BezierNodePoints* nodes, std::size_t count) {
    std::vector<Point> out;
    if (!nodes || count < 2) return out;
    // With 3 nodes this reserves 1 + 101 · 2 = 203 points, exactly what the loops append.
    out.reserve(1 + (kBezierSamplesPerSegment + 1) * (count - 1));
    out.push_back(nodes[0].anchor);
    constexpr double kStep = 0.009900990099009901; // 1/101
    for (std::size_t i = 1; i < count; ++i) {
        const Point a0 = nodes[i - 1].anchor, r0 = nodes[i - 1].rightHandle;
        const Point l1 = nodes[i].leftHandle, a1 = nodes[i].anchor;
        double t = 0.0;
        for (int k = 0; k < kBezierSamplesPerSegment; ++k) {
            t += kStep;
            const double u = 1.0 - t;
            const double c0 = u * u * u, c1 = 3.0 * u * u * t, c2 = 3.0 * u * t * t, c3 = t * t * t;
            out.push_back({c0 * a0.x + c1 * r0.x + c2 * l1.x + c3 * a1.x,
                           c0 * a0.y + c1 * r0.y + c2 * l1.y + c3 * a1.y});
        }
        // The running sum stops near 100/101, so the anchor is appended as given, and each segment
        // ends on it without rounding error.
        out.push_back(a1);
    }
    return out;
}

namespace {

double interpolate(const Point& left, const Point& right, double x) {
    const double span = right.x - left.x;
    if (span == 0.0) return 0.0;
    // Each y is weighted by the distance to the other point: left (1, 10), right (3, 20) and x = 2
    // give (1 · 20 + 1 · 10) / 2 = 15.
    return ((x - left.x) * right.y + (right.x - x) * left.y) / span;
}

// The scan of the samples in their order.
double scannedValue(const Point* s, std::size_t n, double x) {
    const Point* left = nullptr;
    const Point* right = nullptr;
    const Point* firstRight = nullptr;
    for (std::size_t i = 0; i < n; ++i) {
        if (s[i].x < x) {
            left = s + i;
        } else {
            right = s + i;
            if (!firstRight) firstRight = right;
        }
        // Either side may be found first. For sample x of 5, 4, 1 and x = 2, right moves from 5 to
        // 4 before left becomes 1, so the value lies between 4 and 1.
        if (left && right) return interpolate(*left, *right, x);
    }
    return firstRight ? firstRight->y : 0.0;
}

} // namespace

double bezierBackgroundValueAtX(const Point* samples, std::size_t n, double firstAnchorX, double lastAnchorX,
                                double x) {
    // Written as a negated range test so that an x that is NaN also gives 0.
    if (!samples || n == 0 || !(x >= firstAnchorX && x <= lastAnchorX)) return 0.0;
    return scannedValue(samples, n, x);
}

void subtractBezierBackground(const Point* samples, std::size_t n, double firstAnchorX, double lastAnchorX,
                              const Point* at, std::size_t count, Point* out) {
    const bool ascending =
        samples &&
        std::is_sorted(samples, samples + n, [](const Point& a, const Point& b) { return a.x < b.x; });
    for (std::size_t i = 0; i < count; ++i) {
        const double x = at[i].x;
        double value = 0.0;
        if (!samples || n == 0 || !(x >= firstAnchorX && x <= lastAnchorX)) {
            value = 0.0;
        } else if (ascending) {
            // The first sample at or above x is the scan's right point and the
            // one before it its left point.
            const Point* right =
                std::lower_bound(samples, samples + n, x, [](const Point& p, double v) { return p.x < v; });
            // With every sample below x the scan finds no right point and gives 0, so the
            // bisection must do the same.
            if (right == samples + n)
                value = 0.0;
            else if (right == samples)
                value = right->y;
            else
                value = interpolate(right[-1], *right, x);
        } else {
            value = scannedValue(samples, n, x);
        }
        out[i] = {x, at[i].y - value};
    }
}

} // namespace velmora
