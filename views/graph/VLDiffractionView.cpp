#include "views/graph/VLDiffractionView.h"

#include "pattern/VLCrystalPattern.h"
#include "pattern/VLMixturePattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "views/graph/GraphHost.h"
#include "widgets/ImageGeometry.h"
#include "widgets/QtConversions.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kRebuildDelayMilliseconds = 100;

template <class T>
bool isA(const VLPattern& p) {
    return dynamic_cast<const T*>(&p) != nullptr;
}

template <class Pred>
VLPattern::PatternList filtered(const VLPattern::PatternList& list, Pred pred) {
    VLPattern::PatternList out;
    for (const auto& p : list)
        if (p && pred(*p)) out.push_back(p);
    return out;
}

} // namespace

VLDiffractionView::VLDiffractionView(QWidget* parent) : VLGraphView(parent), ruler_(std::make_unique<VLRuler>(this)) {
    setObjectName("diffractionView");
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    setAttribute(Qt::WA_AcceptTouchEvents);
    rebuildTimer_.setSingleShot(true);
    rebuildTimer_.setInterval(kRebuildDelayMilliseconds);
    connect(&rebuildTimer_, &QTimer::timeout, this, [this] { simulationImage_ = generateSimulationImage(); });
}

VLDiffractionView::~VLDiffractionView() = default;

// ---- queries ----------------------------------------------------------------------------------------

VLDiffractionView::PatternList VLDiffractionView::observedPatterns() const {
    return filtered(patterns(), isA<VLObservedPattern>);
}
VLDiffractionView::PatternList VLDiffractionView::crystalPatterns() const {
    return filtered(patterns(), isA<VLCrystalPattern>);
}
VLDiffractionView::PatternList VLDiffractionView::mixturePatterns() const {
    return filtered(patterns(), isA<VLMixturePattern>);
}
VLDiffractionView::PatternList VLDiffractionView::visiblePatterns() const {
    return filtered(patterns(), [](const VLPattern& p) { return p.visible(); });
}
VLDiffractionView::PatternList VLDiffractionView::visibleSelectedPatterns() const {
    return filtered(patterns(), [](const VLPattern& p) { return p.visible() && p.selected(); });
}
VLDiffractionView::PatternList VLDiffractionView::visibleObservedPatterns() const {
    return filtered(patterns(), [](const VLPattern& p) { return p.visible() && isA<VLObservedPattern>(p); });
}
VLDiffractionView::PatternList VLDiffractionView::visibleSelectedObservedPatterns() const {
    return filtered(patterns(),
                    [](const VLPattern& p) { return p.visible() && p.selected() && isA<VLObservedPattern>(p); });
}
bool VLDiffractionView::hasVisiblePatterns() const {
    return std::any_of(patterns().begin(), patterns().end(), [](const auto& p) { return p && p->visible(); });
}
bool VLDiffractionView::hasVisibleObservedPatterns() const {
    return std::any_of(patterns().begin(), patterns().end(),
                       [](const auto& p) { return p && p->visible() && isA<VLObservedPattern>(*p); });
}

std::pair<double, double> VLDiffractionView::rulerRange() const {
    return {ruler_->minPos().x, ruler_->maxPos().x};
}

// ---- requests -------------------------------------------------------------------------------------

void VLDiffractionView::requestSimulationUpdate() {
    simulationImage_ = QImage();
    setNeedsDisplay(true);
}

void VLDiffractionView::requestSelectionUpdate() {
    const bool cacheShowsSelection = std::any_of(patterns().begin(), patterns().end(), [](const auto& p) {
        const auto* observed = dynamic_cast<const VLObservedPattern*>(p.get());
        return observed && observed->visible() && observed->backgroundNodes() && observed->backgroundProfile() &&
               !observed->stripBackground();
    });
    // A film's captions show the selection inside the cached picture.
    if (cacheShowsSelection || filmMode()) simulationImage_ = QImage();
    setNeedsDisplay(true);
}

void VLDiffractionView::requestCursorUpdate() {
    setNeedsDisplay(true);
}

void VLDiffractionView::requestRulerUpdate() {
    setNeedsDisplay(true);
}

void VLDiffractionView::requestPeakTipsUpdate() {
    setNeedsDisplay(true);
    updatePeakTip();
}

void VLDiffractionView::setNeedsDisplay(bool flag) {
    // A redraw is no edit: whoever changes the document reports it.
    if (!flag) return;
    update();
    if (redisplayListener_) redisplayListener_();
}

// ---- cache -------------------------------------------------------------------------------------

bool VLDiffractionView::validateSimulationImage() {
    if (!simulationImage_.isNull()) {
        const QSizeF size = simulationImage_.deviceIndependentSize();
        if (qRound(size.width()) == width() && qRound(size.height()) == height()) return true;
    }
    simulationImage_ = QImage();
    return false;
}

void VLDiffractionView::requestSimulationImageAtIdleTime() {
    rebuildTimer_.start();
}

QImage VLDiffractionView::generateSimulationImage() {
    const qreal ratio = devicePixelRatioF();
    QImage image(QSize(qMax(1, qRound(width() * ratio)), qMax(1, qRound(height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    renderingCache_ = true;
    drawRect(painter);
    renderingCache_ = false;
    return image;
}

// ---- drawing ---------------------------------------------------------------------------------------

void VLDiffractionView::inWidgetCoordinates(const std::function<void(QPainter&)>& draw) {
    QPainter* p = painter();
    if (!p) return;
    p->save();
    // The graph's flip (y upward) applied once more is the identity.
    p->translate(0.0, height());
    p->scale(1.0, -1.0);
    draw(*p);
    p->restore();
}

void VLDiffractionView::paintEvent(QPaintEvent* event) {
    QElapsedTimer clock;
    clock.start();
    useCacheInDrawing_ = validateSimulationImage();
    drewWithoutCache_ = false;
    VLGraphView::paintEvent(event);
    useCacheInDrawing_ = false;
    if (drewWithoutCache_) requestSimulationImageAtIdleTime();
    plotTime_ = clock.nsecsElapsed() * 1e-9;
    // The balloon follows zoom, scroll and resizing, placed after the drawing.
    if (peakTipRef_) {
        const std::array<double, 6> now{xMin(), xMax(), yMin(), yMax(), double(width()), double(height())};
        if (now != peakTipShownFor_) {
            peakTipShownFor_ = now;
            QMetaObject::invokeMethod(this, [this] { updatePeakTip(); }, Qt::QueuedConnection);
        }
    }
}

void VLDiffractionView::drawContent() {
    if (renderingCache_ || !isDrawingToScreen()) {
        // Into the cache, or an export: the patterns' part alone.
        drawSimulation();
        drawCursor();
        drawRuler();
        return;
    }
    if (useCacheInDrawing_) {
        inWidgetCoordinates([this](QPainter& p) { p.drawImage(QPointF(0.0, 0.0), simulationImage_); });
        // The legend shows the selection: it is drawn over the cached curves.
        if (!filmMode()) drawGraphLegend();
    } else {
        drawSimulation();
        drewWithoutCache_ = true;
    }
    if (showCursor()) {
        if (filmMode())
            drawFilmLegendWithCursorValues(true);
        else
            drawGraphLegendWithCursorValues(true);
        drawCursor();
    }
    drawCursorOverlay();
    drawPeakTipOverlay();
    drawRuler();
    drawZoomRect();
}

void VLDiffractionView::drawSimulation() {
    ++simulationRenders_;
    VLGraphView::drawSimulation();
}

void VLDiffractionView::drawCursor() {
    if (!showCursor() || !isDrawingToScreen() || renderingCache_) return;
    VLGraphView::drawCursor();
    drawCursorDSpacing(xCursor());
}

void VLDiffractionView::drawCursorDSpacing(double x) {
    const std::shared_ptr<const VLPlotSpecs> specs = plotSpecsForOverlays();
    if (!specs || x < xMin() || x > xMax()) return;
    const double d = specs->dSpacingForX(x);
    if (!std::isfinite(d) || !(d > 0.0)) return;
    char text[64];
    std::snprintf(text, sizeof text, "%.3f \u00c5", d);
    const platform::Rect g = graphBounds();
    drawCursorTextAbovePoint(text, {pointForXValue(x).x, g.origin.y + g.size.height});
}

void VLDiffractionView::drawRuler() {
    if (!ruler_->visible() || !isDrawingToScreen() || renderingCache_ || magnifyMode() || !painter()) return;
    ruler_->draw(*painter());
}

void VLDiffractionView::drawZoomRect() {
    if ((zoomRect_.size.width == 0.0 && zoomRect_.size.height == 0.0) || !painter()) return;
    double left = zoomRect_.origin.x, right = left + zoomRect_.size.width;
    double bottom = zoomRect_.origin.y, top = bottom + zoomRect_.size.height;
    const platform::Rect g = graphBounds();
    const double gLeft = g.origin.x, gRight = g.origin.x + g.size.width;
    const double gBottom = g.origin.y, gTop = g.origin.y + g.size.height;
    if (gLeft > left) left = gLeft;
    else if (right > gRight) right = gRight;
    if (gBottom > bottom) bottom = gBottom;
    else if (top > gTop) top = gTop;
    const QRectF r(left, bottom, right - left, top - bottom);
    QPainter& p = *painter();
    p.save();
    p.setBrush(Qt::NoBrush);
    QPen halo(Qt::white, 3.0, Qt::CustomDashLine);
    halo.setDashPattern({4.0 / 3.0, 4.0 / 3.0}); // dash lengths count in pen widths
    p.setPen(halo);
    p.drawRect(r);
    QPen dash(Qt::black, 1.0, Qt::CustomDashLine);
    dash.setDashPattern({4.0, 4.0});
    p.setPen(dash);
    p.drawRect(r);
    p.restore();
}

std::shared_ptr<const VLPlotSpecs> VLDiffractionView::plotSpecsForOverlays() const {
    if (host_) return host_->plotSpecs();
    return VLGraphView::plotSpecsForOverlays();
}

void VLDiffractionView::drawOnPage(QPainter& painter, const QRectF& page) {
    if (width() <= 0 || height() <= 0 || !(page.width() > 0.0) || !(page.height() > 0.0)) return;
    const double scale = std::min(page.width() / width(), page.height() / height());
    painter.save();
    painter.translate(page.left() + 0.5 * (page.width() - scale * width()), page.top());
    painter.scale(scale, scale);
    painter.setClipRect(QRectF(0.0, 0.0, width(), height()));
    const bool transparent = exportTransparentBackground();
    setIsDrawingToScreen(false);
    setExportTransparentBackground(false);
    drawRect(painter);
    setExportTransparentBackground(transparent);
    setIsDrawingToScreen(true);
    painter.restore();
}

QSizeF VLDiffractionView::previewSizeForGraphSize(QSizeF size) {
    if (!(size.height() > 0.0)) return {480.0, 480.0};
    const double r = std::clamp(size.width() / size.height(), 8.0 / 9.0, 2.0);
    if (r > 4.0 / 3.0) return {640.0, 640.0 / r};
    return {480.0 * r, 480.0};
}

QPixmap VLDiffractionView::previewImage() {
    QPixmap image = QPixmap::fromImage(imageWithMagnification(1.0, false));
    if (image.isNull()) {
        // A caution picture where the graph could not be rendered.
        image = QPixmap(64, 64);
        image.fill(Qt::yellow);
    }
    return velmora::resizeImage(image, previewSizeForGraphSize(image.deviceIndependentSize()), 1.0, true,
                                true);
}

std::shared_ptr<VLPlotSpecs> VLDiffractionView::documentPlotSpecs() const {
    return host_ ? host_->plotSpecs() : nullptr;
}
