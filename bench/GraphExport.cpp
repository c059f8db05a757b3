// Exporting the pattern graph: 20 measured-looking patterns of 12,000 points
// in an 800 × 600-point graph, written as PNG at magnification 2 (a
// 1600 × 1200 bitmap), as PDF, as EPS, and as a film to PNG; and the two
// halves of the PNG export apart, drawing the bitmap and encoding it. Exports
// keep every point (no thinning on screen resolution). Figures are
// wall-clock times: the curves are drawn in bands, and the PNG's rows
// compressed in runs, on several threads at once.
#include "BenchPatterns.h"
#include "views/graph/GraphExport.h"
#include "views/graph/VLGraphView.h"
#include "pattern/VLObservedPattern.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cmath>
#include <memory>

namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_GraphExport";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

// A measured-looking pattern of 12,000 points, without a shadow.
VLPattern::Ptr pattern(unsigned seed) {
    auto p = velmora::bench::measuredLookingPattern(seed, 12000, "pattern " + std::to_string(seed));
    p->setUseShadow(false);
    return p;
}

// The graph of 20 patterns, set up to export at magnification 2.
void setUpGraph(VLGraphView& view, bool film) {
    view.resize(800, 600);
    view.setXMin(5.0);
    view.setXMax(125.0);
    view.setYMax(6000.0);
    view.setXAxisUnits(std::string("\u00B0"));
    view.setFilmMode(film);
    view.setFilmType(3);
    platform::TextAttributes font;
    font.fontSize = 12.0;
    view.updateTextWithAttributes(font);
    for (unsigned i = 0; i < 20; ++i) view.addPattern(pattern(i));
    view.setExportMagnification(2.0);
    view.setExportTransparentBackground(true);
}

void exportGraph(benchmark::State& state, long format, bool film) {
    application();
    VLGraphView view;
    setUpGraph(view, film);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const QByteArray data = view.graphicsData(format);
        bytes = std::size_t(data.size());
        benchmark::DoNotOptimize(data.constData());
    }
    state.counters["bytes"] = double(bytes);
}

void BM_ExportPNG2x20Patterns(benchmark::State& state) { exportGraph(state, 3, false); }
BENCHMARK(BM_ExportPNG2x20Patterns)->Unit(benchmark::kMillisecond)->UseRealTime();

// The PNG export's drawing alone: the bitmap at magnification 2.
void BM_DrawBitmap2x20Patterns(benchmark::State& state) {
    application();
    VLGraphView view;
    setUpGraph(view, false);
    for (auto _ : state) {
        const QImage image = view.imageWithMagnification(2.0, true);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_DrawBitmap2x20Patterns)->Unit(benchmark::kMillisecond)->UseRealTime();

// The PNG export's encoding alone, of that bitmap.
void BM_EncodePNGOfTheBitmap2x20Patterns(benchmark::State& state) {
    application();
    VLGraphView view;
    setUpGraph(view, false);
    const QImage image = view.imageWithMagnification(2.0, true);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const QByteArray data = velmora::pngData(image);
        bytes = std::size_t(data.size());
        benchmark::DoNotOptimize(data.constData());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_EncodePNGOfTheBitmap2x20Patterns)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportPDF20Patterns(benchmark::State& state) { exportGraph(state, 0, false); }
BENCHMARK(BM_ExportPDF20Patterns)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportEPS20Patterns(benchmark::State& state) { exportGraph(state, 1, false); }
BENCHMARK(BM_ExportEPS20Patterns)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportFilmPNG2x20Patterns(benchmark::State& state) { exportGraph(state, 3, true); }
BENCHMARK(BM_ExportFilmPNG2x20Patterns)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
