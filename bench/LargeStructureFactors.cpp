// Structure factors of a structure too large for phase tables: a P 1 cell
// whose atoms times index range pass the kernel's table limit.
//
// Kernel sums on one thread over 1,000 reflexions of the sphere |hkl| ≤ 8 and
// 50,000 atoms: with tables, term by term with a sine and a cosine (what a
// single sum without tables does), and walked from each reflexion to the next.
// Then the whole list computation on all cores for 200,000 atoms and 7,000
// reflexions (d ≥ 4 Å in a 60 Å cube): past the table limit it walks; the
// same with the limit raised so that it uses 154 MB of tables.
// Each reports atom·reflexion terms per second.
#include "core/StructureFactorKernel.h"
#include "core/StructureFactors.h"
#include "core/VectorRoutines.h"
#include "platform/Dispatch.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

std::vector<StructureFactorKernel::AtomPosition> randomPositions(std::size_t n) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<StructureFactorKernel::AtomPosition> p(n);
    for (auto& a : p) a = {u(rng), u(rng), u(rng)};
    return p;
}

// One of each pair ±(h k l) with h² + k² + l² ≤ radius², by h, k, l (the
// kernel sums take them in this order; the list computation chooses its own).
std::vector<IntVectorRec> halfSphere(int radius, std::size_t count) {
    std::vector<IntVectorRec> out;
    for (int h = 0; h <= radius; ++h)
        for (int k = -radius; k <= radius; ++k)
            for (int l = -radius; l <= radius; ++l) {
                if (h * h + k * k + l * l > radius * radius || (h == 0 && (k < 0 || (k == 0 && l <= 0))))
                    continue;
                if (out.size() < count) out.push_back(makeIntVectorRec(h, k, l));
            }
    return out;
}

enum class Way { Tables, TermByTerm, Walk };

void kernelSums(benchmark::State& state, Way way) {
    const std::size_t atoms = 50000;
    const std::vector<IntVectorRec> planes = halfSphere(8, 1000);
    const StructureFactorKernel kernel(randomPositions(atoms), 8, 8, 8,
                                       way == Way::Tables ? StructureFactorKernel::kTableLimit : 0);
    const std::vector<double> amplitude(atoms, 1.0);
    platform::setParallelLoopWidth(1);
    for (auto _ : state) {
        double total = 0.0;
        StructureFactorKernel::Walk walk(kernel);
        for (const IntVectorRec& p : planes) {
            double re = 0.0, im = 0.0;
            if (way == Way::Walk)
                walk.weightedSum(p.h, p.k, p.l, amplitude.data(), re, im);
            else
                kernel.weightedSum(p.h, p.k, p.l, amplitude.data(), re, im);
            total += re * re + im * im;
        }
        benchmark::DoNotOptimize(total);
    }
    platform::setParallelLoopWidth(0);
    state.counters["terms/s"] = benchmark::Counter(static_cast<double>(atoms * planes.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void hugeList(benchmark::State& state, std::size_t tableLimit) {
    const double cell = 60.0, dMin = 4.0;
    velmora::StructureModel model;
    model.volume = cell * cell * cell;
    velmora::ScatteringCoefficients carbon;
    carbon.hasXLo = true;
    const double c[9] = {2.31, 20.8439, 1.02, 10.2075, 1.5886, 0.5687, 0.865, 51.6512, 0.2156};
    for (int i = 0; i < 9; ++i) carbon.xLo[i] = c[i];
    model.factors = {carbon};
    velmora::StructureModel::Site site;
    site.occupants = {{1.0, 0}};
    site.displacement.kind = velmora::Displacement::Kind::Isotropic;
    site.displacement.bIso = 1.0;
    model.sites = {site};
    for (const auto& p : randomPositions(200000))
        model.atoms.push_back({p.x, p.y, p.z, 0, {1, 0, 0, 0, 1, 0, 0, 0, 1}});
    const int radius = static_cast<int>(cell / dMin);
    std::vector<velmora::ReflexionRec> list;
    for (const IntVectorRec& p : halfSphere(radius, 1u << 30))
        list.push_back({p, 2, cell / std::sqrt(double(p.h * p.h + p.k * p.k + p.l * p.l))});
    const std::vector<double> weights(list.size(), 2.0);
    velmora::Instrument instrument;
    instrument.lambda = 1.5406;
    for (auto _ : state) {
        auto values = velmora::computeStructureFactors(model, instrument, list, weights, tableLimit);
        benchmark::DoNotOptimize(values.data());
    }
    state.counters["reflexions"] = static_cast<double>(list.size());
    state.counters["terms/s"] = benchmark::Counter(static_cast<double>(model.atoms.size() * list.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

const bool registered = [] {
    benchmark::RegisterBenchmark("KernelSums50000/tables", kernelSums, Way::Tables)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("KernelSums50000/term by term", kernelSums, Way::TermByTerm)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("KernelSums50000/walk", kernelSums, Way::Walk)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("HugeList200000/walk", hugeList, StructureFactorKernel::kTableLimit)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("HugeList200000/tables", hugeList, std::size_t{1} << 25)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    return true;
}();

} // namespace

BENCHMARK_MAIN();
