#include "views/graph/GraphInteraction.h"

#include <algorithm>
#include <cmath>

namespace velmora {

std::optional<int> screenToolForCharacter(char32_t c) {
    if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
    switch (c) {
    case U'h': return static_cast<int>(ScreenTool::Hand);
    case U'z': return static_cast<int>(ScreenTool::Zoom);
    case U'a': return static_cast<int>(ScreenTool::Arrow);
    case U'v': return static_cast<int>(ScreenTool::Move);
    default: return std::nullopt;
    }
}

platform::Point arrowKeyStep(ArrowKey key, bool shift) {
    const double s = shift ? 10.0 : 1.0;
    switch (key) {
    case ArrowKey::Left: return {-s, 0.0};
    case ArrowKey::Right: return {s, 0.0};
    case ArrowKey::Down: return {0.0, -s};
    case ArrowKey::Up: return {0.0, s};
    }
    return {};
}

MouseDownDecision decideMouseDown(const MouseDownState& s) {
    if (s.controlKey) return {MouseDownAction::ContextMenu, false};
    if (s.clickCount >= 2) return {MouseDownAction::DoubleClick, true};
    if (s.rulerTakesClick) return {MouseDownAction::Ruler, true};
    if (s.cursorTakesClick) return {MouseDownAction::Cursor, true};
    // A click beside an edited node only ends the edit.
    if (s.nodeTakesClick || s.nodeWasEdited) return {MouseDownAction::Node, false};
    if (!s.inGraph) return {MouseDownAction::Nothing, true};
    switch (static_cast<ScreenTool>(s.tool)) {
    case ScreenTool::Arrow: return {MouseDownAction::ArrowClick, true};
    case ScreenTool::Move: return {MouseDownAction::MoveClick, true};
    default: return {MouseDownAction::ToolLater, true};
    }
}

DragAction decideDrag(const DragState& s) {
    if (s.cursorShown && s.dragCursor) return DragAction::Cursor;
    if (s.rulerDragged) return DragAction::Ruler;
    if (s.nodeGrabbed) return DragAction::Node;
    switch (static_cast<ScreenTool>(s.tool)) {
    case ScreenTool::Hand: return DragAction::Scroll; // whatever the mouse-down spent
    case ScreenTool::Zoom: return s.mouseDownKept ? DragAction::ZoomRect : DragAction::Nothing;
    case ScreenTool::Arrow: return s.mouseDownKept ? DragAction::Arrow : DragAction::Nothing;
    case ScreenTool::Move: return s.mouseDownKept ? DragAction::Move : DragAction::Nothing;
    }
    return DragAction::Nothing;
}

MouseUpAction decideMouseUp(bool mouseDownKept, int tool, double downX, double upX) {
    if (!mouseDownKept || tool != static_cast<int>(ScreenTool::Zoom)) return MouseUpAction::Nothing;
    return downX != upX ? MouseUpAction::ZoomToRect : MouseUpAction::ClickZoom;
}

platform::Rect rectSpannedBy(platform::Point a, platform::Point b) {
    return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::fabs(a.x - b.x), std::fabs(a.y - b.y)}};
}

ArrowDrag arrowDrag(double x0, double x1) {
    ArrowDrag d;
    d.lo = std::min(x0, x1);
    d.hi = std::max(x0, x1);
    d.middle = 0.5 * (d.lo + d.hi);
    d.showsRuler = !(d.hi - d.lo < 20.0);
    return d;
}

double relativeZoomCentre(double x, const platform::Rect& g) {
    if (!(g.size.width > 0.0)) return 0.5;
    return std::clamp(x - g.origin.x, 0.0, g.size.width) / g.size.width;
}

int swipeSide(double angle) {
    const double across = std::cos(angle * 3.14159265358979323846 / 180.0);
    if (across < -0.5) return 1;
    if (across > 0.5) return -1;
    return 0;
}

double verticalZoomFactor(double dy, double pixelHeight) {
    if (!(pixelHeight > 0.0) || !std::isfinite(dy)) return 1.0;
    return std::max(1.0 + dy / pixelHeight, kMinimumVerticalZoomFactor);
}

std::optional<GestureThrottle::Scroll> GestureThrottle::wheel(double time, double dx, double dy, double plotTime) {
    if (isTouchZooming_) return std::nullopt;
    if (passes(time, plotTime)) {
        Scroll s{dx + saveDeltaX_, dy + saveDeltaY_};
        saveTouchTime_ = time;
        scrollApplied();
        return s;
    }
    saveDeltaX_ += dx;
    saveDeltaY_ += dy;
    return std::nullopt;
}

std::optional<double> GestureThrottle::pinch(double time, double magnification, double plotTime) {
    isTouchZooming_ = true;
    saveMagnification_ *= 1.0 + magnification;
    if (!passes(time, plotTime)) return std::nullopt;
    const double factor = saveMagnification_;
    saveTouchTime_ = time;
    saveMagnification_ = 1.0;
    return factor;
}

std::optional<double> GestureThrottle::clickZoom(double time, bool shift, double plotTime) {
    saveMagnification_ *= shift ? 0.5 : 2.0;
    if (!passes(time, plotTime)) return std::nullopt;
    // The click leaves the throttle's clock where it was.
    const double factor = saveMagnification_;
    saveMagnification_ = 1.0;
    return factor;
}

void GestureThrottle::touchesBegan(double time) {
    saveTouchTime_ = time;
    saveDeltaX_ = saveDeltaY_ = 0.0;
    saveMagnification_ = 1.0;
    isTouchZooming_ = false;
}

XRange scrollRangeForData(double lo, double hi, double limitLo, double limitHi) {
    const double m = (hi - lo) * 0.01;
    return {std::max(lo - m, limitLo), std::min(hi + m, limitHi)};
}

double validatedScrollAmount(double a, double xMin, double xMax, const XRange& r) {
    if (a > 0.0) {
        if (xMax + a > r.hi) a = r.hi - xMax;
        if (xMin + a < r.lo) a = 0.0;
    } else if (a < 0.0) {
        if (xMin + a < r.lo) a = r.lo - xMin;
        if (xMax + a > r.hi) a = 0.0;
    }
    return a;
}

std::optional<XRange> expandedXRange(double f, double c, double xMin, double xMax, const XRange& limits,
                                     const XRange& r) {
    if (!(f > 0.0) || !std::isfinite(f)) return std::nullopt;
    if (f < 1.0 && xMin <= limits.lo && xMax >= limits.hi) return std::nullopt;
    const double w = (xMax - xMin) / f;
    if ((limits.hi - limits.lo) / 1000.0 > w) return std::nullopt;
    const double p = xMin * (1.0 - c) + xMax * c;
    XRange out;
    out.lo = p - (p - xMin) / f;
    if (r.lo > out.lo) out.lo = r.lo;
    out.hi = out.lo + w;
    if (out.hi > r.hi) {
        out.hi = r.hi;
        out.lo = out.hi - w;
        if (r.lo > out.lo) out.lo = r.lo;
    }
    return out;
}

double distanceToLineThrough(platform::Point p, platform::Point a, platform::Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length = std::hypot(dx, dy);
    if (!(length > 0.0)) return std::hypot(p.x - a.x, p.y - a.y);
    return std::fabs(dy * (p.x - a.x) - dx * (p.y - a.y)) / length;
}

bool peakBandContains(double y, double baseline, double curveY, double yScale) {
    if (!(yScale > 0.0)) return false;
    const double margin = kPeakHitHeight / yScale;
    return y >= baseline - margin && y <= curveY + margin;
}

std::optional<platform::Rect> filmPeakTipMarker(const platform::Rect& strip, double peakX) {
    if (!(strip.size.height / 2.0 > kFilmMarkerHeight)) return std::nullopt;
    return platform::Rect{{peakX - kFilmMarkerWidth / 2.0, strip.origin.y},
                          {kFilmMarkerWidth, kFilmMarkerHeight}};
}

platform::Rect filmPeakTipMarkerInside(const platform::Rect& m) {
    return {{m.origin.x + 3.0, m.origin.y + 2.598 - 1.0}, {m.size.width - 6.0, m.size.height - 2.0 * 2.598}};
}

Triangle triangleInRect(const platform::Rect& r, bool up) {
    const double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
    if (up) return {{x, y}, {x + w / 2.0, y + h}, {x + w, y}};
    return {{x, y + h}, {x + w / 2.0, y}, {x + w, y + h}};
}

std::optional<platform::Rect> hotRectInStoredUnits(platform::Point a, platform::Point b, double xOffset,
                                                   double yOffset, double scale) {
    const auto lo = storedPointForDisplayed(a, xOffset, yOffset, scale);
    const auto hi = storedPointForDisplayed(b, xOffset, yOffset, scale);
    if (!lo || !hi) return std::nullopt;
    return platform::Rect{*lo, {hi->x - lo->x, hi->y - lo->y}};
}

std::optional<platform::Point> storedPointForDisplayed(platform::Point d, double xOffset, double yOffset,
                                                       double scale) {
    if (scale == 0.0 || !std::isfinite(scale)) return std::nullopt;
    return platform::Point{d.x - xOffset, (d.y - yOffset) / scale};
}

StoredRange storedRangeBetweenCursors(double lo, double hi, double xOffset) {
    return {lo - xOffset, hi - xOffset};
}

} // namespace velmora
