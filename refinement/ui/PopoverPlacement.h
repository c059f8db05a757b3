// Where a popover opens: below its anchor, moved left and up as far as it
// takes to lie wholly on the screen's available area.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// The top-left corner for a popover of the size, opened under the anchor
// rectangle (global coordinates): its left edge at the anchor's, its top at
// the anchor's bottom. One that would pass the right edge moves left; one
// that would pass the bottom opens above the anchor instead, and one taller
// than the room on either side sits at the area's top. It never starts left
// of or above the area.
QPoint popoverPosition(const QRect& available, const QSize& size, const QRect& anchor);

// Sizes the popover to its contents, places it under the anchor on the
// screen that holds the anchor, and shows it.
void showPopoverAt(QWidget* popover, const QRect& anchor);
