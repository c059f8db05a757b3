#include "crystal/ScatteringFactorCurves.h"

#include "crystal/VLAtomicScatteringFactor.h"
#include "services/VLAppController.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>
#include <string>
#include <vector>

using namespace velmora;

namespace {

const VLAtomicScatteringFactor* factorNamed(const std::string& symbol) {
    for (const auto& f : *VLAppController::appController()->scatteringFactors())
        if (f->symbol() == symbol) return f.get();
    return nullptr;
}

// The curve's value at x, which must be one of its points.
double valueAt(const ScatteringCurve& curve, double x) {
    for (const platform::Point& p : curve.points)
        if (std::fabs(p.x - x) < 1e-12) return p.y;
    ADD_FAILURE() << "no point at x = " << x;
    return NAN;
}

} // namespace

// The curves of the application's tables at known sin θ/λ, against the
// published tables: X-ray form factors from the four-Gaussian fits of
// International Tables for Crystallography Vol. C (2004), Table 6.1.1.4, and
// electron scattering amplitudes from the five-Gaussian fits of Table 4.3.2.2
// (Peng et al., Acta Cryst. A52 (1996) 257), both evaluated by cctbx
// (eltbx.xray_scattering.it1992, eltbx.e_scattering) at development time;
// neutron scattering lengths from Sears, Neutron News 3 (1992) 26.
TEST(ScatteringFactorCurves, CurvesFollowThePublishedTables) {
    struct Case {
        const char* symbol;
        int table;
        double s[5];
        double value[5];
    } cases[] = {
        {"C", XRayTable, {0.0, 0.25, 0.5, 1.0, 1.5}, {5.99920, 2.94976, 1.68576, 1.11520, 0.65748}},
        {"Si", XRayTable, {0.0, 0.25, 0.5, 1.0, 1.5}, {13.99760, 8.86095, 6.24009, 2.69907, 1.59892}},
        {"Fe3+", XRayTable, {0.0, 0.25, 0.5, 1.0, 1.5}, {23.00060, 18.23891, 11.53174, 6.55060, 4.72760}},
        {"O2-", XRayTable, {0.0, 0.25, 0.5, 1.0, 1.5}, {9.99929, 5.08142, 2.27419, 1.36729, 0.99446}},
        {"C", ElectronTable, {0.0, 0.25, 0.5, 1.0, 1.5}, {2.50880, 1.16855, 0.41358, 0.11739, 0.05675}},
        {"Si", ElectronTable, {0.0, 0.25, 0.5, 1.0, 1.5}, {5.82680, 1.96924, 0.74252, 0.27005, 0.13292}},
        {"Fe", ElectronTable, {0.0, 0.25, 0.5, 1.0, 1.5}, {7.16370, 2.92917, 1.38797, 0.46632, 0.22692}},
        {"C", NeutronTable, {0.0, 0.25, 0.5, 1.0, 1.5}, {6.646, 6.646, 6.646, 6.646, 6.646}},
        {"Si", NeutronTable, {0.0, 0.25, 0.5, 1.0, 1.5}, {4.1491, 4.1491, 4.1491, 4.1491, 4.1491}},
        {"Fe", NeutronTable, {0.0, 0.25, 0.5, 1.0, 1.5}, {9.45, 9.45, 9.45, 9.45, 9.45}},
    };
    for (const Case& c : cases) {
        const VLAtomicScatteringFactor* factor = factorNamed(c.symbol);
        ASSERT_TRUE(factor) << c.symbol;
        // 400 points over 0 … 2 put a point on every s above (step 0.005).
        const ScatteringPlot plot = scatteringFactorPlot({factor}, c.table, SinThetaOverLambdaAxis, 400);
        ASSERT_EQ(plot.curves.size(), 1u);
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(valueAt(plot.curves[0], c.s[i]), c.value[i], 2e-4)
                << c.symbol << " table " << c.table << " s = " << c.s[i];
        // On the d* axis the same curve is stretched by 2.
        const ScatteringPlot dStar = scatteringFactorPlot({factor}, c.table, DStarAxis, 400);
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(valueAt(dStar.curves[0], 2.0 * c.s[i]), c.value[i], 2e-4) << c.symbol << " d*";
    }
}

TEST(ScatteringFactorCurves, PointsLabelsAndColours) {
    const VLAtomicScatteringFactor* h = factorNamed("H");
    const VLAtomicScatteringFactor* c = factorNamed("C");
    ASSERT_TRUE(h && c);
    const ScatteringPlot plot = scatteringFactorPlot({h, c}, XRayTable, SinThetaOverLambdaAxis, 500);
    ASSERT_EQ(plot.curves.size(), 2u);
    // 500 points from 0 in steps of 2/500; the last lies one step below the maximum.
    ASSERT_EQ(plot.curves[0].points.size(), 500u);
    EXPECT_EQ(plot.curves[0].points.front().x, 0.0);
    EXPECT_NEAR(plot.curves[0].points.back().x, 2.0 - 2.0 / 500, 1e-12);
    EXPECT_EQ(plot.curves[0].symbol, "H");
    EXPECT_EQ(plot.curves[0].color, (platform::Color{1.0, 0.0, 0.0, 1.0}));
    EXPECT_EQ(plot.curves[1].color, (platform::Color{0.0, 0.0, 1.0, 1.0}));
    EXPECT_EQ(plot.xLabel, "sin θ / λ");
    EXPECT_EQ(plot.yLabel, "fx");
    EXPECT_EQ(plot.title, "X-ray Atomic Scattering Factor for H and C");
    // f(0) of carbon is about 6: the y maximum rounds up to 6.
    EXPECT_EQ(plot.yMax, 6.0);

    const ScatteringPlot dStar = scatteringFactorPlot({c}, ElectronTable, DStarAxis, 100);
    EXPECT_EQ(dStar.xMax, 4.0);
    EXPECT_EQ(dStar.xLabel, "d*");
    EXPECT_EQ(dStar.yLabel, "fe");
    EXPECT_EQ(scatteringFactorPlot({}, NeutronTable, DStarAxis, 100).title, "");
    EXPECT_EQ(scatteringCurveColor(7), scatteringCurveColor(0));
    EXPECT_EQ(scatteringCurveColor(2), (platform::Color{0.0, 0.5, 0.0, 1.0}));
}

TEST(ScatteringFactorCurves, TitleListsAtMostEightSymbols) {
    const std::vector<std::string> ten = {"H", "He", "Li", "Be", "B", "C", "N", "O", "F", "Ne"};
    EXPECT_EQ(scatteringPlotTitle({"H", "C", "O"}, XRayTable),
              "X-ray Atomic Scattering Factor for H, C and O");
    EXPECT_EQ(scatteringPlotTitle({"Si"}, NeutronTable), "Neutron Scattering Length for Si");
    EXPECT_EQ(scatteringPlotTitle({"Si", "O"}, ElectronTable), "Electron Scattering Amplitudes for Si and O");
    EXPECT_EQ(scatteringPlotTitle(ten, XRayTable),
              "X-ray Atomic Scattering Factor for H, He, Li, Be, B, C, N, O, ...");
    EXPECT_EQ(scatteringPlotTitle(std::vector<std::string>(ten.begin(), ten.begin() + 9), XRayTable),
              "X-ray Atomic Scattering Factor for H, He, Li, Be, B, C, N, O and ...");
    EXPECT_EQ(scatteringPlotTitle({}, XRayTable), "");
}

TEST(ScatteringFactorCurves, YMaximumRounding) {
    const double cases[][2] = {{51, 60},    {26, 30}, {11, 12}, {4.2, 5}, {1.2, 1.5},
                               {0.25, 0.3}, {0, 0.1}, {-2, -2}, {50, 50}, {7.0, 7.0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(adjustYMax(c[0]), c[1]) << c[0];
}

TEST(ScatteringFactorCurves, NeutronLinesAndTheirLimits) {
    VLAtomicScatteringFactor negative;
    negative.setSymbol("Ti");
    negative.setB(-3.74);
    negative.setHasB(true);
    VLAtomicScatteringFactor positive;
    positive.setSymbol("Ni");
    positive.setB(6.65);
    positive.setHasB(true);
    const ScatteringPlot plot =
        scatteringFactorPlot({&negative, &positive}, NeutronTable, SinThetaOverLambdaAxis, 50);
    EXPECT_EQ(plot.curves[0].points[10].y, -3.74);
    EXPECT_EQ(plot.curves[1].points[49].y, 6.65);
    EXPECT_EQ(plot.yMax, 7.0);
    // The negative line is inside the plot.
    EXPECT_EQ(plot.yMin, -4.0);
    const ScatteringPlot alone = scatteringFactorPlot({&negative}, NeutronTable, SinThetaOverLambdaAxis, 50);
    EXPECT_EQ(alone.yMax, 0.1);
    EXPECT_EQ(alone.yMin, -4.0);
    // A length not marked as present is what simulations use: none.
    positive.setHasB(false);
    EXPECT_EQ(scatteringFactorPlot({&positive}, NeutronTable, SinThetaOverLambdaAxis, 50).curves[0].points[3].y,
              0.0);
}

TEST(ScatteringFactorCurves, TableColumnsOfEachKind) {
    const auto& xray = scatteringTableColumnKeys(XRayTable);
    ASSERT_EQ(xray.size(), 12u);
    EXPECT_EQ(xray[1], "hasXLo");
    EXPECT_EQ(xray[11], "xNote");
    EXPECT_EQ(scatteringTableColumnKeys(ElectronTable).size(), 13u);
    EXPECT_EQ(scatteringTableColumnKeys(NeutronTable), (std::vector<std::string>{"symbol", "hasB", "b", "nNote"}));
    const std::vector<std::pair<std::string, std::string>> titles = {
        {"xLo0", "a1"}, {"xLo1", "b1"}, {"xLo6", "a4"}, {"xLo7", "b4"}, {"xLo8", "c"},
        {"eLo8", "a5"}, {"eLo9", "b5"}, {"b", "b (fm)"}, {"hasELo", "Used"}, {"nNote", "Note"}};
    for (const auto& [key, title] : titles) EXPECT_EQ(scatteringTableColumnTitle(key), title) << key;
}

TEST(ScatteringFactorCurves, DividerCollapsesAShortPane) {
    struct Case { int first, second; std::optional<std::pair<int, int>> result; };
    const Case cases[] = {
        {80, 400, std::pair{0, 480}},   // the first pane collapses
        {400, 80, std::pair{480, 0}},   // the second one
        {80, 80, std::pair{0, 160}},    // the first is looked at first
        {100, 100, std::nullopt},
        {0, 80, std::nullopt},          // already collapsed
    };
    for (const Case& c : cases) EXPECT_EQ(collapsedSplit(c.first, c.second), c.result) << c.first << " " << c.second;
}
