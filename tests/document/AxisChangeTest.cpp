// The x axis changes between 2θ, d, 1/d, time of flight, energy and Q: the
// visible range keeps its d-spacings, measured data are converted there and
// back without loss, simulated patterns are profiled on the new axis, and an
// unknown axis changes nothing.
#include "document/AxisChange.h"

#include "core/PlotCodes.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "support/CrystalFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using velmora::test::textbookXForDSpacing;

constexpr double kLambda = 1.5406;

std::shared_ptr<VLPlotSpecs> xRaySpecs(int axis, double xMin, double xMax) {
    auto s = std::make_shared<VLPlotSpecs>();
    s->setSimulationType(VLSimulationType::ConstantWavelengthXRay);
    s->setLambda(kLambda);
    s->setAxisType(axis);
    s->resetPlotLimits();
    s->resetAxisLabels();
    s->setXMin(xMin);
    s->setXMax(xMax);
    return s;
}

// The visible range on the new axis, from the published relations.
TEST(AxisChangeTest, TheVisibleRangeKeepsItsDSpacings) {
    struct Case {
        int from;
        double xMin, xMax;
        int to;
        double newMin, newMax;
    } cases[] = {
        {VLAxisType::TwoTheta, 10, 90, VLAxisType::DSpacing, 1.0893687, 8.8382013},
        {VLAxisType::DSpacing, 1, 5, VLAxisType::TwoTheta, 17.724567, 100.761672},
        {VLAxisType::DSpacing, 1, 5, VLAxisType::Q, 1.2566371, 6.2831853},
        {VLAxisType::DSpacing, 1, 5, VLAxisType::InverseDSpacing, 0.2, 1.0},
        // The floor 0.01° of the old range lies at about 8827 Å, beyond the d limit.
        {VLAxisType::TwoTheta, 0, 90, VLAxisType::DSpacing, 1.0893687, 100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        auto s = xRaySpecs(c.from, c.xMin, c.xMax);
        ASSERT_TRUE(velmora::changeAxisType(*s, c.to, {}, {}));
        EXPECT_EQ(s->axisType(), c.to);
        EXPECT_NEAR(s->xMin(), c.newMin, 5e-7);
        EXPECT_NEAR(s->xMax(), c.newMax, 5e-7);
        EXPECT_LE(s->xMinLimit(), s->xMin());
        EXPECT_GE(s->xMaxLimit(), s->xMax());
    }
}

TEST(AxisChangeTest, ARangeThatCollapsesGivesTheFullLimits) {
    // d 0 … 0.005 Å lies below every 2θ: its bounds cross, so the axis shows all it can.
    auto s = xRaySpecs(VLAxisType::DSpacing, 0.0, 0.005);
    ASSERT_TRUE(velmora::changeAxisType(*s, VLAxisType::TwoTheta, {}, {}));
    EXPECT_EQ(s->xMin(), s->xMinLimit());
    EXPECT_EQ(s->xMax(), s->xMaxLimit());
}

// The same axis and an unknown one change nothing, data included.
TEST(AxisChangeTest, TheSameOrAnUnknownAxisChangesNothing) {
    velmora::test::clearLog();
    auto scan = std::make_shared<VLObservedPattern>();
    scan->setPoints(std::make_shared<const VLPattern::PointList>(VLPattern::PointList{{20, 1}, {30, 2}}));
    for (int to : std::initializer_list<int>{VLAxisType::TwoTheta, 0, 7, 48}) {
        auto s = xRaySpecs(VLAxisType::TwoTheta, 10, 90);
        EXPECT_FALSE(velmora::changeAxisType(*s, to, {scan}, {}));
        EXPECT_EQ(s->axisType(), VLAxisType::TwoTheta);
        EXPECT_EQ(s->xMin(), 10.0);
        EXPECT_EQ(s->xMax(), 90.0);
        EXPECT_EQ(scan->points()->front().x, 20.0);
    }
    const auto log = velmora::test::logTexts();
    EXPECT_NE(std::find(log.begin(), log.end(), "DoAxisType() : Invalid axis type 7"), log.end());
    auto unknown = xRaySpecs(VLAxisType::TwoTheta, 10, 90);
    unknown->setAxisType(9);
    EXPECT_FALSE(velmora::changeAxisType(*unknown, VLAxisType::DSpacing, {scan}, {}));
    EXPECT_EQ(scan->points()->front().x, 20.0);
}

// Measured data through a chain of axes and back: at each step the points
// sit where the textbook relations put their d-spacings, and back home they
// are what they were. Hidden patterns go along.
TEST(AxisChangeTest, MeasuredDataRoundTripsThroughEveryAxis) {
    const std::vector<double> dSpacings = {4.2, 3.1, 2.5, 1.9, 1.4, 1.1};
    struct Chain {
        int simulation;
        std::vector<int> axes; // the first is home
    } chains[] = {
        {VLSimulationType::ConstantWavelengthXRay,
         {VLAxisType::TwoTheta, VLAxisType::DSpacing, VLAxisType::Q, VLAxisType::InverseDSpacing, VLAxisType::TwoTheta}},
        {VLSimulationType::EnergyDispersiveXRay, {VLAxisType::Energy, VLAxisType::DSpacing, VLAxisType::Q, VLAxisType::Energy}},
        {VLSimulationType::TimeOfFlightNeutron, {VLAxisType::TimeOfFlight, VLAxisType::Q, VLAxisType::DSpacing, VLAxisType::TimeOfFlight}},
    };
    for (const Chain& chain : chains) {
        auto s = std::make_shared<VLPlotSpecs>();
        s->setSimulationType(chain.simulation);
        s->setLambda(kLambda);
        s->setAxisType(chain.axes.front());
        s->resetPlotLimits();
        const double lambda = s->wavelength();
        auto pointsOn = [&](int axis) {
            VLPattern::PointList pts;
            for (double d : dSpacings) pts.push_back({textbookXForDSpacing(axis, d, lambda), d * 10.0});
            std::sort(pts.begin(), pts.end(), [](auto& a, auto& b) { return a.x < b.x; });
            return pts;
        };
        auto visible = std::make_shared<VLObservedPattern>(), hidden = std::make_shared<VLObservedPattern>();
        for (auto& p : {visible, hidden}) p->setPoints(std::make_shared<const VLPattern::PointList>(pointsOn(chain.axes.front())));
        visible->setVisible(true);
        const VLPattern::PointList home = *visible->points();
        for (std::size_t i = 1; i < chain.axes.size(); ++i) {
            const int axis = chain.axes[i];
            SCOPED_TRACE("simulation " + std::to_string(chain.simulation) + ", axis " + std::to_string(axis));
            ASSERT_TRUE(velmora::changeAxisType(*s, axis, {visible, hidden}, {visible}));
            const VLPattern::PointList expected = pointsOn(axis);
            for (auto& p : {visible, hidden}) {
                ASSERT_EQ(p->points()->size(), expected.size());
                for (std::size_t k = 0; k < expected.size(); ++k) {
                    EXPECT_NEAR((*p->points())[k].x, expected[k].x, 1e-9 * std::max(1.0, expected[k].x));
                    EXPECT_EQ((*p->points())[k].y, expected[k].y);
                }
            }
            // A window of measured data only shows their whole extent.
            EXPECT_NEAR(s->xMin(), std::max(expected.front().x, s->xMinLimit()), 1e-9 * std::max(1.0, expected.front().x));
            EXPECT_NEAR(s->xMax(), std::min(expected.back().x, s->xMaxLimit()), 1e-9 * std::max(1.0, expected.back().x));
        }
        for (std::size_t k = 0; k < home.size(); ++k) EXPECT_NEAR((*visible->points())[k].x, home[k].x, 1e-9 * home[k].x);
    }
}

// A simulated pattern profiled after 2θ → d → 2θ is the one it was, and on the
// d axis its strongest peak lies at Bragg's d of the strongest 2θ peak.
TEST(AxisChangeTest, SimulatedPatternsFollowTheAxisAndComeBack) {
    auto crystal = velmora::test::makeStructure(
        "F m -3 m", velmora::test::cubicCell(5.64),
        {velmora::test::makeSite("Na1", 0, 0, 0, "Na"), velmora::test::makeSite("Cl1", 0.5, 0.5, 0.5, "Cl")});
    auto pattern = std::make_shared<VLCrystalPattern>();
    pattern->setCrystal(crystal);
    pattern->setVisible(true);
    auto s = xRaySpecs(VLAxisType::TwoTheta, 10, 90);
    pattern->prepareForPlot(*s, false);
    const VLPattern::PointList before = *pattern->points();
    auto peak = [](const VLPattern::PointList& pts) {
        return std::max_element(pts.begin(), pts.end(), [](auto& a, auto& b) { return a.y < b.y; })->x;
    };
    const double twoTheta = peak(before);
    auto reprofile = [&] {
        crystal->calculatePeakPositionsForPlot(*s);
        pattern->profileForPlot(*s, false);
    };
    ASSERT_TRUE(velmora::changeAxisType(*s, VLAxisType::DSpacing, {}, {}));
    reprofile();
    const double d = peak(*pattern->points());
    const double bragg = kLambda / (2.0 * std::sin(twoTheta * std::numbers::pi / 360.0));
    EXPECT_NEAR(d, bragg, 0.01);
    ASSERT_TRUE(velmora::changeAxisType(*s, VLAxisType::TwoTheta, {}, {}));
    EXPECT_NEAR(s->xMin(), 10.0, 1e-9);
    EXPECT_NEAR(s->xMax(), 90.0, 1e-9);
    reprofile();
    const VLPattern::PointList after = *pattern->points();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t k = 0; k < before.size(); k += 97) {
        EXPECT_DOUBLE_EQ(after[k].x, before[k].x);
        EXPECT_NEAR(after[k].y, before[k].y, 1e-9 * std::max(1.0, std::fabs(before[k].y)));
    }
}

} // namespace
