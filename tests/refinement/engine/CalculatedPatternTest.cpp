// The calculated pattern evaluated peak by peak against the intensity pass
// written point by point: for each reflexion a window of 249 points about its
// position, one profile-function call per point outwards from the centre
// until the value falls to 0.001 of the peak's value at its position, the
// scaled values added to the background in phase and reflexion order.
#include "platform/Dispatch.h"
#include "refinement/engine/BackgroundAndCellDerivatives.h"
#include "refinement/engine/CalculatedPattern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// One generated test case. The records own the crystals, while phases holds plain pointers to the
// same objects in the same order, the form the engine takes. Returning a Scene by value keeps
// these pointers valid, because moving the vector of unique_ptr does not move the crystals
// themselves.
struct Scene {
    std::unique_ptr<VLRefinementProfile> profile;
    std::vector<std::unique_ptr<VLRefinementCrystal>> records;
    std::vector<VLRefinementCrystal*> phases;
    std::vector<double> xs, background;
};

// Two phases of random reflexions over the range and a little beyond it
// (peaks cut by the ends, and some too far out to have a window), on a
// pattern of n points.
Scene makeScene(int type, int n) {
    // Needs n of at least 2, as the grid spacing divides by n - 1.
    Scene s;
    const bool tof = type >= VLRefinementProfileType::TOFExponentialGaussian;
    const double minX = tof ? 2.0 : 10.0, maxX = tof ? 12.0 : 60.0;
    s.profile = createRefinementProfile(tof ? 4 : 1, tof ? 3 : 2, type, 1.5406, minX, maxX);
    VLRefinementProfile& p = *s.profile;
    if (tof) {
        p.dtt1 = 5000.0;
        p.sigma0 = 10.0;
        p.sigma1 = 8.0;
        p.alpha0 = 0.1;
        p.alpha1 = 0.3;
        p.beta0 = 0.03;
        p.beta1 = 0.005;
        p.gamma0 = 2.0;
        p.gamma1 = 2.0;
        p.gamma2 = 0.5;
    } else {
        p.GU = 0.02;
        p.LX = 0.02;
        p.LY = 0.01;
        p.Asymmetry = 0.05; // peaks below 50° asymmetric
    }
    for (int i = 0; i < n; ++i) s.xs.push_back(minX + (maxX - minX) * i / (n - 1));
    // A fixed seed for each type makes the scene the same on every run, so a differing point can
    // be reproduced. The draws come in a set order, background first and then position and
    // intensity by turns; changing that order changes every scene.
    std::mt19937 random(static_cast<unsigned>(type + 1));
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < n; ++i) s.background.push_back(50.0 + 10.0 * u(random));
    for (int phase = 0; phase < 2; ++phase) {
        auto record = allocRefinementCrystal();
        record->scale = phase == 0 ? 1.7 : 0.03;
        for (int k = 0; k < 40; ++k) {
            VLRefinementReflexion r;
            // Spreads the positions from 5 % below the range to 5 % above it: for 10 to 60 that is
            // 7.5 to 62.5.
            const double x = minX - 0.05 * (maxX - minX) + 1.1 * (maxX - minX) * u(random);
            // Turns the drawn position into a spacing. For time of flight x counts thousands of
            // the unit of dtt1, so x = 2 gives d = 0.4. Otherwise x is 2θ in degrees, and x·π/360
            // is θ in radians for Bragg's law: x = 60 gives d = 1.5406.
            r.dSpacing = tof ? (x * 1000.0) / p.dtt1 : 1.5406 / (2.0 * std::sin(x * 3.141592653589793 / 360.0));
            // Taken back from the engine instead of reusing x, so that the stored position is the
            // one the engine derives from the spacing.
            r.position = refinementProfilePeakPosition(p, r);
            r.intensity = 10.0 + 1000.0 * u(random);
            record->reflexions.push_back(r);
        }
        // The plain pointer must be taken before the move on the next line, which leaves record
        // empty.
        s.phases.push_back(record.get());
        s.records.push_back(std::move(record));
    }
    return s;
}

// The intensity pass one profile-function call at a time.
std::vector<double> patternPointByPoint(const Scene& s, bool* sawNaN) {
    const VLRefinementProfile& p = *s.profile;
    const velmora::RefinementProfileFunction f = profileFunctionForType(p.profileType);
    const int n = static_cast<int>(s.xs.size());
    std::vector<double> y = s.background;
    *sawNaN = false;
    for (const VLRefinementCrystal* phase : s.phases)
        for (const VLRefinementReflexion& r : phase->reflexions) {
            velmora::FittingWindow w;
            if (!fittingWindowForReflexion(r, s.xs.data(), n, 250, &w)) continue;
            std::vector<double> buffer(static_cast<std::size_t>(w.count));
            // Relative to the profile at the exact peak position, not at the nearest grid point.
            // If this value is NaN the threshold is NaN too, each comparison with it is false, and
            // the walks below stop at their first point.
            const double threshold = 0.001 * f(r, p, r.position);
            // Stores the scaled value before it answers, so the point at which a walk stops has a
            // valid entry as well. NaN is replaced by 0 and flagged, which keeps it out of the
            // pattern.
            auto above = [&](int k) {
                double v = f(r, p, s.xs[static_cast<std::size_t>(k)]);
                if (std::isnan(v)) {
                    v = 0.0;
                    *sawNaN = true;
                }
                buffer[static_cast<std::size_t>(k - w.first)] = phase->scale * r.intensity * v;
                return v > threshold;
            };
            // In the walk to lower points above(k) has to come first in the condition: at the
            // first point of the window it still fills the buffer before the bound ends the loop.
            // With the tests swapped that point would be added as 0.
            int k = w.centre;
            while (above(k) && k > w.first) --k;
            const int low = k;
            int high = w.centre;
            // The centre was evaluated by the downward walk, so this one starts beside it. Without
            // the check, a centre on the last point of the window would write past the end of the
            // buffer.
            if (w.centre < w.last) {
                k = w.centre + 1;
                while (above(k) && k < w.last) ++k;
                high = k;
            }
            // Both ends are included, so the first value at or below the threshold on either side
            // still counts.
            for (k = low; k <= high; ++k) y[static_cast<std::size_t>(k)] += buffer[static_cast<std::size_t>(k - w.first)];
        }
    return y;
}

const char* const kTypeNames[] = {"Gaussian", "Lorentzian", "pseudo-Voigt", "TOF 1", "TOF 2"};

} // namespace

TEST(CalculatedPattern, PeakByPeakIsThePointByPointPattern) {
    for (int type = 0; type <= 4; ++type) {
        const Scene s = makeScene(type, 2001);
        // Starts as true so that the check below passes only if the function really resets it;
        // sawNaN is set up in the same way for the engine.
        bool nanBefore = true;
        const std::vector<double> expected = patternPointByPoint(s, &nanBefore);
        ASSERT_FALSE(nanBefore) << kTypeNames[type];
        std::vector<double> y(s.xs.size());
        velmora::RefinementPatternWorkspace workspace;
        bool sawNaN = true;
        ASSERT_TRUE(velmora::calculateRefinementPattern(s.phases, *s.profile, s.xs.data(), static_cast<int>(s.xs.size()),
                                                        s.background.data(), y.data(), workspace, &sawNaN))
            << kTypeNames[type];
        EXPECT_FALSE(sawNaN);
        // Counts every differing point but describes only the first four, which keeps a broad
        // failure readable.
        int differing = 0;
        for (std::size_t i = 0; i < y.size(); ++i)
            if (y[i] != expected[i] && ++differing < 5)
                ADD_FAILURE() << kTypeNames[type] << " at point " << i << ": " << y[i] << " vs " << expected[i];
        EXPECT_EQ(differing, 0) << kTypeNames[type];
        // Peaks were added: the pattern is not the background alone.
        double added = 0.0;
        for (std::size_t i = 0; i < y.size(); ++i) added += y[i] - s.background[i];
        EXPECT_GT(added, 1000.0) << kTypeNames[type];
    }
}

TEST(CalculatedPattern, SumsDoNotDependOnTheThreadsAndTheBackgroundMayBeThePattern) {
    const Scene s = makeScene(VLRefinementProfileType::PseudoVoigt, 3001);
    const int n = static_cast<int>(s.xs.size());
    velmora::RefinementPatternWorkspace workspace;
    // The second vector begins as a copy of the background and is then passed as both background
    // and output, so the engine must not read a background value after adding to that point.
    std::vector<double> one(s.xs.size()), all = s.background;
    platform::setParallelLoopWidth(1);
    ASSERT_TRUE(velmora::calculateRefinementPattern(s.phases, *s.profile, s.xs.data(), n, s.background.data(),
                                                    one.data(), workspace));
    platform::setParallelLoopWidth(0);
    ASSERT_TRUE(
        velmora::calculateRefinementPattern(s.phases, *s.profile, s.xs.data(), n, all.data(), all.data(), workspace));
    // Exact equality: splitting the work differently must not change the order in which
    // contributions reach a point, since rounding would then differ. The workspace is reused
    // between the calls without being reset.
    EXPECT_EQ(one, all);

    // Without a background the peaks alone.
    std::vector<double> peaks(s.xs.size());
    ASSERT_TRUE(
        velmora::calculateRefinementPattern(s.phases, *s.profile, s.xs.data(), n, nullptr, peaks.data(), workspace));
    // Only near equality is possible here, because adding the background last rounds differently
    // from starting with it.
    for (std::size_t i = 0; i < peaks.size(); ++i) ASSERT_NEAR(peaks[i] + s.background[i], one[i], 1e-9 * one[i]);
}

TEST(CalculatedPattern, NaNPeakValuesCountZeroAndAreReported) {
    // W < 0 with U = V = 0: no real Gaussian width anywhere.
    Scene s = makeScene(VLRefinementProfileType::Gaussian, 501);
    s.profile->GU = s.profile->GV = 0.0;
    s.profile->GW = -0.001;
    const int n = static_cast<int>(s.xs.size());
    bool nanBefore = false;
    const std::vector<double> expected = patternPointByPoint(s, &nanBefore);
    ASSERT_TRUE(nanBefore);
    std::vector<double> y(s.xs.size());
    velmora::RefinementPatternWorkspace workspace;
    bool sawNaN = false;
    // The return value is false although the pattern is still written in full. Since y starts as
    // zeros, its equality with the background shows that the output was filled despite the NaN
    // values.
    EXPECT_FALSE(velmora::calculateRefinementPattern(s.phases, *s.profile, s.xs.data(), n, s.background.data(), y.data(),
                                                     workspace, &sawNaN));
    EXPECT_TRUE(sawNaN);
    EXPECT_EQ(y, expected);
    EXPECT_EQ(y, s.background);
}

TEST(CalculatedPattern, BackgroundIsTheChebyshevSeriesAtEveryPoint) {
    const Scene s = makeScene(VLRefinementProfileType::Gaussian, 101);
    VLRefinementProfile& p = *s.profile;
    // Writable although the scene is const, because constness of a unique_ptr does not extend to
    // the object it points to.
    p.background = {100, -20, 5, 1, 0.5, 0, 0, 0, 0, 0, 0, 0, -0.25};
    std::vector<double> out(s.xs.size());
    // The range 5 to 70 is wider than the data, 10 to 60, so the normalisation must use the limits
    // passed in and not the ends of the grid: x = 10 maps to about -0.846, not to -1.
    velmora::calculateRefinementBackground(p, 5.0, 70.0, s.xs.data(), static_cast<int>(s.xs.size()), out.data());
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], chebyshevBackground(p.background.data(), s.xs[i], 5.0, 70.0)) << i;
}
