// What the application object asks of a graph's loupe, the magnifying lens
// over a document's graph: the loupe takes pinches over its lens and arrow
// keys while it is showing, before the views under it see them.
#pragma once

class QKeyEvent;
class VLLoupe;
class QNativeGestureEvent;
class QWidget;

class VLLoupe {
public:
    virtual ~VLLoupe() = default;
    // The top-level window the loupe belongs to.
    virtual QWidget* loupeWindow() const = 0;
    virtual bool showLoupe() const = 0;
    // Whether the event's position lies over the lens.
    virtual bool containsMouseEvent(const QNativeGestureEvent& event) const = 0;
    virtual void magnifyWithEvent(const QNativeGestureEvent& event) = 0;
    // True when the loupe used the key.
    virtual bool handleKeyDownEvent(const QKeyEvent& event) = 0;
};

// Where loupes register while they exist, so that pinches and keys reach
// them first: the application object, when it is one that routes them.
class LoupeRegistry {
public:
    virtual ~LoupeRegistry() = default;
    // The running application's, or null.
    static LoupeRegistry* shared();
    virtual void addLoupe(VLLoupe* loupe) = 0;
    virtual void removeLoupe(VLLoupe* loupe) = 0;
};
