// The measuring ruler over the document's graph: a horizontal bar between two
// ends placed in data units, graduated from each end, with its width read
// out, and optional cursors at its ends and at its level with value labels.
// It is a model-and-drawing object of the diffraction view, not a widget: the
// view draws it last and hands it mouse clicks, drags and moves. Every change
// of its ends made here is told to its graph view, whose window copies it
// into the plot settings.
//
// Points are the graph's view points (y upward); ends are data units.
#pragma once

#include "platform/Color.h"
#include "platform/Geometry.h"
#include "views/ruler/RulerRules.h"

#include <QPointer>

#include <optional>
#include <string>

class QPainter;
class VLGraphView;

class VLRuler {
public:
    explicit VLRuler(VLGraphView* graphView = nullptr);

    VLGraphView* graphView() const { return graphView_; }
    void setGraphView(VLGraphView* v) { graphView_ = v; }
    const platform::Color& color() const { return color_; }
    void setColor(const platform::Color& c) { color_ = c; }
    bool visible() const { return visible_; }
    void setVisible(bool v) { visible_ = v; }
    bool showCursors() const { return showCursors_; }
    void setShowCursors(bool v) { showCursors_ = v; }
    platform::Point minPos() const { return minPos_; }
    void setMinPos(platform::Point p) { minPos_ = p; }
    platform::Point maxPos() const { return maxPos_; }
    void setMaxPos(platform::Point p) { maxPos_ = p; }
    bool dragged() const { return dragged_; }
    bool leftCursorDragged() const { return leftCursorDragged_; }
    bool rightCursorDragged() const { return rightCursorDragged_; }
    bool sideCursorDragged() const { return sideCursorDragged_; }
    bool isDragging() const {
        return dragged_ || leftCursorDragged_ || rightCursorDragged_ || sideCursorDragged_;
    }

    // ---- geometry (view points) --------------------------------------------------------------
    platform::Rect rulerRect() const;
    platform::Rect leftCursorHotRect() const;
    platform::Rect rightCursorHotRect() const;
    platform::Rect sideCursorHotRect() const;

    // ---- mouse -------------------------------------------------------------------------------------
    // What a mouse-down grabs (body, left end, right end, level); true when something.
    bool clickedAtPoint(platform::Point p);
    void dragToPoint(platform::Point p);
    void dragLeftCursorToPoint(platform::Point p);
    void dragRightCursorToPoint(platform::Point p);
    void dragSideCursorToPoint(platform::Point p);
    // Moves whichever part is grabbed; false when none is.
    bool dragGrabbedPartToPoint(platform::Point p);
    void clearDragging();
    // The mouse cursor's shape over the ruler's parts; none: not over the ruler.
    std::optional<Qt::CursorShape> cursorShapeAtPoint(platform::Point p) const;
    // Sets the graph's mouse cursor for the part under the point; true when over the ruler.
    bool containsMouse(platform::Point p);

    // ---- commands ------------------------------------------------------------------------------
    void moveByXAmount(double dx, double dy);
    void moveDownByHalf();
    std::string widthText() const;
    std::string heightText() const;
    void copyWidth() const;
    void copyHeight() const;
    static void copyStringToClipboard(const std::string& text);
    // Centres a 160-point ruler in the visible range at half height and announces it.
    void reset();
    // Keeps the ruler inside the visible range (reset when it has no usable
    // width); true when the ends changed. Announces nothing itself.
    bool verifySizeAndPosition();
    void sendRulerChangedNotification() const;

    // ---- drawing ------------------------------------------------------------------------------
    // Draws into the graph's painter (y upward) while the graph draws to the
    // screen; exports, previews and printing show no ruler.
    void draw(QPainter& painter);
    void updateColors();
    // Rebuilds the gradients' colours when the ruler's colour changed; true when it did.
    bool defineGradients();
    const platform::Color& tickColor() const { return tickColor_; }
    const velmora::RulerCursorColors& cursorColors() const { return cursorColors_; }

private:
    double xScale() const;
    platform::Point toView(platform::Point data) const;
    double graphBackgroundBrightness() const;
    platform::Color backgroundColor() const;
    void drawContent(QPainter& painter);
    void drawCursorLine(QPainter& painter, platform::Point from, platform::Point to,
                        const platform::Color& color);
    void drawLeftCursor(QPainter& painter);
    void drawRightCursor(QPainter& painter);
    void drawSideCursor(QPainter& painter);

    QPointer<VLGraphView> graphView_;
    platform::Color color_ = velmora::fromHSBA({0.667, 1.0, 1.0, 0.85});
    bool visible_ = false, showCursors_ = true;
    bool dragged_ = false, leftCursorDragged_ = false, rightCursorDragged_ = false,
         sideCursorDragged_ = false;
    platform::Point minPos_, maxPos_;
    platform::Size dragOffset_;
    velmora::HSBA saved_{0.0, 0.0, 0.0, 0.0};
    bool gradientsBuilt_ = false;
    platform::Color tickColor_{0.2, 0.2, 0.2, 0.75};
    velmora::RulerCursorColors cursorColors_;
};
