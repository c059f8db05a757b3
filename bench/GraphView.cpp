// Drawing the pattern graph: 20 patterns of 100,000 points each into a
// 1600 × 1000 image, as one redraw of the document's graph on screen, aimed
// at the 16 ms of a 60 Hz display. The drawing runs on worker threads, so
// the figures are wall-clock times. The arguments: the view's number of
// curve bands (0 one per worker of Qt's pool, 1 the curves in one pass, which
// with the point work on one thread is one core's drawing); how the curves
// are reduced (0 to the extremes of each pixel column, kept between drawings,
// 1 the channel thinning and simplification made anew each drawing, as
// before); whether each drawing scrolls the x range by half a degree, so
// that no curve is kept from the drawing before; and whether the ticks, their
// numbers, the axis labels and the legend are kept as pictures between
// drawings (1) or drawn afresh each time (0, as before).
#include "BenchPatterns.h"
#include "pattern/VLObservedPattern.h"
#include "platform/Dispatch.h"
#include "views/graph/VLGraphView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_GraphView";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

// A measured-looking pattern of 100,000 points; some are drawn with a shadow
// or filled from zero when the graph is fancy.
VLPattern::Ptr pattern(unsigned seed, bool fancy) {
    auto p = velmora::bench::measuredLookingPattern(seed, 100000);
    p->setUseShadow(fancy && seed % 5 == 0);
    p->setFillFromZero(fancy && seed % 4 == 0);
    return p;
}

void drawGraph(benchmark::State& state, bool fancy) {
    application();
    VLGraphView view;
    const bool oneCore = state.range(0) == 1;
    view.setCurveBands(static_cast<int>(state.range(0)));
    view.setCurveReduction(state.range(1) ? VLGraphView::CurveReduction::Thinning
                                          : VLGraphView::CurveReduction::Columns);
    const bool scroll = state.range(2) != 0;
    view.setKeepsStillParts(state.range(3) != 0);
    platform::setParallelLoopWidth(oneCore ? 1 : 0);
    view.resize(1600, 1000);
    view.setXMin(5.0);
    view.setXMax(125.0);
    view.setYMax(6000.0);
    view.setXAxisUnits(std::string("\u00B0"));
    platform::TextAttributes font;
    font.fontSize = 12.0;
    view.updateTextWithAttributes(font);
    for (unsigned i = 0; i < 20; ++i) view.addPattern(pattern(i, fancy));
    QImage image(1600, 1000, QImage::Format_ARGB32_Premultiplied);
    double shift = 0.0;
    for (auto _ : state) {
        if (scroll) {
            shift = shift == 0.0 ? -0.5 : 0.0;
            view.setXMin(5.0 + shift);
            view.setXMax(125.0 + shift);
        }
        QPainter painter(&image);
        view.drawRect(painter);
        painter.end();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 20 * 100000);
    platform::setParallelLoopWidth(0);
}

void drawingArguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"bands", "thinning", "scroll", "kept"});
    for (int bands : {0, 1})
        for (int thinning : {1, 0})
            for (int scroll : {0, 1}) {
                b->Args({bands, thinning, scroll, 1});
                if (bands == 1 && thinning == 0) b->Args({bands, thinning, scroll, 0});
            }
    b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
}

// Plain solid curves.
void BM_GraphView20x100k(benchmark::State& state) { drawGraph(state, false); }
BENCHMARK(BM_GraphView20x100k)->Apply(drawingArguments);

// A few curves filled from zero and a few with drop shadows.
void BM_GraphView20x100kFillsAndShadows(benchmark::State& state) { drawGraph(state, true); }
BENCHMARK(BM_GraphView20x100kFillsAndShadows)->Apply(drawingArguments);

// The curves' point work alone, without drawing: display transform, cap,
// thinning (argument 0) and then simplification (1) of the 20 patterns, as
// before; or their reduction to the extremes of each pixel column (2).
void BM_GraphPointBuffers20x100k(benchmark::State& state) {
    std::vector<VLPattern::Ptr> patterns;
    for (unsigned i = 0; i < 20; ++i) patterns.push_back(pattern(i, false));
    const velmora::GraphCoordinates c{{{62, 62}, {1508, 908}}, 5.0, 0.0, 1508.0 / 120.0, 908.0 / 6000.0, false};
    velmora::PlotBufferSettings s;
    s.rangeMin = 5.0;
    s.rangeMax = 125.0;
    s.yMax = 6000.0;
    std::vector<platform::Point> buffer, simplified;
    std::vector<std::size_t> work;
    std::size_t kept = 0, drawn = 0;
    for (auto _ : state) {
        kept = drawn = 0;
        for (const auto& p : patterns) {
            const auto points = p->pointsToPlot();
            if (state.range(0) == 2) {
                velmora::decimateToColumns(points->data(), points->size(), s, c, {}, buffer, true);
                simplified.assign(buffer.begin(), buffer.end());
            } else {
                velmora::plotBuffer(points->data(), points->size(), s, c, buffer);
                if (state.range(0))
                    velmora::simplifyPath(buffer.data(), buffer.size(), 0.5, simplified, work);
            }
            kept += buffer.size();
            drawn += simplified.size();
        }
        benchmark::DoNotOptimize(simplified.data());
    }
    state.counters["thinned"] = double(kept) / 20.0;
    state.counters["simplified"] = double(drawn) / 20.0;
}
BENCHMARK(BM_GraphPointBuffers20x100k)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
