// The loupe: a magnifying glass over the document window's graph that shows
// the part of the graph under it enlarged 1 to 16 times. It is an overlay
// inside the document window, kept inside the window's content, that the
// user drags, resizes and steers with the keyboard (arrow keys: move; Ctrl:
// magnification; Meta: size; Shift: larger steps). Its content, the lens
// view, draws the glass and holds the shape and the magnification.
//
// Every move, resize or magnification change made by the user is told to the
// loupe's owner (its changed handler).
#pragma once

#include "document/LoupeCommands.h"
#include "platform/Geometry.h"
#include "views/loupe/VLLoupe.h"

#include <QPointer>
#include <QWidget>

#include <functional>

#include <string_view>

class QMenu;
class VLGraphView;
class VLLoupeShadow;
class VLLoupeView;

class VLLoupeWindow : public QWidget, public VLLoupe {
public:
    // An overlay of `window`, magnifying `graphView`; shown, 4×, 300 points.
    VLLoupeWindow(QWidget* window, VLGraphView* graphView);
    ~VLLoupeWindow() override;

    VLLoupeView* loupeView() const { return loupeView_; }
    // The drop shadow under the loupe, drawn by a widget of its own.
    VLLoupeShadow* shadow() const;
    VLGraphView* graphView() const;

    // ---- VLLoupe ---------------------------------------------------------------------------
    QWidget* loupeWindow() const override { return window(); }
    bool showLoupe() const override { return showLoupe_; }
    bool containsMouseEvent(const QNativeGestureEvent& event) const override;
    void magnifyWithEvent(const QNativeGestureEvent& event) override;
    bool handleKeyDownEvent(const QKeyEvent& event) override;

    void setShowLoupe(bool show);
    // Redraws the lens on the next turn of the event loop, when shown.
    void requestUpdate();
    // The lens centre relative to the graph view's bottom-left corner (points, y up).
    platform::Point relativePosition() const;
    // (0, 0) centres the lens over the graph's plotting area.
    void setRelativePosition(platform::Point p);
    void resetRelativePosition();
    double magnification() const;
    void setMagnification(double m);
    platform::Size size() const;
    void setSize(platform::Size s);
    void scaleSizeByAmount(double f);
    bool squareLoupe() const;
    void setSquareLoupe(bool square);

    // Mouse from the lens view, in this widget's points (y down).
    void mouseDownAt(QPointF p);
    void mouseDraggedTo(QPointF p);
    bool resizeDragged() const { return resizeDragged_; }

    // The magnification menu's commands.
    void doLoupeMagnification(double m);
    void doLoupeCircle() { setSquareLoupe(false); }
    void doLoupeSquare() { setSquareLoupe(true); }
    // A command of the loupe's menu by its action name ("doLoupeSquare:");
    // false for an action it does not know.
    bool perform(std::string_view action);
    // What the command rules read of the loupe.
    velmora::LoupeCommandState commandState() const;
    // Checks the menu's items (named by their actions) for the current state.
    void validateMenu(QMenu& menu) const;

    // Where the loupe may stand: the window's content, in the window's points.
    QRect allowedArea() const;

    // Arrow keys through the loupe: what a beep would be (tests count them).
    int beepCount() const { return beeps_; }
    // Told of every change the user makes: a move, a new size or magnification, showing or hiding.
    void setChangedHandler(std::function<void()> handler) { changed_ = std::move(handler); }
    void sendLoupeChanged();

private:
    void moveFrameBy(double dx, double dyDown);
    void setFrame(const QRect& r);
    void keepInside();

    VLLoupeView* loupeView_ = nullptr;
    std::function<void()> changed_;
    QPointer<VLLoupeShadow> shadow_;
    bool showLoupe_ = true;
    bool resizeDragged_ = false;
    QPointF initialLocation_;
    QRect pressFrame_;
    int beeps_ = 0;
};
