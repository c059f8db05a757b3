// The refinement controller on lead sulphate and the laboratory X-ray
// pattern made in code of BenchAnglesite.h (6,001 points). Rows:
// - iteration: one Levenberg–Marquardt iteration of the controller with the
//   40 parameters of a full refinement (scale, 13 background terms, zero,
//   five widths, asymmetry, a, b, c, 11 coordinates, 5 Uiso): Jacobian over
//   the calculated pattern's spans, normal equations, damped solve, values
//   into the records, reflexions and pattern recomputed;
// - refinement: one cycle of the same parameters from the perturbed start
//   to convergence, covariance and history included;
// - automatic refinement: a new controller loads the perturbed start (the
//   load refines profile terms and background), then runs the rows of the
//   automatic schedule one after the other (scale and B0; zero and cell;
//   B1-B3; the coordinates, heaviest scatterer first; the widths;
//   displacements; B4-B6; asymmetry), each a cycle to convergence, and one
//   cycle of everything.
#include "platform/Dispatch.h"
#include "refinement/engine/VLRefinementMatrices.h"

#include "BenchAnglesite.h"
#include "HeadlessServices.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using velmora::bench::anglesite;

struct Scene {
    velmora::bench::SettingsOnlyHost host;
    std::shared_ptr<VLObservedPattern> observed;
    std::unique_ptr<VLRefinementParametersController> controller;
    VLRefinementSavedCyclePtr start;

    void load(std::shared_ptr<VLCrystal> crystal, VLPattern::PointList points) {
        observed = std::make_shared<VLObservedPattern>(
            std::make_shared<const VLPattern::PointList>(std::move(points)), "");
        controller = velmora::bench::loadAnglesite(host, observed, std::move(crystal));
    }
};

// The instrument and the "measured" pattern of every scene.
struct Experiment {
    std::shared_ptr<VLPlotSpecs> specs;
    VLPattern::PointList measured;
};

const Experiment& experiment() {
    static const Experiment e = [] {
        setUpHeadlessServices();
        return Experiment{velmora::bench::anglesiteInstrument(), velmora::bench::anglesiteMeasurement()};
    }();
    return e;
}

Scene& scene() {
    static Scene s = [] {
        const Experiment& e = experiment();
        Scene t;
        t.host.specs = e.specs;
        t.load(anglesite(0.002), e.measured);
        if (auto found = t.controller->parametersForDictionaryKeys(
                {"Scale", "Background", "Instrument.Zero", "Instrument.GU", "Instrument.GV", "Instrument.GW",
                 "Instrument.LX", "Instrument.LY", "Instrument.Asymmetry", "UnitCell",
                 "FractionalCoordinates", "DisplacementParameters"}))
            t.controller->setControlState(1, *found);
        t.start = VLRefinementSavedCycle::saveParameters(t.controller->parameters());
        return t;
    }();
    return s;
}

void restoreStart(Scene& s) {
    s.start->restoreParameters();
    VLRefinementParameterRefs all;
    for (const auto& p : s.controller->parameters()) all.push_back(p.get());
    s.controller->updateCrystalsAndRecalculateIntensitiesForParameters(all, nullptr);
}

void BM_Iteration(benchmark::State& state, bool parallel) {
    Scene& s = scene();
    platform::setParallelLoopWidth(parallel ? 0 : 1);
    restoreStart(s);
    s.controller->jacobianOfIncludedParameters();
    for (auto _ : state) benchmark::DoNotOptimize(s.controller->leastSquaresIteration(nullptr));
    platform::setParallelLoopWidth(0);
    state.counters["parameters"] = static_cast<double>(s.controller->includedParameters().size());
    state.counters["reflexions"] = static_cast<double>(s.controller->crystals()[0]->reflexions.size());
    state.counters["points"] = s.controller->numObservedPoints();
}

void BM_Refinement(benchmark::State& state, bool parallel) {
    Scene& s = scene();
    platform::setParallelLoopWidth(parallel ? 0 : 1);
    double rwp = 0.0, iterations = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        restoreStart(s);
        s.controller->refinementTimeline()->removeNewerCycles();
        state.ResumeTiming();
        s.controller->leastSquaresCycleWithOptions(true, false, false);
        state.PauseTiming();
        const auto current = s.controller->refinementTimeline()->currentCycle();
        rwp = current ? current->Rwp() : 0.0;
        iterations = current && current->chi2() ? static_cast<double>(current->chi2()->count()) : 0.0;
        state.ResumeTiming();
    }
    platform::setParallelLoopWidth(0);
    state.counters["Rwp"] = rwp;
    state.counters["iterations"] = iterations;
}

void BM_AutomaticRefinement(benchmark::State& state, bool parallel) {
    const Experiment& e = experiment();
    platform::setParallelLoopWidth(parallel ? 0 : 1);
    double rwp = 0.0, cycles = 0.0;
    for (auto _ : state) {
        // A new controller, as for a refinement opened afresh: the load (which
        // refines profile terms and background itself) is part of the time.
        auto s = std::make_unique<Scene>();
        s->host.specs = e.specs;
        s->load(anglesite(0.002), e.measured);
        s->controller->startRefinement();
        s->controller->autoLeastSquaresCycles();
        s->controller->leastSquaresCycle();
        s->controller->finishedRefinement();
        state.PauseTiming();
        const auto current = s->controller->refinementTimeline()->currentCycle();
        rwp = current ? current->Rwp() : 0.0;
        cycles = static_cast<double>(s->controller->refinementTimeline()->count());
        s.reset();
        state.ResumeTiming();
    }
    platform::setParallelLoopWidth(0);
    state.counters["Rwp"] = rwp;
    state.counters["saved cycles"] = cycles;
}

[[maybe_unused]] const bool registered = [] {
    for (bool parallel : {false, true}) {
        const std::string threads = parallel ? "all cores" : "one thread";
        benchmark::RegisterBenchmark(("Controller/iteration/PbSO4 X-ray/" + threads).c_str(),
                                     [parallel](benchmark::State& st) { BM_Iteration(st, parallel); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("Controller/refinement to convergence/PbSO4 X-ray/" + threads).c_str(),
                                     [parallel](benchmark::State& st) { BM_Refinement(st, parallel); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
        benchmark::RegisterBenchmark(("Controller/automatic refinement/PbSO4 X-ray/" + threads).c_str(),
                                     [parallel](benchmark::State& st) { BM_AutomaticRefinement(st, parallel); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
