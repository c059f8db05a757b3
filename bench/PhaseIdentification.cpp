// The phase-identification database: mapping and indexing a file of 100,000
// synthetic entries (random cells, 20 reflexions each), a search of it with
// 20 fitted peaks on one thread and on all cores, and building entries from
// crystals (the reflexions simulated, merged and the strongest kept) on all cores.
#include "services/VLAppController.h"
#include "crystal/VLCrystal.h"
#include "formats/StructureTextWriters.h"
#include "formats/VLFileImporter.h"
#include "pattern/VLPlotSpecs.h"
#include "phaseid/VLDatabaseController.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "platform/NumberText.h"
#include "platform/UserDefaults.h"

#include "HeadlessServices.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <unistd.h>

namespace {

constexpr int kEntries = 100000;

// The search and the build log every step: drop the recorded lines between runs.
void forgetLog() {
    platform::MainQueue::drain();
    if (auto* headless = dynamic_cast<VLHeadlessBackend*>(&VLAppController::appController()->backend()))
        headless->clear();
}
constexpr int kReflexions = 20;

struct SyntheticDatabase {
    std::string folder, path;
    std::vector<VLPhasePeak> peaksOfEntry7; // the 20 reflexions of one entry, as fitted peaks
    ~SyntheticDatabase() {
        ::unlink(path.c_str());
        ::rmdir(folder.c_str());
    }
};

// d of (h k l) in an orthorhombic cell.
double dSpacing(double a, double b, double c, int h, int k, int l) {
    return 1.0 / std::sqrt(h * h / (a * a) + k * k / (b * b) + l * l / (c * c));
}

const SyntheticDatabase& database() {
    static const SyntheticDatabase db = [] {
        setUpHeadlessServices();
        SyntheticDatabase s;
        s.folder = platform::temporaryDirectory() + "/phase-bench";
        platform::makeDirectories(s.folder);
        s.path = s.folder + "/PhaseID.data";
        static const char* const kFormulae[] = {"SiO2", "Al2O3", "NaCl", "CaCO3", "Fe2O3", "TiO2", "MgO", "KCl"};
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> edge(3.0, 15.0), unit(0.0, 1.0);
        std::uniform_int_distribution<int> index(0, 4);
        VLDatabaseController::EntryList entries;
        entries.reserve(kEntries);
        for (int n = 0; n < kEntries; ++n) {
            auto e = std::make_shared<VLDatabaseObject>();
            e->title = platform::format("Synthetic phase %06d", n);
            e->formula = kFormulae[n % 8];
            e->spaceGroupSymbol = "P m m m";
            e->a = edge(rng);
            e->b = edge(rng);
            e->c = edge(rng);
            e->alpha = e->beta = e->gamma = 90.0;
            e->density = 3000.0;
            VLDatabaseObject::Reflexions refs;
            for (int r = 0; r < kReflexions; ++r) {
                int h = index(rng), k = index(rng), l = index(rng);
                if (h + k + l == 0) h = 1;
                refs.emplace_back(h, k, l, dSpacing(e->a, e->b, e->c, h, k, l), r == 0 ? 1.0 : unit(rng));
            }
            std::sort(refs.begin(), refs.end(), [](const auto& x, const auto& y) { return x.dSpacing() > y.dSpacing(); });
            if (n == 7)
                for (const auto& r : refs) s.peaksOfEntry7.push_back({r.dSpacing(), r.relativeIntensity()});
            e->xRayRefs = std::move(refs);
            entries.push_back(std::move(e));
        }
        platform::Bytes file = VLDatabaseController::headerForCount(kEntries);
        const platform::Bytes list = VLDatabaseController::dataForArray(entries);
        file.insert(file.end(), list.begin(), list.end());
        platform::writeFileAtomically(s.path, file);
        return s;
    }();
    return db;
}

void BM_MapAndIndex(benchmark::State& state) {
    const SyntheticDatabase& db = database();
    for (auto _ : state) {
        std::optional<platform::MappedFile> file = platform::MappedFile::open(db.path);
        auto snapshot = VLDatabaseSnapshot::fromMappedFile(std::move(*file));
        if (snapshot->count() != static_cast<std::uint64_t>(kEntries)) state.SkipWithError("index incomplete");
        benchmark::DoNotOptimize(snapshot.get());
    }
}

// Width 1 is one thread, 0 every worker of the pool.
void BM_Search(benchmark::State& state, std::size_t threads) {
    const SyntheticDatabase& db = database();
    platform::UserDefaults::standard().removeObject(VLDatabaseController::kFilePathKey);
    VLDatabaseController controller({db.folder + "/user/PhaseID.data", db.path, ""});
    platform::setParallelLoopWidth(threads);
    for (auto _ : state) {
        auto fits = controller.matchPeaks(db.peaksOfEntry7, {0.5, 20.0}, std::nullopt, 0.01, true, false, false);
        if (!fits || fits->empty()) state.SkipWithError("nothing found");
        benchmark::DoNotOptimize(fits->data());
        state.PauseTiming();
        forgetLog();
        state.ResumeTiming();
    }
    platform::setParallelLoopWidth(0);
}

// A few small structures of varied cells, built in code.
std::vector<std::shared_ptr<VLCrystal>> crystals(int count) {
    static const char* const kSymbols[] = {"F m -3 m", "P m -3 m", "I 4/m m m", "P 63/m m c", "P n m a", "P 1 21/c 1"};
    static const char* const kElements[] = {"Na", "Cl", "Si", "O", "Fe", "Ca", "Mg", "Al"};
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0), edge(4.0, 9.0);
    std::vector<std::shared_ptr<VLCrystal>> list;
    for (int n = 0; n < count; ++n) {
        auto c = std::make_shared<VLCrystal>();
        const std::string symbol = kSymbols[n % 6];
        const double a = edge(rng), b = edge(rng), cc = edge(rng);
        c->setSpaceGroupSymbol(symbol);
        c->setA(a);
        c->setB(symbol.find("m -3") != std::string::npos ? a : (symbol[0] == 'I' || symbol[2] == '6' ? a : b));
        c->setC(symbol.find("m -3") != std::string::npos ? a : cc);
        c->setAlpha(90);
        c->setBeta(symbol == "P 1 21/c 1" ? 100 : 90);
        c->setGamma(symbol == "P 63/m m c" ? 120 : 90);
        VLCrystal::SiteList sites;
        for (int s = 0; s < 4; ++s)
            sites.push_back(std::make_shared<VLSite>(unit(rng), unit(rng), unit(rng), platform::format("X%d", s),
                                                     std::vector<std::shared_ptr<VLSiteOccupant>>{std::make_shared<VLSiteOccupant>(
                                                         kElements[(n + s) % 8], 1.0)}));
        c->setSites(std::move(sites));
        c->generateGepsFromSpacegroup();
        c->generateUnitCell();
        list.push_back(c);
    }
    return list;
}

void BM_BuildFromCrystals(benchmark::State& state) {
    setUpHeadlessServices();
    const int count = 200;
    const std::vector<std::shared_ptr<VLCrystal>> list = crystals(count);
    platform::UserDefaults::standard().removeObject(VLDatabaseController::kFilePathKey);
    VLDatabaseController controller({platform::temporaryDirectory() + "/none/PhaseID.data", "", ""});
    VLPlotSpecs plot;
    plot.setMaxNumRefs(1000);
    plot.setRestrictNumRefs(true);
    for (auto _ : state) {
        std::vector<std::shared_ptr<VLDatabaseObject>> entries(count);
        platform::concurrentPerform(count, [&](std::size_t i) {
            auto crystal = list[i]->copy();
            entries[i] = controller.databaseObjectForCrystal(*crystal, plot);
        });
        benchmark::DoNotOptimize(entries.data());
        state.PauseTiming();
        forgetLog();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The same 200 structures as TWTX files, read through the importer in two batches of 100.
void BM_BuildFromFiles(benchmark::State& state) {
    setUpHeadlessServices();
    VLFileImporter::setConsoleHandler([](const std::string&) {});
    const int count = 200;
    const std::vector<std::shared_ptr<VLCrystal>> list = crystals(count);
    const std::string folder = platform::temporaryDirectory() + "/phase-bench-files";
    platform::makeDirectories(folder);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        paths.push_back(folder + platform::format("/structure%03d.twtx", i));
        velmora::writeTWTXToURL(*list[static_cast<std::size_t>(i)], paths.back(), platform::format("Structure %d", i));
    }
    platform::UserDefaults::standard().removeObject(VLDatabaseController::kFilePathKey);
    VLDatabaseController controller({platform::temporaryDirectory() + "/none/PhaseID.data", "", ""});
    for (auto _ : state) {
        std::size_t made = 0;
        for (std::size_t first = 0; first < paths.size(); first += VLDatabaseController::kBatchSize) {
            const std::vector<std::string> batch(paths.begin() + static_cast<std::ptrdiff_t>(first),
                                                 paths.begin() + static_cast<std::ptrdiff_t>(first + VLDatabaseController::kBatchSize));
            made += controller.databaseObjectsForFileURLs(batch).size();
        }
        if (made == 0) state.SkipWithError("no entry made");
        state.PauseTiming();
        forgetLog();
        state.ResumeTiming();
    }
    for (const std::string& p : paths) ::unlink(p.c_str());
    ::rmdir(folder.c_str());
    state.SetItemsProcessed(state.iterations() * count);
}

const bool registered = [] {
    benchmark::RegisterBenchmark("PhaseDatabase/map and index 100000 entries", BM_MapAndIndex)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PhaseDatabase/search 100000 entries, 20 peaks, one thread", BM_Search, 1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("PhaseDatabase/search 100000 entries, 20 peaks, all cores", BM_Search, 0)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("PhaseDatabase/build 200 entries from crystals", BM_BuildFromCrystals)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("PhaseDatabase/build 200 entries from TWTX files", BM_BuildFromFiles)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    return true;
}();

} // namespace

BENCHMARK_MAIN();
