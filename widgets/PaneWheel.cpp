#include "widgets/PaneWheel.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QChildEvent>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QWidget>

namespace velmora {

namespace {

// A control whose value the wheel turns; the pane's own scroll bars scroll it.
bool takesWheelForValue(const QWidget* w) {
    return (qobject_cast<const QAbstractSlider*>(w) && !qobject_cast<const QScrollBar*>(w)) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w);
}

class PaneWheelFilter : public QObject {
public:
    explicit PaneWheelFilter(QWidget* pane) : QObject(pane) { watch(pane); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ChildPolished) {
            if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) watch(child);
        } else if (event->type() == QEvent::Wheel) {
            auto* w = qobject_cast<QWidget*>(watched);
            // The event goes on to the parents, and the pane's scroll area scrolls.
            if (w && takesWheelForValue(w) && !w->hasFocus()) {
                event->ignore();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void watch(QWidget* w) {
        if (w->property("paneWheelWatched").toBool()) return;
        w->setProperty("paneWheelWatched", true);
        w->installEventFilter(this);
        if (takesWheelForValue(w) && (w->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
            w->setFocusPolicy(Qt::StrongFocus);
        for (QWidget* child : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) watch(child);
    }
};

} // namespace

void letWheelScrollPane(QWidget* pane) {
    if (pane) new PaneWheelFilter(pane);
}

} // namespace velmora
