#include "pattern/VLPlotSpecs.h"
#include "support/CrystalFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

constexpr double kPi = 3.14159265358979323846;

// d-spacing from Bragg's law and the instrument relations, written out here
// independently of the settings object.
double braggTwoTheta(double d, double lambda) {
    return 2.0 * std::asin(lambda / (2.0 * d)) * 180.0 / kPi;
}

} // namespace

TEST(VLPlotSpecs, NewObjectHasTheFactorySettings) {
    VLPlotSpecs p;
    EXPECT_EQ(p.simulationType(), 1);
    EXPECT_EQ(p.axisType(), 1);
    EXPECT_EQ(p.lambda(), 1.5405);
    EXPECT_EQ(p.profileType(), 3);
    EXPECT_EQ(p.eta(), 0.2);
    EXPECT_EQ(p.numProfilePoints(), 72000u);
    EXPECT_EQ(p.xMinLimit(), 0.0);
    EXPECT_EQ(p.xMaxLimit(), 180.0);
    EXPECT_DOUBLE_EQ(p.deltaX(), 180.0 / 72000.0);
    EXPECT_EQ(p.xCursor(), 40.0);
    EXPECT_EQ(p.xAxisLabel(), "2θ");
    EXPECT_EQ(p.xAxisUnits(), "°");
    EXPECT_EQ(p.yAxisLabel(), "Intensity");
    EXPECT_EQ(p.graphColors().size(), 15u);
    EXPECT_EQ(p.graphColors()[4], (platform::Color{0.1875, 0.375, 0.1875, 1.0}));
    EXPECT_EQ(p.gridColor(), (platform::Color{0.5, 0.5, 1.0, 0.25}));
    EXPECT_EQ(p.textAttributes().fontName, "Helvetica");
    EXPECT_EQ(VLPlotSpecs::factoryDefaults().size(), 55u);
}

TEST(VLPlotSpecs, TheDefaultProfileGridIsCappedLikeADocuments) {
    // A damaged or edited settings file: the grid stays within what a document may ask for.
    struct Case {
        long long stored;
        unsigned used;
    };
    for (const Case& c : {Case{100000000, 1000000}, Case{1000001, 1000000}, Case{1000000, 1000000},
                          Case{50000, 50000}, Case{0, 0}, Case{-5, 0}, Case{-4294967296LL + 10, 0}}) {
        platform::UserDefaults::standard().set("NumProfilePoints", platform::Value(c.stored));
        VLPlotSpecs p;
        EXPECT_EQ(p.numProfilePoints(), c.used) << c.stored;
    }
    platform::UserDefaults::standard().removeObject("NumProfilePoints");
    EXPECT_EQ(VLPlotSpecs().numProfilePoints(), 72000u);
    EXPECT_EQ(VLPlotSpecs::kMaxNumProfilePoints, 1000000u);
}

TEST(VLPlotSpecs, InstrumentFactorsFollowTheGeometry) {
    VLPlotSpecs p;
    EXPECT_DOUBLE_EQ(p.dSpacingToTOF(), 2 * 100 * 0.2527776 * std::sin(1.57));
    EXPECT_NEAR(p.dSpacingToTOF(), 50.6, 0.05);
    EXPECT_NEAR(p.invDSpacingToEnergy(), 88.9, 0.05);
    double before = p.energyForDSpacing(2.0);
    p.setThetaEDX(0.1);
    EXPECT_DOUBLE_EQ(p.energyForDSpacing(2.0), 6.19921 / std::sin(0.1) / 2.0);
    EXPECT_NE(before, p.energyForDSpacing(2.0));
    p.setDistanceTOF(50.0);
    EXPECT_DOUBLE_EQ(p.tofForDSpacing(1.0), 2 * 50 * 0.2527776 * std::sin(1.57));
    // While observation is stopped the cached factors stay as they were.
    p.stopObservingInstrument();
    p.setThetaTOF(0.5);
    EXPECT_DOUBLE_EQ(p.tofForDSpacing(1.0), 2 * 50 * 0.2527776 * std::sin(1.57));
    p.startObservingInstrument();
    EXPECT_DOUBLE_EQ(p.tofForDSpacing(1.0), 2 * 50 * 0.2527776 * std::sin(0.5));
}

TEST(VLPlotSpecs, AxisConversionsAgreeWithHandFormulasAndRoundTrip) {
    VLPlotSpecs p;
    const double ds[] = {0.8, 1.2345, 2.0, 3.1355, 7.5};
    for (int sim = 1; sim <= 5; ++sim) {
        p.setSimulationType(sim);
        double lambda = sim == 5 ? 0.037014 : 1.5405;
        for (int axis = 1; axis <= 6; ++axis) {
            p.setAxisType(axis);
            for (double d : ds) {
                double expected = velmora::test::textbookXForDSpacing(axis, d, lambda);
                double x = p.xForDSpacing(d);
                EXPECT_NEAR(x, expected, 1e-9 * std::max(1.0, expected)) << sim << " " << axis << " " << d;
                EXPECT_NEAR(p.dSpacingForX(x), d, 1e-9) << sim << " " << axis << " " << d;
            }
        }
    }
}

TEST(VLPlotSpecs, TwoThetaAxisLimits) {
    VLPlotSpecs p;
    EXPECT_EQ(p.xForDSpacing(0.7), 0.0); // below λ/2: no position
    EXPECT_NEAR(p.xForDSpacing(1.5405 / 2), 180.0, 1e-9);
    EXPECT_EQ(p.dSpacingForX(0.0), 100000.0);
    EXPECT_EQ(p.dSpacingForX(-3.0), 100000.0);
    p.setAxisType(9);
    EXPECT_EQ(p.xForDSpacing(2.0), 0.0);
    EXPECT_EQ(p.dSpacingForX(2.0), 0.0);
    p.resetAxisLabels();
    EXPECT_EQ(p.xAxisLabel(), "x");
    EXPECT_EQ(p.xAxisUnits(), "");
}

TEST(VLPlotSpecs, PeakWidthConversionAboutThreeAngstrom) {
    VLPlotSpecs p;
    EXPECT_EQ(p.convertPeakWidth(0.1, 1, 1), 0.1);
    EXPECT_EQ(p.convertPeakWidth(0.1, 1, 42), 0.1);
    // 0.1° at 2θ0 = 2 asin(λ/6): the d-spacings at 2θ0 ∓ 0.05°.
    double tth0 = braggTwoTheta(3.0, 1.5405);
    EXPECT_NEAR(tth0, 29.8, 0.05);
    auto dAt = [](double tth) { return 1.5405 / 2 / std::sin(tth * kPi / 360.0); };
    double wd = dAt(tth0 - 0.05) - dAt(tth0 + 0.05);
    EXPECT_NEAR(p.convertPeakWidth(0.1, 1, 2), wd, 1e-12);
    EXPECT_LT(wd, 0.01);
    EXPECT_GT(wd, 0.0098);
    // Back to two-theta gives nearly the width it started from.
    EXPECT_NEAR(p.convertPeakWidth(wd, 2, 1), 0.1, 1e-6);
    // 0.02 Å⁻¹ in 1/d: ends 1/3 ∓ 0.01 give a d width, whose ends about 3 Å give Q.
    double wdInv = 1 / (1.0 / 3 - 0.01) - 1 / (1.0 / 3 + 0.01);
    double q = 2 * kPi * (1 / (3 - wdInv / 2) - 1 / (3 + wdInv / 2));
    EXPECT_NEAR(p.convertPeakWidth(0.02, 3, 6), q, 1e-12);
    EXPECT_NEAR(q, 2 * kPi * 0.02, 1e-3);
}

TEST(VLPlotSpecs, InstrumentalWidthBySimulationType) {
    VLPlotSpecs p;
    p.setSimulationType(4);
    p.setAxisType(2);
    EXPECT_DOUBLE_EQ(p.instrumentalBroadeningAtX(2.0), 0.002);
    p.setAxisType(1);
    EXPECT_DOUBLE_EQ(p.instrumentalBroadeningAtX(90.0), std::tan(kPi / 4) * 0.001 * 360 / kPi);
    p.setSimulationType(1);
    EXPECT_DOUBLE_EQ(p.instrumentalBroadeningAtX(10.0), 0.1);
    EXPECT_DOUBLE_EQ(p.instrumentalBroadeningAtX(120.0), 0.1);
    p.setSimulationType(3);
    p.setAxisType(5);
    EXPECT_DOUBLE_EQ(p.instrumentalBroadeningAtX(30.0), 0.1);
    p.setSimulationType(5);
    p.setAxisType(3);
    EXPECT_DOUBLE_EQ(p.instrumentalBroadeningAtX(0.5), 0.02);
    p.setSimulationType(77);
    EXPECT_EQ(p.radiationType(), 0);
    p.setAxisType(1);
    EXPECT_DOUBLE_EQ(p.instrumentalBroadeningAtX(30.0), 0.1);
}

TEST(VLPlotSpecs, RadiationAndWavelengthBySimulationType) {
    VLPlotSpecs p;
    const int radiation[] = {2, 3, 2, 3, 1};
    for (int sim = 1; sim <= 5; ++sim) {
        p.setSimulationType(sim);
        EXPECT_EQ(p.radiationType(), radiation[sim - 1]);
        EXPECT_EQ(p.wavelength(), sim == 5 ? 0.037014 : 1.5405);
    }
}

TEST(VLPlotSpecs, ResetPlotLimitsByAxis) {
    VLPlotSpecs p;
    const double limits[] = {180, 100, 5, 500, 180, 10 * kPi};
    for (int axis = 1; axis <= 6; ++axis) {
        p.setAxisType(axis);
        p.setXMinLimit(3.0);
        p.resetPlotLimits();
        EXPECT_EQ(p.xMinLimit(), 0.0);
        EXPECT_DOUBLE_EQ(p.xMaxLimit(), limits[axis - 1]);
    }
    p.setAxisType(0);
    p.setXMaxLimit(42.0);
    p.resetPlotLimits();
    EXPECT_EQ(p.xMaxLimit(), 42.0);
}

TEST(VLPlotSpecs, GraphColoursCycle) {
    VLPlotSpecs p;
    long index = 15;
    EXPECT_EQ(p.nextGraphColorAtIndex(&index), p.graphColors()[0]);
    EXPECT_EQ(index, 1);
    index = 15;
    EXPECT_EQ(p.graphColorAtIndex(&index), p.graphColors()[0]);
    EXPECT_EQ(index, 0);
    p.setAutoColorizeGraph(false);
    index = 3;
    EXPECT_EQ(p.nextGraphColorAtIndex(&index), p.standardGraphColor());
    EXPECT_EQ(index, 3);
}

TEST(VLPlotSpecs, CopyAndArchiveKeepEveryArchivedField) {
    VLPlotSpecs p;
    p.setPeakWidthTTH(0.0625);
    p.setShowPeakTips(false);
    p.setFilmType(5);
    p.setFilmGamma(1.7);
    p.setDistanceTOF(20.0);
    p.setThetaEDX(0.2);
    p.setAxisType(6);
    p.setPlotTitle("PbSO4 (Refined)");
    p.setRulerMaxPos({3.5, -2.0});
    p.setLoupeSize({120, 80});
    p.setMaxNumRefs(123);
    p.setTextAttributes(VLPlotSpecs::textAttributes("Courier", 13.3, {1, 0, 0, 1}));

    auto bytes = platform::KeyedArchiver::archivedData(p);
    auto decoded =
        platform::KeyedUnarchiver::unarchivedObject<VLPlotSpecs>(bytes, {VLPlotSpecs::archiveClass()});
    ASSERT_TRUE(decoded);
    VLPlotSpecs copy(p);
    for (const VLPlotSpecs* q : {decoded.get(), &copy}) {
        EXPECT_EQ(q->peakWidthTTH(), 0.0625);
        EXPECT_FALSE(q->showPeakTips());
        EXPECT_EQ(q->filmType(), 5);
        EXPECT_EQ(q->filmGamma(), 1.7);
        EXPECT_EQ(q->axisType(), 6);
        EXPECT_EQ(q->plotTitle(), "PbSO4 (Refined)");
        EXPECT_EQ(q->rulerMaxPos(), (platform::Point{3.5, -2.0}));
        EXPECT_EQ(q->loupeSize(), (platform::Size{120, 80}));
        EXPECT_EQ(q->maxNumRefs(), 123u);
        EXPECT_EQ(q->textAttributes().fontName, "Courier");
        EXPECT_EQ(q->textAttributes().color, (platform::Color{1, 0, 0, 1}));
        EXPECT_DOUBLE_EQ(q->tofForDSpacing(1.0), p.tofForDSpacing(1.0));
        EXPECT_DOUBLE_EQ(q->energyForDSpacing(1.0), p.energyForDSpacing(1.0));
        EXPECT_EQ(q->graphColors().size(), 15u);
    }
    EXPECT_FLOAT_EQ(static_cast<float>(decoded->textAttributes().fontSize), 13.3f);
    // The copy is independent.
    copy.setLambda(0.5);
    EXPECT_EQ(p.lambda(), 1.5405);
}

TEST(VLPlotSpecs, AxisLabelChangesAreAnnounced) {
    VLPlotSpecs p;
    std::set<std::string> keys;
    static int context;
    auto o =
        p.addPropertyObserver({}, &context, [&](const platform::PropertyChange& c) { keys.insert(c.key); });
    p.setAxisType(2);
    p.resetAxisLabels();
    EXPECT_EQ(p.xAxisLabel(), "d-Spacing");
    EXPECT_EQ(p.xAxisUnits(), " Å");
    EXPECT_TRUE(keys.count("xAxisLabel") && keys.count("xAxisUnits") && keys.count("axisType"));
    EXPECT_FALSE(keys.count("yAxisLabel"));
}
