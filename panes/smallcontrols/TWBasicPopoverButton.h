// Buttons that show a popover: a click shows the popover (a Qt::Popup
// widget, which closes when the user clicks elsewhere) above the button, or
// below it when there is no room; a click while the popover stands detached
// as its own window closes it. A button given its own action keeps it.
// The standard form draws a small downward arrow near its right edge.
#pragma once

#include <QPointer>
#include <QPointF>
#include <QPushButton>

#include <array>
#include <memory>

class TWBasicPopoverButton : public QPushButton {
public:
    explicit TWBasicPopoverButton(const QString& title = {}, QWidget* parent = nullptr);
    QWidget* popover() const { return popover_; }
    void setPopover(QWidget* popover) { popover_ = popover; }
    // Connects the click to showPopover unless the button already has an action.
    void connectDefaultAction();
    void showPopover();

private:
    QPointer<QWidget> popover_;
};

class TWStandardPopoverButton : public TWBasicPopoverButton {
public:
    using TWBasicPopoverButton::TWBasicPopoverButton;
    // The arrow's three points from (right edge − 18, middle − 2).
    static std::array<QPointF, 3> dropDownArrow(const QRectF& bounds);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A button that keeps its target alive as long as itself.
class VLDummyRetainButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    std::shared_ptr<QObject> intrinsicTarget;
};
