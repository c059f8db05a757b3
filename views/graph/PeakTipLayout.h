// The layout of the peak-tip balloon without Qt: its size for the texts and
// the arrow, where its content sits, the outline's body and arrow, and on
// which side of the pointed-at point it opens so that it stays inside the
// area it is shown in. Coordinates have y upward (the balloon's own frame
// from (0, 0); the area and the point in one space).
#pragma once

#include "platform/Geometry.h"

namespace velmora {

// Arrow types: 0 none; on the left edge 1 (middle), 11 (1/4 of the height
// from the bottom), 12 (3/4); right edge 2, 8 (1/4), 7 (3/4); top edge 3,
// 5 (1/4 of the width from the left), 6 (3/4); bottom edge 4, 9 (3/4), 10 (1/4).
enum class ArrowEdge { None, Left, Right, Top, Bottom };
ArrowEdge arrowEdge(int arrowType);

constexpr double kPeakTipArrowLength = 11.0;
constexpr double kPeakTipCornerRadius = 8.0;

// Collapsed: the title line; expanded: the wider of the two lines, the
// title line's height + 5 + the description's.
platform::Size peakTipContentSize(platform::Size titleLine, platform::Size descriptionLine, bool expanded);
// Content + (16, 10), + 11 across the arrow's edge.
platform::Size peakTipOuterSize(platform::Size content, int arrowType);
// The content centred in the frame, moved 5.5 points away from the arrow.
platform::Rect peakTipContentRect(platform::Size frame, platform::Size content, int arrowType);
// The body: the content rectangle grown by 8 left and right, 5 top and bottom.
platform::Rect peakTipBodyRect(const platform::Rect& contentRect);
// The arrow's tip and the middle of its base on the body's edge.
struct PeakTipArrow {
    platform::Point tip, base;
};
PeakTipArrow peakTipArrow(const platform::Rect& body, int arrowType);

// The frame for a point: above it, centred, the arrow tip 4 points above;
// below it when there is no room above, then to its right or left at the
// area's left or right edge; above with a quarter arrow at those edges.
struct PeakTipFrame {
    platform::Rect frame;
    int arrowType = 4;
};
PeakTipFrame peakTipFrame(platform::Point point, platform::Size content, const platform::Rect& area);

} // namespace velmora
