// Reflexion generation and the intensity loop of the diffraction pipeline on
// two crystals built in code: a cubic garnet (I a -3 d, 160 atoms) and a P 1 cell of
// 20 × 21 × 22 Å with 500 atoms at d ≥ 1.0 Å. The intensity benchmarks report
// atom·reflexion terms per second; "threads" 1 runs the loops on one thread.
#include "app/services/VLAppController.h"
#include "core/VectorRoutines.h"
#include "crystal/TWThermalEllipsoidUij.h"
#include "crystal/VLCrystal.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

void setUpServices() {
    static bool done = false;
    if (done) return;
    done = true;
    platform::MainQueue::bindToCurrentThread();
    platform::UserDefaults::useInMemoryStore();
    VLAppController::registerFactoryDefaults();
    VLAppController::setAppController(
        std::make_shared<VLAppController>(std::make_shared<VLHeadlessBackend>()));
}

std::shared_ptr<VLSite> site(const char* symbol, double x, double y, double z) {
    return std::make_shared<VLSite>(x, y, z, symbol,
                                    VLSite::OccupantList{std::make_shared<VLSiteOccupant>(symbol, 1.0)});
}

// Grossular garnet, Ca3Al2Si3O12: 160 atoms in the cell of I a -3 d.
std::shared_ptr<VLCrystal> garnet() {
    auto c = std::make_shared<VLCrystal>();
    c->setSpaceGroupSymbol("I a -3 d");
    for (auto set : {&VLCrystal::setA, &VLCrystal::setB, &VLCrystal::setC}) ((*c).*set)(11.85);
    c->setSites({site("Ca", 0.125, 0.0, 0.25), site("Al", 0.0, 0.0, 0.0), site("Si", 0.375, 0.0, 0.25),
                 site("O", -0.0385, 0.0449, 0.1514)});
    c->generateGepsFromSpacegroup();
    c->generateUnitCell();
    return c;
}

// The garnet with anisotropic displacement on every site: each of the 160
// atoms carries its own rotated tensor.
std::shared_ptr<VLCrystal> anisotropicGarnet() {
    auto c = garnet();
    for (const auto& s : c->sites())
        s->setThermalEllipsoid(TWThermalEllipsoidUij::initWithUij(makeMatrixRec(0.010, 0.002, 0.001, 0.002, 0.012,
                                                                                -0.001, 0.001, -0.001, 0.009)));
    c->setHasEllipsoids(true);
    c->setUseEllipsoids(true);
    return c;
}

std::shared_ptr<VLCrystal> bigTriclinicCell() {
    auto c = std::make_shared<VLCrystal>();
    c->setA(20.0);
    c->setB(21.0);
    c->setC(22.0);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const char* elements[] = {"C", "N", "O", "Si", "Fe"};
    VLCrystal::SiteList sites;
    for (int i = 0; i < 500; ++i) sites.push_back(site(elements[i % 5], u(rng), u(rng), u(rng)));
    c->setSites(sites);
    c->generateGepsFromSpacegroup();
    c->generateUnitCell();
    return c;
}

VLPlotSpecs& plotFor(double dMin) {
    static VLPlotSpecs plot;
    plot.setLambda(0.3); // short enough for every d-spacing asked for
    plot.setDMin(dMin);
    plot.setRestrictNumRefs(false);
    return plot;
}

void generation(benchmark::State& state, std::shared_ptr<VLCrystal> (*make)(), double dMin) {
    setUpServices();
    auto c = make();
    c->calculateReciprocalCell();
    c->calculateMetricTensor();
    platform::setParallelLoopWidth(static_cast<std::size_t>(state.range(0)));
    std::size_t count = 0;
    for (auto _ : state) {
        auto list = c->reflexionsArrayWithMinimumDSpacing(dMin, 0);
        count = list ? list->size() : 0;
        benchmark::DoNotOptimize(count);
    }
    platform::setParallelLoopWidth(0);
    state.counters["reflexions"] = static_cast<double>(count);
}

void intensities(benchmark::State& state, std::shared_ptr<VLCrystal> (*make)(), double dMin) {
    setUpServices();
    auto c = make();
    VLPlotSpecs& plot = plotFor(dMin);
    c->diffractForPlot(plot, false, std::nullopt);
    const double terms = static_cast<double>(c->refs().size()) * static_cast<double>(c->numAtomsInCell());
    platform::setParallelLoopWidth(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) c->calculateIntensitiesForPlot(plot);
    platform::setParallelLoopWidth(0);
    state.counters["reflexions"] = static_cast<double>(c->refs().size());
    state.counters["terms/s"] = benchmark::Counter(terms, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_GenerationGarnet(benchmark::State& s) {
    generation(s, garnet, 0.5);
}
void BM_GenerationTriclinic500(benchmark::State& s) {
    generation(s, bigTriclinicCell, 1.0);
}
void BM_IntensitiesGarnet(benchmark::State& s) {
    intensities(s, garnet, 0.5);
}
void BM_IntensitiesGarnetAnisotropic(benchmark::State& s) {
    intensities(s, anisotropicGarnet, 0.5);
}
void BM_IntensitiesTriclinic500(benchmark::State& s) {
    intensities(s, bigTriclinicCell, 1.0);
}

} // namespace

BENCHMARK(BM_GenerationGarnet)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_GenerationTriclinic500)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_IntensitiesGarnet)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_IntensitiesGarnetAnisotropic)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_IntensitiesTriclinic500)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
