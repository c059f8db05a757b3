// The interactive diffraction graph of a document window. Everything drawn
// for the patterns themselves (background, title, grid, axes and their
// labels, the curves, the legend) is rendered once into a cached picture,
// the simulation image; later redraws copy that picture and draw the
// overlays over it (cursor with its read-outs, ruler, zoom rectangle).
// The window controller pushes the plot settings in with plain setters,
// none of which redraws, and then asks for one of the redraw requests.
// The cache is rebuilt 0.1 s after the last full drawing without one.
#pragma once

#include "pattern/VLPattern.h"
#include "platform/AttributedString.h"
#include "platform/Color.h"
#include "platform/Geometry.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class VLDocument;
class VLWindowController;

// The measuring ruler: shown or not, its two ends in data units, its colour.
class VLRuler {
public:
    bool visible() const { return visible_; }
    void setVisible(bool v) { visible_ = v; }
    platform::Point minPos() const { return minPos_; }
    void setMinPos(platform::Point p) { minPos_ = p; }
    platform::Point maxPos() const { return maxPos_; }
    void setMaxPos(platform::Point p) { maxPos_ = p; }
    platform::Color color() const { return color_; }
    void setColor(const platform::Color& c) { color_ = c; }

private:
    bool visible_ = false;
    platform::Point minPos_, maxPos_;
    platform::Color color_{0.0, 0.5, 1.0, 1.0};
};

class VLDiffractionView : public QWidget {
public:
    using PatternList = VLPattern::PatternList;

    explicit VLDiffractionView(QWidget* parent = nullptr);
    ~VLDiffractionView() override;

    // ---- the pattern list (drawn from last to first) ----------------------------------------
    // Appends the pattern unless the very object is there; no redraw.
    void addPattern(const VLPattern::Ptr& pattern);
    void clearPatterns();
    bool containsPattern(const VLPattern* pattern) const;
    const PatternList& patterns() const { return patterns_; }

    PatternList observedPatterns() const;
    PatternList crystalPatterns() const;
    PatternList mixturePatterns() const;
    PatternList visiblePatterns() const;
    PatternList visibleSelectedPatterns() const;
    PatternList visibleObservedPatterns() const;
    PatternList visibleSelectedObservedPatterns() const;
    bool hasVisiblePatterns() const;
    bool hasVisibleObservedPatterns() const;

    // ---- settings from the window controller (no redraw) ------------------------------------
    platform::Color gridColor() const { return gridColor_; }
    void setGridColor(const platform::Color& c) { gridColor_ = c; }
    bool showGrid() const { return showGrid_; }
    void setShowGrid(bool v) { showGrid_ = v; }
    bool showLegend() const { return showLegend_; }
    void setShowLegend(bool v) { showLegend_ = v; }
    bool logarithmicYAxis() const { return logarithmicYAxis_; }
    void setLogarithmicYAxis(bool v) { logarithmicYAxis_ = v; }
    bool filmMode() const { return filmMode_; }
    void setFilmMode(bool v) { filmMode_ = v; }
    double filmGamma() const { return filmGamma_; }
    void setFilmGamma(double v) { filmGamma_ = v; }
    int filmType() const { return filmType_; }
    void setFilmType(int v) { filmType_ = v; }
    bool showCursor() const { return showCursor_; }
    void setShowCursor(bool v) { showCursor_ = v; }
    double xCursor() const { return xCursor_; }
    void setXCursor(double v) { xCursor_ = v; }
    bool showPeakTips() const { return showPeakTips_; }
    void setShowPeakTips(bool v) { showPeakTips_ = v; }
    double xMin() const { return xMin_; }
    void setXMin(double v) { xMin_ = v; }
    double xMax() const { return xMax_; }
    void setXMax(double v) { xMax_ = v; }
    double yMin() const { return yMin_; }
    void setYMin(double v) { yMin_ = v; }
    double yMax() const { return yMax_; }
    void setYMax(double v) { yMax_ = v; }
    const std::string& xAxisLabel() const { return xAxisLabel_; }
    void setXAxisLabel(const std::string& v) { xAxisLabel_ = v; }
    const std::string& yAxisLabel() const { return yAxisLabel_; }
    void setYAxisLabel(const std::string& v) { yAxisLabel_ = v; }
    const std::string& xAxisUnits() const { return xAxisUnits_; }
    void setXAxisUnits(const std::string& v) { xAxisUnits_ = v; }
    const std::string& plotTitle() const { return plotTitle_; }
    void setPlotTitle(const std::string& v) { plotTitle_ = v; }
    bool showPlotTitle() const { return showPlotTitle_; }
    void setShowPlotTitle(bool v) { showPlotTitle_ = v; }
    bool showGraphBackground() const { return showGraphBackground_; }
    void setShowGraphBackground(bool v) { showGraphBackground_ = v; }
    platform::Color graphBackgroundColor() const { return graphBackgroundColor_; }
    void setGraphBackgroundColor(const platform::Color& c) { graphBackgroundColor_ = c; }
    bool hideOverlappingLabels() const { return hideOverlappingLabels_; }
    void setHideOverlappingLabels(bool v) { hideOverlappingLabels_ = v; }
    // The graph's text attributes; a text colour too close to the background
    // is replaced by black or white; the title is 1.4 times the size.
    const platform::TextAttributes& textAttributes() const { return textAttributes_; }
    void updateTextWithAttributes(const platform::TextAttributes& attributes);

    VLRuler* ruler() const { return ruler_.get(); }
    // The x of the ruler's two ends.
    std::pair<double, double> rulerRange() const;

    // ---- redraw requests (main thread) ---------------------------------------------------
    // Drops the cached image and marks the view for redisplay.
    void requestSimulationUpdate();
    // Mark the view for redisplay, keeping the cache.
    void requestCursorUpdate();
    void requestRulerUpdate();
    void requestPeakTipsUpdate();
    // The redisplay request, then the report of edits: the document is marked
    // edited while patterns are shown, and a dropped cache notes a document change.
    void setNeedsDisplay(bool flag);

    // ---- the cache --------------------------------------------------------------------------
    // True when a cached image exists with exactly the view's size; else drops it.
    bool validateSimulationImage();
    void requestSimulationImageAtIdleTime();
    QPixmap generateSimulationImage();
    bool hasSimulationImage() const { return !simulationImage_.isNull(); }
    bool isSimulationImageRebuildPending() const { return rebuildTimer_.isActive(); }

    // ---- drawing ---------------------------------------------------------------------------------
    // Background and the patterns' part of the graph.
    void fillContent(QPainter& painter);
    void drawSimulation(QPainter& painter);
    void drawCursor(QPainter& painter);
    void drawZoomRect(QPainter& painter);
    void drawRuler(QPainter& painter);
    // The graph opaque at magnification 1, fitted by its aspect ratio (clamped
    // to 8/9 .. 2) into 640 points wide (ratio above 4/3) or 480 high.
    QPixmap previewImage();
    static QSizeF previewSizeForGraphSize(QSizeF size);
    // The whole graph into a picture of the view's size (no overlays).
    QPixmap imageWithMagnification(double magnification, bool transparency);

    // ---- geometry of the last drawing ------------------------------------------------------------
    QRectF graphBounds() const { return graphBounds_; }
    QRectF calculateGraphBounds() const;
    // Points per x unit.
    double xScale() const { return xScale_; }
    double yScale() const { return yScale_; }
    double pointForXValue(double x) const;
    double pointForYValue(double y) const;
    QRectF zoomRect() const { return zoomRect_; }
    void setZoomRect(const QRectF& r) { zoomRect_ = r; }
    // Seconds the last paint took.
    double plotTime() const { return plotTime_; }
    // Full renderings of the patterns so far (direct or into the cache).
    int simulationRenderCount() const { return simulationRenders_; }
    bool isTouchInProgress() const { return false; }

    // ---- context ---------------------------------------------------------------------------------
    void setWindowController(VLWindowController* controller) { windowController_ = controller; }
    VLWindowController* windowController() const { return windowController_; }
    VLDocument* doc() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateGeometryForDrawing();
    double displayedY(double y) const;
    void drawAxes(QPainter& painter);
    void drawCurves(QPainter& painter);
    void drawLegend(QPainter& painter);
    QFont graphFont(double scale = 1.0) const;
    QColor textColor() const;

    PatternList patterns_;
    VLWindowController* windowController_ = nullptr;

    platform::Color gridColor_{0.85, 0.85, 0.85, 1.0};
    bool showGrid_ = true, showLegend_ = true, logarithmicYAxis_ = false, filmMode_ = false;
    double filmGamma_ = 1.0;
    int filmType_ = 0;
    bool showCursor_ = false;
    double xCursor_ = 0.0;
    bool showPeakTips_ = false;
    double xMin_ = 0.0, xMax_ = 1.0, yMin_ = 0.0, yMax_ = 1.0;
    std::string xAxisLabel_, yAxisLabel_, xAxisUnits_, plotTitle_;
    bool showPlotTitle_ = false, showGraphBackground_ = false;
    platform::Color graphBackgroundColor_ = platform::Color::white();
    bool hideOverlappingLabels_ = false;
    platform::TextAttributes textAttributes_;
    std::unique_ptr<VLRuler> ruler_;

    QPixmap simulationImage_;
    QTimer rebuildTimer_;
    QRectF graphBounds_;
    double xScale_ = 1.0, yScale_ = 1.0;
    QRectF zoomRect_;
    double plotTime_ = 0.0;
    int simulationRenders_ = 0;
    bool drawingToScreen_ = true;
};
