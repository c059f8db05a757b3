// The refinement's peak functions: 10,000 reflexions evaluated over their
// fitting windows (250 points, the window of the intensities, and 30, that of
// the derivatives) on a 10,000-point pattern, for each profile type, on one
// thread and on the shared pool (tasks of 50 reflexions, each writing its own
// output slots).
// Two ways in: the point function looked up by type, called once per point
// as the controller's loops call it, and the window evaluation, which
// computes what depends on the reflexion once.
#include "platform/Dispatch.h"
#include "refinement/engine/ProfileFunctions.h"
#include "refinement/engine/VLRefinementProfile.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kReflexions = 10000;
constexpr int kPoints = 10000;
constexpr int kLargestWindow = 250;
constexpr int kReflexionsPerTask = 50;

struct Scene {
    std::unique_ptr<VLRefinementProfile> profile;
    std::vector<double> xs;
    std::vector<VLRefinementReflexion> reflexions;
    std::vector<velmora::FittingWindow> windows;
    std::vector<double> out; // kLargestWindow slots per reflexion
};

// Constant wavelength: Cu Kα1 from 5° to 150° 2θ with the default widths, a
// Lorentzian part and an asymmetry that applies below 50°. Time of flight:
// 1 to 20 ms with dtt1 = 5000 µs/Å (d from 0.2 to 4 Å) and the widths of a
// moderate-resolution instrument (σ from 3 to 12 µs, γ from 2 to 18 µs, rise
// α from 1.5 to 0.08 /µs, fall β from 3 to 0.03 /µs).
Scene makeScene(int type, int windowSize) {
    Scene s;
    const bool tof = type >= VLRefinementProfileType::TOFExponentialGaussian;
    const double minX = tof ? 1.0 : 5.0;
    const double maxX = tof ? 20.0 : 150.0;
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
        p.LX = 0.02;
        p.LY = 0.01;
        p.Asymmetry = 0.05;
    }
    s.xs.resize(kPoints);
    for (int i = 0; i < kPoints; ++i) s.xs[i] = minX + (maxX - minX) * i / (kPoints - 1);
    s.reflexions.resize(kReflexions);
    s.windows.resize(kReflexions);
    for (int k = 0; k < kReflexions; ++k) {
        VLRefinementReflexion& r = s.reflexions[k];
        const double x = minX + (maxX - minX) * (k + 0.5) / kReflexions;
        r.dSpacing = tof ? x / 5.0 : 1.5406 / (2.0 * std::sin(x * 3.141592653589793 / 360.0));
        r.position = refinementProfilePeakPosition(p, r);
        fittingWindowForReflexion(r, s.xs.data(), kPoints, windowSize, &s.windows[k]);
    }
    s.out.assign(static_cast<std::size_t>(kReflexions) * kLargestWindow, 0.0);
    return s;
}

void evaluateReflexion(Scene& s, int type, velmora::RefinementProfileFunction f, bool window, std::size_t k) {
    const VLRefinementReflexion& r = s.reflexions[k];
    const velmora::FittingWindow& w = s.windows[k];
    double* out = s.out.data() + k * kLargestWindow;
    if (window) {
        velmora::profileValuesOverWindow(type, r, *s.profile, s.xs.data(), w, out);
        return;
    }
    for (int i = 0; i < w.count; ++i) out[i] = f(r, *s.profile, s.xs[w.first + i]);
}

void BM_RefinementProfile(benchmark::State& state, int type, bool parallel, bool window, int windowSize) {
    Scene s = makeScene(type, windowSize);
    const velmora::RefinementProfileFunction f = profileFunctionForType(type);
    long points = 0;
    for (const auto& w : s.windows) points += w.count;
    for (auto _ : state) {
        if (parallel)
            platform::concurrentPerform(kReflexions / kReflexionsPerTask, [&](std::size_t task) {
                for (std::size_t k = task * kReflexionsPerTask; k < (task + 1) * kReflexionsPerTask; ++k)
                    evaluateReflexion(s, type, f, window, k);
            });
        else
            for (std::size_t k = 0; k < kReflexions; ++k) evaluateReflexion(s, type, f, window, k);
        benchmark::DoNotOptimize(s.out.data());
        benchmark::ClobberMemory();
    }
    state.counters["points"] = static_cast<double>(points);
}

// Rows are named after the profile type, the way in ("point function" or
// "window"), the fitting window's points and "one thread" or "all cores":
// RefinementProfile/PseudoVoigt/window/250 points/all cores.
const char* const kTypeNames[] = {"Gaussian", "Lorentzian", "PseudoVoigt", "TOFExponentialGaussian",
                                  "TOFExponentialPseudoVoigt"};

const bool registered = [] {
    for (int size : {250, 30})
        for (int type = 0; type <= 4; ++type)
            for (bool window : {false, true})
                for (bool parallel : {false, true}) {
                    const std::string name = std::string("RefinementProfile/") + kTypeNames[type] +
                                             (window ? "/window/" : "/point function/") +
                                             std::to_string(size) + " points" +
                                             (parallel ? "/all cores" : "/one thread");
                    benchmark::RegisterBenchmark(name.c_str(), BM_RefinementProfile, type, parallel, window,
                                                 size)
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime();
                }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
