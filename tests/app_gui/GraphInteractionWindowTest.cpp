// Working in a real document window's graph, offscreen, with QTest's mouse
// and keys: hovering a peak shows its balloon without editing the document;
// a zoom-tool drag zooms to its range; the wheel scrolls and zooms; keys the
// graph has no use for go on; background nodes are dragged; deleting between
// the cursors keeps to the displayed range; drops add only what decodes.
#include "GuiTestSupport.h"
#include "TextRecorder.h"

#include "crystal/VLReflexion.h"
#include "pattern/PatternArchive.h"
#include "pattern/VLBackgroundNode.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/Files.h"
#include "platform/NumberText.h"
#include "views/graph/PeakTipLayout.h"
#include "views/graph/VLDiffractionView.h"
#include "views/graph/VLPeakTipWindow.h"
#include "widgets/QtConversions.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowCommands.h"
#include "window/VLWindowController.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <memory>

using platform::Point;
using velmora::test::pumpEvents;
using velmora::test::pumpUntil;

namespace {

constexpr const char* kRockSalt = velmora::test::kRockSaltTwtx;

std::string folder() {
    static const std::string dir = [] {
        const std::string d = platform::temporaryDirectory() + "/graph-interaction-test";
        platform::makeDirectories(d);
        return d;
    }();
    return dir;
}

std::string writeFile(const std::string& name, std::string_view text) {
    const std::string path = folder() + "/" + name;
    EXPECT_TRUE(platform::writeFileAtomically(path, text));
    return path;
}

// One Gaussian peak of height 1000 at 2θ = 30 on a background of 10, x from 20 to 40 by 0.05.
std::string measuredScan(const std::string& name) {
    std::string text;
    for (int i = 0; i <= 400; ++i) {
        const double x = 20.0 + 0.05 * i;
        text += platform::format("%.2f %.4f\n", x, 10.0 + 1000.0 * std::exp(-0.5 * std::pow((x - 30.0) / 0.1, 2)));
    }
    return writeFile(name, text);
}

class GraphWindow : public testing::Test {
protected:
    void TearDown() override {
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        pumpEvents();
    }
    std::shared_ptr<VLDocument> open(const std::string& path) {
        auto document = velmora::test::openActiveDocumentWindow(path, 900, 600);
        if (!document) return nullptr;
        window = document->windowController();
        view = window->diffractionView();
        return document;
    }
    // A view point (y upward) as the widget's point.
    QPoint widgetPoint(Point p) const { return QPoint(qRound(p.x), qRound(view->height() - p.y)); }
    void moveWithButton(QPoint to) {
        QMouseEvent move(QEvent::MouseMove, QPointF(to), view->mapToGlobal(QPointF(to)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
    }
    void drag(QPoint from, QPoint to) {
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
        moveWithButton((from + to) / 2);
        moveWithButton(to);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
    }
    VLWindowController* window = nullptr;
    VLDiffractionView* view = nullptr;
};

} // namespace

TEST_F(GraphWindow, HoveringAPeakShowsItsBalloonAndLeavingHidesIt) {
    auto document = open(writeFile("rock salt.twtx", kRockSalt));
    ASSERT_TRUE(document);
    ASSERT_TRUE(document->plotSpecs()->showPeakTips());
    const VLPattern::Ptr pattern = document->crystalPatterns().front();
    // The strongest peak of the simulated curve: (200), d = a/2.
    Point top{0, -1};
    for (const Point& p : *pattern->points())
        if (p.y > top.y) top = p;
    window->setDocumentEdited(false);

    const Point onPeak = view->convertPointToViewCoordinates({top.x, 0.5 * top.y});
    QTest::mouseMove(view, QPoint(3, 3)); // a move to where the mouse already is is no move
    QTest::mouseMove(view, widgetPoint(onPeak));
    pumpEvents();
    const VLReflexion* r = view->peakTipRef();
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->dSpacing, 2.82, 1e-6);
    EXPECT_EQ(std::abs(r->h) + std::abs(r->k) + std::abs(r->l), 2);
    auto* tip = dynamic_cast<VLPeakTipWindow*>(window->findChild<QWidget*>("peakTipWindow"));
    ASSERT_TRUE(tip);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_TRUE(tip->titleText().endsWith(QString::fromStdString("   " + pattern->title())))
        << tip->titleText().toStdString();
    const std::string units = view->xAxisUnits().value_or("");
    const QString expected = QString::fromStdString(
        platform::format("x =\t%.3f%s\nd =\t2.820 \u00c5\nI(int) =\t%.3f (100.0%%)\nm =\t%d\nFWHM =\t%.3f%s",
                         r->twoTheta, units.c_str(), r->intensity, int(r->multiplicity), 2.0 * r->halfWidth,
                         units.c_str()));
    EXPECT_EQ(tip->descriptionText(), expected);
    // The strongest peak reaches the top of the range: no room above it below
    // the menu bar, so the balloon opens below the point, inside the window.
    EXPECT_TRUE(window->centralWidget()->geometry().contains(tip->geometry()));
    EXPECT_EQ(tip->arrowType(), 3);
    // A click on it shows the description.
    QTest::mouseClick(tip, Qt::LeftButton, Qt::NoModifier, tip->rect().center());
    EXPECT_TRUE(tip->expanded());

    // Hovering is no edit of the document.
    pumpEvents();
    EXPECT_FALSE(window->isDocumentEdited());

    // Far above every peak nothing is hit; the balloon goes a second later.
    const Point empty = view->convertPointToViewCoordinates({top.x + 6.0, 0.3 * view->yMax()});
    QTest::mouseMove(view, widgetPoint(empty));
    EXPECT_FALSE(view->peakTipRef());
    EXPECT_TRUE(pumpUntil([&] { return !tip->isVisible(); }, std::chrono::seconds(3)));
    EXPECT_FALSE(window->isDocumentEdited());
}

// In film mode a click in a strip aims at its pattern: the move tool selects
// it there and shifts it sideways (a film has no height to shift).
TEST_F(GraphWindow, FilmModeClickSelectsTheStripsPatternAndTheMoveToolShiftsIt) {
    auto document = open(writeFile("film.twtx", kRockSalt));
    ASSERT_TRUE(document);
    const VLPattern::PatternList added = velmora::test::addFiles(window, {measuredScan("film.xy")});
    ASSERT_EQ(added.size(), 1u);
    const VLPattern::Ptr measured = added.front();
    const VLPattern::Ptr crystal = document->crystalPatterns().front();
    window->commands().perform("doFilmMode:");
    pumpEvents();
    ASSERT_TRUE(view->filmMode());
    view->setFocus();
    QTest::keyClick(view, 'v');
    ASSERT_EQ(document->plotSpecs()->screenTool(), VLScreenTool::Move);
    const platform::Rect strip = view->filmRectForPattern(measured.get());
    const platform::Rect other = view->filmRectForPattern(crystal.get());
    ASSERT_GT(strip.size.height, 30.0);
    // Far from where the scan's curve would run in curve mode (near the foot of the graph).
    const Point inStrip{strip.origin.x + 0.1 * strip.size.width, strip.origin.y + 0.5 * strip.size.height};
    EXPECT_EQ(view->clickedPatternAtPoint(inStrip), measured);
    EXPECT_EQ(view->clickedPatternAtPoint({inStrip.x, other.origin.y + 0.5 * other.size.height}), crystal);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, widgetPoint(inStrip));
    pumpEvents();
    EXPECT_TRUE(measured->selected());
    EXPECT_FALSE(crystal->selected());

    // Dragged 40 points to the right and 10 up: it moves 40 points' worth in x only.
    const double x0 = measured->xOffset(), y0 = measured->yOffset();
    const double unitsPerPoint = (view->xMax() - view->xMin()) / double(view->numChannels());
    drag(widgetPoint(inStrip), widgetPoint({inStrip.x + 40.0, inStrip.y + 10.0}));
    pumpEvents();
    EXPECT_TRUE(measured->selected());
    EXPECT_NEAR(measured->xOffset() - x0, 40.0 * unitsPerPoint, 1e-9);
    EXPECT_EQ(measured->yOffset(), y0);
    EXPECT_EQ(crystal->xOffset(), 0.0);
}

// Hovering a line of a film: only the strip under the mouse is searched; the
// tip is marked by a triangle on the strip's foot, and no profile is laid
// over the film.
TEST_F(GraphWindow, HoveringALineInFilmModeMarksTheStripsFoot) {
    auto document = open(writeFile("film-tip.twtx", kRockSalt));
    ASSERT_TRUE(document);
    const VLPattern::Ptr crystal = document->crystalPatterns().front();
    const VLPattern::PatternList added = velmora::test::addFiles(window, {measuredScan("film-tip.xy")});
    ASSERT_EQ(added.size(), 1u);
    window->commands().perform("doFilmMode:");
    pumpEvents();
    ASSERT_TRUE(view->filmMode());
    ASSERT_TRUE(document->plotSpecs()->showPeakTips());
    Point top{0, -1};
    for (const Point& p : *crystal->points())
        if (p.y > top.y) top = p;
    const double px = view->pointForXValue(top.x).x;
    const platform::Rect strip = view->filmRectForPattern(crystal.get());
    const platform::Rect other = view->filmRectForPattern(added.front().get());
    QTest::mouseMove(view, QPoint(3, 3));
    // Over the line's x in the measured scan's strip: a scan has no reflexions.
    QTest::mouseMove(view, widgetPoint({px, other.origin.y + 0.5 * other.size.height}));
    pumpEvents();
    EXPECT_FALSE(view->peakTipRef());
    const QImage without = view->grab().toImage();

    QTest::mouseMove(view, widgetPoint({px, strip.origin.y + 0.5 * strip.size.height}));
    pumpEvents();
    const VLReflexion* r = view->peakTipRef();
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->dSpacing, 2.82, 1e-6);
    EXPECT_FALSE(view->hasPeakTipOverlay());
    ASSERT_TRUE(view->peakTipFilmMarker());
    const platform::Rect marker = *view->peakTipFilmMarker();
    const double peakX = view->pointForXValue(r->twoTheta + crystal->xOffset()).x;
    EXPECT_NEAR(marker.origin.x + 7.5, peakX, 1e-9);
    EXPECT_EQ(marker.origin.y, strip.origin.y);
    auto* tip = dynamic_cast<VLPeakTipWindow*>(window->findChild<QWidget*>("peakTipWindow"));
    ASSERT_TRUE(tip);
    EXPECT_TRUE(tip->isVisible());

    // Drawn: the pattern's colour inside the triangle, white on its rim; the
    // film above the marker as it was (no profile over it).
    const QImage with = view->grab().toImage();
    const qreal dpr = with.devicePixelRatio();
    auto pixel = [&](const QImage& image, Point v) {
        return image.pixelColor(QPoint(qRound(v.x * dpr), qRound((view->height() - v.y) * dpr)));
    };
    const QColor inside = pixel(with, {peakX, strip.origin.y + 4.0});
    const QColor expected = velmora::toQColor(crystal->color().value_or(platform::Color::black()));
    EXPECT_NEAR(inside.redF(), expected.redF(), 0.05);
    EXPECT_NEAR(inside.greenF(), expected.greenF(), 0.05);
    EXPECT_NEAR(inside.blueF(), expected.blueF(), 0.05);
    // Between the rim and the coloured inside, about 4 points up: white (the
    // strip's foot may fall between device pixels, so a few rows are looked at).
    int lightest = 0;
    for (double dy = 3.5; dy <= 5.0; dy += 0.5)
        for (double dx = -4.7; dx <= -3.7; dx += 0.5)
            lightest = std::max(lightest, qGray(pixel(with, {peakX + dx, strip.origin.y + dy}).rgb()));
    EXPECT_GE(lightest, 235);
    for (double above : {0.3, 0.5, 0.8}) {
        const Point v{peakX, strip.origin.y + above * strip.size.height};
        EXPECT_EQ(pixel(with, v), pixel(without, v)) << above;
    }

    // With the arrow tool the hover cursor's d-spacing stands above the
    // graph: the balloon opens below its point and leaves the label clear.
    view->setFocus();
    QTest::keyClick(view, 'a');
    QTest::mouseMove(view, widgetPoint({px, other.origin.y + 0.5 * other.size.height}));
    QTest::mouseMove(view, widgetPoint({px, strip.origin.y + 0.5 * strip.size.height}));
    pumpEvents();
    ASSERT_TRUE(view->showCursorOverlay());
    ASSERT_EQ(view->peakTipRef(), r);
    ASSERT_TRUE(tip->isVisible());
    const platform::Rect g = view->graphBounds();
    const int graphTop =
        view->mapTo(window, QPoint(0, qRound(view->height() - (g.origin.y + g.size.height)))).y();
    EXPECT_GE(tip->geometry().top(), graphTop);
    EXPECT_EQ(velmora::arrowEdge(tip->arrowType()), velmora::ArrowEdge::Top);
}

// With the arrow tool the cursor follows the mouse over the graph and reads
// out the selected patterns' values, and the d-spacing stands above the graph.
TEST_F(GraphWindow, TheHoverCursorReadsOutTheSelectedPatternsAndTheDSpacing) {
    auto document = open(measuredScan("hover.xy"));
    ASSERT_TRUE(document);
    const VLPattern::Ptr pattern = document->observedPatterns().front();
    window->selectPatterns({pattern});
    view->setFocus();
    QTest::keyClick(view, 'a');
    pumpEvents();
    ASSERT_FALSE(view->showCursor());
    // Over the background (10) at x = 22.
    const Point at = view->convertPointToViewCoordinates({22.0, 300.0});
    QTest::mouseMove(view, QPoint(3, 3));
    QTest::mouseMove(view, widgetPoint(at));
    pumpEvents();
    ASSERT_TRUE(view->showCursorOverlay());
    const double x = view->hoverX();
    const QString value = QString::fromStdString(platform::format("%.3f", pattern->yValueAtX(x)));
    const QString dSpacing =
        QString::fromStdString(platform::format("%.3f \u00c5", document->plotSpecs()->dSpacingForX(x)));
    auto record = [&] {
        auto recorder = std::make_unique<velmora::test::TextRecorder>(view->size(), 96);
        QPainter painter(recorder.get());
        view->drawRect(painter);
        painter.end();
        return recorder;
    };
    const auto shown = record();
    const velmora::test::RecordedText* d = shown->find(dSpacing);
    ASSERT_TRUE(d) << dSpacing.toStdString();
    const platform::Rect g = view->graphBounds();
    EXPECT_LT(d->baseline.y(), view->height() - (g.origin.y + g.size.height)) << "above the graph area";
    EXPECT_NEAR(d->baseline.x() + 0.0, view->pointForXValue(x).x, 60.0);
    EXPECT_TRUE(shown->find(value)) << value.toStdString();
    // The x below the graph is the mouse's.
    const QString xText =
        QString::fromStdString(platform::format("%.4f", x) + view->xAxisUnits().value_or(""));
    EXPECT_TRUE(shown->find(xText)) << xText.toStdString();

    // Not selected: no value, the d-spacing still.
    window->selectPatterns({});
    pumpEvents();
    QTest::mouseMove(view, QPoint(3, 3));
    QTest::mouseMove(view, widgetPoint(at));
    ASSERT_TRUE(view->showCursorOverlay());
    const auto bare = record();
    EXPECT_TRUE(bare->find(dSpacing));
    EXPECT_FALSE(bare->find(value));
}

// An edit replots while the mouse rests over the graph: the hover cursor stays
// under the mouse and does not jump to the settings' hidden cursor.
TEST_F(GraphWindow, TheHoverCursorStaysUnderTheMouseThroughAReplot) {
    auto document = open(measuredScan("hover-replot.xy"));
    ASSERT_TRUE(document);
    view->setFocus();
    QTest::keyClick(view, 'a');
    const std::shared_ptr<VLPlotSpecs> specs = document->plotSpecs();
    specs->setXCursor(38.0);
    window->applyPlotSpecs();
    ASSERT_FALSE(view->showCursor());
    const QPoint mouse = widgetPoint(view->convertPointToViewCoordinates({22.0, 300.0}));
    const double under = view->xValueForPoint({double(mouse.x()), view->height() - double(mouse.y())});
    QTest::mouseMove(view, QPoint(3, 3));
    QTest::mouseMove(view, mouse);
    pumpEvents();
    ASSERT_TRUE(view->showCursorOverlay());
    auto dText = [&](double x) {
        return QString::fromStdString(platform::format("%.3f \u00c5", specs->dSpacingForX(x)));
    };
    auto recordedAfter = [&](const char* command) {
        window->commands().perform(command);
        pumpEvents();
        auto recorder = std::make_unique<velmora::test::TextRecorder>(view->size(), 96);
        QPainter painter(recorder.get());
        view->drawRect(painter);
        painter.end();
        return recorder;
    };
    for (const char* edit : {"toggleGrids:", "toggleGrids:", "toggleLegend:"}) {
        const auto drawn = recordedAfter(edit);
        ASSERT_TRUE(view->showCursorOverlay()) << edit;
        const velmora::test::RecordedText* d = drawn->find(dText(under));
        ASSERT_TRUE(d) << edit;
        EXPECT_NEAR(d->baseline.x(), view->pointForXValue(under).x, 60.0) << edit;
        EXPECT_FALSE(drawn->find(dText(38.0))) << edit;
        EXPECT_TRUE(drawn->find(QString::fromStdString(platform::format("%.4f", under)))) << edit;
    }
    EXPECT_EQ(specs->xCursor(), 38.0);
}

// Zoom to the ruler: the range is the ruler's, and the hidden ruler starts
// again 160 points wide in the middle of the new range, at half its height.
TEST_F(GraphWindow, ZoomToTheRulerResetsTheHiddenRuler) {
    auto document = open(measuredScan("zoom-ruler.xy"));
    ASSERT_TRUE(document);
    VLRuler& ruler = *view->ruler();
    ruler.setVisible(true);
    ruler.setMinPos({26.0, 600.0});
    ruler.setMaxPos({34.0, 600.0});
    view->zoomWithRuler();
    pumpEvents();
    const VLPlotSpecs& specs = *document->plotSpecs();
    EXPECT_NEAR(specs.xMin(), 26.0, 1e-9);
    EXPECT_NEAR(specs.xMax(), 34.0, 1e-9);
    EXPECT_EQ(specs.yMin(), 0.0);
    EXPECT_NEAR(specs.yMax(), 600.0, 1e-9);
    EXPECT_FALSE(ruler.visible());
    EXPECT_FALSE(specs.showRuler());
    const double xScale = view->graphBounds().size.width / 8.0;
    EXPECT_NEAR((ruler.maxPos().x - ruler.minPos().x) * xScale, 160.0, 1e-6);
    EXPECT_NEAR(ruler.minPos().x + ruler.maxPos().x, 60.0, 1e-9);
    EXPECT_NEAR(ruler.minPos().y, 300.0, 1e-9);
    EXPECT_NEAR(ruler.maxPos().y, 300.0, 1e-9);
}

TEST_F(GraphWindow, ZoomToolDragZoomsToTheDraggedRange) {
    auto document = open(writeFile("zoom.twtx", kRockSalt));
    ASSERT_TRUE(document);
    view->setFocus();
    QTest::keyClick(view, 'Z', Qt::ShiftModifier); // "Z" selects the zoom tool like "z"
    EXPECT_EQ(document->plotSpecs()->screenTool(), VLScreenTool::Zoom);
    const platform::Rect g = view->graphBounds();
    const Point a{g.origin.x + 0.25 * g.size.width, g.origin.y + 0.2 * g.size.height};
    const Point b{g.origin.x + 0.5 * g.size.width, g.origin.y + 0.6 * g.size.height};
    const double x0 = view->xValueForPoint(a), x1 = view->xValueForPoint(b);
    const double y1 = view->yValueForPoint(b);
    drag(widgetPoint(a), widgetPoint(b));
    pumpEvents();
    const VLPlotSpecs& specs = *document->plotSpecs();
    const double pointWidth = (x1 - x0) / (0.25 * g.size.width); // one point in x
    EXPECT_NEAR(specs.xMin(), x0, pointWidth);
    EXPECT_NEAR(specs.xMax(), x1, pointWidth);
    EXPECT_EQ(specs.yMin(), 0.0);
    EXPECT_NEAR(specs.yMax(), y1, 0.02 * y1);
    EXPECT_TRUE(view->zoomRect().size.width == 0.0);

    // Escape during a drag removes the rectangle, and the mouse-up zooms nothing.
    const double before = specs.xMax();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, widgetPoint(a));
    moveWithButton(widgetPoint(b));
    EXPECT_GT(view->zoomRect().size.width, 0.0);
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(view->zoomRect().size.width, 0.0);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, widgetPoint(b));
    EXPECT_EQ(specs.xMax(), before);
}

// A double click above the graph area opens the plot-title sheet; below it nothing opens.
TEST_F(GraphWindow, DoubleClickAboveTheGraphEditsThePlotTitle) {
    auto document = open(writeFile("title.twtx", kRockSalt));
    ASSERT_TRUE(document);
    const platform::Rect g = view->graphBounds();
    auto sheet = [&] { return window->findChild<QDialog*>("plotTitleSheet"); };
    const Point below{g.origin.x + 0.5 * g.size.width, g.origin.y * 0.5};
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, widgetPoint(below));
    pumpEvents();
    EXPECT_FALSE(sheet() && sheet()->isVisible());
    const Point above{g.origin.x + 0.5 * g.size.width, g.origin.y + g.size.height + 0.5 * (view->height() - g.origin.y - g.size.height)};
    EXPECT_FALSE(document->plotSpecs()->showPlotTitle());
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, widgetPoint(above));
    ASSERT_TRUE(pumpUntil([&] { return sheet() && sheet()->isVisible(); }));
    EXPECT_TRUE(document->plotSpecs()->showPlotTitle()) << "the title shows as its sheet opens";
    sheet()->reject();
}

// A right click wherever the ruler takes a click (here its body, well away
// from its level line) opens the ruler's menu.
TEST_F(GraphWindow, TheRulersBodyGivesTheRulersMenu) {
    auto document = open(measuredScan("ruler-menu.xy"));
    ASSERT_TRUE(document);
    VLRuler& ruler = *view->ruler();
    ruler.setVisible(true);
    ruler.setMinPos({28.0, 500.0});
    ruler.setMaxPos({34.0, 500.0});
    const platform::Rect body = ruler.rulerRect();
    const Point inBody{body.origin.x + 0.5 * body.size.width, body.origin.y + 0.8 * body.size.height};
    std::string shown;
    QTimer::singleShot(0, [&] {
        if (QWidget* menu = QApplication::activePopupWidget()) {
            shown = menu->objectName().toStdString();
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, widgetPoint(inBody),
                            view->mapToGlobal(widgetPoint(inBody)));
    QApplication::sendEvent(view, &event);
    EXPECT_EQ(shown, "rulerContextualMenu");
    EXPECT_FALSE(ruler.isDragging());
}

TEST_F(GraphWindow, WheelZoomsVerticallyAndScrollsHorizontally) {
    auto document = open(writeFile("wheel.twtx", kRockSalt));
    ASSERT_TRUE(document);
    VLPlotSpecs& specs = *document->plotSpecs();
    const double yMax = specs.yMax();
    const double height = double(view->pixelHeight());
    const QPointF at(view->width() / 2.0, view->height() / 2.0);
    QWheelEvent up(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    up.setTimestamp(100000);
    QApplication::sendEvent(view, &up);
    // One notch is 15 points: the top of the y range is divided by 1 + 15 / height.
    EXPECT_NEAR(specs.yMax(), yMax / (1.0 + 15.0 / height), 1e-9 * yMax);

    // Sideways: the x range moves, by at most what the data allow.
    specs.setXMin(40.0);
    specs.setXMax(50.0);
    window->requestReplot();
    pumpEvents();
    const double channels = double(view->numChannels());
    QWheelEvent side(at, view->mapToGlobal(at), QPoint(), QPoint(120, 0), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    side.setTimestamp(200000);
    QApplication::sendEvent(view, &side);
    EXPECT_NEAR(specs.xMin(), 40.0 + 15.0 * 10.0 / channels, 1e-9);
    EXPECT_NEAR(specs.xMax() - specs.xMin(), 10.0, 1e-9);
}

TEST_F(GraphWindow, KeysTheGraphDoesNotUseGoOn) {
    auto document = open(writeFile("keys.twtx", kRockSalt));
    ASSERT_TRUE(document);
    const struct {
        int key;
        const char* text;
        bool used;
    } cases[] = {{Qt::Key_Q, "q", false}, {Qt::Key_Q, "\x11", false}, {Qt::Key_F5, "", false},
                 {Qt::Key_H, "h", true},  {Qt::Key_Left, "", true}};
    for (const auto& c : cases) {
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, QString::fromLatin1(c.text));
        press.setAccepted(true);
        QApplication::sendEvent(view, &press);
        EXPECT_EQ(press.isAccepted(), c.used) << c.key;
    }
    EXPECT_EQ(document->plotSpecs()->screenTool(), VLScreenTool::Hand);
}

TEST_F(GraphWindow, DeletingBetweenTheCursorsKeepsToTheDisplayedRange) {
    auto document = open(measuredScan("delete.xy"));
    ASSERT_TRUE(document);
    ASSERT_EQ(document->observedPatterns().size(), 1u);
    const VLPattern::Ptr pattern = document->observedPatterns().front();
    pattern->setXOffset(5.0); // shown from 25 to 45
    VLRuler& ruler = *view->ruler();
    ruler.setVisible(true);
    ruler.setMinPos({30.0, 100.0});
    ruler.setMaxPos({35.0, 100.0});
    ASSERT_TRUE(view->canClearWithRuler());
    // Answer the question with "Delete".
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                EXPECT_EQ(box->text(), "Delete observed data between vertical cursors?");
                box->defaultButton()->click();
            }
        for (QWidget* w : window->findChildren<QMessageBox*>())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->defaultButton()->click();
    });
    answer.start();
    view->clearWithRuler();
    ASSERT_TRUE(pumpUntil([&] { return pattern->points()->size() < 401; }));
    // Displayed 30 .. 35 are stored 25 .. 30: those 101 points go, no others.
    EXPECT_EQ(pattern->points()->size(), 401u - 101u);
    for (const Point& p : *pattern->points()) EXPECT_TRUE(p.x < 25.0 - 1e-9 || p.x > 30.0 + 1e-9) << p.x;
    EXPECT_TRUE(window->isDocumentEdited());
}

TEST_F(GraphWindow, BackgroundNodeIsGrabbedAndDragged) {
    auto document = open(measuredScan("nodes.xy"));
    ASSERT_TRUE(document);
    auto pattern = std::static_pointer_cast<VLObservedPattern>(document->observedPatterns().front());
    pattern->addBackgroundWithNodes(3);
    pattern->setSelected(true);
    pattern->setVisible(true);
    window->requestReplot();
    pumpEvents();
    ASSERT_TRUE(pattern->backgroundNodes());
    const auto node = pattern->backgroundNodes()->at(1);
    // Stored and displayed points of the pattern, and view points.
    auto shown = [&](Point stored) {
        pattern->applyOffsetAndScalingToPoint(stored);
        return view->convertPointToViewCoordinates(stored);
    };
    auto stored = [&](Point viewPoint) {
        const Point d = view->convertPointFromViewCoordinates(viewPoint);
        return Point{d.x - pattern->xOffset(),
                     (d.y - pattern->yOffset()) / (pattern->relativeScale() * pattern->mixtureFraction())};
    };
    const Point anchor = shown(node->anchorPoint());
    view->setFocus();
    QTest::keyClick(view, 'v'); // the move tool: the node takes the click first
    // 5 points beside the anchor grabs it.
    drag(widgetPoint({anchor.x + 5.0, anchor.y}), widgetPoint({anchor.x + 35.0, anchor.y + 40.0}));
    ASSERT_EQ(view->draggedNode(), node);
    const Point expected = stored({anchor.x + 35.0, anchor.y + 40.0});
    const Point onePoint = stored({anchor.x + 36.0, anchor.y + 41.0});
    EXPECT_NEAR(node->anchorPoint().x, expected.x, std::fabs(onePoint.x - expected.x));
    EXPECT_NEAR(node->anchorPoint().y, expected.y, std::fabs(onePoint.y - expected.y));
    // The arrow keys nudge the grabbed anchor by one point's worth.
    const double x = node->anchorPoint().x;
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_NEAR(node->anchorPoint().x - x, 1.0 / view->xScale(), 1e-9);
    // A click 7 points to the side of every part ends the edit and grabs nothing.
    const Point moved = shown(node->anchorPoint());
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, widgetPoint({moved.x, moved.y + 7.0}));
    EXPECT_FALSE(view->draggedNode());
    // With a mixture fraction of 0 the hot rectangle has no size to map into: nothing is hit.
    pattern->setMixtureFraction(0.0);
    EXPECT_FALSE(view->backgroundNodeAtPoint(moved));
    EXPECT_FALSE(view->backgroundClickedAtPoint(moved));
}

TEST_F(GraphWindow, DropsAddOnlyWhatDecodes) {
    auto document = open(measuredScan("drops.xy"));
    ASSERT_TRUE(document);
    const std::size_t before = document->contents().size();
    auto points = std::make_shared<VLPattern::PointList>(VLPattern::PointList{{20.0, 5.0}, {21.0, 6.0}});
    auto dropped = std::make_shared<VLObservedPattern>(points, "Dropped");
    QMimeData patterns;
    const platform::Bytes data = velmora::archivedPatterns({dropped});
    patterns.setData(VLPattern::kPasteboardType, QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size())));
    EXPECT_FALSE(view->performDrop(patterns, true)); // from this window: refused
    EXPECT_EQ(document->contents().size(), before);
    EXPECT_TRUE(view->performDrop(patterns, false));
    EXPECT_EQ(document->contents().size(), before + 1);
    EXPECT_EQ(document->contents().front()->title(), "Dropped");

    QMimeData damaged;
    damaged.setData(VLPattern::kPasteboardType, QByteArray("bplist00 not a pattern"));
    EXPECT_FALSE(view->performDrop(damaged, false));
    EXPECT_EQ(document->contents().size(), before + 1);

    // A dropped folder: its scans are imported.
    const std::string sub = folder() + "/dropped folder";
    platform::makeDirectories(sub);
    std::rename(measuredScan("inner.xy").c_str(), (sub + "/inner.xy").c_str());
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(sub))});
    EXPECT_TRUE(view->performDrop(files, false));
    velmora::test::waitForImports(window);
    EXPECT_EQ(document->contents().size(), before + 2);
}

// A title with markup is drawn formatted in the legend, on screen and in an
// export, and in a film strip's caption: its pieces, never its tags.
TEST_F(GraphWindow, TitlesWithMarkupAreDrawnFormattedInTheLegendAndTheFilmCaptions) {
    auto document = open(measuredScan("markup.xy"));
    ASSERT_TRUE(document);
    const VLPattern::Ptr pattern = document->observedPatterns().front();
    pattern->setTitle("PbSO<sub>4</sub> <i>Pnma</i>");
    window->selectPatterns({pattern});
    pumpEvents();
    ASSERT_TRUE(view->showLegend());
    auto record = [&](bool film, bool screen) {
        view->setFilmMode(film);
        view->setIsDrawingToScreen(screen);
        auto recorder = std::make_unique<velmora::test::TextRecorder>(view->size(), 96);
        QPainter painter(recorder.get());
        view->drawRect(painter);
        painter.end();
        view->setIsDrawingToScreen(true);
        view->setFilmMode(false);
        return recorder;
    };
    for (const auto& [film, screen] :
         std::vector<std::pair<bool, bool>>{{false, true}, {false, false}, {true, false}}) {
        SCOPED_TRACE(std::string(film ? "film" : "curves") + (screen ? " on screen" : " exported"));
        const auto shown = record(film, screen);
        QString all;
        for (const velmora::test::RecordedText& t : shown->texts()) all += t.text + "|";
        EXPECT_FALSE(all.contains('<')) << all.toStdString();
        const velmora::test::RecordedText* formula = shown->find("PbSO");
        ASSERT_TRUE(formula) << all.toStdString();
        const velmora::test::RecordedText* group = shown->find("Pnma");
        ASSERT_TRUE(group) << all.toStdString();
        // The subscript stands below the formula's baseline (y downward).
        const auto sub =
            std::find_if(shown->texts().begin(), shown->texts().end(),
                         [](const velmora::test::RecordedText& t) { return t.text.trimmed() == "4"; });
        ASSERT_NE(sub, shown->texts().end()) << all.toStdString();
        EXPECT_GT(sub->baseline.y(), formula->baseline.y());
        EXPECT_NEAR(group->baseline.y(), formula->baseline.y(), 0.5);
    }
}
