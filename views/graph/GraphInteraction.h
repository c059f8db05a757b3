// The rules of working in the document's graph with mouse, wheel, touchpad
// and keys, without Qt: the screen tools and their keys, what a mouse-down,
// drag and mouse-up aim at, the throttle of wheel and pinch steps, the zoom
// factors, the hit areas of curves, peaks and background nodes, and the range
// of stored x that "delete between cursors" removes. The diffraction view
// feeds them its state and events and carries out what they answer.
//
// Points are view points with y upward; data values are in the graph's units.
#pragma once

#include "platform/Geometry.h"

#include <optional>

namespace velmora {

// ---- screen tools and keys -------------------------------------------------------------------

enum class ScreenTool { Hand = 1, Zoom = 2, Arrow = 3, Move = 4 };

// The tool a key's first character selects (lowered first: "Z" is "z"); none for other keys.
std::optional<int> screenToolForCharacter(char32_t c);

enum class ArrowKey { Left, Right, Down, Up };
// The nudge of an arrow key in view points: 1, or 10 with Shift.
platform::Point arrowKeyStep(ArrowKey key, bool shift);

// ---- mouse-down, drag and mouse-up -------------------------------------------------------------

// What the mouse-down found, in the order it is asked.
struct MouseDownState {
    bool controlKey = false;
    int clickCount = 1;
    bool rulerTakesClick = false;
    bool cursorTakesClick = false; // shown and less than 10 points from its line
    bool nodeTakesClick = false;   // a background-node part was grabbed
    bool nodeWasEdited = false;    // a node was being edited before this click
    bool inGraph = false;
    int tool = 0;
};

enum class MouseDownAction {
    ContextMenu, // handled as a right click
    DoubleClick,
    Ruler,
    Cursor,      // start a cursor drag
    Node,        // the click is spent on a node (grabbed, or the edit ended)
    ArrowClick,
    MoveClick,
    ToolLater,   // hand and zoom act on drag and mouse-up
    Nothing,
};

struct MouseDownDecision {
    MouseDownAction action = MouseDownAction::Nothing;
    // The zoom, arrow and move tools act on the following drag and mouse-up
    // only while this holds (the stored mouse-down event).
    bool keepsMouseDown = false;
};
MouseDownDecision decideMouseDown(const MouseDownState& s);

struct DragState {
    bool cursorShown = false;
    bool dragCursor = false;
    bool rulerDragged = false; // the ruler is visible and one of its parts is dragged
    bool nodeGrabbed = false;
    bool mouseDownKept = false;
    int tool = 0;
};
enum class DragAction { Cursor, Ruler, Node, Scroll, ZoomRect, Arrow, Move, Nothing };
DragAction decideDrag(const DragState& s);

enum class MouseUpAction { ZoomToRect, ClickZoom, Nothing };
// With the zoom tool and the mouse-down kept: a zoom to the rectangle when
// the mouse-up x differs from the mouse-down x, else a click zoom.
MouseUpAction decideMouseUp(bool mouseDownKept, int tool, double downX, double upX);

// The zoom tool's rubber band: spanned by the two points.
platform::Rect rectSpannedBy(platform::Point a, platform::Point b);

// An arrow-tool drag from x0 to x1 (view points): narrower than 20 points
// places the cursor at the middle, wider spans the ruler.
struct ArrowDrag {
    bool showsRuler = false;
    double lo = 0.0, hi = 0.0, middle = 0.0;
};
ArrowDrag arrowDrag(double x0, double x1);

// ---- gestures ------------------------------------------------------------------------------------

// The relative zoom centre of a view x over the graph area: 0 left, 1 right.
double relativeZoomCentre(double x, const platform::Rect& graphBounds);

// The factor by which the top of the y range is divided for a vertical
// motion of dy points over an area pixelHeight high: 1 + dy / height, never
// below kMinimumVerticalZoomFactor (a long downward drag would reach 0 or
// less); 1 when the height is 0.
// A swipe as Qt gives it, the angle of its direction in degrees (0 to the
// right, 180 to the left, as the platform's horizontal delta −1 and +1): +1
// for a positive horizontal delta (swipe right: a page towards smaller x), −1
// for a negative one, 0 for a swipe up or down.
int swipeSide(double angleDegrees);

constexpr double kMinimumVerticalZoomFactor = 0.1;
double verticalZoomFactor(double dy, double pixelHeight);

// Wheel, pinch and click-zoom steps are applied only when more than 1.5 ×
// the last redraw's duration has passed since the last applied step; the
// amounts in between are summed (products for zoom factors) into the next.
class GestureThrottle {
public:
    struct Scroll {
        double dx = 0.0, dy = 0.0;
    };
    bool passes(double time, double plotTime) const { return time - saveTouchTime_ > 1.5 * plotTime; }
    // A wheel event: the scroll to apply now, or none (summed, or ignored during a pinch).
    std::optional<Scroll> wheel(double time, double dx, double dy, double plotTime);
    // An applied scroll step from any source empties the sums.
    void scrollApplied() { saveDeltaX_ = saveDeltaY_ = 0.0; }
    // A pinch step: the x zoom factor to apply now, or none.
    std::optional<double> pinch(double time, double magnification, double plotTime);
    // A zoom-tool click: 2 (0.5 with Shift) times what waits; the factor to apply now, or none.
    std::optional<double> clickZoom(double time, bool shift, double plotTime);
    // Two touches began: clock and sums reset.
    void touchesBegan(double time);
    void touchesEnded() { isTouchZooming_ = false; }

    bool isTouchZooming() const { return isTouchZooming_; }
    double saveTouchTime() const { return saveTouchTime_; }
    double saveMagnification() const { return saveMagnification_; }
    double saveDeltaX() const { return saveDeltaX_; }
    double saveDeltaY() const { return saveDeltaY_; }

private:
    bool isTouchZooming_ = false;
    double saveTouchTime_ = 0.0;
    double saveDeltaX_ = 0.0, saveDeltaY_ = 0.0;
    double saveMagnification_ = 1.0;
};

// ---- the window's x range ----------------------------------------------------------------------

// The scroll range: the visible data's extent grown by 1 % on each side
// and kept inside the limits.
struct XRange {
    double lo = 0.0, hi = 0.0;
};
XRange scrollRangeForData(double dataLo, double dataHi, double limitLo, double limitHi);
// A scroll amount limited so that the window [xMin, xMax] stays inside the
// scroll range; 0 when it cannot move.
double validatedScrollAmount(double amount, double xMin, double xMax, const XRange& scrollRange);
// The window zoomed by factor f (above 1 narrower) about the relative centre
// c: none when zooming out a window that spans the limits already, or when
// the new width would fall below a thousandth of the limit range; the result
// is kept inside the scroll range.
std::optional<XRange> expandedXRange(double f, double c, double xMin, double xMax, const XRange& limits,
                                     const XRange& scrollRange);

// ---- hit areas -------------------------------------------------------------------------------------

// A curve is hit less than 5 points from the line through its two flanking
// points (the unbounded line), or from its one point.
constexpr double kCurveHitDistance = 5.0;
double distanceToLineThrough(platform::Point p, platform::Point a, platform::Point b);

// A peak is hit within 8 points of its x, and from 16 points below the
// pattern's baseline to 16 points above its curve.
constexpr double kPeakHitWidth = 8.0;
constexpr double kPeakHitHeight = 16.0;
bool peakBandContains(double y, double baseline, double curveY, double yScale);

// In film mode a peak tip is marked by a triangle standing on the foot of the
// strip, 15 points wide and 12.99 high, centred on the peak's view x; only a
// strip whose half height exceeds the triangle's height has room for it. The
// balloon points 18 points below the strip's top.
constexpr double kFilmMarkerWidth = 15.0;
constexpr double kFilmMarkerHeight = 12.99;
constexpr double kFilmTipDepth = 18.0;
std::optional<platform::Rect> filmPeakTipMarker(const platform::Rect& strip, double peakX);
// The marker's coloured inner triangle: the outer one's rectangle inset by 3
// across and 2.598 up and down, one point lower.
platform::Rect filmPeakTipMarkerInside(const platform::Rect& marker);
// A triangle in a rectangle: pointing up, from the lower left corner over the
// top middle to the lower right; pointing down, the same turned over.
struct Triangle {
    platform::Point a, b, c;
};
Triangle triangleInRect(const platform::Rect& r, bool pointingUp);

// A background node is grabbed within 6 points in each direction.
constexpr double kNodeHitRadius = 6.0;
// The square around a view point, given as its two corners already in data
// units, mapped into a pattern's stored units (x − xOffset, (y − yOffset) /
// scale with scale = relativeScale × mixtureFraction); none when the scale is
// 0 or not finite (nothing of such a pattern can be hit).
std::optional<platform::Rect> hotRectInStoredUnits(platform::Point lowCorner, platform::Point highCorner,
                                                   double xOffset, double yOffset, double scale);
// A displayed point in stored units; none when the scale is 0 or not finite.
std::optional<platform::Point> storedPointForDisplayed(platform::Point displayed, double xOffset, double yOffset,
                                                       double scale);

// ---- delete between the cursors ------------------------------------------------------------------

// The ruler's ends are displayed x; a pattern stores x − xOffset.
struct StoredRange {
    double lo = 0.0, hi = 0.0;
};
StoredRange storedRangeBetweenCursors(double displayedLo, double displayedHi, double xOffset);

} // namespace velmora
