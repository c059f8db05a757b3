// Reflexion generation and the intensity loop of the diffraction pipeline on
// two crystals built in code: a cubic garnet (I a -3 d, 160 atoms) and a P 1 cell of
// 20 × 21 × 22 Å with 500 atoms at d ≥ 1.0 Å (19,343 reflexions), each also
// with anisotropic displacement on every site. The intensity benchmarks report
// atom·reflexion terms per second. Each runs on one thread and on all cores
// of the shared pool.
#include "core/VectorRoutines.h"
#include "crystal/TWThermalEllipsoidUij.h"
#include "crystal/VLCrystal.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/Dispatch.h"
#include "platform/NumberText.h"
#include "platform/UserDefaults.h"
#include "services/VLAppController.h"

#include "BenchCif.h"
#include "HeadlessServices.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

void setUpServices() {
    setUpHeadlessServices();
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

// The P 1 cell with a tensor of its own on every site.
std::shared_ptr<VLCrystal> anisotropicTriclinicCell() {
    auto c = bigTriclinicCell();
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (const auto& s : c->sites()) {
        const double u12 = 0.004 * (u(rng) - 0.5), u13 = 0.004 * (u(rng) - 0.5), u23 = 0.004 * (u(rng) - 0.5);
        s->setThermalEllipsoid(TWThermalEllipsoidUij::initWithUij(
            makeMatrixRec(0.008 + 0.02 * u(rng), u12, u13, u12, 0.008 + 0.02 * u(rng), u23, u13, u23,
                          0.008 + 0.02 * u(rng))));
    }
    c->setHasEllipsoids(true);
    c->setUseEllipsoids(true);
    return c;
}

// The anisotropic P 1 cell as its CIF text gives it (U tensors, read as a
// file of another program would be): the way a structure reaches the plot.
std::shared_ptr<VLCrystal> anisotropicTriclinicCellFromCif() {
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::string s =
        "data_p1\n_cell_length_a 20\n_cell_length_b 21\n_cell_length_c 22\n_cell_angle_alpha 90\n"
        "_cell_angle_beta 90\n_cell_angle_gamma 90\n_symmetry_space_group_name_H-M 'P 1'\n"
        "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
        "_atom_site_fract_z\n_atom_site_U_iso_or_equiv\n_atom_site_adp_type\n";
    const char* elements[] = {"C", "N", "O", "Si", "Fe"};
    for (int i = 0; i < 500; ++i)
        s += platform::format("%s%d %s %.5f %.5f %.5f 0.02 Uani\n", elements[i % 5], i + 1, elements[i % 5],
                              u(rng), u(rng), u(rng));
    s +=
        "loop_\n_atom_site_aniso_label\n_atom_site_aniso_U_11\n_atom_site_aniso_U_22\n_atom_site_aniso_U_33\n"
        "_atom_site_aniso_U_12\n_atom_site_aniso_U_13\n_atom_site_aniso_U_23\n";
    for (int i = 0; i < 500; ++i)
        s += platform::format("%s%d %.4f %.4f %.4f %.4f %.4f %.4f\n", elements[i % 5], i + 1,
                              0.008 + 0.02 * u(rng), 0.008 + 0.02 * u(rng), 0.008 + 0.02 * u(rng),
                              0.004 * (u(rng) - 0.5), 0.004 * (u(rng) - 0.5), 0.004 * (u(rng) - 0.5));
    return readCifPattern(platform::Bytes(s.begin(), s.end()), 500)->crystal();
}

VLPlotSpecs& plotFor(double dMin) {
    static VLPlotSpecs plot;
    plot.setLambda(0.3); // short enough for every d-spacing asked for
    plot.setDMin(dMin);
    plot.setRestrictNumRefs(false);
    return plot;
}

void generation(benchmark::State& state, std::shared_ptr<VLCrystal> (*make)(), double dMin,
                std::size_t threads) {
    setUpServices();
    auto c = make();
    c->calculateReciprocalCell();
    c->calculateMetricTensor();
    platform::setParallelLoopWidth(threads);
    std::size_t count = 0;
    for (auto _ : state) {
        auto list = c->reflexionsArrayWithMinimumDSpacing(dMin, 0);
        count = list ? list->size() : 0;
        benchmark::DoNotOptimize(count);
    }
    platform::setParallelLoopWidth(0);
    state.counters["reflexions"] = static_cast<double>(count);
}

void intensities(benchmark::State& state, std::shared_ptr<VLCrystal> (*make)(), double dMin,
                 std::size_t threads) {
    setUpServices();
    auto c = make();
    VLPlotSpecs& plot = plotFor(dMin);
    c->diffractForPlot(plot, false, std::nullopt);
    const double terms = static_cast<double>(c->refs().size()) * static_cast<double>(c->numAtomsInCell());
    platform::setParallelLoopWidth(threads);
    for (auto _ : state) c->calculateIntensitiesForPlot(plot);
    platform::setParallelLoopWidth(0);
    state.counters["reflexions"] = static_cast<double>(c->refs().size());
    state.counters["terms/s"] = benchmark::Counter(terms, benchmark::Counter::kIsIterationInvariantRate);
}

// Width 1 is one thread, 0 every worker of the pool.
const bool registered = [] {
    struct Case {
        const char* name;
        void (*run)(benchmark::State&, std::shared_ptr<VLCrystal> (*)(), double, std::size_t);
        std::shared_ptr<VLCrystal> (*make)();
        double dMin;
    };
    const Case cases[] = {
        {"GenerationGarnet", generation, garnet, 0.5},
        {"GenerationTriclinic500", generation, bigTriclinicCell, 1.0},
        {"IntensitiesGarnet", intensities, garnet, 0.5},
        {"IntensitiesGarnetAnisotropic", intensities, anisotropicGarnet, 0.5},
        {"IntensitiesTriclinic500", intensities, bigTriclinicCell, 1.0},
        {"IntensitiesTriclinic500Anisotropic", intensities, anisotropicTriclinicCell, 1.0},
        {"IntensitiesTriclinic500AnisotropicCIF", intensities, anisotropicTriclinicCellFromCif, 1.0}};
    for (const Case& c : cases)
        for (std::size_t threads : {1, 0}) {
            const std::string name = std::string(c.name) + (threads == 1 ? "/one thread" : "/all cores");
            benchmark::RegisterBenchmark(name.c_str(), c.run, c.make, c.dMin, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
