#include "widgets/controls/StripLayout.h"

#include <QAbstractButton>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace {

constexpr const char* kHiddenByStrip = "hiddenByStrip";

} // namespace

std::vector<StripPlace> stripPlacement(const std::vector<StripItem>& items, int available, int spacing) {
    const std::size_t n = items.size();
    std::vector<StripPlace> places(n);
    const auto gapBefore = [&](std::size_t i) { return i > 0 ? spacing : 0; };
    int total = 0;
    for (std::size_t i = 0; i < n; ++i) total += gapBefore(i) + items[i].width;
    const int extra = available - total;
    int x = 0;
    for (std::size_t i = 0; i < n; ++i) {
        x += gapBefore(i);
        int width = items[i].width;
        if (items[i].stretch)
            width = extra >= 0 ? width + extra : std::max(std::min(items[i].minimumWidth, width), width + extra);
        places[i] = {x, width};
        x += width;
    }
    const auto fits = [&](std::size_t i) { return places[i].x + places[i].width <= available; };
    for (std::size_t i = 0; i < n; ++i) {
        if (fits(i) && !items[i].button && !items[i].stretch && !items[i].spacer) {
            // A control that leads only to what does not fit (a divider before hidden buttons) goes too.
            std::size_t next = i + 1;
            while (next < n && items[next].spacer) ++next;
            if (next < n && !fits(next)) places[i].width = 0;
            continue;
        }
        if (fits(i)) continue;
        if (items[i].button)
            places[i].x = std::max(0, available - places[i].width);
        else
            places[i] = {std::min(places[i].x, std::max(0, available)), 0};
    }
    return places;
}

StripLayout::StripLayout(QWidget* parent) : QLayout(parent) {
    setContentsMargins(6, 2, 6, 2);
    setSpacing(4);
}

StripLayout::~StripLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void StripLayout::addStripWidget(QWidget* widget, bool stretch) {
    addWidget(widget);
    if (stretch) stretch_ = widget;
}

void StripLayout::addSpacing(int width) {
    addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
}

void StripLayout::addItem(QLayoutItem* item) {
    items_.append(item);
    invalidate();
}

int StripLayout::count() const {
    return int(items_.size());
}

QLayoutItem* StripLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* StripLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    if (item->widget() == stretch_) stretch_ = nullptr;
    invalidate();
    return item;
}

bool StripLayout::isHiddenByStrip(const QWidget* widget) {
    return widget && widget->property(kHiddenByStrip).toBool();
}

void StripLayout::setHiddenByStrip(QWidget* widget, bool hidden) {
    widget->setProperty(kHiddenByStrip, hidden);
    widget->setVisible(!hidden);
}

std::vector<QLayoutItem*> StripLayout::present() const {
    std::vector<QLayoutItem*> out;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty() || isHiddenByStrip(item->widget()) || item->spacerItem()) out.push_back(item);
    return out;
}

StripItem StripLayout::stripItem(QLayoutItem* item) const {
    StripItem s;
    QWidget* w = item->widget();
    s.width = w ? w->sizeHint().expandedTo(w->minimumSize()).boundedTo(w->maximumSize()).width()
                : item->sizeHint().width();
    s.spacer = item->spacerItem() != nullptr;
    s.button = qobject_cast<QAbstractButton*>(w) != nullptr;
    s.stretch = w && w == stretch_;
    if (s.stretch) s.minimumWidth = w->minimumWidth();
    return s;
}

QSize StripLayout::sizeHint() const {
    const QMargins m = contentsMargins();
    int width = 0, height = 0;
    bool first = true;
    for (QLayoutItem* item : present()) {
        if (!first) width += spacing();
        first = false;
        width += stripItem(item).width;
        height = std::max(height, item->sizeHint().height());
    }
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize StripLayout::minimumSize() const {
    const QMargins m = contentsMargins();
    const std::vector<QLayoutItem*> items = present();
    int height = 0;
    for (QLayoutItem* item : items) height = std::max(height, item->minimumSize().height());
    const int first = items.empty() ? 0 : stripItem(items.front()).width;
    return {first + m.left() + m.right(), height + m.top() + m.bottom()};
}

void StripLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect r = rect.marginsRemoved(contentsMargins());
    const std::vector<QLayoutItem*> items = present();
    std::vector<StripItem> strip;
    strip.reserve(items.size());
    for (QLayoutItem* item : items) strip.push_back(stripItem(item));
    const std::vector<StripPlace> places = stripPlacement(strip, r.width(), spacing());
    for (std::size_t i = 0; i < items.size(); ++i) {
        QLayoutItem* item = items[i];
        const int height = std::min(r.height(), std::max(item->sizeHint().height(), item->minimumSize().height()));
        const bool full = item->expandingDirections() & Qt::Vertical;
        const int h = full ? r.height() : height;
        const QRect place(r.x() + places[i].x, r.y() + (r.height() - h) / 2, places[i].width, h);
        // A widget the strip hid moves too, so that its controller sees whether it fits again.
        if (QWidget* w = item->widget())
            w->setGeometry(place);
        else
            item->setGeometry(place);
    }
}
