// Exporting the pattern graph: 20 measured-looking patterns of 12,000 points
// in an 800 × 600-point graph, written as PNG at magnification 2 (a
// 1600 × 1200 bitmap), as PDF, as EPS, and as a film to PNG. Exports keep
// every point (no thinning on screen resolution). Figures are wall-clock
// times: the bitmap drawing runs on a worker of Qt's pool.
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

// Peaks on a falling background with counting noise, 12,000 points from 5° to 125°.
VLPattern::Ptr pattern(unsigned seed) {
    auto points = std::make_shared<VLPattern::PointList>();
    constexpr int n = 12000;
    points->reserve(n);
    unsigned state = seed;
    for (int i = 0; i < n; ++i) {
        const double x = 5.0 + 120.0 * i / n;
        double y = 200.0 * std::exp(-x / 40.0);
        for (int k = 0; k < 40; ++k) {
            const double d = (x - (8.0 + 2.9 * k + seed % 3)) / 0.12;
            y += 3000.0 / (k + 1) / (1.0 + d * d);
        }
        state = state * 1103515245u + 12345u;
        y += (double(state >> 16 & 0x7fff) / 32768.0 - 0.5) * 2.0 * std::sqrt(y);
        points->push_back({x, y + 150.0 * seed});
    }
    auto p = std::make_shared<VLObservedPattern>(points, "pattern " + std::to_string(seed));
    p->setSmoothData(false);
    p->setStripBackground(false);
    p->setVisible(true);
    p->setColor(platform::Color{0.1 * (seed % 10), 0.2, 0.8 - 0.03 * seed, 1.0});
    p->setLineStyle(1);
    p->setLineWidth(1.0);
    p->setMarkerStyle(0);
    p->setUseShadow(false);
    return p;
}

void exportGraph(benchmark::State& state, long format, bool film) {
    application();
    VLGraphView view;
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

void BM_ExportPDF20Patterns(benchmark::State& state) { exportGraph(state, 0, false); }
BENCHMARK(BM_ExportPDF20Patterns)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportEPS20Patterns(benchmark::State& state) { exportGraph(state, 1, false); }
BENCHMARK(BM_ExportEPS20Patterns)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportFilmPNG2x20Patterns(benchmark::State& state) { exportGraph(state, 3, true); }
BENCHMARK(BM_ExportFilmPNG2x20Patterns)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
