// Renders a figure of the pattern graph for a look, headless: a simulated and
// a measured quartz pattern with the cursor, legend and title, then the same
// on a logarithmic axis in the dark appearance.
//
//   velmora-graph-figure OUT.png      writes OUT.png and OUT.png.dark-log.png
//
// Built with the application (build/velmora-graph-figure); not a test: what
// the figure shows is for a reader to judge.
#include "app/VLAppDelegate.h"
#include "app/VLApplication.h"
#include "views/graph/VLGraphView.h"
#include "pattern/ModelFactoryDefaults.h"
#include "pattern/VLObservedPattern.h"
#include "platform/UserDefaults.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using platform::Color;
using platform::Point;

namespace {

std::shared_ptr<VLObservedPattern> makePattern(std::vector<Point> points, const Color& color, const char* title) {
    auto p = std::make_shared<VLObservedPattern>(std::make_shared<const VLPattern::PointList>(std::move(points)),
                                                 title);
    p->setVisible(true);
    p->setColor(color);
    p->setLineStyle(1);
    p->setLineWidth(1.0);
    p->setMarkerStyle(0);
    p->setUseShadow(false);
    p->setFillFromZero(false);
    return p;
}

QImage render(VLGraphView& view) {
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    view.drawRect(painter);
    return image;
}

// Quartz with Cu Kα1: the strongest lines and their heights, pseudo-Voigt peaks.
double quartzProfile(double x) {
    struct Peak {
        double x, h;
    };
    static const Peak peaks[] = {{20.86, 220}, {26.64, 1000}, {36.54, 80}, {39.46, 85}, {40.29, 40},
                                 {42.45, 65},  {45.79, 40},   {50.14, 150}, {54.87, 50}, {55.33, 25},
                                 {59.96, 95},  {64.03, 20},   {67.74, 60},  {68.14, 75}, {68.31, 55}};
    double y = 0;
    for (const Peak& p : peaks) {
        const double w = 0.08 + 0.001 * p.x;
        const double d = (x - p.x) / w;
        y += p.h * (0.5 / (1 + d * d) + 0.5 * std::exp(-0.693 * d * d));
    }
    return y;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    VLApplication app(argc, argv);
    platform::UserDefaults::useInMemoryStore();
    velmora::registerModelFactoryDefaults();
    auto delegate = std::make_shared<VLAppDelegate>();
    VLAppController::setAppController(delegate);
    const QString path = QString::fromLocal8Bit(argv[1]);
    bool written = false;
    {
        VLGraphView view;
        view.resize(1000, 620);
        view.setXMin(20.0);
        view.setXMax(70.0);
        view.setYMax(1100.0);
        view.setXAxisLabel("2\u03B8");
        view.setXAxisUnits(std::string("\u00B0"));
        view.setYAxisLabel("Intensity");
        view.setShowPlotTitle(true);
        view.setPlotTitle("Quartz, Cu K\u03B11");
        platform::TextAttributes font;
        font.fontSize = 12.0;
        view.updateTextWithAttributes(font);

        std::vector<Point> sim, meas;
        unsigned state = 3;
        for (double x = 15; x <= 75; x += 0.005) sim.push_back({x, quartzProfile(x)});
        for (double x = 15; x <= 75; x += 0.02) {
            state = state * 1103515245u + 12345u;
            const double background = 60 - 0.4 * x;
            const double noise =
                (double(state >> 16 & 0x7fff) / 32768.0 - 0.5) * 2.0 * std::sqrt(quartzProfile(x) + background);
            meas.push_back({x, 0.95 * quartzProfile(x - 0.02) + background + noise});
        }
        auto simulated = makePattern(sim, {0.8, 0.1, 0.1, 1}, "Quartz (calculated)");
        simulated->setFillFromZero(true);
        simulated->setOpacity(0.15);
        auto measured = makePattern(meas, {0.1, 0.2, 0.8, 1}, "Quartz (measured)");
        measured->setMarkerStyle(7);
        measured->setMarkerSize(1.5);
        measured->setLineStyle(0);
        measured->setUseShadow(true);
        measured->setSelected(true);
        view.addPattern(measured);
        view.addPattern(simulated);
        view.setShowCursor(true);
        view.setXCursor(26.64);
        written = render(view).save(path);
        // The same on a logarithmic axis in the dark appearance.
        view.setDarkMode(true);
        view.setLogarithmicYAxis(true);
        view.setYMax(2000.0);
        view.setGraphShadow(VLGraphView::defaultGraphShadow());
        simulated->setColor(Color::black()); // drawn white on the dark screen
        written = render(view).save(path + ".dark-log.png") && written;
    }
    VLAppController::setAppController(nullptr);
    delegate.reset();
    if (!written) {
        std::fprintf(stderr, "%s: could not write %s\n", argv[0], argv[1]);
        return 1;
    }
    std::printf("%s\n%s.dark-log.png\n", argv[1], argv[1]);
    return 0;
}
