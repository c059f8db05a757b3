// Opening a structure file of 400 sites into a document window and drawing
// its simulated pattern: from the open command to the drawn graph (read,
// reflexions, intensities, profile, window, first drawing), headless on the
// offscreen platform. A second row draws an open window again after a replot
// (the graph's full rendering without its cache).
#include "app/VLAppDelegate.h"
#include "app/VLApplication.h"
#include "crystal/VLCrystal.h"
#include "pattern/ModelFactoryDefaults.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "views/graph/VLDiffractionView.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowController.h"

#include "BenchApplication.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

namespace {

constexpr int kSites = 400;

using velmora::bench::Application;

std::unique_ptr<Application> shared;

Application& application() {
    if (!shared) shared = std::make_unique<Application>("bench-400-sites.cif", velmora::bench::randomStructureText(kSites));
    return *shared;
}

void BM_OpenStructureAndDrawPattern(benchmark::State& state) {
    Application& a = application();
    for (auto _ : state) {
        auto document = VLDocumentController::shared().openDocumentWithContentsOfURL(a.path);
        if (!document || !document->windowController()) {
            state.SkipWithError("the file did not open");
            return;
        }
        VLWindowController* window = document->windowController();
        window->resize(1000, 680);
        // The shown window's first turn of the event loop, then its drawing.
        VLDiffractionView* view = window->diffractionView();
        const int before = view->simulationRenderCount();
        QCoreApplication::processEvents();
        if (view->simulationRenderCount() == before) view->repaint();
        if (view->simulationRenderCount() == before) {
            state.SkipWithError("the graph was not drawn");
            return;
        }
        state.PauseTiming();
        if (auto crystal = document->crystalPatterns().front()->crystal())
            state.counters["reflexions"] = static_cast<double>(crystal->refs().size());
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenStructureAndDrawPattern)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReplotAndDrawOpenWindow(benchmark::State& state) {
    Application& a = application();
    const bool shadows = state.range(0) != 0;
    auto document = VLDocumentController::shared().openDocumentWithContentsOfURL(a.path);
    if (!document) {
        state.SkipWithError("the file did not open");
        return;
    }
    VLWindowController* window = document->windowController();
    window->resize(1000, 680);
    QCoreApplication::processEvents();
    VLDiffractionView* view = window->diffractionView();
    if (!shadows) view->setGraphShadow(VLShadow{});
    const int before = view->simulationRenderCount();
    for (auto _ : state) {
        window->requestReplot();
        view->repaint();
    }
    if (view->simulationRenderCount() - before < static_cast<int>(state.iterations()))
        state.SkipWithError("the graph was not drawn each time");
    VLDocumentController::shared().closeAllDocumentsWithoutSaving();
}
BENCHMARK(BM_ReplotAndDrawOpenWindow)->ArgName("shadows")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// The application goes before the program's exit handlers run (Qt's own go then).
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shared.reset();
    return 0;
}
