// Cost of the parallel loop against a plain loop over the same work: items of
// a few microseconds each. A loop of 100 items stays on the calling thread; one of
// 10,000 is shared with the workers.
#include "platform/Dispatch.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

void work(std::vector<double>& out, std::size_t i) {
    double s = 0.0;
    for (int k = 1; k < 200; ++k) s += std::sin(static_cast<double>(i * k));
    out[i] = s;
}

void BM_SerialLoop(benchmark::State& state) {
    std::vector<double> out(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        for (std::size_t i = 0; i < out.size(); ++i) work(out, i);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_ConcurrentPerform(benchmark::State& state) {
    std::vector<double> out(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        platform::concurrentPerform(out.size(), [&](std::size_t i) { work(out, i); });
        benchmark::DoNotOptimize(out.data());
    }
}

} // namespace

BENCHMARK(BM_SerialLoop)->ArgName("items")->Arg(100)->Arg(10000);
BENCHMARK(BM_ConcurrentPerform)->ArgName("items")->Arg(100)->Arg(10000)->UseRealTime();
BENCHMARK_MAIN();
