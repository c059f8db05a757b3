#include "core/BezierBackground.h"
#include "core/Interpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using platform::Point;
using velmora::BezierNodePoints;

namespace {

Point bernstein(const Point& a0, const Point& r0, const Point& l1, const Point& a1, double t) {
    const double u = 1.0 - t;
    return {u * u * u * a0.x + 3 * u * u * t * r0.x + 3 * u * t * t * l1.x + t * t * t * a1.x,
            u * u * u * a0.y + 3 * u * u * t * r0.y + 3 * u * t * t * l1.y + t * t * t * a1.y};
}

} // namespace

TEST(BezierBackground, SamplesEachSegmentAtHundredInnerPoints) {
    const std::vector<BezierNodePoints> chain = {
        {{0, 10}, {-5, 12}, {5, 8}},
        {{20, 4}, {14, 6}, {26, 2}},
        {{50, 9}, {40, 9}, {60, 9}},
    };
    auto s = velmora::sampleBezierBackground(chain.data(), chain.size());
    ASSERT_EQ(s.size(), 1u + 2u * 101u);
    EXPECT_EQ(s[0], chain[0].anchor);
    EXPECT_EQ(s[101], chain[1].anchor);
    EXPECT_EQ(s[202], chain[2].anchor);
    for (int seg = 0; seg < 2; ++seg) {
        const auto& a = chain[static_cast<std::size_t>(seg)];
        const auto& b = chain[static_cast<std::size_t>(seg) + 1];
        for (int k = 1; k <= 100; ++k) {
            const Point e = bernstein(a.anchor, a.rightHandle, b.leftHandle, b.anchor, k / 101.0);
            const Point& got = s[static_cast<std::size_t>(seg * 101 + k)];
            EXPECT_NEAR(got.x, e.x, 1e-12);
            EXPECT_NEAR(got.y, e.y, 1e-12);
        }
    }
    EXPECT_TRUE(velmora::sampleBezierBackground(chain.data(), 1).empty());
}

TEST(BezierBackground, ValueAtXFollowsTheScanOfTheSamples) {
    // Level handles: the curve is level at its anchors.
    const std::vector<BezierNodePoints> level = {{{10, 5}, {2, 5}, {18, 5}}, {{90, 5}, {82, 5}, {98, 5}}};
    auto s = velmora::sampleBezierBackground(level.data(), 2);
    EXPECT_DOUBLE_EQ(velmora::bezierBackgroundValueAtX(s.data(), s.size(), 10, 90, 50), 5.0);
    EXPECT_EQ(velmora::bezierBackgroundValueAtX(s.data(), s.size(), 10, 90, 95), 0.0);
    EXPECT_EQ(velmora::bezierBackgroundValueAtX(s.data(), s.size(), 10, 90, 10), 5.0);

    // A curve that loops back in x: the scan stops at its first crossing, and
    // the bulk subtraction gives the same values as point-by-point scans.
    const std::vector<BezierNodePoints> loop = {{{0, 0}, {-10, 0}, {60, 10}},
                                                {{30, 20}, {-30, 10}, {90, 30}}};
    auto l = velmora::sampleBezierBackground(loop.data(), 2);
    std::vector<Point> at, out(41);
    for (int i = 0; i <= 40; ++i) at.push_back({-5.0 + i, 100.0});
    velmora::subtractBezierBackground(l.data(), l.size(), 0, 30, at.data(), at.size(), out.data());
    for (std::size_t i = 0; i < at.size(); ++i)
        EXPECT_EQ(out[i].y, 100.0 - velmora::bezierBackgroundValueAtX(l.data(), l.size(), 0, 30, at[i].x))
            << i;
    // And on an ascending curve the bisection agrees with the scan.
    velmora::subtractBezierBackground(s.data(), s.size(), 10, 90, at.data(), at.size(), out.data());
    for (std::size_t i = 0; i < at.size(); ++i)
        EXPECT_EQ(out[i].y, 100.0 - velmora::bezierBackgroundValueAtX(s.data(), s.size(), 10, 90, at[i].x))
            << i;
    // A vertical step (equal x): the first sample at or above x after the last below it.
    const Point step[] = {{0, 0}, {1, 1}, {1, 5}, {2, 5}};
    EXPECT_DOUBLE_EQ(velmora::bezierBackgroundValueAtX(step, 4, 0, 2, 1.0), 1.0);
    EXPECT_DOUBLE_EQ(velmora::bezierBackgroundValueAtX(step, 4, 0, 2, 1.5), 5.0);
}

TEST(Interpolation, BisectionResamplingAndCurveSubtraction) {
    const Point p[] = {{0, 0}, {1, 10}, {3, 30}, {4, 0}};
    double y = -1;
    ASSERT_TRUE(velmora::interpolateByBisection(p, 4, 2.0, &y));
    EXPECT_DOUBLE_EQ(y, 20.0);
    ASSERT_TRUE(velmora::interpolateByBisection(p, 4, 4.0, &y));
    EXPECT_EQ(y, 0.0);
    EXPECT_FALSE(velmora::interpolateByBisection(p, 4, 4.5, &y));
    EXPECT_FALSE(velmora::interpolateByBisection(p, 1, 0.0, &y));

    // Grid points strictly inside the data are interpolated, the others are 0.
    std::vector<Point> grid;
    for (int i = 0; i < 10; ++i) grid.push_back({-0.5 + 0.5 * i, 7.0});
    velmora::resampleOnGrid(p, 4, grid.data(), grid.size());
    const double expected[] = {0, 0, 5, 10, 15, 20, 25, 30, 15, 0};
    for (std::size_t i = 0; i < grid.size(); ++i) EXPECT_DOUBLE_EQ(grid[i].y, expected[i]) << i;

    // A curve subtracted at each x, its end values beyond its ends, its own
    // values exactly where x meets a sample.
    const Point curve[] = {{1, 2}, {2, 4}, {4, 4}};
    const Point at[] = {{0, 10}, {1, 10}, {1.5, 10}, {2, 10}, {3.9, 10}, {9, 10}};
    Point out[6];
    velmora::subtractCurveAtX(curve, 3, at, 6, out);
    const double stripped[] = {8, 8, 7, 6, 6, 6};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(out[i].x, at[i].x);
        EXPECT_DOUBLE_EQ(out[i].y, stripped[i]) << i;
    }
    // Points that step back are found again.
    const Point back[] = {{3.0, 10}, {1.5, 10}, {3.5, 10}, {2.0, 10}};
    Point outBack[4];
    velmora::subtractCurveAtX(curve, 3, back, 4, outBack);
    const double strippedBack[] = {6, 7, 6, 6};
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(outBack[i].y, strippedBack[i]) << i;
    velmora::subtractCurveAtX(nullptr, 0, at, 6, out);
    EXPECT_EQ(out[3].y, 10.0);
}
