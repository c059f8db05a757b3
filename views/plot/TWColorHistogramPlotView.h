// A plot view for the distribution of relative values between 0 and 1: each
// series is a curve or a histogram whose area shows a picture (the colour
// scale), over a plot area divided into quarters, with the margins outside
// two thresholds shaded and the thresholds marked by dashed lines. The
// thresholds are for display only. Clicks do nothing.
#pragma once

#include "views/plot/TWPlotView.h"

#include <QImage>

class TWColorHistogramPlotView : public TWPlotView {
public:
    // Starts without grid, title, axis labels, cursor or zero lines, as a
    // graph of x from 0 to 1, and not enabled: the picture shows once the
    // client enables the view.
    explicit TWColorHistogramPlotView(QWidget* parent = nullptr);

    const QImage& backgroundImage() const { return backgroundImage_; }
    void setBackgroundImage(const QImage& v) { backgroundImage_ = v; }
    double xMinThreshold() const { return xMinThreshold_; }
    void setXMinThreshold(double v) { xMinThreshold_ = v; }
    double xMaxThreshold() const { return xMaxThreshold_; }
    void setXMaxThreshold(double v) { xMaxThreshold_ = v; }

protected:
    void drawGraphForPlot(const TWPlot& plot) override;
    void drawHistogramForPlot(const TWPlot& plot) override;
    void drawQuarterLinesInRect(const platform::Rect& r);
    void drawThresholdFadersInRect(const platform::Rect& r);
    void drawThresholdLinesInRect(const platform::Rect& r);
    // A click, double or not, changes nothing.
    void mouseDownAt(platform::Point) override {}
    void mouseDoubleClickEvent(QMouseEvent*) override {}

private:
    void paintPicture(const TWPlot& plot);
    QImage backgroundImage_;
    double xMinThreshold_ = 0.0, xMaxThreshold_ = 1.0;
};
