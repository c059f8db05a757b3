#include "panes/split/TWMainSplitViewController.h"

#include <QLayout>
#include <QSplitter>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>

TWMainSplitViewController::TWMainSplitViewController(QWidget* parent) : QObject(parent) {
    split_ = new QSplitter(Qt::Horizontal, parent);
    split_->setObjectName("mainSplitView");
    split_->setChildrenCollapsible(false);
    connect(split_, &QSplitter::splitterMoved, this, [this](int, int index) { dividerMoved(index); });
}

TWMainSplitViewController::~TWMainSplitViewController() {
    animationEnd_ = nullptr;
    if (QAbstractAnimation* running = animation_) running->stop();
}

void TWMainSplitViewController::setItems(QWidget* sidebar, QWidget* detail, QWidget* inspector) {
    sidebar_ = sidebar;
    detail_ = detail;
    inspector_ = inspector;
    if (inspector_) {
        inspectorThickness_ = inspectorThickness(inspector_->minimumWidth());
        inspector_->setMinimumWidth(inspectorThickness_);
        inspector_->setMaximumWidth(inspectorThickness_);
    }
    if (sidebar_) {
        sidebar_->setMinimumWidth(kSidebarMinimum);
        sidebar_->setMaximumWidth(kSidebarMaximum);
    }
    int index = 0;
    for (QWidget* item : {sidebar, detail, inspector}) {
        if (!item) continue;
        split_->addWidget(item);
        split_->setStretchFactor(index++, item == detail ? 1 : 0);
    }
    // Only the sidebar's divider moves: the inspector keeps its width.
    for (int i = 1; i < split_->count(); ++i) {
        const QRect r = effectiveDividerRect(i - 1, sidebar_ != nullptr, QRect(0, 0, 1, 1));
        split_->handle(i)->setEnabled(!r.isEmpty());
        if (r.isEmpty()) split_->handle(i)->setCursor(Qt::ArrowCursor);
    }
}

// ---- collapsing and expanding ------------------------------------------------------------------------

bool TWMainSplitViewController::isCollapsed(const QWidget* item) const {
    return !item || item->isHidden();
}

bool TWMainSplitViewController::isAnimating() const {
    return static_cast<bool>(animationEnd_);
}

void TWMainSplitViewController::toggleSidebar(QWidget* item, bool animate) {
    if (!item || (item != sidebar_ && item != inspector_)) return;
    setCollapsed(item, !isCollapsed(item), animate);
}

void TWMainSplitViewController::setCollapsed(QWidget* item, bool collapsed, bool animated) {
    if (!item || (item != sidebar_ && item != inspector_)) return;
    finishAnimation();
    if (isCollapsed(item) == collapsed) return;
    const bool expanding = !collapsed;
    if (collapsed && laidOut()) shownWidth(item) = item->width();
    if (animated && laidOut()) {
        animate(item, expanding);
    } else {
        const QList<int> before = split_->sizes();
        item->setVisible(expanding);
        // The detail area alone gives or takes the pane's width; an expanded
        // pane comes back at the width it had.
        const int index = split_->indexOf(item);
        const int centre = split_->indexOf(detail_);
        int want = expanding ? (item == sidebar_ ? shownSidebarWidth_ : inspectorThickness_) : 0;
        if (laidOut() && (want > 0 || !expanding) && index >= 0 && centre >= 0 && before.size() == split_->count()) {
            // A sidebar coming back leaves the detail area its 300.
            if (item == sidebar_ && expanding)
                want = static_cast<int>(sidebarWidthForDrag(want, before[centre] + before[index]));
            QList<int> sizes = before;
            sizes[index] = want;
            sizes[centre] = std::max(0, before[centre] + before[index] - want);
            split_->setSizes(sizes);
        }
    }
    // An expanded pane lays the window out again once it is in place.
    if (expanding)
        QTimer::singleShot(animated && laidOut() ? kSlideMilliseconds : 0, this, [this] { resizeForContentLayout(); });
}

void TWMainSplitViewController::animate(QWidget* item, bool expand) {
    const int index = split_->indexOf(item);
    const int centre = split_->indexOf(detail_);
    if (index < 0 || centre < 0) {
        item->setVisible(expand);
        return;
    }
    const int minimum = item->minimumWidth();
    const int known = shownWidth(item);
    int full = std::max(expand && known > 0 ? known : item->width(), minimum);
    item->setMinimumWidth(0);
    if (expand) {
        item->show();
        QList<int> sizes = split_->sizes();
        sizes[centre] += sizes[index];
        sizes[index] = 0;
        split_->setSizes(sizes);
        // A sidebar coming back leaves the detail area its 300.
        if (item == sidebar_) full = static_cast<int>(sidebarWidthForDrag(full, sizes[centre]));
    }
    auto* slide = new QVariantAnimation(this);
    slide->setDuration(kSlideMilliseconds);
    slide->setStartValue(expand ? 0 : full);
    slide->setEndValue(expand ? full : 0);
    // The detail area gives or takes what the pane takes or gives.
    connect(slide, &QVariantAnimation::valueChanged, this, [this, index, centre](const QVariant& value) {
        QList<int> sizes = split_->sizes();
        const int change = std::min(value.toInt() - sizes[index], sizes[centre]);
        sizes[index] += change;
        sizes[centre] -= change;
        split_->setSizes(sizes);
    });
    animationEnd_ = [this, item, index, centre, minimum, full, expand] {
        item->setMinimumWidth(minimum);
        if (!expand) {
            item->hide();
            item->resize(full, item->height());
            return;
        }
        QList<int> sizes = split_->sizes();
        const int change = std::min(full - sizes[index], sizes[centre]);
        sizes[index] += change;
        sizes[centre] -= change;
        split_->setSizes(sizes);
    };
    connect(slide, &QVariantAnimation::finished, this, [this] { finishAnimation(); });
    animation_ = slide;
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void TWMainSplitViewController::finishAnimation() {
    if (QAbstractAnimation* running = animation_) {
        animation_ = nullptr;
        running->stop();
    }
    if (animationEnd_) {
        const std::function<void()> end = std::move(animationEnd_);
        animationEnd_ = nullptr;
        end();
    }
}

bool TWMainSplitViewController::laidOut() const {
    return split_->isVisible();
}

bool TWMainSplitViewController::sidebarVisible(bool hasItem, bool collapsed, bool laidOut, double width) {
    if (!hasItem || collapsed) return false;
    return !laidOut || width >= kSidebarMinimum;
}

bool TWMainSplitViewController::inspectorVisible(bool hasItem, bool collapsed, bool laidOut, double x, double width,
                                                 double contentRight) {
    if (!hasItem || collapsed) return false;
    return !laidOut || (x < contentRight && x + width <= contentRight);
}

bool TWMainSplitViewController::isSidebarVisible() const {
    return sidebarVisible(sidebar_ != nullptr, isCollapsed(sidebar_), laidOut() && !isAnimating(),
                          sidebar_ ? sidebar_->width() : 0.0);
}

bool TWMainSplitViewController::isInspectorVisible() const {
    if (!inspector_) return false;
    const QPoint at = inspector_->mapTo(split_, QPoint(0, 0));
    return inspectorVisible(true, isCollapsed(inspector_), laidOut() && !isAnimating(), at.x(), inspector_->width(),
                            split_->width());
}

// ---- widths --------------------------------------------------------------------------------------------

double TWMainSplitViewController::sidebarWidth() const {
    if (!sidebar_) return 0.0;
    return !isCollapsed(sidebar_) || shownSidebarWidth_ <= 0 ? sidebar_->width() : shownSidebarWidth_;
}

void TWMainSplitViewController::setSidebarWidth(double width) {
    if (!sidebar_ || !(width > 0.0)) return;
    int w = static_cast<int>(std::clamp(width, double(kSidebarMinimum), double(kSidebarMaximum)));
    shownSidebarWidth_ = w;
    const int index = split_->indexOf(sidebar_);
    const int centre = split_->indexOf(detail_);
    QList<int> sizes = split_->sizes();
    if (index < 0 || centre < 0 || sizes.size() <= std::max(index, centre)) return;
    const int total = sizes[index] + sizes[centre];
    // Laid out, the detail area keeps its 300.
    if (laidOut() && !isCollapsed(sidebar_)) w = static_cast<int>(sidebarWidthForDrag(w, total));
    sizes[index] = w;
    sizes[centre] = std::max(0, total - w);
    split_->setSizes(sizes);
    sidebar_->resize(w, sidebar_->height());
}

double TWMainSplitViewController::sidebarWidthForDrag(double proposed, double available) {
    const double widest = std::clamp(available - kDetailMinimum, double(kSidebarMinimum), double(kSidebarMaximum));
    return std::clamp(proposed, double(kSidebarMinimum), widest);
}

void TWMainSplitViewController::dividerMoved(int index) {
    if (adjustingDivider_ || !sidebar_ || !detail_ || index != split_->indexOf(sidebar_) + 1) return;
    const int s = split_->indexOf(sidebar_);
    const int c = split_->indexOf(detail_);
    QList<int> sizes = split_->sizes();
    const int available = sizes[s] + sizes[c];
    const int w = static_cast<int>(sidebarWidthForDrag(sizes[s], available));
    if (w == sizes[s]) return;
    adjustingDivider_ = true;
    sizes[s] = w;
    sizes[c] = available - w;
    split_->setSizes(sizes);
    adjustingDivider_ = false;
}

QRect TWMainSplitViewController::effectiveDividerRect(int index, bool hasSidebar, const QRect& drawn) {
    if (index != 0 || !hasSidebar) return {};
    return drawn.adjusted(-2, 0, 2, 0);
}

double TWMainSplitViewController::titlebarAccessoryViewHeight(bool hasAccessory, bool hidden, bool fullScreen,
                                                              double height) {
    return hasAccessory && !hidden && !fullScreen ? height : 0.0;
}

// ---- layout --------------------------------------------------------------------------------------------

void TWMainSplitViewController::resizeForContentLayout() {
    ++contentLayouts_;
    for (QWidget* item : {sidebar_.data(), detail_.data(), inspector_.data()}) {
        if (!item) continue;
        if (item->layout()) item->layout()->activate();
        // The item's content view follows what it shows now (a header hidden, say).
        auto* content = item->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        if (content && content->layout()) content->layout()->activate();
    }
    split_->refresh();
}
