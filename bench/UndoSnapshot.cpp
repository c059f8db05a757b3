// Snapshot undo of a document of 50 measured patterns of 10,000 points each:
// the main thread's part of taking a snapshot (the copy; the worker writes),
// and the whole of one undo step (reading the snapshot back into the document).
#include "HeadlessServices.h"

#include "document/UndoManager.h"
#include "document/VLUndoController.h"
#include "pattern/DocumentModel.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace {

constexpr int kPatterns = 50;
constexpr int kPoints = 10000;

struct Fixture {
    velmora::DocumentModel doc;
    velmora::UndoManager manager;
    std::unique_ptr<VLUndoController> undo;

    Fixture() {
        doc.setPlotSpecs(std::make_shared<VLPlotSpecs>());
        VLPattern::PatternList list;
        for (int p = 0; p < kPatterns; ++p) {
            auto scan = std::make_shared<VLObservedPattern>();
            VLPattern::PointList points(kPoints);
            for (int i = 0; i < kPoints; ++i)
                points[i] = {5.0 + 0.01 * i, 1000.0 + 500.0 * std::sin(0.01 * i * (p + 1))};
            scan->setPoints(std::make_shared<const VLPattern::PointList>(std::move(points)));
            scan->setTitle("Scan " + std::to_string(p));
            scan->setVisible(true);
            list.push_back(scan);
        }
        doc.setContents(std::move(list));
        undo = std::make_unique<VLUndoController>(doc, manager, VLUndoController::Host{});
    }
    void waitForWriter() {
        platform::MainQueue::runUntil([this] { return !undo->isWriting(); }, std::chrono::seconds(60));
    }
    void edit(int step) { doc.plotSpecs()->setLambda(1.0 + 1e-6 * step); }
};

// The time the main thread spends in one snapshot; the writing is waited
// for outside the timing, as the window would go on meanwhile.
void BM_SnapshotMainThread(benchmark::State& state) {
    setUpHeadlessServices();
    Fixture f;
    int step = 0;
    for (auto _ : state) {
        f.edit(++step);
        f.undo->saveUndoLevel();
        state.PauseTiming();
        f.waitForWriter();
        // Keep the files of a few levels only.
        if (f.undo->undoBuffer().size() > 4) f.undo->clearUndoBuffer();
        state.ResumeTiming();
    }
}

// One undo step: the snapshot read and its patterns put back in the document.
void BM_UndoOneStep(benchmark::State& state) {
    setUpHeadlessServices();
    Fixture f;
    f.undo->saveUndoLevel();
    f.waitForWriter();
    f.edit(1);
    f.undo->saveUndoLevel();
    f.waitForWriter();
    for (auto _ : state) {
        if (!f.manager.undo() || !f.manager.redo()) state.SkipWithError("undo failed");
    }
    state.SetLabel("undo and redo");
}

} // namespace

BENCHMARK(BM_SnapshotMainThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UndoOneStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
