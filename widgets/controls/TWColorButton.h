// Buttons that show a colour: a square swatch framed in white and grey
// (`TWColorButton`), a round one (`TWRoundColorButton`), and the preset
// swatches of the colour popover (`TWPresetColorButton`).
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QVariant>

// A colour as a swatch image, for buttons and bindings.
struct TWColorButtonTransformer {
    // A 32 × 32 point image filled with the colour.
    static QPixmap imageWithColor(const QColor& color);
    // None for none, the swatch of a colour, the text "?" for anything else.
    static QVariant transformedValue(const QVariant& value);
};

class TWColorButton : public QAbstractButton {
public:
    explicit TWColorButton(QWidget* parent = nullptr);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    QSize sizeHint() const override { return QSize(44, 22); }

protected:
    void paintEvent(QPaintEvent* event) override;
    QColor frameColor() const;
    QColor color_ = Qt::black;
};

class TWRoundColorButton : public TWColorButton {
public:
    using TWColorButton::TWColorButton;
    QSize sizeHint() const override { return QSize(22, 22); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TWPresetColorButton : public TWColorButton {
public:
    using TWColorButton::TWColorButton;
    // The colour it stands for.
    QColor savedColor() const { return color_; }
    QSize sizeHint() const override { return QSize(20, 20); }
};
