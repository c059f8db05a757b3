#include "views/loupe/VLLoupeWindow.h"

#include "platform/NotificationCenter.h"
#include "views/graph/VLGraphView.h"
#include "views/loupe/LoupeRules.h"
#include "views/loupe/VLLoupeShadow.h"
#include "views/loupe/VLLoupeView.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QTimer>

#include <cmath>

namespace {

constexpr int kInitialSide = 300;

} // namespace

VLLoupeWindow::VLLoupeWindow(QWidget* window, VLGraphView* graphView) : QWidget(window) {
    setObjectName("loupeWindow");
    setAttribute(Qt::WA_NoSystemBackground, true);
    resize(kInitialSide, kInitialSide);
    loupeView_ = new VLLoupeView(this, graphView);
    loupeView_->setGeometry(rect());
    if (LoupeRegistry* registry = LoupeRegistry::shared()) registry->addLoupe(this);
    if (window) shadow_ = new VLLoupeShadow(this);
    show();
    raise();
}

VLLoupeWindow::~VLLoupeWindow() {
    if (LoupeRegistry* registry = LoupeRegistry::shared()) registry->removeLoupe(this);
    delete shadow_.data();
}

VLLoupeShadow* VLLoupeWindow::shadow() const {
    return shadow_;
}

VLGraphView* VLLoupeWindow::graphView() const {
    return loupeView_->graphView();
}

bool VLLoupeWindow::containsMouseEvent(const QNativeGestureEvent& event) const {
    if (!isVisible()) return false;
    return loupeView_->rect().contains(loupeView_->mapFromGlobal(event.globalPosition()).toPoint());
}

void VLLoupeWindow::magnifyWithEvent(const QNativeGestureEvent& event) {
    loupeView_->magnifyBy(event.value());
}

bool VLLoupeWindow::handleKeyDownEvent(const QKeyEvent& event) {
    int dx = 0, dy = 0;
    switch (event.key()) {
    case Qt::Key_Left:
        dx = -1;
        break;
    case Qt::Key_Right:
        dx = 1;
        break;
    case Qt::Key_Down:
        dy = -1;
        break;
    case Qt::Key_Up:
        dy = 1;
        break;
    default:
        return false;
    }
    velmora::LoupeKeyModifiers m;
    m.command = event.modifiers().testFlag(Qt::ControlModifier);
    m.control = event.modifiers().testFlag(Qt::MetaModifier);
    m.shift = event.modifiers().testFlag(Qt::ShiftModifier);
    const velmora::LoupeKeyResult r = velmora::loupeArrowKey(dx, dy, m, loupeView_->magnification());
    switch (r.kind) {
    case velmora::LoupeKeyResult::Kind::Magnify:
        if (r.beep) {
            ++beeps_;
            QApplication::beep();
        } else {
            setMagnification(r.magnification);
        }
        break;
    case velmora::LoupeKeyResult::Kind::Resize:
        scaleSizeByAmount(r.factor);
        break;
    case velmora::LoupeKeyResult::Kind::Move:
        moveFrameBy(r.move.x, -r.move.y);
        keepInside();
        break;
    }
    loupeView_->update();
    sendLoupeChanged();
    return true;
}

void VLLoupeWindow::setShowLoupe(bool show) {
    if (show == showLoupe_) return;
    showLoupe_ = show;
    setVisible(show);
    // The shadow goes and comes with the loupe, also before the window is first shown.
    if (shadow_) shadow_->follow();
    if (show) {
        raise();
        keepInside();
    }
    loupeView_->update();
}

void VLLoupeWindow::requestUpdate() {
    if (!showLoupe_) return;
    QPointer<VLLoupeView> view = loupeView_;
    QTimer::singleShot(0, loupeView_, [view] {
        if (view) view->update();
    });
}

platform::Point VLLoupeWindow::relativePosition() const {
    return loupeView_->relativePosition();
}

void VLLoupeWindow::setRelativePosition(platform::Point p) {
    if (p.x == 0.0 && p.y == 0.0) {
        resetRelativePosition();
        return;
    }
    const platform::Point now = relativePosition();
    moveFrameBy(p.x - now.x, -(p.y - now.y));
    keepInside();
}

void VLLoupeWindow::resetRelativePosition() {
    const platform::Point target = loupeView_->graphViewCentre(), now = relativePosition();
    moveFrameBy(target.x - now.x, -(target.y - now.y));
    keepInside();
}

double VLLoupeWindow::magnification() const {
    return loupeView_->magnification();
}

void VLLoupeWindow::setMagnification(double m) {
    if (m == loupeView_->magnification()) return;
    loupeView_->setMagnification(m);
    loupeView_->update();
}

platform::Size VLLoupeWindow::size() const {
    return {double(width()), double(height())};
}

void VLLoupeWindow::setSize(platform::Size s) {
    const auto target = velmora::loupeSizeForRequest(s, width());
    if (!target) return;
    const QRect g = geometry();
    const int w = int(std::lround(target->width)), h = int(std::lround(target->height));
    setFrame(QRect(g.x() - (w - g.width()) / 2, g.y() - (h - g.height()) / 2, w, h));
}

void VLLoupeWindow::scaleSizeByAmount(double f) {
    const auto side = velmora::loupeScaledSide(width(), f);
    if (!side) return;
    const int s = int(std::lround(*side));
    const QRect g = geometry();
    setFrame(QRect(g.x() - (s - g.width()) / 2, g.y() - (s - g.height()) / 2, s, s));
}

bool VLLoupeWindow::squareLoupe() const {
    return loupeView_->squareLoupe();
}

void VLLoupeWindow::setSquareLoupe(bool square) {
    loupeView_->setSquareLoupe(square);
    if (shadow_) shadow_->follow();
}

void VLLoupeWindow::mouseDownAt(QPointF p) {
    resizeDragged_ = velmora::loupeGripContains(size(), {p.x(), p.y()});
    // The reference of the drag, in the window's points: the pointer and
    // (for a resize) the frame at the mouse-down.
    initialLocation_ = mapToParent(p);
    pressFrame_ = geometry();
}

void VLLoupeWindow::mouseDraggedTo(QPointF p) {
    const QPointF loc = mapToParent(p);
    if (resizeDragged_) {
        const double dx = loc.x() - initialLocation_.x(), dy = loc.y() - initialLocation_.y();
        const auto d = velmora::loupeGripGrowth(pressFrame_.width(), dx, dy);
        if (!d) return;
        const int grow = int(std::lround(*d));
        setFrame(pressFrame_.adjusted(-grow, -grow, grow, grow));
        loupeView_->update();
        sendLoupeChanged();
        return;
    }
    const QPointF delta = loc - initialLocation_;
    initialLocation_ = loc;
    moveFrameBy(delta.x(), delta.y());
    keepInside();
    loupeView_->update();
    sendLoupeChanged();
}

void VLLoupeWindow::doLoupeMagnification(double m) {
    setMagnification(m);
    loupeView_->sendLoupeChangedNotification();
}

bool VLLoupeWindow::perform(std::string_view action) {
    if (const std::optional<double> m = velmora::loupeCommandMagnification(action))
        doLoupeMagnification(*m);
    else if (action == "doLoupeCircle:")
        doLoupeCircle();
    else if (action == "doLoupeSquare:")
        doLoupeSquare();
    else
        return false;
    return true;
}

velmora::LoupeCommandState VLLoupeWindow::commandState() const {
    return {loupeView_->magnification(), squareLoupe()};
}

void VLLoupeWindow::validateMenu(QMenu& menu) const {
    const velmora::LoupeCommandState s = commandState();
    for (QAction* action : menu.actions()) {
        if (action->objectName().isEmpty()) continue;
        const std::string name = action->objectName().toStdString();
        const std::optional<velmora::CommandValidation> v = velmora::validateLoupeCommand(name, s);
        if (v && v->checked) {
            action->setCheckable(true);
            action->setChecked(*v->checked);
        }
    }
}

QRect VLLoupeWindow::allowedArea() const {
    QWidget* w = parentWidget();
    if (!w) return {};
    if (auto* main = qobject_cast<QMainWindow*>(w); main && main->centralWidget())
        return main->centralWidget()->geometry();
    return w->rect();
}

void VLLoupeWindow::moveFrameBy(double dx, double dyDown) {
    move(pos() + QPoint(int(std::lround(dx)), int(std::lround(dyDown))));
}

void VLLoupeWindow::setFrame(const QRect& r) {
    setGeometry(r);
    loupeView_->setGeometry(rect());
    keepInside();
}

void VLLoupeWindow::keepInside() {
    const QRect area = allowedArea();
    if (area.isEmpty()) return;
    const QRect g = geometry();
    const platform::Rect inside = velmora::loupeFrameInside(
        {{double(g.x()), double(g.y())}, {double(g.width()), double(g.height())}},
        {{double(area.x()), double(area.y())}, {double(area.width()), double(area.height())}});
    move(int(inside.origin.x), int(inside.origin.y));
}

void VLLoupeWindow::sendLoupeChanged() {
    if (changed_) changed_();
}
