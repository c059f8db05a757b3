// A measured pattern of 100,000 points with 50 pseudo-Voigt peaks on a curved
// background with noise: triangular smoothing, the automatic background, the
// candidate search and the fit of the 50 peaks, one by one and together as a
// slider move of the application recomputes them (through the pattern).
#include "services/VLAppController.h"
#include "core/AutoBackground.h"
#include "core/PeakSearch.h"
#include "core/Smoothing.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"

#include "HeadlessServices.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using platform::Point;

namespace {

constexpr int kPoints = 100000;
constexpr int kPeaks = 50;

void setUpOnce() {
    setUpHeadlessServices();
}

double pseudoVoigt(double x, double x0, double area, double fwhm, double eta) {
    const double d = x - x0;
    const double lorentz = fwhm / (2.0 * M_PI * (0.25 * fwhm * fwhm + d * d));
    const double gauss =
        2.0 / fwhm * std::sqrt(std::log(2.0) / M_PI) * std::exp(-4.0 * std::log(2.0) * d * d / (fwhm * fwhm));
    return area * (eta * lorentz + (1.0 - eta) * gauss);
}

// 5° to 125° two-theta in steps of 0.0012°; peaks 7 to 12 points wide.
const std::vector<Point>& pattern() {
    static const std::vector<Point> points = [] {
        std::mt19937_64 rng(17);
        std::uniform_real_distribution<double> where(8.0, 122.0), area(0.5, 5.0), width(0.008, 0.014);
        std::uniform_real_distribution<double> mix(0.1, 0.9);
        std::normal_distribution<double> noise(0.0, 1.0);
        struct Peak {
            double x0, area, fwhm, eta;
        };
        std::vector<Peak> peaks;
        for (int k = 0; k < kPeaks; ++k) peaks.push_back({where(rng), area(rng), width(rng), mix(rng)});
        std::vector<Point> p(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            const double x = 5.0 + 0.0012 * i;
            double y = 300.0 - 1.5 * x + 0.008 * x * x + 40.0 * std::exp(-x / 15.0) + 2.0 * noise(rng);
            for (const Peak& pk : peaks)
                if (std::fabs(x - pk.x0) < 2.0) y += pseudoVoigt(x, pk.x0, pk.area, pk.fwhm, pk.eta);
            p[static_cast<std::size_t>(i)] = {x, y};
        }
        return p;
    }();
    return points;
}

void BM_TriangularSmoothing(benchmark::State& state) {
    const auto& p = pattern();
    std::vector<Point> out;
    for (auto _ : state) {
        velmora::triangularSmoothing(p.data(), p.size(), 3, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_TriangularSmoothing)->Unit(benchmark::kMillisecond);

void BM_AutoBackground(benchmark::State& state) {
    const auto& p = pattern();
    for (auto _ : state) {
        auto bg = autoBackgroundFromPoints(p.data(), kPoints);
        if (!bg) state.SkipWithError("no background");
        benchmark::DoNotOptimize(bg);
    }
}
BENCHMARK(BM_AutoBackground)->Unit(benchmark::kMillisecond);

void BM_PeakCandidates(benchmark::State& state) {
    const auto& p = pattern();
    for (auto _ : state) {
        auto c = findPeakCandidates(p.data(), kPoints, kPeaks, 10);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_PeakCandidates)->Unit(benchmark::kMillisecond);

void BM_FitFiftyPeaks(benchmark::State& state) {
    const auto& p = pattern();
    const auto candidates = findPeakCandidates(p.data(), kPoints, kPeaks, 10);
    int fitted = 0;
    for (auto _ : state) {
        fitted = 0;
        for (const PeakCandidateRec& c : *candidates) {
            VLDynamicMatrix fit = fitPseudoVoigtPeak(c);
            fitted += fit ? 1 : 0;
            benchmark::DoNotOptimize(fit);
        }
    }
    state.counters["fitted"] = fitted;
}
BENCHMARK(BM_FitFiftyPeaks)->Unit(benchmark::kMillisecond);

// What one slider move recomputes: smoothing (with the stripped points it
// renews), the automatic background and its stripping, and the peak search
// with the fits, through the measured pattern.
void BM_SmoothStripSearchAndFit(benchmark::State& state) {
    setUpOnce();
    VLPlotSpecs specs;
    auto p =
        std::make_shared<VLObservedPattern>(std::make_shared<const VLPattern::PointList>(pattern()), "bench");
    p->setNumPeakPositionsRequested(kPeaks);
    p->setPeakPositionsThreshold(0.0);
    p->setSmoothData(true);
    std::size_t found = 0;
    for (auto _ : state) {
        p->calculateSmoothing();
        p->autoCalculateBackground();
        p->updateBackground();
        auto peaks = p->findPeakPositionsWithPlotSpecs(specs);
        found = peaks ? peaks->size() : 0;
        benchmark::DoNotOptimize(peaks);
    }
    state.counters["peaks"] = static_cast<double>(found);
}
BENCHMARK(BM_SmoothStripSearchAndFit)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
