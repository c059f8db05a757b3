// The general plot view of the plot kit: draws an ordered list of series
// (TWPlot) as a line graph, a stacked line graph, a histogram or a stacked
// histogram in a framed plot area with ticks, gridlines, zero lines, axis
// labels, a title, a legend and a cursor with per-series read-outs; reacts to
// the mouse and the arrow keys; fits its ranges to the data; copies and saves
// itself as PDF and exports its first series as text.
//
// A client gives it series and settings (the accessors of PlotViewState),
// then asks for a redraw (update()). Its commands are QActions that a window
// puts in its menus (addCommandsToMenu) and that the view's context menu
// holds too. Geometry is in view points, origin at the bottom left, y upward.
#pragma once

#include "views/plot/PlotViewState.h"

#include "views/graph/GraphRules.h"
#include "platform/AttributedString.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QAction;
class QMenu;
class QMimeData;
class QPainter;

class TWPlotView : public QWidget, public velmora::PlotViewState {
public:
    explicit TWPlotView(QWidget* parent = nullptr);
    ~TWPlotView() override;

    // Whether the mouse acts on the view (keys act either way); the widget
    // itself stays enabled.
    using velmora::PlotViewState::enabled;
    using velmora::PlotViewState::setEnabled;

    // ---- text ----
    // Replaces how texts are measured (tests inject fixed metrics).
    void setTextMeasure(velmora::TextMeasure measure) { textMeasure_ = std::move(measure); }
    platform::Size sizeOfText(const platform::AttributedString& text) const;
    platform::Size sizeOfText(const std::string& text, const platform::TextAttributes& attributes) const;
    // The font and colour of all text, and of the title (1.4 × the size);
    // rebuilt at every drawing from baseFontName and baseFontSize.
    const platform::TextAttributes& textAttributes() const { return textAttributes_; }
    const platform::TextAttributes& textAttributesTitle() const { return textAttributesTitle_; }
    const platform::Color& textColor() const { return textColor_; }
    const platform::Color& textBackgroundColor() const { return textBackgroundColor_; }
    // Text colour at alpha 0.15, following the appearance.
    platform::Color calculateGridColor() const;

    // ---- drawing ----
    // The whole pipeline with the painter, whose device is the view's size in
    // points; toScreen false draws as for a PDF: black on white, no cursor.
    void drawRect(QPainter& painter, bool toScreen);
    bool isDrawingToScreen() const { return drawingToScreen_; }
    // The view as an image (device pixels per point) or PDF bytes.
    QImage renderedImage(double scale = 1.0, bool toScreen = true);
    QByteArray pdfData();
    // The part of the rendered view inside the plot area.
    QImage croppedImage();

    // ---- commands ----
    void toggleGridlines();
    void toggleCursor();
    void toggleLegend();
    void toggleTitle();
    void autoScale();
    void autoScaleYCommand();
    void copy();
    void saveAsPDF();
    void exportData();
    void chooseFont();
    // Fits both ranges and redraws (without data nothing changes).
    bool autoScaleXYAndRedraw();
    // Writes the first series as "%.5f   %.5f" lines; false with the reason.
    bool writeDataToURL(const std::string& path, std::string* error);
    bool writePDFToURL(const std::string& path, std::string* error);
    // The view's commands in a menu, their titles kept current on showing.
    void addCommandsToMenu(QMenu* menu);
    QMenu* contextMenu() const { return contextMenu_; }
    // Sets the toggles' titles from the current state.
    virtual void validateMenuItems();
    QAction* action(const std::string& name) const;

    // The save panel, the font panel and alerts, replaceable by tests:
    // the chosen path (none: cancelled) for a proposed name and a type.
    using SavePanel = std::function<std::optional<std::string>(QWidget*, const std::string&, const std::string&)>;
    using FontPanel = std::function<std::optional<platform::TextAttributes>(QWidget*, const platform::TextAttributes&)>;
    using Alert = std::function<void(QWidget*, const std::string& message, const std::string& informative)>;
    static SavePanel& savePanel();
    static FontPanel& fontPanel();
    static Alert& alert();
    // Starts a drag of the view's image (replaceable: QDrag runs a loop of its own).
    using DragStarter = std::function<void(QWidget*, QMimeData*)>;
    static DragStarter& dragStarter();

    // ---- cursor ----
    // The user moved, showed or hid the cursor (or the drawing pulled it into
    // range): the owner of the view is told, when it asked to be.
    void sendCursorChangedNotification();
    void setCursorChangedHandler(std::function<void()> handler) { cursorChanged_ = std::move(handler); }
    bool dragCursor() const { return dragCursor_; }
    bool isMouseDown() const { return mouseDown_; }

protected:
    // Steps of the pipeline, overridable.
    virtual void prepareTextAttributes();
    virtual void drawContent();
    void drawTitle();
    void drawFrame();
    void drawGridlines();
    void drawZeroLines();
    void drawXAxisLabel();
    void drawYAxisLabel();
    void drawGraph();
    void drawStackedGraph();
    void drawHistogram();
    void drawStackedHistogram();
    // A stack of filled series: curves, or bars (histogram) on whole pixels.
    void drawStack(bool bars);
    virtual void drawGraphForPlot(const TWPlot& plot);
    virtual void drawHistogramForPlot(const TWPlot& plot);
    void drawMarkerAtPoint(platform::Point point, int style, double size, const platform::Color& color);
    void drawLabels(std::vector<TWPlotLabel>& labels, const platform::Rect& rect);
    void drawGraphLegend();
    void drawCursor();
    void drawVerticalCursorLineAtX(double x, const std::optional<platform::Color>& color);
    void drawHorizontalCursorLineAtY(double y, const std::optional<platform::Color>& color);
    void drawCursorBobAtPoint(platform::Point data, const platform::Color& color);
    void drawCursorText(const std::string& tagged, platform::Point point, bool above, bool rotated, double size);

    // Helpers in view points for subclasses.
    QPainter& painter() const { return *painter_; }
    void strokePath(const velmora::PlotPath& path, const platform::Color& color, double width, int lineStyle,
                    bool close = false);
    void fillPath(const velmora::PlotPath& path, const platform::Color& color);
    // The shadow of a stack alone: the stack's inside is cut out of the clip.
    void drawStackShadow(const velmora::PlotPath& outline);
    void drawText(const platform::AttributedString& text, platform::Point origin);
    // Draws with the view's drop shadow under what the function paints.
    void shadowed(const platform::Rect& area, const std::function<void(QPainter&)>& draw);
    // The series colour as drawn (white becomes black off screen).
    platform::Color seriesColor(const TWPlot& plot, bool substitute) const;
    platform::Color fillColor(const TWPlot& plot) const;

    // Mouse in view points; the Qt events call these.
    virtual void mouseDownAt(platform::Point point);
    virtual void mouseUpAt(platform::Point point);
    virtual void mouseDraggedAt(platform::Point point, platform::Point previous);
    virtual void mouseMovedAt(platform::Point point);
    void dragImageFromPoint(platform::Point point);
    bool hasMouseDownEvent() const { return mouseDownPoint_.has_value(); }
    void setDragCursor(bool v) { dragCursor_ = v; }

    QAction* addCommand(const std::string& name, const QString& title, std::function<void()> run);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    platform::Point viewPoint(const QPointF& widgetPoint) const;
    void scheduleCursorNormalisation();

    QPainter* painter_ = nullptr;
    bool drawingToScreen_ = true;
    velmora::TextMeasure textMeasure_;
    std::function<void()> cursorChanged_;
    platform::TextAttributes textAttributes_, textAttributesTitle_;
    platform::Color textColor_ = platform::Color::black();
    platform::Color textBackgroundColor_ = platform::Color::white();
    std::optional<platform::Point> mouseDownPoint_;
    std::optional<platform::Point> lastMousePoint_;
    bool mouseDown_ = false, dragCursor_ = false;
    bool cursorNormalisationQueued_ = false;
    QMenu* contextMenu_ = nullptr;
    std::vector<std::pair<std::string, QAction*>> actions_;
};
