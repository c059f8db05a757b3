// One refinement step of a phase's structure: reflexions at d ≥ 1 Å, their
// intensities and every structural intensity derivative (x, y, z, Uiso, six
// Uij and the occupancy of every site), with (cell 1) or without (cell 0)
// the seven derivatives with the cell and the wavelength ratio from the same
// structure-factor terms, for monoclinic structures in
// P 21/c of 25 and of 100 sites in the asymmetric unit (100 and 400 atoms in
// the cell), on all cores of the shared pool.
#include "core/VectorRoutines.h"
#include "crystal/TWThermalEllipsoid.h"
#include "crystal/VLCrystal.h"
#include "platform/Dispatch.h"
#include "refinement/conversion/RefinementCrystalConversion.h"
#include "refinement/engine/IntensityDerivatives.h"

#include "HeadlessServices.h"

#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <span>
#include <string>

namespace {

// `sites` sites of C, N, O and Fe at random general positions; `volume` Å³ per atom.
std::shared_ptr<VLCrystal> monoclinic(int sites) {
    setUpHeadlessServices();
    auto c = std::make_shared<VLCrystal>();
    c->setSpaceGroupSymbol("P 1 21/c 1");
    const double scale = std::cbrt(sites * 4 * 12.0 / 500.0); // about 12 Å³ per atom
    c->setA(7.0 * scale);
    c->setB(8.5 * scale);
    c->setC(10.5 * scale);
    c->setBeta(105.0);
    c->setAlpha(90.0);
    c->setGamma(90.0);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const char* elements[] = {"C", "N", "O", "Fe"};
    VLCrystal::SiteList list;
    for (int i = 0; i < sites; ++i) {
        const char* e = elements[i % 4];
        auto s = std::make_shared<VLSite>(u(random), u(random), u(random), std::string(e) + std::to_string(i + 1),
                                          VLSite::OccupantList{std::make_shared<VLSiteOccupant>(e, 1.0)});
        s->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(0.01));
        list.push_back(s);
    }
    c->setSites(std::move(list));
    c->calculateReciprocalCell();
    c->calculateMetricTensor();
    return c;
}

void refinementStep(benchmark::State& state) {
    const auto crystal = monoclinic(static_cast<int>(state.range(0)));
    const bool withCell = state.range(1) != 0;
    auto record = createRefinementCrystal(crystal.get());
    // Anisotropic displacement on every site, so that all six Uij derivatives are live.
    for (auto& s : record->sites) {
        s->thermalEllipsoid->isAnisotropic = true;
        s->thermalEllipsoid->uAni = makeMatrixRec(0.01, 0.001, 0.0, 0.001, 0.012, 0.0, 0.0, 0.0, 0.009);
    }
    // d ≥ 1 Å: the wavelength of 2 Å reaches d = 1 Å.
    auto profile = createRefinementProfile(1, VLRadiationType::XRays, 0, 2.0 - 2e-5, 5, 170);
    std::size_t reflexions = 0;
    for (auto _ : state) {
        expandRefinementSites(*record);
        if (!generateRefinementReflexions(*record, *profile)) state.SkipWithError("no reflexions");
        const std::size_t n = record->reflexions.size(), chunk = 32;
        platform::concurrentPerform((n + chunk - 1) / chunk, [&](std::size_t c) {
            std::vector<double> scratch;
            std::vector<velmora::SiteFactorTerms> terms;
            std::vector<SiteIntensityDerivatives> rows(record->sites.size());
            std::array<double, velmora::kIntensityParameterCount> cell{};
            const std::span<double> cellOut = withCell ? std::span<double>(cell) : std::span<double>();
            const std::size_t end = std::min(n, (c + 1) * chunk);
            for (std::size_t i = c * chunk; i < end; ++i) {
                intensityDerivativesForReflexion(*record, record->reflexions[i], *profile, scratch, terms,
                                                 rows, cellOut);
                benchmark::DoNotOptimize(rows.data());
                benchmark::DoNotOptimize(cell.data());
            }
        });
        reflexions = n;
    }
    state.counters["reflexions"] = static_cast<double>(reflexions);
    state.counters["atoms"] = static_cast<double>(record->model.atoms.size());
}
BENCHMARK(refinementStep)
    ->ArgNames({"sites", "cell"})
    ->ArgsProduct({{25, 100}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
