#include "refinement/ui/PopoverPlacement.h"

#include <QGuiApplication>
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
    popover->adjustSize();
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen && popover->parentWidget()) screen = popover->parentWidget()->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QPoint at =
        screen ? popoverPosition(screen->availableGeometry(), popover->size(), anchor) : anchor.bottomLeft();
    popover->move(at);
    popover->show();
}
