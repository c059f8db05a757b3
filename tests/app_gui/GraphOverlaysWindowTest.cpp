// The ruler, the loupe and the overview scroller in a real document window,
// offscreen, driven with the menu, QTest's keys and the mouse: the plot
// settings follow what the user does.
#include "GuiTestSupport.h"

#include "pattern/VLPlotSpecs.h"
#include "platform/Files.h"
#include "platform/NumberText.h"
#include "platform/UserDefaults.h"
#include "views/graph/VLDiffractionView.h"
#include "views/loupe/VLLoupeShadow.h"
#include "views/loupe/VLLoupeView.h"
#include "views/loupe/VLLoupeWindow.h"
#include "views/scroller/VLScrollerView.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowCommands.h"
#include "window/VLWindowController.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>
#include <QToolButton>

#include <cmath>

using platform::Point;
using velmora::test::pumpEvents;
using velmora::test::pumpUntil;

namespace {

std::string measuredScan(const std::string& name) {
    static const std::string dir = [] {
        const std::string d = platform::temporaryDirectory() + "/graph-overlays-test";
        platform::makeDirectories(d);
        return d;
    }();
    std::string text;
    for (int i = 0; i <= 400; ++i) {
        const double x = 20.0 + 0.05 * i;
        text += platform::format("%.2f %.4f\n", x,
                                 10.0 + 1000.0 * std::exp(-0.5 * std::pow((x - 30.0) / 0.1, 2)));
    }
    const std::string path = dir + "/" + name;
    EXPECT_TRUE(platform::writeFileAtomically(path, text));
    return path;
}

class GraphOverlays : public testing::Test {
protected:
    void TearDown() override {
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        pumpEvents();
    }
    std::shared_ptr<VLDocument> open(const std::string& path) {
        auto document = velmora::test::openActiveDocumentWindow(path, 1000, 700);
        if (!document) return nullptr;
        window = document->windowController();
        view = window->diffractionView();
        return document;
    }
    bool choose(const char* action) {
        for (QAction* item : window->menuBar()->findChildren<QAction*>(action)) {
            if (auto* menu = qobject_cast<QMenu*>(item->parent())) Q_EMIT menu->aboutToShow();
            if (!item->isEnabled()) return false;
            item->trigger();
            pumpEvents();
            return true;
        }
        ADD_FAILURE() << "no item " << action;
        return false;
    }
    QPoint widgetPoint(Point p) const { return QPoint(qRound(p.x), qRound(view->height() - p.y)); }
    void drag(QPoint from, QPoint to) {
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
        for (const QPoint p : {(from * 2 + to) / 3, (from + to * 2) / 3, to}) {
            QMouseEvent move(QEvent::MouseMove, QPointF(p), view->mapToGlobal(QPointF(p)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view, &move);
        }
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
        pumpEvents();
    }
    VLWindowController* window = nullptr;
    VLDiffractionView* view = nullptr;
};

} // namespace

TEST_F(GraphOverlays, TheLoupeShowsFromTheMenuAndFollowsTheKeys) {
    auto document = open(measuredScan("loupe.xy"));
    ASSERT_TRUE(document);
    auto* loupe = window->findChild<VLLoupeWindow*>("loupeWindow");
    ASSERT_TRUE(loupe);
    EXPECT_FALSE(loupe->isVisible());
    // Its shadow is hidden with it.
    ASSERT_TRUE(loupe->shadow());
    EXPECT_FALSE(loupe->shadow()->isVisible());
    ASSERT_TRUE(choose("toggleLoupe:"));
    const std::shared_ptr<VLPlotSpecs> specs = document->plotSpecs();
    EXPECT_TRUE(specs->showLoupe());
    ASSERT_TRUE(pumpUntil([&] { return loupe->isVisible(); }));
    // Over the middle of the plot area.
    const platform::Rect g = view->graphBounds();
    const Point centre = loupe->relativePosition();
    EXPECT_NEAR(centre.x, g.origin.x + g.size.width / 2.0, 1.0);
    EXPECT_NEAR(centre.y, g.origin.y + g.size.height / 2.0, 1.0);
    // Keys typed into the graph reach the loupe first.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_Up, Qt::ControlModifier);
    pumpEvents();
    EXPECT_NEAR(specs->loupePos().x, centre.x + 20.0, 1e-9);
    EXPECT_NEAR(specs->loupePos().y, centre.y, 1e-9);
    EXPECT_NEAR(specs->loupeMagnification(), 4.1, 1e-9);
    // New settings, told on the window's change record, magnify and size the loupe.
    specs->setLoupeMagnification(8.0);
    specs->setLoupeSize({400.0, 400.0});
    window->documentChanged(velmora::Change::Settings);
    EXPECT_EQ(loupe->magnification(), 8.0);
    EXPECT_EQ(loupe->size(), (platform::Size{400.0, 400.0}));
    // The lens shows the graph magnified: its middle is not the empty tint.
    const QImage lens = loupe->loupeView()->renderImage();
    EXPECT_GT(lens.pixelColor(lens.width() / 2, lens.height() / 2).alpha(), 200);
    ASSERT_TRUE(choose("toggleLoupe:"));
    EXPECT_FALSE(specs->showLoupe());
    EXPECT_FALSE(loupe->isVisible());
    // Hidden, it leaves the arrow keys to the graph.
    QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    pumpEvents();
    EXPECT_NEAR(specs->loupePos().x, centre.x + 20.0, 1e-9);
}

TEST_F(GraphOverlays, TheRulerIsSpannedByAnArrowDragAndItsEndIsDragged) {
    auto document = open(measuredScan("ruler.xy"));
    ASSERT_TRUE(document);
    view->selectScreenTool(3); // the arrow tool
    const std::shared_ptr<VLPlotSpecs> specs = document->plotSpecs();
    const platform::Rect g = view->graphBounds();
    const double y = g.origin.y + g.size.height / 2.0;
    const Point a{g.origin.x + 100.0, y}, b{g.origin.x + 300.0, y};
    // Where the drag's ends lie in data (the replot that follows may change the plot area).
    const double xa = view->xValueForPoint({double(widgetPoint(a).x()), 0.0});
    const double xb = view->xValueForPoint({double(widgetPoint(b).x()), 0.0});
    drag(widgetPoint(a), widgetPoint(b));
    ASSERT_TRUE(specs->showRuler());
    EXPECT_NEAR(specs->rulerMinPos().x, xa, 1e-6);
    EXPECT_NEAR(specs->rulerMaxPos().x, xb, 1e-6);
    // Drawn once: inside the range, then its left end's line is dragged 50 points left.
    view->repaint();
    pumpEvents();
    const double right = specs->rulerMaxPos().x;
    const Point end = view->pointForXValue(specs->rulerMinPos().x, specs->rulerMinPos().y);
    const Point grab{end.x, g.origin.y + 10.0};
    const double target = view->xValueForPoint({double(widgetPoint({grab.x - 50.0, grab.y}).x()), 0.0});
    drag(widgetPoint(grab), widgetPoint({grab.x - 50.0, grab.y}));
    EXPECT_NEAR(specs->rulerMinPos().x, target, 1e-6);
    EXPECT_EQ(specs->rulerMaxPos().x, right);
    EXPECT_FALSE(view->ruler()->isDragging());
}

TEST_F(GraphOverlays, TheScrollerAppearsWhenTheGraphScrollsAndItsThumbPans) {
    platform::UserDefaults::standard().set("ShowScroller", true);
    auto document = open(measuredScan("scroller.xy"));
    ASSERT_TRUE(document);
    auto* scroller = view->findChild<VLScrollerView*>("overviewScroller");
    ASSERT_TRUE(scroller);
    EXPECT_FALSE(scroller->isVisible());
    // With the preference off a scroll shows nothing.
    platform::UserDefaults::standard().set("ShowScroller", false);
    window->setPlotRange(25.0, 30.0);
    window->scrollXAmount(1.0);
    pumpEvents();
    EXPECT_FALSE(scroller->isVisible());
    platform::UserDefaults::standard().set("ShowScroller", true);
    window->setPlotRange(25.0, 30.0);
    window->scrollXAmount(1.0);
    pumpEvents();
    ASSERT_TRUE(scroller->isVisible());
    const std::shared_ptr<VLPlotSpecs> specs = document->plotSpecs();
    EXPECT_NEAR(specs->xMin(), 26.0, 1e-9);
    // The scroll range is the data's extent grown by 1 % each side.
    EXPECT_NEAR(scroller->xMinScroll(), 19.8, 1e-9);
    EXPECT_NEAR(scroller->xMaxScroll(), 40.2, 1e-9);
    scroller->repaint();
    EXPECT_TRUE(scroller->hasMiniature());
    // The thumb dragged 20 points left.
    const platform::Rect thumb = scroller->thumbRect();
    const double units =
        (scroller->xMaxScroll() - scroller->xMinScroll()) * 20.0 / scroller->trackRect().size.width;
    const QPoint from(qRound(thumb.origin.x + thumb.size.width / 2.0), qRound(scroller->height() - 40.0));
    QTest::mousePress(scroller, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(from - QPoint(20, 0)),
                     scroller->mapToGlobal(QPointF(from - QPoint(20, 0))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(scroller, &move);
    QTest::mouseRelease(scroller, Qt::LeftButton, Qt::NoModifier, from - QPoint(20, 0));
    EXPECT_NEAR(specs->xMin(), 26.0 - units, 1e-6);
    EXPECT_NEAR(specs->xMax(), 31.0 - units, 1e-6);
}

TEST_F(GraphOverlays, TheLoupeHidesWhileItsWindowIsNotMainOrHasASheet) {
    auto document = open(measuredScan("loupe-main.xy"));
    ASSERT_TRUE(document);
    auto* loupe = window->findChild<VLLoupeWindow*>("loupeWindow");
    ASSERT_TRUE(loupe);
    ASSERT_TRUE(choose("toggleLoupe:"));
    ASSERT_TRUE(pumpUntil([&] { return loupe->isVisible(); }));
    const std::shared_ptr<VLPlotSpecs> specs = document->plotSpecs();
    // Another window becomes the active one: the loupe hides, the setting stays.
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    QApplication::setActiveWindow(&other);
    EXPECT_TRUE(pumpUntil([&] { return !loupe->isVisible(); }));
    EXPECT_TRUE(specs->showLoupe());
    // Hidden, it takes no keys.
    const Point centre = loupe->relativePosition();
    QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    pumpEvents();
    EXPECT_EQ(loupe->relativePosition(), centre);
    window->activateWindow();
    QApplication::setActiveWindow(window);
    EXPECT_TRUE(pumpUntil([&] { return loupe->isVisible(); }));
    // A sheet (the plot range's) hides it until the sheet ends.
    ASSERT_TRUE(choose("showRangeSheet:"));
    QDialog* sheet = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        for (QDialog* d : window->findChildren<QDialog*>())
            if (d->isVisible()) sheet = d;
        return sheet != nullptr;
    }));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(pumpUntil([&] { return !loupe->isVisible(); }));
    EXPECT_TRUE(specs->showLoupe());
    sheet->reject();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    EXPECT_TRUE(pumpUntil([&] { return loupe->isVisible(); }));
    // Switched off while away, it stays off when the window comes back.
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(pumpUntil([&] { return !loupe->isVisible(); }));
    specs->setShowLoupe(false);
    QApplication::setActiveWindow(window);
    pumpEvents();
    EXPECT_FALSE(loupe->isVisible());
}

TEST_F(GraphOverlays, TheLoupesMenuCommandsRunFromTheWindowWithTheirCheckMarks) {
    auto document = open(measuredScan("loupe-commands.xy"));
    ASSERT_TRUE(document);
    auto* loupe = window->findChild<VLLoupeWindow*>("loupeWindow");
    ASSERT_TRUE(loupe);
    ASSERT_TRUE(choose("toggleLoupe:"));
    const std::shared_ptr<VLPlotSpecs> specs = document->plotSpecs();
    // Through the window's commands: the setting follows, the shape stays the loupe's.
    EXPECT_TRUE(window->commands().perform("doLoupeMagnification1200:", nullptr));
    EXPECT_EQ(loupe->magnification(), 12.0);
    EXPECT_EQ(specs->loupeMagnification(), 12.0);
    EXPECT_TRUE(window->commands().perform("doLoupeSquare:", nullptr));
    EXPECT_TRUE(loupe->squareLoupe());
    // The lens's own menu is the table's, checked by the same rules.
    QMenu* menu = loupe->loupeView()->menuButton()->menu();
    ASSERT_TRUE(menu);
    Q_EMIT menu->aboutToShow();
    QStringList checked, names;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        names << a->objectName();
        if (a->isChecked()) checked << a->objectName();
    }
    EXPECT_EQ(checked, (QStringList{"doLoupeMagnification1200:", "doLoupeSquare:"}));
    EXPECT_EQ(names.size(), 10);
    QAction* item = menu->findChild<QAction*>("doLoupeMagnification300:");
    ASSERT_TRUE(item);
    item->trigger();
    EXPECT_EQ(specs->loupeMagnification(), 3.0);
    // The window's rules see the loupe's state as well.
    QAction probe;
    probe.setObjectName("doLoupeMagnification300:");
    EXPECT_EQ(window->commands().validate(&probe), 1);
    EXPECT_TRUE(probe.isChecked());
    probe.setObjectName("doLoupeCircle:");
    EXPECT_EQ(window->commands().validate(&probe), 1);
    EXPECT_FALSE(probe.isChecked());
}

TEST_F(GraphOverlays, TheScrollerHidesBeforeAPictureDragAndFollowsOnlyTheKeyWindow) {
    platform::UserDefaults::standard().set("ShowScroller", true);
    auto document = open(measuredScan("scroller-drag.xy"));
    ASSERT_TRUE(document);
    auto* scroller = view->findChild<VLScrollerView*>("overviewScroller");
    ASSERT_TRUE(scroller);
    window->setPlotRange(25.0, 30.0);
    window->scrollXAmount(1.0);
    pumpEvents();
    ASSERT_TRUE(scroller->isVisible());
    scroller->repaint();
    ASSERT_TRUE(scroller->hasMiniature());
    // Over the thumb, in an inactive window: the scroller does not follow the pointer.
    const platform::Rect thumb = scroller->thumbRect();
    const QPoint overThumb(qRound(thumb.origin.x + thumb.size.width / 2.0), qRound(scroller->height() - 40.0));
    QWidget other;
    other.resize(200, 100);
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(pumpUntil([&] { return !window->isActiveWindow(); }));
    auto hover = [&] {
        QMouseEvent move(QEvent::MouseMove, QPointF(overThumb), scroller->mapToGlobal(QPointF(overThumb)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(scroller, &move);
    };
    scroller->setCursor(Qt::ArrowCursor);
    hover();
    EXPECT_FALSE(scroller->isMouseInScroller());
    EXPECT_EQ(scroller->cursor().shape(), Qt::ArrowCursor);
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(pumpUntil([&] { return window->isActiveWindow(); }));
    hover();
    EXPECT_TRUE(scroller->isMouseInScroller());
    EXPECT_EQ(scroller->cursor().shape(), Qt::OpenHandCursor);
    QMouseEvent leave(QEvent::Leave, QPointF(), QPointF(), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(scroller, &leave);
    // A drag of the picture (begun outside the plot area with the arrow tool) hides it first.
    bool scrollerShownAtDrag = true;
    int started = 0;
    const auto saved = VLGraphView::dragStarter();
    VLGraphView::dragStarter() = [&](QWidget*, QMimeData* data, const QImage&, QPointF) {
        ++started;
        scrollerShownAtDrag = scroller->isVisible();
        delete data;
    };
    view->selectScreenTool(3);
    const platform::Rect g = view->graphBounds();
    const QPoint from = widgetPoint({g.origin.x / 2.0, g.origin.y / 2.0});
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(0, -20)), view->mapToGlobal(QPointF(from + QPoint(0, -20))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, from + QPoint(0, -20));
    VLGraphView::dragStarter() = saved;
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(scrollerShownAtDrag);
    EXPECT_FALSE(scroller->isVisible());
    EXPECT_FALSE(scroller->hasMiniature());
}
