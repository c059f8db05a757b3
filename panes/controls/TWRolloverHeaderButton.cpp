#include "panes/controls/TWRolloverHeaderButton.h"

#include <QEnterEvent>

TWRolloverHeaderButton::TWRolloverHeaderButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
    setFlat(true);
    setAttribute(Qt::WA_Hover, true);
}

void TWRolloverHeaderButton::setCompanion(int index, QWidget* control) {
    if (index < 0 || index >= 4) return;
    buttons_[std::size_t(index)] = control;
    if (control && !underMouse()) control->hide();
}

QWidget* TWRolloverHeaderButton::companion(int index) const {
    return index >= 0 && index < 4 ? buttons_[std::size_t(index)].data() : nullptr;
}

void TWRolloverHeaderButton::setImages(const QIcon& image, const QIcon& alternate) {
    saveImage_ = image;
    alternateImage_ = alternate;
    setIcon(underMouse() ? saveImage_ : alternateImage_);
}

void TWRolloverHeaderButton::showButtons() {
    for (const auto& b : buttons_)
        if (b && b->isEnabled()) b->show();
}

void TWRolloverHeaderButton::hideButtons() {
    for (const auto& b : buttons_)
        if (b) b->hide();
}

void TWRolloverHeaderButton::enterEvent(QEnterEvent* event) {
    showButtons();
    if (!saveImage_.isNull()) setIcon(saveImage_);
    QPushButton::enterEvent(event);
}

void TWRolloverHeaderButton::leaveEvent(QEvent* event) {
    hideButtons();
    if (!saveImage_.isNull()) setIcon(alternateImage_);
    QPushButton::leaveEvent(event);
}
