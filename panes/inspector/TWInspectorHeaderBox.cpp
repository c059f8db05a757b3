/*
 * Lays tab buttons out in one row and paints the capsule and the thin lines behind them. The
 * buttons are direct children of the box, and each paint collects those not hidden, orders them by
 * x and turns their edges and checked state into line positions. Nothing about the tabs is stored
 * here, so a changed check or visibility shows in the lines at the next repaint.
 */
#include "panes/inspector/TWInspectorHeaderBox.h"

#include "widgets/disclosure/TWListDisclosureBox.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>

TWInspectorHeaderBox::TWInspectorHeaderBox(QWidget* parent) : QFrame(parent) {
    setObjectName("inspectorHeaderBox");
    layout_ = new QHBoxLayout(this);
    // The tabs spread evenly over the bar inset by 8 points at either end.
    layout_->setContentsMargins(8, 4, 8, 4);
    layout_->setSpacing(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Every button gets stretch 1. A hidden button takes no room in the layout, so the others widen to
// share the bar.
void TWInspectorHeaderBox::addButton(QAbstractButton* button) {
    layout_->addWidget(button, 1);
}

QList<QAbstractButton*> TWInspectorHeaderBox::visibleButtons() const {
    QList<QAbstractButton*> result;
    for (QAbstractButton* b : findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (!b->isHidden()) result.append(b);
    // Children come in the order they were added, which need not match their place on the bar.
    // Equal x values, as before the first layout, keep that order.
    std::stable_sort(result.begin(), result.end(),
                     [](const QAbstractButton* a, const QAbstractButton* b) { return a->x() < b->x(); });
    return result;
}

// With tabs at 8–88 (on), 88–168 and 168–248 (both off), only the second pair gets a line, at 168.
std::vector<double> TWInspectorHeaderBox::separatorPositions(const std::vector<Tab>& tabs) {
    std::vector<double> xs;
    for (std::size_t i = 1; i < tabs.size(); ++i) {
        const Tab& l = tabs[i - 1];
        const Tab& r = tabs[i];
        if (!l.on && !r.on) xs.push_back((l.right + r.left) / 2.0);
    }
    return xs;
}

void TWInspectorHeaderBox::redrawSubviews() {
    update();
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) w->update();
}

void TWInspectorHeaderBox::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ActivationChange) redrawSubviews();
    QFrame::changeEvent(event);
}

void TWInspectorHeaderBox::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor window = palette().color(QPalette::Window);
    const bool dark = window.lightnessF() < 0.5;
    // A translucent grey capsule behind the tabs.
    const QRectF r = QRectF(rect()).adjusted(8, 2, -8, -2);
    QColor fill = dark ? QColor(68, 68, 68) : QColor(226, 226, 226);
    fill.setAlphaF(0.85f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);

    std::vector<Tab> tabs;
    // QRect's right() is left + width - 1, so 1 is added: a tab at 8 with width 80 ends at 88,
    // where its neighbour starts.
    for (QAbstractButton* b : visibleButtons())
        tabs.push_back({double(b->geometry().left()), double(b->geometry().right() + 1), b->isChecked()});
    if (tabs.size() < 2) return;
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(TWListDisclosureBox::separatorColor(palette()), 1.0));
    for (double x : separatorPositions(tabs)) painter.drawLine(QPointF(x, 7), QPointF(x, height() - 7));
}
