// A curve reduced to the first, lowest, highest and last point of each run of
// points in one pixel column: hand-made cases, and a plain rule over every
// point for dense, gapped, reversed, unsorted and logarithmic curves.
#include "views/graph/CurveDecimation.h"
#include "app_gui/RunExtremes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using platform::Point;
using namespace velmora;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// One data unit is one view point, the plot area from (0, 0): column k holds x in [k, k + 1).
GraphCoordinates unitCoordinates() {
    return {{{0, 0}, {100, 100}}, 0.0, 0.0, 1.0, 1.0, false};
}

PlotBufferSettings wholeRange() {
    PlotBufferSettings s;
    s.rangeMin = 0.0;
    s.rangeMax = 100.0;
    s.yMax = 1000.0;
    return s;
}

std::vector<Point> decimated(const std::vector<Point>& data, const PlotBufferSettings& s = wholeRange(),
                             const GraphCoordinates& c = unitCoordinates(), PixelColumns columns = {},
                             bool xSorted = false) {
    std::vector<Point> out;
    decimateToColumns(data.data(), data.size(), s, c, columns, out, xSorted);
    return out;
}

// The rule written out plainly: every point through the unthinned buffer
// (logarithms of all of them), then each run of consecutive view points in
// one column reduced to its first, lowest, highest and last (earliest on
// ties), in their order.
std::vector<Point> plainDecimation(const std::vector<Point>& data, const PlotBufferSettings& settings,
                                   const GraphCoordinates& c, PixelColumns columns) {
    PlotBufferSettings s = settings;
    s.thin = false;
    std::vector<Point> all, out, run;
    plotBuffer(data.data(), data.size(), s, c, all);
    auto column = [&](const Point& v) { return std::floor((v.x - columns.origin) * (1.0 / columns.width)); };
    auto flush = [&] { velmora::test::flushRunExtremes(run, out); };
    for (const Point& v : all) {
        if (!run.empty() && column(v) != column(run.front())) flush();
        run.push_back(v);
    }
    flush();
    return out;
}

} // namespace

TEST(CurveDecimation, HandMadeColumns) {
    struct Case {
        const char* name;
        std::vector<Point> data, expected;
    };
    const Case cases[] = {
        // A spike up and one down inside a column of flat points: both stay,
        // with the column's first and last.
        {"spikes",
         {{1.0, 5}, {1.1, 5}, {1.2, 90}, {1.3, 5}, {1.4, -40}, {1.5, 5}, {1.9, 6}, {2.5, 7}},
         {{1.0, 5}, {1.2, 90}, {1.4, -40}, {1.9, 6}, {2.5, 7}}},
        // The lowest before the highest keeps that order.
        {"low then high",
         {{3.0, 0}, {3.2, -9}, {3.4, 9}, {3.6, 1}},
         {{3.0, 0}, {3.2, -9}, {3.4, 9}, {3.6, 1}}},
        // One point per column: every point.
        {"one per column",
         {{0.5, 1}, {1.5, 2}, {2.5, 1}, {3.5, 4}},
         {{0.5, 1}, {1.5, 2}, {2.5, 1}, {3.5, 4}}},
        // The first is the lowest, the last the highest: two points.
        {"rising", {{4.0, 0}, {4.3, 1}, {4.6, 2}, {4.9, 3}}, {{4.0, 0}, {4.9, 3}}},
        // Equal values: the first and the last.
        {"flat", {{5.0, 2}, {5.3, 2}, {5.6, 2}}, {{5.0, 2}, {5.6, 2}}},
        // NaN values are skipped and the curve joins across them; a column of
        // NaN only leaves nothing; a NaN x is skipped too.
        {"gaps",
         {{6.0, 1},
          {6.2, kNaN},
          {6.4, 8},
          {6.6, 2},
          {7.1, kNaN},
          {7.5, kNaN},
          {8.2, 3},
          {kNaN, 50},
          {8.4, 3}},
         {{6.0, 1}, {6.4, 8}, {6.6, 2}, {8.2, 3}, {8.4, 3}}},
        // Back and forth between columns: each run on its own.
        {"back and forth",
         {{9.1, 1}, {9.2, 5}, {10.3, 2}, {9.4, 3}, {9.5, 0}, {9.6, 4}},
         {{9.1, 1}, {9.2, 5}, {10.3, 2}, {9.4, 3}, {9.5, 0}, {9.6, 4}}},
        // The range's edges: the last point before and the first beyond stay;
        // points before the range after it began are skipped; 11 · yMax is drawn at yMax.
        {"edges",
         {{-5, 1}, {-1, 2}, {0.2, 3}, {0.4, 20000}, {-3, 9}, {0.6, 4}, {150, 5}, {160, 6}},
         {{-1, 2}, {0.2, 3}, {0.4, 1000}, {0.6, 4}, {150, 5}}},
        {"empty", {}, {}},
        {"before the range only", {{-3, 1}, {-2, 2}}, {}},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(decimated(k.data), k.expected) << k.name;
        // Found by search where x never decreases: the same.
        if (xNeverDecreases(k.data.data(), k.data.size()))
            EXPECT_EQ(decimated(k.data, wholeRange(), unitCoordinates(), {}, true), k.expected) << k.name;
    }
}

TEST(CurveDecimation, XNeverDecreases) {
    EXPECT_TRUE(xNeverDecreases(nullptr, 0));
    const std::vector<Point> sorted{{1, 0}, {1, 5}, {2, kNaN}, {3, 0}};
    EXPECT_TRUE(xNeverDecreases(sorted.data(), sorted.size()));
    const std::vector<Point> back{{1, 0}, {2, 0}, {1.5, 0}};
    EXPECT_FALSE(xNeverDecreases(back.data(), back.size()));
    const std::vector<Point> nanX{{1, 0}, {kNaN, 0}, {3, 0}};
    EXPECT_FALSE(xNeverDecreases(nanX.data(), nanX.size()));
}

TEST(CurveDecimation, ReversedCurveKeepsTheSamePointsInReverse) {
    std::vector<Point> data;
    for (int i = 0; i < 3000; ++i) data.push_back({0.0137 * i, 50.0 + 40.0 * std::sin(0.37 * i) + 0.001 * i});
    const std::vector<Point> forward = decimated(data);
    std::vector<Point> backward = decimated({data.rbegin(), data.rend()});
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, forward);
    // About 41 columns of 73 points: at most four each.
    EXPECT_LE(forward.size(), 4u * 42u);
    EXPECT_GE(forward.size(), 3u * 40u);
}

TEST(CurveDecimation, MatchesThePlainRule) {
    // Counting noise on peaks, a smooth curve zoomed in (fewer points than
    // columns), gaps, spikes far above the axis, points running back in x,
    // wholly unsorted x, a logarithmic axis, device pixels of half a view
    // point and a display transform (a negative factor turns the curve over).
    struct Case {
        const char* name;
        int count;
        double noise, columnWidth, xOffset, yFactor, yOffset;
        bool logarithmic;
        int disorder; // 0 sorted, 1 reversed stretches, 2 shuffled
    };
    const Case cases[] = {
        {"noisy", 40000, 1.0, 1.0, 0.0, 1.0, 0.0, false, 0},
        {"zoomed in", 500, 0.0, 1.0, 0.0, 1.0, 0.0, false, 0},
        {"half-point columns", 40000, 1.0, 0.5, 0.0, 1.0, 0.0, false, 0},
        {"transformed", 40000, 0.5, 1.0, 0.7, 0.6, 40.0, false, 0},
        {"turned over", 40000, 0.5, 1.0, 0.0, -0.5, 900.0, false, 0},
        {"logarithmic", 40000, 1.0, 1.0, 0.0, 1.0, -30.0, true, 0},
        {"reversed stretches", 40000, 1.0, 1.0, 0.0, 1.0, 0.0, false, 1},
        {"shuffled", 5000, 1.0, 1.0, 0.0, 1.0, 0.0, false, 2},
    };
    for (const Case& k : cases) {
        std::vector<Point> data;
        unsigned state = 11;
        auto random = [&] {
            state = state * 1103515245u + 12345u;
            return double(state >> 16 & 0x7fff) / 32768.0;
        };
        for (int i = 0; i < k.count; ++i) {
            const double x = 4.0 + 62.0 * i / k.count;
            double y = 150.0 * std::exp(-x / 30.0);
            for (int p = 0; p < 9; ++p) y += 900.0 / (1.0 + std::pow((x - 8.0 - 6.1 * p) / 0.2, 2));
            y += k.noise * (2.0 * random() - 1.0) * std::sqrt(y);
            if (i % 997 == 5) y = kNaN;
            if (i % 1500 == 9) y = 50000.0; // far above the axis: drawn at its top
            data.push_back({x, y});
        }
        if (k.disorder == 1)
            for (std::size_t i = 3000; i + 400 < data.size(); i += 4000)
                std::reverse(data.begin() + i, data.begin() + i + 400);
        if (k.disorder == 2)
            for (std::size_t i = data.size(); i-- > 1;)
                std::swap(data[i], data[std::size_t(random() * double(i + 1))]);
        PlotBufferSettings s;
        s.rangeMin = 5.0;
        s.rangeMax = 65.0;
        s.yMax = 1200.0;
        s.xOffset = k.xOffset;
        s.yFactor = k.yFactor;
        s.yOffset = k.yOffset;
        const GraphCoordinates c{{{62, 48}, {900, 600}},
                                 5.0,
                                 0.0,
                                 900.0 / 60.0,
                                 k.logarithmic ? 600.0 / std::log10(1201.0) : 600.0 / 1200.0,
                                 k.logarithmic};
        const PixelColumns columns{0.25, k.columnWidth};
        const auto expected = plainDecimation(data, s, c, columns);
        const bool sorted = xNeverDecreases(data.data(), data.size());
        EXPECT_EQ(sorted, k.disorder == 0) << k.name;
        for (bool search : {false, sorted}) {
            const auto got = decimated(data, s, c, columns, search);
            ASSERT_EQ(got.size(), expected.size()) << k.name << " " << search;
            for (std::size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(got[i].x, expected[i].x) << k.name << " " << search << " " << i;
                ASSERT_EQ(got[i].y, expected[i].y) << k.name << " " << search << " " << i;
            }
        }
        if (sorted && k.count > 1000) {
            // At most four points a column, and the edges.
            EXPECT_LE(expected.size(), 4u * std::size_t(901.0 / k.columnWidth) + 2u) << k.name;
        }
    }
}
