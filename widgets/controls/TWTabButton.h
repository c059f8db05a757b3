// Tab-like buttons of the inspector's header and of sheets: an "on" tab is a
// filled pill in the accent colour with a light title (or, image only, its
// image tinted with the accent colour). The colours come from the palette
// and follow it when it changes (light and dark appearance).
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QIcon>

#include <optional>

class QPalette;

// The colours of a tab and the rules that pick them.
struct TWTabButtonCell {
    QColor buttonOnColor;     // accent: bezel of an on tab in an active window
    QColor buttonOffColor;    // window background
    QColor buttonHiliteColor; // pressed; bezel of an on tab in an inactive window
    QColor textColor;         // secondary label
    QColor textHiliteColor;   // white

    static TWTabButtonCell fromPalette(const QPalette& palette);

    // The fill of the pill: none for an image-only tab or an off, unpressed one.
    std::optional<QColor> bezelColor(bool imageOnly, bool highlighted, bool on, bool windowActive) const;
    QColor titleColor(bool on) const { return on ? textHiliteColor : textColor; }
    // The tint of an image-only tab's image: none when drawn as it is.
    std::optional<QColor> imageTint(bool imageOnly, bool highlighted, bool on) const;
};

class TWTabButton : public QAbstractButton {
public:
    explicit TWTabButton(const QString& title = QString(), QWidget* parent = nullptr);
    // A tab that shows only its image.
    void setImageOnly(bool imageOnly);
    bool isImageOnly() const { return imageOnly_; }
    const TWTabButtonCell& cell() const { return cell_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    virtual void drawBezel(QPainter& painter, const QRectF& frame);

    TWTabButtonCell cell_;
    bool imageOnly_ = false;
};

// The image of the shape of `image` filled with the colour.
QPixmap tintedPixmap(const QPixmap& image, const QColor& color);
