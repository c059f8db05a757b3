#include "panes/smallcontrols/TWBasicPopoverButton.h"

#include <QPainter>
#include <QScreen>

TWBasicPopoverButton::TWBasicPopoverButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {}

void TWBasicPopoverButton::connectDefaultAction() {
    if (receivers(SIGNAL(clicked(bool))) > 0) return;
    connect(this, &QPushButton::clicked, this, [this] { showPopover(); });
}

void TWBasicPopoverButton::showPopover() {
    if (!popover_) return;
    // A detached popover is a window of its own: the click closes it.
    if (popover_->isVisible() && popover_->windowType() != Qt::Popup) {
        popover_->close();
        return;
    }
    popover_->setWindowFlag(Qt::Popup, true);
    popover_->adjustSize();
    const QSize size = popover_->sizeHint();
    QPoint at = mapToGlobal(QPoint((width() - size.width()) / 2, -size.height()));
    const QScreen* s = screen();
    if (s && at.y() < s->availableGeometry().top()) at.setY(mapToGlobal(QPoint(0, height())).y());
    popover_->move(at);
    popover_->show();
}

std::array<QPointF, 3> TWStandardPopoverButton::dropDownArrow(const QRectF& bounds) {
    // y grows downward, so the middle point 3 below the ends makes a "v".
    const double x0 = bounds.right() - 18.0;
    const double y0 = bounds.center().y() - 2.0;
    return {QPointF(x0, y0), QPointF(x0 + 3.0, y0 + 3.0), QPointF(x0 + 6.0, y0)};
}

void TWStandardPopoverButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::ButtonText), 1.0);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    const auto points = dropDownArrow(QRectF(rect()));
    painter.drawPolyline(points.data(), 3);
}
