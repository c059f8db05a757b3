/*
 * Computes the geometry of a balloon whose arrow points at a given point, with y upward. An arrow
 * type from 1 to 12 stands for an edge of the body and a place along it. The frame function picks
 * the type from the room around the point, and the same type must then go to the content and arrow
 * functions, or the arrow's tip misses the point. Sizes grow from content to body to outer frame,
 * which also holds the arrow.
 */
#include "views/graph/PeakTipLayout.h"

namespace velmora {

ArrowEdge arrowEdge(int t) {
    switch (t) {
    case 1: case 11: case 12: return ArrowEdge::Left;
    case 2: case 7: case 8: return ArrowEdge::Right;
    case 3: case 5: case 6: return ArrowEdge::Top;
    case 4: case 9: case 10: return ArrowEdge::Bottom;
    default: return ArrowEdge::None;
    }
}

// Expanded, the two texts are stacked with a gap of 5: a title of 80 × 14 over a description of
// 120 × 30 gives 120 × 49.
platform::Size peakTipContentSize(platform::Size title, platform::Size description, bool expanded) {
    if (!expanded) return title;
    return {title.width > description.width ? title.width : description.width,
            title.height + 5.0 + description.height};
}

// The padding is 8 at each side and 5 above and below, and must match peakTipBodyRect. The arrow
// adds its length only across the edge it leaves from.
platform::Size peakTipOuterSize(platform::Size content, int arrowType) {
    platform::Size s{content.width + 16.0, content.height + 10.0};
    switch (arrowEdge(arrowType)) {
    case ArrowEdge::Left:
    case ArrowEdge::Right: s.width += kPeakTipArrowLength; break;
    case ArrowEdge::Top:
    case ArrowEdge::Bottom: s.height += kPeakTipArrowLength; break;
    case ArrowEdge::None: break;
    }
    return s;
}

platform::Rect peakTipContentRect(platform::Size frame, platform::Size content, int arrowType) {
    platform::Rect r{{0.5 * (frame.width - content.width), 0.5 * (frame.height - content.height)}, content};
    // The arrow takes room on one side only, so the body's centre lies half an arrow length away
    // from the frame's centre, on the side opposite the arrow.
    const double shift = 0.5 * kPeakTipArrowLength;
    switch (arrowEdge(arrowType)) {
    case ArrowEdge::Left: r.origin.x += shift; break;
    case ArrowEdge::Right: r.origin.x -= shift; break;
    case ArrowEdge::Top: r.origin.y -= shift; break; // y upward: down
    case ArrowEdge::Bottom: r.origin.y += shift; break;
    case ArrowEdge::None: break;
    }
    return r;
}

platform::Rect peakTipBodyRect(const platform::Rect& c) {
    return {{c.origin.x - 8.0, c.origin.y - 5.0}, {c.size.width + 16.0, c.size.height + 10.0}};
}

// The first point is the tip, one arrow length outside the body, and the second is the foot on its
// edge. Fractions count from the bottom or the left, and the numbers do not follow their order: 8
// sits at a quarter, 7 at three quarters.
PeakTipArrow peakTipArrow(const platform::Rect& b, int t) {
    const double left = b.origin.x, right = left + b.size.width;
    const double bottom = b.origin.y, top = bottom + b.size.height;
    const double L = kPeakTipArrowLength;
    auto along = [](double lo, double length, double fraction) { return lo + fraction * length; };
    switch (t) {
    case 1: return {{left - L, along(bottom, b.size.height, 0.5)}, {left, along(bottom, b.size.height, 0.5)}};
    case 11: return {{left - L, along(bottom, b.size.height, 0.25)}, {left, along(bottom, b.size.height, 0.25)}};
    case 12: return {{left - L, along(bottom, b.size.height, 0.75)}, {left, along(bottom, b.size.height, 0.75)}};
    case 2: return {{right + L, along(bottom, b.size.height, 0.5)}, {right, along(bottom, b.size.height, 0.5)}};
    case 8: return {{right + L, along(bottom, b.size.height, 0.25)}, {right, along(bottom, b.size.height, 0.25)}};
    case 7: return {{right + L, along(bottom, b.size.height, 0.75)}, {right, along(bottom, b.size.height, 0.75)}};
    case 3: return {{along(left, b.size.width, 0.5), top + L}, {along(left, b.size.width, 0.5), top}};
    case 5: return {{along(left, b.size.width, 0.25), top + L}, {along(left, b.size.width, 0.25), top}};
    case 6: return {{along(left, b.size.width, 0.75), top + L}, {along(left, b.size.width, 0.75), top}};
    case 4: return {{along(left, b.size.width, 0.5), bottom - L}, {along(left, b.size.width, 0.5), bottom}};
    case 10: return {{along(left, b.size.width, 0.25), bottom - L}, {along(left, b.size.width, 0.25), bottom}};
    case 9: return {{along(left, b.size.width, 0.75), bottom - L}, {along(left, b.size.width, 0.75), bottom}};
    default: return {};
    }
}

PeakTipFrame peakTipFrame(platform::Point P, platform::Size content, const platform::Rect& S) {
    PeakTipFrame f;
    // The first choice is a balloon centred above the point, its tip 4 above it.
    f.arrowType = 4;
    platform::Size size = peakTipOuterSize(content, f.arrowType);
    double W = size.width, H = size.height;
    platform::Point origin{P.x - W / 2.0, P.y + 4.0};
    const double areaTop = S.origin.y + S.size.height, areaRight = S.origin.x + S.size.width;
    // Without room above, the balloon goes beside the point when it would also cross the left or
    // right limit, and below it otherwise.
    if (P.y + 4.0 + H > areaTop) {
        if (S.origin.x > P.x - W / 2.0) {
            f.arrowType = 12;
            // A side arrow adds to the width instead of the height, so the size is computed anew
            // before the origin. With H = 60 and P.y = 100 the frame runs from 55 to 115, its tip
            // at 100.
            size = peakTipOuterSize(content, f.arrowType);
            W = size.width, H = size.height;
            origin = {P.x, P.y - 0.75 * H};
        } else if (P.x - W / 2.0 + W > areaRight) {
            f.arrowType = 7;
            size = peakTipOuterSize(content, f.arrowType);
            W = size.width, H = size.height;
            origin = {P.x - W, P.y - 0.75 * H};
        } else {
            // Top and bottom arrows need the same outer size, so W and H still hold.
            f.arrowType = 3;
            origin = {P.x - W / 2.0, P.y - H};
        }
    } else if (S.origin.x > P.x - W / 2.0) {
        // There is room above but not to the left: the arrow moves to a quarter of the width and
        // the balloon slides right. With W = 120 and P.x = 50 its left edge goes from -10 to 20.
        f.arrowType = 10;
        origin = {P.x - W / 4.0, P.y + 4.0};
    } else if (P.x - W / 2.0 + W > areaRight) {
        f.arrowType = 9;
        origin = {P.x - 3.0 * W / 4.0, P.y + 4.0};
    }
    f.frame = {origin, {W, H}};
    return f;
}

} // namespace velmora
