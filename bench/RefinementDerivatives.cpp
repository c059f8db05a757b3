// The derivative tables of one least-squares step: for 5,000 reflexions on a
// 10,000-point pattern, every profile derivative of the type over each
// reflexion's 30-point window, the 13 background terms at every point and
// the 7 intensity derivatives with the cell of every reflexion (of a phase
// without a prepared structure: the factors outside the structure factor;
// RefinementIntensities.cpp has them with a structure). On one thread
// and on the shared pool with 2, 4 or all threads (tasks of 10 reflexions or
// 200 points, each writing its own output slots).
// Two ways to the profile derivatives: the window evaluation, which gives all
// entries of a point at once, and the table's functions, one call per
// parameter and point as a plain controller loop would make them.
#include "platform/Dispatch.h"
#include "refinement/engine/BackgroundAndCellDerivatives.h"
#include "refinement/engine/IntensityDerivatives.h"
#include "refinement/engine/ProfileDerivatives.h"
#include "refinement/engine/ProfileFunctions.h"
#include "refinement/engine/VLRefinementCrystal.h"
#include "refinement/engine/VLRefinementProfile.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kReflexions = 5000;
constexpr int kPoints = 10000;
constexpr int kWindow = 30;
constexpr int kReflexionsPerTask = 10;
constexpr int kPointsPerTask = 200;
constexpr int kStride = velmora::kProfileParameterCount;

struct Scene {
    int type = 0;
    VLRefinementCrystal phase; // the triclinic cell below
    velmora::RefinementPhaseCell cell;
    std::unique_ptr<VLRefinementProfile> profile;
    std::vector<double> xs;
    std::vector<VLRefinementReflexion> reflexions;
    std::vector<velmora::FittingWindow> windows;
    std::vector<double> profileOut;    // kWindow × kStride per reflexion
    std::vector<double> backgroundOut; // 13 per point
    std::vector<double> cellOut;       // 7 per reflexion
    velmora::ProfileParameterList parameters;
    std::unique_ptr<hashTableRec_t<velmora::ProfileDerivativeFunction>> table;
    std::vector<velmora::ProfileDerivativeFunction> functions; // in the order of `parameters`
};

// The instruments of the peak-function benchmark: Cu Kα1 from 5° to 150° 2θ
// with a Lorentzian part and asymmetry below 50°; time of flight from 1 to
// 20 ms with dtt1 = 5000 µs/Å and moderate widths.
Scene makeScene(int type) {
    Scene s;
    s.type = type;
    s.phase.a = 5.1;
    s.phase.b = 6.3;
    s.phase.c = 7.4;
    s.phase.alpha = 82.0;
    s.phase.beta = 97.0;
    s.phase.gamma = 103.0;
    refinementReciprocalCell(s.phase);
    s.cell = velmora::refinementPhaseCell(s.phase);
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
        r.h = 1 + k % 7;
        r.k = -(k % 5);
        r.l = 1 + k % 3;
        r.intensity = 100.0;
        const double x = minX + (maxX - minX) * (k + 0.5) / kReflexions;
        r.dSpacing = tof ? x / 5.0 : 1.5406 / (2.0 * std::sin(x * 3.141592653589793 / 360.0));
        r.position = refinementProfilePeakPosition(p, r);
        fittingWindowForReflexion(r, s.xs.data(), kPoints, kWindow, &s.windows[k]);
    }
    s.profileOut.assign(static_cast<std::size_t>(kReflexions) * kWindow * kStride, 0.0);
    s.backgroundOut.assign(static_cast<std::size_t>(kPoints) * kChebyshevTermCount, 0.0);
    s.cellOut.assign(static_cast<std::size_t>(kReflexions) * velmora::kIntensityParameterCount, 0.0);
    s.parameters = velmora::profileParametersForType(type);
    s.table = createProfileDerivativeTable(type);
    for (int i = 0; i < s.parameters.count; ++i)
        s.functions.push_back(hashTableLookup(
            s.table.get(), velmora::profileParameterName(s.parameters.items[static_cast<std::size_t>(i)])));
    return s;
}

void reflexionTables(Scene& s, std::size_t k, bool window) {
    const VLRefinementReflexion& r = s.reflexions[k];
    const velmora::FittingWindow& w = s.windows[k];
    double* out = s.profileOut.data() + k * kWindow * kStride;
    if (window) {
        velmora::profileDerivativesOverWindow(s.type, s.cell, r, *s.profile, s.xs.data(), w, out);
    } else {
        for (int i = 0; i < w.count; ++i)
            for (int j = 0; j < s.parameters.count; ++j)
                out[i * kStride + j] =
                    s.functions[static_cast<std::size_t>(j)](s.phase, r, *s.profile, s.xs[w.first + i]);
    }
    thread_local std::vector<double> scratch;
    thread_local std::vector<velmora::SiteFactorTerms> terms;
    const auto cell = cellIntensityDerivatives(s.phase, r, *s.profile, scratch, terms);
    for (int j = 0; j < velmora::kIntensityParameterCount; ++j)
        s.cellOut[k * velmora::kIntensityParameterCount + j] = cell[static_cast<std::size_t>(j)];
}

void backgroundTerms(Scene& s, std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i)
        velmora::chebyshevBasisTerms(s.xs[i], s.profile->minX, s.profile->maxX,
                                     s.backgroundOut.data() + i * kChebyshevTermCount);
}

void BM_DerivativeTables(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    // 0: one thread without the pool; otherwise the pool with at most this
    // many threads (99: every worker).
    const int threads = static_cast<int>(state.range(1));
    const bool parallel = threads != 0;
    platform::setParallelLoopWidth(threads == 99 ? 0 : static_cast<std::size_t>(threads));
    const bool window = state.range(2) != 0;
    Scene s = makeScene(type);
    constexpr std::size_t reflexionTasks = kReflexions / kReflexionsPerTask;
    constexpr std::size_t pointTasks = kPoints / kPointsPerTask;
    for (auto _ : state) {
        if (parallel) {
            platform::concurrentPerform(reflexionTasks + pointTasks, [&](std::size_t task) {
                if (task < reflexionTasks) {
                    for (std::size_t k = task * kReflexionsPerTask; k < (task + 1) * kReflexionsPerTask; ++k)
                        reflexionTables(s, k, window);
                } else {
                    const std::size_t first = (task - reflexionTasks) * kPointsPerTask;
                    backgroundTerms(s, first, first + kPointsPerTask);
                }
            });
        } else {
            for (std::size_t k = 0; k < kReflexions; ++k) reflexionTables(s, k, window);
            backgroundTerms(s, 0, kPoints);
        }
        benchmark::DoNotOptimize(s.profileOut.data());
        benchmark::DoNotOptimize(s.backgroundOut.data());
        benchmark::DoNotOptimize(s.cellOut.data());
        benchmark::ClobberMemory();
    }
    platform::setParallelLoopWidth(0);
    static const char* const names[] = {"Gaussian", "Lorentzian", "pseudo-Voigt", "TOF 1", "TOF 2"};
    state.SetLabel(std::string(names[type]) + (window ? ", window" : ", table functions") +
                   (!parallel       ? ", one thread"
                    : threads == 99 ? ", all cores"
                                    : ", " + std::to_string(threads) + " threads"));
    state.counters["entries"] = static_cast<double>(kReflexions) * kWindow * s.parameters.count;
}

void derivativeArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"type", "threads", "window"});
    for (int type = 0; type <= 4; ++type) {
        for (int threads : {99, 4, 2, 0}) b->Args({type, threads, 1});
        for (int threads : {99, 0}) b->Args({type, threads, 0});
    }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(BM_DerivativeTables)->Apply(derivativeArgs);
BENCHMARK_MAIN();
