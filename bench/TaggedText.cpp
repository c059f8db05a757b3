// Tagged-text markup over long texts: the bare text and the rendered
// attributed string should take time in proportion to the text's length.
#include "crystal/FormattedError.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Repeated "<b>x</b>" pairs, the common case of many short marked stretches.
std::string pairs(long bytes) {
    std::string s;
    while (static_cast<long>(s.size()) < bytes) s += "<b>x</b>";
    return s;
}

// Nested subscripts: every opening form before every closing one.
std::string nested(long bytes) {
    const long n = bytes / 11;
    std::string s;
    for (long i = 0; i < n; ++i) s += "<sub>";
    s += "x";
    for (long i = 0; i < n; ++i) s += "</sub>";
    return s;
}

void BM_BareTextOfPairs(benchmark::State& state) {
    const std::string text = pairs(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(FormattedError::bareTextFromTaggedString(text));
    state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_BareTextOfPairs)->RangeMultiplier(4)->Range(1 << 15, 1 << 21)->Complexity(benchmark::oN);

void BM_RenderedPairs(benchmark::State& state) {
    const std::string text = pairs(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(FormattedError::mutableAttributedStringFromTagContent(text));
    state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RenderedPairs)->RangeMultiplier(4)->Range(1 << 15, 1 << 21)->Complexity(benchmark::oN);

void BM_RenderedNesting(benchmark::State& state) {
    const std::string text = nested(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(FormattedError::mutableAttributedStringFromTagContent(text));
    state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RenderedNesting)->RangeMultiplier(4)->Range(1 << 15, 1 << 21)->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
