#include "panes/smallcontrols/TWSearchPanelRadioButton.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

TWSearchPanelRadioButton::TWSearchPanelRadioButton(const QString& title, QWidget* parent) : QRadioButton(title, parent) {
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
}

void TWSearchPanelRadioButton::enterEvent(QEnterEvent* event) {
    isMouseOver_ = true;
    update();
    QRadioButton::enterEvent(event);
}

void TWSearchPanelRadioButton::leaveEvent(QEvent* event) {
    isMouseOver_ = false;
    update();
    QRadioButton::leaveEvent(event);
}

bool TWSearchPanelRadioButton::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

void TWSearchPanelRadioButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& p = palette();
    if (isMouseOver_) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(path, p.color(QPalette::Highlight));
    }
    painter.setPen(p.color(isMouseOver_ ? QPalette::HighlightedText : QPalette::ButtonText));
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const int baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    if (isChecked()) painter.drawText(kCheckX, baseline, QString::fromUtf8("\u2713"));
    painter.drawText(kTitleX, baseline, text());
}
