// The document window's panes at size: a document of 200 measured patterns
// whose selection changes in the pattern list, timed from the click's
// selection to the graph drawn again; and the reflexions pane of a crystal of
// 400 sites filled with its reflexion list. Headless on the offscreen platform.
#include "app/VLAppDelegate.h"
#include "app/VLApplication.h"
#include "crystal/VLCrystal.h"
#include "panes/PatternTreeModel.h"
#include "panes/VLPatternsListController.h"
#include "panes/VLReflexionsController.h"
#include "pattern/ModelFactoryDefaults.h"
#include "pattern/VLObservedPattern.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "views/graph/VLDiffractionView.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowController.h"

#include "BenchApplication.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QTreeView>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

namespace {

constexpr int kPatterns = 200;
constexpr int kPoints = 2000;
constexpr int kSites = 400;

using velmora::bench::Application;

std::unique_ptr<Application> shared;

Application& application() {
    if (!shared)
        shared = std::make_unique<Application>("bench-pane-400-sites.cif", velmora::bench::randomStructureText(kSites));
    return *shared;
}

// A measured pattern of a few peaks on a slope, visible.
VLPattern::Ptr measuredPattern(int n) {
    auto points = std::make_shared<VLPattern::PointList>();
    points->reserve(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        const double x = 5.0 + 0.05 * i;
        const double y = 100.0 + 10.0 * n + 1000.0 * std::exp(-0.5 * std::pow((x - 30.0 - 0.1 * n) / 0.2, 2));
        points->push_back({x, y});
    }
    auto p = std::make_shared<VLObservedPattern>(std::move(points), "Scan " + std::to_string(n));
    p->setVisible(true);
    return p;
}

void BM_SelectPatternAndRedrawGraph(benchmark::State& state) {
    application();
    auto document = VLDocumentController::shared().newDocument();
    VLWindowController* window = document->windowController();
    window->resize(1200, 800);
    window->show();
    VLPattern::PatternList patterns;
    for (int i = 0; i < kPatterns; ++i) patterns.push_back(measuredPattern(i));
    document->setContents(patterns);
    window->loadDocumentPatternsIntoDiffractionViewFromSessionFile(false);
    QCoreApplication::processEvents();
    VLPatternsListController* list = window->patternsListOutlineViewController();
    QItemSelectionModel* selection = list->outlineView()->selectionModel();
    VLDiffractionView* view = window->diffractionView();
    view->repaint();
    // The user clicks once the window is idle: the curves are cached by then.
    QElapsedTimer idle;
    idle.start();
    while (!view->hasSimulationImage() && idle.elapsed() < 10000) QCoreApplication::processEvents();
    int row = 0;
    for (auto _ : state) {
        // The user's click: the outline's selection, then the graph drawn again.
        row = (row + 37) % kPatterns;
        selection->select(list->model()->index(row, 0),
                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view->repaint();
    }
    if (window->selectedPattern() != patterns[static_cast<std::size_t>(row)])
        state.SkipWithError("the selection did not reach the window");
    VLDocumentController::shared().closeAllDocumentsWithoutSaving();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_SelectPatternAndRedrawGraph)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FillReflexionsPane(benchmark::State& state) {
    Application& a = application();
    auto document = VLDocumentController::shared().openDocumentWithContentsOfURL(a.path);
    if (!document || document->crystalPatterns().empty()) {
        state.SkipWithError("the file did not open");
        return;
    }
    VLWindowController* window = document->windowController();
    window->resize(1200, 800);
    window->show();
    VLPattern::Ptr pattern = document->crystalPatterns().front();
    window->selectPatterns({pattern});
    QCoreApplication::processEvents();
    VLReflexionsController* pane = window->reflexionsController();
    for (auto _ : state) {
        pane->reload();
        // The visible rows laid out and drawn.
        pane->repaint();
    }
    state.counters["reflexions"] = static_cast<double>(pane->tableModel()->rowCount());
    VLDocumentController::shared().closeAllDocumentsWithoutSaving();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_FillReflexionsPane)->Unit(benchmark::kMillisecond)->UseRealTime();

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
