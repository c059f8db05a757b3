// The measuring ruler: its texts, colours and labelled interval as tables;
// its geometry, grabbing, dragging and keeping inside the graph on a graph
// whose scales are set by hand (plot area 500 × 300 points at (50, 40),
// x 10..20 so 50 points per unit, y 0..100 so 3 points per unit); and the
// drawn ruler read back at known pixels.
#include "GuiTestSupport.h"

#include "platform/NotificationCenter.h"
#include "views/graph/VLDiffractionView.h"
#include "views/graph/VLGraphView.h"
#include "views/ruler/RulerRules.h"
#include "views/ruler/VLRuler.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QPainter>

#include <cmath>

using platform::Point;
using platform::Rect;

namespace {

void setScales(VLGraphView& g) {
    g.resize(600, 400);
    g.setGraphBounds({{50.0, 40.0}, {500.0, 300.0}});
    g.setXMin(10.0);
    g.setXMax(20.0);
    g.setYMin(0.0);
    g.setYMax(100.0);
    g.setXScale(50.0);
    g.setYScale(3.0);
}

// A graph that counts what its ruler tells it.
template <class Graph>
struct Counting : Graph {
    int rulerChanges = 0;
    void sendRulerChangedNotification() override { ++rulerChanges; }
};

} // namespace

TEST(RulerRules, LevelReadOutDecimalsFollowTheValuesMagnitude) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{0.0, "0.0000"},   {-3.0, "-3.0000"}, {0.5, "0.5000"},  {1.0, "1.000"},    {9.99, "9.990"},
                 {12.345, "12.35"}, {123.4, "123.4"},  {1234.5, "1234"}, {98765.0, "98765"}};
    for (const auto& c : cases) EXPECT_EQ(velmora::rulerLevelText(c.value), c.text) << c.value;
}

TEST(RulerRules, TextsOfCursorsReadOutAndClipboard) {
    EXPECT_EQ(velmora::rulerCursorText(27.5, "\u00b0"), "27.500\u00b0");
    EXPECT_EQ(velmora::rulerWidthReadout(2.5, "\u00b0"), "\u0394x: 2.500\u00b0");
    // A ruler from 10.0 to 12.5: five decimals and no unit; the level with six.
    EXPECT_EQ(velmora::rulerWidthClipboardText(12.5 - 10.0), "2.50000");
    EXPECT_EQ(velmora::rulerHeightClipboardText(42.25), "42.250000");
}

TEST(RulerRules, LabelFormatHasTheDecimalsOfTheIntervalsFirstDigit) {
    const struct {
        double interval;
        const char* format;
        const char* label; // 1.25 written that way
    } cases[] = {{5.0, "%.0f", "1"},
                 {1.0, "%.0f", "1"},
                 {0.5, "%.1f", "1.2"},
                 {0.05, "%.2f", "1.25"},
                 {0.002, "%.3f", "1.250"}};
    for (const auto& c : cases) {
        EXPECT_EQ(velmora::rulerLabelFormat(c.interval), c.format) << c.interval;
        EXPECT_EQ(velmora::formatRulerLabel(c.format, 1.25), c.label) << c.interval;
    }
}

TEST(RulerRules, LabelledIntervalIsTheFirstWideEnoughForTheWidthsText) {
    // Every character 6 points wide; 50 points per unit; a ruler 1.25 wide.
    const auto width = [](const std::string& t) { return 6.0 * double(t.size()); };
    // 0.05 → "1.25" is 24 wide, needs spacing above 36: 2.5 is not; 0.1 → "1.2" needs 27: 5 is not;
    // 0.5 → 15 × 1.5 = 22.5 < 25: taken.
    EXPECT_EQ(velmora::rulerLabelledInterval({0.05, 0.1, 0.5}, 50.0, 1.25, width), 0.5);
    // None wide enough: the last one tried.
    EXPECT_EQ(velmora::rulerLabelledInterval({0.01, 0.02, 0.05}, 50.0, 1.25, width), 0.05);
    // Zeros are skipped.
    EXPECT_EQ(velmora::rulerLabelledInterval({0.0, 1.0, 0.0}, 50.0, 1.25, width), 1.0);
    EXPECT_EQ(velmora::rulerLabelledInterval({0.0, 0.0, 0.0}, 50.0, 1.25, width), 0.0);
}

TEST(RulerRules, CursorAndTickColoursFollowTheBackground) {
    const velmora::RulerCursorColors light = velmora::rulerCursorColors(platform::Color::white());
    EXPECT_EQ(light.left, (platform::Color{0.6, 0.0, 0.0, 1.0}));
    EXPECT_EQ(light.right, (platform::Color{0.0, 0.3, 0.0, 1.0}));
    EXPECT_EQ(light.side, (platform::Color{0.0, 0.0, 0.5, 1.0}));
    // On a dark background each is half-way to white.
    const velmora::RulerCursorColors dark = velmora::rulerCursorColors({0.1, 0.1, 0.1, 1.0});
    EXPECT_EQ(dark.left, (platform::Color{0.8, 0.5, 0.5, 1.0}));
    EXPECT_EQ(dark.right, (platform::Color{0.5, 0.65, 0.5, 1.0}));
    EXPECT_EQ(dark.side, (platform::Color{0.5, 0.5, 0.75, 1.0}));
    // Ticks: light over a dark ruler, dark over a light one; a faint ruler defers to the background.
    EXPECT_EQ(velmora::rulerTickColor({0.0, 0.0, 0.4, 0.85}, platform::Color::white()),
              (platform::Color{0.8, 0.8, 0.8, 0.75}));
    EXPECT_EQ(velmora::rulerTickColor({0.0, 0.0, 1.0, 0.85}, platform::Color::black()),
              (platform::Color{0.2, 0.2, 0.2, 0.75}));
    EXPECT_EQ(velmora::rulerTickColor({0.0, 0.0, 0.2, 0.3}, platform::Color::white()),
              (platform::Color{0.2, 0.2, 0.2, 0.75}));
}

TEST(RulerRules, HueSaturationBrightnessRoundTrip) {
    // Pure colours at their textbook hues.
    const struct {
        platform::Color rgb;
        velmora::HSBA hsb;
    } cases[] = {{{1.0, 0.0, 0.0, 1.0}, {0.0, 1.0, 1.0, 1.0}},
                 {{0.0, 1.0, 0.0, 0.5}, {1.0 / 3.0, 1.0, 1.0, 0.5}},
                 {{0.0, 0.0, 0.5, 1.0}, {2.0 / 3.0, 1.0, 0.5, 1.0}},
                 {{0.5, 0.5, 0.5, 1.0}, {0.0, 0.0, 0.5, 1.0}},
                 {{1.0, 0.5, 0.0, 1.0}, {1.0 / 12.0, 1.0, 1.0, 1.0}}};
    for (const auto& c : cases) {
        const velmora::HSBA h = velmora::toHSBA(c.rgb);
        EXPECT_NEAR(h.hue, c.hsb.hue, 1e-12);
        EXPECT_NEAR(h.saturation, c.hsb.saturation, 1e-12);
        EXPECT_NEAR(h.brightness, c.hsb.brightness, 1e-12);
        const platform::Color back = velmora::fromHSBA(h);
        EXPECT_NEAR(back.red, c.rgb.red, 1e-12);
        EXPECT_NEAR(back.green, c.rgb.green, 1e-12);
        EXPECT_NEAR(back.blue, c.rgb.blue, 1e-12);
        EXPECT_EQ(back.alpha, c.rgb.alpha);
    }
    // The default ruler colour: hue 0.667 is blue with a trace of red.
    const platform::Color blue = velmora::fromHSBA({0.667, 1.0, 1.0, 0.85});
    EXPECT_NEAR(blue.red, 0.002, 1e-9);
    EXPECT_EQ(blue.green, 0.0);
    EXPECT_EQ(blue.blue, 1.0);
}

TEST(RulerRules, BodyGradientDarkensDownwards) {
    const auto stops = velmora::rulerBodyStops({0.5, 0.8, 1.0, 0.85});
    EXPECT_EQ(stops.front().location, 0.0);
    EXPECT_EQ(stops.back().location, 1.0);
    EXPECT_NEAR(stops[1].color.saturation, 0.16, 1e-12);
    EXPECT_NEAR(stops[7].color.saturation, 0.56, 1e-12);
    EXPECT_NEAR(stops[7].color.brightness, 0.6, 1e-12);
    for (std::size_t i = 1; i < stops.size(); ++i) {
        EXPECT_GT(stops[i].location, stops[i - 1].location);
        EXPECT_LE(stops[i].color.brightness, stops[i - 1].color.brightness);
    }
}

TEST(Ruler, StartsHiddenWithCursorsAndGeometryFollowsItsEnds) {
    VLGraphView graph;
    setScales(graph);
    VLRuler ruler(&graph);
    EXPECT_FALSE(ruler.visible());
    EXPECT_TRUE(ruler.showCursors());
    ruler.setMinPos({12.0, 50.0});
    ruler.setMaxPos({14.0, 80.0});
    // Ends at view x 150 and 250, level at view y 40 + 150 = 190 (the right end's y is not used).
    EXPECT_EQ(ruler.rulerRect(), (Rect{{125.0, 150.0}, {150.0, 80.0}}));
    EXPECT_EQ(ruler.leftCursorHotRect(), (Rect{{145.0, 40.0}, {10.0, 300.0}}));
    EXPECT_EQ(ruler.rightCursorHotRect(), (Rect{{245.0, 40.0}, {10.0, 300.0}}));
    EXPECT_EQ(ruler.sideCursorHotRect(), (Rect{{50.0, 185.0}, {500.0, 10.0}}));
    ruler.setShowCursors(false);
    EXPECT_EQ(ruler.leftCursorHotRect(), (Rect{{145.0, 150.0}, {10.0, 80.0}}));
    EXPECT_EQ(ruler.sideCursorHotRect().size.width, 0.0);
}

TEST(Ruler, AClickGrabsTheFirstPartHitInOrder) {
    VLGraphView graph;
    setScales(graph);
    VLRuler ruler(&graph);
    ruler.setMinPos({12.0, 50.0});
    ruler.setMaxPos({14.0, 50.0});
    EXPECT_FALSE(ruler.clickedAtPoint({200.0, 190.0})) << "a hidden ruler grabs nothing";
    ruler.setVisible(true);
    const struct {
        Point p;
        bool body, left, right, side;
    } cases[] = {
        {{200.0, 190.0}, true, false, false, false},  // the body
        {{150.0, 300.0}, false, true, false, false},  // the left end's line above the body
        {{252.0, 60.0}, false, false, true, false},   // the right end's line below it
        {{400.0, 188.0}, false, false, false, true},  // the level's line right of the body
        {{400.0, 300.0}, false, false, false, false}, // nothing
    };
    for (const auto& c : cases) {
        const bool grabbed = ruler.clickedAtPoint(c.p);
        EXPECT_EQ(grabbed, c.body || c.left || c.right || c.side) << c.p.x << "," << c.p.y;
        EXPECT_EQ(ruler.dragged(), c.body);
        EXPECT_EQ(ruler.leftCursorDragged(), c.left);
        EXPECT_EQ(ruler.rightCursorDragged(), c.right);
        EXPECT_EQ(ruler.sideCursorDragged(), c.side);
    }
    // Without cursors a click on the level's line grabs nothing.
    ruler.setShowCursors(false);
    EXPECT_FALSE(ruler.clickedAtPoint({400.0, 188.0}));
}

TEST(Ruler, DragsMoveTheBodyTheEndsAndTheLevelAndAnnounceEach) {
    Counting<VLGraphView> graph;
    setScales(graph);
    VLRuler ruler(&graph);
    ruler.setVisible(true);
    ruler.setMinPos({12.0, 50.0});
    ruler.setMaxPos({14.0, 50.0});
    graph.rulerChanges = 0;
    // The body grabbed 10 points right of its centre and moved 50 right, 30 up: +1 in x, +10 in y.
    ASSERT_TRUE(ruler.clickedAtPoint({210.0, 190.0}));
    ruler.dragToPoint({260.0, 220.0});
    EXPECT_NEAR(ruler.minPos().x, 13.0, 1e-12);
    EXPECT_NEAR(ruler.maxPos().x, 15.0, 1e-12);
    EXPECT_NEAR(ruler.minPos().y, 60.0, 1e-12);
    EXPECT_NEAR(ruler.maxPos().y, 60.0, 1e-12);
    // The left end taken to within 20 points of the right pushes it along: 20 points = 0.4.
    ruler.dragLeftCursorToPoint({290.0, 0.0});
    EXPECT_NEAR(ruler.minPos().x, 14.8, 1e-12);
    EXPECT_NEAR(ruler.maxPos().x, 15.2, 1e-12);
    ruler.dragRightCursorToPoint({100.0, 0.0});
    EXPECT_NEAR(ruler.maxPos().x, 11.0, 1e-12);
    EXPECT_NEAR(ruler.minPos().x, 10.6, 1e-12);
    ruler.dragSideCursorToPoint({0.0, 100.0});
    EXPECT_NEAR(ruler.minPos().y, 20.0, 1e-12);
    EXPECT_NEAR(ruler.maxPos().y, 20.0, 1e-12);
    EXPECT_EQ(graph.rulerChanges, 4);
    ruler.moveDownByHalf();
    EXPECT_NEAR(ruler.minPos().y, 10.0, 1e-12);
    EXPECT_NEAR(ruler.maxPos().y, 10.0, 1e-12);
    EXPECT_FALSE(ruler.isDragging());
    EXPECT_EQ(graph.rulerChanges, 5);
}

TEST(Ruler, IsKeptInsideTheVisibleRange) {
    Counting<VLGraphView> graph;
    setScales(graph);
    const struct {
        const char* what;
        Point lo, hi;
        Point wantLo, wantHi;
    } cases[] = {
        // Reset: 160 points (3.2) centred at 15, at half height.
        {"ends coincide", {12.0, 50.0}, {12.0, 50.0}, {13.4, 50.0}, {16.6, 50.0}},
        {"narrower than 20 points", {12.0, 70.0}, {12.3, 70.0}, {13.4, 50.0}, {16.6, 50.0}},
        {"wider than the plot area", {9.0, 70.0}, {21.0, 70.0}, {13.4, 50.0}, {16.6, 50.0}},
        // Slides in keeping its width; the level is clamped.
        {"partly left of xMin", {9.0, 120.0}, {11.0, 120.0}, {10.0, 100.0}, {12.0, 100.0}},
        {"partly right of xMax", {19.5, -5.0}, {21.0, -5.0}, {18.5, 0.0}, {20.0, 0.0}},
        {"inside", {12.0, 30.0}, {14.0, 30.0}, {12.0, 30.0}, {14.0, 30.0}},
    };
    for (const auto& c : cases) {
        VLRuler ruler(&graph);
        ruler.setMinPos(c.lo);
        ruler.setMaxPos(c.hi);
        graph.rulerChanges = 0;
        const bool changed = ruler.verifySizeAndPosition();
        EXPECT_EQ(changed, c.lo != c.wantLo || c.hi != c.wantHi) << c.what;
        EXPECT_NEAR(ruler.minPos().x, c.wantLo.x, 1e-12) << c.what;
        EXPECT_NEAR(ruler.maxPos().x, c.wantHi.x, 1e-12) << c.what;
        EXPECT_NEAR(ruler.minPos().y, c.wantLo.y, 1e-12) << c.what;
        EXPECT_NEAR(ruler.maxPos().y, c.wantHi.y, 1e-12) << c.what;
        // Kept inside without a word: the settings hear of it after the drawing.
        EXPECT_EQ(graph.rulerChanges, 0) << c.what;
    }
}

TEST(Ruler, ResetNeedsAScaleAndAnnouncesItself) {
    Counting<VLGraphView> graph;
    VLRuler ruler(&graph);
    graph.rulerChanges = 0;
    ruler.setMinPos({1.0, 1.0});
    ruler.reset(); // no scale yet
    EXPECT_EQ(ruler.minPos(), (Point{1.0, 1.0}));
    EXPECT_EQ(graph.rulerChanges, 0);
    setScales(graph);
    ruler.reset();
    EXPECT_NEAR(ruler.minPos().x, 13.4, 1e-12);
    EXPECT_NEAR(ruler.maxPos().x, 16.6, 1e-12);
    EXPECT_EQ(graph.rulerChanges, 1);
}

TEST(Ruler, CopiesWidthAndLevelAsPlainNumbers) {
    VLGraphView graph;
    VLRuler ruler(&graph);
    ruler.setMinPos({10.0, 7.5});
    ruler.setMaxPos({12.5, 7.5});
    ruler.copyWidth();
    EXPECT_EQ(QApplication::clipboard()->text(), "2.50000");
    ruler.copyHeight();
    EXPECT_EQ(QApplication::clipboard()->text(), "7.500000");
}

TEST(Ruler, MouseCursorShapesOverItsParts) {
    VLGraphView graph;
    setScales(graph);
    VLRuler ruler(&graph);
    ruler.setMinPos({12.0, 50.0});
    ruler.setMaxPos({14.0, 50.0});
    EXPECT_FALSE(ruler.cursorShapeAtPoint({200.0, 190.0})) << "hidden";
    ruler.setVisible(true);
    EXPECT_EQ(ruler.cursorShapeAtPoint({200.0, 190.0}), Qt::ArrowCursor);
    EXPECT_EQ(ruler.cursorShapeAtPoint({150.0, 300.0}), Qt::SizeHorCursor);
    EXPECT_EQ(ruler.cursorShapeAtPoint({400.0, 190.0}), Qt::SizeVerCursor);
    EXPECT_FALSE(ruler.cursorShapeAtPoint({400.0, 300.0}));
}

// The ruler drawn by the graph: the body's gradient where there is body,
// the graph through the holes at the ends, nothing in exports.
TEST(Ruler, DrawnBodyHasHolesAtItsEndsAndExportsShowNoRuler) {
    VLDiffractionView view;
    view.resize(600, 400);
    view.setXMin(10.0);
    view.setXMax(20.0);
    view.setYMin(0.0);
    view.setYMax(100.0);
    view.setShowLegend(false);
    view.setShowGrid(false);
    VLRuler& ruler = *view.ruler();
    ruler.setColor({1.0, 0.0, 0.0, 1.0}); // opaque red
    ruler.setShowCursors(false);
    ruler.setMinPos({12.0, 50.0});
    ruler.setMaxPos({16.0, 50.0});
    const auto render = [&](bool visible) {
        ruler.setVisible(visible);
        QImage image(600, 400, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        view.drawRect(p);
        return image;
    };
    const QImage withRuler = render(true);
    const auto at = [&](const QImage& im, Point data, double dx, double dy) {
        const Point v = view.convertPointToViewCoordinates(data);
        return im.pixelColor(int(std::lround(v.x + dx)), int(std::lround(view.height() - v.y - dy)));
    };
    // 60 points right of the centre and 5 above the level line (35 below the top: the gradient,
    // interpolated in RGB between its stops at 0.35 and 0.65, gives saturation 0.43 and
    // brightness 0.97 of red there) and 5 below it (0.47 and 0.93), clear of ticks, labels,
    // read-out and holes.
    const auto body = [&](double dy) {
        const platform::Rect r = ruler.rulerRect();
        return withRuler.pixelColor(int(std::lround(r.origin.x + r.size.width / 2.0 + 60.0)),
                                    int(std::lround(view.height() - (r.origin.y + 40.0 + dy))));
    };
    const QColor upper = body(5.0), lower = body(-5.0);
    EXPECT_GT(upper.red(), 240);
    EXPECT_NEAR(upper.saturationF(), 0.43, 0.03);
    EXPECT_NEAR(upper.valueF(), 0.97, 0.02);
    EXPECT_NEAR(lower.saturationF(), 0.47, 0.03);
    EXPECT_NEAR(lower.valueF(), 0.93, 0.02);
    // Inside a hole, 4 points right of the left end and 4 up: the graph (under the body's shadow), not the
    // body.
    EXPECT_LT(at(withRuler, {12.0, 50.0}, 4.0, 4.0).saturationF(), 0.15f);
    // Printed or exported: no ruler.
    view.setIsDrawingToScreen(false);
    const QImage exported = render(true), plainExport = render(false);
    view.setIsDrawingToScreen(true);
    EXPECT_EQ(exported, plainExport);
}

// A ruler brought back into the range while drawing is announced once the
// drawing is over, and only when it moved.
TEST(Ruler, CorrectionInDrawingIsAnnouncedAfterIt) {
    Counting<VLDiffractionView> view;
    view.resize(600, 400);
    view.setXMin(10.0);
    view.setXMax(20.0);
    view.setYMax(100.0);
    VLRuler& ruler = *view.ruler();
    ruler.setVisible(true);
    ruler.setMinPos({8.0, 50.0});
    ruler.setMaxPos({11.0, 50.0});
    view.rulerChanges = 0;
    const auto draw = [&] {
        QImage image(600, 400, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        view.drawRect(p);
    };
    draw();
    EXPECT_EQ(view.rulerChanges, 0) << "nothing is posted while drawing";
    EXPECT_NEAR(ruler.minPos().x, 10.0, 1e-12);
    EXPECT_NEAR(ruler.maxPos().x, 13.0, 1e-12);
    velmora::test::pumpEvents();
    EXPECT_EQ(view.rulerChanges, 1);
    draw();
    velmora::test::pumpEvents();
    EXPECT_EQ(view.rulerChanges, 1) << "inside the range: nothing to announce";
}
