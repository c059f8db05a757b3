/*
 * Checks the engine's analytic derivatives against values obtained by other routes. Chebyshev
 * background terms are compared with tabulated reference numbers, and unit cell derivatives with
 * finite differences of an intensity model written out here. In the cell tests the model also
 * fills the reflexion record that the table's functions read, so both sides start from the same
 * intensity and spacing. Derivative functions are fetched by name from hash tables, and a last
 * test limits memory to see that a table which cannot be built gives none and a reason.
 */
#include "refinement/engine/BackgroundAndCellDerivatives.h"

#include "refinement/engine/ProfileDerivatives.h"
#include "support/LimitedAllocator.h"
#include "support/PhaseCells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

using velmora::RefinementPhaseCell;
using velmora::test::referenceDSpacing;
using velmora::test::refinementPhase;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;

// numpy.polynomial.chebyshev.chebval of each single term at t
// (tools/derivative_references.py).
struct ChebyshevRow {
    // Position on the normalised axis, where -1 and 1 are the ends of the fitted range; 1.3 lies
    // outside it on purpose, to cover extrapolation.
    double t;
    double terms[13];
};
const ChebyshevRow kChebyshev[] = {
    {-1, {1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1}},
    {-0.73,
     {1, -0.72999999999999998, 0.065799999999999859, 0.63393200000000016, -0.99134071999999995,
      0.81342545119999976, -0.19626043875199972, -0.52688521062208016, 0.9655128462602367,
      -0.88276354491786546, 0.32332192931984671, 0.41071352811088913, -0.92296368036174492}},
    {-0.2,
     {1, -0.20000000000000001, -0.91999999999999993, 0.56800000000000006, 0.69279999999999997,
      -0.84511999999999998, -0.35475199999999996, 0.98702079999999992, -0.040056320000000034,
      -0.97099827199999988, 0.42845562879999999, 0.79961602047999991, -0.74830203699199993}},
    {0.1,
     {1, 0.10000000000000001, -0.97999999999999998, -0.29600000000000004, 0.92079999999999995,
      0.48016000000000003, -0.82476799999999995, -0.64511360000000006, 0.69574527999999991,
      0.78426265600000011, -0.53889274879999982, -0.89204120576000001, 0.36048450764799989}},
    {0.55,
     {1, 0.55000000000000004, -0.39499999999999991, -0.98449999999999993, -0.68795000000000017,
      0.22775499999999971, 0.93848049999999983, 0.8045735500000003, -0.053449594999999572,
      -0.86336810449999968, -0.89625531995000018, -0.12251274744500051, 0.76149129776049951}},
    {1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {1.3,
     {1, 1.3, 2.3800000000000003, 4.8880000000000017, 10.328800000000005, 21.96688000000001,
      46.78508800000003, 99.674348800000061, 212.36821888000014, 452.48302028800038, 964.08763386880105,
      2054.1448277708819, 4376.6889183354924}},
};
// chebval of the coefficients below at the same t.
const double kCoefficients[13] = {100, -20, 7.5, 3, -1.2, 0.8, 0.5, -0.3, 0.2, 0.1, -0.05, 0.02, 0.01};
// Runs parallel to kChebyshev, so a row added there needs its sum here at the same index. The ends
// are easy to check by hand: at t = 1 each term is 1 and the sum is that of the coefficients,
// 90.58; at t = -1 the odd terms change sign, giving 123.34.
const double kSeries[] = {123.34,
                          118.98322532082349,
                          96.705037187399682,
                          89.052602060001277,
                          84.272562879576199,
                          90.579999999999998,
                          229.55053321013253};

constexpr double kMinX = 5.0, kMaxX = 125.0;
// Inverse of the mapping t = 2(x - min)/(max - min) - 1. With the range 5 to 125, t = -1 gives 5,
// t = 0.1 gives 71 and t = 1.3 gives 143, which is past the upper end.
double xAt(double t) {
    return kMinX + (t + 1.0) * (kMaxX - kMinX) / 2.0;
}

} // namespace

TEST(ChebyshevBackground, TermsAndSeriesAgreeWithNumpy) {
    const auto table = createBackgroundDerivativeTable();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->count, 13);
    for (std::size_t row = 0; row < std::size(kChebyshev); ++row) {
        const ChebyshevRow& r = kChebyshev[row];
        const double x = xAt(r.t);
        // Extrapolated terms grow to 4000 at t = 1.3.
        const double tolerance = 1e-13 * std::max(1.0, std::fabs(r.terms[12]));
        // Filled in one call and compared below without tolerance: the terms computed together and
        // the terms computed singly must agree to the last bit, so a change to the arithmetic of
        // one has to be made in the other as well.
        double terms[13];
        velmora::chebyshevBasisTerms(x, kMinX, kMaxX, terms);
        for (int n = 0; n < 13; ++n) {
            EXPECT_NEAR(chebyshevBasisTerm(n, x, kMinX, kMaxX), r.terms[n], tolerance)
                << "T" << n << " at " << r.t;
            EXPECT_EQ(terms[n], chebyshevBasisTerm(n, x, kMinX, kMaxX));
            // The derivative of the series by its n-th coefficient is the n-th term itself, which
            // is why the entry named "B" plus n must return exactly what chebyshevBasisTerm
            // returns.
            const auto f = hashTableLookup(table.get(), "B" + std::to_string(n));
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f(x, kMinX, kMaxX), chebyshevBasisTerm(n, x, kMinX, kMaxX));
        }
        // The tolerance is relative and has no absolute floor, which works because the reference
        // sums are all well above zero.
        EXPECT_NEAR(chebyshevBackground(kCoefficients, x, kMinX, kMaxX), kSeries[row], 1e-12 * kSeries[row]);
    }
}

TEST(ChebyshevBackground, EdgesOfTheRangeAndIndicesOutsideIt) {
    // The remaining twelve coefficients are zero-initialised, so only the constant term T0 = 1 is
    // left and the series must be 100 wherever it is evaluated, even at 300, far beyond the upper
    // end of 125.
    double constant[13] = {100.0};
    for (double x : {kMinX, 40.0, kMaxX, 300.0})
        EXPECT_DOUBLE_EQ(chebyshevBackground(constant, x, kMinX, kMaxX), 100.0);
    // At the upper end t is 1 and each Chebyshev term equals 1, so the series collapses to the
    // plain sum of its coefficients.
    double sum = 0.0;
    for (double b : kCoefficients) sum += b;
    EXPECT_NEAR(chebyshevBackground(kCoefficients, kMaxX, kMinX, kMaxX), sum, 1e-12 * sum);
    // Valid indices run from 0 to 12. One below, one above and one far away must give 0 rather
    // than a value extrapolated by the recurrence.
    for (int bad : {-1, 13, 1000}) EXPECT_EQ(chebyshevBasisTerm(bad, 30.0, kMinX, kMaxX), 0.0);
    EXPECT_EQ(hashTableLookup(createBackgroundDerivativeTable().get(), "B13"), nullptr);
}

namespace {

// General triclinic formula with the angles in degrees. For right angles the cosines vanish, the
// root is 1 and the volume is a·b·c, so the cubic cell of edge 4.2 used further down gives 74.088.
double volume(const RefinementPhaseCell& c) {
    const double ca = std::cos(c.alpha * kDegree), cb = std::cos(c.beta * kDegree),
                 cg = std::cos(c.gamma * kDegree);
    return c.a * c.b * c.c * std::sqrt(1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg);
}

// The Lorentz-polarisation factor in the usual textbook form, up to a
// constant: 1/(sin²θ cos θ) times (1 + cos² 2θ)/2 for X-rays; d⁴ for time of flight.
double lorentzPolarisation(const VLRefinementProfile& p, double d, bool second) {
    if (p.simulationType == 4) return std::sin(0.5 * p.twoTheta * kDegree) * std::pow(d, 4);
    const double theta = std::asin((second ? p.lambda2 : p.lambda) / (2.0 * d));
    const double pol = p.radiationType == 3 ? 1.0 : 0.5 * (1.0 + std::pow(std::cos(2.0 * theta), 2));
    return pol / (std::sin(theta) * std::sin(theta) * std::cos(theta));
}

// I = K L·Pol / V², the dependence of an intensity on the cell outside its
// structure factor: what the table gives for a phase without a prepared
// structure (the whole derivative of the engine's intensities is checked in
// tests/refinement/conversion/IntensityDerivativesTest.cpp).
double intensity(const VLRefinementProfile& p, const RefinementPhaseCell& c, int h, int k, int l,
                 bool second) {
    return 1e4 * lorentzPolarisation(p, referenceDSpacing(c, h, k, l), second) / (volume(c) * volume(c));
}

} // namespace

TEST(UnitCellDerivatives, MatchFiniteDifferencesOfTheIntensity) {
    const RefinementPhaseCell cell{1.0, 5.1, 6.3, 7.4, 82.0, 97.0, 103.0};
    const auto table = createUnitCellDerivativeTable();
    ASSERT_TRUE(table);
    const char* const names[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
    // Pointers to members in the same order as the names above, so that one loop can shift any
    // cell parameter. The first three are lengths and the last three angles, a split the loop
    // relies on when it tests i < 3.
    double RefinementPhaseCell::*const fields[6] = {&RefinementPhaseCell::a,    &RefinementPhaseCell::b,
                                                    &RefinementPhaseCell::c,    &RefinementPhaseCell::alpha,
                                                    &RefinementPhaseCell::beta, &RefinementPhaseCell::gamma};
    struct Instrument {
        int simulationType, radiationType;
        bool second;
    };
    // The four cases cover the first and the second wavelength with polarisation, a run without
    // polarisation, and time of flight, where the factor goes with the fourth power of d.
    for (const Instrument& instrument : {Instrument{1, 2, false}, Instrument{1, 2, true},
                                         Instrument{2, 3, false}, Instrument{4, 3, false}}) {
        VLRefinementProfile p;
        p.simulationType = instrument.simulationType;
        p.radiationType = instrument.radiationType;
        p.lambda = 1.5406;
        p.lambda2 = 1.5444;
        p.lambdaRatio = 2.0;
        p.twoTheta = 145.0;
        for (const std::array<int, 3>& hkl : {std::array{2, -1, 3}, std::array{1, 0, 0}, std::array{-3, 1, 1}}) {
            const int h = hkl[0], k = hkl[1], l = hkl[2];
            // The record describes the unshifted cell and stays fixed while the finite differences
            // move the cell, since the analytic derivative is wanted at that one point.
            VLRefinementReflexion r;
            r.h = h;
            r.k = k;
            r.l = l;
            r.isSecondWavelength = instrument.second;
            r.dSpacing = referenceDSpacing(cell, h, k, l);
            r.intensity = intensity(p, cell, h, k, l, instrument.second);
            r.lpFactor = lorentzPolarisation(p, r.dSpacing, instrument.second);
            for (int i = 0; i < 6; ++i) {
                auto at = [&](double shift) {
                    // Shifts a fresh copy, so that successive steps never add up and the cell
                    // handed to the analytic function stays as it was.
                    RefinementPhaseCell c = cell;
                    c.*fields[i] += shift;
                    return intensity(p, c, h, k, l, instrument.second);
                };
                // Angles are shifted in degrees and take a larger step than the edges, which are
                // lengths.
                const double step = i < 3 ? 1e-4 : 1e-3;
                auto diff = [&](double s) { return (at(s) - at(-s)) / (2.0 * s); };
                // Richardson extrapolation: the error of a central difference falls with the
                // square of the step, so four times the half-step result minus the full-step
                // result, over three, cancels the leading error. For the angles the division by
                // kDegree turns a change per degree into one per radian, the unit in which the
                // table gives its derivatives.
                const double numeric = (4.0 * diff(0.5 * step) - diff(step)) / 3.0 / (i < 3 ? 1.0 : kDegree);
                const auto f = hashTableLookup(table.get(), names[i]);
                ASSERT_NE(f, nullptr);
                // The small absolute part keeps the tolerance from shrinking to nothing when a
                // derivative is close to zero.
                EXPECT_NEAR(f(refinementPhase(cell), r, p), numeric, 1e-7 * std::fabs(numeric) + 1e-12)
                    << names[i] << " of " << h << k << l << ", simulation " << instrument.simulationType;
            }
            // An intensity inversely proportional to the ratio has the derivative -I / ratio, here
            // -I / 2. Reflexions of the first wavelength do not depend on the ratio and must give
            // exactly 0.
            const double ratio = hashTableLookup(table.get(), "Ratio")(refinementPhase(cell), r, p);
            EXPECT_EQ(ratio, instrument.second ? -r.intensity / p.lambdaRatio : 0.0);
        }
    }
}

// A cubic cell: "a" is (∂I/∂d) d³h²/a³ − 2I/a, and the three edge entries
// together give the change with the common edge.
TEST(UnitCellDerivatives, CubicCellIdentities) {
    const RefinementPhaseCell cell{1.0, 4.2, 4.2, 4.2, 90.0, 90.0, 90.0};
    VLRefinementProfile p;
    p.simulationType = 1;
    p.radiationType = 2;
    p.lambda = 1.5406;
    const int h = 2, k = 1, l = 1;
    VLRefinementReflexion r;
    r.h = h;
    r.k = k;
    r.l = l;
    r.dSpacing = referenceDSpacing(cell, h, k, l);
    r.intensity = intensity(p, cell, h, k, l, false);
    r.lpFactor = lorentzPolarisation(p, r.dSpacing, false);
    const auto table = createUnitCellDerivativeTable();
    auto entry = [&](const char* name) {
        return hashTableLookup(table.get(), name)(refinementPhase(cell), r, p);
    };
    const double d = r.dSpacing, a = cell.a, I = r.intensity;
    const double perD = I * velmora::lorentzPolarisationLogDerivative(r, p);
    // From 1/d² = (h² + k² + l²)/a² with separate edges, ∂d/∂a = d³h²/a³. Here d = 4.2/√6 = 1.7146
    // and h = 2, which gives 0.2722. The second part, -2I/a, comes from the division by the
    // squared volume, in which the edge a appears twice.
    EXPECT_NEAR(entry("a"), perD * d * d * d * h * h / (a * a * a) - 2.0 * I / a,
                1e-12 * std::fabs(entry("a")));
    auto common = [&](double edge) {
        const RefinementPhaseCell c{1.0, edge, edge, edge, 90.0, 90.0, 90.0};
        return intensity(p, c, h, k, l, false);
    };
    const double numeric = (common(a + 1e-5) - common(a - 1e-5)) / 2e-5;
    // Chain rule: when the three edges move together, the change of the intensity is the sum of
    // the separate derivatives. This also exercises "b" and "c", which the identity above does not
    // touch.
    EXPECT_NEAR(entry("a") + entry("b") + entry("c"), numeric, 1e-7 * std::fabs(numeric));
}

TEST(UnitCellDerivatives, TableOrderAndReflexionsBeyondReach) {
    const auto table = createUnitCellDerivativeTable();
    ASSERT_TRUE(table);
    // Six cell parameters and "Ratio".
    EXPECT_EQ(table->count, 7);
    // λ/2d above 1: no diffraction angle, so only the volume term remains.
    const RefinementPhaseCell cell{1.0, 4.2, 4.2, 4.2, 90.0, 90.0, 90.0};
    VLRefinementProfile p;
    p.simulationType = 1;
    p.lambda = 10.0;
    VLRefinementReflexion r;
    r.h = 1;
    r.dSpacing = 4.2;
    r.intensity = 5.0;
    // λ/2d is 10/8.4 = 1.19, for which asin gives NaN. The function has to leave out the part that
    // depends on d and return -2I/a = -10/4.2, about -2.381.
    const double value = hashTableLookup(table.get(), "a")(refinementPhase(cell), r, p);
    EXPECT_TRUE(std::isfinite(value));
    EXPECT_NEAR(value, -2.0 * 5.0 / 4.2, 1e-12);
}

TEST(DerivativeTables, PassOnWhyTheyCannotBeMade) {
    using velmora::test::LimitedAllocator;
    std::string message;
    ASSERT_TRUE(createUnitCellDerivativeTable(&message));
    ASSERT_TRUE(createBackgroundDerivativeTable(&message));
    for (int type = 0; type <= 4; ++type) ASSERT_TRUE(createProfileDerivativeTable(type, &message));
    // Success must leave the message untouched, since a caller may pass one string through several
    // creations.
    EXPECT_EQ(message, "");

    // No room for a table's slots: none, and the reason.
    const velmora::test::LimitGuard guard(64);
    const std::string reason = "Error: no memory for a hash table\n";
    EXPECT_FALSE(
        createUnitCellDerivativeTable(&message, LimitedAllocator<velmora::IntensityDerivativeFunction>()));
    EXPECT_EQ(message, reason);
    // Cleared between attempts so that the next comparison cannot be satisfied by the text of the
    // previous failure.
    message.clear();
    EXPECT_FALSE(
        createBackgroundDerivativeTable(&message, LimitedAllocator<velmora::BackgroundDerivativeFunction>()));
    EXPECT_EQ(message, reason);
    for (int type = 0; type <= 4; ++type) {
        message.clear();
        EXPECT_FALSE(createProfileDerivativeTable(type, &message,
                                                  LimitedAllocator<velmora::ProfileDerivativeFunction>()));
        EXPECT_EQ(message, reason) << "type " << type;
    }
}
