// The plain rules of working in the graph, driven as tables: tool keys, what
// mouse-down, drag and mouse-up aim at, the gesture throttle, zoom factors
// and the window's x range, hit areas, the delete range, the balloon's layout
// and texts, and the files of a drop.
#include "crystal/VLReflexion.h"
#include "document/DroppedFiles.h"
#include "views/graph/GraphInteraction.h"
#include "views/graph/PeakTipLayout.h"
#include "views/graph/PeakTipText.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include <unistd.h>

using namespace velmora;
using platform::Point;
using platform::Rect;

TEST(GraphTools, KeysSelectToolsWhateverTheirCase) {
    const struct {
        char32_t key;
        std::optional<int> tool;
    } cases[] = {{U'h', 1}, {U'H', 1}, {U'z', 2}, {U'Z', 2}, {U'a', 3}, {U'A', 3},
                 {U'v', 4}, {U'V', 4}, {U'x', std::nullopt}, {U'1', std::nullopt}, {U'\u00e4', std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(screenToolForCharacter(c.key), c.tool) << int(c.key);
}

TEST(GraphTools, ArrowKeysNudgeByOneOrTenPoints) {
    EXPECT_EQ(arrowKeyStep(ArrowKey::Left, false), (Point{-1, 0}));
    EXPECT_EQ(arrowKeyStep(ArrowKey::Right, true), (Point{10, 0}));
    EXPECT_EQ(arrowKeyStep(ArrowKey::Down, false), (Point{0, -1}));
    EXPECT_EQ(arrowKeyStep(ArrowKey::Up, true), (Point{0, 10}));
}

TEST(GraphTools, MouseDownChoosesItsTargetInOrder) {
    using A = MouseDownAction;
    struct Case {
        const char* name;
        MouseDownState s;
        A action;
        bool keeps;
    };
    auto state = [](auto edit) {
        MouseDownState s;
        s.inGraph = true;
        s.tool = 3;
        edit(s);
        return s;
    };
    const Case cases[] = {
        {"control click is a context click", state([](auto& s) { s.controlKey = true; s.cursorTakesClick = true; }),
         A::ContextMenu, false},
        {"double click", state([](auto& s) { s.clickCount = 2; s.rulerTakesClick = true; }), A::DoubleClick, true},
        {"ruler before cursor", state([](auto& s) { s.rulerTakesClick = s.cursorTakesClick = true; }), A::Ruler, true},
        {"cursor with any tool", state([](auto& s) { s.cursorTakesClick = true; s.tool = 1; }), A::Cursor, true},
        {"node grabbed spends the click", state([](auto& s) { s.nodeTakesClick = true; }), A::Node, false},
        {"click beside an edited node ends the edit", state([](auto& s) { s.nodeWasEdited = true; }), A::Node, false},
        {"arrow tool", state([](auto&) {}), A::ArrowClick, true},
        {"move tool", state([](auto& s) { s.tool = 4; }), A::MoveClick, true},
        {"zoom tool waits", state([](auto& s) { s.tool = 2; }), A::ToolLater, true},
        {"hand tool waits", state([](auto& s) { s.tool = 1; }), A::ToolLater, true},
        {"outside the graph area", state([](auto& s) { s.inGraph = false; }), A::Nothing, true},
    };
    for (const Case& c : cases) {
        const MouseDownDecision d = decideMouseDown(c.s);
        EXPECT_EQ(d.action, c.action) << c.name;
        EXPECT_EQ(d.keepsMouseDown, c.keeps) << c.name;
    }
}

TEST(GraphTools, DragsFollowTheirTargetThenTheTool) {
    using D = DragAction;
    auto drag = [](bool cursor, bool dragCursor, bool ruler, bool node, bool kept, int tool) {
        return decideDrag({cursor, dragCursor, ruler, node, kept, tool});
    };
    EXPECT_EQ(drag(true, true, true, true, true, 4), D::Cursor);
    EXPECT_EQ(drag(false, true, false, false, true, 4), D::Move); // a hidden cursor is not dragged
    EXPECT_EQ(drag(false, false, true, true, true, 2), D::Ruler);
    EXPECT_EQ(drag(false, false, false, true, false, 2), D::Node);
    EXPECT_EQ(drag(false, false, false, false, false, 1), D::Scroll); // the hand scrolls whatever the click spent
    EXPECT_EQ(drag(false, false, false, false, true, 2), D::ZoomRect);
    EXPECT_EQ(drag(false, false, false, false, false, 2), D::Nothing);
    EXPECT_EQ(drag(false, false, false, false, true, 3), D::Arrow);
    EXPECT_EQ(drag(false, false, false, false, false, 3), D::Nothing);
    EXPECT_EQ(drag(false, false, false, false, false, 4), D::Nothing);
    EXPECT_EQ(drag(false, false, false, false, true, 7), D::Nothing);
}

TEST(GraphTools, ZoomToolMouseUpZoomsToTheRectangleOrClickZooms) {
    EXPECT_EQ(decideMouseUp(true, 2, 100.0, 160.0), MouseUpAction::ZoomToRect);
    EXPECT_EQ(decideMouseUp(true, 2, 100.0, 100.0), MouseUpAction::ClickZoom);
    EXPECT_EQ(decideMouseUp(false, 2, 100.0, 160.0), MouseUpAction::Nothing); // Escape or a spent click
    EXPECT_EQ(decideMouseUp(true, 3, 100.0, 160.0), MouseUpAction::Nothing);
    const Rect r = rectSpannedBy({160, 20}, {100, 80});
    EXPECT_EQ(r.origin, (Point{100, 20}));
    EXPECT_EQ(r.size.width, 60.0);
    EXPECT_EQ(r.size.height, 60.0);
}

TEST(GraphTools, ArrowDragNarrowerThanTwentyPointsPlacesTheCursor) {
    const ArrowDrag narrow = arrowDrag(110.0, 90.5);
    EXPECT_FALSE(narrow.showsRuler);
    EXPECT_DOUBLE_EQ(narrow.middle, 100.25);
    const ArrowDrag wide = arrowDrag(110.0, 90.0);
    EXPECT_TRUE(wide.showsRuler);
    EXPECT_EQ(wide.lo, 90.0);
    EXPECT_EQ(wide.hi, 110.0);
}

TEST(GraphGestures, WheelEventsAreMergedToTheDrawingSpeed) {
    // plotTime 0.1 s, events every 0.04 s: every fourth applies the sum of four.
    GestureThrottle t;
    std::vector<int> applied;
    for (int i = 1; i <= 12; ++i)
        if (auto s = t.wheel(0.04 * i, 1.0, -2.0, 0.1)) {
            applied.push_back(i);
            EXPECT_DOUBLE_EQ(s->dx, 4.0);
            EXPECT_DOUBLE_EQ(s->dy, -8.0);
        }
    EXPECT_EQ(applied, (std::vector<int>{4, 8, 12}));
}

TEST(GraphGestures, WheelDuringAPinchDoesNothingUntilTheTouchesEnd) {
    GestureThrottle t;
    t.touchesBegan(10.0);
    EXPECT_FALSE(t.pinch(10.01, 0.2, 0.1)); // withheld
    EXPECT_FALSE(t.wheel(20.0, 5.0, 0.0, 0.1));
    EXPECT_EQ(t.saveDeltaX(), 0.0); // ignored, not summed
    t.touchesEnded();
    EXPECT_TRUE(t.wheel(30.0, 5.0, 0.0, 0.1));
}

TEST(GraphGestures, PinchStepsMultiplyWhileWithheld) {
    GestureThrottle t;
    t.touchesBegan(1.0);
    EXPECT_FALSE(t.pinch(1.05, 0.2, 0.1));
    const auto f = t.pinch(1.2, 0.1, 0.1);
    ASSERT_TRUE(f);
    EXPECT_NEAR(*f, 1.2 * 1.1, 1e-12);
    EXPECT_EQ(t.saveMagnification(), 1.0);
}

TEST(GraphGestures, ClickZoomsWithinTheIntervalWaitAndMultiply) {
    GestureThrottle t;
    t.touchesBegan(5.0); // the last applied step at 5 s
    EXPECT_FALSE(t.clickZoom(5.05, false, 0.1));
    EXPECT_FALSE(t.clickZoom(5.1, false, 0.1));
    EXPECT_EQ(t.clickZoom(5.2, false, 0.1), 8.0);
    EXPECT_EQ(t.clickZoom(6.0, true, 0.1), 0.5); // Shift zooms out
    EXPECT_EQ(t.saveTouchTime(), 5.0);            // clicks leave the clock alone
}

TEST(GraphGestures, VerticalZoomFactorStaysPositive) {
    EXPECT_DOUBLE_EQ(verticalZoomFactor(200.0, 400.0), 1.5); // up by half the height: top / 1.5
    EXPECT_DOUBLE_EQ(verticalZoomFactor(-200.0, 400.0), 0.5);
    // A downward motion of the whole height or more made 0 or less.
    EXPECT_DOUBLE_EQ(verticalZoomFactor(-400.0, 400.0), kMinimumVerticalZoomFactor);
    EXPECT_DOUBLE_EQ(verticalZoomFactor(-1000.0, 400.0), kMinimumVerticalZoomFactor);
    EXPECT_DOUBLE_EQ(verticalZoomFactor(50.0, 0.0), 1.0);
}

TEST(GraphGestures, ZoomCentreIsRelativeToTheGraphArea) {
    const Rect g{{50, 30}, {400, 300}};
    EXPECT_EQ(relativeZoomCentre(50.0, g), 0.0);
    EXPECT_EQ(relativeZoomCentre(150.0, g), 0.25);
    EXPECT_EQ(relativeZoomCentre(10.0, g), 0.0);
    EXPECT_EQ(relativeZoomCentre(900.0, g), 1.0);
}

TEST(GraphGestures, ScrollAndZoomKeepTheWindowInsideTheScrollRange) {
    // Limits 0 to 100, data 10 to 90: the scroll range is 9.2 to 90.8.
    const XRange r = scrollRangeForData(10.0, 90.0, 0.0, 100.0);
    EXPECT_NEAR(r.lo, 9.2, 1e-12);
    EXPECT_NEAR(r.hi, 90.8, 1e-12);
    EXPECT_NEAR(validatedScrollAmount(70.0, 20.0, 30.0, r), 60.8, 1e-12); // to 80.8 .. 90.8
    EXPECT_EQ(validatedScrollAmount(-5.0, 0.0, 100.0, r), 0.0);           // wider than the range
    EXPECT_NEAR(validatedScrollAmount(-15.0, 20.0, 30.0, r), -10.8, 1e-12);
    const XRange limits{0.0, 100.0};
    const XRange wide{0.0, 100.0};
    EXPECT_TRUE(expandedXRange(1.05, 0.5, 50.0, 50.11, limits, wide));  // 0.1048 is not below 0.1
    EXPECT_FALSE(expandedXRange(1.05, 0.5, 50.0, 50.10, limits, wide)); // 0.0952 is
    EXPECT_FALSE(expandedXRange(0.5, 0.5, 0.0, 100.0, limits, wide));   // spans the limits already
    const auto z = expandedXRange(2.0, 0.25, 20.0, 60.0, limits, wide); // about x = 30
    ASSERT_TRUE(z);
    EXPECT_DOUBLE_EQ(z->lo, 25.0);
    EXPECT_DOUBLE_EQ(z->hi, 45.0);
    const auto edge = expandedXRange(0.5, 0.0, 60.0, 80.0, limits, r); // pushed back inside 90.8
    ASSERT_TRUE(edge);
    EXPECT_NEAR(edge->hi, 90.8, 1e-12);
    EXPECT_NEAR(edge->lo, 50.8, 1e-12);
}

TEST(GraphHits, CurveDistanceIsToTheUnboundedLine) {
    EXPECT_DOUBLE_EQ(distanceToLineThrough({0, 5}, {-1, 0}, {1, 0}), 5.0);
    EXPECT_DOUBLE_EQ(distanceToLineThrough({10, 3}, {0, 0}, {1, 0}), 3.0); // beyond the segment
    EXPECT_DOUBLE_EQ(distanceToLineThrough({0, 0}, {0, 4}, {3, 0}), 12.0 / 5.0);
    EXPECT_DOUBLE_EQ(distanceToLineThrough({3, 4}, {0, 0}, {0, 0}), 5.0); // one point
}

TEST(GraphHits, PeakBandReachesSixteenPointsBeyondBaselineAndCurve) {
    // yScale 2 points per unit: 16 points are 8 units.
    const struct {
        double y;
        bool hit;
    } cases[] = {{-7.5, true}, {-8.0, true}, {-8.5, false}, {50.0, true}, {108.0, true}, {108.5, false}};
    for (const auto& c : cases) EXPECT_EQ(peakBandContains(c.y, 0.0, 100.0, 2.0), c.hit) << c.y;
    EXPECT_FALSE(peakBandContains(0.0, 0.0, 100.0, 0.0));
}

TEST(GraphHits, NodeHotRectInStoredUnits) {
    // Square from (9, 40) to (11, 60) displayed; xOffset 1, yOffset 20, scale 2 (relative × fraction).
    const auto r = hotRectInStoredUnits({9, 40}, {11, 60}, 1.0, 20.0, 2.0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->origin, (Point{8, 10}));
    EXPECT_EQ(r->size.width, 2.0);
    EXPECT_EQ(r->size.height, 10.0);
    // A mixture fraction of 0 divided by zero: nothing of such a pattern is hit.
    EXPECT_FALSE(hotRectInStoredUnits({9, 40}, {11, 60}, 1.0, 20.0, 0.0));
    EXPECT_FALSE(storedPointForDisplayed({1, 1}, 0.0, 0.0, std::nan("")));
}

// In film mode a peak's tip is a triangle on the foot of its strip, only
// where half the strip is taller than the triangle (12.99 points).
TEST(GraphHits, FilmMarkerStandsOnTheStripsFootWhenThereIsRoom) {
    const struct {
        double stripHeight;
        bool marked;
    } cases[] = {{25.98, false}, {26.0, true}, {12.0, false}, {200.0, true}};
    for (const auto& c : cases) {
        const Rect strip{{40.0, 100.0}, {500.0, c.stripHeight}};
        const auto marker = filmPeakTipMarker(strip, 120.0);
        ASSERT_EQ(marker.has_value(), c.marked) << c.stripHeight;
        if (!marker) continue;
        EXPECT_EQ(marker->origin.x, 112.5);
        EXPECT_EQ(marker->origin.y, 100.0);
        EXPECT_EQ(marker->size.width, 15.0);
        EXPECT_EQ(marker->size.height, 12.99);
        // The coloured inside: inset by 3 and 2.598, one point lower.
        const Rect inside = filmPeakTipMarkerInside(*marker);
        EXPECT_DOUBLE_EQ(inside.origin.x, 115.5);
        EXPECT_DOUBLE_EQ(inside.origin.y, 101.598);
        EXPECT_DOUBLE_EQ(inside.size.width, 9.0);
        EXPECT_DOUBLE_EQ(inside.size.height, 12.99 - 5.196);
    }
    const Triangle up = triangleInRect({{0.0, 0.0}, {15.0, 12.99}}, true);
    EXPECT_EQ(up.b.x, 7.5);
    EXPECT_EQ(up.b.y, 12.99);
    EXPECT_EQ(up.a.y, 0.0);
    EXPECT_EQ(up.c.x, 15.0);
    const Triangle down = triangleInRect({{0.0, 0.0}, {15.0, 12.99}}, false);
    EXPECT_EQ(down.b.y, 0.0);
    EXPECT_EQ(down.a.y, 12.99);
}

// A swipe comes as the angle of its direction; a swipe to the left is the
// platform's positive horizontal delta and pages towards smaller x.
TEST(GraphGestures, SwipeAngleGivesTheSide) {
    const struct {
        double angle;
        int side;
    } cases[] = {{180.0, 1}, {0.0, -1}, {90.0, 0}, {270.0, 0}, {170.0, 1}, {-10.0, -1}, {360.0, -1}};
    for (const auto& c : cases) EXPECT_EQ(swipeSide(c.angle), c.side) << c.angle;
}

TEST(GraphHits, DeleteBetweenCursorsComparesDisplayedX) {
    // The ruler from 20 to 30 over a pattern shown 5 to the right: its stored x 15 .. 25 go.
    const StoredRange r = storedRangeBetweenCursors(20.0, 30.0, 5.0);
    EXPECT_EQ(r.lo, 15.0);
    EXPECT_EQ(r.hi, 25.0);
    const StoredRange none = storedRangeBetweenCursors(20.0, 30.0, 0.0);
    EXPECT_EQ(none.lo, 20.0);
    EXPECT_EQ(none.hi, 30.0);
}

TEST(PeakTipLayout, ArrowsAddElevenPointsAcrossTheirEdge) {
    const platform::Size content{100, 20};
    EXPECT_EQ(peakTipOuterSize(content, 0), (platform::Size{116, 30}));
    for (int t : {1, 2, 7, 8, 11, 12}) EXPECT_EQ(peakTipOuterSize(content, t), (platform::Size{127, 30})) << t;
    for (int t : {3, 4, 5, 6, 9, 10}) EXPECT_EQ(peakTipOuterSize(content, t), (platform::Size{116, 41})) << t;
    EXPECT_EQ(peakTipContentSize({80, 16}, {120, 60}, false), (platform::Size{80, 16}));
    EXPECT_EQ(peakTipContentSize({80, 16}, {120, 60}, true), (platform::Size{120, 81}));
}

TEST(PeakTipLayout, BalloonOpensWhereTheAreaHasRoom) {
    const Rect area{{0, 0}, {1000, 800}};
    const platform::Size content{100, 20}; // outer 116 × 41 with a top or bottom arrow
    const struct {
        const char* name;
        Point p;
        int arrow;
        Point origin;
    } cases[] = {
        {"room above", {500, 300}, 4, {442, 304}},
        {"near the top", {500, 790}, 3, {442, 749}},
        {"top-left corner", {10, 790}, 12, {10, 790 - 0.75 * 30}},
        {"top-right corner", {995, 790}, 7, {995 - 127, 790 - 0.75 * 30}},
        {"left edge", {10, 300}, 10, {10 - 29, 304}},
        {"right edge", {995, 300}, 9, {995 - 87, 304}},
    };
    for (const auto& c : cases) {
        const PeakTipFrame f = peakTipFrame(c.p, content, area);
        EXPECT_EQ(f.arrowType, c.arrow) << c.name;
        EXPECT_NEAR(f.frame.origin.x, c.origin.x, 1e-9) << c.name;
        EXPECT_NEAR(f.frame.origin.y, c.origin.y, 1e-9) << c.name;
        EXPECT_EQ(f.frame.size, peakTipOuterSize(content, c.arrow)) << c.name;
    }
}

TEST(PeakTipLayout, ArrowTipPointsAtThePlacedPoint) {
    // With the bottom arrow the tip sits 4 points above the point (the frame's bottom edge).
    const platform::Size content{100, 20};
    const PeakTipFrame f = peakTipFrame({500, 300}, content, {{0, 0}, {1000, 800}});
    const Rect c = peakTipContentRect(f.frame.size, content, f.arrowType);
    const PeakTipArrow a = peakTipArrow(peakTipBodyRect(c), f.arrowType);
    EXPECT_NEAR(f.frame.origin.x + a.tip.x, 500.0, 1e-9);
    EXPECT_NEAR(f.frame.origin.y + a.tip.y, 304.0, 1e-9);
}

TEST(PeakTipText, TitleIsCutAfterTwentyFourCharacters) {
    EXPECT_EQ(peakTipPatternTitle("Quartz"), "   Quartz");
    EXPECT_EQ(peakTipPatternTitle("abcdefghijklmnopqrstuvwxyz1234"), "   abcdefghijklmnopqrstuvwx\u2026");
    EXPECT_EQ(peakTipPatternTitle("abcdefghijklmnopqrstuvwx"), "   abcdefghijklmnopqrstuvwx");
    // Characters, not bytes: 25 α are cut to 24.
    std::string alphas;
    for (int i = 0; i < 25; ++i) alphas += "\u03b1";
    EXPECT_EQ(peakTipPatternTitle(alphas), "   " + alphas.substr(0, 48) + "\u2026");
}

TEST(PeakTipText, DescriptionHasFiveTabbedLines) {
    VLReflexion r;
    r.twoTheta = 31.6912;
    r.dSpacing = 2.82;
    r.intensity = 1234.5678;
    r.relativeIntensity = 0.4567;
    r.multiplicity = 6;
    r.halfWidth = 0.05;
    EXPECT_EQ(peakTipDescriptionTaggedText(r, "\u00b0"),
              "\t<b>x =</b>\t31.691\u00b0\n"
              "\t<b>d =</b>\t2.820 \u00c5\n"
              "\t<b>I(int) =</b>\t1234.568 (45.7%)\n"
              "\t<b>m =</b>\t6\n"
              "\t<b>FWHM =</b>\t0.100\u00b0");
}

namespace {

std::string makeFolderTree() {
    char pattern[] = "/tmp/velmora-drop-XXXXXX";
    const std::string root = ::mkdtemp(pattern);
    namespace fs = std::filesystem;
    fs::create_directories(root + "/a/b/c/d");
    for (const char* f : {"/one.xy", "/a/two.xy", "/a/b/three.xy", "/a/b/c/d/four.xy"}) std::ofstream(root + f) << "1 2\n";
    // A link back to the top: followed, it would loop for ever.
    fs::create_directory_symlink(root, root + "/a/loop");
    return root;
}

} // namespace

TEST(DroppedFiles, FoldersAreWalkedWithoutLinksWithinDepthAndCount) {
    const std::string root = makeFolderTree();
    const DroppedFiles all = filesOfDroppedPaths({root});
    std::vector<std::string> names;
    for (const std::string& f : all.files) names.push_back(f.substr(root.size()));
    // The link to a folder is never walked into.
    EXPECT_EQ(names, (std::vector<std::string>{"/a/b/c/d/four.xy", "/a/b/three.xy", "/a/two.xy", "/one.xy"}));
    EXPECT_FALSE(all.cutShort);

    const DroppedFiles shallow = filesOfDroppedPaths({root}, 2);
    EXPECT_TRUE(shallow.cutShort);
    EXPECT_EQ(shallow.files.size(), 2u); // three.xy and four.xy lie deeper than two folders

    const DroppedFiles few = filesOfDroppedPaths({root, root + "/one.xy"}, 8, 2);
    EXPECT_TRUE(few.cutShort);
    EXPECT_EQ(few.files.size(), 2u);
    std::filesystem::remove_all(root);
}
