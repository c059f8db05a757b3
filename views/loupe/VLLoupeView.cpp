#include "views/loupe/VLLoupeView.h"

#include "document/LoupeCommands.h"
#include "views/graph/GraphShadow.h"
#include "views/graph/VLGraphView.h"
#include "views/loupe/LoupeRules.h"
#include "views/loupe/LoupeShapes.h"
#include "views/loupe/VLLoupeWindow.h"
#include "views/ruler/UpPath.h"
#include "widgets/QtConversions.h"

#include <QApplication>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QWheelEvent>

#include <cmath>

using platform::Point;
using platform::Rect;

namespace {


QColor grey(double g, double a = 1.0) {
    return QColor::fromRgbF(float(g), float(g), float(g), float(a));
}

// Draws an image (y-down rows) into a rectangle of the y-up painter.
void drawUpright(QPainter& p, const QImage& image, const Rect& r) {
    p.save();
    p.translate(r.origin.x, r.origin.y + r.size.height);
    p.scale(1.0, -1.0);
    p.drawImage(QRectF(0.0, 0.0, r.size.width, r.size.height), image);
    p.restore();
}

} // namespace

VLLoupeView::VLLoupeView(VLLoupeWindow* window, VLGraphView* graphView)
    : QWidget(window), window_(window), graphView_(graphView) {
    setObjectName("loupeView");
    setAttribute(Qt::WA_AcceptTouchEvents, true);
    menuButton_ = new QToolButton(this);
    menuButton_->setObjectName("loupeMenuButton");
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    menuButton_->setStyleSheet("QToolButton { color: white; background: transparent; border: none; "
                               "font-size: 11px; text-align: right; padding-right: 4px; }"
                               "QToolButton::menu-indicator { image: none; width: 0px; }");
    auto* menu = new QMenu(menuButton_);
    menu->setObjectName("loupeMenu");
    for (const velmora::WindowCommand& c : velmora::loupeCommands()) {
        if (c.separatorBefore) menu->addSeparator();
        QAction* a = menu->addAction(QString::fromUtf8(c.title));
        a->setObjectName(QString::fromLatin1(c.action));
        a->setCheckable(c.checkable);
        const std::string action = c.action;
        connect(a, &QAction::triggered, this, [this, action] { window_->perform(action); });
    }
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { window_->validateMenu(*menu); });
    menuButton_->setMenu(menu);
    menuButton_->setText(velmora::toQString(velmora::loupeMagnificationTitle(magnification_)));
}

void VLLoupeView::setSquareLoupe(bool square) {
    squareLoupe_ = square;
    shadowImage_ = QImage();
    update();
}

// ---- where the lens stands -----------------------------------------------------------------------

QPointF VLLoupeView::globalCentre() const {
    return mapToGlobal(QPointF(width() / 2.0, height() / 2.0));
}

Point VLLoupeView::relativePosition() const {
    if (!graphView_) return {};
    const QPointF c = graphView_->mapFromGlobal(globalCentre());
    return {c.x(), graphView_->height() - c.y()};
}

Point VLLoupeView::graphViewCentre() const {
    if (!graphView_) return {};
    const Rect g = graphView_->graphBounds();
    return {g.origin.x + g.size.width / 2.0, g.origin.y + g.size.height / 2.0};
}

bool VLLoupeView::overGraph() const {
    if (!graphView_) return false;
    const Point c = relativePosition();
    return c.x >= 0.0 && c.y >= 0.0 && c.x <= graphView_->width() && c.y <= graphView_->height();
}

Rect VLLoupeView::boundsForDrawing() const {
    return velmora::loupeDrawingBounds({double(width()), double(height())});
}

QPainterPath VLLoupeView::innerShape() const {
    const Rect r = velmora::loupeInnerBounds({double(width()), double(height())});
    return squareLoupe_ ? velmora::loupeInnerSquare(r) : velmora::loupeInnerCircle(r);
}

bool VLLoupeView::innerShapeContains(QPointF p) const {
    return innerShape().contains(QPointF(p.x(), height() - p.y()));
}

// ---- changes -------------------------------------------------------------------------------------

void VLLoupeView::sendLoupeChangedNotification() {
    if (window_) window_->sendLoupeChanged();
}

void VLLoupeView::scaleMagnificationByAmount(double f) {
    const auto m = velmora::loupeScaledMagnification(magnification_, f);
    if (!m) return;
    magnification_ = *m;
    update();
    sendLoupeChangedNotification();
}

void VLLoupeView::scaleWindowSizeByAmount(double f) {
    window_->scaleSizeByAmount(f);
    sendLoupeChangedNotification();
}

void VLLoupeView::magnifyBy(double step) {
    scaleWindowSizeByAmount(1.0 + step);
}

void VLLoupeView::scrollWheelBy(double dy, bool inverted, bool shift) {
    const velmora::LoupeWheel w = velmora::loupeWheel(magnification_, dy, inverted, shift);
    if (w.ignored) return;
    if (w.resize) {
        isTouchZooming_ = false;
        scaleWindowSizeByAmount(w.factor);
    } else {
        isTouchZooming_ = true;
        scaleMagnificationByAmount(w.factor);
        update();
    }
}

void VLLoupeView::touchesEnded() {
    isTouchZooming_ = false;
    update();
}

// ---- events ----------------------------------------------------------------------------------------

void VLLoupeView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (innerShapeContains(event->position())) {
        // Ctrl keeps the magnified picture while the loupe is moved.
        isLensClicked_ = !event->modifiers().testFlag(Qt::ControlModifier);
        update();
    }
    window_->mouseDownAt(mapTo(window_, event->position()));
}

void VLLoupeView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) window_->mouseDraggedTo(mapTo(window_, event->position()));
}

void VLLoupeView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (isLensClicked_) {
        isLensClicked_ = false;
        update();
    }
}

void VLLoupeView::wheelEvent(QWheelEvent* event) {
    // Points of the scroll: a touchpad's pixels, or 10 for a wheel's notch.
    const double dy =
        !event->pixelDelta().isNull() ? event->pixelDelta().y() : event->angleDelta().y() / 12.0;
    if (event->modifiers().testFlag(Qt::ControlModifier)) {
        // Ctrl+wheel stands for a pinch: it resizes the loupe.
        if (dy != 0.0) magnifyBy(0.01 * (event->inverted() ? -dy : dy));
    } else {
        scrollWheelBy(dy, event->inverted(), event->modifiers().testFlag(Qt::ShiftModifier));
    }
    event->accept();
}

bool VLLoupeView::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::NativeGesture: {
        const auto* g = static_cast<QNativeGestureEvent*>(event);
        if (g->gestureType() == Qt::ZoomNativeGesture)
            magnifyBy(g->value());
        else if (g->gestureType() == Qt::EndNativeGesture)
            touchesEnded();
        return true;
    }
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        touchesEnded();
        return true;
    default:
        break;
    }
    return QWidget::event(event);
}

void VLLoupeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = 72, h = 18;
    const Rect r = velmora::loupeInnerBounds({double(width()), double(height())});
    // In the notch at the bottom-right, left of the grip.
    menuButton_->setGeometry(int(r.origin.x + r.size.width - 93.0), int(height() - r.origin.y - 20.0), w, h);
}

// ---- drawing --------------------------------------------------------------------------------------------

void VLLoupeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    draw(painter);
}

QImage VLLoupeView::renderImage() {
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter);
    return image;
}

void VLLoupeView::draw(QPainter& painter) {
    const QPointF centre = globalCentre();
    if (centre != saveGlobalCentre_) {
        isTouchZooming_ = false;
        saveGlobalCentre_ = centre;
    }
    magnification_ = velmora::clampedLoupeMagnification(magnification_);
    if (!window_->showLoupe()) return;
    if (!shadowImage_.isNull() && shadowImage_.width() != width()) shadowImage_ = QImage();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(0.0, height());
    painter.scale(1.0, -1.0);
    const Rect b = boundsForDrawing();
    const Rect r = velmora::loupeInnerBounds({double(width()), double(height())});
    const QPainterPath outer =
        squareLoupe_ ? velmora::loupeOuterSquare(b) : velmora::loupeOuterCircleShape(b);
    const QPainterPath inner = innerShape();
    drawFrame(painter, outer, inner);
    if (overGraph() && !isLensClicked_) drawContent(painter, inner, r);
}

void VLLoupeView::drawFrame(QPainter& painter, const QPainterPath& outer, const QPainterPath& inner) {
    const Rect b = boundsForDrawing();
    painter.save();
    QPainterPath ring = outer;
    ring.setFillRule(Qt::OddEvenFill);
    ring.addPath(inner);
    QLinearGradient gradient(QPointF(0.0, b.origin.y + b.size.height), QPointF(0.0, b.origin.y));
    gradient.setColorAt(0.0, grey(0.8));
    gradient.setColorAt(1.0, grey(0.4));
    painter.fillPath(ring, gradient);
    painter.setPen(QPen(grey(0.15, 0.75), 0.5));
    painter.drawPath(ring);
    painter.restore();

    painter.save();
    QPainterPath tinted = inner;
    QPainterPath window;
    const bool showWindow = isLensClicked_ && overGraph() && magnification_ > 1.0;
    if (showWindow) {
        // Through this window the graph shows unmagnified: what the lens magnifies.
        const QRectF ib = inner.boundingRect();
        const double k = 1.0 / magnification_;
        QTransform t;
        t.translate(ib.center().x(), ib.center().y());
        t.scale(k, k);
        t.translate(-ib.center().x(), -ib.center().y());
        window = t.map(inner);
        tinted.setFillRule(Qt::OddEvenFill);
        tinted.addPath(window);
    }
    painter.fillPath(tinted, QColor(0, 0, 0, isLensClicked_ ? 64 : 128));
    if (showWindow) {
        painter.setPen(QPen(Qt::white, 3.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(window);
    }
    painter.restore();
    drawScale(painter);
}

void VLLoupeView::drawContent(QPainter& painter, const QPainterPath& inner, const Rect& innerBounds) {
    painter.save();
    painter.setClipPath(inner, Qt::IntersectClip);
    const QRectF ib = inner.boundingRect();
    const Rect bounds{{ib.x(), ib.y()}, {ib.width(), ib.height()}};
    if (graphView_) {
        const QImage image = graphView_->imageWithMagnification(magnification_, relativePosition(), bounds);
        if (!image.isNull()) drawUpright(painter, image, bounds);
    }
    if (shadowImage_.isNull()) shadowImage_ = shadowImage(inner);
    drawUpright(painter, shadowImage_, {{0.0, 0.0}, {double(width()), double(height())}});
    painter.restore();
    (void)innerBounds;
    if (isTouchZooming_) drawMagnification(painter);
}

QImage VLLoupeView::shadowImage(const QPainterPath& inner) {
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(0.0, height());
    p.scale(1.0, -1.0);
    QPainterPath surround;
    surround.setFillRule(Qt::OddEvenFill);
    const QRectF all(0.0, 0.0, width(), height());
    if (squareLoupe_)
        surround.addRect(all.adjusted(-100.0, -100.0, 100.0, 100.0));
    else
        surround.addEllipse(all.adjusted(-50.0, -50.0, 50.0, 50.0));
    surround.addPath(inner);
    velmora::drawWithShadow(p, all, 0.0, -20.0, 50.0, QColor::fromRgbF(0.0f, 0.0f, 0.1f, 0.25f),
                            [&](QPainter& q) { q.fillPath(surround, Qt::black); });
    return image;
}

void VLLoupeView::drawScale(QPainter& painter) {
    const QString title = velmora::toQString(velmora::loupeMagnificationTitle(magnification_));
    menuButton_->setVisible(window_->showLoupe());
    if (menuButton_->text() != title) menuButton_->setText(title);
    const Rect b = boundsForDrawing();
    const double right = b.origin.x + b.size.width, bottom = b.origin.y;
    painter.save();
    painter.setPen(QPen(grey(0.75), 1.0));
    for (int i = 0; i < 3; ++i)
        painter.drawLine(QLineF(right - 12.0 - 4.0 * i, bottom + 6.0, right - 6.0, bottom + 12.0 + 4.0 * i));
    painter.restore();
}

void VLLoupeView::drawMagnification(QPainter& painter) {
    const QString text = velmora::toQString(velmora::loupeMagnificationTitle(magnification_));
    QFont font = QApplication::font();
    font.setPointSizeF(12.0);
    const QFontMetricsF fm(font);
    const double tw = fm.horizontalAdvance(text), th = fm.height();
    const Rect b = boundsForDrawing();
    const double cx = b.origin.x + b.size.width / 2.0, cy = b.origin.y + b.size.height / 2.0;
    const double w = 1.5 * tw, h = 1.5 * th;
    QPainterPath box;
    box.moveTo(cx - w / 2.0, cy);
    velmora::appendRoundedCorner(box, {cx - w / 2.0, cy + h / 2.0}, {cx + w / 2.0, cy + h / 2.0}, 8.0);
    velmora::appendRoundedCorner(box, {cx + w / 2.0, cy + h / 2.0}, {cx + w / 2.0, cy - h / 2.0}, 8.0);
    velmora::appendRoundedCorner(box, {cx + w / 2.0, cy - h / 2.0}, {cx - w / 2.0, cy - h / 2.0}, 8.0);
    velmora::appendRoundedCorner(box, {cx - w / 2.0, cy - h / 2.0}, {cx - w / 2.0, cy + h / 2.0}, 8.0);
    box.closeSubpath();
    painter.fillPath(box, grey(0.25));
    painter.save();
    painter.translate(cx - tw / 2.0, cy - th / 2.0);
    painter.scale(1.0, -1.0);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QPointF(0.0, -fm.descent()), text);
    painter.restore();
}
