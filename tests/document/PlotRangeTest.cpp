// The rules of the visible range: clamping to the limits, autoscaling x and
// matching a measured pattern to the simulation.
#include "document/PlotRange.h"

#include "pattern/VLPlotSpecs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(PlotRangeTest, XIsClampedToTheLimitsAndYIsTakenAsItIs) {
    VLPlotSpecs specs;
    specs.setXMinLimit(0.0);
    specs.setXMaxLimit(180.0);
    struct Case {
        double x0, x1, y0, y1, xMin, xMax;
    } cases[] = {
        {10, 90, -5, 1e6, 10, 90},      // inside
        {-3, 200, 0, 1, 0, 180},        // beyond both limits
        {70, 20, 0, 1, 70, 20},         // reversed inside the limits: kept
        {kNaN, kNaN, 0, 1, 0, 180},     // not a number: the limits
        {0, 180, -1e9, -2e9, 0, 180},   // y unbounded
    };
    for (const Case& c : cases) {
        const velmora::PlotRange r = velmora::clampedPlotRange(specs, c.x0, c.x1, c.y0, c.y1);
        EXPECT_EQ(r.xMin, c.xMin);
        EXPECT_EQ(r.xMax, c.xMax);
        EXPECT_EQ(r.yMin, c.y0);
        EXPECT_EQ(r.yMax, c.y1);
    }
}

TEST(PlotRangeTest, AutoscaledXRangeWidensByHalfAPercentWithinTheLimits) {
    struct Case {
        double a, b, lo, hi, xMin, xMax;
    } cases[] = {
        {10, 90, 0, 180, 9.6, 90.4},
        {0.2, 90, 0, 180, 0.0, 90.449},
        {10, 179.9, 0, 180, 9.1505, 180},
    };
    for (const Case& c : cases) {
        const auto [x0, x1] = velmora::autoscaledXRange(c.a, c.b, c.lo, c.hi);
        EXPECT_NEAR(x0, c.xMin, 1e-12);
        EXPECT_NEAR(x1, c.xMax, 1e-12);
    }
}

TEST(PlotRangeTest, MatchedRelativeScaleNeedsPositiveMaxima) {
    // Shown maximum 50 at scale 0.5: the data reach 100; the simulation 400 gives scale 4.
    EXPECT_DOUBLE_EQ(velmora::matchedRelativeScale(400.0, 50.0, 0.5).value(), 4.0);
    EXPECT_FALSE(velmora::matchedRelativeScale(0.0, 50.0, 0.5));
    EXPECT_FALSE(velmora::matchedRelativeScale(400.0, 0.0, 0.5));
    EXPECT_FALSE(velmora::matchedRelativeScale(400.0, -3.0, 1.0));
    EXPECT_FALSE(velmora::matchedRelativeScale(400.0, 50.0, 0.0));
}

} // namespace
