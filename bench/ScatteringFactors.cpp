// The per-reflexion evaluations of the simulation: form factors and
// temperature factors, over a range of d-spacings.
#include "crystal/TWAnisotropicThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoidUij.h"
#include "crystal/VLAtomicScatteringFactor.h"
#include "core/VectorRoutines.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

std::vector<double> dSpacings() {
    std::vector<double> d;
    for (int i = 1; i <= 1000; ++i) d.push_back(10.0 / i); // s = 0.05 to 50 Å^-1
    return d;
}

VLAtomicScatteringFactor ironLike() {
    VLAtomicScatteringFactor f;
    const double x[9] = {11.77, 4.761, 7.357, 0.307, 3.522, 15.35, 2.305, 76.88, 1.037};
    for (int i = 0; i < 9; ++i) f.setXLo(i, x[i]);
    const double e[10] = {0.39, 0.27, 1.27, 2.04, 1.70, 7.60, 2.31, 29.97, 1.48, 86.23};
    for (int i = 0; i < 10; ++i) f.setELo(i, e[i]), f.setEHi(i, e[i]);
    f.setHasXLo(true);
    f.setHasELo(true);
    f.setHasEHi(true);
    return f;
}

void BM_XRayFormFactor(benchmark::State& state) {
    const auto d = dSpacings();
    const VLAtomicScatteringFactor f = ironLike();
    for (auto _ : state)
        for (double v : d) benchmark::DoNotOptimize(f.xrayScatteringFactorForDSpacing(v));
    state.SetItemsProcessed(state.iterations() * static_cast<long>(d.size()));
}
BENCHMARK(BM_XRayFormFactor);

void BM_ElectronAmplitude(benchmark::State& state) {
    const auto d = dSpacings();
    const VLAtomicScatteringFactor f = ironLike();
    for (auto _ : state)
        for (double v : d) benchmark::DoNotOptimize(f.electronScatteringAmplitudeForDSpacing(v));
    state.SetItemsProcessed(state.iterations() * static_cast<long>(d.size()));
}
BENCHMARK(BM_ElectronAmplitude);

void BM_TemperatureFactorUForm(benchmark::State& state) {
    auto e =
        TWThermalEllipsoidUij::initWithUij(makeSymmetricMatrixRec(0.01, 0.02, 0.03, 0.001, 0.002, 0.003));
    int h = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(e->temperatureFactorWithH(h % 7, h % 5, h % 3, 1.0, 0.2, 0.15, 0.1));
        ++h;
    }
}
BENCHMARK(BM_TemperatureFactorUForm);

void BM_TemperatureFactorBetaForm(benchmark::State& state) {
    auto e = TWAnisotropicThermalEllipsoid::initWithBetaij(
        makeSymmetricMatrixRec(0.01, 0.02, 0.03, 0.001, 0.002, 0.003));
    int h = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(e->temperatureFactorWithH(h % 7, h % 5, h % 3, 1.0, 0, 0, 0));
        ++h;
    }
}
BENCHMARK(BM_TemperatureFactorBetaForm);

} // namespace

BENCHMARK_MAIN();
