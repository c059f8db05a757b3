// An edit in the simulation pane to the redrawn graph, for a crystal of 400
// sites: a new cell edge typed into the pane's field (the binding sets the
// crystal, the pane recomputes the selected pattern in fast mode and asks
// for a replot), then the graph drawn. Rows for the cell edge (reflexions,
// intensities and profile anew) and for the wavelength (re-profiling all
// visible crystal patterns).
#include "panes/simulation/VLSimulationController.h"
#include "views/graph/VLDiffractionView.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowController.h"

#include "BenchApplication.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDoubleSpinBox>

#include <memory>

namespace {

constexpr int kSites = 400;

using velmora::bench::Application;

std::unique_ptr<Application> shared;

Application& application() {
    if (!shared) shared = std::make_unique<Application>("bench-pane-400-sites.cif", velmora::bench::randomStructureText(kSites));
    return *shared;
}

void BM_PaneEditToDrawnGraph(benchmark::State& state) {
    Application& a = application();
    const char* fieldName = state.range(0) == 0 ? "a" : "lambda";
    const double values[2] = {state.range(0) == 0 ? 15.2 : 1.5406, state.range(0) == 0 ? 15.3 : 1.5418};
    auto document = VLDocumentController::shared().openDocumentWithContentsOfURL(a.path);
    if (!document || !document->windowController() || document->crystalPatterns().empty()) {
        state.SkipWithError("the file did not open");
        return;
    }
    VLWindowController* window = document->windowController();
    window->resize(1200, 720);
    window->selectPatterns({document->crystalPatterns().front()});
    QCoreApplication::processEvents();
    auto* field = window->simulationController()->view()->findChild<QDoubleSpinBox*>(fieldName);
    VLDiffractionView* view = window->diffractionView();
    if (!field) {
        state.SkipWithError("no field");
        return;
    }
    int i = 0;
    const int before = view->simulationRenderCount();
    for (auto _ : state) {
        field->setValue(values[++i % 2]);
        view->repaint();
    }
    if (view->simulationRenderCount() - before < static_cast<int>(state.iterations()))
        state.SkipWithError("the graph was not drawn each time");
    VLDocumentController::shared().closeAllDocumentsWithoutSaving();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_PaneEditToDrawnGraph)->ArgName("wavelength")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
