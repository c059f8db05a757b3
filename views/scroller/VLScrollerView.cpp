#include "views/scroller/VLScrollerView.h"

#include "pattern/VLPlotSpecs.h"
#include "platform/UserDefaults.h"
#include "views/graph/GraphInteraction.h"
#include "views/graph/VLDiffractionView.h"
#include "views/scroller/ScrollerHost.h"
#include "widgets/QtConversions.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <utility>

using platform::Point;
using platform::Rect;

namespace {

constexpr int kHidingDelayMs = 2500;
constexpr int kPagingIntervalMs = 100;

bool inside(const Rect& r, Point p) {
    return p.x >= r.origin.x && p.x <= r.origin.x + r.size.width && p.y >= r.origin.y &&
           p.y <= r.origin.y + r.size.height;
}

QRectF qrect(const Rect& r) {
    return {r.origin.x, r.origin.y, r.size.width, r.size.height};
}

double centreX(const Rect& r) {
    return r.origin.x + r.size.width / 2.0;
}

} // namespace

VLScrollerView::VLScrollerView(VLDiffractionView* graphView, ScrollerHost* host)
    : QWidget(graphView), graphView_(graphView), host_(host) {
    setObjectName("overviewScroller");
    setMouseTracking(true);
    QWidget::hide();
    hidingTimer_.setSingleShot(true);
    hidingTimer_.setInterval(kHidingDelayMs);
    connect(&hidingTimer_, &QTimer::timeout, this, [this] { hide(); });
    scrollTimer_.setInterval(kPagingIntervalMs);
    connect(&scrollTimer_, &QTimer::timeout, this, [this] { scrollWithScrollbarClick(); });
    if (host_)
        observation_ = host_->editor().subscribe([this](const velmora::DocumentChange& change) {
            if (change.touches(velmora::Change::Scrolled)) handleDocumentScrolled();
        });
}

VLScrollerView::~VLScrollerView() = default;

// ---- showing and hiding ---------------------------------------------------------------------------

void VLScrollerView::handleDocumentScrolled() {
    if (!host_) return;
    if (!platform::UserDefaults::standard().boolForKey("ShowScroller")) return;
    if (!isVisible()) {
        // The scroll range is fixed while the scroller stays visible.
        auto specs = host_->plotSpecs();
        const velmora::XRange limits{specs ? specs->xMinLimit() : 0.0, specs ? specs->xMaxLimit() : 0.0};
        velmora::XRange range = limits;
        double lo = 0.0, hi = 0.0;
        if (host_->getScrollRange(&lo, &hi))
            range = velmora::scrollRangeForData(lo, hi, limits.lo, limits.hi);
        xMinScroll_ = range.lo;
        xMaxScroll_ = range.hi;
        calculateFrame();
        show();
        raise();
    }
    update();
    deferHiding();
}

void VLScrollerView::deferHiding() {
    hidingTimer_.start();
}

void VLScrollerView::hide() {
    if (!isVisible()) return;
    const bool graphBusy = graphView_ && (graphView_->isMouseDown() || graphView_->isTouchInProgress());
    if (isMouseInScroller_ || isMouseDown_ || graphBusy) {
        deferHiding();
        return;
    }
    sourceImage_ = QImage();
    QWidget::hide();
}

void VLScrollerView::hideForDrag() {
    hidingTimer_.stop();
    stopScrollerScrolling();
    sourceImage_ = QImage();
    QWidget::hide();
}

// ---- geometry -----------------------------------------------------------------------------------------

velmora::ScrollerGeometry VLScrollerView::geometryNow() const {
    const Rect g = graphView_ ? graphView_->graphBounds() : Rect{};
    return velmora::scrollerGeometry(velmora::scrollerTrackWidth(g.size.width), xMinScroll_, xMaxScroll_,
                                     graphView_ ? graphView_->xMin() : 0.0,
                                     graphView_ ? graphView_->xMax() : 0.0);
}

void VLScrollerView::calculateFrame() {
    if (!graphView_) return;
    const Rect f = velmora::scrollerFrame(graphView_->graphBounds());
    // The graph's y-up frame in its widget's y-down points.
    const QRect r(int(std::lround(f.origin.x)),
                  int(std::lround(graphView_->height() - f.origin.y - f.size.height)),
                  int(std::lround(f.size.width)), int(std::lround(f.size.height)));
    if (geometry() != r) setGeometry(r);
}

Point VLScrollerView::upPoint(const QPointF& p) const {
    return {p.x(), height() - p.y()};
}

// ---- mouse -------------------------------------------------------------------------------------------

void VLScrollerView::mouseDownAt(Point p) {
    draggedThumb_ = draggedLeftEdge_ = draggedRightEdge_ = false;
    const velmora::ScrollerGeometry g = geometryNow();
    if (inside(g.leftEnd(), p)) {
        isMouseDown_ = draggedLeftEdge_ = true;
        xDragOffset_ = p.x - centreX(g.leftEnd());
    } else if (inside(g.rightEnd(), p)) {
        isMouseDown_ = draggedRightEdge_ = true;
        xDragOffset_ = p.x - centreX(g.rightEnd());
    } else if (inside(g.thumb(), p)) {
        isMouseDown_ = draggedThumb_ = true;
        setCursor(Qt::ClosedHandCursor);
        xDragOffset_ = p.x - centreX(g.thumb());
    } else if (inside(g.track, p)) {
        isMouseDown_ = true;
        startScrollTimerForClickedPoint(p);
    }
}

void VLScrollerView::setRange(double xMin, double xMax) {
    if (host_) host_->setPlotRange(xMin, xMax);
    update();
}

void VLScrollerView::mouseDraggedTo(Point p) {
    const velmora::ScrollerGeometry g = geometryNow();
    if (draggedLeftEdge_) {
        const double d = velmora::scrollerLeftEdgeDrag(g, p.x, xDragOffset_);
        if (d != 0.0) setRange(g.xMin + d, g.xMax);
    } else if (draggedRightEdge_) {
        const double d = velmora::scrollerRightEdgeDrag(g, p.x, xDragOffset_);
        if (d != 0.0) setRange(g.xMin, g.xMax + d);
    } else if (draggedThumb_) {
        setCursor(Qt::ClosedHandCursor);
        const double d = velmora::scrollerThumbDrag(g, p.x, xDragOffset_);
        if (d != 0.0) setRange(g.xMin + d, g.xMax + d);
    } else if (scrollTimer_.isActive()) {
        startScrollTimerForClickedPoint(p);
    }
}

void VLScrollerView::mouseUp() {
    isMouseDown_ = draggedThumb_ = draggedLeftEdge_ = draggedRightEdge_ = false;
    stopScrollerScrolling();
}

void VLScrollerView::startScrollTimerForClickedPoint(Point p) {
    stopScrollerScrolling();
    const velmora::ScrollerGeometry g = geometryNow();
    const auto target = velmora::scrollerPagingTarget(g, velmora::scrollerPagingAmount(g, p));
    if (!target) return;
    pagingTarget_ = *target;
    scrollTimer_.start();
}

void VLScrollerView::scrollWithScrollbarClick() {
    if (!graphView_) return;
    const auto step = velmora::scrollerPagingStep(pagingTarget_, graphView_->xMin(), graphView_->xMax());
    if (!step) {
        scrollTimer_.stop();
        return;
    }
    if (host_) host_->scrollXAmount(*step);
}

void VLScrollerView::stopScrollerScrolling() {
    scrollTimer_.stop();
}

// Resize arrows over the ends, an open hand over the thumb, else the arrow.
void VLScrollerView::setCursorForPoint(Point p) {
    const velmora::ScrollerGeometry g = geometryNow();
    if (inside(g.leftEnd(), p) || inside(g.rightEnd(), p))
        setCursor(Qt::SizeHorCursor);
    else if (inside(g.thumb(), p))
        setCursor(Qt::OpenHandCursor);
    else
        setCursor(Qt::ArrowCursor);
}

void VLScrollerView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    mouseDownAt(upPoint(event->position()));
}

void VLScrollerView::mouseMoveEvent(QMouseEvent* event) {
    const Point p = upPoint(event->position());
    if (event->buttons() & Qt::LeftButton) {
        mouseDraggedTo(p);
        return;
    }
    // Only the key window's scroller follows the pointer.
    if (window() && !window()->isActiveWindow()) return;
    isMouseInScroller_ = rect().contains(event->position().toPoint());
    if (!isMouseInScroller_) return;
    setCursorForPoint(p);
}

void VLScrollerView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    mouseUp();
    setCursorForPoint(upPoint(event->position()));
}

void VLScrollerView::enterEvent(QEnterEvent* event) {
    isMouseInScroller_ = true;
    QWidget::enterEvent(event);
}

void VLScrollerView::leaveEvent(QEvent* event) {
    isMouseInScroller_ = false;
    QWidget::leaveEvent(event);
}

// ---- drawing -----------------------------------------------------------------------------------------

void VLScrollerView::renderMiniature() {
    if (!graphView_) return;
    const Rect track = trackRect();
    VLDiffractionView mini;
    mini.setAttribute(Qt::WA_DontShowOnScreen, true);
    mini.resize(int(4.0 * track.size.width), int(4.0 * track.size.height));
    mini.setGraphBounds(mini.calculateGraphBounds());
    mini.setPatterns(graphView_->patterns());
    mini.setFilmMode(graphView_->filmMode()); // so that applying the settings announces no change
    if (host_) host_->applyPlotSpecsToDiffractionView(mini);
    mini.ruler()->setVisible(false);
    mini.clearShadows();
    mini.setXMinPlot(xMinScroll_);
    mini.setXMin(xMinScroll_);
    mini.setXMaxPlot(xMaxScroll_);
    mini.setXMax(xMaxScroll_);
    mini.setShowLegend(false);
    mini.setShowGrid(false);
    mini.setShowCursor(false);
    mini.setXScale(mini.calculateXScale());
    mini.setYScale(mini.calculateYScale());
    mini.setChannelSize(4.0);
    sourceImage_ = mini.graphImageWithMagnification(1.0);
    saveYScale_ = graphView_->yScale();
    ++renders_;
}

void VLScrollerView::paintEvent(QPaintEvent*) {
    if (!graphView_) return;
    if (graphView_->xMax() > xMaxScroll_ || graphView_->xMin() < xMinScroll_) return;
    calculateFrame();
    if (!sourceImage_.isNull() && !velmora::scrollerMiniatureStillValid(saveYScale_, graphView_->yScale()))
        sourceImage_ = QImage();
    if (sourceImage_.isNull()) renderMiniature();
    QPainter painter(this);
    drawContent(painter);
}

void VLScrollerView::drawContent(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(0.0, height());
    painter.scale(1.0, -1.0);
    const velmora::ScrollerGeometry g = geometryNow();
    const QRectF track = qrect(g.track), thumb = qrect(g.thumb());
    QColor background = Qt::white;
    if (graphView_->showGraphBackground())
        background = velmora::toQColor(graphView_->graphBackgroundColor());
    else if (graphView_->isDarkMode())
        background = palette().color(QPalette::Window);
    // The track on its shadow (2.5 points below it, softened by two wider passes).
    for (const auto& [grow, alpha] : {std::pair{3.0, 0.06}, std::pair{1.5, 0.1}, std::pair{0.0, 0.12}}) {
        QColor shade(0, 0, 0);
        shade.setAlphaF(float(alpha));
        painter.fillRect(track.translated(0.0, -2.5).adjusted(-grow, -grow, grow, grow), shade);
    }
    painter.fillRect(track, background);
    if (!sourceImage_.isNull()) {
        painter.save();
        painter.translate(track.x(), track.y() + track.height());
        painter.scale(1.0, -1.0);
        painter.drawImage(QRectF(0.0, 0.0, track.width(), track.height()), sourceImage_);
        painter.restore();
    }
    QColor frame = palette().color(QPalette::Text);
    frame.setAlphaF(0.5f);
    QColor dim = background;
    dim.setAlphaF(0.75f);
    // The parts outside the visible range are veiled.
    if (g.xMin > g.xMinScroll)
        painter.fillRect(QRectF(track.x(), track.y(), thumb.x() - track.x(), track.height()), dim);
    if (g.xMaxScroll > g.xMax)
        painter.fillRect(QRectF(thumb.right(), track.y(), track.right() - thumb.right(), track.height()),
                         dim);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(frame, 1.0));
    painter.drawRect(track);
    const QRectF h = thumb.adjusted(-2.0, -2.0, 2.0, 2.0);
    painter.setBrush(Qt::NoBrush);
    for (const auto& [width, alpha] : {std::pair{9.0, 0.08}, std::pair{7.0, 0.12}}) {
        QColor shade(0, 0, 0);
        shade.setAlphaF(float(alpha));
        painter.setPen(QPen(shade, width));
        painter.drawRect(h.translated(0.0, -2.5));
    }
    painter.setPen(QPen(frame, 5.0));
    painter.drawRect(h);
    painter.setPen(QPen(background, 1.0));
    painter.drawRect(h);
}
