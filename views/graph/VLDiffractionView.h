// The interactive diffraction graph of a document window, a pattern graph.
// Everything the graph draws for the patterns themselves (background, title,
// grid, axes and their labels, the curves, the legend) is rendered once into
// a cached picture, the simulation image; later redraws copy that picture
// and draw the overlays over it (legend with cursor values, cursor with its
// d-spacing, ruler, zoom rectangle). The window controller pushes the plot
// settings in with plain setters, none of which redraws, and then asks for
// one of the redraw requests. The cache is rebuilt 0.1 s after the last full
// drawing without one.
#pragma once

#include "views/graph/GraphInteraction.h"
#include "views/graph/VLGraphView.h"
#include "views/ruler/VLRuler.h"
#include "pattern/VLPattern.h"
#include "platform/Color.h"
#include "platform/Geometry.h"

#include <QImage>
#include <QPixmap>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <utility>

class QMenu;
class QMimeData;
class VLBackgroundNode;
class VLCrystalPattern;
class GraphHost;
class VLObservedPattern;
class VLReflexion;

class VLDiffractionView : public VLGraphView {
public:
    using PatternList = VLPattern::PatternList;

    explicit VLDiffractionView(QWidget* parent = nullptr);
    ~VLDiffractionView() override;

    // ---- queries over the pattern list, in its order ---------------------------------------------
    PatternList observedPatterns() const;
    PatternList crystalPatterns() const;
    PatternList mixturePatterns() const;
    PatternList visiblePatterns() const;
    PatternList visibleSelectedPatterns() const;
    PatternList visibleObservedPatterns() const;
    PatternList visibleSelectedObservedPatterns() const;
    bool hasVisiblePatterns() const;
    bool hasVisibleObservedPatterns() const;

    // ---- settings of its own (no redraw) -------------------------------------------------------------
    bool showPeakTips() const { return showPeakTips_; }
    // Off, it takes away a tip that is shown, its balloon and its profile overlay.
    void setShowPeakTips(bool v);
    VLRuler* ruler() const { return ruler_.get(); }
    // The x of the ruler's two ends.
    std::pair<double, double> rulerRange() const;
    // The zoom tool's rubber band in view points (y upward); empty: none.
    platform::Rect zoomRect() const { return zoomRect_; }
    void setZoomRect(const platform::Rect& r) { zoomRect_ = r; }

    // ---- redraw requests (main thread) ---------------------------------------------------
    // Drops the cached image and marks the view for redisplay.
    void requestSimulationUpdate();
    // A new selection: the cached curves stay unless they show it (the
    // background nodes of a selected measured pattern, a film's captions).
    void requestSelectionUpdate();
    // Mark the view for redisplay, keeping the cache.
    void requestCursorUpdate();
    void requestRulerUpdate();
    void requestPeakTipsUpdate();
    // The redisplay request, then the report of edits: the document is marked
    // edited while patterns are shown, and a dropped cache notes a document change.
    void setNeedsDisplay(bool flag);
    // Told after each redisplay request (overlays that show the graph follow it).
    void setRedisplayListener(std::function<void()> listener) { redisplayListener_ = std::move(listener); }

    // ---- the cache --------------------------------------------------------------------------
    // True when a cached image exists with exactly the view's size; else drops it.
    bool validateSimulationImage();
    void requestSimulationImageAtIdleTime();
    QImage generateSimulationImage();
    bool hasSimulationImage() const { return !simulationImage_.isNull(); }
    bool isSimulationImageRebuildPending() const { return rebuildTimer_.isActive(); }
    // Full renderings of the patterns so far (directly or into the cache).
    int simulationRenderCount() const { return simulationRenders_; }

    // ---- drawing ---------------------------------------------------------------------------------
    void drawContent() override;
    void drawSimulation() override;
    void drawCursor() override;
    void drawCursorDSpacing(double x);
    void drawZoomRect();
    void drawRuler();
    std::shared_ptr<const VLPlotSpecs> plotSpecsForOverlays() const override;
    // Draws the graph as printed (white paper, no cursor or ruler) into the
    // page rectangle of the painter's device, as large as fits both ways,
    // centred across and at the top.
    void drawOnPage(QPainter& painter, const QRectF& page);
    // The graph opaque at magnification 1, fitted by its aspect ratio (clamped
    // to 8/9 .. 2) into 640 points wide (ratio above 4/3) or 480 high.
    QPixmap previewImage();
    static QSizeF previewSizeForGraphSize(QSizeF size);
    // Seconds the last paint took.
    double plotTime() const { return plotTime_; }

    // ---- tools, mouse and keys (VLDiffractionViewEvents.cpp) --------------------------------------
    // The current tool: the plot settings' screenTool.
    int screenTool() const;
    // A tool key: the tool into the settings, the mouse cursor, the window's tool notification.
    void selectScreenTool(int tool);
    void mouseDownWithArrowToolAtPoint(platform::Point p);
    void mouseDownWithMoveToolAtPoint(platform::Point p, bool shift);
    void doubleClickAtPoint(platform::Point p);
    // The arrow tool's drag from the mouse-down to the current point.
    void arrowDragToPoint(platform::Point current);
    // The move tool's drag by a motion of the mouse (view points, y upward).
    void moveByViewDelta(platform::Point current, platform::Point delta);
    void magnifyDragToPoint(platform::Point current);
    void magnifyClickAtPoint(platform::Point p, double time, bool shift);
    void cancelMagnify();
    // The arrow-key nudge (view points).
    void dragByXAmount(double dx, double dy);
    // The pattern a click at the point aims at: in film mode the first visible
    // one whose strip holds the point, else the curve passing near it.
    VLPattern::Ptr clickedPatternAtPoint(platform::Point p) const;
    VLPattern::Ptr clickedFilmPatternAtPoint(platform::Point p) const;
    VLPattern::Ptr clickedGraphPatternAtPoint(platform::Point p) const;
    void setMouseCursorDown(bool down);
    // Told to the window, which takes them into the plot settings as an edit.
    void sendCursorChangedNotification() override;
    void sendRulerChangedNotification() override;
    bool mouseDownKept() const { return mouseDownKept_; }
    bool showCursorOverlay() const { return showCursorOverlay_; }
    // Where the hover cursor stands (data x): the mouse's own, apart from the
    // settings' cursor, so a replot leaves it where the mouse is.
    double hoverX() const { return hoverX_; }

    // ---- reflexions and peak tips ---------------------------------------------------------------------
    // The reflexion under a data point, and whether it lies in a mixture's component.
    const VLReflexion* reflexionAtPoint(platform::Point data, bool* inMixture) const;
    const VLReflexion* reflexionForPattern(const VLPattern& pattern, platform::Point data) const;
    std::shared_ptr<VLCrystalPattern> patternContainingReflexion(const VLReflexion* reflexion) const;
    platform::AttributedString peakTipTitleForReflexion(const VLReflexion& reflexion, const VLPattern& pattern) const;
    std::string peakTipDescriptionForReflexion(const VLReflexion& reflexion) const;
    const VLReflexion* peakTipRef() const { return peakTipRef_; }
    bool peakTipInMixture() const { return peakTipInMixture_; }
    void hidePeakTips();
    // Shows the tip of a reflexion of a shown crystal pattern, as if the mouse
    // pointed at its peak (the reflexions list's double click).
    void showPeakTipForReflexion(const VLReflexion* reflexion);
    platform::Point peakTipPos() const { return peakTipPos_; }
    // What the tip draws on the graph: the peak's profile (curves) or the
    // triangle at the foot of the strip (film), in view points.
    bool hasPeakTipOverlay() const { return !peakTipOverlay_.empty(); }
    const std::optional<platform::Rect>& peakTipFilmMarker() const { return peakTipMarker_; }
    // Shows, moves or hides the balloon for the current tip (outside drawing).
    void updatePeakTip();

    // ---- background nodes, ruler commands, drops -----------------------------------------------------------
    std::optional<platform::Rect> hotRectForObservedPattern(const VLPattern& pattern, platform::Point p,
                                                            double radius) const;
    bool backgroundNodeAtPoint(platform::Point p) const;
    bool backgroundClickedAtPoint(platform::Point p);
    void dragNodeToPoint(platform::Point p);
    const std::shared_ptr<VLBackgroundNode>& draggedNode() const { return draggedNode_; }
    const std::shared_ptr<VLObservedPattern>& draggedPattern() const { return draggedPattern_; }
    void zoomWithRuler();
    void moveRulerDownHalf();
    void copyRulerWidth();
    void copyRulerHeight();
    // Asks, then removes the measured points between the ruler's ends.
    void clearWithRuler();
    // Removes them now; the ruler's ends are displayed x, compared per pattern with x − xOffset.
    void clearObservedDataBetween(double lo, double hi);
    bool canClearWithRuler() const;
    // A drop of patterns or files; true when something was added.
    bool performDrop(const QMimeData& data, bool fromSameWindow);

    // ---- scrolling and gestures -------------------------------------------------------------------------
    void scrollWithDeltaX(double dx, double dy);
    void swipeLeft();
    void swipeRight();
    velmora::GestureThrottle& gestureThrottle() { return throttle_; }

    // ---- context ---------------------------------------------------------------------------------
    // The document window it sits in (null: none, the graph asks nothing).
    void setHost(GraphHost* host) { host_ = host; }
    GraphHost* host() const { return host_; }
    // The document's plot settings; null without a host or document.
    std::shared_ptr<VLPlotSpecs> documentPlotSpecs() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Runs the drawing in the painter's own (y downward) widget coordinates.
    void inWidgetCoordinates(const std::function<void(QPainter&)>& draw);

    platform::Point viewPoint(const QPointF& widgetPoint) const;
    void mouseDownAtPoint(platform::Point p, const QMouseEvent& event, int clickCount);
    void mouseMovedToPoint(platform::Point p);
    void setMouseCursorForTool(bool down);
    void drawPeakTipOverlay();
    void drawCursorOverlay();
    bool isDragFromSameWindow(const QDropEvent& event) const;
    void noteModelChanged();

    GraphHost* host_ = nullptr;
    bool showPeakTips_ = false;
    // Interaction state: the kept mouse-down (its point and window point), the
    // last drag point, the hover cursor, the peak tip and the node edited.
    bool mouseDownKept_ = false;
    platform::Point mouseDownPoint_, lastDragPoint_;
    QPointF mouseDownWindowPoint_;
    bool showCursorOverlay_ = false;
    double hoverX_ = 0.0;
    const VLReflexion* peakTipRef_ = nullptr;
    bool peakTipInMixture_ = false;
    platform::Point peakTipPos_;
    // The tip's profile overlay (data points) and its pattern, made when the
    // tip was last placed, and the range and size it was placed for.
    VLPattern::PointList peakTipOverlay_;
    std::weak_ptr<VLPattern> peakTipPattern_;
    std::optional<platform::Rect> peakTipMarker_;
    platform::Color peakTipMarkerColor_;
    std::array<double, 6> peakTipShownFor_{};
    std::shared_ptr<VLBackgroundNode> draggedNode_;
    std::shared_ptr<VLObservedPattern> draggedPattern_;
    velmora::GestureThrottle throttle_;
    QMenu* graphMenu_ = nullptr;
    QMenu* rulerMenu_ = nullptr;
    std::unique_ptr<VLRuler> ruler_;
    std::function<void()> redisplayListener_;
    platform::Rect zoomRect_;

    // The drawing may run on a worker of Qt's pool while the main thread
    // waits: the cache is a QImage, and what needs the main thread (the
    // cache check, the rebuild timer) happens before and after the drawing.
    QImage simulationImage_;
    QTimer rebuildTimer_;
    bool renderingCache_ = false;
    bool drawsLegendWithCurves() const override { return !renderingCache_; }
    bool useCacheInDrawing_ = false;
    bool drewWithoutCache_ = false;
    double plotTime_ = 0.0;
    int simulationRenders_ = 0;
};
