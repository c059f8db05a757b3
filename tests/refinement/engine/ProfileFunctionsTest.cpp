/*
 * Checks the peak profile functions against closed forms, independently computed tables, unit area
 * and numerical averages. constantWavelength and timeOfFlight build a profile, reflexionAt and
 * tofReflexion place a peak, and the function under test is called directly or looked up by type.
 * The asymmetric forms read the global asymmetryCutoffTwoTheta, so a test that changes it holds a
 * CutoffGuard. The last tests check that evaluation over a window repeats the point function
 * exactly, and how a window is centred, clipped or refused.
 */
#include "core/Constants.h"
#include "refinement/engine/ExponentialIntegral.h"
#include "refinement/engine/PeakWidths.h"
#include "refinement/engine/ProfileFunctions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <vector>

namespace {

using velmora::kPi;

// ∫ f over the whole line by x = centre + scale·tan φ and the 8-point
// Gauss-Legendre rule on `pieces` equal parts of (−π/2, π/2); the rule never
// touches the ends, where the integrand of a Lorentzian tail stays finite.
double integrateOverLine(const std::function<double(double)>& f, double centre, double scale, int pieces = 4000) {
    // The positive half of the nodes; the loop over the sign supplies the mirrored half with the
    // same weights. The four weights add up to 1, so both signs together give 2, the length of the
    // rule's interval.
    static const double nodes[] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267, 0.9602898564975363};
    static const double weights[] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763};
    const double width = kPi / pieces;
    double sum = 0.0;
    for (int i = 0; i < pieces; ++i) {
        // Middle of part i; the nodes are then scaled by half the width of the part, so they stay
        // strictly inside it.
        const double middle = -0.5 * kPi + (i + 0.5) * width;
        for (int k = 0; k < 4; ++k)
            for (double sign : {-1.0, 1.0}) {
                const double phi = middle + sign * nodes[k] * 0.5 * width;
                const double secant = 1.0 / std::cos(phi);
                // The factor scale·sec²φ is dx/dφ. For a Lorentzian of half width scale, f is
                // cos²φ/(π·scale), so the product is the constant 1/π and the integral over a
                // range of π is exactly 1.
                sum += weights[k] * 0.5 * width * f(centre + scale * std::tan(phi)) * scale * secant * secant;
            }
    }
    return sum;
}

// The position is in degrees of 2θ or in milliseconds, depending on the profile it is used with. d
// matters to the time-of-flight tests, which pass their own.
VLRefinementReflexion reflexionAt(double position, double d = 1.0) {
    VLRefinementReflexion r;
    r.position = position;
    r.dSpacing = d;
    return r;
}

// Parameters that a test does not set keep the values createRefinementProfile gives them. A test
// that compares with a fixed width therefore sets the width terms of its type itself.
std::unique_ptr<VLRefinementProfile> constantWavelength(int type) {
    return createRefinementProfile(1, 2, type, 1.5406, 5.0, 120.0);
}

// The cutoff of the asymmetric forms, put back after each test.
struct CutoffGuard {
    // Taken when the guard is built, so the guard has to come before the first change. The
    // destructor also runs when a failed ASSERT leaves the test early.
    double saved = asymmetryCutoffTwoTheta;
    ~CutoffGuard() { asymmetryCutoffTwoTheta = saved; }
};

// The time-of-flight parameter sets of the reference tables.
struct TofSet {
    // The coefficients combine with d to σ² = sigma0 + sigma1·d² + sigma2·d⁴, α = alpha0 +
    // alpha1/d and β = beta0 + beta1/d⁴. The first set, at d = 1.5, gives σ² = 10 + 8·2.25 = 28, α
    // = 0.1 + 0.2 = 0.3 and β = 0.03 + 0.0395 = 0.0695 for type 3.
    double d, sigma0, sigma1, sigma2, alpha0, alpha1, beta0, beta1, gamma0, gamma1, gamma2;
};
const TofSet kTofSets[] = {
    {1.5, 10.0, 8.0, 0.0, 0.1, 0.3, 0.03, 0.2, 2.0, 2.0, 0.5},
    {0.8, 2.0, 20.0, 1.0, 0.05, 0.6, 0.02, 0.01, 0.5, 4.0, 0.0},
};

// Leaves out s.d, which belongs to the reflexion; the same set has to be given to tofReflexion
// through its d.
std::unique_ptr<VLRefinementProfile> timeOfFlight(int type, const TofSet& s) {
    auto p = createRefinementProfile(4, 3, type, 0.0, 0.5, 20.0);
    p->dtt1 = 5000.0;
    p->sigma0 = s.sigma0;
    p->sigma1 = s.sigma1;
    p->sigma2 = s.sigma2;
    p->alpha0 = s.alpha0;
    p->alpha1 = s.alpha1;
    p->beta0 = s.beta0;
    p->beta1 = s.beta1;
    p->gamma0 = s.gamma0;
    p->gamma1 = s.gamma1;
    p->gamma2 = s.gamma2;
    return p;
}

// The position of 0 is a placeholder: d must be in the reflexion before the peak position can be
// computed from it.
VLRefinementReflexion tofReflexion(const VLRefinementProfile& p, double d) {
    VLRefinementReflexion r = reflexionAt(0.0, d);
    r.position = refinementProfilePeakPosition(p, r);
    return r;
}

struct TofCase {
    // Index into kTofSets.
    int set;
    // Measured from the peak position, negative on the early side; the tests divide it by 1000 to
    // get x.
    double deltaT; // µs
    double value;  // per µs
};

// Numerical convolutions of the back-to-back exponentials with a Gaussian
// (type 3) and with the pseudo-Voigt (type 4), mpmath.quad
// (tools/make_refinement_profile_references.py).
const TofCase kType3Cases[] = {
    {0, -200.0, 1.7420678493818713e-27},
    {0, -50.0, 6.085787045083407e-08},
    {0, -10.0, 0.007579389035035347},
    {0, -3.0, 0.025449271207591485},
    {0, 0.0, 0.03270828580159077},
    {0, 2.0, 0.03543298293128479},
    {0, 8.0, 0.03238008096494561},
    {0, 30.0, 0.007504335406999253},
    {0, 100.0, 5.784714512748494e-05},
    {0, 400.0, 5.0867188447714937e-14},
    {0, 3000.0, 1.6689936930182017e-92},
    {1, -200.0, 1.7810677390584423e-69},
    {1, -50.0, 2.3228344884036923e-17},
    {1, -10.0, 0.0007366232419855937},
    {1, -3.0, 0.013088687328781712},
    {1, 0.0, 0.023364871832324503},
    {1, 2.0, 0.028533415075992673},
    {1, 8.0, 0.029419379697182228},
    {1, 30.0, 0.011269549138407605},
    {1, 100.0, 0.0005031434034393604},
    {1, 400.0, 8.223507718131914e-10},
    {1, 3000.0, 5.810629992601277e-60},
};
// The same sets and offsets as for type 3. The Lorentzian part dominates far out, where the values
// fall roughly as 1/Δt²: at −200 µs the first set gives 1.0e-5 here against 1.7e-27 for type 3.
const TofCase kType4Cases[] = {
    {0, -200.0, 1.0362018145709917e-05},
    {0, -50.0, 0.00015253188854045402},
    {0, -10.0, 0.010525993088781715},
    {0, -3.0, 0.026133055174679006},
    {0, 0.0, 0.03213359474051304},
    {0, 2.0, 0.033469962691348776},
    {0, 8.0, 0.02817557612551894},
    {0, 30.0, 0.00697082776303811},
    {0, 100.0, 0.00011318731902952625},
    {0, 400.0, 2.951118383865339e-06},
    {0, 3000.0, 5.0098838494819124e-08},
    {1, -200.0, 4.950807134450505e-06},
    {1, -50.0, 5.7021149642178045e-05},
    {1, -10.0, 0.0012194619718446551},
    {1, -3.0, 0.012170268358538081},
    {1, 0.0, 0.02394742962920344},
    {1, 2.0, 0.028908531030234552},
    {1, 8.0, 0.028235763075125292},
    {1, 30.0, 0.011158691154147828},
    {1, 100.0, 0.0005387468245113526},
    {1, 400.0, 1.6678985693958415e-06},
    {1, 3000.0, 2.6613333915480024e-08},
};

} // namespace

TEST(ProfileFunctions, LookUpByType) {
    EXPECT_EQ(profileFunctionForType(0), &gaussianProfile);
    EXPECT_EQ(profileFunctionForType(1), &lorentzianProfile);
    EXPECT_EQ(profileFunctionForType(2), &pseudoVoigtProfile);
    EXPECT_EQ(profileFunctionForType(3), &tofExponentialGaussianProfile);
    EXPECT_EQ(profileFunctionForType(4), &tofExponentialPseudoVoigtProfile);
    // A number outside 0 to 4 gives nullptr, not a default function, so callers have to test the
    // result.
    EXPECT_EQ(profileFunctionForType(5), nullptr);
    EXPECT_EQ(profileFunctionForType(-1), nullptr);
}

TEST(ProfileFunctions, GaussianAndLorentzianPeakValues) {
    auto g = constantWavelength(VLRefinementProfileType::Gaussian);
    // With GU and GV at 0 the width is √GW at any angle.
    g->GU = g->GV = 0.0;
    g->GW = 0.01; // H = 0.1
    const VLRefinementReflexion r = reflexionAt(30.0);
    // The height of a Gaussian of unit area is 2√(ln 2/π)/H = 0.9394372787/0.1. The two points at
    // ±0.05 are half a width away and must give half of it.
    EXPECT_NEAR(gaussianProfile(r, *g, 30.0), 9.394372787, 1e-9);
    EXPECT_NEAR(gaussianProfile(r, *g, 30.05), 0.5 * 9.394372787, 1e-9);
    EXPECT_NEAR(gaussianProfile(r, *g, 29.95), 0.5 * 9.394372787, 1e-9);

    // Γ = LX/cos θ = 0.1 at 2θ = 30°.
    auto l = constantWavelength(VLRefinementProfileType::Lorentzian);
    l->LY = 0.0;
    l->LX = 0.1 * std::cos(15.0 * kPi / 180.0);
    // The height of a Lorentzian of unit area is 2/(πΓ), here 0.63662/0.1.
    EXPECT_NEAR(lorentzianProfile(r, *l, 30.0), 6.366197723675814, 1e-12);
    EXPECT_NEAR(lorentzianProfile(r, *l, 30.05), 0.5 * 6.366197723675814, 1e-12);
}

// (HG, HL) → (H, η) from the published formulas, evaluated independently.
TEST(ProfileFunctions, ThompsonCoxHastingsWidthAndMixing) {
    const struct {
        double hg, hl, H, eta;
    } cases[] = {
        {0.1, 0.0, 0.09999999999999999, 0.0},
        {0.0, 0.1, 0.09999999999999999, 1.0000000000000002},
        {0.1, 0.1, 0.16346428492608497, 0.6825391922897744},
        {0.05, 0.2, 0.21232519760522775, 0.9562401909200442},
        {0.3, 0.02, 0.31070611036557816, 0.0859831238060396},
        {14.0, 6.0, 17.40421149139182, 0.41877200045779905},
    };
    for (const auto& c : cases) {
        const velmora::PseudoVoigtMix mix = velmora::thompsonCoxHastings(c.hg, c.hl);
        // The bound on H is relative and that on η absolute, because η is 0 for a pure Gaussian
        // and a relative bound would then be 0.
        EXPECT_NEAR(mix.H, c.H, 1e-14 * c.H) << c.hg << " " << c.hl;
        EXPECT_NEAR(mix.eta, c.eta, 1e-14) << c.hg << " " << c.hl;
    }

    // The pseudo-Voigt of the profile: η·(2/π)/H + (1 − η)·2√(ln 2/π)/H at
    // the peak and half of it at ±H/2, for HG = HL = 0.1 (third case).
    auto p = constantWavelength(VLRefinementProfileType::PseudoVoigt);
    const double theta = 20.0 * kPi / 180.0;
    p->GU = p->GV = 0.0;
    p->GW = 0.01;
    p->LY = 0.0;
    // Undoes the division by cos θ in the width, so the Lorentzian width is 0.1 at 2θ = 40°, equal
    // to the Gaussian width √0.01.
    p->LX = 0.1 * std::cos(theta);
    const VLRefinementReflexion r = reflexionAt(40.0);
    const double H = cases[2].H, eta = cases[2].eta;
    // Both parts have the common width H: 0.6825 of a Lorentzian gives about 2.66 and 0.3175 of a
    // Gaussian about 1.82, together about 4.48. Each part halves at ±H/2, and so does the sum.
    const double peak = eta * 2.0 / (kPi * H) + (1.0 - eta) * 2.0 * std::sqrt(std::log(2.0) / kPi) / H;
    EXPECT_NEAR(pseudoVoigtProfile(r, *p, 40.0), peak, 1e-12 * peak);
    EXPECT_NEAR(pseudoVoigtProfile(r, *p, 40.0 + H / 2.0), peak / 2.0, 1e-12 * peak);
    EXPECT_NEAR(pseudoVoigtProfile(r, *p, 40.0 - H / 2.0), peak / 2.0, 1e-12 * peak);

    // Without a Gaussian width the pseudo-Voigt is the Lorentzian (η = 1).
    p->GW = 0.0;
    // GU and GV are already 0, so clearing GW removes the whole Gaussian width, and this
    // Lorentzian has the same LX and LY.
    auto l = constantWavelength(VLRefinementProfileType::Lorentzian);
    l->LX = p->LX;
    l->LY = 0.0;
    for (double x : {40.0, 40.03, 39.8, 41.0})
        EXPECT_NEAR(pseudoVoigtProfile(r, *p, x), lorentzianProfile(r, *l, x), 1e-13 * lorentzianProfile(r, *l, x));
}

// Far out in the tails the pseudo-Voigt leaves out its Gaussian part once
// that part can no longer change the sum: the values stay those of the full
// sum, to the last bit.
TEST(ProfileFunctions, PseudoVoigtTailsEqualTheFullSum) {
    for (double eta : {0.05, 0.5, 0.95}) {
        auto p = constantWavelength(VLRefinementProfileType::PseudoVoigt);
        p->GU = p->GV = 0.0;
        p->LY = 0.0;
        // widths chosen for the wanted η at 2θ = 40°
        const double theta = 0.5 * 40.0 * (kPi / 180.0);
        p->GW = 0.01;
        // Bisection for the Lorentzian width: η grows with it at a fixed Gaussian width of 0.1, so
        // a mixing below the target moves the lower end up. 200 halvings of the range go past the
        // resolution of a double.
        double lo = 0.0, hi = 10.0;
        for (int i = 0; i < 200; ++i) {
            const double mid = 0.5 * (lo + hi);
            (velmora::thompsonCoxHastings(0.1, mid).eta < eta ? lo : hi) = mid;
        }
        p->LX = lo * std::cos(theta);
        const VLRefinementReflexion r = reflexionAt(40.0);
        // Divides again instead of taking lo, since multiplying and dividing by cos θ need not
        // give lo back to the last bit. The exact comparison below needs the width the profile
        // itself works with.
        const double hl = p->LX / std::cos(theta);
        const velmora::PseudoVoigtMix mix = velmora::thompsonCoxHastings(std::sqrt(0.01), hl);
        const double lorentzNorm = mix.eta * (2.0 / kPi) / mix.H, lorentzK = 4.0 / (mix.H * mix.H);
        // The constant is 2√(ln 2/π), and the one in the next line is 4 ln 2. These expressions
        // are grouped for an exact comparison, so rearranging them can change the last bit.
        const double gaussNorm = (1.0 - mix.eta) * 0.9394372786996513 / mix.H;
        const double gaussK = 2.772588722239781 / (mix.H * mix.H);
        for (double step = -6.0; step <= 6.0; step += 0.00137) {
            // Written this way and not as step, because x = 40 + step is rounded before the
            // profile takes the difference from the peak.
            const double delta = (40.0 + step) - 40.0;
            const double d2 = delta * delta;
            const double full = lorentzNorm / (1.0 + lorentzK * d2) + gaussNorm * std::exp(-gaussK * d2);
            ASSERT_EQ(pseudoVoigtProfile(r, *p, 40.0 + step), full) << "η " << eta << " Δ " << delta;
        }
    }
}

TEST(ProfileFunctions, EveryConstantWavelengthProfileEnclosesUnitArea) {
    CutoffGuard guard;
    struct Case {
        int type;
        double position, asymmetry;
    };
    // The Gaussian correction is odd in the distance from the peak, so what one side gains the
    // other loses. The other types average shifted copies, each of unit area. The peaks at 120°
    // and 140° lie above the cutoff.
    const Case cases[] = {
        {0, 40.0, 0.0}, {0, 20.0, 0.02}, {0, 20.0, 5.0}, {1, 40.0, 0.0},  {1, 20.0, 0.05},
        {1, 120.0, 0.05}, {2, 40.0, 0.0}, {2, 20.0, 0.05}, {2, 15.0, 0.3}, {2, 140.0, 0.0},
    };
    for (const Case& c : cases) {
        auto p = constantWavelength(c.type);
        p->LX = 0.03;
        p->LY = 0.02;
        p->Asymmetry = c.asymmetry;
        const VLRefinementReflexion r = reflexionAt(c.position);
        const velmora::RefinementProfileFunction f = profileFunctionForType(c.type);
        // The scale of 0.1° is of the order of the peak widths, which spreads the parts of the
        // integral over both the peak and its tails.
        const double area = integrateOverLine([&](double x) { return f(r, *p, x); }, c.position, 0.1);
        EXPECT_NEAR(area, 1.0, 1e-9) << "type " << c.type << " at " << c.position << " asymmetry " << c.asymmetry;
    }
}

TEST(ProfileFunctions, AsymmetryAppliesBelowTheCutoffOnly) {
    CutoffGuard guard;
    for (int type : {0, 1, 2}) {
        auto symmetric = constantWavelength(type);
        symmetric->LX = 0.03;
        auto asymmetric = constantWavelength(type);
        asymmetric->LX = 0.03;
        asymmetric->Asymmetry = 0.5;
        const velmora::RefinementProfileFunction f = profileFunctionForType(type);
        // At 60° the peak lies above the default cutoff of 50° and below the 70° set further down,
        // so one reflexion serves both checks.
        const VLRefinementReflexion r = reflexionAt(60.0);
        for (double x : {59.9, 60.0, 60.05})
            EXPECT_EQ(f(r, *asymmetric, x), f(r, *symmetric, x)) << "type " << type << " above the cutoff of 50";
        asymmetryCutoffTwoTheta = 70.0;
        EXPECT_NE(f(r, *asymmetric, 59.95), f(r, *symmetric, 59.95)) << "type " << type << " with a cutoff of 70";
        // A peak exactly at the cutoff still takes the asymmetric form.
        asymmetryCutoffTwoTheta = 60.0;
        EXPECT_NE(f(r, *asymmetric, 59.95), f(r, *symmetric, 59.95)) << "type " << type << " at the cutoff";
        // The next type starts with the check that expects a cutoff of 50, and the guard restores
        // the value no sooner than the end of the test.
        asymmetryCutoffTwoTheta = 50.0;
    }
}

// A negative Asymmetry leaves every constant-wavelength peak symmetric.
TEST(ProfileFunctions, NegativeAsymmetryIsNoAsymmetryForEveryType) {
    for (int type : {0, 1, 2}) {
        auto none = constantWavelength(type);
        none->LX = 0.03;
        auto negative = constantWavelength(type);
        negative->LX = 0.03;
        negative->Asymmetry = -0.2;
        const velmora::RefinementProfileFunction f = profileFunctionForType(type);
        const VLRefinementReflexion r = reflexionAt(20.0);
        // Compared exactly and on both sides of the peak: a negative value must take the same
        // symmetric path as 0, not skew the peak the other way.
        for (double x : {19.8, 19.95, 20.0, 20.05, 20.2}) EXPECT_EQ(f(r, *negative, x), f(r, *none, x)) << type;
    }
}

TEST(ProfileFunctions, GaussianAsymmetryNeverTurnsThePeakNegative) {
    auto p = constantWavelength(VLRefinementProfileType::Gaussian);
    p->GU = p->GV = 0.0;
    p->GW = 0.04; // H = 0.2
    p->Asymmetry = 0.5;
    const VLRefinementReflexion r = reflexionAt(10.0);
    // The Gaussian correction uses the tangent of θ, half of the 10° position.
    const double t = std::tan(5.0 * kPi / 180.0);
    auto symmetric = constantWavelength(VLRefinementProfileType::Gaussian);
    symmetric->GU = symmetric->GV = 0.0;
    symmetric->GW = 0.04;
    for (double delta = -0.5; delta <= 0.5; delta += 0.01) {
        const double value = gaussianProfile(r, *p, 10.0 + delta);
        // At delta = 0.5 this is 1 − 0.5·0.25/0.0875 = −0.43, so the expected value is cut to 0;
        // at delta = −0.5 it is 2.43. The change of sign lies near delta = 0.42, inside the range
        // of the loop.
        const double factor = 1.0 - 0.5 * delta * std::fabs(delta) / t;
        EXPECT_GE(value, 0.0) << delta;
        EXPECT_NEAR(value, gaussianProfile(r, *symmetric, 10.0 + delta) * std::max(factor, 0.0), 1e-13) << delta;
    }
}

// The asymmetric form averages the peak over shifts δ s², s from 0 to 1, by
// Boole's rule: compare with the average taken by a fine midpoint rule.
TEST(ProfileFunctions, AsymmetricFormAveragesOverTheShift) {
    for (int type : {1, 2}) {
        auto p = constantWavelength(type);
        p->GU = p->GV = 0.0;
        p->GW = 0.0025;
        p->LX = 0.05;
        p->LY = 0.0;
        p->Asymmetry = 0.002;
        auto symmetric = constantWavelength(type);
        *symmetric = *p;
        symmetric->Asymmetry = 0.0;
        const VLRefinementReflexion r = reflexionAt(20.0);
        // The full shift uses the tangent of 2θ, unlike the Gaussian correction: 0.002/tan 20° is
        // about 0.0055°.
        const double delta = 0.002 / std::tan(20.0 * kPi / 180.0);
        const velmora::RefinementProfileFunction f = profileFunctionForType(type);
        for (double x : {19.9, 19.98, 20.0, 20.01, 20.1}) {
            double average = 0.0;
            const int n = 20000;
            for (int i = 0; i < n; ++i) {
                const double s = (i + 0.5) / n;
                // Sampling the symmetric peak at x + delta·s² moves its weight towards lower
                // angles. The midpoints of 20000 equal parts of s make this average far finer than
                // the rule it checks.
                average += f(r, *symmetric, x + delta * s * s) / n;
            }
            // The bound is wide because Boole's rule samples the shift at a few points and is
            // itself approximate.
            EXPECT_NEAR(f(r, *p, x), average, 2e-5 * average) << "type " << type << " at " << x;
        }
    }
}

TEST(ProfileFunctions, TimeOfFlightProfilesMatchNumericalConvolutions) {
    for (int type : {3, 4}) {
        // Both branches build a vector, so the two tables can share one loop; the temporary lives
        // until the loop ends.
        for (const TofCase& c : type == 3 ? std::vector<TofCase>(std::begin(kType3Cases), std::end(kType3Cases))
                                          : std::vector<TofCase>(std::begin(kType4Cases), std::end(kType4Cases))) {
            const TofSet& s = kTofSets[c.set];
            auto p = timeOfFlight(type, s);
            const VLRefinementReflexion r = tofReflexion(*p, s.d);
            const double value = profileFunctionForType(type)(r, *p, r.position + c.deltaT / 1000.0);
            // The bound is relative because the values run from about 0.035 down to 1e-92, where a
            // fixed bound would accept 0.
            EXPECT_NEAR(value, c.value, 1e-9 * c.value) << "type " << type << " set " << c.set << " Δt " << c.deltaT;
        }
    }
}

TEST(ProfileFunctions, TimeOfFlightProfilesEncloseUnitAreaPerMicrosecond) {
    for (int type : {3, 4})
        for (const TofSet& s : kTofSets) {
            auto p = timeOfFlight(type, s);
            const VLRefinementReflexion r = tofReflexion(*p, s.d);
            const velmora::RefinementProfileFunction f = profileFunctionForType(type);
            // The integral runs over microseconds while x is in milliseconds. The profile is a
            // density per microsecond, so integrating over x directly would give 1/1000.
            const double area = integrateOverLine([&](double dt) { return f(r, *p, r.position + dt / 1000.0); }, 0.0,
                                                  10.0);
            EXPECT_NEAR(area, 1.0, 1e-9) << "type " << type << " d " << s.d;
        }
}

TEST(ProfileFunctions, TimeOfFlightWithoutWidthOrNormalisationIsZero) {
    auto p = timeOfFlight(3, kTofSets[0]);
    VLRefinementReflexion r = tofReflexion(*p, 1.5);
    // With d = 1.5 this makes beta0 = −0.3 − 0.0395, and β becomes −0.3, the opposite of α. The
    // normalisation divides by α + β, so the function has to return 0 in its place.
    p->beta0 = -p->alpha0 - p->alpha1 / 1.5 - p->beta1 / std::pow(1.5, 4.0); // α + β = 0
    EXPECT_EQ(tofExponentialGaussianProfile(r, *p, r.position), 0.0);
    auto q = timeOfFlight(4, kTofSets[0]);
    // The Lorentzian coefficients stay as they were: a vanishing Gaussian variance alone is enough
    // for type 4 to give 0 and for the setup to return false.
    q->sigma0 = q->sigma1 = q->sigma2 = 0.0;
    EXPECT_EQ(tofExponentialGaussianProfile(r, *q, r.position), 0.0);
    EXPECT_EQ(tofExponentialPseudoVoigtProfile(r, *q, r.position), 0.0);
    tofPseudoVoigtTerms terms;
    EXPECT_FALSE(tofPseudoVoigtSetup(r, *q, &terms, r.position));
}

// The terms of type 4 reproduce its value through the closed form
// N[(1 − η)(Eu erfc y + Ev erfc z) − (2η/π) Im(e^p E1(p) + e^q E1(q))].
TEST(ProfileFunctions, PseudoVoigtTermsReproduceTheValue) {
    const TofSet& s = kTofSets[0];
    auto p = timeOfFlight(4, s);
    const VLRefinementReflexion r = tofReflexion(*p, s.d);
    // Type 4 takes alpha1/d alone, 0.3/1.5 = 0.2, where type 3 would add alpha0 and get 0.3.
    const double alpha = s.alpha1 / s.d;
    // For the first set this is 2 + 3 + 1.125 = 6.125 µs.
    const double gamma = s.gamma0 + s.gamma1 * s.d + s.gamma2 * s.d * s.d;
    for (double dt : {-30.0, -4.0, 0.0, 6.0, 50.0}) {
        tofPseudoVoigtTerms t;
        // The terms are read only after the setup has returned true, so a failure ends the test
        // here.
        ASSERT_TRUE(tofPseudoVoigtSetup(r, *p, &t, r.position + dt / 1000.0));
        EXPECT_NEAR(t.deltaT, dt, 1e-9);
        EXPECT_NEAR(t.alpha, alpha, 1e-15) << "alpha0 does not enter type 4";
        EXPECT_NEAR(t.gamma, gamma, 1e-14);
        // p is αΔt + iαγ/2: for dt = −30 that is −6 + 0.6125i, so the offsets take it to both
        // sides of the imaginary axis.
        EXPECT_NEAR(t.p.real(), alpha * dt, 1e-9);
        EXPECT_NEAR(t.p.imag(), alpha * gamma / 2.0, 1e-14);
        EXPECT_LT(std::abs(t.E1p - complexExponentialIntegral(t.p)), 1e-15 * std::abs(t.E1p));
        const double closed =
            t.N * ((1.0 - t.eta) * (t.Eu * t.erfcY + t.Ev * t.erfcZ) -
                   (2.0 * t.eta / kPi) * ((std::exp(t.p) * t.E1p).imag() + (std::exp(t.q) * t.E1q).imag()));
        const double value = tofExponentialPseudoVoigtProfile(r, *p, r.position + dt / 1000.0);
        EXPECT_NEAR(value, closed, 1e-13 * value) << dt;
    }
}

TEST(ProfileFunctions, WindowEvaluationEqualsThePointFunction) {
    CutoffGuard guard;
    std::vector<double> xs(400);
    // Runs from 19° in steps of 0.005°, which puts the peak at 20° on index 200.
    for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = 19.0 + 0.005 * static_cast<double>(i);
    for (int type : {0, 1, 2, 3, 4}) {
        std::unique_ptr<VLRefinementProfile> p;
        VLRefinementReflexion r;
        if (type <= 2) {
            p = constantWavelength(type);
            p->LX = 0.03;
            p->Asymmetry = 0.05;
            r = reflexionAt(20.0);
        } else {
            p = timeOfFlight(type, kTofSets[1]);
            r = tofReflexion(*p, 0.8);
            // Replaces the angles by a grid of 1 µs steps with the peak on index 200. The angles
            // are not restored, so the constant-wavelength types have to come first in the loop.
            for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = r.position + 0.001 * (static_cast<double>(i) - 200.0);
        }
        velmora::FittingWindow window;
        // A size of 250 gives 124 points on each side of the centre, 249 in all, so the window
        // starts inside the data and not at index 0.
        ASSERT_TRUE(fittingWindowForReflexion(r, xs.data(), 400, 250, &window));
        std::vector<double> values(static_cast<std::size_t>(window.count));
        ASSERT_TRUE(velmora::profileValuesOverWindow(type, r, *p, xs.data(), window, values.data()));
        for (int i = 0; i < window.count; ++i)
            ASSERT_EQ(values[i], profileFunctionForType(type)(r, *p, xs[window.first + i])) << type << " " << i;
    }
    velmora::FittingWindow window{0, 0, 0, 1};
    double out = 0.0;
    // A type without a profile function must give false even though the window and the arrays are
    // usable.
    EXPECT_FALSE(velmora::profileValuesOverWindow(5, reflexionAt(20.0), *constantWavelength(0), xs.data(), window,
                                                  &out));
}

TEST(FittingWindow, CentredOnTheNearestPointAndClippedToTheData) {
    std::vector<double> xs(100);
    for (int i = 0; i < 100; ++i) xs[i] = i; // mean step 99/100
    velmora::FittingWindow w;
    struct Case {
        double peak;
        int size, first, centre, last;
    };
    // Half a window is (size − 1)/2 rounded down, on each side of the nearest point, so an even
    // size gives one point fewer than asked. A peak beside the data takes the end point as its
    // centre.
    const Case cases[] = {
        {50.2, 30, 36, 50, 64}, // half = 14: 29 points
        {50.5, 30, 36, 50, 64}, // a tie goes to the lower index
        {50.7, 31, 36, 51, 66}, // half = 15
        {0.0, 30, 0, 0, 14},
        {-5.0, 30, 0, 0, 14},   // outside, within half a window
        {99.0, 30, 85, 99, 99},
        {112.0, 30, 85, 99, 99}, // 13 beyond the last point: 14 · 0.99 reaches it
        {42.0, 1, 42, 42, 42},
        {42.0, 250, 0, 42, 99},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(fittingWindowForReflexion(reflexionAt(c.peak), xs.data(), 100, c.size, &w)) << c.peak;
        EXPECT_EQ(w.first, c.first) << c.peak;
        EXPECT_EQ(w.centre, c.centre) << c.peak;
        EXPECT_EQ(w.last, c.last) << c.peak;
        // The count is that of the clipped window, not the requested size: the peak at 0.0 keeps
        // 15 of its 29 points.
        EXPECT_EQ(w.count, c.last - c.first + 1) << c.peak;
    }
    // The nearest point is 99, and 113 lies 14 beyond it, more than the 14 · 0.99 = 13.86 that
    // half a window reaches. The peak at −14 below fails in the same way at the lower end.
    EXPECT_FALSE(fittingWindowForReflexion(reflexionAt(113.0), xs.data(), 100, 30, &w)) << "more than half a window out";
    EXPECT_FALSE(fittingWindowForReflexion(reflexionAt(-14.0), xs.data(), 100, 30, &w));
    // A size of 0, an empty or null data array and a null result pointer are each refused with
    // false, though the peak at 50 lies well inside the grid.
    EXPECT_FALSE(fittingWindowForReflexion(reflexionAt(50.0), xs.data(), 100, 0, &w));
    EXPECT_FALSE(fittingWindowForReflexion(reflexionAt(50.0), xs.data(), 0, 30, &w));
    EXPECT_FALSE(fittingWindowForReflexion(reflexionAt(50.0), nullptr, 100, 30, &w));
    EXPECT_FALSE(fittingWindowForReflexion(reflexionAt(50.0), xs.data(), 100, 30, nullptr));
}
