// The refinement driven through the real document window, as a user drives
// it: lead sulphate and its laboratory X-ray pattern (BenchAnglesite.h, the
// same as the controller's benchmark) in a new document window of the
// default size, shown on a display (an X server; under Xvfb on a machine
// without one), both patterns selected, the pseudo-Voigt profile and the
// whole pattern as fitting range chosen in the setup. Timed: a click on Load
// Parameters and one on Auto Refine, each waited for until the pane is ready
// again, and the window's drawing of the result. The second row then clicks
// Run Cycle too, the work of the controller's automatic refinement row
// (bench_RefinementController), which this benchmark is measured against.
#include "panes/inspector/VLInspectorController.h"
#include "refinement/ui/VLRefinementController.h"
#include "refinement/ui/VLRefinementParametersView.h"
#include "views/graph/VLDiffractionView.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowController.h"

#include "BenchAnglesite.h"
#include "BenchApplication.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

using velmora::bench::Application;

std::unique_ptr<Application> shared;
VLPattern::PointList measured;

Application& application() {
    if (!shared) {
        shared = std::make_unique<Application>("bench-refinement-window.txt", "");
        measured = velmora::bench::anglesiteMeasurement();
    }
    return *shared;
}

// Runs the event loop until the condition holds.
void runUntil(const std::function<bool()>& done) {
    if (done()) return;
    QEventLoop loop;
    QTimer poll;
    poll.callOnTimeout([&] {
        if (done()) loop.quit();
    });
    poll.start(1);
    loop.exec();
}

void BM_LoadAndAutoRefine(benchmark::State& state, bool runCycle) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("needs a display (run under Xvfb)");
        return;
    }
    application();
    double rwp = 0.0, drawings = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto document = VLDocumentController::shared().newDocument();
        VLWindowController* window = document ? document->windowController() : nullptr;
        if (!window) {
            state.SkipWithError("no document window");
            return;
        }
        const auto specs = window->plotSpecs();
        const auto instrument = velmora::bench::anglesiteInstrument();
        specs->setSimulationType(instrument->simulationType());
        specs->setLambda(instrument->lambda());
        specs->setLambda2(instrument->lambda2());
        specs->setLambdaRatio(instrument->lambdaRatio());
        specs->setMonochromatic(instrument->monochromatic());
        window->show();
        window->showInspector(true);
        auto crystal = std::make_shared<VLCrystalPattern>();
        crystal->setTitle("Anglesite");
        crystal->setCrystal(velmora::bench::anglesite(0.002));
        auto observed =
            std::make_shared<VLObservedPattern>(std::make_shared<const VLPattern::PointList>(measured), "PbSO4");
        observed->setVisible(true);
        window->addPattern(crystal);
        window->addPattern(observed);
        window->recalculateAndReplot();
        window->selectPatterns({observed, crystal});
        window->inspectorController()->refinementTabClicked();
        VLRefinementParametersView* pane = window->refinementController()->parametersView();
        pane->didChangePeakProfileType("Pseudo-Voigt");
        pane->setRefinementRangeWithObservedPattern();
        VLDiffractionView* graph = window->diffractionView();
        runUntil([&] { return graph->simulationRenderCount() > 0; });
        auto settled = [&] {
            return pane->pendingTasks() == 0 && pane->refinementMode() == VLRefinementMode::ReadyForCycle;
        };
        const int drawnBefore = graph->simulationRenderCount();
        state.ResumeTiming();

        pane->loadButton()->click();
        runUntil(settled);
        pane->autoRefineButton()->click();
        runUntil(settled);
        if (runCycle) {
            pane->runCycleButton()->click();
            runUntil(settled);
        }
        // The result drawn (the update the last change asked for).
        QCoreApplication::processEvents();

        state.PauseTiming();
        const auto statistics = pane->refinement().currentStatistics();
        rwp = statistics ? statistics->Rwp : 0.0;
        drawings = graph->simulationRenderCount() - drawnBefore;
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["Rwp"] = rwp;
    state.counters["graph drawings"] = drawings;
}

[[maybe_unused]] const bool registered = [] {
    benchmark::RegisterBenchmark("Window/Load and Auto Refine/PbSO4 X-ray",
                                 [](benchmark::State& st) { BM_LoadAndAutoRefine(st, false); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark("Window/Load, Auto Refine and Run Cycle/PbSO4 X-ray",
                                 [](benchmark::State& st) { BM_LoadAndAutoRefine(st, true); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    return true;
}();

} // namespace

// The window on the display given (an X server), else offscreen would not
// draw as a user's window does; the application goes before the program's
// exit handlers run.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && std::getenv("DISPLAY")) qputenv("QT_QPA_PLATFORM", "xcb");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shared.reset();
    return 0;
}
