// Publishing one change record of a document: with nobody listening (a
// window's recomputations while no pane is open), and with the views of a
// window listening (their work left out: each listener only counts).
#include "document/DocumentChange.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_PublishChange(benchmark::State& state) {
    velmora::DocumentEditor editor({[](const velmora::DocumentChange&) {}});
    std::vector<platform::Observation> listening;
    long heard = 0;
    for (int i = 0; i < state.range(0); ++i)
        listening.push_back(editor.subscribe([&heard](const velmora::DocumentChange&) { ++heard; }));
    int subject = 0;
    for (auto _ : state) {
        editor.changed(velmora::Change::Reflexions | velmora::Change::Patterns, &subject);
        benchmark::DoNotOptimize(heard);
    }
    state.counters["heard"] = static_cast<double>(heard);
}
BENCHMARK(BM_PublishChange)->ArgName("listeners")->Arg(0)->Arg(1)->Arg(6);

// One command that edits and recomputes three times: merged into one record.
void BM_CommandOfThreeChanges(benchmark::State& state) {
    velmora::DocumentEditor editor({[](const velmora::DocumentChange&) {}});
    long heard = 0;
    platform::Observation listening = editor.subscribe([&heard](const velmora::DocumentChange&) { ++heard; });
    for (auto _ : state) {
        velmora::DocumentEditor::Command command(editor);
        editor.changed(velmora::Change::Reflexions);
        editor.changed(velmora::Change::Patterns);
        editor.edited(velmora::Change::Settings);
    }
    state.counters["records"] =
        benchmark::Counter(static_cast<double>(heard), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CommandOfThreeChanges);

} // namespace

BENCHMARK_MAIN();
