// A window of the plot kit's views to look at: a line graph with markers,
// legend, labels and cursor; a stacked graph; a histogram; a stacked
// histogram; a colour histogram with thresholds; and the multi-touch view
// with a filled curve on a reversed axis. Each view's context menu holds its
// commands.
//
//   velmora-plot-gallery            shows the window
//   velmora-plot-gallery OUT.png    renders it to OUT.png instead (offscreen)
//
// Built with the application (build/velmora-plot-gallery); not a test.
#include "app/VLAppDelegate.h"
#include "app/VLApplication.h"
#include "pattern/ModelFactoryDefaults.h"
#include "platform/UserDefaults.h"
#include "views/plot/TWColorHistogramPlotView.h"
#include "views/plot/TWMultiTouchPlotView.h"
#include "views/plot/TWPlotView.h"

#include <QGridLayout>
#include <QImage>
#include <QMainWindow>
#include <QPainter>

#include <cmath>
#include <memory>
#include <vector>

using platform::Color;
using platform::Point;

namespace {

TWPlot::Ptr series(const char* title, std::vector<Point> points, Color color) {
    auto p = std::make_shared<TWPlot>();
    p->setTitle(std::string(title));
    p->setPoints(std::move(points));
    p->setVisible(true);
    p->setColor(color);
    return p;
}

const Color blue{0.12, 0.35, 0.75, 1}, orange{0.9, 0.45, 0.1, 1}, green{0.2, 0.6, 0.3, 1}, purple{0.5, 0.3, 0.7, 1};

TWPlotView* lineGraph() {
    auto* view = new TWPlotView;
    std::vector<Point> rwp, gof;
    for (int k = 0; k <= 20; ++k) {
        rwp.push_back({double(k), 4.0 + 26.0 * std::exp(-0.35 * k)});
        gof.push_back({double(k), 1.2 + 9.0 * std::exp(-0.3 * k)});
    }
    auto a = series("Rwp (%)", rwp, blue);
    a->setMarkerStyle(7);
    a->setLineWidth(1.5);
    a->setUseShadow(true);
    auto b = series("χ²", gof, orange);
    b->setMarkerStyle(11);
    b->setLineStyle(2);
    TWPlotLabel label;
    label.setX(3);
    label.setY(gof[3].y);
    label.setText("damping off");
    b->setLabels({label});
    view->setPlots({a, b});
    view->setXAxisLabel("Cycle");
    view->setXAxisUnits(std::nullopt);
    view->setYAxisLabel("Agreement");
    view->setPlotTitle("Refinement trajectory");
    view->setShowPlotTitle(true);
    view->setShowLegend(true);
    view->autoScaleXY();
    view->setShowCursor(true);
    view->setXCursor(2.3);
    return view;
}

TWPlotView* stackedGraph() {
    auto* view = new TWPlotView;
    std::vector<TWPlot::Ptr> plots;
    const char* names[] = {"Quartz", "Calcite", "Dolomite"};
    const Color colors[] = {blue, orange, green};
    for (int s = 0; s < 3; ++s) {
        std::vector<Point> p;
        for (int k = 0; k <= 30; ++k) p.push_back({double(k), (s + 1) * (1.0 + 0.5 * std::sin(0.2 * k + s))});
        auto plot = series(names[s], p, colors[s]);
        plot->setFillFromZero(true);
        plot->setOpacity(0.6);
        plots.push_back(plot);
    }
    plots.front()->setUseShadow(true);
    view->setPlots(plots);
    view->setPlotType(velmora::StackedGraph);
    view->setXAxisLabel("Sample");
    view->setXAxisUnits(std::nullopt);
    view->setYAxisLabel("Mass");
    view->setShowLegend(true);
    view->autoScaleXY();
    view->setYMin(0);
    view->setYMax(7);
    return view;
}

std::vector<Point> bellCounts(double centre, double width, double scale, int n) {
    std::vector<Point> p;
    for (int k = 0; k < n; ++k) {
        const double x = -3.0 + 6.0 * k / (n - 1);
        p.push_back({x, std::round(scale * std::exp(-0.5 * std::pow((x - centre) / width, 2)))});
    }
    return p;
}

TWPlotView* histogram() {
    auto* view = new TWPlotView;
    auto a = series("Residuals", bellCounts(0, 0.9, 120, 25), purple);
    a->setFillFromZero(true);
    a->setOpacity(0.35);
    view->setPlots({a});
    view->setPlotType(velmora::Histogram);
    view->setHistogramInterval(0.25);
    view->setXAxisLabel("Δ/σ");
    view->setXAxisUnits(std::nullopt);
    view->setYAxisLabel("N");
    view->setXMin(-3.25);
    view->setXMax(3.5);
    view->setYMin(0);
    view->setYMax(130);
    return view;
}

TWPlotView* stackedHistogram() {
    auto* view = new TWPlotView;
    auto a = series("Observed", bellCounts(-0.5, 0.8, 60, 25), blue);
    auto b = series("Calculated", bellCounts(0.6, 0.7, 45, 25), orange);
    for (auto& p : {a, b}) {
        p->setFillFromZero(true);
        p->setOpacity(0.55);
    }
    view->setPlots({a, b});
    view->setPlotType(velmora::StackedHistogram);
    view->setXAxisLabel("Δ");
    view->setXAxisUnits(std::nullopt);
    view->setYAxisLabel("N");
    view->setShowLegend(true);
    view->setXMin(-3.0);
    view->setXMax(3.25);
    view->setYMin(0);
    view->setYMax(90);
    return view;
}

TWPlotView* colorHistogram() {
    auto* view = new TWColorHistogramPlotView;
    QImage scale(256, 1, QImage::Format_RGB32);
    for (int i = 0; i < 256; ++i) scale.setPixelColor(i, 0, QColor::fromHsvF(0.7 * (1.0 - i / 255.0), 0.85, 0.95));
    view->setBackgroundImage(scale);
    std::vector<Point> p;
    for (int k = 0; k <= 50; ++k) {
        const double x = k / 50.0;
        p.push_back({x, 0.15 + 0.7 * std::exp(-std::pow((x - 0.35) / 0.12, 2)) + 0.3 * std::exp(-std::pow((x - 0.75) / 0.08, 2))});
    }
    view->setPlots({series("Intensities", p, Color{0.1, 0.1, 0.1, 1})});
    view->setXMinThreshold(0.1);
    view->setXMaxThreshold(0.9);
    view->setEnabled(true);
    return view;
}

TWPlotView* multiTouch() {
    auto* view = new TWMultiTouchPlotView;
    std::vector<Point> p;
    for (int k = 0; k <= 200; ++k) {
        const double x = 5.0 + 0.1 * k;
        p.push_back({x, 0.2 + std::exp(-std::pow((x - 12.0) / 0.4, 2)) + 0.6 * std::exp(-std::pow((x - 18.0) / 0.6, 2))});
    }
    auto a = series("Profile", p, green);
    a->setFillFromZero(true);
    a->setOpacity(0.25);
    a->setLineWidth(1.2);
    view->setPlots({a});
    view->setXMin(25.0);
    view->setXMax(5.0);
    view->setXMinLimit(25.0);
    view->setXMaxLimit(5.0);
    view->setXAxisLabel("d");
    view->setXAxisUnits(std::string("Å"));
    view->setYAxisLabel("Intensity");
    view->setYMin(0);
    view->setYMax(1.4);
    view->setPlotTitle("Reversed axis");
    view->setShowPlotTitle(true);
    return view;
}

} // namespace

int main(int argc, char** argv) {
    const bool toFile = argc == 2;
    if (toFile && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    VLApplication app(argc, argv);
    platform::UserDefaults::useInMemoryStore();
    velmora::registerModelFactoryDefaults();
    auto delegate = std::make_shared<VLAppDelegate>();
    VLAppController::setAppController(delegate);
    QMainWindow window;
    window.setWindowTitle("Plot kit");
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    TWPlotView* views[] = {lineGraph(), stackedGraph(), histogram(), stackedHistogram(), colorHistogram(), multiTouch()};
    for (int i = 0; i < 6; ++i) layout->addWidget(views[i], i / 3, i % 3);
    window.setCentralWidget(grid);
    window.resize(1500, 860);
    if (toFile) {
        window.show();
        QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        window.render(&image);
        return image.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
    }
    window.show();
    return QApplication::exec();
}
