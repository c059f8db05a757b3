// The arithmetic of the window's commands against hand calculations:
// instrument and axis, peak-width storage, reflexion limit, scrolling,
// zooming, stacking, spectrum colours and duplicate titles.
#include "document/UniqueTitles.h"
#include "document/WindowCommandRules.h"

#include "core/PlotCodes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(WindowCommandRules, InstrumentMovesTheAxisOnlyWhereItNoLongerFits) {
    struct Case {
        int sim, old, expected;
    } cases[] = {
        {1, 4, 1}, {1, 5, 1}, {1, 2, 2}, {2, 5, 1}, // constant wavelength leaves TOF and energy
        {3, 1, 5}, {3, 4, 5}, {3, 2, 2}, {3, 6, 6}, // energy-dispersive: d-spacing stays
        {4, 1, 4}, {4, 5, 4}, {4, 3, 3},            // time of flight
        {5, 1, 1}, {5, 5, 3}, {5, 4, 3},            // electrons keep 2θ, leave energy for 1/d
        {0, 5, 5}, {9, 1, 1},                       // unknown codes change nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(velmora::axisTypeForSimulationType(c.sim, c.old), c.expected) << c.sim << " " << c.old;
}

TEST(WindowCommandRules, PeakWidthIsStoredOnTheAxisOfItsInstrument) {
    EXPECT_EQ(velmora::peakWidthStorageAxis(3), std::optional<int>(VLAxisType::Energy));
    EXPECT_EQ(velmora::peakWidthStorageAxis(5), std::optional<int>(VLAxisType::InverseDSpacing));
    EXPECT_EQ(velmora::peakWidthStorageAxis(1), std::optional<int>(VLAxisType::TwoTheta));
    EXPECT_EQ(velmora::peakWidthStorageAxis(2), std::optional<int>(VLAxisType::TwoTheta));
    EXPECT_FALSE(velmora::peakWidthStorageAxis(4)); // time of flight shows the 2θ width, keeps none
    EXPECT_FALSE(velmora::peakWidthStorageAxis(48));
    EXPECT_EQ(velmora::axisUnitsText(1), "\u00b0");
    EXPECT_EQ(velmora::axisUnitsText(2), "\u00c5");
    EXPECT_EQ(velmora::axisUnitsText(6), "\u00c5\u207b\u00b9");
    EXPECT_EQ(velmora::axisUnitsText(4), "ms");
    EXPECT_EQ(velmora::axisUnitsText(5), "keV");
    EXPECT_EQ(velmora::axisUnitsText(7), ""); // no made-up unit for an unknown axis
}

TEST(WindowCommandRules, EveryChangeOfTheReflexionLimitIsRecalculated) {
    const velmora::ReflexionLimit before{0.70, 5000, false};
    struct Case {
        velmora::ReflexionLimit after;
        bool recalculate;
    } cases[] = {
        {{0.70, 5000, false}, false},
        {{0.705, 5000, false}, true}, // within 0.01 Å: still a new list
        {{0.72, 5000, false}, true},
        {{0.70, 4000, false}, true},
        {{0.70, 5000, true}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(velmora::reflexionLimitNeedsRecalculation(before, c.after), c.recalculate) << c.after.dMin;
    EXPECT_EQ(velmora::storedMaxNumRefs(-3), 0u);
    EXPECT_EQ(velmora::storedMaxNumRefs(12345), 12345u);
    EXPECT_EQ(velmora::storedMaxNumRefs(1LL << 40), 4294967295u);
}

TEST(WindowCommandRules, ScrollRangeAndScrolling) {
    bool found = false;
    auto [lo, hi] = velmora::scrollRange({{10.0, 50.0}, {30.0, 90.0}}, 0.0, 100.0, &found);
    EXPECT_TRUE(found);
    EXPECT_DOUBLE_EQ(lo, 9.2); // 1 % of 80 beyond each end
    EXPECT_DOUBLE_EQ(hi, 90.8);
    // Widening stops at the limits; without data the limits.
    auto edge = velmora::scrollRange({{0.5, 100.0}}, 0.0, 100.0);
    EXPECT_DOUBLE_EQ(edge.first, 0.0);
    EXPECT_DOUBLE_EQ(edge.second, 100.0);
    auto none = velmora::scrollRange({}, 5.0, 150.0, &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(none, std::make_pair(5.0, 150.0));

    struct Case {
        double amount, xMin, xMax, expected;
    } cases[] = {
        {70.0, 20.0, 30.0, 60.8},   // stops at the end of the data: 80.8 to 90.8
        {-5.0, 0.0, 100.0, 0.0},    // the window is wider than the range
        {-15.0, 20.0, 30.0, -10.8}, // stops at the start
        {3.0, 20.0, 30.0, 3.0},
        {0.0, 20.0, 30.0, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(velmora::validatedScrollAmount(c.amount, c.xMin, c.xMax, 9.2, 90.8), c.expected, 1e-12)
            << c.amount;
}

TEST(WindowCommandRules, ZoomKeepsItsCentreAndItsLimits) {
    const velmora::XWindow w{20.0, 30.0, 0.0, 100.0};
    auto in = velmora::zoomedXWindow(w, 1.05, 0.5, 0.0, 100.0);
    ASSERT_TRUE(in);
    EXPECT_NEAR(in->first, 25.0 - 5.0 / 1.05, 1e-12); // 20.238…
    EXPECT_NEAR(in->second, 25.0 + 5.0 / 1.05, 1e-12);
    // The narrowest window is a thousandth of the limits.
    EXPECT_TRUE(velmora::zoomedXWindow({50.0, 50.11, 0.0, 100.0}, 1.05, 0.5, 0.0, 100.0));
    EXPECT_FALSE(velmora::zoomedXWindow({50.0, 50.10, 0.0, 100.0}, 1.05, 0.5, 0.0, 100.0));
    // Zooming out at the limits is refused.
    EXPECT_FALSE(velmora::zoomedXWindow({0.0, 100.0, 0.0, 100.0}, 1.0 / 1.05, 0.5, 0.0, 100.0));
    // Zooming out near the end of the scroll range slides the window inside it.
    auto out = velmora::zoomedXWindow({80.0, 90.0, 0.0, 100.0}, 0.5, 0.5, 9.2, 90.8);
    ASSERT_TRUE(out);
    EXPECT_DOUBLE_EQ(out->second, 90.8);
    EXPECT_DOUBLE_EQ(out->first, 70.8);
    // About the left edge the left edge stays.
    auto left = velmora::zoomedXWindow(w, 2.0, 0.0, 0.0, 100.0);
    ASSERT_TRUE(left);
    EXPECT_DOUBLE_EQ(left->first, 20.0);
    EXPECT_DOUBLE_EQ(left->second, 25.0);
}

TEST(WindowCommandRules, CursorMovesToTheMiddleOnlyFromOutside) {
    EXPECT_DOUBLE_EQ(velmora::cursorWhenShown(20.0, 20.0, 30.0), 25.0); // on the edge
    EXPECT_DOUBLE_EQ(velmora::cursorWhenShown(50.0, 20.0, 30.0), 25.0);
    EXPECT_DOUBLE_EQ(velmora::cursorWhenShown(21.0, 20.0, 30.0), 21.0);
}

TEST(WindowCommandRules, StackingSnuglyThenTightly) {
    // Spans 3 and 5, both from 0.
    double total = 0.0;
    const std::vector<double> snug = velmora::snugStackOffsets({{3.0, 0.0}, {5.0, 0.0}}, &total);
    EXPECT_EQ(snug, (std::vector<double>{5.0, 0.0}));
    EXPECT_DOUBLE_EQ(total, 8.0);
    // Stacked snugly: the first now spans 5 to 8.
    const std::vector<velmora::ShownExtent> stacked = {{8.0, 5.0}, {5.0, 0.0}};
    EXPECT_TRUE(velmora::isStackedSnugly(stacked));
    EXPECT_FALSE(velmora::isStackedSnugly({{3.0, 0.0}, {5.0, 0.0}}));
    const auto tight = velmora::tightStackOffsets(stacked);
    ASSERT_TRUE(tight);
    EXPECT_EQ(*tight, (std::vector<double>{3.0, 0.0}));
    // Three patterns, the smallest positive span is the step; a flat one does not count.
    const auto three = velmora::tightStackOffsets({{4.0, 0.0}, {2.0, 2.0}, {12.0, 10.5}});
    ASSERT_TRUE(three);
    EXPECT_EQ(*three, (std::vector<double>{3.0, 1.5, 0.0}));
    EXPECT_FALSE(velmora::tightStackOffsets({{1.0, 1.0}, {0.0, 0.0}}));
}

TEST(WindowCommandRules, SpectrumHuesAndColours) {
    const std::vector<double> up = velmora::spectrumHues(3, true), down = velmora::spectrumHues(3, false);
    ASSERT_EQ(up.size(), 3u);
    EXPECT_DOUBLE_EQ(up[0], 0.0);
    EXPECT_DOUBLE_EQ(up[1], 0.335);
    EXPECT_DOUBLE_EQ(up[2], 0.67);
    EXPECT_DOUBLE_EQ(down[0], 0.67);
    EXPECT_DOUBLE_EQ(down[1], 0.335);
    EXPECT_DOUBLE_EQ(down[2], 0.0);
    EXPECT_EQ(velmora::spectrumHues(1, false), std::vector<double>{0.67});
    EXPECT_TRUE(velmora::spectrumHues(0, true).empty());
    // Hand-computed HSB → RGB at full saturation and brightness.
    struct Case {
        double hue, r, g, b;
    } cases[] = {{0.0, 1, 0, 0}, {1.0 / 6, 1, 1, 0}, {1.0 / 3, 0, 1, 0}, {0.5, 0, 1, 1},
                 {2.0 / 3, 0, 0, 1}, {0.67, 0.02, 0, 1}, {0.335, 0, 1, 0.01}};
    for (const Case& c : cases) {
        const platform::Color k = velmora::spectrumColor(c.hue);
        EXPECT_NEAR(k.red, c.r, 1e-9) << c.hue;
        EXPECT_NEAR(k.green, c.g, 1e-9) << c.hue;
        EXPECT_NEAR(k.blue, c.b, 1e-9) << c.hue;
        EXPECT_EQ(k.alpha, 1.0);
    }
    const platform::Color grid = velmora::gridColorFromPanel({0.1, 0.2, 0.3, 1.0}, {0.9, 0.9, 0.9, 0.25});
    EXPECT_EQ(grid.red, 0.1);
    EXPECT_EQ(grid.blue, 0.3);
    EXPECT_EQ(grid.alpha, 0.25);
}

TEST(WindowCommandRules, NoStyleLeavesAPatternWithoutLineAndMarker) {
    EXPECT_FALSE(velmora::mayStoreLineStyle(0, 0));
    EXPECT_TRUE(velmora::mayStoreLineStyle(0, 3));
    EXPECT_TRUE(velmora::mayStoreLineStyle(2, 0));
    EXPECT_FALSE(velmora::mayStoreMarkerStyle(0, 0));
    EXPECT_TRUE(velmora::mayStoreMarkerStyle(0, 1));
}

TEST(UniqueTitles, NumbersAndCopies) {
    EXPECT_EQ(velmora::uniqueTitle("Quartz", {}), "Quartz");
    EXPECT_EQ(velmora::uniqueTitle("Quartz", {"Quartz", "Quartz 2"}), "Quartz 3");
    struct Case {
        const char* title;
        const char* base;
    } cases[] = {{"Quartz", "Quartz copy"},
                 {"Quartz copy", "Quartz copy"},
                 {"Quartz copy 3", "Quartz copy"},
                 {"Quartz copy B", "Quartz copy B copy"}};
    for (const Case& c : cases) EXPECT_EQ(velmora::duplicateTitleBase(c.title), c.base) << c.title;
    EXPECT_EQ(velmora::uniqueTitle(velmora::duplicateTitleBase("Quartz copy"), {"Quartz", "Quartz copy"}),
              "Quartz copy 2");
}

} // namespace
