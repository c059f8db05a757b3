/*
 * Checks the natural cubic spline against reference values from SciPy, against a straight line it
 * must reproduce, and against knots it must refuse. makeNaturalCubicSpline fills the spline and
 * returns whether the knots were accepted. The result is then evaluated one x at a time through
 * the call operator or in bulk through evaluateSplineAscending.
 */
#include "core/CubicSpline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using platform::Point;

namespace {

// scipy.interpolate.CubicSpline(kx, ky, bc_type="natural") at kAt; below the
// first knot and beyond the last the end segments go on.
const double kKnotX[] = {0.0, 0.7, 1.5, 2.0, 3.6, 4.1, 5.0};
const double kKnotY[] = {1.0, 2.5, 0.5, -1.0, 3.0, 2.0, 4.5};
const double kAt[] = {-0.5, 0.0, 0.35, 0.7, 1.1, 1.9, 2.0, 2.8, 3.9, 4.6, 5.0, 5.5};
const double kScipy[] = {-0.3303833252247184,
                         1.0,
                         2.027567126725245,
                         2.5,
                         1.8958813407419766,
                         -0.8473663667322348,
                         -1.0,
                         0.9957507259328173,
                         2.3789273267200985,
                         2.7858071038682355,
                         4.499999999999999,
                         6.538361580449591};

} // namespace

TEST(CubicSpline, NaturalSplineMatchesScipy) {
    velmora::NaturalCubicSpline s;
    ASSERT_TRUE(velmora::makeNaturalCubicSpline(kKnotX, kKnotY, 7, s));
    ASSERT_EQ(s.segments(), 6u);
    // out gets its full size here because the bulk call receives only a raw pointer to it.
    std::vector<Point> at, out(std::size(kAt));
    for (double x : kAt) at.push_back({x, 0.0});
    velmora::evaluateSplineAscending(s, at.data(), at.size(), out.data());
    for (std::size_t i = 0; i < std::size(kAt); ++i) {
        EXPECT_NEAR(s(kAt[i]), kScipy[i], 1e-12) << kAt[i];
        EXPECT_EQ(out[i].x, kAt[i]);
        EXPECT_NEAR(out[i].y, kScipy[i], 1e-12) << kAt[i];
    }
    // Natural ends: no curvature at the first and last knot.
    EXPECT_EQ(s.c.front(), 0.0);
    const double hLast = kKnotX[6] - kKnotX[5];
    // The second derivative at offset h into a segment is 2c + 6dh. At the first knot h is 0, so c
    // alone must vanish; at the last h is 0.9, and rounding calls for a tolerance.
    EXPECT_NEAR(2.0 * s.c.back() + 6.0 * s.d.back() * hLast, 0.0, 1e-12);
}

TEST(CubicSpline, StraightDataGiveAStraightLineAndTwoKnotsALine) {
    const double x[] = {0.0, 1.0, 2.5, 3.0, 7.0};
    const double y[] = {1.0, 3.0, 6.0, 7.0, 15.0}; // y = 1 + 2x
    velmora::NaturalCubicSpline s;
    ASSERT_TRUE(velmora::makeNaturalCubicSpline(x, y, 5, s));
    // A line has no curvature anywhere, so it meets the natural end conditions exactly, even on
    // uneven knots and beyond them: 8 gives 17.
    for (double v : {-1.0, 0.4, 2.7, 6.9, 8.0}) EXPECT_NEAR(s(v), 1.0 + 2.0 * v, 1e-12) << v;
    // Only the first two knots, (0, 1) and (1, 3), are used, so the midpoint is 2.
    ASSERT_TRUE(velmora::makeNaturalCubicSpline(x, y, 2, s));
    EXPECT_NEAR(s(0.5), 2.0, 1e-15);
}

TEST(CubicSpline, RefusesKnotsThatDoNotAscendOrAreNotFinite) {
    velmora::NaturalCubicSpline s;
    const double y[] = {1.0, 2.0, 3.0};
    const double repeated[] = {0.0, 1.0, 1.0};
    const double descending[] = {0.0, 2.0, 1.0};
    const double nan[] = {0.0, std::nan(""), 2.0};
    EXPECT_FALSE(velmora::makeNaturalCubicSpline(repeated, y, 3, s));
    EXPECT_FALSE(velmora::makeNaturalCubicSpline(descending, y, 3, s));
    EXPECT_FALSE(velmora::makeNaturalCubicSpline(nan, y, 3, s));
    // y ascends and is finite, so the single knot is the only ground for refusal.
    EXPECT_FALSE(velmora::makeNaturalCubicSpline(y, y, 1, s));
    EXPECT_EQ(s.segments(), 0u);
    // A spline without segments evaluates to 0.
    EXPECT_EQ(s(1.0), 0.0);
}
