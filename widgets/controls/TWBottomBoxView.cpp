/*
 * Floats a box over a view by making it a child of that view and moving it to a computed corner.
 * Showing it adopts it into `parentView_`, places it from its current size and its siblings'
 * frames, then raises it. The subtitle form first sizes itself around its label and adds a
 * one-shot timer that ends in `hide`. Its `show` cancels a pending timer, so `startTimer` has to
 * come after `show`.
 */
#include "widgets/controls/TWBottomBoxView.h"

#include <QLabel>
#include <QPainter>

#include <cmath>

TWBottomBoxView::TWBottomBoxView(QWidget* parent) : QFrame(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoMousePropagation, true);
    setCursor(Qt::ArrowCursor);
    QFrame::hide();
}

QPointF TWBottomBoxView::placement(const QSizeF& parent, const QSizeF& box,
                                   const std::vector<QRectF>& others) {
    // Halves away from zero.
    const double x = std::round((parent.width() - box.width()) / 2.0);
    const double cx = parent.width() / 2.0;
    const double cy = parent.height() - (box.height() / 2.0 + 12.0);
    // In an 800 × 600 parent a 100 × 30 box would centre at (400, 573), its corner at (350, 558).
    // A small sibling centred at (410, 560) is within 30 both ways and sends it to (350, 12).
    for (const QRectF& f : others) {
        const bool small = f.width() < parent.width() || f.height() < box.height();
        const QPointF c = f.center();
        if (small && std::abs(c.x() - cx) < 30.0 && std::abs(c.y() - cy) < 30.0) return QPointF(x, 12.0);
    }
    return QPointF(x, parent.height() - 12.0 - box.height());
}

void TWBottomBoxView::show() {
    if (parentWidget() != parentView_ && parentView_) setParent(parentView_);
    reposition();
    QFrame::show();
    raise();
}

void TWBottomBoxView::hide() {
    QFrame::hide();
}

void TWBottomBoxView::toggleVisibility() {
    if (isVisible())
        hide();
    else
        show();
}

bool TWBottomBoxView::isVisible() const {
    // Tests the hidden flag, so the box counts as visible even while the window around it is not
    // yet on screen.
    return parentView_ && parentWidget() == parentView_ && !isHidden();
}

void TWBottomBoxView::reposition() {
    QWidget* parent = parentWidget();
    if (!parent) return;
    std::vector<QRectF> others;
    for (QWidget* w : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w != this && !w->isHidden()) others.push_back(QRectF(w->geometry()));
    move(placement(QSizeF(parent->size()), QSizeF(size()), others).toPoint());
}

TWSubtitleView::TWSubtitleView(QWidget* parent) : TWBottomBoxView(parent) {
    setObjectName("subtitleView");
    textField_ = new QLabel(this);
    // This offset is also the far margin: a 100 × 16 label gives a 124 × 28 box.
    textField_->move(12, 6);
}

TWSubtitleView::~TWSubtitleView() {
    stopTimer();
}

void TWSubtitleView::setString(const QString& text) {
    textField_->setText(text);
    update();
}

void TWSubtitleView::update() {
    // The label's new size sets the box's size, which `reposition` then reads, so the order has to
    // stay.
    textField_->adjustSize();
    resize(sizeAroundText(textField_->geometry()));
    reposition();
    // Qualified, since a plain `update()` would call this method again.
    QWidget::update();
}

void TWSubtitleView::startTimer() {
    // An earlier timer keeps running: it hides the view at its own time.
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        hide();
        timer->deleteLater();
    });
    timer->start(kHideMilliseconds);
    timer_ = timer;
}

void TWSubtitleView::stopTimer() {
    if (timer_) {
        timer_->stop();
        timer_->deleteLater();
    }
    timer_ = nullptr;
}

void TWSubtitleView::show() {
    stopTimer();
    TWBottomBoxView::show();
}

void TWSubtitleView::hide() {
    TWBottomBoxView::hide();
    stopTimer();
}

void TWSubtitleView::paintEvent(QPaintEvent*) {
    // A translucent fill in place of a blur behind the text.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.75f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
}
