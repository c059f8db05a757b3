// The settings and rules of the plot view that need no drawing: defaults,
// plot-area layout from measured texts, scales and coordinate conversions,
// ticks, the paths of the four plot types (stacking included), the legend's
// layout, autoscale, the cursor and its read-outs, and the data export text.
// The plot view derives from it and draws what it computes; tests drive it
// directly. View points have their origin at the bottom left, y upward.
#pragma once

#include "views/plot/TWPlot.h"

#include "platform/Color.h"
#include "platform/Geometry.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// Plot types.
enum PlotType : int { StackedHistogram = 1, Histogram = 2, StackedGraph = 3, Graph = 4 };

// The ticks and gridlines of one axis: tick values with the interval that
// prints them, and the three gridline grades (finest first).
struct PlotAxisTicks {
    double tickInterval = 0.0;
    std::vector<double> ticks;
    double grades[3] = {0.0, 0.0, 0.0};
};

// The legend box and which series are listed in it, top row first.
struct PlotLegendLayout {
    platform::Rect box;
    double rowHeight = 0.0; // L
    double inset = 0.0;     // p
    std::vector<std::size_t> series;
    // The bottom of row r and the origin y of its text.
    double rowBottom(std::size_t r) const;
    double textBaseline(std::size_t r, double fontSize) const;
};

// One series' read-out at the cursor.
struct PlotCursorReadout {
    std::size_t series = 0;
    double x = 0.0;
    double value = 0.0;
    std::string text; // empty: a bob without tag or line
};

// A closed or open outline in view points.
using PlotPath = std::vector<platform::Point>;

class PlotViewState {
public:
    PlotViewState() { loadSettings(); }
    virtual ~PlotViewState() = default;

    // Restores every setting from plotType to baseFontSize to its default.
    void loadSettings();

    // ---- settings ----
    int plotType() const { return plotType_; }
    void setPlotType(int v) { plotType_ = v; }
    double histogramInterval() const { return histogramInterval_; }
    void setHistogramInterval(double v) { histogramInterval_ = v; }
    double xMin() const { return xMin_; }
    void setXMin(double v) { xMin_ = v; }
    double xMax() const { return xMax_; }
    void setXMax(double v) { xMax_ = v; }
    double yMin() const { return yMin_; }
    void setYMin(double v) { yMin_ = v; }
    double yMax() const { return yMax_; }
    void setYMax(double v) { yMax_ = v; }
    const std::vector<TWPlot::Ptr>& plots() const { return plots_; }
    void setPlots(std::vector<TWPlot::Ptr> v) { plots_ = std::move(v); }
    double xCursor() const { return xCursor_; }
    void setXCursor(double v) { xCursor_ = v; }
    const std::string& xAxisLabel() const { return xAxisLabel_; }
    void setXAxisLabel(std::string v) { xAxisLabel_ = std::move(v); }
    const std::string& yAxisLabel() const { return yAxisLabel_; }
    void setYAxisLabel(std::string v) { yAxisLabel_ = std::move(v); }
    // None: no units.
    const std::optional<std::string>& xAxisUnits() const { return xAxisUnits_; }
    void setXAxisUnits(std::optional<std::string> v) { xAxisUnits_ = std::move(v); }
    bool showXAxisLabels() const { return showXAxisLabels_; }
    void setShowXAxisLabels(bool v) { showXAxisLabels_ = v; }
    bool showYAxisLabels() const { return showYAxisLabels_; }
    void setShowYAxisLabels(bool v) { showYAxisLabels_ = v; }
    const std::string& plotTitle() const { return plotTitle_; }
    void setPlotTitle(std::string v) { plotTitle_ = std::move(v); }
    bool showLegend() const { return showLegend_; }
    void setShowLegend(bool v) { showLegend_ = v; }
    bool showZeroLines() const { return showZeroLines_; }
    void setShowZeroLines(bool v) { showZeroLines_ = v; }
    bool showCursor() const { return showCursor_; }
    void setShowCursor(bool v) { showCursor_ = v; }
    bool hideOverlappingLabels() const { return hideOverlappingLabels_; }
    void setHideOverlappingLabels(bool v) { hideOverlappingLabels_ = v; }
    bool showPlotTitle() const { return showPlotTitle_; }
    void setShowPlotTitle(bool v) { showPlotTitle_ = v; }
    bool showGrid() const { return showGrid_; }
    void setShowGrid(bool v) { showGrid_ = v; }
    bool logarithmicYAxis() const { return logarithmicYAxis_; }
    void setLogarithmicYAxis(bool v) { logarithmicYAxis_ = v; }
    bool enabled() const { return enabled_; }
    void setEnabled(bool v) { enabled_ = v; }
    const platform::Color& frameColor() const { return frameColor_; }
    void setFrameColor(const platform::Color& v) { frameColor_ = v; }
    const std::string& baseFontName() const { return baseFontName_; }
    void setBaseFontName(std::string v) { baseFontName_ = std::move(v); }
    double baseFontSize() const { return baseFontSize_; }
    void setBaseFontSize(double v) { baseFontSize_ = v; }

    // ---- derived at every drawing ----
    const platform::Rect& graphBounds() const { return graphBounds_; }
    void setGraphBounds(const platform::Rect& v) { graphBounds_ = v; }
    double xScale() const { return xScale_; }
    double yScale() const { return yScale_; }
    bool isXAxisReversed() const { return isXAxisReversed_; }
    // The lower and higher end of the x range.
    double xMinPlot() const { return isXAxisReversed_ ? xMax_ : xMin_; }
    double xMaxPlot() const { return isXAxisReversed_ ? xMin_ : xMax_; }
    void setXMinPlot(double v) { (isXAxisReversed_ ? xMax_ : xMin_) = v; }
    void setXMaxPlot(double v) { (isXAxisReversed_ ? xMin_ : xMax_) = v; }
    double xScalePlot() const;

    // The plot area inside the bounds: nineText the size of "9.9", titleHeight
    // the title's height (0 without a title shown), yTickTextWidth the widest
    // y tick number, when wider than "9.9" (the axis label stays clear of it).
    static platform::Rect graphBoundsFor(const platform::Rect& bounds, platform::Size nineText,
                                         double titleHeight, bool showXAxisLabels, bool showYAxisLabels,
                                         double yTickTextWidth = 0.0);
    double calculateXScale() const;
    double calculateYScale() const;
    // Steps of every drawing: reversed axis, plot area, scales.
    void prepareGeometry(const platform::Rect& bounds, platform::Size nineText, double titleHeight,
                         double yTickTextWidth = 0.0);

    // ---- coordinates ----
    platform::Point pointForXValue(double x, double y) const;
    platform::Point pointForXValue(double x) const;
    platform::Point convertPointToViewCoordinates(platform::Point data) const;
    double xValueForPoint(platform::Point view) const;
    double yValueForPoint(platform::Point view) const;
    platform::Point convertPointFromViewCoordinates(platform::Point view) const;
    bool isInsidePlotArea(platform::Point view) const;

    // ---- axes ----
    // zeroText: the size of "0.0" in the tick font.
    PlotAxisTicks xAxisTicks(platform::Size zeroText) const;
    PlotAxisTicks yAxisTicks(platform::Size zeroText) const;
    // The span whose decade sets the y axis's power-of-ten factor.
    double yFactorSpan() const;

    // ---- series paths (view points) ----
    // The fill of the graph type (empty without a fill) and its line (empty
    // for line style 0 or no point in the window).
    PlotPath graphFillPath(const TWPlot& plot) const;
    PlotPath graphLinePath(const TWPlot& plot) const;
    // The histogram staircase closed down to the plot-area bottom.
    PlotPath histogramPath(const TWPlot& plot) const;

    // ---- stacking ----
    // Rebuilds the base from the first series, deriving histogramInterval
    // from it when that is 0: the span over n − 1 gaps, so n bars tile it.
    void createHistogramBase();
    void increaseHistogramBaseWithPlot(const TWPlot& plot);
    void reduceHistogramBaseWithPlot(const TWPlot& plot);
    const std::vector<platform::Point>& histogramBase() const { return histogramBase_; }
    std::vector<platform::Point> histogramSum() const;
    PlotPath stackedGraphFillPath(const TWPlot& plot) const;
    PlotPath stackedGraphStrokePath(const TWPlot& plot) const;
    PlotPath stackedGraphShadowOutline() const;
    PlotPath stackedHistogramFillPath(const TWPlot& plot) const;
    PlotPath stackedHistogramStrokePath(const TWPlot& plot) const;
    PlotPath stackedHistogramShadowOutline() const;

    // ---- legend ----
    // fontSize f; titleSize the measured size of a series' title.
    std::optional<PlotLegendLayout>
    legendLayout(double fontSize, const std::function<platform::Size(const std::string&)>& titleSize) const;

    // ---- autoscale ----
    bool autoSetXRange();
    bool calculateYRange(double* range) const;
    bool autoSetYRange();
    // Both ranges; false (nothing changed) without a visible numeric point.
    bool autoScaleXY();
    bool autoScaleY() { return autoSetYRange(); }

    // ---- cursor ----
    // The cursor as drawn: xCursor pulled into the x range (not stored).
    double displayedXCursor() const;
    // Stores the pulled-in cursor; true when it moved.
    bool normaliseCursor();
    // The read-outs of the visible series at view x px, in array order.
    std::vector<PlotCursorReadout> cursorReadouts(double px) const;
    // "%.3f" for 0.01 < |v| < 1000, "%.3E" otherwise, empty for 0.
    static std::string cursorValueText(double v);
    // The cursor's x with the units.
    std::string cursorXText() const;
    platform::Rect cursorHotRect() const;
    bool cursorClickedAtPoint(double viewX) const;

    // ---- export ----
    // "%.5f   %.5f" lines of the first series' points; empty without series.
    std::string dataExportText() const;
    // The title as a file name: only letters, digits, "-", "." and spaces
    // ("Untitled" for a title that cleans to nothing).
    std::string proposedFileName() const;

protected:
    std::vector<platform::Point> histogramBase_;

private:
    int plotType_ = 4;
    double histogramInterval_ = 0.0;
    double xMin_ = 0.0, xMax_ = 24.0, yMin_ = 0.0, yMax_ = 1.0;
    std::vector<TWPlot::Ptr> plots_;
    double xCursor_ = 0.0;
    std::string xAxisLabel_, yAxisLabel_;
    std::optional<std::string> xAxisUnits_;
    bool showXAxisLabels_ = true, showYAxisLabels_ = true;
    std::string plotTitle_;
    bool showLegend_ = false, showZeroLines_ = true, showCursor_ = false, hideOverlappingLabels_ = true;
    bool showPlotTitle_ = false, showGrid_ = true, logarithmicYAxis_ = false, enabled_ = true;
    platform::Color frameColor_{0.5, 0.5, 0.5, 1.0};
    std::string baseFontName_;
    double baseFontSize_ = 10.0;
    platform::Rect graphBounds_;
    double xScale_ = 0.0, yScale_ = 0.0;
    bool isXAxisReversed_ = false;
};

} // namespace velmora
