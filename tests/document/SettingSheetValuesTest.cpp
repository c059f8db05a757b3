// The values of the setting sheets against the plot settings: the
// instrumental width kept per simulation type on its own axis and shown on
// the present one, and the checks that keep a sheet open.
#include "document/SettingSheetValues.h"

#include "core/PlotCodes.h"
#include "pattern/VLPlotSpecs.h"

#include <gtest/gtest.h>

namespace {

using velmora::shownPeakWidth;
using velmora::storeShownPeakWidth;

// Each simulation type keeps its width in one field only; time of flight
// shows the 2θ width and keeps none.
TEST(SettingSheetValues, PeakWidthIsKeptOnTheAxisOfItsInstrumentOnly) {
    struct Kept {
        double tth, edx, tem;
    };
    const struct {
        int simulationType, axisType;
        bool stored;
        Kept expected;
    } cases[] = {
        {VLSimulationType::ConstantWavelengthXRay, VLAxisType::TwoTheta, true, {0.3, 0.1, 0.02}},
        {VLSimulationType::ConstantWavelengthNeutron, VLAxisType::TwoTheta, true, {0.3, 0.1, 0.02}},
        {VLSimulationType::EnergyDispersiveXRay, VLAxisType::Energy, true, {0.1, 0.3, 0.02}},
        {VLSimulationType::ConstantWavelengthElectron, VLAxisType::InverseDSpacing, true, {0.1, 0.1, 0.3}},
        {VLSimulationType::TimeOfFlightNeutron, VLAxisType::TimeOfFlight, false, {0.1, 0.1, 0.02}},
    };
    for (const auto& c : cases) {
        VLPlotSpecs specs;
        specs.setPeakWidthTTH(0.1);
        specs.setPeakWidthEDX(0.1);
        specs.setPeakWidthTEM(0.02);
        specs.setSimulationType(c.simulationType);
        specs.setAxisType(c.axisType);
        EXPECT_EQ(storeShownPeakWidth(specs, 0.3), c.stored) << c.simulationType;
        EXPECT_DOUBLE_EQ(specs.peakWidthTTH(), c.expected.tth) << c.simulationType;
        EXPECT_DOUBLE_EQ(specs.peakWidthEDX(), c.expected.edx) << c.simulationType;
        EXPECT_DOUBLE_EQ(specs.peakWidthTEM(), c.expected.tem) << c.simulationType;
        if (c.stored) {
            EXPECT_NEAR(shownPeakWidth(specs), 0.3, 1e-12) << c.simulationType;
        }
    }
}

// A width shown on another axis goes back to the axis it is kept on, and
// comes out again as it was typed.
TEST(SettingSheetValues, PeakWidthShownOnAnotherAxisRoundTrips) {
    VLPlotSpecs specs;
    specs.setSimulationType(VLSimulationType::ConstantWavelengthXRay);
    specs.setPeakWidthTTH(0.1);
    specs.setAxisType(VLAxisType::DSpacing);
    const double shown = shownPeakWidth(specs);
    EXPECT_DOUBLE_EQ(shown, specs.convertPeakWidth(0.1, VLAxisType::TwoTheta, VLAxisType::DSpacing));
    EXPECT_EQ(velmora::peakWidthValues(specs).units, "\u00c5");
    // The conversion between axes is taken at one place of the pattern, so
    // there and back agrees only to a small fraction.
    ASSERT_TRUE(storeShownPeakWidth(specs, 2.0 * shown));
    EXPECT_NEAR(shownPeakWidth(specs), 2.0 * shown, 1e-4 * shown);
    EXPECT_NE(specs.peakWidthTTH(), 0.1);
}

TEST(SettingSheetValues, ChecksLookOnlyAtWhatIsUsed) {
    // The second line and the ratio count only with two lines.
    EXPECT_FALSE(velmora::checkWavelengthValues({1.5406, 0.0, 0.0, true}));
    EXPECT_TRUE(velmora::checkWavelengthValues({1.5406, 0.0, 2.0, false}));
    const auto ratio = velmora::checkWavelengthValues({1.5406, 1.54434, 0.0, false});
    ASSERT_TRUE(ratio);
    EXPECT_EQ(ratio->message, "Invalid intensity ratio!");
    EXPECT_TRUE(velmora::checkWavelengthValues({0.0, 1.54434, 2.0, true}));
    // A d-spacing of 0 is taken only under a count cap.
    EXPECT_TRUE(velmora::checkReflexionLimitValues({0.0, 500, false}));
    EXPECT_FALSE(velmora::checkReflexionLimitValues({0.0, 500, true}));
    EXPECT_TRUE(velmora::checkReflexionLimitValues({0.7, 0, true}));
    EXPECT_TRUE(velmora::checkScaleXValues({0.0}));
    EXPECT_FALSE(velmora::checkScaleXValues({}));
}

// The reflexion limit reads and writes the three settings together.
TEST(SettingSheetValues, ReflexionLimitGoesInAndOutWhole) {
    VLPlotSpecs specs;
    const velmora::ReflexionLimit limit{0.85, 4000, false};
    velmora::applyReflexionLimitValues(specs, limit);
    EXPECT_EQ(velmora::reflexionLimitValues(specs), limit);
    EXPECT_FALSE(velmora::reflexionLimitNeedsRecalculation(limit, velmora::reflexionLimitValues(specs)));
    EXPECT_TRUE(velmora::reflexionLimitNeedsRecalculation(limit, {0.85, 4000, true}));
}

} // namespace
