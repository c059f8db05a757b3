#include "widgets/controls/VLToolstripController.h"

#include "widgets/controls/StripLayout.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHeaderView>
#include <QPainter>

#include <algorithm>

double ToolstripLayout::buttonSpacing(const std::vector<std::pair<double, double>>& buttons) {
    double spacing = 0.0;
    for (std::size_t i = 1; i < buttons.size(); ++i) {
        const double gap = buttons[i].first - (buttons[i - 1].first + buttons[i - 1].second);
        if (spacing == 0.0 || spacing > gap) spacing = gap;
    }
    return spacing;
}

std::vector<bool> ToolstripLayout::hiddenButtons(const std::vector<std::pair<double, double>>& buttons,
                                                 double spacing) {
    std::vector<bool> hidden(buttons.size(), false);
    if (buttons.size() < 2) return hidden;
    for (std::size_t i = 1; i < buttons.size(); ++i)
        hidden[i] = buttons[i - 1].first + buttons[i - 1].second + spacing > buttons[i].first;
    return hidden;
}

VLToolstripController::VLToolstripController(QWidget* strip) : QObject(strip), strip_(strip) {
    // The natural layout gives the buttons' order and spacing.
    if (QLayout* layout = strip->layout()) layout->setGeometry(QRect(QPoint(0, 0), layout->sizeHint()));
    for (QAbstractButton* b : strip->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        b->setChecked(false);
        buttons_.append(b);
    }
    std::stable_sort(buttons_.begin(), buttons_.end(),
                     [](const QAbstractButton* a, const QAbstractButton* b) { return a->x() < b->x(); });
    controls_ = strip->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    std::stable_sort(controls_.begin(), controls_.end(),
                     [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
    std::vector<std::pair<double, double>> xw;
    for (const QAbstractButton* b : buttons_) xw.emplace_back(b->x(), b->width());
    spacing_ = ToolstripLayout::buttonSpacing(xw);
    strip->installEventFilter(this);
}

void VLToolstripController::viewDidLayout() {
    if (buttons_.size() < 2) return;
    std::vector<QWidget*> taking;
    std::vector<std::pair<double, double>> xw;
    for (QWidget* w : controls_) {
        const bool button = qobject_cast<QAbstractButton*>(w) != nullptr;
        // A control that takes no room (a divider before hidden buttons) is no neighbour.
        if ((w->isHidden() && !StripLayout::isHiddenByStrip(w)) || (!button && w->width() == 0)) continue;
        taking.push_back(w);
        xw.emplace_back(w->x(), w->width());
    }
    const std::vector<bool> hidden = ToolstripLayout::hiddenButtons(xw, spacing_);
    for (std::size_t i = 0; i < taking.size(); ++i)
        if (qobject_cast<QAbstractButton*>(taking[i]) && StripLayout::isHiddenByStrip(taking[i]) != hidden[i])
            StripLayout::setHiddenByStrip(taking[i], hidden[i]);
}

bool VLToolstripController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == strip_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        viewDidLayout();
    return QObject::eventFilter(watched, event);
}

TWSliderView::TWSliderView(QWidget* parent) : QWidget(parent) {
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 2.5);
    shadow->setBlurRadius(10);
    shadow->setColor(QColor(0, 0, 0, 128));
    setGraphicsEffect(shadow);
}

void TWSliderView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.95f);
    painter.fillRect(rect(), fill);
}
