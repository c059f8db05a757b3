/*
 * Draws the visible patterns as curves over labelled axes, either straight into the widget or into
 * a cached picture, and lays the cursor, ruler and zoom rectangle over the result. A paint first
 * derives the graph rectangle and the x and y scales from the widget size, the fonts and the
 * ranges; the point conversions and drawing steps read these shared members, so
 * updateGeometryForDrawing has to run before them. A paint without a usable cache draws directly
 * and starts a timer, whose handler renders the cache for later paints. Changing the list or the
 * ranges leaves the cache alone, so such a change has to be followed by requestSimulationUpdate.
 * Pictures for previews take the same drawSimulation path through a scaled painter.
 */
#include "app/VLDiffractionView.h"

#include "app/QtConversions.h"
#include "app/VLAppDelegate.h"
#include "app/VLDocument.h"
#include "app/VLWindowController.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLMixturePattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The constructor turns this into a 100 ms timer interval. Starting the timer again restarts the
// wait, so a run of uncached paints ends in a single rebuild.
constexpr double kRebuildDelaySeconds = 0.1;

// A tick step of 1, 2 or 5 times a power of ten giving about `count` ticks over the span.
double niceStep(double span, int count) {
    // Written as a negated comparison so that NaN is caught along with zero and negative spans.
    // drawAxes asks for a step before it checks its range, and the 1.0 keeps that step usable as a
    // divisor.
    if (!(span > 0.0) || !std::isfinite(span)) return 1.0;
    const double raw = span / std::max(count, 1);
    // The power of ten at or below the raw step leaves f between 1 and 10. A span of 64 with count
    // 5 gives raw 12.8, power 10 and f 1.28, so the step is 10; a span of 37 gives raw 7.4, power
    // 1 and f 7.4, so the step is 5.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / power;
    const double nice = f < 1.5 ? 1.0 : f < 3.5 ? 2.0 : f < 7.5 ? 5.0 : 10.0;
    return nice * power;
}

// Tick labels with as many decimals as the step needs.
QString tickLabel(double value, double step) {
    int decimals = 0;
    // A step of 0.2 gives 0.699, rounded up to one decimal; 0.05 gives 1.301 and so two. The 1e-9
    // keeps an exact power such as 0.01 at two decimals when the logarithm comes out slightly
    // above 2. Steps of 1 or more get no decimals.
    if (step < 1.0) decimals = std::min(6, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    // The tick loops add up steps, so the tick at zero may arrive as a tiny negative number, which
    // would print as "-0.0".
    if (std::fabs(value) < step * 1e-6) value = 0.0;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return QString::fromLatin1(text);
}

// The weights add up to 1, so components between 0 and 1 give a brightness between 0 and 1, with
// green counting most.
double luminance(const platform::Color& c) {
    return 0.299 * c.red + 0.587 * c.green + 0.114 * c.blue;
}

// The type argument only selects which cast to try. Because the test is a dynamic_cast, objects of
// derived classes match too; a type other than these three gives false, so a new pattern kind
// needs its own line here.
bool isKind(const VLPattern& p, const std::type_info& type) {
    if (type == typeid(VLObservedPattern)) return dynamic_cast<const VLObservedPattern*>(&p) != nullptr;
    if (type == typeid(VLCrystalPattern)) return dynamic_cast<const VLCrystalPattern*>(&p) != nullptr;
    if (type == typeid(VLMixturePattern)) return dynamic_cast<const VLMixturePattern*>(&p) != nullptr;
    return false;
}

} // namespace

VLDiffractionView::VLDiffractionView(QWidget* parent) : QWidget(parent), ruler_(std::make_unique<VLRuler>()) {
    setObjectName("diffractionView");
    // Qt does not clear the widget before a paint with this attribute, so paintEvent must cover
    // the whole area itself. It does so with the white fill in fillContent or with a cached
    // picture of the view's size.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 150);
    setFocusPolicy(Qt::StrongFocus);
    rebuildTimer_.setSingleShot(true);
    rebuildTimer_.setInterval(static_cast<int>(kRebuildDelaySeconds * 1000));
    // The geometry is computed again because the widget may have been resized since the paint that
    // started the timer, and generateSimulationImage only reads the stored bounds and scales. No
    // repaint is requested, as that paint has already drawn the content directly.
    connect(&rebuildTimer_, &QTimer::timeout, this, [this] {
        updateGeometryForDrawing();
        simulationImage_ = generateSimulationImage();
    });
}

VLDiffractionView::~VLDiffractionView() = default;

// ---- the pattern list ------------------------------------------------------------------------------

void VLDiffractionView::addPattern(const VLPattern::Ptr& pattern) {
    // Null is refused here, which drawCurves relies on when it dereferences the entries without a
    // test. Duplicates are judged by object address, so two patterns with equal contents can both
    // be in the list.
    if (!pattern || containsPattern(pattern.get())) return;
    patterns_.push_back(pattern);
}

// The cached picture still shows the old curves after this, until requestSimulationUpdate drops
// it. With the list empty, setNeedsDisplay does not mark the document edited.
void VLDiffractionView::clearPatterns() {
    patterns_.clear();
}

bool VLDiffractionView::containsPattern(const VLPattern* pattern) const {
    return std::any_of(patterns_.begin(), patterns_.end(), [&](const auto& p) { return p.get() == pattern; });
}

namespace {
// Builds a new list on each call and keeps the order of the source, so the first entry of a result
// is still the topmost curve among those kept. Changing the result does not change the view's
// list.
template <class Pred>
VLPattern::PatternList filtered(const VLPattern::PatternList& list, Pred pred) {
    VLPattern::PatternList out;
    for (const auto& p : list)
        if (p && pred(*p)) out.push_back(p);
    return out;
}
} // namespace

VLDiffractionView::PatternList VLDiffractionView::observedPatterns() const {
    return filtered(patterns_, [](const VLPattern& p) { return isKind(p, typeid(VLObservedPattern)); });
}
VLDiffractionView::PatternList VLDiffractionView::crystalPatterns() const {
    return filtered(patterns_, [](const VLPattern& p) { return isKind(p, typeid(VLCrystalPattern)); });
}
VLDiffractionView::PatternList VLDiffractionView::mixturePatterns() const {
    return filtered(patterns_, [](const VLPattern& p) { return isKind(p, typeid(VLMixturePattern)); });
}
VLDiffractionView::PatternList VLDiffractionView::visiblePatterns() const {
    return filtered(patterns_, [](const VLPattern& p) { return p.visible(); });
}
VLDiffractionView::PatternList VLDiffractionView::visibleSelectedPatterns() const {
    return filtered(patterns_, [](const VLPattern& p) { return p.visible() && p.selected(); });
}
VLDiffractionView::PatternList VLDiffractionView::visibleObservedPatterns() const {
    return filtered(patterns_,
                    [](const VLPattern& p) { return p.visible() && isKind(p, typeid(VLObservedPattern)); });
}
VLDiffractionView::PatternList VLDiffractionView::visibleSelectedObservedPatterns() const {
    return filtered(patterns_, [](const VLPattern& p) {
        return p.visible() && p.selected() && isKind(p, typeid(VLObservedPattern));
    });
}
// Stops at the first visible pattern and builds no list.
bool VLDiffractionView::hasVisiblePatterns() const {
    return std::any_of(patterns_.begin(), patterns_.end(), [](const auto& p) { return p && p->visible(); });
}
bool VLDiffractionView::hasVisibleObservedPatterns() const {
    return !visibleObservedPatterns().empty();
}

// ---- settings ------------------------------------------------------------------------------------

void VLDiffractionView::updateTextWithAttributes(const platform::TextAttributes& attributes) {
    // The colour is checked against the background settings held at this moment, so these have to
    // be set before the text attributes. A later background change does not repeat the check.
    textAttributes_ = attributes;
    // A text colour that would vanish on the background is replaced.
    const platform::Color background = showGraphBackground_ ? graphBackgroundColor_ : platform::Color::white();
    // Pure yellow text on white has luminance 0.886 against 1.0; the gap of 0.114 is below 0.2, so
    // the text turns black. An unset colour stays unset, and textColor then falls back to black.
    if (textAttributes_.color && std::fabs(luminance(*textAttributes_.color) - luminance(background)) < 0.2)
        textAttributes_.color = luminance(background) > 0.5 ? platform::Color::black() : platform::Color::white();
}

// The ends come back as stored, unsorted: the first value is larger than the second if the ruler's
// minimum end lies to the right.
std::pair<double, double> VLDiffractionView::rulerRange() const {
    return {ruler_->minPos().x, ruler_->maxPos().x};
}

// ---- requests -------------------------------------------------------------------------------------

void VLDiffractionView::requestSimulationUpdate() {
    // The cache must be dropped before setNeedsDisplay, which takes a missing picture as the sign
    // of a document change and reports it to the window controller.
    simulationImage_ = QPixmap();
    setNeedsDisplay(true);
}

// The cursor is drawn over the cached picture, so moving it needs a repaint but no new rendering
// of the curves.
void VLDiffractionView::requestCursorUpdate() {
    setNeedsDisplay(true);
}

void VLDiffractionView::requestRulerUpdate() {
    setNeedsDisplay(true);
}

void VLDiffractionView::requestPeakTipsUpdate() {
    setNeedsDisplay(true);
}

// False is ignored and does not cancel a repaint already asked for. The repaint is only scheduled
// here, and Qt may merge several requests into one paint.
void VLDiffractionView::setNeedsDisplay(bool flag) {
    if (!flag) return;
    update();
    if (!windowController_) return;
    if (!patterns_.empty()) windowController_->setDocumentEdited(true);
    // The check is not a pure query: it also discards a picture whose size no longer fits. A
    // cursor or ruler request made after a resize can therefore report a document change too.
    if (!validateSimulationImage()) windowController_->noteDocumentChanged();
}

// ---- cache -------------------------------------------------------------------------------------

bool VLDiffractionView::validateSimulationImage() {
    // The size is compared in device-independent units, with rounding for fractional ratios: a
    // width of 333 at ratio 1.5 is stored as 500 pixels, which reads back as 333.33 and rounds to
    // 333. Only the size is tested, so changed ranges or colours go unnoticed here.
    if (!simulationImage_.isNull()) {
        const QSizeF size = simulationImage_.deviceIndependentSize();
        if (qRound(size.width()) == width() && qRound(size.height()) == height()) return true;
    }
    simulationImage_ = QPixmap();
    return false;
}

void VLDiffractionView::requestSimulationImageAtIdleTime() {
    rebuildTimer_.start();
}

// Uses the bounds and scales of the last updateGeometryForDrawing without refreshing them, so the
// caller has to do that first. The result is returned, not stored; the timer handler puts it in
// the cache.
QPixmap VLDiffractionView::generateSimulationImage() {
    const qreal ratio = devicePixelRatioF();
    QPixmap image(QSize(qRound(width() * ratio), qRound(height() * ratio)));
    // Set before the painter is opened, so that drawing uses the same view units as on screen
    // while the picture holds the full pixel resolution.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    fillContent(painter);
    drawSimulation(painter);
    return image;
}

// ---- geometry --------------------------------------------------------------------------------------

QRectF VLDiffractionView::calculateGraphBounds() const {
    // The left margin holds six digits of tick label plus the turned y label, the bottom margin
    // two lines of text. With digits 42 wide and a font height of 16, the graph starts at x 72,
    // and a 600 wide view leaves 600 - 72 - 16 = 512 for it. The lower limit of 1 keeps the
    // rectangle from vanishing in a tiny view.
    const QFontMetricsF metrics(graphFont());
    const double left = metrics.horizontalAdvance(QStringLiteral("000000")) + metrics.height() + 14.0;
    const double bottom = 2.0 * metrics.height() + 16.0;
    double top = 14.0;
    if (showPlotTitle_ && !plotTitle_.empty()) top += QFontMetricsF(graphFont(1.4)).height() + 6.0;
    const QRectF r(left, top, std::max(1.0, width() - left - 16.0), std::max(1.0, height() - top - bottom));
    return r;
}

// Scales are points per displayed unit: 512 points over x from 10 to 74 give 8. An empty range
// gets scale 1 instead of a division by zero. The y scale is taken after the logarithm, so in
// logarithmic mode it means points per decade.
void VLDiffractionView::updateGeometryForDrawing() {
    graphBounds_ = calculateGraphBounds();
    const double dx = xMax_ - xMin_;
    xScale_ = dx != 0.0 ? graphBounds_.width() / dx : 1.0;
    const double dy = displayedY(yMax_) - displayedY(yMin_);
    yScale_ = dy != 0.0 ? graphBounds_.height() / dy : 1.0;
}

// In logarithmic mode values below 1 are raised to 1 and land at 0, which keeps zero and negative
// intensities finite; 1000 becomes 3.
double VLDiffractionView::displayedY(double y) const {
    if (!logarithmicYAxis_) return y;
    return std::log10(std::max(y, 1.0));
}

double VLDiffractionView::pointForXValue(double x) const {
    return graphBounds_.left() + (x - xMin_) * xScale_;
}

// Widget y grows downwards, hence the subtraction from the bottom edge. On a logarithmic axis from
// 0 to 1000 that is 300 points high, a value of 10 lies 100 points above the bottom.
double VLDiffractionView::pointForYValue(double y) const {
    return graphBounds_.bottom() - (displayedY(y) - displayedY(yMin_)) * yScale_;
}

// Starts from the widget's font, so an empty family name keeps the widget's family. The floor of 4
// keeps the size positive, as Qt requires.
QFont VLDiffractionView::graphFont(double scale) const {
    QFont result = QWidget::font();
    if (!textAttributes_.fontName.empty()) result.setFamily(velmora::toQString(textAttributes_.fontName));
    result.setPointSizeF(std::max(4.0, textAttributes_.fontSize * scale));
    result.setBold(textAttributes_.bold);
    result.setItalic(textAttributes_.italic);
    return result;
}

QColor VLDiffractionView::textColor() const {
    return textAttributes_.color ? velmora::toQColor(*textAttributes_.color) : QColor(Qt::black);
}

// ---- drawing ---------------------------------------------------------------------------------------

void VLDiffractionView::paintEvent(QPaintEvent*) {
    QElapsedTimer clock;
    clock.start();
    // Needed even when the cached picture is used, because the overlays convert data values to
    // points with these bounds and scales.
    updateGeometryForDrawing();
    if (VLDocument* document = doc())
        if (auto specs = document->plotSpecs()) specs->setTextAttributes(textAttributes_);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (validateSimulationImage()) {
        painter.drawPixmap(QPointF(0, 0), simulationImage_);
    } else {
        fillContent(painter);
        drawSimulation(painter);
        // The content is already on screen at this point; the cache is rendered later, so this
        // paint does not do the work twice.
        requestSimulationImageAtIdleTime();
    }
    // The overlays come after the picture in both branches and never enter the cache, so they can
    // move without a rebuild.
    if (showCursor_) drawCursor(painter);
    drawRuler(painter);
    drawZoomRect(painter);
    plotTime_ = clock.nsecsElapsed() * 1e-9;
}

void VLDiffractionView::fillContent(QPainter& painter) {
    painter.fillRect(QRectF(0, 0, width(), height()), Qt::white);
    if (showGraphBackground_) painter.fillRect(graphBounds_, velmora::toQColor(graphBackgroundColor_));
}

void VLDiffractionView::drawSimulation(QPainter& painter) {
    // Counts renderings into the cache and into exported pictures as well as direct paints. The
    // order below puts curves over the grid and the legend over the curves.
    ++simulationRenders_;
    drawAxes(painter);
    drawCurves(painter);
    if (showLegend_) drawLegend(painter);
}

void VLDiffractionView::drawAxes(QPainter& painter) {
    const QRectF g = graphBounds_;
    painter.save();
    painter.setFont(graphFont());
    const QFontMetricsF metrics(painter.font());
    const QColor text = textColor();

    // x ticks and grid.
    const double xStep = niceStep(xMax_ - xMin_, std::max(2, static_cast<int>(g.width() / 90.0)));
    // An empty or reversed range gets no ticks. Otherwise they start at the first multiple of the
    // step inside the range: 10 to 74 with step 10 gives 10, 20 and so on to 70. The small
    // allowance at the end keeps a last tick that summed rounding has pushed just past the limit.
    if (xMax_ > xMin_) {
        for (double x = std::ceil(xMin_ / xStep) * xStep; x <= xMax_ + xStep * 1e-9; x += xStep) {
            const double px = pointForXValue(x);
            if (showGrid_) {
                painter.setPen(QPen(velmora::toQColor(gridColor_), 0.5));
                painter.drawLine(QPointF(px, g.top()), QPointF(px, g.bottom()));
            }
            painter.setPen(QPen(text, 1.0));
            painter.drawLine(QPointF(px, g.bottom()), QPointF(px, g.bottom() + 5));
            const QString label = tickLabel(x, xStep);
            painter.drawText(QPointF(px - metrics.horizontalAdvance(label) / 2, g.bottom() + 6 + metrics.ascent()),
                             label);
        }
    }
    // y ticks and grid.
    const double lo = displayedY(yMin_), hi = displayedY(yMax_);
    // lo and hi are already displayed values, logarithms in logarithmic mode. The ticks are
    // therefore placed with yScale_ directly; pointForYValue would take the logarithm a second
    // time.
    const double yStep = niceStep(hi - lo, std::max(2, static_cast<int>(g.height() / 60.0)));
    if (hi > lo) {
        for (double y = std::ceil(lo / yStep) * yStep; y <= hi + yStep * 1e-9; y += yStep) {
            const double py = g.bottom() - (y - lo) * yScale_;
            if (showGrid_) {
                painter.setPen(QPen(velmora::toQColor(gridColor_), 0.5));
                painter.drawLine(QPointF(g.left(), py), QPointF(g.right(), py));
            }
            painter.setPen(QPen(text, 1.0));
            painter.drawLine(QPointF(g.left() - 5, py), QPointF(g.left(), py));
            // In logarithmic mode the label shows the value itself without decimals: a tick at 2
            // reads 100, one at 0.5 reads 3.
            const QString label = logarithmicYAxis_ ? tickLabel(std::pow(10.0, y), 1.0) : tickLabel(y, yStep);
            painter.drawText(QPointF(g.left() - 8 - metrics.horizontalAdvance(label), py + metrics.ascent() / 2 - 1),
                             label);
        }
    }
    painter.setPen(QPen(text, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(g);

    // Axis labels, units in parentheses.
    QString xLabel = velmora::toQString(xAxisLabel_);
    if (!xAxisUnits_.empty()) xLabel += QStringLiteral(" (") + velmora::toQString(xAxisUnits_) + ")";
    painter.drawText(QPointF(g.center().x() - metrics.horizontalAdvance(xLabel) / 2,
                             g.bottom() + 10 + metrics.height() + metrics.ascent()),
                     xLabel);
    const QString yLabel = velmora::toQString(yAxisLabel_);
    // The origin moves half the label's length below the graph's centre before the quarter turn,
    // so that the text, now running upwards, is centred. The inner save and restore keep the turn
    // away from the title.
    painter.save();
    painter.translate(metrics.ascent() + 2, g.center().y() + metrics.horizontalAdvance(yLabel) / 2);
    painter.rotate(-90);
    painter.drawText(QPointF(0, 0), yLabel);
    painter.restore();

    // The condition and the 1.4 font scale must match calculateGraphBounds, which reserves the
    // room for this line.
    if (showPlotTitle_ && !plotTitle_.empty()) {
        painter.setFont(graphFont(1.4));
        const QFontMetricsF titleMetrics(painter.font());
        const QString title = velmora::toQString(plotTitle_);
        painter.drawText(QPointF(g.center().x() - titleMetrics.horizontalAdvance(title) / 2, 8 + titleMetrics.ascent()),
                         title);
    }
    painter.restore();
}

void VLDiffractionView::drawCurves(QPainter& painter) {
    painter.save();
    // The paths deliberately run past the x range, and values may exceed the y range; the clip
    // cuts both at the frame.
    painter.setClipRect(graphBounds_);
    // Last to first: the first pattern of the list lies on top.
    for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
        const VLPattern& pattern = **it;
        if (!pattern.visible()) continue;
        const VLPattern::Points points = pattern.pointsToPlot();
        if (!points || points->empty()) continue;
        QPainterPath path;
        bool started = false;
        // A margin of one per cent on each side. The walk below assumes points in rising x and
        // keeps one neighbour beyond each margin, so lines run to the frame: for 10 to 20 and
        // points at 9, 9.5, 10, 20, 21 and 22, the path goes from 9.5 to 21.
        const double lo = xMin_ - (xMax_ - xMin_) * 0.01, hi = xMax_ + (xMax_ - xMin_) * 0.01;
        platform::Point previous{};
        bool havePrevious = false;
        // The point is taken by value, so offset and scaling change this copy and not the
        // pattern's data. The limits are compared after scaling.
        for (platform::Point p : *points) {
            pattern.applyOffsetAndScalingToPoint(p);
            if (p.x < lo) {
                previous = p;
                havePrevious = true;
                continue;
            }
            if (!started) {
                if (havePrevious) path.moveTo(pointForXValue(previous.x), pointForYValue(previous.y));
                else path.moveTo(pointForXValue(p.x), pointForYValue(p.y));
                started = true;
            }
            path.lineTo(pointForXValue(p.x), pointForYValue(p.y));
            if (p.x > hi) break;
        }
        const QColor c = velmora::toQColor(pattern.color().value_or(platform::Color::black()));
        // Without a started path there is no first element to close the area on. The area goes
        // down from the last point to zero and back below the first; on a logarithmic axis zero
        // falls on the level of 1.
        if (pattern.fillFromZero() && started) {
            // The area down to zero, in the pattern's colour at its opacity.
            QPainterPath area = path;
            area.lineTo(path.currentPosition().x(), pointForYValue(0.0));
            area.lineTo(path.elementAt(0).x, pointForYValue(0.0));
            area.closeSubpath();
            QColor fill = c;
            fill.setAlphaF(c.alphaF() * std::clamp(pattern.opacity(), 0.0, 1.0));
            painter.fillPath(area, fill);
        }
        // The floor of 0.5 avoids width 0, which Qt would draw as a one-pixel line at any
        // magnification.
        QPen pen(c, std::max(0.5, pattern.lineWidth()));
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    painter.restore();
}

void VLDiffractionView::drawLegend(QPainter& painter) {
    const PatternList shown = visiblePatterns();
    if (shown.empty()) return;
    painter.save();
    painter.setFont(graphFont());
    const QFontMetricsF metrics(painter.font());
    double textWidth = 0.0;
    for (const auto& p : shown)
        textWidth = std::max(textWidth, metrics.horizontalAdvance(velmora::toQString(p->titleForLegend())));
    const double line = metrics.height() + 2.0;
    // The box ends 8 points short of the graph's right edge. With a widest title of 100, a line
    // height of 18 and three patterns it is 140 wide and 62 high: the colour sample takes 6 to 28
    // and the title starts at 34.
    const QRectF box(graphBounds_.right() - textWidth - 48.0, graphBounds_.top() + 8.0, textWidth + 40.0,
                     line * static_cast<double>(shown.size()) + 8.0);
    painter.setPen(QPen(QColor(0, 0, 0, 90), 0.5));
    painter.setBrush(QColor(255, 255, 255, 220));
    painter.drawRect(box);
    double y = box.top() + 4.0;
    for (const auto& p : shown) {
        const QColor c = velmora::toQColor(p->color().value_or(platform::Color::black()));
        painter.setPen(QPen(c, 2.0));
        painter.drawLine(QPointF(box.left() + 6, y + line / 2), QPointF(box.left() + 28, y + line / 2));
        painter.setPen(textColor());
        painter.drawText(QPointF(box.left() + 34, y + metrics.ascent() + 1), velmora::toQString(p->titleForLegend()));
        y += line;
    }
    painter.restore();
}

void VLDiffractionView::drawCursor(QPainter& painter) {
    if (!showCursor_ || !drawingToScreen_) return;
    // A cursor outside the x range is left out altogether, since its line would fall beside the
    // graph.
    if (xCursor_ < xMin_ || xCursor_ > xMax_) return;
    const double px = pointForXValue(xCursor_);
    painter.save();
    painter.setPen(QPen(QColor(220, 0, 0), 1.0));
    painter.drawLine(QPointF(px, graphBounds_.top()), QPointF(px, graphBounds_.bottom()));
    painter.setFont(graphFont(0.9));
    const QFontMetricsF metrics(painter.font());
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", xCursor_);
    QString label = QString::fromLatin1(text);
    painter.drawText(QPointF(px + 3, graphBounds_.bottom() - 4), label);
    // The d-spacing above the graph.
    if (VLDocument* document = doc()) {
        if (auto specs = document->plotSpecs()) {
            const double d = specs->dSpacingForX(xCursor_);
            // A position without a finite, positive spacing gets no read-out above the graph,
            // though the line and the x value stay.
            if (std::isfinite(d) && d > 0.0) {
                std::snprintf(text, sizeof text, "%.3f \u00c5", d);
                // The unit sign lies outside ASCII and takes more than one byte in UTF-8, so the
                // Latin-1 conversion used for the plain number above would not do here.
                label = QString::fromUtf8(text);
                painter.drawText(QPointF(px - metrics.horizontalAdvance(label) / 2, graphBounds_.top() - 3), label);
            }
        }
    }
    painter.restore();
}

void VLDiffractionView::drawRuler(QPainter& painter) {
    if (!ruler_->visible() || !drawingToScreen_) return;
    painter.save();
    painter.setPen(QPen(velmora::toQColor(ruler_->color()), 1.5));
    // The ends are stored in data units and converted at each paint, so the ruler stays with the
    // data when ranges or the logarithmic setting change.
    const QPointF a(pointForXValue(ruler_->minPos().x), pointForYValue(ruler_->minPos().y));
    const QPointF b(pointForXValue(ruler_->maxPos().x), pointForYValue(ruler_->maxPos().y));
    painter.drawLine(a, b);
    painter.restore();
}

void VLDiffractionView::drawZoomRect(QPainter& painter) {
    if (zoomRect_.width() == 0.0 && zoomRect_.height() == 0.0) return;
    // Dragging up or to the left gives negative sizes; normalizing makes left and top the smaller
    // edges, which the comparisons with the graph need.
    QRectF r = zoomRect_.normalized();
    const QRectF g = graphBounds_;
    if (g.left() > r.left()) r.setLeft(g.left());
    else if (r.right() > g.right()) r.setRight(g.right());
    if (g.top() > r.top()) r.setTop(g.top());
    else if (r.bottom() > g.bottom()) r.setBottom(g.bottom());
    painter.save();
    painter.setBrush(Qt::NoBrush);
    QPen halo(Qt::white, 3.0, Qt::CustomDashLine);
    // Qt measures dashes in pen widths: 4/3 of the 3 wide white pen and 4 of the 1 wide black pen
    // both come to 4 points, so the black dashes lie centred on the white ones and show on any
    // background.
    halo.setDashPattern({4.0 / 3.0, 4.0 / 3.0});
    painter.setPen(halo);
    painter.drawRect(r);
    QPen dash(Qt::black, 1.0, Qt::CustomDashLine);
    dash.setDashPattern({4.0, 4.0});
    painter.setPen(dash);
    painter.drawRect(r);
    painter.restore();
}

QPixmap VLDiffractionView::imageWithMagnification(double magnification, bool transparency) {
    const QSize size(qMax(1, qRound(width() * magnification)), qMax(1, qRound(height() * magnification)));
    QPixmap image(size);
    image.fill(transparency ? Qt::transparent : Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Layout is still done in view units and only the painter is scaled, so text and lines grow
    // with the picture: an 800 by 600 view at 2.5 gives 2000 by 1500 pixels. The cached screen
    // picture is not touched.
    painter.scale(magnification, magnification);
    drawingToScreen_ = false;
    updateGeometryForDrawing();
    // A transparent picture leaves out the graph background colour as well as the white.
    if (!transparency) fillContent(painter);
    drawSimulation(painter);
    drawingToScreen_ = true;
    return image;
}

QSizeF VLDiffractionView::previewSizeForGraphSize(QSizeF size) {
    if (!(size.height() > 0.0)) return {480.0, 480.0};
    // A 1000 by 400 graph has ratio 2.5, clamped to 2, and gives 640 by 320; 300 by 600 is raised
    // to 8/9 and gives about 427 by 480. Both formulas meet at 640 by 480 for a ratio of 4/3, so
    // the size does not jump there.
    const double r = std::clamp(size.width() / size.height(), 8.0 / 9.0, 2.0);
    if (r > 4.0 / 3.0) return {640.0, 640.0 / r};
    return {480.0 * r, 480.0};
}

QPixmap VLDiffractionView::previewImage() {
    QPixmap image = imageWithMagnification(1.0, false);
    if (image.isNull()) {
        image = QPixmap(64, 64);
        image.fill(Qt::yellow);
    }
    return VLAppDelegate::resizeImage(image, previewSizeForGraphSize(image.deviceIndependentSize()), 1.0, true,
                                      true);
}

// Null while no window controller is set; the drawing code tests for this and then skips what
// needs the document.
VLDocument* VLDiffractionView::doc() const {
    return windowController_ ? windowController_->doc() : nullptr;
}
