// The plot view's rules without drawing: layout from injected text sizes,
// ticks on reversed axes, stacking and histogram tiling, the legend, the
// autoscale, cursor read-outs, navigation inside limits, the colour
// histogram's thresholds and the export text. Expected values are worked by hand.
#include "views/plot/PlotNavigation.h"
#include "views/plot/PlotViewState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using platform::Point;
using platform::Rect;
using platform::Size;
using velmora::PlotNavigation;
using velmora::PlotViewState;

namespace {

// A TWPlot starts out invisible, so the flag is passed on explicitly here; the legend and
// autoscale tests depend on it. The result is shared, so a test can keep the pointer, or reach it
// through plots(), and still change a series that the state already holds.
TWPlot::Ptr series(std::vector<Point> points, bool visible = true) {
    auto p = std::make_shared<TWPlot>();
    p->setPoints(std::move(points));
    p->setVisible(visible);
    return p;
}

// A state laid out in a 400 × 300 view with "9.9" measuring 15 × 12.
PlotViewState laidOut(PlotViewState s = PlotViewState()) {
    s.prepareGeometry(Rect{{0, 0}, {400, 300}}, Size{15, 12}, 0.0);
    return s;
}

} // namespace

// With w = 15 and h = 12 the left margin is 12 + 15 + 12 = 39, the bottom 24 + 12 = 36 and the
// right max(14, 15.5) = 15.5, which leaves 400 − 39 − 15.5 = 345.5 by 300 − 36 − 15.5 = 248.5. A
// title of height 20 needs 30 at the top and takes the height down to 234; one of height 8 needs
// only 12, so the 15.5 still governs. An axis without labels keeps a margin of 6.
TEST(PlotLayout, MarginsFromTheMeasuredTexts) {
    struct Case { bool x, y; double title; Rect expected; } cases[] = {
        // left h + w + 12, bottom 2h + 12, right max(14, w/2 + 8), top max(1.5 t, right)
        {true, true, 0, {{39, 36}, {345.5, 248.5}}},
        {false, false, 0, {{6, 6}, {378.5, 278.5}}},
        {true, true, 20, {{39, 36}, {345.5, 234}}},
        {true, true, 8, {{39, 36}, {345.5, 248.5}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlotViewState::graphBoundsFor(Rect{{0, 0}, {400, 300}}, Size{15, 12}, c.title, c.x, c.y), c.expected)
            << c.x << c.y << c.title;
}

TEST(PlotLayout, ScalesAndConversions) {
    PlotViewState s;
    s.setXMin(10);
    s.setXMax(30);
    s.setYMin(-1);
    s.setYMax(1);
    s = laidOut(s);
    // Scales are view points per data unit: the plot's width over the x span of 20 and its height
    // over the y span of 2.
    EXPECT_DOUBLE_EQ(s.xScale(), 345.5 / 20);
    EXPECT_DOUBLE_EQ(s.yScale(), 248.5 / 2);
    const Point v = s.pointForXValue(20, 0);
    EXPECT_DOUBLE_EQ(v.x, 39 + 345.5 / 2);
    EXPECT_DOUBLE_EQ(v.y, 36 + 248.5 / 2);
    EXPECT_DOUBLE_EQ(s.xValueForPoint(v), 20);
    EXPECT_DOUBLE_EQ(s.convertPointFromViewCoordinates(v).y, 0);
    // The logarithmic axis works on y + 1, so y = 0 maps to 0 and needs no special case. With the
    // limits 0 and 99 the axis runs from log10(1) = 0 to log10(100) = 2. The state is laid out
    // again because the limits have changed.
    s.setLogarithmicYAxis(true);
    s.setYMin(0);
    s.setYMax(99);
    s = laidOut(s);
    // log10(y + 1) · height / 2 above the bottom: y = 9 lies half way up.
    EXPECT_DOUBLE_EQ(s.pointForXValue(20, 9).y, 36 + 248.5 / 2);
    EXPECT_NEAR(s.convertPointFromViewCoordinates({0, 36 + 248.5 / 2}).y, 9, 1e-12);
}

TEST(PlotLayout, ReversedAxisHasTheTicksOfItsRange) {
    PlotViewState forward, reversed;
    forward.setXMin(10);
    forward.setXMax(30);
    reversed.setXMin(30);
    reversed.setXMax(10);
    forward = laidOut(forward);
    reversed = laidOut(reversed);
    EXPECT_TRUE(reversed.isXAxisReversed());
    // xMin() stays 30 on the reversed axis, while xMinPlot() and xMaxPlot() give the same range in
    // ascending order. Ticks made from the ordered pair cannot depend on the direction.
    EXPECT_EQ(reversed.xMinPlot(), 10);
    EXPECT_EQ(reversed.xMaxPlot(), 30);
    const auto f = forward.xAxisTicks(Size{15, 12});
    const auto r = reversed.xAxisTicks(Size{15, 12});
    EXPECT_FALSE(f.ticks.empty());
    EXPECT_EQ(f.ticks, r.ticks);
    EXPECT_EQ(f.tickInterval, r.tickInterval);
    // 10 stands at the right edge of the reversed axis.
    EXPECT_DOUBLE_EQ(reversed.pointForXValue(10).x, 39 + 345.5);
}

TEST(PlotStacking, BarsOfTheDerivedIntervalTileTheData) {
    // Ten points from 0 to 9: nine gaps of 1, so ten bars of width 1 meet
    // edge to edge (the width span / count, 0.9, would leave gaps).
    std::vector<Point> points;
    for (int k = 0; k < 10; ++k) points.push_back({double(k), double(k % 3 + 1)});
    PlotViewState s;
    s.setPlots({series(points)});
    s.setXMin(0);
    s.setXMax(10);
    s.setYMax(5);
    s = laidOut(s);
    // The interval is the x span over the number of gaps, here 9 / (10 − 1) = 1. The base takes
    // its x values from the series, so its last entry stands at 9.
    s.createHistogramBase();
    EXPECT_EQ(s.histogramInterval(), 1.0);
    ASSERT_EQ(s.histogramBase().size(), 10u);
    EXPECT_EQ(s.histogramBase()[9].x, 9.0);
    // Kept until set to 0 again.
    s.setPlots({series({{0, 1}, {4, 1}})});
    s.createHistogramBase();
    EXPECT_EQ(s.histogramInterval(), 1.0);
    s.setHistogramInterval(0);
    s.createHistogramBase();
    EXPECT_EQ(s.histogramInterval(), 4.0);

    s.setPlots({series(points)});
    // Without this reset the 4 derived just above would be kept, and the ten bars would overlap.
    s.setHistogramInterval(0);
    s.createHistogramBase();
    s.setPlotType(velmora::Histogram);
    const auto path = s.histogramPath(*s.plots()[0]);
    ASSERT_EQ(path.size(), 22u);
    // The top of bar k runs from path[2k] to path[2k + 1], so each of the nine comparisons checks
    // that a bar ends where the next begins. Ten bars use 20 of the 22 points. A bar starts at its
    // point's x and extends to the right, which puts the end of the last one at 9 + 1 = 10.
    for (std::size_t k = 0; k + 1 < 10; ++k) EXPECT_DOUBLE_EQ(path[2 * k + 1].x, path[2 * k + 2].x) << k;
    EXPECT_DOUBLE_EQ(path[19].x, s.pointForXValue(10).x);
}

// With fewer than two points there is no gap to measure, and dividing by count − 1 would mean
// dividing by zero for a single point. The interval therefore stays 0, which also leaves it open
// for derivation once more points arrive. The base still gets one entry per point, with a finite
// x.
TEST(PlotStacking, OneOrNoPointDerivesNoWidth) {
    PlotViewState s;
    s.setPlots({series({})});
    s.createHistogramBase();
    EXPECT_EQ(s.histogramInterval(), 0.0);
    EXPECT_TRUE(s.histogramBase().empty());
    s.setPlots({series({{3, 1}})});
    s.createHistogramBase();
    EXPECT_EQ(s.histogramInterval(), 0.0);
    ASSERT_EQ(s.histogramBase().size(), 1u);
    EXPECT_TRUE(std::isfinite(s.histogramBase()[0].x));
}

// The first series fixes the length of the base. A shorter series adds only to the entries it has,
// and surplus points of a longer one are dropped: index 0 gets 1 + 2 + 4 = 7, the others 1 + 4 =
// 5, and the point at x = 3 is ignored. Pairing goes by index, not by looking up x.
TEST(PlotStacking, StacksPairPointsByIndex) {
    PlotViewState s;
    auto a = series({{0, 1}, {1, 1}, {2, 1}});
    auto shortOne = series({{0, 2}});
    auto longOne = series({{0, 4}, {1, 4}, {2, 4}, {3, 4}});
    auto hidden = series({{0, 8}, {1, 8}, {2, 8}}, false);
    s.setPlots({a, shortOne, longOne, hidden});
    s.createHistogramBase();
    // The base changes only by the series handed to these calls, so leaving out the hidden one is
    // the caller's decision.
    s.increaseHistogramBaseWithPlot(*a);
    s.increaseHistogramBaseWithPlot(*shortOne);
    s.increaseHistogramBaseWithPlot(*longOne);
    const std::vector<Point> expected{{0, 7}, {1, 5}, {2, 5}};
    EXPECT_EQ(s.histogramBase(), expected);
    // Reducing undoes an increase with the same series: 7 − 4 = 3 and 5 − 4 = 1.
    s.reduceHistogramBaseWithPlot(*longOne);
    EXPECT_EQ(s.histogramBase(), (std::vector<Point>{{0, 3}, {1, 1}, {2, 1}}));
    // The shadow's outline adds every series, the invisible one too.
    EXPECT_EQ(s.histogramSum(), (std::vector<Point>{{0, 15}, {1, 13}, {2, 13}}));
    s.setPlots({a});
    EXPECT_EQ(s.histogramSum(), a->points());
}

TEST(PlotStacking, StackedFillRunsAlongTheTopAndBackAlongTheBase) {
    PlotViewState s;
    auto a = series({{0, 1}, {1, 2}});
    auto b = series({{0, 3}, {1, 3}});
    b->setFillFromZero(true);
    s.setPlots({a, b});
    s.setXMin(0);
    s.setXMax(1);
    s.setYMax(10);
    s = laidOut(s);
    s.createHistogramBase();
    // The base must hold the series below b but not b itself. Had b been added already, its top
    // would count twice and lie at 7 and 8 instead of 4 and 5.
    s.increaseHistogramBaseWithPlot(*a);
    const auto fill = s.stackedGraphFillPath(*b);
    // The top is base plus value, 1 + 3 = 4 and 2 + 3 = 5. The path then returns from right to
    // left along the base, 2 and 1, and repeats its first point to close the area.
    const std::vector<Point> data{{0, 4}, {1, 5}, {1, 2}, {0, 1}, {0, 4}};
    ASSERT_EQ(fill.size(), data.size());
    for (std::size_t i = 0; i < data.size(); ++i) EXPECT_EQ(fill[i], s.pointForXValue(data[i].x, data[i].y)) << i;
    EXPECT_TRUE(s.stackedGraphFillPath(*a).empty()); // no fill asked
}

TEST(PlotLegend, RowsFitFromTheTopAndStopAtTheFirstMisfit) {
    PlotViewState s;
    s.setShowLegend(true);
    s.setPlots({series({{0, 0}}), series({{0, 0}}, false), series({{0, 0}}), series({{0, 0}})});
    // The fractions of the size show the rounding: the box is placed from a width of 300 and a
    // height of 200, not 300.7 and 200.2.
    s.setGraphBounds(Rect{{50, 40}, {300.7, 200.2}});
    const auto measure = [](const std::string&) { return Size{40, 12}; };
    auto l = s.legendLayout(10, measure);
    ASSERT_TRUE(l);
    // L = 17.5, p = 3.75, h = 7.5 + 3 · 17.5 = 60, m = 40.
    EXPECT_EQ(l->series, (std::vector<std::size_t>{0, 2, 3}));
    // The box is as wide as the widest title plus 50 and keeps 10 from the right and bottom edges,
    // which puts its origin at (250, 170). Rows are counted down from its top at 230.
    EXPECT_EQ(l->box, (Rect{{50 + 300 - 90 - 10, 40 + 200 - 60 - 10}, {90, 60}}));
    EXPECT_DOUBLE_EQ(l->rowBottom(0), 170 + 60 - 3.75 - 17.5);
    EXPECT_DOUBLE_EQ(l->textBaseline(1, 10), 170 + 60 - 3.75 - 1.5 * 17.5 - 5 - 1);

    // A tall second title ends the list, though the third would fit.
    s.plots()[1]->setVisible(true);
    int call = 0;
    // The counter gives the second measured title a height of 190, too much for a plot 200 high
    // that already has one row. Ending the list there, instead of skipping the title, means the
    // legend shows an unbroken run of the visible series.
    l = s.legendLayout(10, [&](const std::string&) { return ++call == 2 ? Size{10, 190} : Size{10, 12}; });
    ASSERT_TRUE(l);
    EXPECT_EQ(l->series, (std::vector<std::size_t>{0}));
    // Wider than the plot area: none.
    EXPECT_FALSE(s.legendLayout(10, [](const std::string&) { return Size{400, 12}; }));
    s.setShowLegend(false);
    EXPECT_FALSE(s.legendLayout(10, measure));
}

TEST(PlotAutoscale, RangesFromVisibleNumericPoints) {
    PlotViewState s;
    s.setPlots({series({{5, 7}, {NAN, 100}}), series({{-50, -50}}, false)});
    // A single point has no extent, so each axis gets 1 on either side: 5 becomes 4 to 6 and 7
    // becomes 6 to 8. The point with x = NaN drops out whole, otherwise its y of 100 would stretch
    // the range, and the hidden series adds nothing.
    ASSERT_TRUE(s.autoScaleXY());
    EXPECT_EQ(s.xMin(), 4);
    EXPECT_EQ(s.xMax(), 6);
    EXPECT_EQ(s.yMin(), 6);
    EXPECT_EQ(s.yMax(), 8);

    s.setPlots({series({{0, 0}, {10, 100}, {20, 50}})});
    s.setXMin(30);
    s.setXMax(5);
    s = laidOut(s);
    // The x range fits the data exactly, while y gets 5 percent of its span at both ends: 0 to 100
    // becomes −5 to 105. The direction of x is taken from the limits in force before the call, 30
    // to 5.
    ASSERT_TRUE(s.autoScaleXY());
    EXPECT_EQ(s.xMin(), 20); // reversed stays reversed
    EXPECT_EQ(s.xMax(), 0);
    EXPECT_DOUBLE_EQ(s.yMin(), -5);
    EXPECT_DOUBLE_EQ(s.yMax(), 105);

    PlotViewState empty;
    empty.setPlots({series({{NAN, 1}})});
    // Without a single numeric point the call reports failure and leaves the limits alone; 24 is
    // the xMax the state started with.
    EXPECT_FALSE(empty.autoScaleXY());
    EXPECT_EQ(empty.xMax(), 24);
    EXPECT_FALSE(empty.calculateYRange(nullptr));
}

TEST(PlotCursor, ReadoutsPerPlotType) {
    PlotViewState s;
    s.setPlots({series({{0, 1}, {1, 2}, {2, 3}}), series({{0, 10}, {1, 20}}), series({{0, 100}})});
    s.setXMin(0);
    s.setXMax(3);
    s.setYMax(1000);
    // With bars of width 1 the cursor at x = 1.5 falls into the bar at index 1, which covers 1 to
    // 2. A stacked readout is the running total, so the second series shows 2 + 20 = 22.
    s.setHistogramInterval(1);
    s.setPlotType(velmora::StackedHistogram);
    s = laidOut(s);
    const double px = s.pointForXValue(1.5).x;
    auto r = s.cursorReadouts(px);
    // Bottom-up sums; the third series has no bar at x = 1.5.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_DOUBLE_EQ(r[0].value, 2);
    EXPECT_DOUBLE_EQ(r[1].value, 22);

    s.setPlotType(velmora::Graph);
    r = s.cursorReadouts(px);
    ASSERT_EQ(r.size(), 3u);
    // A graph is read by interpolation, halfway between 2 and 3. The second series ends at x = 1,
    // so its last value 20 holds beyond that.
    EXPECT_DOUBLE_EQ(r[0].value, 2.5);
    EXPECT_DOUBLE_EQ(r[1].value, 20);
    EXPECT_EQ(r[2].text, ""); // one point: 0, a bob without a tag

    // A histogram whose bar width was never set shows no bars, rather than
    // dividing by zero.
    s.setPlotType(velmora::Histogram);
    s.setHistogramInterval(0);
    EXPECT_TRUE(s.cursorReadouts(px).empty());
}

TEST(PlotCursor, ValueTexts) {
    // 1000 and 0.01 already get the exponent form, and values between them three decimals. The
    // choice goes by magnitude, so negative numbers follow the same rule. Zero yields an empty
    // text, which the readouts use for a missing tag.
    struct Case { double v; const char* text; } cases[] = {
        {1000, "1.000E+03"}, {0.01, "1.000E-02"}, {-12.5, "-12.500"}, {0, ""}, {0.5, "0.500"}, {-2e-5, "-2.000E-05"}};
    for (const auto& c : cases) EXPECT_EQ(PlotViewState::cursorValueText(c.v), c.text) << c.v;
}

TEST(PlotCursor, PulledIntoRangeOnlyWhenNormalised) {
    PlotViewState s;
    s.setXMin(0);
    s.setXMax(10);
    s.setXCursor(12);
    s = laidOut(s);
    // Reading the displayed position clamps 12 to the range without touching the stored value.
    // Only normaliseCursor() writes it back, and its result tells whether anything changed, hence
    // false on the second call.
    EXPECT_EQ(s.displayedXCursor(), 10);
    EXPECT_EQ(s.xCursor(), 12);
    EXPECT_TRUE(s.normaliseCursor());
    EXPECT_EQ(s.xCursor(), 10);
    EXPECT_FALSE(s.normaliseCursor());
    EXPECT_EQ(s.cursorXText(), "10.000 cm-1");
    s.setXAxisUnits(std::nullopt);
    EXPECT_EQ(s.cursorXText(), "10.000");
    s.setShowCursor(true);
    const double px = s.pointForXValue(10).x;
    // A click counts at 9 from the line but no longer at 11, while the hot rectangle reaches only
    // 5 to each side and spans the full plot height.
    EXPECT_TRUE(s.cursorClickedAtPoint(px - 9));
    EXPECT_FALSE(s.cursorClickedAtPoint(px - 11));
    EXPECT_EQ(s.cursorHotRect(), (Rect{{px - 5, 36}, {10, 248.5}}));
}

TEST(PlotExport, DataTextOfTheFirstSeriesAndTheProposedName) {
    PlotViewState s;
    s.setPlots({series({{1, 2.5}, {2, -3}, {3, 0.000001}}, false), series({{7, 7}})});
    // The first series is exported even though it is hidden, and the second not at all. Numbers
    // have five decimals, so 0.000001 is written as 0.00000.
    EXPECT_EQ(s.dataExportText(), "1.00000   2.50000\n2.00000   -3.00000\n3.00000   0.00000\n");
    s.setPlots({});
    EXPECT_EQ(s.dataExportText(), "");
    s.setPlotTitle("χ² / cycle");
    // The title becomes a file name, where a slash would act as a folder separator. With none
    // left, even a title made of parent folder steps stays a single name.
    EXPECT_EQ(s.proposedFileName().find('/'), std::string::npos);
    s.setPlotTitle("../../etc");
    EXPECT_EQ(s.proposedFileName().find('/'), std::string::npos);
    s.setPlotTitle("");
    EXPECT_EQ(s.proposedFileName(), "");
}

TEST(PlotNavigationRules, ZoomInsideTheLimits) {
    PlotNavigation nav;
    nav.setXMinLimit(0);
    nav.setXMaxLimit(100);
    PlotViewState s;
    s.setXMin(0);
    s.setXMax(100);
    // The range already fills the limits, so zooming out has no room and returns false. Zooming in
    // by 2 about the middle halves the span to 50, from 25 to 75.
    EXPECT_FALSE(nav.expandXWithFactor(s, 0.5, 0.5));
    ASSERT_TRUE(nav.expandXWithFactor(s, 2, 0.5));
    EXPECT_EQ(s.xMin(), 25);
    EXPECT_EQ(s.xMax(), 75);
    s.setXMin(80);
    s.setXMax(100);
    // The span grows from 20 to 21 around 90, which would give 79.5 to 100.5. The range is shifted
    // back to end at 100 instead of being cut, so it begins at 79 and keeps its span.
    ASSERT_TRUE(nav.expandXWithFactor(s, 1 / 1.05, 0.5));
    EXPECT_NEAR(s.xMin(), 79, 1e-12);
    EXPECT_EQ(s.xMax(), 100);
    s.setXMin(0);
    s.setXMax(0.15);
    // Halving 0.15 would leave a span of 0.075, which is refused, and the limits stay as they
    // were.
    EXPECT_FALSE(nav.expandXWithFactor(s, 2, 0.5));
    EXPECT_EQ(s.xMax(), 0.15);
    s.setXMin(80);
    s.setXMax(100);
    EXPECT_FALSE(nav.scrollXAmount(s, 0.01 * 20));
    // Scrolling moves both ends by the same amount and keeps the span of 20; the step to the right
    // just before failed because the range already touched 100.
    EXPECT_TRUE(nav.scrollXAmount(s, -30));
    EXPECT_EQ(s.xMin(), 50);
    EXPECT_EQ(s.xMax(), 70);
    PlotNavigation unset;
    s.setXMin(0);
    s.setXMax(10);
    EXPECT_FALSE(unset.scrollXAmount(s, 1));
    EXPECT_FALSE(unset.scrollXAmount(s, -1));
}

TEST(PlotNavigationRules, WheelStepsAreThrottledAndSummed) {
    PlotNavigation nav;
    nav.setXMinLimit(0);
    nav.setXMaxLimit(1000);
    nav.plotTime = 0.1;
    PlotViewState s;
    s.setXMin(0);
    s.setXMax(100);
    s.setGraphBounds(Rect{{0, 0}, {200, 100}});
    // The step is held back but not lost: its 10 is added to the next delta, so the call at 0.2
    // scrolls by 20 points at 100 / 200 = 0.5 units each.
    EXPECT_FALSE(nav.scrollWheel(s, 10, 0, false, 0.1)); // 0.1 − 0 is not above 0.15
    EXPECT_EQ(s.xMin(), 0);
    ASSERT_TRUE(nav.scrollWheel(s, 10, 0, false, 0.2));
    EXPECT_EQ(s.xMin(), 10); // 100 / 200 · (10 + 10)
    EXPECT_EQ(s.xMax(), 110);
    // Half the plot height: the factor 1.5, the span two thirds.
    s.setYMin(0);
    s.setYMax(3);
    ASSERT_TRUE(nav.scrollWheel(s, 0, 50, false, 1.0));
    EXPECT_DOUBLE_EQ(s.yMax(), 2);
    // The flag turns the direction around: the same delta now gives the factor 1 − 0.5 = 0.5, and
    // the span grows from 2 to 4. yMin stays put in both cases.
    ASSERT_TRUE(nav.scrollWheel(s, 0, 50, true, 2.0));
    EXPECT_DOUBLE_EQ(s.yMax(), 4);
}

TEST(PlotNavigationRules, VerticalFactorStaysPositive) {
    PlotViewState s;
    s.setGraphBounds(Rect{{0, 0}, {200, 100}});
    s.setYMin(1);
    s.setYMax(3);
    PlotNavigation nav;
    // Twice the plot height downwards: the factor would be −1.
    ASSERT_TRUE(nav.scrollWheel(s, 0, -200, false, 1.0));
    EXPECT_GT(s.yMax(), s.yMin());
    EXPECT_TRUE(std::isfinite(s.yMax()));
    EXPECT_DOUBLE_EQ(s.yMax(), 1 + 2 / PlotNavigation::minimumYFactor);
    ASSERT_TRUE(PlotNavigation::expandYWithFactor(s, 0.0));
    EXPECT_GT(s.yMax(), s.yMin());
}

TEST(ColorHistogramRules, ThresholdsAndOutlines) {
    const Rect r{{10, 0}, {400, 100}};
    auto g = velmora::thresholdGeometry(r, 0, 1, 0, 1);
    EXPECT_TRUE(g.faders.empty());
    EXPECT_TRUE(g.lines.empty());
    // A threshold sitting on the end of the range draws nothing, as above. Here 0.25 of 400 gives
    // a fader 100 wide and a line at 10 + 100 = 110, and the upper fader covers the remaining
    // tenth, 40 wide from 370.
    g = velmora::thresholdGeometry(r, 0, 1, 0.25, 0.9);
    ASSERT_EQ(g.faders.size(), 2u);
    EXPECT_EQ(g.faders[0], (Rect{{10, 0}, {100, 100}}));
    EXPECT_DOUBLE_EQ(g.faders[1].size.width, 40);
    EXPECT_DOUBLE_EQ(g.faders[1].origin.x, 370);
    EXPECT_EQ(g.lines[0], 110);

    PlotViewState s;
    s.setXMin(0);
    s.setXMax(1);
    s.setShowXAxisLabels(false);
    s.setShowYAxisLabels(false);
    s = laidOut(s);
    const auto curve = velmora::colorHistogramCurveOutline(s, *series({{0, 2}, {0.5, 4}, {1, 2}}));
    ASSERT_EQ(curve.size(), 6u);
    // The outline begins on the zero line before the first point and comes down beyond the last.
    // The overhang is span over count, 1 / 3, not the gap of 0.5 between points.
    EXPECT_DOUBLE_EQ(curve[0].x, s.pointForXValue(-1.0 / 3).x);
    EXPECT_DOUBLE_EQ(curve[0].y, s.pointForXValue(0, 0).y);
    EXPECT_DOUBLE_EQ(curve[4].x, s.pointForXValue(4.0 / 3).x);
    s.setHistogramInterval(0.1);
    // These bars are centred on their x, unlike those of histogramPath(): 0.5 with width 0.1 runs
    // from 0.45 to 0.55. The bar at −0.05 ends at the left limit 0 and is left out, so four corner
    // points remain.
    const auto bars = velmora::colorHistogramBarsOutline(s, *series({{-0.05, 1}, {0.5, 2}}));
    ASSERT_EQ(bars.size(), 4u);
    EXPECT_DOUBLE_EQ(bars[0].x, s.pointForXValue(0.45).x);
    EXPECT_DOUBLE_EQ(bars[1].x, s.pointForXValue(0.55).x);
}
