// The plot view that moves and zooms its x axis with the trackpad, the wheel,
// a hand drag and four commands, inside x limits the client sets. Gesture
// steps come no faster than the plot draws: steps that arrive too soon are
// summed and applied with the next that is let through.
#pragma once

#include "views/plot/PlotNavigation.h"
#include "views/plot/TWPlotView.h"

#include <QElapsedTimer>

class TWMultiTouchPlotView : public TWPlotView {
public:
    explicit TWMultiTouchPlotView(QWidget* parent = nullptr);

    double xMinLimit() const { return nav_.xMinLimit(); }
    void setXMinLimit(double v) { nav_.setXMinLimit(v); }
    double xMaxLimit() const { return nav_.xMaxLimit(); }
    void setXMaxLimit(double v) { nav_.setXMaxLimit(v); }
    double xMinLimitPlot() const { return nav_.xMinLimitPlot(*this); }
    double xMaxLimitPlot() const { return nav_.xMaxLimitPlot(*this); }
    velmora::PlotNavigation& navigation() { return nav_; }

    // Commands: 1.05 × in or out about the middle; a hundredth of the span.
    void zoomIn();
    void zoomOut();
    void scrollLeft();
    void scrollRight();
    // Steps; each redraws when it changed the range.
    void expandXWithFactor(double factor, double centre);
    void scrollXAmount(double amount);
    void expandYWithFactor(double factor);
    // One page towards lower (right swipe) or higher x.
    void swipeRight();
    void swipeLeft();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    void mouseDraggedAt(platform::Point point, platform::Point previous) override;

private:
    double now() const;
    velmora::PlotNavigation nav_;
    QElapsedTimer clock_;
};
