// Saving and opening a document of 50 measured patterns of 10,000 points
// each and a crystal pattern of a 500-site crystal (with its reflexions),
// with the patterns written in parallel and one after the other, and the
// undo snapshot of one pattern (copy and write).
#include "services/VLAppController.h"
#include "crystal/VLCrystal.h"
#include "formats/VLFileImporter.h"
#include "formats/VLDocumentExporter.h"
#include "formats/VLDocumentImporter.h"
#include "pattern/DocumentModel.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"

#include "HeadlessServices.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

constexpr int kPatterns = 50;
constexpr int kPoints = 10000;
constexpr int kSites = 500;

// Each benchmark calls this before it first asks for document(), so the services are up when the
// document is built. The empty handler discards console messages.
void setUpOnce() {
    setUpHeadlessServices();
    VLFileImporter::setConsoleHandler([](const std::string&) {});
}

// The seed is fixed, so repeated runs of one build time the same crystal. The cell, space group
// and sites are all set before the two generate calls at the end.
std::shared_ptr<VLCrystal> crystalOf500Sites() {
    static const char* const kElements[] = {"C", "N", "O", "Fe", "Si", "Al", "Ca", "Mg"};
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto c = std::make_shared<VLCrystal>();
    c->setA(20.0);
    c->setB(22.0);
    c->setC(25.0);
    c->setBeta(95.0);
    c->calculateReciprocalCell();
    c->calculateMetricTensor();
    c->setSpaceGroupSymbol("P 1");
    VLCrystal::SiteList sites;
    for (int i = 0; i < kSites; ++i) {
        const char* element = kElements[i % 8];
        // Labels carry a running number, which keeps them distinct although the eight elements
        // repeat: i = 0 gives C1 and i = 8 gives C9.
        auto site =
            std::make_shared<VLSite>(unit(rng), unit(rng), unit(rng), element + std::to_string(i + 1),
                                     VLSite::OccupantList{std::make_shared<VLSiteOccupant>(element, 1.0)});
        sites.push_back(site);
    }
    c->setSites(std::move(sites));
    c->generateGepsFromSpacegroup();
    c->generateUnitCell();
    return c;
}

std::unique_ptr<velmora::DocumentModel> largeDocument() {
    auto doc = std::make_unique<velmora::DocumentModel>();
    VLPattern::PatternList contents;
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 3.0);
    for (int k = 0; k < kPatterns; ++k) {
        auto points = std::make_shared<VLPattern::PointList>(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            // x runs from 5.00 to 104.99. Scan k has one peak at 20 + k, so the 50 peaks lie
            // between 20 and 69, all inside the range. For k = 0 the top is at i = 1500, where the
            // value is 100 + 400 = 500 plus noise; ten points further on, the peak part has fallen
            // to 400/e, about 147.
            const double x = 5.0 + 0.01 * i;
            (*points)[i] = {x, 100.0 + 400.0 * std::exp(-std::pow((x - 20.0 - k) / 0.1, 2)) + noise(rng)};
        }
        contents.push_back(std::make_shared<VLObservedPattern>(points, "Scan " + std::to_string(k + 1)));
    }
    auto crystal = std::make_shared<VLCrystalPattern>();
    crystal->setTitle("Crystal of 500 sites");
    crystal->setCrystal(crystalOf500Sites());
    // Done before the pattern joins the document, so its reflexions are there to be saved and
    // counted.
    crystal->prepareForPlot(*doc->plotSpecs(), false);
    // Must stay the last entry: the opening and snapshot benchmarks reach the crystal pattern
    // through contents().back().
    contents.push_back(crystal);
    doc->setContents(std::move(contents));
    return doc;
}

// Built on the first call and then shared by all the benchmarks here, which read it through a
// const reference. They call it outside their timed loops, so building it is not measured.
const velmora::DocumentModel& document() {
    static std::unique_ptr<velmora::DocumentModel> doc = largeDocument();
    return *doc;
}

void BM_SaveDocument(benchmark::State& state, bool parallel) {
    setUpOnce();
    const velmora::DocumentModel& doc = document();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::optional<platform::Bytes> data =
            VLDocumentExporter::dataForDocument(doc, VLDocumentExporter::Options{parallel});
        bytes = data->size();
        benchmark::DoNotOptimize(data->data());
    }
    // Whole thousands only: 1,234,567 bytes reads as 1234 kB.
    state.SetLabel(std::to_string(bytes / 1000) + " kB");
    // The library expects the total over all iterations, hence the product; it derives the rate
    // from it.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_OpenDocument(benchmark::State& state) {
    setUpOnce();
    const platform::Bytes data = *VLDocumentExporter::dataForDocument(document());
    // Counted in the document in memory, not in the one read back, and used only for the label.
    std::size_t refs = document().contents().back()->crystal()->refs().size();
    for (auto _ : state) {
        VLDocumentImporter in(data);
        if (!in.importData()) state.SkipWithError("not read");
        benchmark::DoNotOptimize(in.patterns()->data());
    }
    state.SetLabel(std::to_string(refs) + " reflexions profiled while opening");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_SnapshotOfCrystal(benchmark::State& state) {
    setUpOnce();
    const velmora::DocumentModel& doc = document();
    // The list shares the document's pattern by pointer, so the copying is left to the snapshot
    // call inside the timed loop.
    const VLPattern::PatternList one{doc.contents().back()};
    for (auto _ : state) {
        velmora::DocumentSnapshot copy = VLDocumentExporter::snapshotOfDocument(doc, one);
        std::optional<platform::Bytes> data = VLDocumentExporter::dataForSnapshot(copy);
        benchmark::DoNotOptimize(data->data());
    }
}

// The initializer runs before main, so the benchmarks are registered by the time the library looks
// for them; the value itself carries no information.
const bool registered = [] {
    benchmark::RegisterBenchmark("SaveDocument/patterns in parallel", BM_SaveDocument, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SaveDocument/patterns one by one", BM_SaveDocument, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("OpenDocument", BM_OpenDocument)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("UndoSnapshot/crystal pattern, copy and write", BM_SnapshotOfCrystal)
        ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace

BENCHMARK_MAIN();
