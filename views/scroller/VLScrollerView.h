// The overview strip of the document window's graph: hidden until the graph
// scrolls, it then shows at the plot area's top-left a miniature of all
// patterns over the whole scroll range with a thumb framing the visible x
// range. Dragging the thumb pans, dragging an end widens or narrows the
// range, pressing the track beside the thumb pages towards the pointer.
// Every change of range goes through its host, the document window. It hides 2.5 s
// after the last scroll once the pointer has left it and no press is under way.
#pragma once

#include "platform/Observation.h"
#include "views/scroller/ScrollerRules.h"

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class ScrollerHost;
class VLDiffractionView;

class VLScrollerView : public QWidget {
public:
    // The host lives as long as the graph (the document window that holds it).
    VLScrollerView(VLDiffractionView* graphView, ScrollerHost* host);
    ~VLScrollerView() override;

    VLDiffractionView* graphView() const { return graphView_; }

    // The window's x range scrolled or zoomed: shows the scroller (its scroll
    // range fetched when it was hidden) and restarts the hiding delay.
    void handleDocumentScrolled();
    void deferHiding();
    void hide();
    // At once, whatever the pointer does: before the graph's picture is dragged out.
    void hideForDrag();

    velmora::ScrollerGeometry geometryNow() const;
    platform::Rect trackRect() const { return geometryNow().track; }
    platform::Rect thumbRect() const { return geometryNow().thumb(); }
    platform::Rect leftEdgeRect() const { return geometryNow().leftEnd(); }
    platform::Rect rightEdgeRect() const { return geometryNow().rightEnd(); }
    double xMinScroll() const { return xMinScroll_; }
    double xMaxScroll() const { return xMaxScroll_; }
    // Places the scroller over the graph's plot area.
    void calculateFrame();

    // Mouse in the scroller's points (y upward).
    void mouseDownAt(platform::Point p);
    void mouseDraggedTo(platform::Point p);
    void mouseUp();
    void startScrollTimerForClickedPoint(platform::Point p);
    void scrollWithScrollbarClick();
    void stopScrollerScrolling();
    bool isPaging() const { return scrollTimer_.isActive(); }
    double pagingTarget() const { return pagingTarget_; }

    bool hasMiniature() const { return !sourceImage_.isNull(); }
    int miniatureRenders() const { return renders_; }
    bool isMouseInScroller() const { return isMouseInScroller_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    platform::Point upPoint(const QPointF& p) const;
    void renderMiniature();
    void drawContent(QPainter& painter);
    void setRange(double xMin, double xMax);
    void setCursorForPoint(platform::Point p);

    QPointer<VLDiffractionView> graphView_;
    ScrollerHost* host_ = nullptr;
    bool isMouseDown_ = false, isMouseInScroller_ = false;
    bool draggedThumb_ = false, draggedLeftEdge_ = false, draggedRightEdge_ = false;
    double xMinScroll_ = 0.0, xMaxScroll_ = 0.0;
    double saveYScale_ = 0.0;
    double xDragOffset_ = 0.0;
    double pagingTarget_ = 0.0;
    QImage sourceImage_;
    int renders_ = 0;
    QTimer scrollTimer_, hidingTimer_;
    platform::Observation observation_;
};
