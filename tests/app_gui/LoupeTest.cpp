// The loupe: its rules as tables; the overlay in a window over a graph whose
// scales are set by hand (keys, sizes, the grip, placement at the window's
// edges, the menu's check marks); the lens drawn and read at known pixels.
#include "GuiTestSupport.h"

#include "platform/NotificationCenter.h"
#include "views/graph/VLGraphView.h"
#include "views/loupe/LoupeRules.h"
#include "views/loupe/LoupeShapes.h"
#include "views/loupe/VLLoupeShadow.h"
#include "views/loupe/VLLoupeView.h"
#include "views/loupe/VLLoupeWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <vector>

using platform::Point;
using platform::Rect;
using platform::Size;
using velmora::test::pumpEvents;
using velmora::test::pumpUntil;

TEST(LoupeRules, MagnificationLimitsTitlesAndCheckMarks) {
    EXPECT_EQ(velmora::clampedLoupeMagnification(20.0), 16.0);
    EXPECT_EQ(velmora::clampedLoupeMagnification(0.5), 1.0);
    EXPECT_EQ(velmora::clampedLoupeMagnification(4.4), 4.4);
    EXPECT_EQ(velmora::loupeMagnificationTitle(4.0), "400%");
    EXPECT_EQ(velmora::loupeMagnificationTitle(4.4), "440%");
    const struct {
        double current, value;
        bool checked;
    } cases[] = {
        {4.0, 4.0, true}, {4.0, 2.0, false}, {4.03, 4.0, true}, {4.05, 4.0, false}, {12.0, 12.0, true}};
    for (const auto& c : cases)
        EXPECT_EQ(velmora::loupeMagnificationItemChecked(c.current, c.value), c.checked)
            << c.current << " " << c.value;
}

TEST(LoupeRules, ShownOnlyInTheMainWindowWithoutASheet) {
    // Steps: (window active, any window active) for an activation change, or a sheet opening (1) or ending (0).
    struct Step {
        int kind; // 0 activation, 1 sheet
        bool a, b;
    };
    const struct {
        const char* what;
        std::vector<Step> steps;
        bool settings;
        bool shown;
    } cases[] = {
        {"at start", {}, true, true},
        {"not asked for", {}, false, false},
        {"another window of ours active", {{0, false, true}}, true, false},
        {"the application inactive: still main", {{0, false, false}}, true, true},
        {"main again", {{0, false, true}, {0, true, true}}, true, true},
        {"inactive after resigning stays hidden", {{0, false, true}, {0, false, false}}, true, false},
        {"a sheet open", {{1, true, false}}, true, false},
        {"the sheet ended", {{1, true, false}, {1, false, false}}, true, true},
        {"sheet ended but another window main", {{1, true, false}, {0, false, true}, {1, false, false}}, true, false},
    };
    for (const auto& c : cases) {
        velmora::LoupePresence p;
        for (const Step& s : c.steps) {
            if (s.kind == 0)
                p.activationChanged(s.a, s.b);
            else
                p.setSheetOpen(s.a);
        }
        EXPECT_EQ(p.shows(c.settings), c.shown) << c.what;
    }
}

TEST(LoupeRules, SizesStayBetween250And600) {
    const struct {
        Size asked;
        double current;
        std::optional<Size> target;
    } requests[] = {{{100.0, 400.0}, 300.0, Size{250.0, 250.0}},
                    {{300.0, 700.0}, 300.0, Size{600.0, 600.0}},
                    {{0.0, 300.0}, 300.0, std::nullopt},
                    {{300.0, 300.0}, 300.0, std::nullopt},
                    {{400.0, 400.0}, 300.0, Size{400.0, 400.0}}};
    for (const auto& r : requests) EXPECT_EQ(velmora::loupeSizeForRequest(r.asked, r.current), r.target);
    const struct {
        double width, f;
        std::optional<double> side;
    } scales[] = {{250.0, 0.9, std::nullopt},
                  {590.0, 1.1, 600.0},
                  {500.0, 1.2, 600.0},
                  {300.0, 1.2, 360.0},
                  {600.0, 1.2, std::nullopt}};
    for (const auto& s : scales)
        EXPECT_EQ(velmora::loupeScaledSide(s.width, s.f), s.side) << s.width << " " << s.f;
    // The grip: the smaller motion (dy on a tie), none past the limits or without motion.
    EXPECT_EQ(velmora::loupeGripGrowth(300.0, 30.0, 10.0), 10.0);
    EXPECT_EQ(velmora::loupeGripGrowth(300.0, 5.0, -5.0), -5.0);
    EXPECT_EQ(velmora::loupeGripGrowth(300.0, 0.0, 10.0), std::nullopt);
    EXPECT_EQ(velmora::loupeGripGrowth(590.0, 10.0, 10.0), std::nullopt);
    EXPECT_EQ(velmora::loupeGripGrowth(260.0, -10.0, -10.0), std::nullopt);
    EXPECT_TRUE(velmora::loupeGripContains({300.0, 300.0}, {290.0, 290.0}));
    EXPECT_FALSE(velmora::loupeGripContains({300.0, 300.0}, {270.0, 290.0}));
    EXPECT_FALSE(velmora::loupeGripContains({300.0, 300.0}, {290.0, 270.0}));
}

TEST(LoupeRules, WheelStepsScaleTheMagnificationOrWithShiftTheSize) {
    // At 4× a delta of 10 gives 4.4×.
    velmora::LoupeWheel w = velmora::loupeWheel(4.0, 10.0, false, false);
    ASSERT_FALSE(w.ignored);
    EXPECT_FALSE(w.resize);
    EXPECT_NEAR(*velmora::loupeScaledMagnification(4.0, w.factor), 4.4, 1e-12);
    // At 1× a delta of 0.5 is ignored.
    EXPECT_TRUE(velmora::loupeWheel(1.0, 0.5, false, false).ignored);
    // Shift: the side grows by 10 %; natural scrolling turns the delta round.
    w = velmora::loupeWheel(4.0, 10.0, false, true);
    EXPECT_TRUE(w.resize);
    EXPECT_NEAR(w.factor, 1.1, 1e-12);
    EXPECT_NEAR(velmora::loupeWheel(4.0, 10.0, true, false).factor, 0.9, 1e-12);
    EXPECT_EQ(velmora::loupeScaledMagnification(16.0, 1.1), std::nullopt);
    EXPECT_EQ(velmora::loupeScaledMagnification(4.0, 1.0), std::nullopt);
}

TEST(LoupeRules, ArrowKeysMagnifyResizeOrMove) {
    using K = velmora::LoupeKeyResult::Kind;
    const struct {
        const char* what;
        int dx, dy;
        velmora::LoupeKeyModifiers m;
        double magnification;
        K kind;
        double value; // new magnification, factor, or the move's length
        bool beep;
    } cases[] = {
        {"Ctrl+Right at 16", 1, 0, {true, false, false}, 16.0, K::Magnify, 16.0, true},
        {"Ctrl+Shift+Up at 15.5", 0, 1, {true, false, true}, 15.5, K::Magnify, 16.0, false},
        {"Ctrl+Left at 1.05", -1, 0, {true, false, false}, 1.05, K::Magnify, 1.0, false},
        {"Ctrl+Down at 4", 0, -1, {true, true, false}, 4.0, K::Magnify, 3.9, false},
        {"Meta+Left", -1, 0, {false, true, true}, 4.0, K::Resize, 0.9, false},
        {"Meta+Up", 0, 1, {false, true, false}, 4.0, K::Resize, 1.1, false},
        {"Shift+Down", 0, -1, {false, false, true}, 4.0, K::Move, -20.0, false},
        {"Left", -1, 0, {false, false, false}, 4.0, K::Move, -1.0, false},
    };
    for (const auto& c : cases) {
        const velmora::LoupeKeyResult r = velmora::loupeArrowKey(c.dx, c.dy, c.m, c.magnification);
        EXPECT_EQ(r.kind, c.kind) << c.what;
        EXPECT_EQ(r.beep, c.beep) << c.what;
        const double value = c.kind == K::Magnify  ? r.magnification
                             : c.kind == K::Resize ? r.factor
                                                   : r.move.x + r.move.y;
        EXPECT_NEAR(value, c.value, 1e-12) << c.what;
    }
}

TEST(LoupeRules, FrameStaysInsideItsWindow) {
    const Rect window{{0.0, 30.0}, {800.0, 570.0}};
    const struct {
        Rect frame;
        Point origin;
    } cases[] = {{{{-50.0, 100.0}, {300.0, 300.0}}, {0.0, 100.0}},
                 {{{700.0, 400.0}, {300.0, 300.0}}, {500.0, 300.0}},
                 {{{100.0, 0.0}, {300.0, 300.0}}, {100.0, 30.0}},
                 {{{100.0, 100.0}, {300.0, 300.0}}, {100.0, 100.0}},
                 // Larger than the window: its top-left stays in it.
                 {{{-10.0, -10.0}, {900.0, 700.0}}, {0.0, 30.0}}};
    for (const auto& c : cases) EXPECT_EQ(velmora::loupeFrameInside(c.frame, window).origin, c.origin);
    EXPECT_EQ(velmora::loupeMagnifiedWindow({{6.0, 6.0}, {288.0, 288.0}}, 4.0),
              (Rect{{114.0, 114.0}, {72.0, 72.0}}));
}

TEST(LoupeShapes, OutlinesOfTheCircularAndTheSquareLens) {
    const Size s{300.0, 300.0};
    const Rect b = velmora::loupeDrawingBounds(s), r = velmora::loupeInnerBounds(s);
    EXPECT_EQ(b, (Rect{{1.0, 1.0}, {298.0, 298.0}}));
    EXPECT_EQ(r, (Rect{{6.0, 6.0}, {288.0, 288.0}}));
    const QPainterPath outer = velmora::loupeOuterCircleShape(b), inner = velmora::loupeInnerCircle(r);
    // Three round corners and a squared bottom-right one (y up: bottom-right is (299, 1)).
    EXPECT_FALSE(outer.contains(QPointF(10.0, 290.0)));
    EXPECT_FALSE(outer.contains(QPointF(290.0, 290.0)));
    EXPECT_FALSE(outer.contains(QPointF(10.0, 10.0)));
    EXPECT_TRUE(outer.contains(QPointF(292.0, 8.0)));
    EXPECT_TRUE(inner.contains(QPointF(150.0, 150.0)));
    EXPECT_TRUE(inner.contains(QPointF(150.0, 7.0)));
    EXPECT_FALSE(inner.contains(QPointF(30.0, 30.0)));
    EXPECT_NEAR(inner.boundingRect().width(), 288.0, 1e-9);
    // The inner square's notch: 95 wide and 21 high at the bottom-right of R.
    const QPainterPath square = velmora::loupeInnerSquare(r);
    EXPECT_TRUE(square.contains(QPointF(190.0, 10.0)));  // left of the notch (from x = 199)
    EXPECT_FALSE(square.contains(QPointF(250.0, 10.0))); // in the notch
    EXPECT_TRUE(square.contains(QPointF(250.0, 30.0)));  // above it
    EXPECT_FALSE(square.contains(QPointF(7.0, 293.0)));  // the rounded top-left corner
    EXPECT_TRUE(velmora::loupeOuterSquare(b).contains(QPointF(150.0, 298.0)));
}

namespace {

// A window with a graph (plot area 600 × 400 at (50, 40) of a 700 × 500
// graph at the top-left of the content) and a loupe over it.
class LoupeWindow : public testing::Test {
protected:
    void SetUp() override {
        window.resize(800, 600);
        auto* central = new QWidget;
        window.setCentralWidget(central);
        graph = new VLGraphView(central);
        graph->setGeometry(0, 0, 700, 500);
        graph->setGraphBounds({{50.0, 40.0}, {600.0, 400.0}});
        graph->setXMin(10.0);
        graph->setXMax(20.0);
        graph->setYMax(100.0);
        graph->setXScale(60.0);
        graph->setYScale(4.0);
        loupe = new VLLoupeWindow(&window, graph);
        window.show();
        ASSERT_TRUE(pumpUntil([&] { return window.isVisible() && loupe->isVisible(); }));
        loupe->resetRelativePosition();
    }
    bool key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        const QKeyEvent e(QEvent::KeyPress, k, m);
        return loupe->handleKeyDownEvent(e);
    }
    QMainWindow window;
    VLGraphView* graph = nullptr;
    VLLoupeWindow* loupe = nullptr;
};

// Counts what the loupe tells its owner of the user's changes.
struct LoupeChanges {
    int count = 0;
    explicit LoupeChanges(VLLoupeWindow* loupe) {
        loupe->setChangedHandler([this] { ++count; });
    }
};

} // namespace

TEST_F(LoupeWindow, StartsShownAt4TimesCentredOverThePlotArea) {
    EXPECT_TRUE(loupe->showLoupe());
    EXPECT_EQ(loupe->magnification(), 4.0);
    EXPECT_EQ(loupe->size(), (Size{300.0, 300.0}));
    EXPECT_EQ(loupe->relativePosition(), (Point{350.0, 240.0}));
    // A position set is where its centre goes; (0, 0) centres it again.
    loupe->setRelativePosition({300.0, 300.0});
    EXPECT_EQ(loupe->relativePosition(), (Point{300.0, 300.0}));
    loupe->setRelativePosition({0.0, 0.0});
    EXPECT_EQ(loupe->relativePosition(), (Point{350.0, 240.0}));
    loupe->setShowLoupe(false);
    EXPECT_FALSE(loupe->isVisible());
    EXPECT_FALSE(loupe->loupeView()->menuButton()->isVisible());
}

TEST_F(LoupeWindow, ArrowKeysMoveMagnifyAndResizeAndAreAlwaysTaken) {
    LoupeChanges changes(loupe);
    const Point start = loupe->relativePosition();
    EXPECT_TRUE(key(Qt::Key_Down, Qt::ShiftModifier));
    EXPECT_EQ(loupe->relativePosition(), (Point{start.x, start.y - 20.0}));
    EXPECT_TRUE(key(Qt::Key_Right));
    EXPECT_EQ(loupe->relativePosition(), (Point{start.x + 1.0, start.y - 20.0}));
    EXPECT_TRUE(key(Qt::Key_Up, Qt::ControlModifier));
    EXPECT_NEAR(loupe->magnification(), 4.1, 1e-12);
    EXPECT_TRUE(key(Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_NEAR(loupe->magnification(), 5.1, 1e-12);
    EXPECT_TRUE(key(Qt::Key_Right, Qt::MetaModifier));
    EXPECT_EQ(loupe->size(), (Size{330.0, 330.0}));
    EXPECT_EQ(changes.count, 5);
    // At the limit: a beep, no change, still taken and announced.
    loupe->setMagnification(16.0);
    EXPECT_TRUE(key(Qt::Key_Right, Qt::ControlModifier));
    EXPECT_EQ(loupe->magnification(), 16.0);
    EXPECT_EQ(loupe->beepCount(), 1);
    EXPECT_EQ(changes.count, 6);
    // Other keys go on.
    EXPECT_FALSE(key(Qt::Key_Escape));
    EXPECT_FALSE(key(Qt::Key_A));
    EXPECT_EQ(changes.count, 6);
    // Meta+Left at 250 changes nothing.
    loupe->setSize({250.0, 250.0});
    EXPECT_TRUE(key(Qt::Key_Left, Qt::MetaModifier));
    EXPECT_EQ(loupe->size(), (Size{250.0, 250.0}));
}

// Typed keys reach the loupe through the application, except in a text
// field, which keeps them: Shift+Left selects there.
TEST_F(LoupeWindow, ATextFieldKeepsItsArrowKeys) {
    auto* field = new QLineEdit("1.5405", window.centralWidget());
    field->setGeometry(710, 10, 80, 24);
    field->show();
    window.activateWindow();
    ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == &window; }));
    field->setFocus();
    field->end(false);
    const Point start = loupe->relativePosition();
    QTest::keyClick(field, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(loupe->relativePosition(), start);
    EXPECT_EQ(field->selectedText(), "5");
    graph->setFocus();
    QTest::keyClick(graph, Qt::Key_Right);
    EXPECT_EQ(loupe->relativePosition(), (Point{start.x + 1.0, start.y}));
}

TEST_F(LoupeWindow, StaysInsideTheWindowAtEveryEdge) {
    const QRect area = loupe->allowedArea();
    // Dragged by the mouse far past the left and the bottom edges.
    loupe->loupeView()->setMagnification(4.0);
    loupe->mouseDownAt(QPointF(150.0, 150.0));
    loupe->mouseDraggedTo(QPointF(150.0 - 2000.0, 150.0 + 2000.0));
    EXPECT_EQ(loupe->geometry().left(), area.left());
    EXPECT_EQ(loupe->geometry().bottom(), area.bottom());
    // Keys past the top and the right.
    for (int i = 0; i < 60; ++i) key(Qt::Key_Up, Qt::ShiftModifier);
    for (int i = 0; i < 60; ++i) key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(loupe->geometry().top(), area.top());
    EXPECT_EQ(loupe->geometry().right(), area.right());
    // Grown at the corner: moved back in.
    loupe->setSize({600.0, 600.0});
    EXPECT_TRUE(area.contains(loupe->geometry()));
}

TEST_F(LoupeWindow, TheGripResizesAboutTheCentre) {
    LoupeChanges changes(loupe);
    const QPoint centre = loupe->geometry().center();
    // 10 from the right edge and 10 above the bottom: the grip.
    loupe->mouseDownAt(QPointF(290.0, 290.0));
    ASSERT_TRUE(loupe->resizeDragged());
    loupe->mouseDraggedTo(QPointF(320.0, 300.0));
    EXPECT_EQ(loupe->size(), (Size{320.0, 320.0}));
    EXPECT_LE((loupe->geometry().center() - centre).manhattanLength(), 1);
    EXPECT_EQ(changes.count, 1);
    // Elsewhere a drag moves it.
    loupe->mouseDownAt(QPointF(100.0, 100.0));
    EXPECT_FALSE(loupe->resizeDragged());
}

TEST_F(LoupeWindow, MenuChecksTheCurrentMagnificationAndShape) {
    QMenu* menu = loupe->loupeView()->menuButton()->menu();
    ASSERT_TRUE(menu);
    const auto checked = [&] {
        QStringList out;
        loupe->validateMenu(*menu);
        for (QAction* a : menu->actions())
            if (a->isChecked()) out << a->text();
        return out.join(",");
    };
    EXPECT_EQ(checked(), "400%,Circle");
    loupe->setMagnification(12.0);
    EXPECT_EQ(checked(), "1200%,Circle");
    loupe->setMagnification(4.03);
    EXPECT_EQ(checked(), "400%,Circle");
    LoupeChanges changes(loupe);
    for (QAction* a : menu->actions())
        if (a->text() == "200%") a->trigger();
    EXPECT_EQ(loupe->magnification(), 2.0);
    EXPECT_EQ(changes.count, 1);
    for (QAction* a : menu->actions())
        if (a->text() == "Square") a->trigger();
    EXPECT_TRUE(loupe->squareLoupe());
    EXPECT_EQ(checked(), "200%,Square");
    EXPECT_EQ(changes.count, 1) << "the shape is not a setting";
}

TEST_F(LoupeWindow, WheelAndPinchOnTheLens) {
    VLLoupeView& lens = *loupe->loupeView();
    LoupeChanges changes(loupe);
    lens.scrollWheelBy(10.0, false, false);
    EXPECT_NEAR(lens.magnification(), 4.4, 1e-12);
    EXPECT_TRUE(lens.isTouchZooming());
    EXPECT_EQ(changes.count, 1);
    // Moving the loupe takes the badge away at the next drawing.
    key(Qt::Key_Left);
    lens.renderImage();
    EXPECT_FALSE(lens.isTouchZooming());
    // A pinch of 0.2 scales the side by 1.2, and is announced even at the limit.
    lens.magnifyBy(0.2);
    EXPECT_EQ(loupe->size(), (Size{360.0, 360.0}));
    loupe->setSize({600.0, 600.0});
    const int before = changes.count;
    lens.magnifyBy(0.2);
    EXPECT_EQ(loupe->size(), (Size{600.0, 600.0}));
    EXPECT_EQ(changes.count, before + 1);
    // Shift+wheel grows the side by 10 %.
    loupe->setSize({300.0, 300.0});
    lens.scrollWheelBy(10.0, false, true);
    EXPECT_EQ(loupe->size(), (Size{330.0, 330.0}));
}

TEST_F(LoupeWindow, DrawnLensShowsFrameTintAndMagnifiedGraph) {
    VLLoupeView& lens = *loupe->loupeView();
    // Pushed to 20×, drawn as 16× and kept so.
    lens.setMagnification(20.0);
    QImage over = lens.renderImage();
    EXPECT_EQ(lens.magnification(), 16.0);
    // The frame: light at the top, dark at the bottom (grey 0.8 to 0.4).
    const QColor top = over.pixelColor(150, 3), bottom = over.pixelColor(150, 296);
    EXPECT_NEAR(top.valueF(), 0.8, 0.05);
    EXPECT_NEAR(bottom.valueF(), 0.4, 0.05);
    EXPECT_LT(top.saturationF(), 0.05f);
    // Over the graph, the middle shows the graph's white plot area.
    EXPECT_GT(over.pixelColor(150, 150).valueF(), 0.6f);
    // Moved off the graph: the empty tint, black at alpha 0.5.
    loupe->move(750 - 300, 560 - 300);
    loupe->setGeometry(loupe->geometry()); // no clamping needed: inside the window
    graph->setGeometry(0, 0, 300, 200);
    const QImage off = lens.renderImage();
    ASSERT_FALSE(lens.overGraph());
    const QColor tint = off.pixelColor(150, 150);
    EXPECT_NEAR(tint.alpha(), 128, 2);
    EXPECT_LT(tint.value(), 5);
}

TEST_F(LoupeWindow, ADropShadowFallsOutsideTheLensAndFollowsIt) {
    VLLoupeShadow* shadow = loupe->shadow();
    ASSERT_TRUE(shadow);
    ASSERT_TRUE(pumpUntil([&] { return shadow->isVisible(); }));
    const int m = VLLoupeShadow::kMargin;
    EXPECT_EQ(shadow->geometry(), loupe->geometry().adjusted(-m, -m, m, m));
    EXPECT_EQ(shadow->parentWidget(), loupe->parentWidget());
    // Stacked just under the loupe.
    const QObjectList siblings = loupe->parentWidget()->children();
    EXPECT_EQ(siblings.indexOf(shadow) + 1, siblings.indexOf(loupe));
    const QImage image = shadow->renderImage();
    ASSERT_EQ(image.size(), shadow->size());
    const int side = loupe->width();
    const auto alpha = [&](int x, int y) { return image.pixelColor(x, y).alpha(); };
    // Just below the lens's bottom edge (the shadow falls down) it is dark; above the top edge lighter.
    const int below = alpha(m + side / 3, m + side + 2), above = alpha(m + side / 3, m - 3);
    EXPECT_GT(below, 5);
    EXPECT_GT(below, above);
    EXPECT_EQ(image.pixelColor(m + side / 3, m + side + 2).red(), 0);
    // None inside the lens, none at the far corners.
    EXPECT_EQ(alpha(m + side / 2, m + side / 2), 0);
    EXPECT_EQ(alpha(0, 0), 0);
    // The circle meets the diagonal 150·(1 − 1/√2) ≈ 44 points in from the top-left corner: 4 points
    // outside it the shadow shows, where the square lens covers it.
    EXPECT_GT(alpha(m + 40, m + 40), 0);
    loupe->setSquareLoupe(true);
    EXPECT_EQ(shadow->renderImage().pixelColor(m + 40, m + 40).alpha(), 0);
    // It follows moves, resizes and hiding.
    loupe->setSize({400.0, 400.0});
    loupe->handleKeyDownEvent(QKeyEvent(QEvent::KeyPress, Qt::Key_Left, Qt::ShiftModifier));
    pumpEvents();
    EXPECT_EQ(shadow->geometry(), loupe->geometry().adjusted(-m, -m, m, m));
    loupe->setShowLoupe(false);
    pumpEvents();
    EXPECT_FALSE(shadow->isVisible());
    loupe->setShowLoupe(true);
    pumpEvents();
    EXPECT_TRUE(shadow->isVisible());
}
