/*
 * Turns wheel turns, trackpad gestures, hand drags and menu commands into changes of the plot's x
 * range. Each handler converts its input into a data amount or a zoom factor and passes it to
 * nav_, which reports whether a redraw is needed. Wheel, pinch and pan steps also carry the time
 * from now(), while commands and swipes carry none. paintEvent feeds the measured drawing time
 * back into nav_.
 */
#include "views/plot/TWMultiTouchPlotView.h"

#include "views/graph/GraphInteraction.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QWheelEvent>

#include <algorithm>

using platform::Point;

// The clock must run before the first now(), since an unstarted QElapsedTimer gives no defined
// reading. The menu loop finds its actions by name, so the commands have to be added first and
// under the same names.
TWMultiTouchPlotView::TWMultiTouchPlotView(QWidget* parent) : TWPlotView(parent) {
    clock_.start();
    addCommand("zoomIn", "Zoom In", [this] { zoomIn(); });
    addCommand("zoomOut", "Zoom Out", [this] { zoomOut(); });
    addCommand("scrollLeft", "Scroll Left", [this] { scrollLeft(); });
    addCommand("scrollRight", "Scroll Right", [this] { scrollRight(); });
    contextMenu()->addSeparator();
    for (const char* name : {"zoomIn", "zoomOut", "scrollLeft", "scrollRight"}) contextMenu()->addAction(action(name));
}

void TWMultiTouchPlotView::paintEvent(QPaintEvent* event) {
    QElapsedTimer timer;
    timer.start();
    TWPlotView::paintEvent(event);
    nav_.plotTime = double(timer.nsecsElapsed()) * 1e-9;
}

// Seconds on one monotonic clock for every kind of step, so that the
// throttle compares like with like.
double TWMultiTouchPlotView::now() const { return double(clock_.nsecsElapsed()) * 1e-9 + 1.0; }

void TWMultiTouchPlotView::zoomIn() { expandXWithFactor(1.05, 0.5); }
// The reciprocal factor makes one step out cancel one step in, limits aside.
void TWMultiTouchPlotView::zoomOut() { expandXWithFactor(1.0 / 1.05, 0.5); }
void TWMultiTouchPlotView::scrollLeft() { scrollXAmount(-0.01 * (xMax() - xMin())); }
void TWMultiTouchPlotView::scrollRight() { scrollXAmount(0.01 * (xMax() - xMin())); }
// Amounts are in x units: with x from 200 to 1200 this passes -1000, a whole page, where
// scrollLeft passes -10.
void TWMultiTouchPlotView::swipeRight() { scrollXAmount(xMin() - xMax()); }
void TWMultiTouchPlotView::swipeLeft() { scrollXAmount(xMax() - xMin()); }

void TWMultiTouchPlotView::expandXWithFactor(double factor, double centre) {
    if (nav_.expandXWithFactor(*this, factor, centre)) update();
}

void TWMultiTouchPlotView::scrollXAmount(double amount) {
    if (nav_.scrollXAmount(*this, amount)) update();
}

void TWMultiTouchPlotView::expandYWithFactor(double factor) {
    if (velmora::PlotNavigation::expandYWithFactor(*this, factor)) update();
}

void TWMultiTouchPlotView::wheelEvent(QWheelEvent* event) {
    // Pixel deltas from a trackpad; a wheel's notch (120) counts ten points.
    QPointF d = event->pixelDelta();
    if (d.isNull()) d = QPointF(event->angleDelta()) / 12.0;
    if (nav_.scrollWheel(*this, d.x(), d.y(), event->inverted(), now())) update();
    // Accepted even when the range stayed put, so that a parent widget does not scroll instead.
    event->accept();
}

bool TWMultiTouchPlotView::event(QEvent* event) {
    if (event->type() != QEvent::NativeGesture) return TWPlotView::event(event);
    auto* g = static_cast<QNativeGestureEvent*>(event);
    const double timestamp = now();
    if (g->gestureType() == Qt::ZoomNativeGesture) {
        const platform::Rect& bounds = graphBounds();
        const double d = std::clamp(g->position().x() - bounds.origin.x, 0.0, bounds.size.width);
        // The zoom centre is a fraction of the plot width: with the area starting at 50 and 400
        // wide, a pointer at 150 gives 0.25. A plot without width zooms about its middle.
        const double f = bounds.size.width > 0.0 ? d / bounds.size.width : 0.5;
        if (nav_.magnify(*this, g->value(), f, timestamp)) update();
        return true;
    }
    if (g->gestureType() == Qt::SwipeNativeGesture) {
        // Read as the document's graph reads it.
        if (const int side = velmora::swipeSide(g->value()); side > 0)
            swipeRight();
        else if (side < 0)
            swipeLeft();
        return true;
    }
    return TWPlotView::event(event);
}

void TWMultiTouchPlotView::mouseDraggedAt(Point p, Point previous) {
    // Unlike the base view, a drag pans even while the view is not enabled.
    if (showCursor() && dragCursor()) {
        setXCursor(xValueForPoint(p));
        update();
        sendCursorChangedNotification();
        return;
    }
    if (!hasMouseDownEvent()) return;
    if (isInsidePlotArea(p)) {
        setCursor(Qt::ClosedHandCursor);
        // Data units per point times the reversed movement, so the curve follows the hand: a span
        // of 1000 over 500 points dragged 20 to the right gives -40.
        const double amount = (xMax() - xMin()) / graphBounds().size.width * -(p.x - previous.x);
        if (nav_.pan(*this, amount, now())) update();
    } else {
        dragImageFromPoint(p);
    }
}
