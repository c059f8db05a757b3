// Working in the document's graph: the screen tools with the mouse and keys,
// hovering (hover cursor, peak tips), background nodes, the ruler's
// commands, drops, and scrolling and zooming with wheel, touchpad and
// gestures. The decisions are the plain rules of GraphInteraction.h; this
// file feeds them and carries out what they answer.
#include "views/graph/VLDiffractionView.h"

#include "core/Constants.h"
#include "crystal/FormattedError.h"
#include "crystal/VLReflexion.h"
#include "document/DocumentChange.h"
#include "pattern/PatternArchive.h"
#include "pattern/VLBackgroundNode.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLMixturePattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/Messages.h"
#include "platform/NumberText.h"
#include "services/VLAppController.h"
#include "views/graph/GraphHost.h"
#include "views/graph/GraphShadow.h"
#include "views/graph/PeakTipText.h"
#include "views/graph/VLPeakTipWindow.h"
#include "views/scroller/VLScrollerView.h"
#include "widgets/ApplicationServices.h"
#include "widgets/ChoiceSheet.h"
#include "widgets/KeyModifiers.h"
#include "widgets/QtConversions.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTouchEvent>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using platform::Point;
using platform::Rect;

namespace {


bool inRect(const Rect& r, Point p) {
    return p.x >= r.origin.x && p.x <= r.origin.x + r.size.width && p.y >= r.origin.y &&
           p.y <= r.origin.y + r.size.height;
}

double seconds(const QInputEvent& e) {
    return static_cast<double>(e.timestamp()) * 1e-3;
}

} // namespace

// ---- small helpers -----------------------------------------------------------------------------------

Point VLDiffractionView::viewPoint(const QPointF& w) const {
    return {w.x(), double(height()) - w.y()};
}

int VLDiffractionView::screenTool() const {
    if (auto specs = documentPlotSpecs()) return specs->screenTool();
    return VLScreenTool::ArrowAndCursor;
}

void VLDiffractionView::noteModelChanged() {
    if (host_) host_->documentEdited(velmora::Change::Patterns);
}

void VLDiffractionView::sendCursorChangedNotification() {
    if (host_) host_->graphCursorChanged();
}

void VLDiffractionView::sendRulerChangedNotification() {
    if (host_) host_->graphRulerChanged();
}

void VLDiffractionView::selectScreenTool(int tool) {
    if (auto specs = documentPlotSpecs()) specs->setScreenTool(tool);
    setMouseCursorForTool(false);
    if (host_) host_->postScreenToolChangedNotification();
}

void VLDiffractionView::setMouseCursorDown(bool down) {
    setMouseCursorForTool(down);
}

void VLDiffractionView::setMouseCursorForTool(bool down) {
    const ApplicationServices* app = ApplicationServices::shared();
    switch (screenTool()) {
    case VLScreenTool::Hand: setCursor(down ? Qt::ClosedHandCursor : Qt::OpenHandCursor); break;
    case VLScreenTool::Zoom: {
        const std::optional<QCursor>* c = nullptr;
        if (app) c = isShiftKeyDown() ? &app->magnifyMinusCursor() : &app->magnifyPlusCursor();
        if (c && *c) setCursor(**c);
        else setCursor(Qt::CrossCursor);
        break;
    }
    case VLScreenTool::ArrowAndCursor: setCursor(Qt::ArrowCursor); break;
    case VLScreenTool::Move: {
        const std::optional<QCursor>* c = app ? (down ? &app->moveCursorDown() : &app->moveCursor()) : nullptr;
        if (c && *c) setCursor(**c);
        else setCursor(Qt::SizeAllCursor);
        break;
    }
    default: break;
    }
}

// ---- mouse-down --------------------------------------------------------------------------------------

void VLDiffractionView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore(); // the context menu comes as its own event
        return;
    }
    mouseDownAtPoint(viewPoint(event->position()), *event, 1);
}

void VLDiffractionView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    mouseDownAtPoint(viewPoint(event->position()), *event, 2);
}

void VLDiffractionView::mouseDownAtPoint(Point p, const QMouseEvent& event, int clickCount) {
    velmora::MouseDownState s;
    s.controlKey = event.modifiers().testFlag(Qt::ControlModifier);
    if (s.controlKey) {
        mouseDownKept_ = false;
        QContextMenuEvent menu(QContextMenuEvent::Mouse, event.position().toPoint(),
                               event.globalPosition().toPoint(), event.modifiers());
        contextMenuEvent(&menu);
        return;
    }
    mouseDownPoint_ = lastDragPoint_ = p;
    mouseDownWindowPoint_ = event.scenePosition();
    setIsMouseDown(true);
    setDragCursor(false);
    s.nodeWasEdited = draggedNode_ != nullptr;
    peakTipPos_ = {};
    s.clickCount = clickCount;
    s.tool = screenTool();
    s.inGraph = inRect(graphBounds(), p);
    // Each target is asked only when the ones before it did not take the click.
    if (clickCount < 2) {
        s.rulerTakesClick = ruler_->clickedAtPoint(p);
        if (!s.rulerTakesClick) s.cursorTakesClick = cursorClickedAtPoint(p.x);
        if (!s.rulerTakesClick && !s.cursorTakesClick) s.nodeTakesClick = backgroundClickedAtPoint(p);
    }
    const velmora::MouseDownDecision d = velmora::decideMouseDown(s);
    mouseDownKept_ = d.keepsMouseDown;
    switch (d.action) {
    case velmora::MouseDownAction::DoubleClick: doubleClickAtPoint(p); break;
    case velmora::MouseDownAction::Ruler:
        // A click on a ruler without cursors shows them, and its mouse-up does not hide them again.
        if (!ruler_->showCursors()) {
            ruler_->setShowCursors(true);
            mouseDownKept_ = false;
        }
        requestRulerUpdate();
        break;
    case velmora::MouseDownAction::Cursor: setDragCursor(true); break;
    case velmora::MouseDownAction::ArrowClick:
        setMouseCursorDown(true);
        mouseDownWithArrowToolAtPoint(p);
        break;
    case velmora::MouseDownAction::MoveClick:
        setMouseCursorDown(true);
        mouseDownWithMoveToolAtPoint(p, event.modifiers().testFlag(Qt::ShiftModifier));
        break;
    case velmora::MouseDownAction::ToolLater: setMouseCursorDown(true); break;
    default: break;
    }
}

void VLDiffractionView::mouseDownWithArrowToolAtPoint(Point p) {
    setXCursor(xValueForPoint(p));
    VLRuler& r = *ruler();
    if (r.visible() && r.showCursors()) {
        r.setVisible(false);
        r.setShowCursors(false);
        requestRulerUpdate();
        return;
    }
    setShowCursor(!showCursor());
    showCursorOverlay_ = false;
    requestCursorUpdate();
    sendCursorChangedNotification();
}

void VLDiffractionView::mouseDownWithMoveToolAtPoint(Point p, bool shift) {
    if (!shift)
        for (const VLPattern::Ptr& pattern : patterns())
            if (pattern) pattern->setSelected(false);
    if (VLPattern::Ptr hit = clickedPatternAtPoint(p)) hit->setSelected(true);
    if (host_) {
        host_->updatePatternSelection();
        host_->patternSelectionChanged();
    } else {
        requestSimulationUpdate();
    }
}

VLPattern::Ptr VLDiffractionView::clickedPatternAtPoint(Point p) const {
    if (!hasVisiblePatterns()) return nullptr;
    return filmMode() ? clickedFilmPatternAtPoint(p) : clickedGraphPatternAtPoint(p);
}

VLPattern::Ptr VLDiffractionView::clickedFilmPatternAtPoint(Point p) const {
    // No curve is drawn in a film: the strip decides.
    for (const VLPattern::Ptr& pattern : patterns())
        if (pattern && pattern->visible() && inRect(filmRectForPattern(pattern.get()), p)) return pattern;
    return nullptr;
}

VLPattern::Ptr VLDiffractionView::clickedGraphPatternAtPoint(Point p) const {
    if (showPeakTips_ && peakTipRef_)
        if (auto crystal = patternContainingReflexion(peakTipRef_)) return crystal;
    const Point data = convertPointFromViewCoordinates(p);
    for (const VLPattern::Ptr& pattern : patterns()) {
        if (!pattern || !pattern->visible()) continue;
        const VLPattern::PointList flank = pattern->pointsFlankingXValue(data.x);
        double distance = 0.0;
        if (flank.size() == 1) {
            const Point a = convertPointToViewCoordinates(flank[0]);
            distance = std::hypot(p.x - a.x, p.y - a.y);
        } else if (flank.size() == 2) {
            distance = velmora::distanceToLineThrough(p, convertPointToViewCoordinates(flank[0]),
                                                      convertPointToViewCoordinates(flank[1]));
        } else {
            continue;
        }
        if (distance < velmora::kCurveHitDistance) return pattern;
    }
    return nullptr;
}

void VLDiffractionView::doubleClickAtPoint(Point p) {
    const platform::Rect bounds = graphBounds();
    // Above the graph area (y up) the plot title is edited; below or left of it nothing happens.
    if (p.y > bounds.origin.y + bounds.size.height && p.x >= bounds.origin.x) {
        if (host_) host_->editPlotTitle();
        return;
    }
    if (!inRect(bounds, p)) return;
    const Point data = convertPointFromViewCoordinates(p);
    for (const VLPattern::Ptr& pattern : patterns()) {
        if (!pattern || !pattern->visible() || !dynamic_cast<VLCrystalPattern*>(pattern.get())) continue;
        const VLReflexion* r = reflexionForPattern(*pattern, data);
        if (!r) continue;
        for (const VLPattern::Ptr& other : patterns())
            if (other) other->setSelected(false);
        pattern->setSelected(true);
        requestSimulationUpdate();
        if (host_) {
            host_->patternSelectionChanged();
            host_->highlightReflexion(r);
        }
        return;
    }
}

// ---- drag and mouse-up ---------------------------------------------------------------------------------

void VLDiffractionView::mouseMoveEvent(QMouseEvent* event) {
    const Point p = viewPoint(event->position());
    if (event->buttons() == Qt::NoButton) {
        // The window's edge strips first: a move that reveals or keeps a pane's
        // overlay does nothing else here.
        if (host_ && isActiveWindow() &&
            host_->handleSlidingSidebarsMouseMoved(mapTo(window(), event->position().toPoint()))) {
            hidePeakTips();
            return;
        }
        mouseMovedToPoint(p);
        return;
    }
    if (!(event->buttons() & Qt::LeftButton)) return;
    const Point delta{p.x - lastDragPoint_.x, p.y - lastDragPoint_.y};
    lastDragPoint_ = p;
    velmora::DragState s;
    s.cursorShown = showCursor();
    s.dragCursor = dragCursor();
    s.nodeGrabbed = draggedNode_ && draggedPattern_;
    s.rulerDragged = ruler_->visible() && ruler_->isDragging();
    s.mouseDownKept = mouseDownKept_;
    s.tool = screenTool();
    switch (velmora::decideDrag(s)) {
    case velmora::DragAction::Cursor:
        setXCursor(xValueForPoint(p));
        sendCursorChangedNotification();
        requestCursorUpdate();
        break;
    case velmora::DragAction::Ruler:
        ruler_->dragGrabbedPartToPoint(p);
        requestRulerUpdate();
        break;
    case velmora::DragAction::Node: dragNodeToPoint(p); break;
    case velmora::DragAction::Scroll:
        if (inRect(graphBounds(), p)) {
            setCursor(Qt::ClosedHandCursor);
            // The platform's deltas: x to the right, y downward.
            scrollWithDeltaX(-delta.x, delta.y);
        }
        break;
    case velmora::DragAction::ZoomRect: magnifyDragToPoint(p); break;
    case velmora::DragAction::Arrow: arrowDragToPoint(p); break;
    case velmora::DragAction::Move: moveByViewDelta(p, delta); break;
    default: break;
    }
}

void VLDiffractionView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const Point p = viewPoint(event->position());
    setIsMouseDown(false);
    setMouseCursorForTool(false);
    bool rulerTookDrag = false;
    if (ruler_->leftCursorDragged() || ruler_->rightCursorDragged() || ruler_->sideCursorDragged()) {
        ruler_->clearDragging();
        rulerTookDrag = true;
    } else if (ruler_->dragged()) {
        // A click on the body without a move shows or hides the cursors.
        const Rect body = ruler_->rulerRect();
        if (mouseDownKept_ && event->scenePosition() == mouseDownWindowPoint_ && inRect(body, p))
            ruler_->setShowCursors(!ruler_->showCursors());
        ruler_->clearDragging();
        requestRulerUpdate();
        rulerTookDrag = true;
    }
    switch (rulerTookDrag ? velmora::MouseUpAction::Nothing
                          : velmora::decideMouseUp(mouseDownKept_, screenTool(), mouseDownWindowPoint_.x(),
                                                   event->scenePosition().x())) {
    case velmora::MouseUpAction::ZoomToRect: {
        const Rect r = velmora::rectSpannedBy(mouseDownPoint_, p);
        if (host_)
            host_->setPlotRange(xValueForPoint(r.origin), xValueForPoint({r.origin.x + r.size.width, 0.0}),
                                0.0, yValueForPoint({0.0, r.origin.y + r.size.height}));
        break;
    }
    case velmora::MouseUpAction::ClickZoom:
        magnifyClickAtPoint(p, seconds(*event), event->modifiers().testFlag(Qt::ShiftModifier));
        break;
    case velmora::MouseUpAction::Nothing: break;
    }
    mouseDownKept_ = false;
    setDragCursor(false);
    setZoomRect({});
    update();
}

void VLDiffractionView::magnifyDragToPoint(Point c) {
    if (!mouseDownKept_) return;
    setCursor(Qt::ArrowCursor);
    setZoomRect(velmora::rectSpannedBy(mouseDownPoint_, c));
    update();
}

void VLDiffractionView::magnifyClickAtPoint(Point p, double time, bool shift) {
    if (!inRect(graphBounds(), p)) return;
    const double centre = velmora::relativeZoomCentre(p.x, graphBounds());
    if (const auto factor = throttle_.clickZoom(time, shift, plotTime()); factor && host_)
        host_->expandXWithFactor(*factor, centre, false);
}

void VLDiffractionView::cancelMagnify() {
    if (!mouseDownKept_ || screenTool() != VLScreenTool::Zoom) return;
    mouseDownKept_ = false;
    setZoomRect({});
    update();
}

void VLDiffractionView::arrowDragToPoint(Point c) {
    if (!mouseDownKept_) return;
    // A drag begun outside the graph area drags the picture out.
    if (!inRect(graphBounds(), mouseDownPoint_)) {
        // The overview scroller inside the graph hides first.
        auto* scroller = findChild<VLScrollerView*>("overviewScroller", Qt::FindDirectChildrenOnly);
        if (scroller && scroller->isVisible()) scroller->hideForDrag();
        dragImageFromPoint(c, mouseDownPoint_);
        return;
    }
    const velmora::ArrowDrag a = velmora::arrowDrag(mouseDownPoint_.x, c.x);
    auto specs = documentPlotSpecs();
    VLRuler& r = *ruler();
    if (!a.showsRuler) {
        if (!showCursor()) {
            setShowCursor(true);
            setXCursor(xValueForPoint({a.middle, 0.0}));
            requestCursorUpdate();
            sendCursorChangedNotification();
        }
        if (r.visible()) {
            r.setVisible(false);
            if (specs) specs->setShowRuler(false);
            requestRulerUpdate();
            sendRulerChangedNotification();
        }
        return;
    }
    if (showCursor()) {
        setShowCursor(false);
        requestCursorUpdate();
        sendCursorChangedNotification();
    }
    r.setMinPos({xValueForPoint({a.lo, 0.0}), yMax()});
    r.setMaxPos({xValueForPoint({a.hi, 0.0}), yMax()});
    r.setVisible(true);
    r.setShowCursors(true);
    if (specs) specs->setShowRuler(true);
    requestRulerUpdate();
    sendRulerChangedNotification();
}

void VLDiffractionView::moveByViewDelta(Point m, Point delta) {
    if (!mouseDownKept_) return;
    const PatternList targets = visibleSelectedPatterns();
    if (targets.empty()) return;
    const double channels = double(std::max<unsigned long>(numChannels(), 1));
    const double dx = delta.x * (xMax() - xMin()) / channels;
    double dy = 0.0;
    if (filmMode()) {
        dy = 0.0;
    } else if (logarithmicYAxis()) {
        dy = convertPointFromViewCoordinates({m.x, m.y + delta.y}).y - convertPointFromViewCoordinates(m).y;
    } else {
        const double ys = calculateYScale();
        dy = ys > 0.0 ? delta.y / ys : 0.0;
    }
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    for (const VLPattern::Ptr& p : targets) {
        p->setYOffset(p->yOffset() + dy);
        if (dynamic_cast<VLObservedPattern*>(p.get())) p->setXOffset(p->xOffset() + dx);
    }
    requestSimulationUpdate();
    noteModelChanged();
}

void VLDiffractionView::dragByXAmount(double dx, double dy) {
    if (dx == 0.0 && dy == 0.0) return;
    const double ax = xScale() > 0.0 ? dx / xScale() : 0.0;
    const double ay = yScale() > 0.0 ? dy / yScale() : 0.0;
    if (draggedNode_ && draggedPattern_) {
        draggedNode_->moveSelectionByXAmount(ax, ay);
        draggedPattern_->updateBackground();
        requestSimulationUpdate();
        noteModelChanged();
    } else if (showCursor()) {
        if (ax == 0.0) return;
        setXCursor(xCursor() + ax);
        sendCursorChangedNotification();
        requestCursorUpdate();
    } else if (ruler()->visible()) {
        VLRuler& r = *ruler();
        r.setMinPos({r.minPos().x + ax, r.minPos().y + ay});
        r.setMaxPos({r.maxPos().x + ax, r.maxPos().y + ay});
        sendRulerChangedNotification();
        requestRulerUpdate();
    }
}

// ---- keys ----------------------------------------------------------------------------------------------

void VLDiffractionView::keyPressEvent(QKeyEvent* event) {
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    switch (event->key()) {
    case Qt::Key_Left: dragByXAmount(velmora::arrowKeyStep(velmora::ArrowKey::Left, shift).x, 0.0); return;
    case Qt::Key_Right: dragByXAmount(velmora::arrowKeyStep(velmora::ArrowKey::Right, shift).x, 0.0); return;
    case Qt::Key_Down: dragByXAmount(0.0, velmora::arrowKeyStep(velmora::ArrowKey::Down, shift).y); return;
    case Qt::Key_Up: dragByXAmount(0.0, velmora::arrowKeyStep(velmora::ArrowKey::Up, shift).y); return;
    case Qt::Key_Escape:
        if (mouseDownKept_ && screenTool() == VLScreenTool::Zoom) {
            cancelMagnify();
            return;
        }
        break;
    case Qt::Key_Shift:
        if (screenTool() == VLScreenTool::Zoom) setMouseCursorForTool(isMouseDown());
        break;
    default: break;
    }
    const QString text = event->text();
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && !text.isEmpty())
        if (const auto tool = velmora::screenToolForCharacter(text.toUcs4().value(0))) {
            selectScreenTool(*tool);
            return;
        }
    // Keys the graph has no use for go on to the window (shortcuts, focus).
    event->ignore();
}

void VLDiffractionView::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Shift && screenTool() == VLScreenTool::Zoom) setMouseCursorForTool(isMouseDown());
    event->ignore();
}

// ---- hover -----------------------------------------------------------------------------------------------

void VLDiffractionView::mouseMovedToPoint(Point p) {
    if (window() && !window()->isActiveWindow()) return;
    if (inRect(graphBounds(), p)) {
        if (ruler_->containsMouse(p)) {
            // The ruler set the shape for its part.
        } else if (showCursor() && inRect(cursorHotRect(), p)) {
            setCursor(Qt::SizeHorCursor);
        } else if (backgroundNodeAtPoint(p)) {
            setCursor(Qt::CrossCursor);
        } else if (screenTool() == VLScreenTool::ArrowAndCursor) {
            setCursor(Qt::ArrowCursor);
            if (!showCursor() && !ruler()->visible()) {
                showCursorOverlay_ = true;
                hoverX_ = xValueForPoint(p);
                update();
            }
        } else {
            setMouseCursorForTool(false);
        }
        if (showPeakTips_ && (!crystalPatterns().empty() || !mixturePatterns().empty())) {
            peakTipPos_ = convertPointFromViewCoordinates(p);
            bool inMixture = false;
            const VLReflexion* r = reflexionAtPoint(peakTipPos_, &inMixture);
            if (r != peakTipRef_ || inMixture != peakTipInMixture_) {
                peakTipRef_ = r;
                peakTipInMixture_ = inMixture;
                requestPeakTipsUpdate();
            }
        }
        return;
    }
    setCursor(Qt::ArrowCursor);
    if (showCursorOverlay_) {
        showCursorOverlay_ = false;
        update();
    }
}

void VLDiffractionView::leaveEvent(QEvent* event) {
    hidePeakTips();
    if (showCursorOverlay_) {
        showCursorOverlay_ = false;
        update();
    }
    VLGraphView::leaveEvent(event);
}

// ---- reflexions and peak tips ------------------------------------------------------------------------------

const VLReflexion* VLDiffractionView::reflexionForPattern(const VLPattern& pattern, Point data) const {
    const auto* crystal = dynamic_cast<const VLCrystalPattern*>(&pattern);
    if (!crystal || !(xScale() > 0.0)) return nullptr;
    const VLReflexion* r = crystal->reflexionForPeakTipAtX(data.x, velmora::kPeakHitWidth / xScale());
    if (!r) return nullptr;
    if (filmMode())
        return inRect(filmRectForPattern(&pattern), convertPointToViewCoordinates(data)) ? r : nullptr;
    const double peakX = r->twoTheta + pattern.xOffset();
    return velmora::peakBandContains(data.y, pattern.yOffset(), pattern.yValueAtX(peakX), yScale()) ? r : nullptr;
}

const VLReflexion* VLDiffractionView::reflexionAtPoint(Point data, bool* inMixture) const {
    if (inMixture) *inMixture = false;
    if (data.x < xMin() || data.x > xMax()) return nullptr;
    if (filmMode()) {
        // Only the strip under the point takes part; a later strip that also
        // holds it (a shared edge) has the last word.
        if (!(xScale() > 0.0)) return nullptr;
        const Point p = convertPointToViewCoordinates(data);
        const double tolerance = velmora::kPeakHitWidth / xScale();
        const VLReflexion* found = nullptr;
        for (const VLPattern::Ptr& pattern : patterns()) {
            if (!pattern || !pattern->visible() || !inRect(filmRectForPattern(pattern.get()), p)) continue;
            if (pattern->isContainer()) {
                for (const VLPattern::Ptr& child : pattern->children()) {
                    const auto* crystal = dynamic_cast<const VLCrystalPattern*>(child.get());
                    if (!crystal || !(child->mixtureFraction() >= machineEpsilon)) continue;
                    if (const VLReflexion* r = crystal->reflexionForPeakTipAtX(data.x, tolerance)) {
                        found = r;
                        if (inMixture) *inMixture = true;
                        break;
                    }
                }
            } else if (const auto* crystal = dynamic_cast<const VLCrystalPattern*>(pattern.get())) {
                found = crystal->reflexionForPeakTipAtX(data.x, tolerance);
                if (inMixture) *inMixture = false;
            }
        }
        return found;
    }
    for (const VLPattern::Ptr& pattern : patterns()) {
        if (!pattern || !pattern->visible()) continue;
        if (pattern->isContainer()) {
            for (const VLPattern::Ptr& child : pattern->children()) {
                if (!child || !dynamic_cast<VLCrystalPattern*>(child.get()) ||
                    !(child->mixtureFraction() >= machineEpsilon))
                    continue;
                const Point shifted{data.x, data.y + child->yOffset() - pattern->yOffset()};
                if (const VLReflexion* r = reflexionForPattern(*child, shifted)) {
                    if (inMixture) *inMixture = true;
                    return r;
                }
            }
        } else if (const VLReflexion* r = reflexionForPattern(*pattern, data)) {
            return r;
        }
    }
    return nullptr;
}

std::shared_ptr<VLCrystalPattern> VLDiffractionView::patternContainingReflexion(const VLReflexion* r) const {
    if (!r) return nullptr;
    for (const VLPattern::Ptr& pattern : patterns()) {
        if (!pattern) continue;
        if (auto c = std::dynamic_pointer_cast<VLCrystalPattern>(pattern); c && c->containsReflexion(r)) return c;
        for (const VLPattern::Ptr& child : pattern->children())
            if (auto c = std::dynamic_pointer_cast<VLCrystalPattern>(child); c && c->containsReflexion(r)) return c;
    }
    return nullptr;
}

platform::AttributedString VLDiffractionView::peakTipTitleForReflexion(const VLReflexion& r,
                                                                      const VLPattern& pattern) const {
    const platform::Color text = velmora::fromQColor(palette().color(QPalette::Text));
    const platform::Color own = pattern.color().value_or(text);
    const platform::Color colour{0.5 * (own.red + text.red), 0.5 * (own.green + text.green),
                                 0.5 * (own.blue + text.blue), 0.5 * (own.alpha + text.alpha)};
    platform::AttributedString title =
        FormattedError::mutableAttributedStringFromTagContent(FormattedError::stringWithHKL(r.h, r.k, r.l),
                                                              VLAppController::fontForOverbarWithSize(12.0, true, false),
                                                              colour)
            .value_or(platform::AttributedString());
    platform::TextAttributes font;
    font.fontSize = 10.0;
    if (auto name = FormattedError::mutableAttributedStringFromTagContent(
            velmora::peakTipPatternTitle(pattern.title()), font, colour))
        title.append(*name);
    return title;
}

std::string VLDiffractionView::peakTipDescriptionForReflexion(const VLReflexion& r) const {
    return velmora::peakTipDescriptionTaggedText(r, xAxisUnits().value_or(std::string()));
}

void VLDiffractionView::setShowPeakTips(bool v) {
    showPeakTips_ = v;
    if (v || (!peakTipRef_ && peakTipOverlay_.empty() && !peakTipMarker_)) return;
    peakTipRef_ = nullptr;
    requestPeakTipsUpdate();
}

void VLDiffractionView::hidePeakTips() {
    if (!showPeakTips_ || !peakTipRef_) return;
    peakTipRef_ = nullptr;
    requestPeakTipsUpdate();
}

void VLDiffractionView::showPeakTipForReflexion(const VLReflexion* reflexion) {
    auto pattern = patternContainingReflexion(reflexion);
    if (!pattern) return;
    peakTipPos_ = {reflexion->twoTheta + pattern->xOffset(), 0.0};
    peakTipRef_ = reflexion;
    peakTipInMixture_ = false;
    requestPeakTipsUpdate();
}

void VLDiffractionView::updatePeakTip() {
    peakTipOverlay_.clear();
    peakTipPattern_.reset();
    peakTipMarker_.reset();
    if (!host_) return;
    auto specs = host_->plotSpecs();
    std::shared_ptr<VLCrystalPattern> pattern = patternContainingReflexion(peakTipRef_);
    if (!peakTipRef_ || !specs || !pattern) {
        host_->hidePeakTipAfterDelay();
        update();
        return;
    }
    const VLReflexion& ref = *peakTipRef_; // the crystal holds it: checked just above
    VLPattern::Ptr mixture;
    if (peakTipInMixture_) {
        for (const VLPattern::Ptr& m : host_->mixturePatterns()) {
            const auto children = m->children();
            if (std::find(children.begin(), children.end(), pattern) != children.end()) {
                mixture = m;
                break;
            }
        }
        if (!mixture) {
            host_->hidePeakTipAfterDelay();
            update();
            return;
        }
    }
    const double x = ref.twoTheta + pattern->xOffset();
    double tipY = 0.0;
    if (filmMode()) {
        // A film has no curve to lay the profile over: a triangle at the foot
        // of the strip marks the line, the balloon points into the strip.
        const Rect strip = filmRectForPattern(mixture ? mixture.get() : pattern.get());
        peakTipMarker_ = velmora::filmPeakTipMarker(strip, pointForXValue(x).x);
        platform::Color colour = pattern->color().value_or(platform::Color::black());
        colour.alpha = 1.0;
        peakTipMarkerColor_ = colour;
        tipY = convertPointFromViewCoordinates(
                   {0.0, strip.origin.y + strip.size.height - velmora::kFilmTipDepth})
                   .y;
    } else {
        const double xInterval =
            (specs->xMax() - specs->xMin()) * 0.5 / double(std::max<unsigned long>(numChannels(), 1));
        VLPattern::PointList overlay = pattern->overlayForReflexion(ref, *specs, xInterval);
        if (overlay.empty()) {
            host_->hidePeakTipAfterDelay();
            update();
            return;
        }
        double base = 0.0;
        if (mixture && mixture->yOffset() != pattern->yOffset()) {
            base = mixture->yOffset() - pattern->yOffset();
            const double fraction = pattern->mixtureFraction();
            if (fraction != 0.0)
                for (Point& q : overlay) q.y += base / fraction;
        }
        peakTipOverlay_ = std::move(overlay);
        tipY = base + pattern->peakHeightForReflexion(ref, *specs);
    }
    peakTipPattern_ = pattern;
    update();
    if (x < specs->xMin() || x > specs->xMax()) {
        host_->hidePeakTipAfterDelay();
        return;
    }
    if (tipY > specs->yMax()) tipY = specs->yMax();
    else if (tipY < specs->yMin()) tipY = specs->yMin();
    const Point q = convertPointToViewCoordinates({x, tipY});
    // The hover cursor's d-spacing stands above the graph: the balloon keeps below it.
    std::optional<double> ceiling;
    if (showCursorOverlay_ && !showCursor()) {
        const Rect g = graphBounds();
        ceiling = g.origin.y + g.size.height;
    }
    host_->drawPeakTipAtPoint(q, peakTipTitleForReflexion(ref, *pattern), peakTipDescriptionForReflexion(ref),
                              pattern->color().value_or(platform::Color::black()), ceiling);
    peakTipShownFor_ = {xMin(), xMax(), yMin(), yMax(), double(width()), double(height())};
}

void VLDiffractionView::drawPeakTipOverlay() {
    if (!painter() || !peakTipRef_) return;
    QPainter& p = *painter();
    if (filmMode()) {
        if (!peakTipMarker_) return;
        // White triangle with a black rim, the pattern's colour inside.
        const auto triangle = [](const Rect& r) {
            const velmora::Triangle t = velmora::triangleInRect(r, true);
            return QPolygonF({QPointF(t.a.x, t.a.y), QPointF(t.b.x, t.b.y), QPointF(t.c.x, t.c.y)});
        };
        p.save();
        p.setPen(QPen(Qt::black, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        p.setBrush(Qt::white);
        p.drawPolygon(triangle(*peakTipMarker_));
        p.setPen(Qt::NoPen);
        p.setBrush(velmora::toQColor(peakTipMarkerColor_));
        p.drawPolygon(triangle(velmora::filmPeakTipMarkerInside(*peakTipMarker_)));
        p.restore();
        return;
    }
    auto pattern = peakTipPattern_.lock();
    if (!pattern || peakTipOverlay_.empty()) return;
    const std::vector<Point> b = plotBufferForPattern(*pattern, peakTipOverlay_);
    if (b.size() < 2) return;
    const double y0 = std::min(b.front().y, b.back().y);
    QPainterPath path;
    path.moveTo(b.front().x, y0);
    for (const Point& q : b) path.lineTo(q.x, q.y);
    path.lineTo(b.back().x, y0);
    path.closeSubpath();
    const Rect g = graphBounds();
    const QRectF area(g.origin.x, g.origin.y, g.size.width, g.size.height);
    // The shadow falls outside the profile only: the clip is the graph area
    // with the profile cut out (even-odd), and the shape that casts it is hidden by that clip.
    p.save();
    QPainterPath clip;
    clip.setFillRule(Qt::OddEvenFill);
    clip.addRect(area);
    clip.addPath(path);
    p.setClipPath(clip);
    velmora::drawWithShadow(p, area, 0.0, -2.0, 8.0, QColor::fromRgbF(0.25, 0.25, 0.25, 1.0),
                            [&](QPainter& layer) {
                                layer.setPen(Qt::NoPen);
                                layer.setBrush(QColor::fromRgbF(0.5, 0.5, 0.5, 1.0));
                                layer.drawPath(path);
                            });
    p.restore();
    QColor fill = velmora::toQColor(pattern->color().value_or(platform::Color::black()));
    fill.setAlphaF(0.7);
    p.save();
    p.setClipRect(area);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(path);
    p.restore();
}

void VLDiffractionView::drawCursorOverlay() {
    if (!showCursorOverlay_ || showCursor() || !painter() || hoverX_ < xMin() || hoverX_ > xMax()) return;
    // The cursor with the values of the selected patterns, and the d-spacing above the graph.
    drawCursorAtX(hoverX_, platform::Color{1.0, 0.5, 0.5, 0.5},
                  host_ ? host_->selectedPatterns() : PatternList());
    drawCursorDSpacing(hoverX_);
}

// ---- background nodes ---------------------------------------------------------------------------------------

std::optional<Rect> VLDiffractionView::hotRectForObservedPattern(const VLPattern& pattern, Point p,
                                                                 double radius) const {
    const Point a = convertPointFromViewCoordinates({p.x - radius, p.y - radius});
    const Point b = convertPointFromViewCoordinates({p.x + radius, p.y + radius});
    return velmora::hotRectInStoredUnits(a, b, pattern.xOffset(), pattern.yOffset(),
                                         pattern.relativeScale() * pattern.mixtureFraction());
}

bool VLDiffractionView::backgroundNodeAtPoint(Point p) const {
    for (const VLPattern::Ptr& pattern : observedPatterns()) {
        auto* observed = static_cast<VLObservedPattern*>(pattern.get());
        if (!pattern->visible() || !pattern->selected()) continue;
        const VLObservedPattern::Nodes nodes = observed->backgroundNodes();
        if (!nodes) continue;
        const auto hot = hotRectForObservedPattern(*pattern, p, velmora::kNodeHitRadius);
        if (!hot) continue;
        for (const auto& node : *nodes)
            if (node && node->inRect(*hot)) return true;
    }
    return false;
}

bool VLDiffractionView::backgroundClickedAtPoint(Point p) {
    const bool wasEditing = draggedNode_ != nullptr;
    draggedPattern_.reset();
    draggedNode_.reset();
    for (const VLPattern::Ptr& pattern : observedPatterns()) static_cast<VLObservedPattern*>(pattern.get())->deselectBackground();
    for (const VLPattern::Ptr& pattern : observedPatterns()) {
        if (!pattern->visible() || !pattern->selected()) continue;
        auto observed = std::static_pointer_cast<VLObservedPattern>(pattern);
        const VLObservedPattern::Nodes nodes = observed->backgroundNodes();
        if (!nodes) continue;
        const auto hot = hotRectForObservedPattern(*pattern, p, velmora::kNodeHitRadius);
        if (!hot) continue;
        for (const auto& node : *nodes) {
            if (node && node->hitRect(*hot)) {
                draggedPattern_ = observed;
                draggedNode_ = node;
                break;
            }
        }
        if (draggedNode_) break;
    }
    if (wasEditing || draggedNode_) requestSimulationUpdate();
    return draggedNode_ != nullptr;
}

void VLDiffractionView::dragNodeToPoint(Point p) {
    if (!draggedNode_ || !draggedPattern_) return;
    const Point d = convertPointFromViewCoordinates(p);
    const auto stored =
        velmora::storedPointForDisplayed(d, draggedPattern_->xOffset(), draggedPattern_->yOffset(),
                                         draggedPattern_->mixtureFraction() * draggedPattern_->relativeScale());
    if (!stored) return;
    draggedNode_->moveSelectionToPoint(*stored);
    draggedPattern_->updateBackground();
    requestSimulationUpdate();
    noteModelChanged();
}

// ---- ruler commands ------------------------------------------------------------------------------------------

void VLDiffractionView::zoomWithRuler() {
    VLRuler& r = *ruler();
    if (!r.visible() || !host_) return;
    host_->setPlotRange(r.minPos().x, r.maxPos().x, 0.0, r.maxPos().y);
    r.setVisible(false);
    r.setShowCursors(false);
    if (auto specs = documentPlotSpecs()) specs->setShowRuler(false);
    // The hidden ruler starts again in the middle of the new range, 160 points
    // wide at half its height: the new range and its scales first.
    host_->requestRulerUpdate();
    calculateScale();
    r.reset();
}

void VLDiffractionView::moveRulerDownHalf() {
    VLRuler& r = *ruler();
    if (!r.visible()) return;
    r.moveDownByHalf();
    requestRulerUpdate();
}

void VLDiffractionView::copyRulerWidth() {
    ruler()->copyWidth();
}

void VLDiffractionView::copyRulerHeight() {
    ruler()->copyHeight();
}

bool VLDiffractionView::canClearWithRuler() const {
    return ruler()->visible() && hasVisibleObservedPatterns();
}

void VLDiffractionView::clearWithRuler() {
    if (!canClearWithRuler()) return;
    const auto [lo, hi] = rulerRange();
    QPointer<VLDiffractionView> self(this);
    velmora::showChoiceSheet("Delete observed data between vertical cursors?",
                             "All observed data points that lie between the vertical cursors will be removed",
                             "Delete", "Cancel", [self, lo = lo, hi = hi] {
                                 if (self) self->clearObservedDataBetween(lo, hi);
                             });
}

void VLDiffractionView::clearObservedDataBetween(double lo, double hi) {
    const PatternList targets = visibleObservedPatterns();
    if (targets.empty()) return;
    for (const VLPattern::Ptr& p : targets) {
        // The ruler's ends are where the points are shown: x + xOffset.
        const velmora::StoredRange r = velmora::storedRangeBetweenCursors(lo, hi, p->xOffset());
        static_cast<VLObservedPattern*>(p.get())->clearDataFromXMin(r.lo, r.hi);
    }
    requestSimulationUpdate();
    noteModelChanged();
}

// ---- context menus ------------------------------------------------------------------------------------------------

void VLDiffractionView::contextMenuEvent(QContextMenuEvent* event) {
    mouseDownKept_ = false;
    const Point p = viewPoint(event->pos());
    VLRuler& r = *ruler();
    // Wherever the ruler takes a click (its body, ends and level cursor), its own menu.
    const bool onRuler = r.clickedAtPoint(p);
    r.clearDragging();
    QMenu menu(this);
    if (onRuler) {
        menu.setObjectName("rulerContextualMenu");
        menu.addAction("Copy Ruler Width", this, [this] { copyRulerWidth(); });
        menu.addAction("Copy Ruler Height", this, [this] { copyRulerHeight(); });
        menu.addAction("Move Ruler Down by Half", this, [this] { moveRulerDownHalf(); });
        menu.addAction("Zoom to Ruler", this, [this] { zoomWithRuler(); });
        menu.addSeparator();
        QAction* clear = menu.addAction("Delete Observed Data Between Cursors\u2026", this, [this] { clearWithRuler(); });
        clear->setEnabled(canClearWithRuler());
    } else {
        menu.setObjectName("graphContextualMenu");
        const struct {
            const char* title;
            int tool;
        } tools[] = {{"Hand Tool", VLScreenTool::Hand},
                     {"Zoom Tool", VLScreenTool::Zoom},
                     {"Arrow Tool", VLScreenTool::ArrowAndCursor},
                     {"Move Tool", VLScreenTool::Move}};
        for (const auto& t : tools) {
            if (host_) {
                host_->addCommandItem(menu, "chooseScreenToolFromMenuItem:", t.tool, t.title);
                continue;
            }
            QAction* a = menu.addAction(t.title, this, [this, tool = t.tool] { selectScreenTool(tool); });
            a->setCheckable(true);
            a->setChecked(screenTool() == t.tool);
        }
        if (r.visible()) {
            menu.addSeparator();
            QAction* clear =
                menu.addAction("Delete Observed Data Between Cursors\u2026", this, [this] { clearWithRuler(); });
            clear->setEnabled(canClearWithRuler());
        }
    }
    menu.exec(event->globalPos());
}

// ---- drops -------------------------------------------------------------------------------------------------------

bool VLDiffractionView::isDragFromSameWindow(const QDropEvent& event) const {
    const QObject* source = event.source();
    const auto* widget = qobject_cast<const QWidget*>(source);
    return widget && widget->window() == window();
}

void VLDiffractionView::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    const bool offered = data && (data->hasFormat(VLPattern::kPasteboardType) || data->hasUrls());
    if (!offered || isDragFromSameWindow(*event)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    update();
}

void VLDiffractionView::dragMoveEvent(QDragMoveEvent* event) {
    if (isDragFromSameWindow(*event)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void VLDiffractionView::dropEvent(QDropEvent* event) {
    const bool added = event->mimeData() && performDrop(*event->mimeData(), isDragFromSameWindow(*event));
    if (added) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
    update();
}

bool VLDiffractionView::performDrop(const QMimeData& data, bool fromSameWindow) {
    if (!host_ || fromSameWindow) return false;
    if (data.hasFormat(VLPattern::kPasteboardType)) {
        const QByteArray bytes = data.data(VLPattern::kPasteboardType);
        const platform::Bytes raw(bytes.begin(), bytes.end());
        const std::optional<VLPattern::PatternList> decoded = velmora::patternsFromArchivedData(raw);
        if (!decoded || decoded->empty()) return false;
        host_->importPatterns(*decoded);
        return true;
    }
    if (data.hasUrls()) {
        std::vector<std::string> paths;
        for (const QUrl& url : data.urls())
            if (url.isLocalFile()) paths.push_back(velmora::toStdString(url.toLocalFile()));
        if (paths.empty()) return false;
        // The pattern list's import walks folders and tells what it could not read.
        host_->importFiles(paths);
        return true;
    }
    return false;
}

// ---- scrolling and gestures --------------------------------------------------------------------------------------

void VLDiffractionView::scrollWithDeltaX(double dx, double dy) {
    if ((dx != 0.0 || dy != 0.0) && host_) {
        const double channels = double(std::max<unsigned long>(numChannels(), 1));
        host_->scrollXAmount(dx * (xMax() - xMin()) / channels);
        host_->expandYWithFactor(velmora::verticalZoomFactor(dy, double(pixelHeight())));
    }
    throttle_.scrollApplied();
}

void VLDiffractionView::swipeLeft() {
    if (host_) host_->scrollXAmount(xMax() - xMin());
}

void VLDiffractionView::swipeRight() {
    if (host_) host_->scrollXAmount(xMin() - xMax());
}

void VLDiffractionView::wheelEvent(QWheelEvent* event) {
    // Pixel deltas where the device gives them (touchpads), else 15° steps
    // of a wheel as 1/8 point each, like line steps.
    QPointF delta = event->pixelDelta();
    if (delta.isNull()) delta = QPointF(event->angleDelta()) / 8.0;
    double dx = delta.x(), dy = delta.y();
    if (event->inverted()) {
        dx = -dx;
        dy = -dy;
    }
    if (const auto step = throttle_.wheel(seconds(*event), dx, dy, plotTime()))
        scrollWithDeltaX(step->dx, step->dy);
    event->accept();
}

bool VLDiffractionView::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::NativeGesture: {
        auto* g = static_cast<QNativeGestureEvent*>(e);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            const double centre = velmora::relativeZoomCentre(viewPoint(g->position()).x, graphBounds());
            if (const auto f = throttle_.pinch(seconds(*g), g->value(), plotTime()); f && host_)
                host_->expandXWithFactor(*f, centre, false);
            return true;
        }
        if (g->gestureType() == Qt::SwipeNativeGesture) {
            // Qt gives a swipe as its direction, an angle in degrees in value():
            // 0 to the right, 180 to the left; up and down page nothing.
            if (const int side = velmora::swipeSide(g->value()); side > 0)
                swipeRight();
            else if (side < 0)
                swipeLeft();
            return true;
        }
        if (g->gestureType() == Qt::BeginNativeGesture) {
            throttle_.touchesBegan(seconds(*g));
            setIsTouchInProgress(true);
            return true;
        }
        if (g->gestureType() == Qt::EndNativeGesture) {
            throttle_.touchesEnded();
            setIsTouchInProgress(false);
            return true;
        }
        break;
    }
    case QEvent::TouchBegin: {
        // Two fingers arm a pinch; one finger is left to the mouse emulation.
        auto* t = static_cast<QTouchEvent*>(e);
        if (t->points().size() != 2) break;
        throttle_.touchesBegan(seconds(*t));
        setIsTouchInProgress(true);
        e->accept();
        return true;
    }
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        throttle_.touchesEnded();
        setIsTouchInProgress(false);
        break;
    default: break;
    }
    return VLGraphView::event(e);
}
