/*
 * Draws checkable tab buttons from a small set of colours derived from the palette.
 * `TWTabButtonCell` turns the pressed, checked and window-active states into a fill, a title
 * colour or an image tint, and `TWTabButton` passes in its current state when painting. The cell
 * is a cached copy, rebuilt when the palette or theme changes. An image-only tab shows its state
 * through the tint, a titled one through the capsule and title colour.
 */
#include "widgets/controls/TWTabButton.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace {

// Linear mix, where 0 gives `a` and 1 gives `b`: black towards white at 0.35 gives a grey of 0.35.
// Alpha is not mixed, so the result is opaque.
QColor blend(const QColor& a, const QColor& b, double fraction) {
    return QColor::fromRgbF(static_cast<float>(a.redF() * (1 - fraction) + b.redF() * fraction),
                            static_cast<float>(a.greenF() * (1 - fraction) + b.greenF() * fraction),
                            static_cast<float>(a.blueF() * (1 - fraction) + b.blueF() * fraction));
}

} // namespace

TWTabButtonCell TWTabButtonCell::fromPalette(const QPalette& palette) {
    TWTabButtonCell c;
    // Taken from the active group, so the accent does not depend on the window's state;
    // `bezelColor` handles inactive windows itself.
    c.buttonOnColor = palette.color(QPalette::Active, QPalette::Highlight);
    c.buttonOffColor = palette.color(QPalette::Window);
    // The selected-control colour: the accent drawn towards the window.
    c.buttonHiliteColor = blend(c.buttonOnColor, c.buttonOffColor, 0.35);
    c.textColor = blend(palette.color(QPalette::WindowText), c.buttonOffColor, 0.35);
    c.textHiliteColor = Qt::white;
    return c;
}

std::optional<QColor> TWTabButtonCell::bezelColor(bool imageOnly, bool highlighted, bool on,
                                                  bool windowActive) const {
    if (imageOnly) return std::nullopt;
    // Pressed is tested before on or off, so an off tab also gets a capsule while held down.
    if (highlighted) return buttonHiliteColor;
    if (!on) return std::nullopt;
    return windowActive ? buttonOnColor : buttonHiliteColor;
}

std::optional<QColor> TWTabButtonCell::imageTint(bool imageOnly, bool highlighted, bool on) const {
    if (!imageOnly) return std::nullopt;
    if (highlighted) return buttonHiliteColor;
    if (on) return buttonOnColor;
    return std::nullopt;
}

QPixmap tintedPixmap(const QPixmap& image, const QColor& color) {
    QPixmap result(image.size());
    result.setDevicePixelRatio(image.devicePixelRatio());
    // A new pixmap's contents are undefined, so it is cleared before drawing.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.drawPixmap(0, 0, image);
    // SourceIn keeps the image's alpha and takes the colour from the fill: a half-transparent edge
    // pixel stays half transparent, and empty areas stay empty.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), color);
    return result;
}

TWTabButton::TWTabButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setCheckable(true);
    // Checking one tab does not uncheck its siblings; a group that needs a single choice must see
    // to that itself.
    setAutoExclusive(false);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    cell_ = TWTabButtonCell::fromPalette(palette());
}

void TWTabButton::setImageOnly(bool imageOnly) {
    imageOnly_ = imageOnly;
    updateGeometry();
    update();
}

QSize TWTabButton::sizeHint() const {
    const QFontMetrics metrics(font());
    if (imageOnly_) return QSize(iconSize().width() + 16, std::max(iconSize().height() + 8, 26));
    // A title 60 wide in a font 20 high gives 80 × 30; lower fonts stop at the minimum height of
    // 26.
    return QSize(metrics.horizontalAdvance(text()) + 20, std::max(metrics.height() + 10, 26));
}

void TWTabButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange ||
        event->type() == QEvent::ThemeChange)
        cell_ = TWTabButtonCell::fromPalette(palette());
    QAbstractButton::changeEvent(event);
}

void TWTabButton::drawBezel(QPainter& painter, const QRectF& frame) {
    const bool active = window() && window()->isActiveWindow();
    const auto fill = cell_.bezelColor(imageOnly_, isDown(), isChecked(), active);
    if (!fill) return;
    // A capsule: the frame one point in from the top and the bottom.
    const QRectF r = frame.adjusted(0, 1, 0, -1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(*fill);
    painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

void TWTabButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF frame(rect());
    drawBezel(painter, frame);
    // An image-only tab without an icon falls through to its title.
    if (imageOnly_ && !icon().isNull()) {
        QPixmap image = icon().pixmap(iconSize(), devicePixelRatioF());
        if (const auto tint = cell_.imageTint(imageOnly_, isDown(), isChecked()))
            image = tintedPixmap(image, *tint);
        // The pixmap's size is in device pixels: 32 pixels at a ratio of 2 take 16 points, and
        // centring needs the points.
        const QSizeF s = QSizeF(image.size()) / image.devicePixelRatio();
        painter.drawPixmap(QPointF(frame.center().x() - s.width() / 2, frame.center().y() - s.height() / 2),
                           image);
        return;
    }
    painter.setPen(cell_.titleColor(isChecked()));
    painter.drawText(frame, Qt::AlignCenter | Qt::TextSingleLine, text());
}
