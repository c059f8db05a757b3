// The plot views drawn offscreen: each plot type at known pixels, the colour
// histogram's picture and thresholds, the cursor pulled into range after the
// drawing rather than during it, exports and their failures, and a window
// that holds a multi-touch plot view driven with the mouse, keys and menus.
#include "GuiTestSupport.h"

#include "views/plot/TWColorHistogramPlotView.h"
#include "views/plot/TWMultiTouchPlotView.h"
#include "views/plot/TWPlotLabel.h"
#include "views/plot/TWPlotView.h"
#include "views/graph/TaggedTextPainter.h"

#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

using platform::Color;
using platform::Point;
using platform::Rect;
using velmora::test::pumpEvents;
using velmora::test::pumpUntil;

namespace {

// "9.9" and every other text measure 15 × 12: in a 400 × 300 view the plot
// area is (39, 36, 345.5, 248.5).
velmora::TextMeasure fixedMetrics() {
    return [](const platform::AttributedString&) { return platform::Size{15.0, 12.0}; };
}

TWPlot::Ptr series(std::vector<Point> points, Color color) {
    auto p = std::make_shared<TWPlot>();
    p->setPoints(std::move(points));
    p->setVisible(true);
    p->setColor(color);
    return p;
}

template <class View>
std::unique_ptr<View> makeView() {
    auto view = std::make_unique<View>();
    view->resize(400, 300);
    view->setTextMeasure(fixedMetrics());
    return view;
}

const Color red{1, 0, 0, 1}, blue{0, 0, 1, 1}, green{0, 1, 0, 1};

// The pixel of the rendered image at a data point (rows counted from the top).
QColor pixelAt(const QImage& image, const TWPlotView& view, double x, double y) {
    const Point v = view.pointForXValue(x, y);
    return image.pixelColor(int(std::floor(v.x)), int(std::floor(300.0 - v.y)));
}

bool near(const QColor& c, const Color& expected) {
    return std::abs(c.redF() - expected.red) < 0.1 && std::abs(c.greenF() - expected.green) < 0.1 &&
           std::abs(c.blueF() - expected.blue) < 0.1 && c.alphaF() > 0.9;
}

std::string freshFolder() {
    std::string templ = (std::filesystem::temp_directory_path() / "plotview-XXXXXX").string();
    return ::mkdtemp(templ.data());
}

// Counts the cursor changes a view reports.
struct CursorCounter {
    int count = 0;
    explicit CursorCounter(TWPlotView* view) {
        view->setCursorChangedHandler([this] { ++count; });
    }
};

} // namespace

TEST(PlotViewDrawing, GraphLineAndMarkers) {
    auto view = makeView<TWPlotView>();
    auto line = series({{0, 0.5}, {10, 0.5}, {24, 0.5}}, red);
    line->setLineWidth(4);
    auto dots = series({{12, 0.8}}, blue);
    dots->setLineStyle(0);
    dots->setMarkerStyle(12); // filled circle
    dots->setMarkerSize(10);
    view->setPlots({line, dots});
    const QImage image = view->renderedImage(1.0, false);
    EXPECT_EQ(view->graphBounds(), (Rect{{39, 36}, {345.5, 248.5}}));
    EXPECT_TRUE(near(pixelAt(image, *view, 6, 0.5), red));
    EXPECT_FALSE(near(pixelAt(image, *view, 6, 0.7), red));
    EXPECT_TRUE(near(pixelAt(image, *view, 12, 0.8), blue));
    EXPECT_FALSE(near(pixelAt(image, *view, 18, 0.8), blue));
}

TEST(PlotViewDrawing, WhiteSeriesPrintsBlack) {
    auto view = makeView<TWPlotView>();
    auto line = series({{0, 0.5}, {24, 0.5}}, Color::white());
    line->setLineWidth(4);
    view->setPlots({line});
    EXPECT_TRUE(near(pixelAt(view->renderedImage(1.0, false), *view, 6, 0.5), Color::black()));
    EXPECT_TRUE(near(pixelAt(view->renderedImage(1.0, true), *view, 6, 0.5), Color::white()));
}

TEST(PlotViewDrawing, HistogramBarsStartAtEachX) {
    auto view = makeView<TWPlotView>();
    auto bars = series({{0, 1}, {1, 2}, {2, 1}}, blue);
    bars->setFillFromZero(true);
    view->setPlots({bars});
    view->setPlotType(velmora::Histogram);
    view->setHistogramInterval(1);
    view->setXMin(0);
    view->setXMax(4);
    view->setYMax(3);
    const QImage image = view->renderedImage(1.0, false);
    EXPECT_TRUE(near(pixelAt(image, *view, 1.5, 1.5), blue));
    EXPECT_FALSE(near(pixelAt(image, *view, 1.5, 2.5), blue));
    EXPECT_TRUE(near(pixelAt(image, *view, 2.5, 0.5), blue));
    EXPECT_FALSE(near(pixelAt(image, *view, 3.5, 0.5), blue));
}

TEST(PlotViewDrawing, StackedHistogramTilesWithoutGaps) {
    // Four points one apart: bars one wide meet; bars of 3/4 would leave a
    // gap from 0.75 to 1.
    auto view = makeView<TWPlotView>();
    auto bars = series({{0, 1}, {1, 1}, {2, 1}, {3, 1}}, blue);
    bars->setFillFromZero(true);
    view->setPlots({bars});
    view->setPlotType(velmora::StackedHistogram);
    view->setXMin(0);
    view->setXMax(5);
    view->setYMax(2);
    const QImage image = view->renderedImage(1.0, false);
    EXPECT_EQ(view->histogramInterval(), 1.0);
    EXPECT_TRUE(near(pixelAt(image, *view, 0.9, 0.5), blue));
    EXPECT_TRUE(near(pixelAt(image, *view, 3.9, 0.5), blue));
    EXPECT_FALSE(near(pixelAt(image, *view, 4.5, 0.5), blue));
}

TEST(PlotViewDrawing, StackedGraphLayersBottomUp) {
    auto view = makeView<TWPlotView>();
    auto lower = series({{0, 1}, {1, 1}, {2, 1}, {3, 1}}, red);
    auto upper = series({{0, 1}, {1, 1}, {2, 1}, {3, 1}}, blue);
    lower->setFillFromZero(true);
    upper->setFillFromZero(true);
    view->setPlots({lower, upper});
    view->setPlotType(velmora::StackedGraph);
    view->setXMin(0);
    view->setXMax(3);
    view->setYMax(3);
    const QImage image = view->renderedImage(1.0, false);
    EXPECT_TRUE(near(pixelAt(image, *view, 1.5, 0.5), red));
    EXPECT_TRUE(near(pixelAt(image, *view, 1.5, 1.5), blue));
    EXPECT_FALSE(near(pixelAt(image, *view, 1.5, 2.5), blue));
}

// Tick numbers wider than "9.9" (a χ² of 5.2 × 10⁶ reads 521.5 × 10⁴) move the
// plot area right so that the rotated axis label stays clear of them.
TEST(PlotViewDrawing, WideTickNumbersKeepClearOfTheAxisLabel) {
    auto view = makeView<TWPlotView>();
    view->setTextMeasure([](const platform::AttributedString& s) {
        return platform::Size{5.0 * double(s.string().size()), 12.0};
    });
    view->setPlots({series({{0, 5.195e6}, {24, 5.215e6}}, red)});
    view->setYMin(5.195e6);
    view->setYMax(5.215e6);
    view->renderedImage(1.0, false);
    // Label: 4 points from the edge, 12 high; numbers end 6 points left of the frame.
    const double widest = 5.0 * 5; // "521.5"
    EXPECT_GE(view->graphBounds().origin.x - 6.0 - widest, 4.0 + 12.0);
    // Narrow numbers keep the plain margin.
    view->setYMin(0);
    view->setYMax(1);
    view->renderedImage(1.0, false);
    EXPECT_DOUBLE_EQ(view->graphBounds().origin.x, 12 + 15 + 12);
}

TEST(PlotViewDrawing, OtherPlotTypesDrawNoFrame) {
    auto view = makeView<TWPlotView>();
    view->setPlots({series({{0, 0.5}, {24, 0.5}}, red)});
    view->setPlotType(5);
    const QImage image = view->renderedImage(1.0, false);
    // The frame's left edge would stand at x = 39.
    for (int row = 100; row < 200; row += 10) EXPECT_EQ(image.pixelColor(39, row).alpha(), 0) << row;
    view->setPlotType(velmora::Graph);
    EXPECT_GT(view->renderedImage(1.0, false).pixelColor(39, 150).alpha(), 0);
}

TEST(PlotViewDrawing, EmptyTitleBecomesUntitled) {
    auto view = makeView<TWPlotView>();
    view->setShowPlotTitle(true);
    view->setPlotTitle("");
    view->renderedImage();
    EXPECT_EQ(view->plotTitle(), "Untitled");
}

TEST(PlotViewDrawing, ColorHistogramShowsItsPictureInsideTheCurve) {
    auto view = makeView<TWColorHistogramPlotView>();
    EXPECT_FALSE(view->showGrid());
    EXPECT_FALSE(view->enabled());
    EXPECT_EQ(view->xAxisLabel(), "Relative Value");
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::green);
    view->setBackgroundImage(picture);
    view->setPlots({series({{0, 0.2}, {0.5, 0.8}, {1, 0.2}}, red)});
    QImage image = view->renderedImage(1.0, false);
    EXPECT_FALSE(near(pixelAt(image, *view, 0.5, 0.3), green)); // not enabled yet
    view->setEnabled(true);
    view->setXMinThreshold(0.25);
    image = view->renderedImage(1.0, false);
    EXPECT_TRUE(near(pixelAt(image, *view, 0.5, 0.3), green));
    EXPECT_FALSE(near(pixelAt(image, *view, 0.5, 0.9), green));
    // The shaded margin left of the lower threshold.
    EXPECT_GT(pixelAt(image, *view, 0.1, 0.9).alpha(), 0);
    EXPECT_EQ(pixelAt(image, *view, 0.6, 0.95).alpha(), 0);
    // A click changes nothing, nor does a double click (Qt delivers it apart).
    view->setShowCursor(false);
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
    EXPECT_FALSE(view->showCursor());
    view->setShowCursor(true);
    QTest::mouseDClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
    EXPECT_TRUE(view->showCursor());
}

namespace {

// A view with the font's real metrics and one series whose only label sits
// at (12, 0.1), in a 30-point font so that offsets of a few points show; the
// label's layout as the view lays it out.
struct LabelledPlot {
    TWPlotView view;
    TWPlotLabel label;
    TWPlotLabelLayout layout;
    explicit LabelledPlot(const std::function<void(TWPlotLabel&)>& style) {
        view.resize(800, 800);
        view.setBaseFontSize(30.0);
        auto line = series({{0, 0.0}, {24, 0.0}}, Color::black());
        label.setText("HHH");
        label.setX(12);
        label.setY(0.1);
        label.setUseOutline(false);
        label.setShowArrowhead(false);
        style(label);
        line->setLabels({label});
        view.setPlots({line});
        view.renderedImage(1.0, false); // lays the axes out
        label.setPt(view.pointForXValue(12, 0.1));
        label.createAttributedStringWithFont(view.textAttributes(), 1.0, "",
                                             [&](const platform::AttributedString& t) { return view.sizeOfText(t).width; });
        layout = *label.layoutInBounds(view.graphBounds());
    }
    QImage image() { return view.renderedImage(1.0, false); }
    // Image row of a height in the view (y upward).
    int row(double y) const { return int(std::floor(800.0 - y)); }
};

// The grey of a pixel of a picture without a background, laid on white paper.
int onPaper(QRgb p) {
    return (qGray(p) * qAlpha(p) + 255 * (255 - qAlpha(p))) / 255;
}

} // namespace

// An unframed label with a shadow shadows its text as well as its stem: around
// the text, away from the stem, the picture darkens.
TEST(PlotViewDrawing, UnframedLabelTextCastsItsShadow) {
    LabelledPlot plain([](TWPlotLabel&) {});
    LabelledPlot shadowed([](TWPlotLabel& l) { l.setUseShadow(true); });
    const QImage a = plain.image(), b = shadowed.image();
    const TWPlotLabelLayout& t = plain.layout;
    ASSERT_TRUE(t.hasText);
    const double px = plain.label.pt().x;
    int darker = 0;
    for (int y = plain.row(t.textOrigin.y + t.lineHeight + 6.0); y <= plain.row(t.textOrigin.y - 6.0); ++y)
        for (int x = int(t.textOrigin.x) - 6; x < int(t.textOrigin.x + t.textWidth) + 6; ++x) {
            if (std::abs(x - px) < 12) continue; // the stem's own shadow
            if (onPaper(b.pixel(x, y)) < onPaper(a.pixel(x, y)) - 8) ++darker;
        }
    EXPECT_GT(darker, 100);
}

// Turned text reads upwards with its line placed at the font's descender less
// half its ascender across the turn: the baseline (the right-hand edge of the
// ink of "HHH") lies half the ascender to the right of the anchor.
TEST(PlotViewDrawing, RotatedLabelTextSitsOnTheFontsMetrics) {
    LabelledPlot turned([](TWPlotLabel& l) { l.setRotateText(true); });
    const QImage image = turned.image();
    const TWPlotLabelLayout& t = turned.layout;
    const double px = turned.label.pt().x;
    int left = 800, right = -1;
    // The rows of the turned text, away from its ends.
    for (int y = turned.row(t.textOrigin.y + t.textWidth - 4.0); y <= turned.row(t.textOrigin.y + 4.0); ++y)
        for (int x = int(px - t.lineHeight); x < int(px + t.lineHeight); ++x)
            if (onPaper(image.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    const QFontMetricsF metrics(velmora::fontForAttributes(turned.view.textAttributes()));
    ASSERT_GE(right, 0);
    EXPECT_NEAR(right + 1.0, px + metrics.ascent() / 2.0, 1.5);
    // The capitals reach leftwards from there by their height.
    EXPECT_NEAR(right + 1.0 - left, metrics.capHeight(), 2.5);
}

// The plot view takes the arrow keys and passes every other key on to the
// window around it, so that a dialog's Escape and Return still work.
TEST(PlotViewWindow, KeysThePlotDoesNotUseGoOn) {
    auto view = makeView<TWPlotView>();
    view->setPlots({series({{0, 0.5}, {24, 0.5}}, red)});
    const struct {
        int key;
        bool used;
    } cases[] = {{Qt::Key_Left, true},    {Qt::Key_Right, true},   {Qt::Key_Up, true}, {Qt::Key_Down, true},
                 {Qt::Key_Escape, false}, {Qt::Key_Return, false}, {Qt::Key_Q, false}};
    for (bool cursor : {false, true}) {
        view->setShowCursor(cursor);
        for (const auto& c : cases) {
            QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
            press.setAccepted(true);
            QApplication::sendEvent(view.get(), &press);
            EXPECT_EQ(press.isAccepted(), c.used) << c.key << " cursor " << cursor;
        }
    }
}

TEST(PlotViewCursor, PulledIntoRangeAfterTheDrawingAndAnnouncedOnce) {
    auto view = makeView<TWPlotView>();
    view->setPlots({series({{0, 0.5}, {24, 0.5}}, red)});
    view->setShowCursor(true);
    view->setXCursor(30);
    CursorCounter changed(view.get());
    view->renderedImage(1.0, true);
    // The drawing itself leaves the model alone.
    EXPECT_EQ(view->xCursor(), 30.0);
    EXPECT_EQ(changed.count, 0);
    pumpEvents();
    EXPECT_EQ(view->xCursor(), 24.0);
    EXPECT_EQ(changed.count, 1);
    view->renderedImage(1.0, true);
    pumpEvents();
    EXPECT_EQ(changed.count, 1);
    // Exports never show the cursor nor pull it.
    view->setXCursor(30);
    view->renderedImage(1.0, false);
    pumpEvents();
    EXPECT_EQ(view->xCursor(), 30.0);
}

TEST(PlotViewExport, DataRoundTripAndReportedFailure) {
    auto view = makeView<TWPlotView>();
    view->setPlots({series({{1, 2.5}, {2, -0.125}, {3, 1e3}}, red), series({{9, 9}}, blue)});
    const std::string dir = freshFolder();
    std::string error;
    ASSERT_TRUE(view->writeDataToURL(dir + "/data.txt", &error));
    std::ifstream in(dir + "/data.txt");
    std::vector<Point> back;
    for (double x, y; in >> x >> y;) back.push_back({x, y});
    EXPECT_EQ(back, view->plots()[0]->points());

    std::string alerted;
    const auto savedPanel = TWPlotView::savePanel();
    const auto savedAlert = TWPlotView::alert();
    TWPlotView::savePanel() = [&](QWidget*, const std::string& proposed, const std::string& type) {
        EXPECT_EQ(proposed, "Profile");
        EXPECT_EQ(type, "txt");
        return std::optional<std::string>(dir + "/missing/folder/data.txt");
    };
    TWPlotView::alert() = [&](QWidget*, const std::string& message, const std::string&) { alerted = message; };
    view->exportData();
    EXPECT_EQ(alerted, "The data could not be exported.");
    TWPlotView::savePanel() = savedPanel;
    TWPlotView::alert() = savedAlert;
    std::filesystem::remove_all(dir);
}

TEST(PlotViewExport, PdfAndCopyCarryAPdf) {
    auto view = makeView<TWPlotView>();
    view->setPlots({series({{0, 0.5}, {24, 0.5}}, red)});
    const QByteArray pdf = view->pdfData();
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    view->copy();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->data("application/pdf").startsWith("%PDF"));
    const QImage cropped = view->croppedImage();
    EXPECT_EQ(cropped.width(), 346);
    EXPECT_EQ(cropped.height(), 249);
}

// ---- a window as a user drives it ----

namespace {

struct PlotWindow {
    QMainWindow window;
    TWMultiTouchPlotView* view = nullptr;
    QMenu* menu = nullptr;

    PlotWindow() {
        view = new TWMultiTouchPlotView;
        view->setTextMeasure(fixedMetrics());
        window.setCentralWidget(view);
        menu = window.menuBar()->addMenu("Plot");
        view->addCommandsToMenu(menu);
        window.resize(400, 330);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        pumpUntil([&] { return QApplication::activeWindow() == &window; });
        view->setFocus();
    }

    // The widget point of a data point.
    QPoint at(double x, double y) const {
        const Point v = view->pointForXValue(x, y);
        return QPoint(int(std::round(v.x)), int(std::round(view->height() - v.y)));
    }

    // Chooses an item of the Plot menu with the mouse.
    void choose(const std::string& name) {
        QMenuBar* bar = window.menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(menu->menuAction()).center());
        ASSERT_TRUE(pumpUntil([&] { return menu->isVisible(); }));
        QAction* a = view->action(name);
        ASSERT_TRUE(a);
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
        pumpUntil([&] { return !menu->isVisible(); });
    }

    void drag(QPoint from, QPoint to) {
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 4; ++i) {
            const QPoint p = from + (to - from) * i / 4;
            QMouseEvent move(QEvent::MouseMove, p, view->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view, &move);
        }
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
    }
};

} // namespace

TEST(PlotViewWindow, CursorMenusAndNavigationAsAUserDrivesThem) {
    PlotWindow w;
    TWMultiTouchPlotView* view = w.view;
    std::vector<Point> chi;
    for (int k = 0; k <= 20; ++k) chi.push_back({double(k), 100.0 / (1.0 + k)});
    auto plot = series(chi, blue);
    plot->setTitle("χ<super>2</super>");
    view->setPlots({plot});
    view->setXMinLimit(0);
    view->setXMaxLimit(20);
    ASSERT_TRUE(view->autoScaleXYAndRedraw());
    EXPECT_EQ(view->xMin(), 0);
    EXPECT_EQ(view->xMax(), 20);
    EXPECT_DOUBLE_EQ(view->yMax(), 100 + 0.05 * (100 - 100.0 / 21));
    view->repaint();

    CursorCounter changed(view);
    // A click in the plot area shows the cursor there, without a notification.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, w.at(5, 50));
    EXPECT_TRUE(view->showCursor());
    EXPECT_NEAR(view->xCursor(), 5, 0.1);
    EXPECT_EQ(changed.count, 0);
    view->repaint();

    // The arrows move it by one point, ten with Shift.
    const double before = view->xCursor();
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(view->xCursor(), before + 1 / view->xScale());
    QTest::keyClick(view, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(view->xCursor(), before + 1 / view->xScale() - 10 / view->xScale());
    EXPECT_EQ(changed.count, 2);

    // A press on the line grabs it; the drag posts at every move.
    view->setXCursor(5);
    view->repaint();
    w.drag(w.at(5, 50), w.at(10, 50));
    EXPECT_NEAR(view->xCursor(), 10, 0.1);
    EXPECT_EQ(changed.count, 6);

    // The Plot menu: the toggles' titles follow the state.
    EXPECT_FALSE(view->showLegend());
    w.choose("toggleLegend");
    EXPECT_TRUE(view->showLegend());
    QTest::mouseClick(w.window.menuBar(), Qt::LeftButton, Qt::NoModifier,
                      w.window.menuBar()->actionGeometry(w.menu->menuAction()).center());
    ASSERT_TRUE(pumpUntil([&] { return w.menu->isVisible(); }));
    EXPECT_EQ(view->action("toggleLegend")->text(), "Hide Legend");
    EXPECT_EQ(view->action("toggleGridlines")->text(), "Hide Gridlines");
    EXPECT_EQ(view->action("toggleTitle")->text(), "Show Title");
    QTest::keyClick(w.menu, Qt::Key_Escape);
    pumpUntil([&] { return !w.menu->isVisible(); });

    // Zoom in twice from the menu about the middle, then scroll right.
    w.choose("zoomIn");
    EXPECT_NEAR(view->xMax() - view->xMin(), 20 / 1.05, 1e-9);
    w.choose("scrollRight");
    EXPECT_NEAR(view->xMin(), 10 - 10 / 1.05 + 0.2 / 1.05, 1e-9);

    // The context menu holds the same commands.
    QContextMenuEvent context(QContextMenuEvent::Mouse, w.at(10, 50), view->mapToGlobal(w.at(10, 50)));
    QApplication::sendEvent(view, &context);
    ASSERT_TRUE(pumpUntil([&] { return view->contextMenu()->isVisible(); }));
    QTest::mouseClick(view->contextMenu(), Qt::LeftButton, Qt::NoModifier,
                      view->contextMenu()->actionGeometry(view->action("toggleGridlines")).center());
    EXPECT_FALSE(view->showGrid());

    // A double click hides the cursor.
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, w.at(view->xMin() + 1, 40));
    EXPECT_FALSE(view->showCursor());

    // The wheel moves along x inside the limits.
    const double xMin = view->xMin();
    view->repaint();
    QTest::qWait(5);
    QWheelEvent wheel(QPointF(w.at(10, 50)), QPointF(view->mapToGlobal(w.at(10, 50))), QPoint(40, 0), QPoint(0, 0),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    EXPECT_GT(view->xMin(), xMin);
    EXPECT_LE(view->xMax(), 20);

    // Export Data… from the menu writes the series.
    const std::string dir = freshFolder();
    const auto savedPanel = TWPlotView::savePanel();
    TWPlotView::savePanel() = [&](QWidget*, const std::string&, const std::string&) {
        return std::optional<std::string>(dir + "/chi.txt");
    };
    w.choose("exportData");
    TWPlotView::savePanel() = savedPanel;
    std::ifstream in(dir + "/chi.txt");
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "0.00000   100.00000");
    std::filesystem::remove_all(dir);
}
