#include "widgets/disclosure/TWListDisclosureBox.h"

#include <QPainter>
#include <QPalette>

TWListDisclosureBox::TWListDisclosureBox(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
    setContentsMargins(12, 2, 12, 8);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QColor TWListDisclosureBox::separatorColor(const QPalette& palette) {
    const QColor text = palette.color(QPalette::WindowText);
    const QColor window = palette.color(QPalette::Window);
    constexpr double kText = 0.22;
    return QColor::fromRgbF(static_cast<float>(kText * text.redF() + (1 - kText) * window.redF()),
                            static_cast<float>(kText * text.greenF() + (1 - kText) * window.greenF()),
                            static_cast<float>(kText * text.blueF() + (1 - kText) * window.blueF()));
}

void TWListDisclosureBox::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    // Two points wide along the bottom edge.
    painter.setPen(QPen(separatorColor(palette()), 2.0, Qt::SolidLine, Qt::FlatCap));
    const double y = height() - 1.0;
    painter.drawLine(QPointF(kSeparatorInset, y), QPointF(width() - kSeparatorInset, y));
}
