// The profile of a crystal with 10,000 reflexions on a 100,000-point grid, for
// each peak shape, on one thread and on all cores of the shared pool; and the
// same through a crystal pattern (widths, profile and storing the points).
#include "services/VLAppController.h"
#include "crystal/VLCrystal.h"
#include "core/PeakProfiles.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"

#include "HeadlessServices.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kReflexions = 10000;
constexpr unsigned kGridPoints = 100000;

void setUpOnce() {
    setUpHeadlessServices();
}

std::unique_ptr<VLPlotSpecs> settings(int profileType, bool doublet) {
    auto p = std::make_unique<VLPlotSpecs>();
    p->setXMinLimit(0.0);
    p->setXMaxLimit(180.0);
    p->setNumProfilePoints(kGridPoints);
    p->setProfileType(profileType);
    p->setMonochromatic(!doublet);
    return p;
}

// Reflexions from 5° to 175° two-theta, largest d-spacing first, with the
// factory instrument's half width of 0.05°.
std::vector<VLReflexion> reflexions() {
    std::vector<VLReflexion> refs(kReflexions);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> intensity(0.01, 100.0);
    for (std::size_t i = 0; i < kReflexions; ++i) {
        const double tth = 5.0 + 170.0 * static_cast<double>(i) / kReflexions;
        refs[i].twoTheta = tth;
        refs[i].dSpacing = 1.5405 / (2.0 * std::sin(tth * 3.141592653589793 / 360.0));
        refs[i].intensity = intensity(rng);
        refs[i].halfWidth = 0.05;
    }
    return refs;
}

std::vector<ProfilePeak> peaks() {
    std::vector<ProfilePeak> out;
    for (const VLReflexion& r : reflexions())
        out.push_back({r.twoTheta, r.dSpacing, r.intensity, r.halfWidth});
    return out;
}

void BM_Profile(benchmark::State& state, int type, bool parallel, bool doublet) {
    setUpOnce();
    auto p = settings(type, doublet);
    const auto list = peaks();
    ProfileOptions options;
    options.parallel = parallel;
    for (auto _ : state) {
        auto profile = computePeakProfile(list, p->instrument(), p->profileGrid(), options);
        benchmark::DoNotOptimize(profile->data());
    }
}

void BM_CrystalPatternProfile(benchmark::State& state, int type) {
    setUpOnce();
    auto p = settings(type, false);
    auto crystal = std::make_shared<VLCrystal>();
    crystal->setRefs(reflexions());
    VLCrystalPattern pattern;
    pattern.setCrystal(crystal);
    for (auto _ : state) {
        pattern.profileForPlot(*p, false);
        benchmark::DoNotOptimize(pattern.points().get());
    }
}

// Rows are named after the peak shape, "one thread" or "all cores", and
// "doublet" where the second line of the X-ray doublet is added.
const char* const kShapeNames[] = {"Delta", "Lorentzian", "Gaussian", "PseudoVoigt"};

const bool registered = [] {
    for (int type = 1; type <= 4; ++type)
        for (bool parallel : {false, true}) {
            const std::string name =
                std::string("Profile/") + kShapeNames[type - 1] + (parallel ? "/all cores" : "/one thread");
            benchmark::RegisterBenchmark(name.c_str(), BM_Profile, type, parallel, false)
                ->Unit(benchmark::kMillisecond);
        }
    benchmark::RegisterBenchmark("Profile/PseudoVoigt/all cores/doublet", BM_Profile, 4, true, true)
        ->Unit(benchmark::kMillisecond);
    for (int type = 1; type <= 4; ++type)
        benchmark::RegisterBenchmark((std::string("CrystalPatternProfile/") + kShapeNames[type - 1]).c_str(),
                                     BM_CrystalPatternProfile, type)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace

BENCHMARK_MAIN();
