/*
 * Paints a stored colour as a button face, square or round, and turns colours into swatch pixmaps.
 * `setColor` stores the colour and asks for a repaint; the paint methods then read `color_` and
 * take the frame's grey from `frameColor`, which depends on whether the button is enabled.
 */
#include "widgets/controls/TWColorButton.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

QPixmap TWColorButtonTransformer::imageWithColor(const QColor& color) {
    QPixmap image(32, 32);
    image.fill(color);
    return image;
}

QVariant TWColorButtonTransformer::transformedValue(const QVariant& value) {
    // A missing value stays missing, apart from an unsupported type, which gives "?".
    if (!value.isValid() || value.isNull()) return QVariant();
    if (value.metaType().id() == QMetaType::QColor) return imageWithColor(value.value<QColor>());
    return QStringLiteral("?");
}

TWColorButton::TWColorButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void TWColorButton::setColor(const QColor& color) {
    color_ = color;
    setToolTip(toolTip());
    update();
}

QColor TWColorButton::frameColor() const {
    return isEnabled() ? QColor(64, 64, 64) : QColor::fromRgbF(0.85f, 0.85f, 0.85f);
}

void TWColorButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF bounds(rect());
    // The swatch inside a white ring and a grey frame.
    painter.fillRect(bounds.adjusted(2, 2, -2, -2), color_);
    // Half-point insets centre the one-point lines on pixels: the frame on pixel 0, the focus ring
    // on 1, the white ring on 2, over the swatch's edge.
    painter.setPen(QPen(Qt::white, 1.0));
    painter.drawRect(bounds.adjusted(2.5, 2.5, -2.5, -2.5));
    painter.setPen(QPen(frameColor(), 1.0));
    painter.drawRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5));
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.0));
        painter.drawRect(bounds.adjusted(1.5, 1.5, -1.5, -1.5));
    }
}

void TWRoundColorButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double side = std::min(width(), height());
    // The largest centred square keeps the circle round: a 30 × 22 button gives a square 22 wide
    // starting at x = 4.
    const QRectF square((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(square.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setBrush(color_);
    painter.drawEllipse(square.adjusted(2.5, 2.5, -2.5, -2.5));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(frameColor(), 1.0));
    painter.drawEllipse(square.adjusted(1, 1, -1, -1));
}
