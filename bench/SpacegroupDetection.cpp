// Space-group detection from operator lists and symbol look-up.
#include "core/SpacegroupTables.h"
#include "core/TWSymmetryOperator.h"
#include "core/VectorRoutines.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The operators of a setting with its centring, seen from an origin moved by s.
std::vector<std::string> shiftedTexts(const char* symbol, int originChoice, const VectorRec& s) {
    const int index = spacegroupIndexForSymbol(symbol, originChoice, 0);
    const SpacegroupSettingRec& row = spacegroupSettings[index];
    int m = 0;
    std::array<VectorRec, 4> centring;
    latticeCentringVectors(row.fullSymbol[0], m, centring);
    std::vector<std::string> texts;
    for (int c = 0; c < m; ++c)
        for (int i = 0; i < row.operatorCount; ++i) {
            SymmetryOperatorRec rec;
            symmetryOperatorRecFromText(symmetryOperatorTextForCode(row.operators[i]), rec);
            IntMatrixRec r;
            VectorRec t;
            for (int k = 0; k < 3; ++k) {
                for (int j = 0; j < 3; ++j) r.m[k][j] = rec.rotation[k][j];
                double v = rec.translation[k] + centring[static_cast<std::size_t>(c)].xyz[k] - s.xyz[k];
                for (int j = 0; j < 3; ++j) v += rec.rotation[k][j] * s.xyz[j];
                t.xyz[k] = v - std::floor(v);
            }
            texts.push_back(TWSymmetryOperator(r, t).string());
        }
    return texts;
}

void detectWithShift(benchmark::State& state, const char* symbol, int origin, VectorRec shift) {
    const std::vector<std::string> texts = shiftedTexts(symbol, origin, shift);
    for (auto _ : state) {
        char lattice = 0;
        std::string found;
        int choice = 0;
        VectorRec s;
        benchmark::DoNotOptimize(detectSpacegroupWithOriginShift(texts, lattice, found, choice, s));
    }
}

void BM_DetectWithOriginShift_Pnma(benchmark::State& state) {
    detectWithShift(state, "P n m a", 0, makeVectorRec(0.125, 0.25, 0.0));
}
void BM_DetectWithOriginShift_P63mmc(benchmark::State& state) {
    detectWithShift(state, "P 63/m m c", 0, makeVectorRec(1.0 / 3, 2.0 / 3, 0.25));
}
void BM_DetectWithOriginShift_Fd3m(benchmark::State& state) {
    detectWithShift(state, "F d -3 m", 2, makeVectorRec(0.125, 0.125, 0.125));
}
// A list that matches no row after any trial shift: the whole search runs.
void BM_DetectWithOriginShift_NoMatch(benchmark::State& state) {
    std::vector<std::string> texts = shiftedTexts("P m m m", 0, makeVectorRec(0, 0, 0));
    texts[7] = "1/8-x       +y       +z  ";
    for (auto _ : state) {
        char lattice = 0;
        std::string found;
        int choice = 0;
        VectorRec s;
        benchmark::DoNotOptimize(detectSpacegroupWithOriginShift(texts, lattice, found, choice, s));
    }
}

void BM_LookupSymbol(benchmark::State& state) {
    const char* symbols[] = {"P 63/m m c", "Fm3m", "I a -3 d", "p21/c", "230", "D2h(16)"};
    for (auto _ : state) {
        for (const char* symbol : symbols) {
            std::string text = symbol;
            int index = -1;
            benchmark::DoNotOptimize(lookupSpacegroupSymbol(text, 0, 0, index));
        }
    }
    state.SetItemsProcessed(state.iterations() * 6);
}

void BM_IndexForSymbolLastRow(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(spacegroupIndexForSymbol("I 41/a -3 2/d", 0, 0));
}

void BM_NormalizeSymbol(benchmark::State& state) {
    for (auto _ : state) {
        std::string text = "F d -3 m [origin 2]";
        int origin = 0;
        benchmark::DoNotOptimize(normalizeSpacegroupSymbol(text, origin));
    }
}

// A symbol text of many kept bytes (as a file may give one) is no symbol of
// the tables: its look-up walks it once, not once per row.
void BM_LookupLongSymbol(benchmark::State& state) {
    const std::string text = "P 21/c" + std::string(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        std::string copy = text;
        int index = -1;
        benchmark::DoNotOptimize(lookupSpacegroupSymbol(copy, 0, 0, index));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_DetectWithOriginShift_Pnma);
BENCHMARK(BM_DetectWithOriginShift_P63mmc);
BENCHMARK(BM_DetectWithOriginShift_Fd3m);
BENCHMARK(BM_DetectWithOriginShift_NoMatch);
BENCHMARK(BM_LookupSymbol);
BENCHMARK(BM_IndexForSymbolLastRow);
BENCHMARK(BM_NormalizeSymbol);
BENCHMARK(BM_LookupLongSymbol)->Arg(255)->Arg(1 << 20);
BENCHMARK_MAIN();
