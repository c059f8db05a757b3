// The pattern graph: a view that draws the visible patterns of its own list as
// curves inside a plot area framed by ticks, tick numbers, gridlines, axis
// labels and an optional title, with a legend, peak labels and a vertical
// cursor with read-outs. Every drawing computes the layout anew; only the
// curves' view points are kept for the next drawing, while their points and
// the scale stay the same. The document window's interactive graph derives
// from it.
//
// Geometry is in view points with the origin at the bottom left (y upward);
// the drawing routines flip to the painter's y-down space themselves. A point
// (x, y) of data lies at (graphBounds left + (x − xMin) · xScale,
// graphBounds bottom + (y − yMin) · yScale); on a logarithmic y axis y lies
// log10(y − yMin + 1) · yScale above the bottom.
#pragma once

#include "pattern/VLPattern.h"
#include "platform/AttributedString.h"
#include "platform/Color.h"
#include "platform/Geometry.h"
#include "views/graph/CurveDecimation.h"
#include "views/graph/GraphLayerCache.h"
#include "views/graph/GraphRules.h"

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <QByteArray>

#include <functional>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QClipboard;
class QMimeData;
class QPainter;
class QPainterPath;
namespace velmora {
struct CurveScene;
}
class VLBackgroundNode;
class VLPlotSpecs;

// A drop shadow: offset in view points (y upward), blur radius, colour.
struct VLShadow {
    platform::Point offset;
    double blurRadius = 0.0;
    platform::Color color{0.0, 0.0, 0.0, 0.0};
    bool isNone() const { return color.alpha <= 0.0; }
};

class VLGraphView : public QWidget {
public:
    explicit VLGraphView(QWidget* parent = nullptr);
    ~VLGraphView() override;

    // ---- appearance ----------------------------------------------------------------------
    // Follows the application palette: dark when the window colour is dark.
    void detectDarkMode();
    void updateBackgroundColor();
    void viewDidChangeEffectiveAppearance();
    bool isDarkMode() const { return isDarkMode_; }
    // For tests and renderings: force the appearance (and the background that goes with it).
    void setDarkMode(bool dark);

    // ---- pattern list (none of these redraws) ------------------------------------------------
    void clearPatterns();
    void addPattern(const VLPattern::Ptr& pattern);
    void removePattern(const VLPattern::Ptr& pattern);
    void addPatterns(const VLPattern::PatternList& patterns);
    const VLPattern::PatternList& patterns() const { return patterns_; }
    void setPatterns(VLPattern::PatternList patterns) { patterns_ = std::move(patterns); }
    bool containsPattern(const VLPattern* pattern) const;
    VLPattern::Ptr firstSelectedPattern() const;
    VLPattern::Ptr firstVisiblePattern() const;
    long numVisibleSelectedPatterns() const;
    long numVisiblePatterns() const;
    VLPattern::Ptr containerForPattern(const VLPattern* pattern) const;

    // ---- geometry and coordinates -----------------------------------------------------------------
    void calculateScale();
    platform::Rect calculateGraphBounds() const;
    double calculateXScale() const;
    double calculateYScale() const;
    unsigned long numChannels() const;
    unsigned long pixelWidth() const { return numChannels(); }
    unsigned long pixelHeight() const;
    double xValueForPoint(platform::Point point) const;
    double yValueForPoint(platform::Point point) const;
    platform::Point pointForXValue(double x) const;
    platform::Point pointForXValue(double x, double y) const;
    platform::Point convertPointToViewCoordinates(platform::Point data) const;
    platform::Point convertPointFromViewCoordinates(platform::Point view) const;
    platform::Rect cursorHotRect() const;
    // The view's bounds in view points (origin 0, 0).
    platform::Rect bounds() const;
    // The coordinate record of the last drawing (what the pure rules take).
    velmora::GraphCoordinates coordinates() const;

    // ---- drawing pipeline ---------------------------------------------------------------------------
    // Draws the whole graph with the painter as the current context; the
    // painter's device is the view's size in points (any device scale set by
    // the caller stays in force).
    void drawRect(QPainter& painter);
    virtual void fillContent();
    virtual void drawContent();
    virtual void drawSimulation();
    // Whether the legend is drawn with the curves (a view that caches its
    // curves draws the legend, which shows the selection, over the cache).
    virtual bool drawsLegendWithCurves() const { return true; }

    // Axes and frame.
    void drawTitle();
    void drawGridlines();
    void drawXAxisTickmark(double value, double interval);
    void drawYAxisTickmark(double value, double interval);
    void drawXAxisLabel();
    void drawYAxisLabel();
    void drawMarkerAtPoint(platform::Point point, unsigned style, double size, const platform::Color& color);
    QImage markerImageWithStyle(unsigned style, double size, const platform::Color& color) const;
    void drawRectAtPoint(platform::Point point, double width);
    void drawLabels(std::vector<VLPatternLabel>& labels, const platform::Rect& rect);
    void drawCursorTextBelowPoint(const std::string& taggedText, platform::Point point);
    void drawCursorTextAbovePoint(const std::string& taggedText, platform::Point point);
    void drawCursorTextLeftOfPoint(const std::string& taggedText, platform::Point point);
    void drawCursorTextRightOfPoint(const std::string& taggedText, platform::Point point);
    void drawCursorText(const std::string& taggedText, platform::Point point, bool above, bool rotated,
                        double pointSize);
    // The halo: the text at every whole-point offset within the radius.
    static void drawBackgroundText(QPainter& painter, const platform::AttributedString& text,
                                   platform::Point point, int radius);
    void drawBackgroundText(const platform::AttributedString& text, platform::Point point, int radius);

    // Curves.
    virtual void drawGraph();
    // The patterns drawGraph draws, in order: the list from last to first,
    // visible ones only, a visible container also before the first of a run
    // of its visible children.
    std::vector<VLPattern*> curveDrawingOrder() const;
    void drawGraphForPattern(VLPattern& pattern, const VLPattern::Points& points, const platform::Color& color,
                             int lineStyle, double lineWidth, int markerStyle, double markerSize, bool shadow,
                             bool fillFromZero, double opacity);
    // The display transform, cap and thinning, into view points.
    std::vector<platform::Point> plotBufferForPattern(const VLPattern& pattern,
                                                      const VLPattern::PointList& points) const;
    void drawOverlayForPattern(VLPattern& pattern);
    void drawBackgroundNode(const VLBackgroundNode& node, const VLPattern& pattern);
    // The plot settings overlays are computed for; none: no overlays. The
    // document's graph answers its document's settings.
    virtual std::shared_ptr<const VLPlotSpecs> plotSpecsForOverlays() const { return overlayPlotSpecs_; }
    void setPlotSpecsForOverlays(std::shared_ptr<const VLPlotSpecs> specs) { overlayPlotSpecs_ = std::move(specs); }

    // Film mode: one intensity strip per visible pattern (VLGraphViewFilm.cpp).
    void drawFilm();
    platform::Rect filmRectForPattern(const VLPattern* pattern) const;
    void drawFilmLegendWithCursorValues(bool withValues);
    void drawFilmCaptionForPattern(const VLPattern& pattern, const platform::Rect& strip, bool showValue);

    // Legend and cursor.
    void drawGraphLegend();
    void drawGraphLegendWithCursorValues(bool withValues);
    platform::AttributedString attributedStringWithCursorValueForPattern(const VLPattern& pattern) const;
    // The pattern's legend title with its markup rendered, in the font.
    static platform::AttributedString attributedTitleForLegend(const VLPattern& pattern,
                                                               const platform::TextAttributes& font);
    virtual void drawCursor();
    void drawCursorAtX(double x, const platform::Color& color, const VLPattern::PatternList& patterns);
    void showInfoForPattern(const VLPattern& pattern, platform::Point dataPoint);

    // ---- export, copy and drag (VLGraphViewExport.cpp) -------------------------------------------
    // Export, copy and drag draw off the screen: light-appearance colours on
    // white or transparent, no cursor, every point kept. Nothing of the
    // patterns changes. Bitmaps have one pixel per view point times the
    // magnification (exportPixelSize).
    void saveGraphics();
    // Writes the graph in the current export format, through a temporary file
    // renamed into place; false with the reason when anything failed.
    bool saveGraphicsWithURL(const std::string& path, std::string* error = nullptr);
    QByteArray graphicsData(long format, std::string* error = nullptr);
    QByteArray pdfData(bool transparent);
    QByteArray epsData(bool transparent);
    static QSize exportPixelSize(QSizeF viewSize, double magnification);
    QImage imageWithMagnification(double magnification, bool transparency);
    QImage graphImageWithMagnification(double magnification);
    // A magnified window onto the graph around a centre (view points); null
    // before the first drawing.
    QImage imageWithMagnification(double magnification, platform::Point centre, const platform::Rect& bounds);
    // Edit ▸ Copy: PDF, with a bitmap beside it for programs that paste images.
    void copy();
    void writeToPasteboard(QClipboard* clipboard);
    QMimeData* pasteboardData();
    // Starts dragging the picture once the mouse is 3 points from where it went down.
    void dragImageFromPoint(platform::Point current, platform::Point mouseDown);
    // The data a drop receives: TIFF, made when it is asked for.
    QMimeData* dragData();
    QByteArray tiffDataForDrag();
    // The save panel, the alert and the drag (tests replace them).
    using SavePanel = std::function<std::optional<std::string>(QWidget*, const std::string& proposed,
                                                                const std::string& extension)>;
    using Alert = std::function<void(QWidget*, const std::string& message, const std::string& informative)>;
    using DragStarter = std::function<void(QWidget* source, QMimeData* data, const QImage& image, QPointF hotSpot)>;
    static SavePanel& savePanel();
    static Alert& alert();
    static DragStarter& dragStarter();

    // How many vertical bands of the plot area draw the curves at once on a
    // raster image (on workers of Qt's global pool): 0, the default, as
    // `velmora::defaultCurveBands` says; 1 draws them in one pass.
    int curveBands() const { return curveBands_; }
    void setCurveBands(int bands) { curveBands_ = bands; }
    // How curves on the screen are reduced before they are drawn: to the
    // extremes of each device pixel column (the default), by the older
    // channel thinning and simplification made anew for each drawing, or
    // not at all (every point). Exports keep every point whatever the
    // choice. Tests and benchmarks compare them.
    enum class CurveReduction { Columns, Thinning, None };
    CurveReduction curveReduction() const { return curveReduction_; }
    void setCurveReduction(CurveReduction reduction) { curveReduction_ = reduction; }
    // Whether drawings on the screen keep the ticks with their numbers and
    // axis labels, and the legend, as pictures for the next drawing (the
    // default; GraphLayerCache.h). Exports and the loupe draw them afresh.
    // Tests and benchmarks compare both.
    bool keepsStillParts() const { return keepsStillParts_; }
    void setKeepsStillParts(bool keep) { keepsStillParts_ = keep; }
    // The pictures of those parts drawn so far (a drawing that reuses them adds none).
    int stillPartRenders() const;

    // ---- colours -------------------------------------------------------------------------------------
    platform::Color highlightColor() const;
    platform::Color backgroundColor() const;
    platform::Color legendFillColor() const;
    bool validateColor(platform::Color& color) const;
    bool validateColors();
    void clearShadows();

    // ---- text ------------------------------------------------------------------------------------------
    // Font (name, size) and foreground colour of all graph text; derives the
    // title (1.4 × size) and caption attributes.
    void updateTextWithAttributes(const platform::TextAttributes& attributes);
    const std::optional<platform::TextAttributes>& textAttributes() const { return textAttributes_; }
    void setTextAttributes(const platform::TextAttributes& attributes) { textAttributes_ = attributes; }
    const std::optional<platform::TextAttributes>& textAttributesTitle() const { return textAttributesTitle_; }
    const std::optional<platform::TextAttributes>& textAttributesCaption() const { return textAttributesCaption_; }
    // Replaces how texts are measured (tests inject fixed metrics); none: the font's metrics.
    void setTextMeasure(velmora::TextMeasure measure) { textMeasure_ = std::move(measure); }
    platform::Size sizeOfText(const platform::AttributedString& text) const;
    platform::Size sizeOfText(const std::string& text, const std::optional<platform::TextAttributes>& attributes) const;

    // ---- cursor and mouse ----------------------------------------------------------------------------------
    bool cursorClickedAtPoint(double viewX) const;
    // The user moved, showed or hid the cursor or the ruler: a graph in a
    // document window tells its window (VLDiffractionView); others tell no one.
    virtual void sendCursorChangedNotification() {}
    virtual void sendRulerChangedNotification() {}
    void clearHighlight() { update(); }

    // ---- settings (plain setters: store and nothing else) -------------------------------------------------
    bool showGrid() const { return showGrid_; }
    void setShowGrid(bool v) { showGrid_ = v; }
    bool showLegend() const { return showLegend_; }
    void setShowLegend(bool v) { showLegend_ = v; }
    bool showPlotTitle() const { return showPlotTitle_; }
    void setShowPlotTitle(bool v) { showPlotTitle_ = v; }
    bool showGraphBackground() const { return showGraphBackground_; }
    void setShowGraphBackground(bool v) { showGraphBackground_ = v; }
    bool logarithmicYAxis() const { return logarithmicYAxis_; }
    void setLogarithmicYAxis(bool v) { logarithmicYAxis_ = v; }
    bool filmMode() const { return filmMode_; }
    void setFilmMode(bool v) { filmMode_ = v; }
    bool showCursor() const { return showCursor_; }
    void setShowCursor(bool v) { showCursor_ = v; }
    bool hideOverlappingLabels() const { return hideOverlappingLabels_; }
    void setHideOverlappingLabels(bool v) { hideOverlappingLabels_ = v; }
    bool magnifyMode() const { return magnifyMode_; }
    void setMagnifyMode(bool v) { magnifyMode_ = v; }
    bool isDrawingToScreen() const { return isDrawingToScreen_; }
    void setIsDrawingToScreen(bool v) { isDrawingToScreen_ = v; }
    bool exportTransparentBackground() const { return exportTransparentBackground_; }
    void setExportTransparentBackground(bool v) { exportTransparentBackground_ = v; }
    bool dragCursor() const { return dragCursor_; }
    void setDragCursor(bool v) { dragCursor_ = v; }
    bool isMouseDown() const { return isMouseDown_; }
    void setIsMouseDown(bool v) { isMouseDown_ = v; }
    bool isTouchInProgress() const { return isTouchInProgress_; }
    void setIsTouchInProgress(bool v) { isTouchInProgress_ = v; }
    int filmType() const { return filmType_; }
    void setFilmType(int v) { filmType_ = v; }
    const platform::Color& gridColor() const { return gridColor_; }
    void setGridColor(const platform::Color& v) { gridColor_ = v; }
    const platform::Color& cursorColor() const { return cursorColor_; }
    void setCursorColor(const platform::Color& v) { cursorColor_ = v; }
    const platform::Color& graphBackgroundColor() const { return graphBackgroundColor_; }
    void setGraphBackgroundColor(const platform::Color& v) { graphBackgroundColor_ = v; }
    double xMin() const { return xMin_; }
    void setXMin(double v) { xMin_ = v; }
    double xMax() const { return xMax_; }
    void setXMax(double v) { xMax_ = v; }
    double yMin() const { return yMin_; }
    void setYMin(double v) { yMin_ = v; }
    double yMax() const { return yMax_; }
    void setYMax(double v) { yMax_ = v; }
    double xCursor() const { return xCursor_; }
    void setXCursor(double v) { xCursor_ = v; }
    double xScale() const { return xScale_; }
    void setXScale(double v) { xScale_ = v; }
    double yScale() const { return yScale_; }
    void setYScale(double v) { yScale_ = v; }
    const std::string& xAxisLabel() const { return xAxisLabel_; }
    void setXAxisLabel(std::string v) { xAxisLabel_ = std::move(v); }
    const std::string& yAxisLabel() const { return yAxisLabel_; }
    void setYAxisLabel(std::string v) { yAxisLabel_ = std::move(v); }
    // none: the x-axis label stands without brackets.
    const std::optional<std::string>& xAxisUnits() const { return xAxisUnits_; }
    void setXAxisUnits(std::optional<std::string> v) { xAxisUnits_ = std::move(v); }
    const std::string& plotTitle() const { return plotTitle_; }
    void setPlotTitle(std::string v) { plotTitle_ = std::move(v); }
    double filmGamma() const { return filmGamma_; }
    void setFilmGamma(double v) { filmGamma_ = v; }
    double magnification() const { return magnification_; }
    void setMagnification(double v) { magnification_ = v; }
    double xMinPlot() const { return xMinPlot_; }
    void setXMinPlot(double v) { xMinPlot_ = v; }
    double xMaxPlot() const { return xMaxPlot_; }
    void setXMaxPlot(double v) { xMaxPlot_ = v; }
    double channelSize() const { return channelSize_; }
    void setChannelSize(double v) { channelSize_ = v; }
    long exportFormat() const { return exportFormat_; }
    void setExportFormat(long v) { exportFormat_ = v; }
    double exportMagnification() const { return exportMagnification_; }
    void setExportMagnification(double v) { exportMagnification_ = v; }
    const platform::Rect& graphBounds() const { return graphBounds_; }
    void setGraphBounds(const platform::Rect& v) { graphBounds_ = v; }
    const std::vector<std::string>& fileTypes() const { return fileTypes_; }
    const VLShadow& graphShadow() const { return graphShadow_; }
    void setGraphShadow(const VLShadow& v) { graphShadow_ = v; }
    const VLShadow& noShadow() const { return noShadow_; }
    // The drop shadow of curves, markers, cursor and balloons.
    static VLShadow defaultGraphShadow();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

    // Mouse handling in view points (y upward); the Qt events call these.
    virtual void mouseDownAt(platform::Point point);
    virtual void mouseUpAt(platform::Point point);
    virtual void mouseDraggedAt(platform::Point point);
    virtual void mouseMovedAt(platform::Point point);

    // The painter of the drawing in progress (null outside drawRect).
    QPainter* painter() const { return painter_; }
    // Draws with the current graphShadow: the drawing goes into a layer that
    // is composited once, under its blurred shadow. Without a shadow it draws
    // straight into the painter. The rectangle bounds what is drawn.
    void drawShadowed(const platform::Rect& area, const std::function<void(QPainter&)>& draw);
    // Strokes or fills in view points (y upward) with the painter.
    void strokePolyline(const std::vector<platform::Point>& points, const platform::Color& color, double width,
                        int lineStyle);
    void drawText(const platform::AttributedString& text, platform::Point origin);
    void drawText(const std::string& text, const std::optional<platform::TextAttributes>& attributes,
                  platform::Point origin);

    // The text colour of graph texts, valid on the background.
    platform::Color textColor() const;
    velmora::PlotBufferSettings plotBufferSettings(const VLPattern& pattern) const;

private:
    platform::Point viewPointFromWidget(const QPointF& p) const;

    std::vector<std::string> fileTypes_{"pdf", "eps", "tiff", "png", "jpeg", "bmp", "gif"};
    std::optional<platform::TextAttributes> textAttributesTitle_, textAttributesCaption_,
        textAttributesCaptionSelected_;
    VLShadow graphShadow_ = defaultGraphShadow();
    platform::Color curBackgroundColor_ = platform::Color::white();
    bool isDarkMode_ = false;
    bool showGrid_ = true, showLegend_ = true, showPlotTitle_ = false, showGraphBackground_ = false;
    bool logarithmicYAxis_ = false, filmMode_ = false, showCursor_ = false, hideOverlappingLabels_ = false;
    bool magnifyMode_ = false, isDrawingToScreen_ = true, exportTransparentBackground_ = true;
    bool dragCursor_ = false, isMouseDown_ = false, isTouchInProgress_ = false;
    int filmType_ = 0;
    VLPattern::PatternList patterns_;
    platform::Color gridColor_{0.0, 0.0, 0.0, 0.25};
    platform::Color cursorColor_{1.0, 0.0, 0.0, 1.0};
    platform::Color graphBackgroundColor_ = platform::Color::white();
    double xMin_ = 0.0, xMax_ = 24.0, yMin_ = 0.0, yMax_ = 1.0, xCursor_ = 0.0;
    double xScale_ = 0.0, yScale_ = 0.0;
    std::string xAxisLabel_ = "x", yAxisLabel_ = "y";
    std::optional<std::string> xAxisUnits_ = std::string();
    std::string plotTitle_;
    double filmGamma_ = 1.0;
    std::optional<platform::TextAttributes> textAttributes_;
    VLShadow noShadow_{};
    double magnification_ = 1.0;
    double xMinPlot_ = 0.0, xMaxPlot_ = 24.0;
    double channelSize_ = 1.0;
    long exportFormat_ = 0;
    double exportMagnification_ = 2.0;
    bool hasMouseDown_ = false; // a drag is in progress (the stored mouse-down event)
    platform::Point mouseDownPoint_;
    platform::Rect graphBounds_;

    velmora::TextMeasure textMeasure_;
    std::shared_ptr<const VLPlotSpecs> overlayPlotSpecs_;
    QPainter* painter_ = nullptr;
    // Drawing state: the tick colour and the y range in effect (logarithms
    // on a logarithmic axis) while the gridlines are drawn.
    platform::Color currentColor_ = platform::Color::black();
    double yMinInEffect_ = 0.0, yMaxInEffect_ = 1.0;
    // Scratch buffers of the curve drawing, kept between drawings.
    std::vector<platform::Point> buffer_, simplified_;
    std::vector<std::size_t> work_;
    std::vector<QPointF> polyline_;
    std::vector<double> filmBins_;
    // The view points of the curves of one drawGraph, made in parallel before
    // the curves are drawn in order: (pattern, points) and their buffers.
    // They stay for the next drawing: a curve whose points (the same list,
    // which is never changed in place) and key are the same is not made again.
    struct PreparedCurve {
        const VLPattern* pattern = nullptr;
        const VLPattern::PointList* points = nullptr;
        std::vector<platform::Point> buffer, simplified;
        std::vector<std::size_t> work;
        std::weak_ptr<const VLPattern::PointList> source;
        velmora::CurveKey key;
        bool made = false;
        bool sortedKnown = false, sorted = false; // whether x never decreases along the source
    };
    std::vector<PreparedCurve> prepared_;
    std::size_t preparedCount_ = 0;
    CurveReduction curveReduction_ = CurveReduction::Columns;
    // The parts that stay the same between drawings, and the drawing of one
    // through its layer (with painter_ the layer's painter) or directly.
    bool keepsStillParts_ = true;
    velmora::CachedLayer xAxisLayer_, yAxisLayer_, legendLayer_;
    void drawStillPart(velmora::CachedLayer& layer, const platform::Rect& area, const velmora::LayerKey& key,
                       const std::function<void()>& draw);
    void prepareCurves(const std::vector<VLPattern*>& items);
    void makeCurve(PreparedCurve& curve, const VLPattern::PointList& points) const;
    const PreparedCurve* preparedCurve(const VLPattern& pattern, const VLPattern::PointList* points) const;
    // The curves, fills, markers, overlays and nodes of one drawGraph as
    // steps in drawing order: recorded first, then drawn whole or in bands.
    std::unique_ptr<velmora::CurveScene> scene_;
    bool recordingCurves_ = false;
    int curveBands_ = 0;
    // Starts recording unless a recording is in progress; answers whether it did.
    bool beginCurveRecording();
    // Ends the recording begun (when `started`) and draws it with the painter.
    void endCurveRecording(bool started, bool inBands);
    void drawCurveScene(bool inBands);
    void recordBackgroundNode(const VLBackgroundNode& node, const VLPattern& pattern, std::size_t layer);
    // The raster picture drawn on a worker of Qt's global pool (so that the
    // raster engine does not hand every batch of spans to other threads).
    std::unique_ptr<QImage> picture_;
    void drawRectDirect(QPainter& painter);
};
