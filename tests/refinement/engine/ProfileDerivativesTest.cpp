/*
 * Compares the analytic derivatives of powder peak profiles with finite differences of the profile
 * functions. makeScene turns a case into a Scene, place derives d and the peak position from its
 * cell and profile, and pointAt turns offsets into x values. modelValue shifts one input on a copy
 * of the Scene, places the peak again and evaluates the profile; centralDifference combines four
 * such values into the number a table entry must match. place has to run before pointAt, because
 * makeScene leaves d and the position unset. Further tests cover limits, identities, table keys
 * and evaluation over a window.
 */
#include "refinement/engine/ProfileDerivatives.h"

#include "refinement/engine/ProfileFunctions.h"
#include "refinement/engine/VLRefinementProfile.h"

#include "support/PhaseCells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

using velmora::ProfileParameter;
using velmora::RefinementPhaseCell;
using velmora::test::referenceDSpacing;
using velmora::test::refinementPhase;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Radians in one degree, about 0.01745; cell angles and 2θ are held in degrees here, while the
// trigonometric functions take radians.
constexpr double kDegree = kPi / 180.0;

// The leading 1.0 is the scale, then come the three edges and the three angles in degrees. No
// angle is 90°, so the cross terms between the axes take part in d and in its derivatives.
const RefinementPhaseCell kTriclinic{1.0, 5.1, 6.3, 7.4, 82.0, 97.0, 103.0};

// One reflexion of the triclinic cell with its instrument; `x` are offsets
// from the peak in widths (constant wavelength) or in µs (time of flight).
struct Case {
    // Goes into the failure messages, to tell apart cases that share a type.
    std::string name;
    int type;
    int h, k, l;
    double twoTheta; // constant wavelength: where the peak is put (the wavelength follows)
    // The asymmetric form applies when this is above 0 and the peak lies at or below the cutoff
    // angle; the time-of-flight cases leave it at 0.
    double asymmetry;
    bool second; // a second-wavelength reflexion
    std::vector<double> offsets;
};

// Holds all that a profile value depends on apart from x, by value, so a copy can be shifted and
// placed again without touching the original.
struct Scene {
    int type = 0;
    RefinementPhaseCell cell = kTriclinic;
    VLRefinementProfile profile;
    VLRefinementReflexion reflexion;
};

// Relies on the numbering of the types: constant wavelength takes 0 to 2 and time of flight starts
// at 3.
bool isTof(int type) {
    return type >= VLRefinementProfileType::TOFExponentialGaussian;
}

// Sets the parameters and indices but neither dSpacing nor position, so place must follow before
// the Scene is evaluated. The d computed here just serves to find the wavelength that puts the
// peak at the wanted angle.
Scene makeScene(const Case& c) {
    Scene s;
    s.type = c.type;
    // A scale other than 1 makes a missing or doubled factor of the scale show up in the
    // comparisons.
    s.cell.scale = 1.7;
    VLRefinementProfile& p = s.profile;
    p.profileType = c.type;
    s.reflexion.h = c.h;
    s.reflexion.k = c.k;
    s.reflexion.l = c.l;
    s.reflexion.isSecondWavelength = c.second;
    const double d = referenceDSpacing(s.cell, c.h, c.k, c.l);
    if (isTof(c.type)) {
        p.simulationType = 4;
        p.radiationType = 3;
        p.dtt1 = 5000.0;
        p.dtt2 = 3.0;
        p.Zero = 2.0;
        p.sigma0 = 10.0;
        p.sigma1 = 8.0;
        p.sigma2 = 0.5;
        p.alpha0 = 0.1;
        p.alpha1 = 0.3;
        p.beta0 = 0.03;
        p.beta1 = 0.005;
        p.gamma0 = 2.0;
        p.gamma1 = 2.0;
        p.gamma2 = 0.5;
    } else {
        p.simulationType = 1;
        p.radiationType = 2;
        p.GU = 0.02;
        p.GV = -0.01;
        p.GW = 0.01;
        p.LX = 0.03;
        p.LY = 0.02;
        p.Asymmetry = c.asymmetry;
        p.Zero = 0.03;
        // Bragg's law solved for the wavelength, after the zero shift is taken off the wanted
        // angle: for a peak at 38.0° and Zero = 0.03, θ is (38.0 − 0.03)/2 = 18.985°.
        const double lambda = 2.0 * d * std::sin(0.5 * (c.twoTheta - p.Zero) * kDegree);
        // The wavelength just found belongs to whichever line the reflexion uses. For a
        // second-wavelength case it becomes lambda2 and lambda is derived from it, so
        // lambda2/lambda is 1.0025 in both cases.
        p.lambda = c.second ? lambda / 1.0025 : lambda;
        p.lambda2 = c.second ? lambda : lambda * 1.0025;
        p.isDualWavelength = true;
    }
    return s;
}

// Must be called again after a change to the cell or to a parameter that moves the peak. The
// d-spacing is set first because the peak position is computed from the reflexion that carries it.
void place(Scene& s) {
    s.reflexion.dSpacing = referenceDSpacing(s.cell, s.reflexion.h, s.reflexion.k, s.reflexion.l);
    s.reflexion.position = refinementProfilePeakPosition(s.profile, s.reflexion);
}

// The input a parameter stands for, and how much of it one unit of the
// derivative is (cell angles are stored in degrees, differentiated per radian).
double* input(Scene& s, ProfileParameter q, double* unit) {
    *unit = 1.0;
    // The returned pointer leads into the caller's Scene: writing through it changes that Scene,
    // and it is valid no longer than the Scene is.
    VLRefinementProfile& p = s.profile;
    switch (q) {
    case ProfileParameter::GU:
        return &p.GU;
    case ProfileParameter::GV:
        return &p.GV;
    case ProfileParameter::GW:
        return &p.GW;
    case ProfileParameter::LX:
        return &p.LX;
    case ProfileParameter::LY:
        return &p.LY;
    case ProfileParameter::Zero:
        return &p.Zero;
    case ProfileParameter::A:
        return &s.cell.a;
    case ProfileParameter::B:
        return &s.cell.b;
    case ProfileParameter::C:
        return &s.cell.c;
    case ProfileParameter::Alpha:
        *unit = kDegree;
        return &s.cell.alpha;
    case ProfileParameter::Beta:
        *unit = kDegree;
        return &s.cell.beta;
    case ProfileParameter::Gamma:
        *unit = kDegree;
        return &s.cell.gamma;
    case ProfileParameter::Scale:
        return &s.cell.scale;
    case ProfileParameter::Asymmetry:
        return &p.Asymmetry;
    case ProfileParameter::Dtt2:
        return &p.dtt2;
    case ProfileParameter::Sigma1:
        return &p.sigma1;
    case ProfileParameter::Sigma2:
        return &p.sigma2;
    case ProfileParameter::Gamma1:
        return &p.gamma1;
    case ProfileParameter::Gamma2:
        return &p.gamma2;
    }
    // The callers use the result without testing it, so a new ProfileParameter needs a case above
    // before stepFor or modelValue can be given it.
    return nullptr;
}

// What the derivative of a parameter differentiates: the peak, and for
// "Scale" the scaled peak scale × P (whose derivative the entry gives divided
// by the scale), with every input recomputed.
double modelValue(Scene s, ProfileParameter q, double shift, double x) {
    // input demands a place for the unit, but it is not used here: the shift is in the stored
    // units, which means degrees for the cell angles.
    double unit = 1.0;
    *input(s, q, &unit) += shift;
    // A shifted edge, angle or zero moves the peak while x stays where it was. Without placing it
    // again, the difference would miss the part of the derivative that comes through the position
    // and d.
    place(s);
    const double peak = profileFunctionForType(s.type)(s.reflexion, s.profile, x);
    return q == ProfileParameter::Scale ? s.cell.scale * peak : peak;
}

// Central differences with one Richardson step (error of order h⁴).
double centralDifference(const Scene& s, ProfileParameter q, double x, double h) {
    // Each call evaluates two separate copies of the Scene, one shifted up and one down, so no
    // shift carries over to the next.
    auto diff = [&](double step) {
        return (modelValue(s, q, step, x) - modelValue(s, q, -step, x)) / (2.0 * step);
    };
    // The h² error of diff(½h) is a quarter of that of diff(h), so four times the first less the
    // second cancels it. For x³ at 0 with h = 1, diff(1) = 1 and diff(0.5) = 0.25, and (4·0.25 −
    // 1)/3 = 0 is the exact slope.
    return (4.0 * diff(0.5 * h) - diff(h)) / 3.0;
}

// Gives the step in the stored unit of the parameter. The Scene is taken by non-const reference
// because input returns a writable pointer; nothing is changed through it here.
double stepFor(Scene& s, ProfileParameter q) {
    double unit = 1.0;
    const double v = *input(s, q, &unit);
    if (q == ProfileParameter::Alpha || q == ProfileParameter::Beta || q == ProfileParameter::Gamma)
        return 1e-3;
    if (q == ProfileParameter::Zero) return isTof(s.type) ? 1e-2 : 1e-4;
    // An edge moves a narrow peak far: small steps keep the differences in their range.
    if (q == ProfileParameter::A || q == ProfileParameter::B || q == ProfileParameter::C)
        return 1e-6 * std::fabs(v);
    // One part in ten thousand of the value, so GU = 0.02 gets 2e-6. The sign is dropped for
    // values such as GV = −0.01, and the lower limit of 1e-3 keeps the step at 1e-7 or more when a
    // value is at or near 0.
    return std::max(std::fabs(v), 1e-3) * 1e-4;
}

const std::vector<double> kCwOffsets = {-6.0, -1.3, -0.4, 0.25, 0.9, 5.0};
// Reaches further on the late side, where these peaks fall off more slowly than on the early side.
const std::vector<double> kTofOffsets = {-60.0, -8.0, -1.5, 0.7, 5.0, 30.0, 200.0};

// Peaks below the asymmetry cutoff (50°) and above it, at low and high angle,
// and a second-wavelength copy; time of flight at a short and a long d.
const Case kCases[] = {
    {"Gaussian, asymmetric", 0, 2, -1, 3, 38.0, 0.2, false, kCwOffsets},
    {"Gaussian, just below the cutoff", 0, 1, 2, -2, 49.5, 0.2, false, kCwOffsets},
    {"Gaussian, just above the cutoff", 0, 1, 2, -2, 50.5, 0.2, false, kCwOffsets},
    {"Gaussian, high angle, second wavelength", 0, -3, 1, 1, 112.0, 0.2, true, kCwOffsets},
    {"Lorentzian, asymmetric", 1, 2, -1, 3, 38.0, 0.2, false, kCwOffsets},
    {"Lorentzian, just below the cutoff", 1, 1, 2, -2, 49.5, 0.2, false, kCwOffsets},
    {"Lorentzian, just above the cutoff", 1, 1, 2, -2, 50.5, 0.2, false, kCwOffsets},
    {"Lorentzian, high angle, second wavelength", 1, -3, 1, 1, 112.0, 0.2, true, kCwOffsets},
    {"pseudo-Voigt, asymmetric", 2, 2, -1, 3, 38.0, 0.2, false, kCwOffsets},
    {"pseudo-Voigt, low angle", 2, 1, 0, 0, 12.0, 0.05, false, kCwOffsets},
    {"pseudo-Voigt, just below the cutoff", 2, 1, 2, -2, 49.5, 0.2, false, kCwOffsets},
    {"pseudo-Voigt, just above the cutoff", 2, 1, 2, -2, 50.5, 0.2, false, kCwOffsets},
    {"pseudo-Voigt, high angle, second wavelength", 2, -3, 1, 1, 112.0, 0.2, true, kCwOffsets},
    {"TOF 1, short d", 3, 2, -1, 3, 0.0, 0.0, false, kTofOffsets},
    {"TOF 1, long d", 3, 1, 0, 0, 0.0, 0.0, false, kTofOffsets},
    {"TOF 2, short d", 4, 2, -1, 3, 0.0, 0.0, false, kTofOffsets},
    {"TOF 2, long d", 4, 1, 0, 0, 0.0, 0.0, false, kTofOffsets},
};

// The x of an offset: widths of the peak (constant wavelength) or µs.
double pointAt(const Scene& s, double offset) {
    // Time-of-flight positions are in milliseconds and the offsets in microseconds, hence the
    // division by 1000.
    if (isTof(s.type)) return s.reflexion.position + offset / 1000.0;
    const VLRefinementProfile& p = s.profile;
    const double t = std::tan(0.5 * s.reflexion.position * kDegree);
    // Adds the Gaussian and the Lorentzian width whatever the type, which gives a length scale and
    // not the exact width of the peak. At 38°, t = tan 19° = 0.344 and the terms are 0.0945 +
    // 0.0317 + 0.0069 = 0.133°, so an offset of 0.9 lies about 0.12° above the peak.
    const double width = std::sqrt(p.GU * t * t + p.GV * t + p.GW) + p.LX / std::cos(std::atan(t)) + p.LY * t;
    return s.reflexion.position + offset * width;
}

} // namespace

// Every entry of every type's table against central differences of the
// profile function it differentiates, at points on the peak and in both tails.
TEST(ProfileDerivatives, EveryEntryMatchesFiniteDifferences) {
    for (const Case& c : kCases) {
        Scene s = makeScene(c);
        place(s);
        const auto table = createProfileDerivativeTable(c.type);
        ASSERT_TRUE(table);
        const velmora::ProfileParameterList list = velmora::profileParametersForType(c.type);
        // Indexed by the value of the ProfileParameter and not by its place in the list, so
        // parameters that a type lacks keep empty vectors.
        std::vector<double> analytic[velmora::kProfileParameterCount],
            numeric[velmora::kProfileParameterCount];
        // Starts at 0, so a parameter outside the list adds nothing to the largest value of its
        // group.
        double largest[velmora::kProfileParameterCount] = {};
        for (int i = 0; i < list.count; ++i) {
            const ProfileParameter q = list.items[static_cast<std::size_t>(i)];
            const int slot = static_cast<int>(q);
            const auto f = hashTableLookup(table.get(), velmora::profileParameterName(q));
            ASSERT_NE(f, nullptr) << c.name << " " << velmora::profileParameterName(q);
            double unit = 1.0;
            // Called for the unit alone; the pointer it returns is not needed.
            input(s, q, &unit);
            const double h = stepFor(s, q);
            for (double offset : c.offsets) {
                const double x = pointAt(s, offset);
                double a = f(refinementPhase(s.cell), s.reflexion, s.profile, x);
                // The entry is P/scale and the differences are those of scale × P, whose slope is
                // P. Multiplying by the scale of 1.7 brings both to P.
                if (q == ProfileParameter::Scale) a *= s.cell.scale;
                // Turns a derivative per radian into one per stored degree for the cell angles, to
                // match differences taken in degrees; the unit is 1 for the rest.
                analytic[slot].push_back(a * unit);
                numeric[slot].push_back(centralDifference(s, q, x, h));
                largest[slot] = std::max(largest[slot], std::fabs(numeric[slot].back()));
            }
        }
        // Parameters of one unit (the edges, the angles) share the floor of
        // the error, so that an entry that is 0 (d of 100 does not change with b
        // or c) is compared with the rounding noise of its differences.
        auto groupLargest = [&](ProfileParameter q) {
            auto of = [&](ProfileParameter r) { return largest[static_cast<int>(r)]; };
            using PP = ProfileParameter;
            if (q == PP::A || q == PP::B || q == PP::C) return std::max({of(PP::A), of(PP::B), of(PP::C)});
            if (q == PP::Alpha || q == PP::Beta || q == PP::Gamma)
                return std::max({of(PP::Alpha), of(PP::Beta), of(PP::Gamma)});
            return of(q);
        };
        // A second pass is needed because the floor depends on the largest difference of the whole
        // group, which is known once all its parameters have been evaluated.
        for (int i = 0; i < list.count; ++i) {
            const ProfileParameter q = list.items[static_cast<std::size_t>(i)];
            const int slot = static_cast<int>(q);
            // The tiny constant keeps the bound above 0 when all the differences of a group are 0.
            const double floor = 1e-8 * groupLargest(q) + 1e-300;
            for (std::size_t j = 0; j < numeric[slot].size(); ++j)
                EXPECT_NEAR(analytic[slot][j], numeric[slot][j], 2e-7 * std::fabs(numeric[slot][j]) + floor)
                    << c.name << ", " << velmora::profileParameterName(q) << " at offset " << c.offsets[j];
        }
    }
}

// The test's own d-spacings against gemmi's for the triclinic cell (once,
// tools/derivative_references.py), so that the differences above use a true d.
TEST(ProfileDerivatives, TriclinicDSpacingsAgreeWithAReferenceAndTheirDerivativesWithDifferences) {
    struct Reference {
        int h, k, l;
        double d;
    };
    const Reference references[] = {{1, 0, 0, 4.9473509823112281},
                                    {2, -1, 3, 1.6261956737755112},
                                    {1, 2, -2, 1.9535263829052529},
                                    {-3, 1, 1, 1.6891002825774337}};
    for (const Reference& r : references) {
        EXPECT_NEAR(referenceDSpacing(kTriclinic, r.h, r.k, r.l), r.d, 1e-12);
        const std::array<double, 6> dd = velmora::dSpacingDerivatives(kTriclinic, r.h, r.k, r.l);
        // Listed in the order in which dSpacingDerivatives returns its six values, so one index
        // picks both the field to shift and the derivative to compare.
        double RefinementPhaseCell::*const fields[6] = {
            &RefinementPhaseCell::a,     &RefinementPhaseCell::b,    &RefinementPhaseCell::c,
            &RefinementPhaseCell::alpha, &RefinementPhaseCell::beta, &RefinementPhaseCell::gamma};
        for (int i = 0; i < 6; ++i) {
            // Steps are in cell units for the edges and in degrees for the angles.
            const double h = i < 3 ? 1e-4 : 1e-3;
            auto at = [&](double shift) {
                RefinementPhaseCell c = kTriclinic;
                c.*fields[i] += shift;
                return referenceDSpacing(c, r.h, r.k, r.l);
            };
            auto diff = [&](double step) { return (at(step) - at(-step)) / (2.0 * step); };
            // The Richardson step again, but here the difference is brought to the unit of the
            // derivative: dividing by kDegree turns a change per degree into one per radian.
            const double numeric = (4.0 * diff(0.5 * h) - diff(h)) / 3.0 / (i < 3 ? 1.0 : kDegree);
            EXPECT_NEAR(dd[static_cast<std::size_t>(i)], numeric, 1e-8 * std::fabs(numeric) + 1e-12)
                << r.h << r.k << r.l << " parameter " << i;
        }
    }
}

// A refinement can start the asymmetry from 0: there the entry is the change
// towards positive values (the asymmetric form switches on above 0).
TEST(ProfileDerivatives, AsymmetryFromZeroIsTheChangeTowardsPositiveValues) {
    for (int type = 0; type <= 2; ++type) {
        Scene s = makeScene({"", type, 2, -1, 3, 38.0, 0.0, false, {}});
        place(s);
        for (double offset : {-1.3, -0.4, 0.25, 0.9}) {
            const double x = pointAt(s, offset);
            const double h = 1e-6;
            // A one-sided difference of second order. A central one would take a point below 0,
            // where the peak does not change with the asymmetry, and so would mix the two sides of
            // the switch.
            const double forward = (-3.0 * modelValue(s, ProfileParameter::Asymmetry, 0.0, x) +
                                    4.0 * modelValue(s, ProfileParameter::Asymmetry, h, x) -
                                    modelValue(s, ProfileParameter::Asymmetry, 2.0 * h, x)) /
                                   (2.0 * h);
            const double analytic = velmora::profileDerivative(type, ProfileParameter::Asymmetry, s.cell,
                                                               s.reflexion, s.profile, x);
            // The bound is looser than for the central differences, since a step of 1e-6 leaves
            // the rounding of the peak values magnified in the quotient.
            EXPECT_NEAR(analytic, forward, 1e-5 * std::fabs(forward)) << type << " " << offset;
        }
        // Below zero the peak is symmetric and does not change.
        s.profile.Asymmetry = -0.1;
        EXPECT_EQ(velmora::profileDerivative(type, ProfileParameter::Asymmetry, s.cell, s.reflexion,
                                             s.profile, pointAt(s, 0.4)),
                  0.0);
    }
}

TEST(ProfileDerivatives, TimeOfFlightInvariants) {
    for (int type = 3; type <= 4; ++type) {
        Scene s = makeScene({"", type, 2, -1, 3, 0.0, 0.0, false, {}});
        place(s);
        const double d = s.reflexion.dSpacing;
        // Captures the Scene by reference, so the changes to the scale and to sigma0 further down
        // take effect in later calls.
        auto entry = [&](ProfileParameter q, double x) {
            return velmora::profileDerivative(type, q, s.cell, s.reflexion, s.profile, x);
        };
        for (double offset : kTofOffsets) {
            const double x = pointAt(s, offset);
            // The variance is sigma0 + sigma1·d² + sigma2·d⁴, so a change in sigma2 acts like d²
            // times the same change in sigma1.
            EXPECT_NEAR(entry(ProfileParameter::Sigma2, x), d * d * entry(ProfileParameter::Sigma1, x),
                        1e-15 * std::fabs(entry(ProfileParameter::Sigma2, x)));
            // The Lorentzian width of type 4 is gamma0 + gamma1·d + gamma2·d², which makes the
            // ratio of these two entries d.
            EXPECT_NEAR(entry(ProfileParameter::Gamma2, x), d * entry(ProfileParameter::Gamma1, x),
                        1e-15 * std::fabs(entry(ProfileParameter::Gamma2, x)));
            // "Scale" of a phase at scale 1 is the peak itself.
            s.cell.scale = 1.0;
            EXPECT_DOUBLE_EQ(entry(ProfileParameter::Scale, x),
                             profileFunctionForType(type)(s.reflexion, s.profile, x));
            // Put back for the next offset and for the checks after the loop, which use the same
            // Scene.
            s.cell.scale = 1.7;
        }
        // At the centre of a symmetric peak (α = β) of type 3 the peak does not move Δt.
        if (type == 3) {
            Scene sym = s;
            sym.profile.alpha0 = 0.05;
            sym.profile.alpha1 = 0.0;
            sym.profile.beta0 = 0.05;
            sym.profile.beta1 = 0.0;
            // dtt2 acts on the peak by moving Δt, and a symmetric peak has zero slope at its
            // centre.
            EXPECT_NEAR(velmora::profileDerivative(type, ProfileParameter::Dtt2, sym.cell, sym.reflexion,
                                                   sym.profile, sym.reflexion.position),
                        0.0, 1e-15);
        }
        // A variance below the tolerance: every entry is 0.
        s.profile.sigma0 = -s.profile.sigma1 * d * d - s.profile.sigma2 * d * d * d * d;
        // The variance is now −24.653 + 21.156 + 3.497 for d = 1.626, which is 0 up to rounding.
        const velmora::ProfileParameterList list = velmora::profileParametersForType(type);
        for (int i = 0; i < list.count; ++i)
            EXPECT_EQ(entry(list.items[static_cast<std::size_t>(i)], s.reflexion.position + 0.001), 0.0);
    }
}

TEST(ProfileDerivatives, ScaleIsThePeakOverThePhaseScale) {
    Scene s = makeScene(kCases[0]);
    place(s);
    // Chosen once and kept, because the scale changes neither the position nor the width.
    const double x = pointAt(s, 0.3);
    const double peak = gaussianProfile(s.reflexion, s.profile, x);
    s.cell.scale = 1.0;
    EXPECT_DOUBLE_EQ(
        velmora::profileDerivative(0, ProfileParameter::Scale, s.cell, s.reflexion, s.profile, x), peak);
    // Doubling the scale halves the entry, since the entry is the peak divided by the scale and
    // the peak function itself leaves the scale out.
    s.cell.scale = 2.0;
    EXPECT_DOUBLE_EQ(
        velmora::profileDerivative(0, ProfileParameter::Scale, s.cell, s.reflexion, s.profile, x),
        0.5 * peak);
}

// Lorentzian width below the tolerance: no width or position derivative.
TEST(ProfileDerivatives, VanishingLorentzianWidthGivesNoDerivatives) {
    // Entry 4 of kCases is the asymmetric Lorentzian. The calls below name type 1 directly, so the
    // index has to change with the order of that table.
    Scene s = makeScene(kCases[4]);
    s.profile.LX = 0.0;
    s.profile.LY = 0.0;
    place(s);
    for (ProfileParameter q : {ProfileParameter::LX, ProfileParameter::LY, ProfileParameter::Zero,
                               ProfileParameter::A, ProfileParameter::Asymmetry})
        EXPECT_EQ(
            velmora::profileDerivative(1, q, s.cell, s.reflexion, s.profile, s.reflexion.position + 0.01),
            0.0);
}

TEST(ProfileDerivatives, TablesHoldTheKeysOfTheirTypeInOrder) {
    // One row for each type from 0 to 4, in the order in which the parameter list must return
    // them.
    const std::vector<std::vector<std::string>> expected = {
        {"GU", "GV", "GW", "Zero", "a", "b", "c", "alpha", "beta", "gamma", "Scale", "Asymmetry"},
        {"LX", "LY", "Zero", "a", "b", "c", "alpha", "beta", "gamma", "Scale", "Asymmetry"},
        {"LX", "LY", "GU", "GV", "GW", "Zero", "a", "b", "c", "alpha", "beta", "gamma", "Scale", "Asymmetry"},
        {"dtt2", "a", "b", "c", "alpha", "beta", "gamma", "sigma1", "sigma2", "Scale"},
        {"dtt2", "a", "b", "c", "alpha", "beta", "gamma", "sigma1", "sigma2", "gamma1", "gamma2", "Scale"}};
    for (int type = 0; type <= 6; ++type) {
        // Types 5 and 6 are expected to give the list of type 4, so the last row serves all three.
        const auto& keys = expected[static_cast<std::size_t>(std::min(type, 4))];
        const velmora::ProfileParameterList list = velmora::profileParametersForType(type);
        // Stops the test on a wrong count, because the loop below indexes keys with the length of
        // the list.
        ASSERT_EQ(list.count, static_cast<int>(keys.size())) << type;
        for (int i = 0; i < list.count; ++i)
            EXPECT_EQ(velmora::profileParameterName(list.items[static_cast<std::size_t>(i)]), keys[i]);
        const auto table = createProfileDerivativeTable(type);
        ASSERT_TRUE(table);
        // With the count equal and each key found, the table has no room for further entries.
        EXPECT_EQ(table->count, list.count);
        for (const std::string& key : keys) EXPECT_NE(hashTableLookup(table.get(), key), nullptr) << key;
        // A lookup of a name without an entry must give nullptr, also for real profile parameters
        // such as dtt1 and sigma0.
        for (const char* absent :
             {"dtt1", "sigma0", "gamma0", "alpha0", "alpha1", "beta0", "beta1", "2θ", "Ratio"})
            EXPECT_EQ(hashTableLookup(table.get(), absent), nullptr) << absent;
    }
}

// The window evaluation gives, point for point, what the table's functions
// give: at the few points of each case and over a window of 150 points, which
// is taken in parts.
TEST(ProfileDerivatives, WindowEvaluationEqualsTheTableFunctions) {
    for (const Case& c : kCases) {
        Scene s = makeScene(c);
        place(s);
        std::vector<double> xs;
        for (double offset : c.offsets) xs.push_back(pointAt(s, offset));
        // Runs evenly from −8 to 8 with both ends included: i = 0 gives −8 and i = 149 gives −8 +
        // 16 = 8. The unit is peak widths or microseconds, depending on the type.
        for (int i = 0; i < 150; ++i) xs.push_back(pointAt(s, -8.0 + 16.0 * i / 149.0));
        // The fields are first, centre, last and count. The window spans all the points, which are
        // not in rising order because the offsets of the case come before the even grid.
        velmora::FittingWindow window{0, 0, static_cast<int>(xs.size()) - 1, static_cast<int>(xs.size())};
        // Each point owns a row of kProfileParameterCount values. The fill of −1 exposes a listed
        // entry that the evaluation leaves unwritten.
        std::vector<double> out(xs.size() * velmora::kProfileParameterCount, -1.0);
        ASSERT_TRUE(velmora::profileDerivativesOverWindow(c.type, s.cell, s.reflexion, s.profile, xs.data(),
                                                          window, out.data()));
        const auto table = createProfileDerivativeTable(c.type);
        const velmora::ProfileParameterList list = velmora::profileParametersForType(c.type);
        for (std::size_t j = 0; j < xs.size(); ++j)
            for (int i = 0; i < list.count; ++i) {
                const ProfileParameter q = list.items[static_cast<std::size_t>(i)];
                const auto f = hashTableLookup(table.get(), velmora::profileParameterName(q));
                // The column is the value of the parameter, not its place in the list. The
                // comparison is exact, so both ways must round alike.
                EXPECT_EQ(out[j * velmora::kProfileParameterCount + static_cast<std::size_t>(q)],
                          f(refinementPhase(s.cell), s.reflexion, s.profile, xs[j]))
                    << c.name;
            }
    }
    // A default window with no x values and no output array must be turned down with false.
    EXPECT_FALSE(velmora::profileDerivativesOverWindow(0, kTriclinic, VLRefinementReflexion{},
                                                       VLRefinementProfile{}, nullptr,
                                                       velmora::FittingWindow{}, nullptr));
}
