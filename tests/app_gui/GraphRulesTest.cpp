// The pattern graph's number and geometry rules: tick intervals, tick and
// read-out texts, the plot area, the legend box, the point buffer and the
// path simplification.
#include "views/graph/GraphRules.h"
#include "app_gui/RunExtremes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace velmora;
using platform::Point;
using platform::Rect;
using platform::Size;

TEST(GraphAxisRules, MajorIntervalIsTheCandidateNearestAHundredPoints) {
    struct Case {
        double span, scale, interval;
    } cases[] = {
        {24.0, 800.0 / 24.0, 2.0}, // 33.3, 66.7, 166.7 … points: 2 wins
        {0.0, 10.0, 1.0},          // a zero span
        {10.0, 0.0, 1.0},          // a zero scale
        {100.0, 15.0, 10.0},       // base 10: 10 is 150 points, the nearest to 100
        {0.5, 1000.0, 0.1},        // base 0.01: 0.1 is 100 points exactly
        {5000.0, 0.2, 500.0},      // base 100: 500 is 100 points
        {3.0, 1.0, 0.1},           // no candidate is long enough: base · 1 (axis 3 points)
    };
    for (const Case& c : cases)
        EXPECT_NEAR(axisInterval(c.span, c.scale), c.interval, 1e-12 * c.interval) << c.span << " " << c.scale;
}

TEST(GraphAxisRules, SubdivisionsDivideTheIntervalExactlyInDoubles) {
    struct Case {
        double interval, scale;
        int target;
        double step;
    } cases[] = {
        {2.0, 800.0 / 24.0, 40, 1.0},  // the middle grade of the 24-over-800 axis
        {1.0, 800.0 / 24.0, 5, 0.2},   // its fine grade: 0.1 would be 3.3 points
        {2.5, 100.0, 40, 0.5},         // only 0.1 and 0.5 divide 2.5: 0.5 is 50 points
        {2.5, 100.0, 5, 0.1},          // 0.2 would be nearer 5 but leaves a remainder
        {2.0, 100.0, 40, 0.5},         // 0.1, 0.2, 0.5, 1 and 2 divide 2
        {2.0, 1.0, 40, 0.0},           // every step shorter than 4 points: none
        {0.3, 1000.0, 40, 0.0},        // 0.3 − 3 · 0.1 is above 0 in doubles: no step divides it
    };
    for (const Case& c : cases)
        EXPECT_NEAR(subDivide(c.interval, c.scale, c.target), c.step, 1e-12)
            << c.interval << " " << c.scale << " " << c.target;
}

TEST(GraphAxisRules, TickValuesStartAtTheFirstMultipleAndStopBeforeTheLimit) {
    EXPECT_EQ(tickValues(0.5, 3.0, 1.0), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(tickValues(-2.0, 1.01 * 2.0, 2.0), (std::vector<double>{-2.0, 0.0, 2.0}));
    EXPECT_TRUE(tickValues(0.0, 1.0, 0.0).empty());
}

TEST(GraphAxisRules, TickNumberTexts) {
    struct Case {
        double value, interval, yMax;
        const char *x, *y;
    } cases[] = {
        {0.15, 0.05, 1.0, "0.15", "0.15"},     // an interval of 0.05 prints two decimals
        {15.0, 5.0, 50.0, "15", "15"},         // an interval of 5 prints none
        {2000.0, 1000.0, 5000.0, "2000", "2"}, // yMax 5000: the y numbers are divided by 1000
        {0.02, 0.01, 0.05, "0.02", "2"},       // yMax 0.05: multiplied by 100
        {0.3, 0.1, 0.5, "0.3", "3"},           // yMax 0.5: multiplied by 10
        {0.5, 0.5, 5.0, "0.5", "0.5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xTickText(c.value, c.interval), c.x) << c.value;
        EXPECT_EQ(yTickText(c.value, c.interval, c.yMax), c.y) << c.value;
    }
}

TEST(GraphAxisRules, YAxisLabelCarriesTheFactorOfTheTickNumbers) {
    struct Case {
        double yMax;
        bool log;
        const char *label, *exponent;
    } cases[] = {
        {5000.0, false, "y \u00D7 10", "\u20133"},
        {0.05, false, "y \u00D7 10", "2"},
        {0.5, false, "y \u00D7 10", ""},
        {1.0, false, "y", ""},
        {99.9, false, "y", ""},
        {5.0, true, "Log(y)", ""},
        {0.0, false, "y", ""}, // no decade for a zero top: no factor
    };
    for (const Case& c : cases) {
        const YAxisLabelText t = yAxisLabelText("y", c.yMax, c.log);
        EXPECT_EQ(t.label, c.label) << c.yMax;
        EXPECT_EQ(t.exponent, c.exponent) << c.yMax;
    }
    EXPECT_EQ(xAxisLabelText("x", std::string()), "x []");
    EXPECT_EQ(xAxisLabelText("2\u03B8", std::string("\u00B0")), "2\u03B8 [\u00B0]");
    EXPECT_EQ(xAxisLabelText("x", std::nullopt), "x");
}

// The legend and the value labels write the same text: "×" between
// four-per-em spaces, never a letter x.
TEST(GraphAxisRules, ValueReadOutTexts) {
    struct Case {
        double y;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {50.0, "50.000"},
        {-0.5, "-0.500"},
        {250.0, "2.500\u2005\u00D7\u200510<super>2</super>"},
        {0.0005, "5.000\u2005\u00D7\u200510<super>-4</super>"},
        {0.1, "1.000\u2005\u00D7\u200510<super>-1</super>"},
        {-2500.0, "-2.500\u2005\u00D7\u200510<super>3</super>"},
    };
    for (const Case& c : cases) EXPECT_EQ(cursorValueTaggedText(c.y), c.text) << c.y;
}

TEST(GraphLayoutRules, PlotAreaMarginsFollowTheZeroTextAndTitle) {
    const Rect bounds{{0, 0}, {600, 400}};
    // "0.00" 30 wide and 14 high: 56 points on the left and at the bottom.
    EXPECT_EQ(plotAreaForBounds(bounds, {30, 14}, 0.0), (Rect{{56, 56}, {514, 314}}));
    // A title room below 30 leaves the top margin at 30; a larger one takes over.
    EXPECT_EQ(plotAreaForBounds(bounds, {30, 14}, 21.0), (Rect{{56, 56}, {514, 314}}));
    EXPECT_EQ(plotAreaForBounds(bounds, {30, 14}, 42.0), (Rect{{56, 56}, {514, 302}}));
}

TEST(GraphLayoutRules, LegendBoxRowsAndPlacement) {
    const Rect plot{{56, 56}, {514, 314}};
    // p = 12: rows 21 high, inset 4.5; the box sits 10 points inside the top right.
    auto L = legendLayout(plot, 12.0, {{80, 15}, {120, 15}}, 0.0);
    ASSERT_TRUE(L);
    EXPECT_EQ(L->rows, 2u);
    EXPECT_DOUBLE_EQ(L->box.size.width, 170.0);
    EXPECT_DOUBLE_EQ(L->box.size.height, 9.0 + 42.0);
    EXPECT_DOUBLE_EQ(L->box.origin.x, 514 + 56 - 170.0 - 10.0);
    EXPECT_DOUBLE_EQ(L->box.origin.y, 314 + 56 - 51.0 - 10.0);
    // Room for values widens the box by the value's width.
    EXPECT_DOUBLE_EQ(legendLayout(plot, 12.0, {{80, 15}}, 90.0)->box.size.width, 220.0);
    // A low plot area keeps the rows that fit: each needs its title height plus 10 above the running height.
    const Rect low{{56, 56}, {514, 70}};
    L = legendLayout(low, 12.0, {{80, 15}, {80, 15}, {80, 15}, {80, 15}}, 0.0);
    ASSERT_TRUE(L);
    EXPECT_EQ(L->rows, 2u); // 9 + 10 + 15 ≤ 70, 30 + 25 ≤ 70, 51 + 25 > 70
    // Rows that pass the room test may still leave a box that sticks out below: no legend.
    EXPECT_FALSE(legendLayout({{56, 56}, {514, 60}}, 12.0, {{80, 15}, {80, 15}, {80, 15}}, 0.0));
    // Nothing fits, or the box would stick out on the left: no legend.
    EXPECT_FALSE(legendLayout({{56, 56}, {514, 20}}, 12.0, {{80, 15}}, 0.0));
    EXPECT_FALSE(legendLayout({{56, 56}, {100, 314}}, 12.0, {{80, 15}}, 0.0));
    EXPECT_FALSE(legendLayout(plot, 12.0, {}, 0.0));
}

namespace {

GraphCoordinates unitCoordinates() {
    // One data unit is one view point, the plot area from (0, 0).
    return {{{0, 0}, {100, 100}}, 0.0, 0.0, 1.0, 1.0, false};
}

std::vector<Point> buffer(const std::vector<Point>& data, PlotBufferSettings s,
                          const GraphCoordinates& c = unitCoordinates()) {
    std::vector<Point> out;
    plotBuffer(data.data(), data.size(), s, c, out);
    return out;
}

} // namespace

TEST(GraphPointBuffer, RangeEdgesCapAndGaps) {
    PlotBufferSettings s;
    s.rangeMin = 10.0;
    s.rangeMax = 20.0;
    s.yMax = 10.0;
    s.thin = false;
    // The last point before the range and the first beyond it run the curve to the edges.
    EXPECT_EQ(buffer({{5, 1}, {8, 2}, {12, 3}, {15, 4}, {25, 5}, {30, 6}}, s),
              (std::vector<Point>{{8, 2}, {12, 3}, {15, 4}, {25, 5}}));
    // All beyond the range: one point. A jump across it: a line across the plot area.
    EXPECT_EQ(buffer({{25, 1}, {30, 2}}, s).size(), 1u);
    EXPECT_EQ(buffer({{5, 1}, {30, 2}}, s), (std::vector<Point>{{5, 1}, {30, 2}}));
    // 11 · yMax is drawn at yMax; 9 · yMax where it is. NaN values are skipped.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(buffer({{12, 110}, {13, nan}, {14, 90}}, s), (std::vector<Point>{{12, 10}, {14, 90}}));
    // The display transform: (x + xOffset, y · factor + yOffset).
    s.xOffset = 1.0;
    s.yFactor = 2.0;
    s.yOffset = 3.0;
    EXPECT_EQ(buffer({{12, 1}}, s), (std::vector<Point>{{13, 5}}));
}

TEST(GraphPointBuffer, ScreenThinningKeepsAboutOnePointPerChannel) {
    std::vector<Point> data;
    for (int i = 0; i < 1000; ++i) data.push_back({10.0 + i * 0.05, 50.0});
    PlotBufferSettings s;
    s.rangeMin = 10.0;
    s.rangeMax = 60.0;
    s.yMax = 100.0;
    // A flat line over 50 points: one point per point of x beyond the threshold.
    const auto thin = buffer(data, s);
    EXPECT_GE(thin.size(), 45u);
    EXPECT_LE(thin.size(), 52u);
    for (std::size_t i = 2; i < thin.size(); ++i) EXPECT_GT(thin[i].x - thin[i - 1].x, 1.0);
    // channelSize 4 thins at 4 points; below 1 still at 1.
    s.threshold = 4.0;
    EXPECT_LE(buffer(data, s).size(), 14u);
    s.threshold = 0.25;
    EXPECT_EQ(buffer(data, s).size(), thin.size());
    // Exports keep every point in range.
    s.thin = false;
    EXPECT_EQ(buffer(data, s).size(), 1000u);
}

TEST(GraphPointBuffer, NoiseKeepsTheExtremesOfEachChannel) {
    // 20 points per channel jumping between 0 and 50 (and once to 80 or -30):
    // each channel keeps at most its first, lowest, highest and last point.
    std::vector<Point> data;
    for (int i = 0; i < 2000; ++i) {
        const double y = i % 20 == 7 ? 80.0 : i % 20 == 13 ? -30.0 : (i % 2 ? 50.0 : 0.0);
        data.push_back({i * 0.05 + 0.01, y});
    }
    PlotBufferSettings s;
    s.rangeMin = 0.0;
    s.rangeMax = 100.0;
    s.yMax = 100.0;
    const auto thin = buffer(data, s);
    EXPECT_LE(thin.size(), 4u * 100u + 1u); // and the first point in range, kept on its own
    EXPECT_GE(thin.size(), 3u * 100u);
    for (int channel = 0; channel < 100; ++channel) {
        double lo = 1e9, hi = -1e9;
        for (const Point& p : thin)
            if (std::floor(p.x) == channel) {
                lo = std::min(lo, p.y);
                hi = std::max(hi, p.y);
            }
        EXPECT_EQ(lo, -30.0) << channel;
        EXPECT_EQ(hi, 80.0) << channel;
    }
    for (std::size_t i = 1; i < thin.size(); ++i) EXPECT_GT(thin[i].x, thin[i - 1].x);
}

namespace {

// The thinning written out plainly: the distance test against the last point
// it stored, then each run of stored points within one channel reduced to its
// first, lowest, highest and last point (earliest on ties), in their order.
std::vector<Point> plainThinning(const std::vector<Point>& data, const PlotBufferSettings& s,
                                 const GraphCoordinates& c) {
    const double t = std::max(1.0, s.threshold), left = c.graphBounds.origin.x;
    std::vector<Point> out, run;
    auto flush = [&] { velmora::test::flushRunExtremes(run, out); };
    bool haveBefore = false, inRange = false;
    Point before, reference{0.0, 0.0};
    double channel = 0.0;
    for (const Point& p : data) {
        if (std::isnan(p.y)) continue;
        double Y = p.y * s.yFactor + s.yOffset;
        if (Y > 10.0 * s.yMax) Y = s.yMax;
        const Point d{p.x + s.xOffset, Y};
        if (d.x < s.rangeMin) {
            if (!inRange) before = d, haveBefore = true;
            continue;
        }
        if (d.x >= s.rangeMax) {
            if (!inRange && haveBefore) out.push_back(c.toView(before));
            flush();
            out.push_back(c.toView(d));
            break;
        }
        const Point v = c.toView(d);
        if (!inRange) {
            inRange = true;
            if (haveBefore) out.push_back(c.toView(before));
            out.push_back(v);
            continue;
        }
        if (!(std::fabs(v.x - reference.x) > t || std::fabs(v.y - reference.y) > t)) continue;
        reference = v;
        const double k = std::floor((v.x - left) / t);
        if (!run.empty() && k != channel) flush();
        if (run.empty()) channel = k;
        run.push_back(v);
    }
    flush();
    return out;
}

} // namespace

TEST(GraphPointBuffer, ScreenThinningMatchesThePlainRule) {
    // Counting noise on peaks (the points mostly pass the test, each channel
    // keeps its extremes), a smooth curve (few pass), gaps, points running
    // back in x, a logarithmic axis, a coarse threshold and a display transform.
    struct Case {
        const char* name;
        double noise, threshold, xOffset, yFactor, yOffset;
        bool logarithmic, backwards;
    };
    const Case cases[] = {
        {"noisy", 1.0, 1.0, 0.0, 1.0, 0.0, false, false},
        {"smooth", 0.0, 1.0, 0.0, 1.0, 0.0, false, false},
        {"coarse", 1.0, 4.0, 0.0, 1.0, 0.0, false, false},
        {"transformed", 0.5, 1.0, 0.7, 0.6, 40.0, false, false},
        {"logarithmic", 1.0, 1.0, 0.0, 1.0, 0.0, true, false},
        {"backwards", 1.0, 1.0, 0.0, 1.0, 0.0, false, true},
    };
    for (const Case& k : cases) {
        std::vector<Point> data;
        unsigned state = 11;
        for (int i = 0; i < 20000; ++i) {
            const double x = 4.0 + 62.0 * i / 20000.0;
            double y = 150.0 * std::exp(-x / 30.0);
            for (int p = 0; p < 9; ++p) y += 900.0 / (1.0 + std::pow((x - 8.0 - 6.1 * p) / 0.2, 2));
            state = state * 1103515245u + 12345u;
            y += k.noise * (double(state >> 16 & 0x7fff) / 16384.0 - 1.0) * std::sqrt(y);
            if (i % 997 == 5) y = std::numeric_limits<double>::quiet_NaN();
            if (i % 1500 == 9) y = 50000.0; // far above the axis: drawn at its top
            data.push_back({x, y});
        }
        if (k.backwards)
            for (std::size_t i = 3000; i + 40 < data.size(); i += 4000) std::reverse(data.begin() + i, data.begin() + i + 40);
        PlotBufferSettings s;
        s.rangeMin = 5.0;
        s.rangeMax = 65.0;
        s.yMax = 1200.0;
        s.threshold = k.threshold;
        s.xOffset = k.xOffset;
        s.yFactor = k.yFactor;
        s.yOffset = k.yOffset;
        const GraphCoordinates c{{{62, 48}, {900, 600}}, 5.0, 0.0, 900.0 / 60.0,
                                 k.logarithmic ? 600.0 / std::log10(1201.0) : 600.0 / 1200.0, k.logarithmic};
        const auto expected = plainThinning(data, s, c);
        const auto thin = buffer(data, s, c);
        ASSERT_EQ(thin.size(), expected.size()) << k.name;
        for (std::size_t i = 0; i < thin.size(); ++i) {
            ASSERT_EQ(thin[i].x, expected[i].x) << k.name << " " << i;
            ASSERT_EQ(thin[i].y, expected[i].y) << k.name << " " << i;
        }
    }
}

TEST(GraphSimplification, MatchesAnIndependentImplementation) {
    // Kept indices from tools/rdp_reference.py (a plain recursive version).
    struct Case {
        unsigned seed;
        int n;
        double eps;
        std::vector<std::size_t> kept;
    } cases[] = {
        {1, 60, 0.5, {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 14, 15, 16, 17, 18,
                      19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32, 33, 35, 36, 37, 38,
                      39, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 52, 53, 54, 57, 58, 59}},
        {7, 80, 5.0, {0, 4, 6, 9, 12, 18, 19, 22, 24, 35, 38, 41, 42, 47, 52, 54, 55, 57, 63, 64, 66, 68, 71, 74, 79}},
        {42, 120, 12.0, {0, 3, 5, 8, 11, 14, 24, 27, 35, 46, 53, 76, 81, 83, 86, 88, 95, 101, 106, 109, 117, 119}},
        {99, 50, 30.0, {0, 22, 49}},
    };
    for (const Case& c : cases) {
        std::uint64_t state = c.seed;
        auto next = [&] { return state = (state * 1103515245u + 12345u) % (1u << 31); };
        std::vector<Point> pts;
        double x = 0.0, y = 50.0;
        for (int i = 0; i < c.n; ++i) {
            x += 1.0 + double(next() % 4);
            y += double(next() % 41) - 20.0;
            pts.push_back({x, y});
        }
        std::vector<Point> expected;
        for (std::size_t k : c.kept) expected.push_back(pts[k]);
        EXPECT_EQ(simplifyPath(pts, c.eps), expected) << "seed " << c.seed;
    }
}

TEST(GraphSimplification, ThresholdEdgesAndSmallInputs) {
    // A point exactly at the threshold stays; farther thresholds drop it.
    const std::vector<Point> tent{{0, 0}, {1, 1}, {2, 0}};
    EXPECT_EQ(simplifyPath(tent, 1.0).size(), 3u);
    EXPECT_EQ(simplifyPath(tent, 1.0 + 1e-9).size(), 2u);
    // Three collinear points simplify to two; a spike beyond half a channel stays.
    EXPECT_EQ(simplifyPath({{0, 0}, {1, 1}, {2, 2}}, 0.5), (std::vector<Point>{{0, 0}, {2, 2}}));
    EXPECT_EQ(simplifyPath({{0, 0}, {1, 0}, {2, 0.6}, {3, 0}, {4, 0}}, 0.5),
              (std::vector<Point>{{0, 0}, {2, 0.6}, {4, 0}}));
    // Coincident ends: every distance counts 0.
    EXPECT_EQ(simplifyPath({{0, 0}, {1, 5}, {0, 0}}, 0.5).size(), 2u);
    EXPECT_EQ(simplifyPath({{0, 0}, {1, 5}}, 0.5).size(), 2u);
    EXPECT_TRUE(simplifyPath({}, 0.5).empty());
    // Equal distances: the first farthest point leads.
    EXPECT_EQ(simplifyPath({{0, 0}, {1, 2}, {2, 2}, {3, 0}}, 3.0), (std::vector<Point>{{0, 0}, {3, 0}}));
    EXPECT_EQ(extractPoints({{0, 0}, {1, 1}, {2, 2}}, 1, 2), (std::vector<Point>{{1, 1}, {2, 2}}));
    EXPECT_TRUE(extractPoints({}, 0, 0).empty());
    EXPECT_EQ(joinPoints({{0, 0}}, {{1, 1}}).size(), 2u);
}

// Curves on the screen draw in one band per worker; exports, which keep
// every point, in bands of at most 64 device columns, or four times a
// shadow's reach when that is more, and never in fewer bands than there are
// workers.
TEST(GraphCurveBands, ExportsDrawInNarrowBands) {
    struct Case {
        int workers, columns;
        bool screen;
        int reach, bands;
    } cases[] = {
        {8, 1400, true, 0, 8},    {2, 1400, true, 28, 2},
        {0, 1400, true, 0, 1}, // the screen: one per worker
        {2, 1400, false, 0, 22},  {8, 1400, false, 0, 22},
        {2, 64, false, 0, 2}, // 1400 columns: 22 of 64 at most
        {2, 65, false, 0, 2},     {1, 65, false, 0, 2},
        {32, 1400, false, 0, 32}, // as many as the workers
        {2, 0, false, 0, 2},      // no columns
        {2, 1400, false, 16, 22}, {2, 1400, false, 28, 13},
        {2, 1400, false, 100, 4}, // a shadow's reach
    };
    for (const Case& c : cases) {
        const int bands = defaultCurveBands(c.workers, c.columns, c.screen, c.reach);
        EXPECT_EQ(bands, c.bands) << c.workers << " " << c.columns << " " << c.screen << " " << c.reach;
        if (!c.screen && c.columns > 0) {
            EXPECT_LE((c.columns + bands - 1) / bands, std::max(kExportCurveBandColumns, 4 * c.reach));
        }
    }
}

TEST(GraphShapes, DashesAndBalloonArrows) {
    EXPECT_TRUE(dashPattern(1).empty());
    EXPECT_TRUE(dashPattern(7).empty());
    EXPECT_EQ(dashPattern(2), (std::vector<double>{8, 4}));
    EXPECT_EQ(dashPattern(3), (std::vector<double>{2, 2}));
    EXPECT_EQ(dashPattern(4), (std::vector<double>{8, 4, 2, 4}));
    EXPECT_DOUBLE_EQ(speechBubbleArrowHeight(11.0), 7.0);
    EXPECT_DOUBLE_EQ(speechBubbleArrowHeight(24.0), 14.0);
    // A balloon pointing down: the body above the point, the arrow's tip on it.
    const SpeechBubble b = speechBubble({40, 10}, {100, 50}, 7.0, true);
    EXPECT_EQ(b.body, (Rect{{100 - 27, 57}, {54, 14}}));
    bool tip = false;
    for (const Point& p : b.outline) tip = tip || (p == Point{100, 50});
    EXPECT_TRUE(tip);
    EXPECT_EQ(b.tip, (Point{100, 50}));
}

// A balloon kept inside bounds of 300 × 100 view points: text 40 × 10, so
// the body is 54 × 14, the arrow 7 high and 5.25 wide each side, corners 3.5.
TEST(GraphShapes, BalloonsStayInsideTheView) {
    const Rect view{{0, 0}, {300, 100}};
    struct Case {
        const char* what;
        Point point;
        bool down;
        Rect body;
        Point tip;
    } cases[] = {
        {"room enough: as without bounds", {150, 50}, true, {{123, 57}, {54, 14}}, {150, 50}},
        {"above the top edge: moved down", {150, 90}, true, {{123, 86}, {54, 14}}, {150, 79}},
        {"on the top edge of the view", {150, 100}, true, {{123, 86}, {54, 14}}, {150, 79}},
        {"below the bottom edge: moved up", {150, 10}, false, {{123, 0}, {54, 14}}, {150, 21}},
        {"at the right edge: the body slides in", {290, 50}, true, {{246, 57}, {54, 14}}, {290, 50}},
        {"at the left edge", {5, 50}, true, {{0, 57}, {54, 14}}, {8.75, 50}},
        {"beyond the right edge: the arrow at the body's edge", {310, 50}, false, {{246, 29}, {54, 14}}, {291.25, 50}},
        {"in a corner", {299, 99}, true, {{246, 86}, {54, 14}}, {291.25, 79}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SpeechBubble b = speechBubble({40, 10}, c.point, 7.0, c.down, view);
        EXPECT_NEAR(b.body.origin.x, c.body.origin.x, 1e-9);
        EXPECT_NEAR(b.body.origin.y, c.body.origin.y, 1e-9);
        EXPECT_EQ(b.body.size, c.body.size);
        EXPECT_NEAR(b.tip.x, c.tip.x, 1e-9);
        EXPECT_NEAR(b.tip.y, c.tip.y, 1e-9);
        for (const Point& p : b.outline) {
            EXPECT_GE(p.x, -1e-9);
            EXPECT_LE(p.x, 300 + 1e-9);
            EXPECT_GE(p.y, -1e-9);
            EXPECT_LE(p.y, 100 + 1e-9);
        }
    }
}
