/*
 * Converts between d-spacing and axis position in both directions for X-ray, electron,
 * time-of-flight and energy-dispersive instruments, and compares the results with formulas written
 * out in the test. Each instrument gets its simulation type and then its conversion factors before
 * any conversion is asked for. Two tables drive the checks, and an empty expected value means the
 * conversion must report that no answer exists.
 */
#include "core/Instrument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using velmora::Instrument;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The type has to be set before the factors are calculated. Nothing else is set, so the
// wavelengths, path length and angles written into the expected values must match what the
// instrument has without further input.
Instrument instrumentFor(int simulation) {
    Instrument in;
    in.simulationType = simulation;
    in.calculateConversionFactors();
    return in;
}

} // namespace

TEST(Instrument, DefinedConversionsHaveNoValueWhereNoneExists) {
    // Written out: Bragg's law, 2θ = 2 asin(λ / 2d); t = d · 2L · 0.2527776 ms/(m·Å) · sin θ;
    // E = 6.19921 keV·Å / (d sin θ).
    const Instrument xray = instrumentFor(VLSimulationType::ConstantWavelengthXRay);
    const Instrument electron = instrumentFor(VLSimulationType::ConstantWavelengthElectron);
    const Instrument tof = instrumentFor(VLSimulationType::TimeOfFlightNeutron);
    const Instrument edx = instrumentFor(VLSimulationType::EnergyDispersiveXRay);
    // About 50.56 ms per Å, so a time of 50 ms corresponds to roughly 0.99 Å. The angles here and
    // in the next line are already in radians.
    const double tofPerD = 2.0 * 100.0 * 0.2527776 * std::sin(1.57);
    // About 88.9 keV·Å, which puts 2 Å near 44.4 keV.
    const double energyTimesD = 6.19921 / std::sin(0.06981);
    // One row serves both directions. The instrument is held by plain pointer, so the instruments
    // above must outlive the tables.
    struct Case {
        const char* name;
        const Instrument* in;
        int axis;
        double d;
        std::optional<double> x; // none: d has no position
    };
    // The limit is d = λ/2 = 0.77025 Å, where the sine reaches 1 and 2θ is 180°. At 0.7 Å the sine
    // would be about 1.1, so no angle exists. An infinite d would give 0°, but that too must count
    // as no position.
    const Case toX[] = {
        {"2θ of 2 Å", &xray, VLAxisType::TwoTheta, 2.0, 2.0 * std::asin(1.5405 / 4.0) * 180.0 / kPi},
        {"2θ of λ/2", &xray, VLAxisType::TwoTheta, 1.5405 / 2.0, 180.0},
        {"2θ below λ/2", &xray, VLAxisType::TwoTheta, 0.7, std::nullopt},
        {"2θ of d = 0", &xray, VLAxisType::TwoTheta, 0.0, std::nullopt},
        {"2θ of an infinite d", &xray, VLAxisType::TwoTheta, kInf, std::nullopt},
        {"electrons below λ/2", &electron, VLAxisType::TwoTheta, 0.018, std::nullopt},
        {"electrons at 1 Å", &electron, VLAxisType::TwoTheta, 1.0,
         2.0 * std::asin(0.037014 / 2.0) * 180.0 / kPi},
        {"d of a negative d", &xray, VLAxisType::DSpacing, -1.0, std::nullopt},
        {"d of NaN", &xray, VLAxisType::DSpacing, kNaN, std::nullopt},
        {"1/d of 4 Å", &xray, VLAxisType::InverseDSpacing, 4.0, 0.25},
        {"1/d of 0", &xray, VLAxisType::InverseDSpacing, 0.0, std::nullopt},
        {"Q of 0", &xray, VLAxisType::Q, 0.0, std::nullopt},
        {"time of flight of 2 Å", &tof, VLAxisType::TimeOfFlight, 2.0, 2.0 * tofPerD},
        {"time of flight of −2 Å", &tof, VLAxisType::TimeOfFlight, -2.0, std::nullopt},
        {"energy of 2 Å", &edx, VLAxisType::Energy, 2.0, energyTimesD / 2.0},
        {"energy of 0", &edx, VLAxisType::Energy, 0.0, std::nullopt},
        {"an unknown axis", &xray, 9, 2.0, std::nullopt},
    };
    for (const Case& c : toX) {
        const std::optional<double> x = c.in->definedXForDSpacing(c.d, c.axis);
        // Checked before the values, so that neither optional is read while empty; a mismatch ends
        // the test.
        ASSERT_EQ(x.has_value(), c.x.has_value()) << c.name;
        if (x) {
            // The tolerance is relative to the expected value, which works because every expected
            // value in the table is positive.
            EXPECT_NEAR(*x, *c.x, 1e-9 * *c.x) << c.name;
        }
    }

    // The other way: `d` holds the position here and `x` the d-spacing.
    const Case toD[] = {
        {"2θ = 30°", &xray, VLAxisType::TwoTheta, 30.0, 1.5405 / 2.0 / std::sin(15.0 * kPi / 180.0)},
        {"2θ = 180°", &xray, VLAxisType::TwoTheta, 180.0, 1.5405 / 2.0},
        {"2θ = 0", &xray, VLAxisType::TwoTheta, 0.0, std::nullopt},
        {"2θ < 0", &xray, VLAxisType::TwoTheta, -3.0, std::nullopt},
        {"2θ beyond 180°", &xray, VLAxisType::TwoTheta, 200.0, std::nullopt},
        {"2θ not a number", &xray, VLAxisType::TwoTheta, kNaN, std::nullopt},
        {"d = 0", &xray, VLAxisType::DSpacing, 0.0, std::nullopt},
        {"1/d = 0", &xray, VLAxisType::InverseDSpacing, 0.0, std::nullopt},
        {"1/d < 0", &xray, VLAxisType::InverseDSpacing, -0.5, std::nullopt},
        {"Q = π", &xray, VLAxisType::Q, kPi, 2.0},
        {"Q < 0", &xray, VLAxisType::Q, -1.0, std::nullopt},
        {"t = 0", &tof, VLAxisType::TimeOfFlight, 0.0, std::nullopt},
        {"t < 0", &tof, VLAxisType::TimeOfFlight, -5.0, std::nullopt},
        {"t = 50 ms", &tof, VLAxisType::TimeOfFlight, 50.0, 50.0 / tofPerD},
        {"E = 0", &edx, VLAxisType::Energy, 0.0, std::nullopt},
        {"E < 0", &edx, VLAxisType::Energy, -2.0, std::nullopt},
        {"E infinite", &edx, VLAxisType::Energy, kInf, std::nullopt},
        {"E = 20 keV", &edx, VLAxisType::Energy, 20.0, energyTimesD / 20.0},
        {"an unknown axis", &xray, 0, 2.0, std::nullopt},
    };
    for (const Case& c : toD) {
        const std::optional<double> d = c.in->definedDSpacingForX(c.d, c.axis);
        ASSERT_EQ(d.has_value(), c.x.has_value()) << c.name;
        if (d) {
            EXPECT_NEAR(*d, *c.x, 1e-9 * *c.x) << c.name;
        }
    }

    // The plain conversions keep their stand-ins for the callers that rely on them.
    EXPECT_EQ(xray.xForDSpacing(0.7, VLAxisType::TwoTheta), 0.0);
    // Zero angle gives a large finite d here, where the defined conversion above returns no value.
    EXPECT_EQ(xray.dSpacingForX(0.0, VLAxisType::TwoTheta), 100000.0);
}
