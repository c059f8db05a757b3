#include "views/ruler/VLRuler.h"

#include "views/graph/GraphRules.h"
#include "views/graph/GraphShadow.h"
#include "views/graph/VLGraphView.h"
#include "views/ruler/UpPath.h"
#include "widgets/QtConversions.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>
#include <cmath>

using platform::Point;
using platform::Rect;

namespace {

constexpr double kMinimumWidth = 20.0; // points between the ends
constexpr double kResetWidth = 160.0;
constexpr double kHalfHeight = 40.0, kEndMargin = 25.0, kHoleDiameter = 18.0;

bool contains(const Rect& r, Point p) {
    return r.size.width > 0.0 && r.size.height > 0.0 && p.x >= r.origin.x &&
           p.x <= r.origin.x + r.size.width && p.y >= r.origin.y && p.y <= r.origin.y + r.size.height;
}

double right(const Rect& r) {
    return r.origin.x + r.size.width;
}
double top(const Rect& r) {
    return r.origin.y + r.size.height;
}

QColor qcolor(const platform::Color& c) {
    return velmora::toQColor(c);
}

// Text with its line box's bottom-left corner at an upward point.
void drawUpText(QPainter& p, const QString& text, const QFont& font, const QColor& colour, Point origin) {
    const QFontMetricsF fm(font);
    p.save();
    p.translate(origin.x, origin.y);
    p.scale(1.0, -1.0);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QPointF(0.0, -fm.descent()), text);
    p.restore();
}

QPainterPath roundedRect(const Rect& r, double radius) {
    QPainterPath path;
    const double x0 = r.origin.x, y0 = r.origin.y, x1 = right(r), y1 = top(r);
    path.moveTo(x0, (y0 + y1) / 2.0);
    velmora::appendRoundedCorner(path, {x0, y1}, {x1, y1}, radius);
    velmora::appendRoundedCorner(path, {x1, y1}, {x1, y0}, radius);
    velmora::appendRoundedCorner(path, {x1, y0}, {x0, y0}, radius);
    velmora::appendRoundedCorner(path, {x0, y0}, {x0, y1}, radius);
    path.closeSubpath();
    return path;
}

} // namespace

VLRuler::VLRuler(VLGraphView* graphView) : graphView_(graphView) {
    updateColors();
}

double VLRuler::xScale() const {
    return graphView_ ? graphView_->xScale() : 0.0;
}

Point VLRuler::toView(Point data) const {
    return graphView_ ? graphView_->convertPointToViewCoordinates(data) : Point{};
}

// ---- geometry ---------------------------------------------------------------------------------------

Rect VLRuler::rulerRect() const {
    const Point a = toView(minPos_), b = toView(maxPos_);
    return {{a.x - kEndMargin, a.y - kHalfHeight}, {b.x - a.x + 2.0 * kEndMargin, 2.0 * kHalfHeight}};
}

Rect VLRuler::leftCursorHotRect() const {
    if (!graphView_) return {};
    const double x = graphView_->pointForXValue(minPos_.x).x;
    if (showCursors_) {
        const Rect g = graphView_->graphBounds();
        return {{x - 5.0, g.origin.y}, {10.0, g.size.height}};
    }
    return {{x - 5.0, rulerRect().origin.y}, {10.0, 2.0 * kHalfHeight}};
}

Rect VLRuler::rightCursorHotRect() const {
    if (!graphView_) return {};
    const double x = graphView_->pointForXValue(maxPos_.x).x;
    if (showCursors_) {
        const Rect g = graphView_->graphBounds();
        return {{x - 5.0, g.origin.y}, {10.0, g.size.height}};
    }
    return {{x - 5.0, rulerRect().origin.y}, {10.0, 2.0 * kHalfHeight}};
}

Rect VLRuler::sideCursorHotRect() const {
    if (!graphView_) return {};
    const double midY = toView(minPos_).y;
    const Rect g = graphView_->graphBounds();
    return {{g.origin.x, midY - 5.0}, {showCursors_ ? g.size.width : 0.0, 10.0}};
}

// ---- mouse ---------------------------------------------------------------------------------------------

bool VLRuler::clickedAtPoint(Point p) {
    clearDragging();
    if (!visible_) return false;
    const Rect body = rulerRect();
    if (contains(body, p)) {
        dragged_ = true;
        dragOffset_ = {p.x - (body.origin.x + body.size.width / 2.0),
                       p.y - (body.origin.y + body.size.height / 2.0)};
    } else if (contains(leftCursorHotRect(), p)) {
        leftCursorDragged_ = true;
    } else if (contains(rightCursorHotRect(), p)) {
        rightCursorDragged_ = true;
    } else if (contains(sideCursorHotRect(), p)) {
        sideCursorDragged_ = true;
    }
    return isDragging();
}

void VLRuler::dragToPoint(Point p) {
    if (!graphView_) return;
    const Point target =
        graphView_->convertPointFromViewCoordinates({p.x - dragOffset_.width, p.y - dragOffset_.height});
    const double dx = target.x - (minPos_.x + maxPos_.x) / 2.0;
    const double dy = target.y - (minPos_.y + maxPos_.y) / 2.0;
    minPos_ = {minPos_.x + dx, minPos_.y + dy};
    maxPos_ = {maxPos_.x + dx, maxPos_.y + dy};
    sendRulerChangedNotification();
}

void VLRuler::dragLeftCursorToPoint(Point p) {
    if (!graphView_) return;
    minPos_.x = graphView_->xValueForPoint(p);
    const double s = xScale();
    if (s > 0.0 && (maxPos_.x - minPos_.x) * s < kMinimumWidth) maxPos_.x = minPos_.x + kMinimumWidth / s;
    sendRulerChangedNotification();
}

void VLRuler::dragRightCursorToPoint(Point p) {
    if (!graphView_) return;
    maxPos_.x = graphView_->xValueForPoint(p);
    const double s = xScale();
    if (s > 0.0 && (maxPos_.x - minPos_.x) * s < kMinimumWidth) minPos_.x = maxPos_.x - kMinimumWidth / s;
    sendRulerChangedNotification();
}

void VLRuler::dragSideCursorToPoint(Point p) {
    if (!graphView_) return;
    const double y = graphView_->yValueForPoint(p);
    minPos_.y = maxPos_.y = y;
    sendRulerChangedNotification();
}

bool VLRuler::dragGrabbedPartToPoint(Point p) {
    if (!visible_) return false;
    if (dragged_)
        dragToPoint(p);
    else if (leftCursorDragged_)
        dragLeftCursorToPoint(p);
    else if (rightCursorDragged_)
        dragRightCursorToPoint(p);
    else if (sideCursorDragged_)
        dragSideCursorToPoint(p);
    else
        return false;
    return true;
}

void VLRuler::clearDragging() {
    dragged_ = leftCursorDragged_ = rightCursorDragged_ = sideCursorDragged_ = false;
    dragOffset_ = {};
}

std::optional<Qt::CursorShape> VLRuler::cursorShapeAtPoint(Point p) const {
    if (!visible_) return std::nullopt;
    if (contains(rulerRect(), p)) return Qt::ArrowCursor;
    if (contains(leftCursorHotRect(), p) || contains(rightCursorHotRect(), p)) return Qt::SizeHorCursor;
    if (contains(sideCursorHotRect(), p)) return Qt::SizeVerCursor;
    return std::nullopt;
}

bool VLRuler::containsMouse(Point p) {
    const auto shape = cursorShapeAtPoint(p);
    if (!shape) return false;
    if (graphView_) graphView_->setCursor(*shape);
    return true;
}

// ---- commands --------------------------------------------------------------------------------------------

void VLRuler::moveByXAmount(double dx, double dy) {
    minPos_ = {minPos_.x + dx, minPos_.y + dy};
    maxPos_ = {maxPos_.x + dx, maxPos_.y + dy};
    sendRulerChangedNotification();
}

void VLRuler::moveDownByHalf() {
    clearDragging();
    const double y = 0.5 * minPos_.y;
    minPos_.y = maxPos_.y = y;
    sendRulerChangedNotification();
}

std::string VLRuler::widthText() const {
    return velmora::rulerWidthClipboardText(maxPos_.x - minPos_.x);
}

std::string VLRuler::heightText() const {
    return velmora::rulerHeightClipboardText(maxPos_.y);
}

void VLRuler::copyWidth() const {
    copyStringToClipboard(widthText());
}

void VLRuler::copyHeight() const {
    copyStringToClipboard(heightText());
}

void VLRuler::copyStringToClipboard(const std::string& text) {
    if (QClipboard* clipboard = QApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(velmora::toQString(text));
    }
}

void VLRuler::reset() {
    const double s = xScale();
    if (!graphView_ || s == 0.0) return;
    const double c = (graphView_->xMin() + graphView_->xMax()) / 2.0;
    const double level = (graphView_->yMin() + graphView_->yMax()) / 2.0;
    minPos_ = {c - kResetWidth / 2.0 / s, level};
    maxPos_ = {c + kResetWidth / 2.0 / s, level};
    clearDragging();
    sendRulerChangedNotification();
}

bool VLRuler::verifySizeAndPosition() {
    if (!graphView_) return false;
    const Point oldMin = minPos_, oldMax = maxPos_;
    const double s = xScale();
    const auto quietReset = [&] {
        if (s == 0.0) return;
        const double c = (graphView_->xMin() + graphView_->xMax()) / 2.0;
        const double level = (graphView_->yMin() + graphView_->yMax()) / 2.0;
        minPos_ = {c - kResetWidth / 2.0 / s, level};
        maxPos_ = {c + kResetWidth / 2.0 / s, level};
        clearDragging();
    };
    if (minPos_.x == maxPos_.x) {
        quietReset();
    } else {
        const double w = (maxPos_.x - minPos_.x) * s;
        if (w < kMinimumWidth || w > graphView_->graphBounds().size.width) quietReset();
        const double xMin = graphView_->xMin(), xMax = graphView_->xMax();
        if (xMin > minPos_.x) {
            const double d = xMin - minPos_.x;
            minPos_.x += d;
            maxPos_.x += d;
        } else if (maxPos_.x > xMax) {
            const double d = maxPos_.x - xMax;
            minPos_.x -= d;
            maxPos_.x -= d;
        }
    }
    if (graphView_->yMin() > minPos_.y)
        minPos_.y = maxPos_.y = graphView_->yMin();
    else if (maxPos_.y > graphView_->yMax())
        minPos_.y = maxPos_.y = graphView_->yMax();
    return minPos_ != oldMin || maxPos_ != oldMax;
}

void VLRuler::sendRulerChangedNotification() const {
    if (graphView_) graphView_->sendRulerChangedNotification();
}

// ---- colours ---------------------------------------------------------------------------------------

platform::Color VLRuler::backgroundColor() const {
    if (graphView_ && graphView_->showGraphBackground()) return graphView_->graphBackgroundColor();
    const QPalette palette = graphView_ ? graphView_->palette() : QPalette();
    return velmora::fromQColor(palette.color(QPalette::Window));
}

void VLRuler::updateColors() {
    const platform::Color background = backgroundColor();
    cursorColors_ = velmora::rulerCursorColors(background);
    tickColor_ = velmora::rulerTickColor(color_, background);
}

bool VLRuler::defineGradients() {
    const velmora::HSBA c = velmora::toHSBA(color_);
    if (gradientsBuilt_ && c == saved_) return false;
    saved_ = c;
    gradientsBuilt_ = true;
    clearDragging();
    return true;
}

// ---- drawing ---------------------------------------------------------------------------------------------

void VLRuler::draw(QPainter& painter) {
    if (!visible_ || !graphView_ || !graphView_->isDrawingToScreen()) return;
    // A ruler left outside the visible range is brought back; the settings
    // hear of it once the drawing is over.
    if (verifySizeAndPosition()) {
        QPointer<VLGraphView> view = graphView_;
        const platform::Point lo = minPos_, hi = maxPos_;
        QMetaObject::invokeMethod(
            graphView_.data(),
            [view, lo, hi, this] {
                if (view && minPos_ == lo && maxPos_ == hi) sendRulerChangedNotification();
            },
            Qt::QueuedConnection);
    }
    updateColors();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (showCursors_) {
        drawLeftCursor(painter);
        drawRightCursor(painter);
        drawSideCursor(painter);
    }
    drawContent(painter);
    painter.restore();
}

void VLRuler::drawCursorLine(QPainter& painter, Point from, Point to, const platform::Color& color) {
    const QLineF line(from.x, from.y, to.x, to.y);
    if (line.length() == 0.0) return;
    // A light line under a soft shadow, then the dashed line in the cursor colour.
    const QColor under = graphView_->palette().color(QPalette::Window);
    const QRectF area = QRectF(line.p1(), line.p2()).normalized().adjusted(-8.0, -8.0, 8.0, 8.0);
    velmora::drawWithShadow(painter, area, 0.0, -2.5, 5.0, QColor(0, 0, 0, 64), [&](QPainter& p) {
        p.setPen(QPen(under, 1.0));
        p.drawLine(line);
    });
    QPen pen(qcolor(color), 1.0);
    pen.setDashPattern({6.0, 2.0});
    pen.setDashOffset(0.0);
    painter.setPen(pen);
    painter.drawLine(line);
}

void VLRuler::drawLeftCursor(QPainter& painter) {
    const double x = minPos_.x;
    if (x < graphView_->xMin() || x > graphView_->xMax()) return;
    const Rect g = graphView_->graphBounds();
    const double vx = graphView_->pointForXValue(x).x;
    drawCursorLine(painter, {vx, g.origin.y}, {vx, top(g)}, cursorColors_.left);
    graphView_->drawCursorTextBelowPoint(velmora::rulerCursorText(x, graphView_->xAxisUnits().value_or("")),
                                         {vx, g.origin.y});
}

void VLRuler::drawRightCursor(QPainter& painter) {
    const double x = maxPos_.x;
    if (x < graphView_->xMin() || x > graphView_->xMax()) return;
    const Rect g = graphView_->graphBounds();
    const double vx = graphView_->pointForXValue(x).x;
    drawCursorLine(painter, {vx, g.origin.y}, {vx, top(g)}, cursorColors_.right);
    graphView_->drawCursorTextBelowPoint(velmora::rulerCursorText(x, graphView_->xAxisUnits().value_or("")),
                                         {vx, g.origin.y});
}

void VLRuler::drawSideCursor(QPainter& painter) {
    const Rect g = graphView_->graphBounds();
    const double midY = toView(minPos_).y;
    drawCursorLine(painter, {g.origin.x, midY}, {right(g), midY}, cursorColors_.side);
    const double value = graphView_->yValueForPoint({g.origin.x, midY});
    graphView_->drawCursorTextLeftOfPoint(velmora::rulerLevelText(value), {g.origin.x, midY});
}

void VLRuler::drawContent(QPainter& painter) {
    const Rect body = rulerRect();
    if (body.size.width - 2.0 * kEndMargin < kMinimumWidth) return;
    const double s = xScale();
    if (s == 0.0) return;
    const double left = body.origin.x, bottom = body.origin.y, rightX = right(body), topY = top(body);
    const double midY = bottom + kHalfHeight;
    const double centreX = left + body.size.width / 2.0;
    const double lx = graphView_->pointForXValue(minPos_.x).x, rx = graphView_->pointForXValue(maxPos_.x).x;

    // The body with two round holes through which the graph shows.
    QPainterPath bodyPath;
    bodyPath.setFillRule(Qt::OddEvenFill);
    bodyPath.addRect(QRectF(left, bottom, body.size.width, body.size.height));
    QPainterPath circles;
    for (const double x : {lx, rx}) {
        QPainterPath circle;
        velmora::appendArc(circle, {x, midY}, kHoleDiameter / 2.0, 0.0, 360.0);
        circle.closeSubpath();
        circles.addPath(circle);
    }
    bodyPath.addPath(circles);

    // The shadow alone: outside the body and inside the holes.
    {
        QPainterPath frame;
        frame.addRect(QRectF(0.0, 0.0, graphView_->width(), graphView_->height()));
        QPainterPath solid;
        solid.addRect(QRectF(left, bottom, body.size.width, body.size.height));
        const QPainterPath clip = frame.subtracted(solid.subtracted(circles));
        painter.save();
        painter.setClipPath(clip, Qt::IntersectClip);
        velmora::drawWithShadow(
            painter, QRectF(left, bottom, body.size.width, body.size.height).adjusted(-30, -30, 30, 30), 0.0,
            -8.0, 12.0, QColor(0, 0, 0, 64),
            [&](QPainter& p) { p.fillPath(bodyPath, QColor(128, 128, 128)); });
        painter.restore();
    }

    painter.save();
    defineGradients();
    // Gradient from the top (first stop) downwards.
    QLinearGradient gradient(QPointF(centreX, topY), QPointF(centreX, bottom));
    for (const velmora::GradientStop& stop : velmora::rulerBodyStops(saved_))
        gradient.setColorAt(stop.location, qcolor(velmora::fromHSBA(stop.color)));
    painter.fillPath(bodyPath, gradient);
    QLinearGradient side(QPointF(centreX, topY), QPointF(centreX, bottom));
    for (const velmora::GradientStop& stop : velmora::rulerSideStops(saved_))
        side.setColorAt(stop.location, qcolor(velmora::fromHSBA(stop.color)));
    painter.fillRect(QRectF(left, bottom, 1.0, body.size.height), side);
    painter.fillRect(QRectF(rightX - 1.0, bottom, 1.0, body.size.height), side);

    // Graduations along the top from the left end, and the same turned
    // through the body's centre along the bottom from the right end.
    const double major = velmora::axisInterval(graphView_->xMax() - graphView_->xMin(), s);
    const double middle = velmora::subDivide(major, s, 40);
    const double fine = velmora::subDivide(middle, s, 5);
    const double xEnd = rightX - 3.0;
    QPainterPath ticks;
    const double lengths[3] = {6.0, 9.0, 12.0};
    const double intervals[3] = {fine, middle, major};
    for (int i = 0; i < 3; ++i) {
        const double step = intervals[i] * s;
        if (!(step > 2.0)) continue;
        for (double x = lx; x < xEnd; x += step) {
            ticks.moveTo(x, topY);
            ticks.lineTo(x, topY - lengths[i]);
        }
    }
    const QColor tick = qcolor(tickColor_);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(tick, 1.0));
    painter.drawPath(ticks);
    QTransform turn;
    turn.translate(2.0 * centreX, 2.0 * midY);
    turn.rotate(180.0);
    painter.drawPath(turn.map(ticks));

    // Labels: distances from the left end along the top, from the right end along the bottom.
    QFont font = graphView_->font();
    if (const auto& attributes = graphView_->textAttributes(); attributes && !attributes->fontName.empty())
        font.setFamily(velmora::toQString(attributes->fontName));
    font.setPointSizeF(11.0);
    const QFontMetricsF fm(font);
    const auto textWidth = [&](const std::string& t) { return fm.horizontalAdvance(velmora::toQString(t)); };
    const double width = maxPos_.x - minPos_.x;
    const double interval = velmora::rulerLabelledInterval({fine, middle, major}, s, width, textWidth);
    if (interval > 0.0) {
        const std::string format = velmora::rulerLabelFormat(interval);
        const double spacing = interval * s;
        double v = 0.0, x = lx, x2 = rx;
        for (int guard = 0; x < xEnd && guard < 10000; ++guard) {
            const QString text = velmora::toQString(velmora::formatRulerLabel(format, v));
            const double tw = fm.horizontalAdvance(text), th = fm.height();
            if (x + tw / 2.0 > xEnd) break;
            drawUpText(painter, text, font, tick, {x - tw / 2.0, topY - 12.0 - 0.9 * th});
            drawUpText(painter, text, font, tick, {x2 - tw / 2.0, bottom + 12.0});
            v += interval;
            x += spacing;
            x2 -= spacing;
        }
    }

    // Centre mark, wedges at the ends joined by the dimension line, read-out.
    const QColor dark(0, 0, 128, 255), light(0, 0, 128, 128);
    QPen dashed(light, 1.0);
    dashed.setDashPattern({2.0, 2.0});
    const QLineF centreMark(centreX, midY - 0.17 * body.size.height, centreX, midY + 0.17 * body.size.height);
    if (dragged_) {
        painter.setPen(dashed);
        painter.drawLine(centreMark);
        painter.restore();
        return;
    }
    painter.setPen(QPen(dark, 1.0));
    painter.drawLine(centreMark);
    QPainterPath dimension;
    dimension.moveTo(lx, midY);
    velmora::appendArc(dimension, {lx, midY}, 9.0, 335.0, 385.0);
    dimension.lineTo(lx, midY);
    dimension.lineTo(rx, midY);
    velmora::appendArc(dimension, {rx, midY}, 9.0, 155.0, 205.0);
    dimension.lineTo(rx, midY);
    painter.setBrush(dark);
    painter.drawPath(dimension);
    painter.setBrush(Qt::NoBrush);
    if (!showCursors_) {
        painter.setPen(dashed);
        painter.drawLine(QLineF(left, midY, lx, midY));
        painter.drawLine(QLineF(rightX, midY, rx, midY));
        painter.drawLine(QLineF(lx, bottom, lx, topY));
        painter.drawLine(QLineF(rx, bottom, rx, topY));
    }
    const QString readout =
        velmora::toQString(velmora::rulerWidthReadout(width, graphView_->xAxisUnits().value_or("")));
    const double tw = fm.horizontalAdvance(readout), th = fm.height();
    const double h = 1.4 * 11.0, r = h / 2.0;
    const Point origin{centreX - tw / 2.0, midY - th / 2.0};
    const QPainterPath box = roundedRect({{origin.x - r, midY - r}, {tw + 2.0 * r, h}}, r);
    painter.setPen(QPen(dark, 1.0));
    painter.setBrush(dark);
    painter.drawPath(box);
    drawUpText(painter, readout, font, Qt::white, origin);
    painter.restore();
}
