/*
 * Checks the reflexion and profile records of a powder pattern, above all the conversion between
 * d-spacing and peak position. For constant wavelength the position is the angle 2θ in degrees
 * from Bragg's law; for time of flight it is (dtt1·d + dtt2·d² + Zero) / 1000. The tests build a
 * profile, set its calibration fields directly and convert one way, the other way, or there and
 * back. Positions without a d-spacing must give an empty optional, and a range with such an end
 * must be refused.
 */
#include "core/Constants.h"
#include "refinement/engine/VLRefinementProfile.h"
#include "refinement/engine/VLRefinementReflexion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

// A d-spacing equal to the wavelength gives sin θ = 1/2 and so 2θ = 60°, the hand-worked case used
// below.
constexpr double kCuKa1 = 1.5406;

VLRefinementReflexion reflexionAt(double d, bool second = false) {
    VLRefinementReflexion r;
    r.dSpacing = d;
    r.isSecondWavelength = second;
    return r;
}

// The coefficients and the zero shift are in microseconds, while positions are in milliseconds.
std::unique_ptr<VLRefinementProfile> timeOfFlight(double dtt1, double dtt2, double zero) {
    auto p = createRefinementProfile(4, 3, VLRefinementProfileType::TOFExponentialGaussian, 0.0, 1.0, 20.0);
    p->dtt1 = dtt1;
    p->dtt2 = dtt2;
    p->Zero = zero;
    return p;
}

} // namespace

TEST(RefinementReflexion, StartsAtZero) {
    auto r = createRefinementReflexion();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->h, 0);
    EXPECT_EQ(r->k, 0);
    EXPECT_EQ(r->l, 0);
    EXPECT_EQ(r->multiplicity, 0);
    for (double v : {r->dSpacing, r->position, r->intensity, r->relativeIntensity, r->fReal, r->fImaginary,
                     r->lpFactor})
        EXPECT_EQ(v, 0.0);
    EXPECT_FALSE(r->isSecondWavelength);
    // release() gives up ownership first, so that the record is not freed a second time when r
    // goes out of scope.
    freeRefinementReflexion(r.release());
    freeRefinementReflexion(nullptr);
}

TEST(RefinementProfile, NewRecordsTakeTheWidthDefaultsOfTheirType) {
    auto lorentzian = createRefinementProfile(1, 2, VLRefinementProfileType::Lorentzian, kCuKa1, 10.0, 100.0);
    ASSERT_TRUE(lorentzian);
    EXPECT_EQ(lorentzian->GU, 0.0);
    EXPECT_EQ(lorentzian->GV, 0.0);
    EXPECT_EQ(lorentzian->GW, 0.0);
    // A Lorentzian starts with its width in LX and LY, the pseudo-Voigt below with its width in
    // GU, GV and GW; the other set is 0 in each case.
    EXPECT_EQ(lorentzian->LX, 0.005);
    EXPECT_EQ(lorentzian->LY, 0.005);

    auto pv = createRefinementProfile(1, 2, VLRefinementProfileType::PseudoVoigt, kCuKa1, 10.0, 100.0);
    EXPECT_EQ(pv->GU, 0.002);
    EXPECT_EQ(pv->GV, -0.002);
    EXPECT_EQ(pv->GW, 0.005);
    EXPECT_EQ(pv->LX, 0.0);
    EXPECT_EQ(pv->LY, 0.0);
    EXPECT_EQ(pv->twoTheta, 90.0);
    EXPECT_EQ(pv->dtt1, 1000.0);
    EXPECT_EQ(pv->dtt2, 0.0);
    EXPECT_EQ(pv->lambda, kCuKa1);
    EXPECT_EQ(pv->minX, 10.0);
    EXPECT_EQ(pv->maxX, 100.0);
    EXPECT_EQ(pv->simulationType, 1);
    EXPECT_EQ(pv->radiationType, 2);
    EXPECT_EQ(pv->profileType, 2);
    EXPECT_FALSE(pv->isDualWavelength);
    EXPECT_EQ(pv->Asymmetry, 0.0);
    EXPECT_EQ(pv->Zero, 0.0);

    double background[13];
    // Every coefficient differs, so a copy that shifts or swaps elements is noticed.
    for (int i = 0; i < 13; ++i) pv->background[i] = i + 0.5;
    refinementProfileCopyBackground(*pv, background);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(background[i], i + 0.5);
    refinementProfileCopyBackground(*pv, nullptr);
}

TEST(RefinementProfile, PeakPositionsForConstantWavelength) {
    auto p = createRefinementProfile(1, 2, VLRefinementProfileType::Gaussian, kCuKa1, 10.0, 100.0);
    p->lambda2 = 1.5444;
    EXPECT_NEAR(refinementProfilePeakPosition(*p, reflexionAt(kCuKa1)), 60.0, 1e-10);
    // The flag selects lambda2: sin θ = 1.5444 / 3.0812 ≈ 0.5012, which puts the peak near 60.16°.
    EXPECT_NEAR(refinementProfilePeakPosition(*p, reflexionAt(kCuKa1, true)),
                2.0 * std::asin(1.5444 / (2.0 * kCuKa1)) * 180.0 / velmora::kPi, 1e-10);
    // Below λ/2 ≈ 0.770 the sine would exceed 1 (here 1.5406 / 1.4 ≈ 1.10), and the angle is held
    // at 180°.
    EXPECT_EQ(refinementProfilePeakPosition(*p, reflexionAt(0.7)), 180.0) << "beyond the wavelength's reach";
    p->Zero = 0.05;
    EXPECT_NEAR(refinementProfilePeakPosition(*p, reflexionAt(kCuKa1)), 60.05, 1e-10);
    // The shift is added after the angle is found, so a position may lie beyond 180°.
    EXPECT_EQ(refinementProfilePeakPosition(*p, reflexionAt(kCuKa1 / 2.0)), 180.05);
}

TEST(RefinementProfile, DSpacingsForConstantWavelengthAndPositionsWithoutOne) {
    auto p = createRefinementProfile(2, 3, VLRefinementProfileType::Gaussian, kCuKa1, 10.0, 100.0);
    EXPECT_NEAR(*refinementProfileDSpacingAtPosition(*p, 60.0), kCuKa1, 1e-12);
    double dMin = 0.0, dMax = 0.0;
    ASSERT_TRUE(refinementProfileDSpacingRange(*p, &dMin, &dMax));
    // The ends change places: the largest angle, 100°, gives the smallest d-spacing.
    EXPECT_NEAR(dMin, 1.0055552349726542, 1e-12); // λ / 2 sin 50°
    EXPECT_NEAR(dMax, 8.83820131313949, 1e-12);   // λ / 2 sin 5°
    EXPECT_FALSE(refinementProfileDSpacingRange(*p, nullptr, &dMax));

    p->Zero = 0.5;
    EXPECT_NEAR(*refinementProfileDSpacingAtPosition(*p, 60.5), kCuKa1, 1e-12);
    EXPECT_NEAR(*refinementProfileDSpacingAtPosition(*p, 180.5), kCuKa1 / 2.0, 1e-12);
    // No d-spacing at or below the zero shift, nor beyond 180° from it.
    for (double x : {0.5, 0.0, -10.0, 180.6, 400.0})
        EXPECT_EQ(refinementProfileDSpacingAtPosition(*p, x), std::nullopt) << x;
    // The lower end now lies below the zero shift of 0.5 and has no d-spacing, which is enough to
    // refuse the whole range.
    p->minX = 0.2;
    dMin = dMax = -1.0;
    EXPECT_FALSE(refinementProfileDSpacingRange(*p, &dMin, &dMax));
    EXPECT_EQ(dMin, -1.0) << "nothing written";
}

TEST(RefinementProfile, TimeOfFlightPositionsAndDSpacings) {
    auto linear = timeOfFlight(1000.0, 0.0, 0.0);
    EXPECT_DOUBLE_EQ(refinementProfilePeakPosition(*linear, reflexionAt(2.0)), 2.0);
    EXPECT_DOUBLE_EQ(*refinementProfileDSpacingAtPosition(*linear, 2.0), 2.0);

    auto quadraticOnly = timeOfFlight(0.0, 500.0, 0.0);
    // 2 ms are 2000 µs, and d = √(2000 / 500) = 2.
    EXPECT_DOUBLE_EQ(*refinementProfileDSpacingAtPosition(*quadraticOnly, 2.0), 2.0);

    // A calibration with both terms and a zero shift: d → t → d.
    auto full = timeOfFlight(5000.0, -2.5, 3.0);
    // With a negative dtt2 both roots of the quadratic are positive. For d = 1 the other one is
    // 1999, so the smaller root has to be taken.
    for (double d : {0.3, 1.0, 2.7, 8.0}) {
        const double t = refinementProfilePeakPosition(*full, reflexionAt(d));
        EXPECT_DOUBLE_EQ(t, (5000.0 * d - 2.5 * d * d + 3.0) / 1000.0);
        EXPECT_NEAR(*refinementProfileDSpacingAtPosition(*full, t), d, 1e-12 * d);
    }
    auto positive = timeOfFlight(5000.0, 4.0, 3.0);
    // With a positive dtt2 the other root is negative, here −1251.5, and has to be passed over.
    EXPECT_NEAR(*refinementProfileDSpacingAtPosition(*positive, (5000.0 * 1.5 + 4.0 * 2.25 + 3.0) / 1000.0), 1.5,
                1e-12);

    double dMin = 0.0, dMax = 0.0;
    linear->minX = 1.0;
    linear->maxX = 20.0;
    ASSERT_TRUE(refinementProfileDSpacingRange(*linear, &dMin, &dMax));
    // Time grows with d here, so the ends keep their order, unlike for angles.
    EXPECT_DOUBLE_EQ(dMin, 1.0);
    EXPECT_DOUBLE_EQ(dMax, 20.0);
}

TEST(RefinementProfile, TimesOfFlightWithoutADSpacing) {
    // Coefficients this small count as zero, although neither equals 0.
    auto none = timeOfFlight(1e-15, -1e-15, 0.0);
    EXPECT_EQ(refinementProfileDSpacingAtPosition(*none, 2.0), std::nullopt) << "both coefficients zero";
    auto shifted = timeOfFlight(1000.0, 0.0, 500.0);
    EXPECT_EQ(refinementProfileDSpacingAtPosition(*shifted, 0.4), std::nullopt) << "before the zero shift";
    EXPECT_EQ(refinementProfileDSpacingAtPosition(*shifted, 0.5), std::nullopt) << "at the zero shift";
    auto negativeQuadratic = timeOfFlight(0.0, -500.0, 0.0);
    // d² would be 2000 / −500 = −4.
    EXPECT_EQ(refinementProfileDSpacingAtPosition(*negativeQuadratic, 2.0), std::nullopt);
    auto noRoot = timeOfFlight(1000.0, -10.0, 0.0); // largest time 1000²/(4·10) µs = 25 ms
    // 30 ms gives the discriminant 1000² − 4 · 10 · 30000 = −200000, so there is no real root; at
    // 20 ms it is +200000.
    EXPECT_EQ(refinementProfileDSpacingAtPosition(*noRoot, 30.0), std::nullopt);
    EXPECT_TRUE(refinementProfileDSpacingAtPosition(*noRoot, 20.0));

    double dMin = 0.0, dMax = 0.0;
    shifted->minX = 0.1;
    shifted->maxX = 10.0;
    // The upper end alone would give d = 9.5, but 0.1 ms comes before the zero shift of 0.5 ms.
    EXPECT_FALSE(refinementProfileDSpacingRange(*shifted, &dMin, &dMax));
}
