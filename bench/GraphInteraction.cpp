// Working in a document window's graph of 20 patterns of 100,000 points (ten
// simulated on a grid of 100,000 points, ten measured), 1000 × 680 points,
// headless on the offscreen platform, aimed at the 16 ms of a 60 Hz frame:
// - hover: a mouse move onto the next peak, its reflexion found, the balloon
//   placed and the graph redrawn from its cache with the peak's overlay;
// - move drag: one drag step of the move tool over a selected measured
//   pattern, and the graph drawn again in full (the cache is dropped).
#include "app/VLAppDelegate.h"
#include "app/VLApplication.h"
#include "crystal/VLCrystal.h"
#include "crystal/VLReflexion.h"
#include "pattern/ModelFactoryDefaults.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "views/graph/VLDiffractionView.h"
#include "views/graph/VLPeakTipWindow.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowController.h"

#include "BenchApplication.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMouseEvent>

#include <cmath>
#include <memory>
#include <string>

namespace {

constexpr const char* kRockSalt = "TITL  Rock salt\n"
                                  "CELL  5.64 5.64 5.64  90 90 90\n"
                                  "SPGR  F m -3 m\n"
                                  "ATOM\n"
                                  "Na  1  0 0 0\n"
                                  "Cl  2  0.5 0.5 0.5\n";

using velmora::bench::Application;

std::unique_ptr<Application> shared;

Application& application() {
    if (!shared) shared = std::make_unique<Application>("bench-rock-salt.twtx", kRockSalt);
    return *shared;
}

// A measured-looking scan of 100,000 points from 10° to 120°.
VLPattern::Ptr measured(unsigned seed) {
    auto points = std::make_shared<VLPattern::PointList>();
    points->reserve(100000);
    unsigned state = seed + 1;
    for (int i = 0; i < 100000; ++i) {
        const double x = 10.0 + 110.0 * i / 100000.0;
        double y = 100.0 * std::exp(-x / 40.0);
        for (int k = 0; k < 30; ++k) {
            const double d = (x - (12.0 + 3.5 * k + seed % 3)) / 0.1;
            y += 2000.0 / (k + 1) / (1.0 + d * d);
        }
        state = state * 1103515245u + 12345u;
        y += (double(state >> 16 & 0x7fff) / 32768.0 - 0.5) * std::sqrt(y);
        points->push_back({x, y});
    }
    auto p = std::make_shared<VLObservedPattern>(points, "scan " + std::to_string(seed));
    p->setYOffset(200.0 * seed);
    return p;
}

struct Window {
    std::shared_ptr<VLDocument> document;
    VLWindowController* window = nullptr;
    VLDiffractionView* view = nullptr;
};

Window openGraph() {
    Application& a = application();
    Window w;
    w.document = VLDocumentController::shared().openDocumentWithContentsOfURL(a.path);
    if (!w.document || !w.document->windowController()) return {};
    w.window = w.document->windowController();
    w.view = w.window->diffractionView();
    auto specs = w.document->plotSpecs();
    specs->setNumProfilePoints(100000);
    std::vector<std::string> more(9, a.path);
    w.window->addURLs(more);
    for (unsigned i = 0; i < 10; ++i) w.window->addPattern(measured(i));
    w.window->resize(1000, 680);
    w.window->show();
    w.window->activateWindow();
    w.window->recalculateAndReplot();
    QCoreApplication::processEvents();
    w.view->repaint();
    return w;
}

void BM_HoverPeakToBalloon(benchmark::State& state) {
    Window w = openGraph();
    if (!w.view) {
        state.SkipWithError("the document did not open");
        return;
    }
    // The peaks of the first simulated pattern inside the range, as widget points.
    const VLPattern::Ptr crystal = w.document->crystalPatterns().front();
    std::vector<QPointF> targets;
    for (const VLReflexion& r : crystal->crystal()->refs()) {
        if (r.twoTheta < w.view->xMin() || r.twoTheta > w.view->xMax() || r.relativeIntensity < 0.05) continue;
        const platform::Point p =
            w.view->convertPointToViewCoordinates({r.twoTheta, 0.5 * crystal->yValueAtX(r.twoTheta)});
        targets.push_back(QPointF(p.x, w.view->height() - p.y));
    }
    if (targets.size() < 2) {
        state.SkipWithError("too few peaks in range");
        return;
    }
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        const QPointF at = targets[i++ % targets.size()];
        QMouseEvent move(QEvent::MouseMove, at, w.view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.view, &move);
        w.view->repaint();
        if (VLPeakTipWindow* tip = w.window->peakTipWindow(); tip->isVisible()) tip->repaint();
        found += w.view->peakTipRef() != nullptr;
    }
    state.counters["found"] = double(found) / double(state.iterations());
    VLDocumentController::shared().closeAllDocumentsWithoutSaving();
}
BENCHMARK(BM_HoverPeakToBalloon)->Name("Hover/peak to balloon shown/20 patterns of 100000 points")
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MoveDragToRedrawnGraph(benchmark::State& state) {
    Window w = openGraph();
    if (!w.view) {
        state.SkipWithError("the document did not open");
        return;
    }
    auto specs = w.document->plotSpecs();
    specs->setScreenTool(VLScreenTool::Move);
    const VLPattern::Ptr scan = w.document->observedPatterns().front();
    for (const VLPattern::Ptr& p : w.document->contents()) p->setSelected(p == scan);
    const platform::Rect g = w.view->graphBounds();
    QPointF at(g.origin.x + 0.5 * g.size.width, w.view->height() - (g.origin.y + 0.5 * g.size.height));
    QMouseEvent press(QEvent::MouseButtonPress, at, w.view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w.view, &press);
    for (const VLPattern::Ptr& p : w.document->contents()) p->setSelected(p == scan);
    const int before = w.view->simulationRenderCount();
    double step = 2.0;
    for (auto _ : state) {
        at += QPointF(step, -step);
        step = -step;
        QMouseEvent move(QEvent::MouseMove, at, w.view->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(w.view, &move);
        w.view->repaint();
    }
    if (w.view->simulationRenderCount() - before < static_cast<int>(state.iterations()))
        state.SkipWithError("the graph was not drawn again at each step");
    QMouseEvent release(QEvent::MouseButtonRelease, at, w.view->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(w.view, &release);
    VLDocumentController::shared().closeAllDocumentsWithoutSaving();
}
BENCHMARK(BM_MoveDragToRedrawnGraph)->Name("Drag/move tool to redrawn graph/20 patterns of 100000 points")
    ->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shared.reset();
    return 0;
}
