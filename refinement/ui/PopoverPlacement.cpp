#include "refinement/ui/PopoverPlacement.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>

QPoint popoverPosition(const QRect& available, const QSize& size, const QRect& anchor) {
    int x = std::min(anchor.left(), available.right() + 1 - size.width());
    int y = anchor.bottom() + 1;
    if (y + size.height() > available.bottom() + 1) {
        const int above = anchor.top() - size.height();
        y = above >= available.top() ? above : available.top();
    }
    x = std::max(x, available.left());
    y = std::max(y, available.top());
    return {x, y};
}

void showPopoverAt(QWidget* popover, const QRect& anchor) {
    if (!popover) return;
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen && popover->parentWidget()) screen = popover->parentWidget()->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    const auto place = [&] {
        if (screen)
            popover->move(
                popoverPosition(screen->availableGeometry(), popover->frameGeometry().size(), anchor));
    };
    popover->ensurePolished();
    if (popover->layout()) popover->layout()->activate();
    popover->adjustSize();
    place();
    popover->show();
    // Shown, it has its final size (style and frame): placed again with it.
    place();
}
