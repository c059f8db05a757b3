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

#include "views/graph/VLGraphView.h"
#include "pattern/VLPattern.h"
#include "platform/Color.h"
#include "platform/Geometry.h"

#include <QImage>
#include <QPixmap>
#include <QTimer>

#include <memory>
#include <utility>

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
    void setShowPeakTips(bool v) { showPeakTips_ = v; }
    VLRuler* ruler() const { return ruler_.get(); }
    // The x of the ruler's two ends.
    std::pair<double, double> rulerRange() const;
    // The zoom tool's rubber band in view points (y upward); empty: none.
    platform::Rect zoomRect() const { return zoomRect_; }
    void setZoomRect(const platform::Rect& r) { zoomRect_ = r; }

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
    QImage generateSimulationImage();
    bool hasSimulationImage() const { return !simulationImage_.isNull(); }
    bool isSimulationImageRebuildPending() const { return rebuildTimer_.isActive(); }
    // Full renderings of the patterns so far (directly or into the cache).
    int simulationRenderCount() const { return simulationRenders_; }

    // ---- drawing ---------------------------------------------------------------------------------
    void drawContent() override;
    void drawSimulation() override;
    void drawCursor() override;
    void drawCursorDSpacing();
    void drawZoomRect();
    void drawRuler();
    std::shared_ptr<const VLPlotSpecs> plotSpecsForOverlays() const override;
    // The graph without overlays at a magnification, opaque or transparent.
    QPixmap imageWithMagnification(double magnification, bool transparency);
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

    // ---- context ---------------------------------------------------------------------------------
    void setWindowController(VLWindowController* controller) { windowController_ = controller; }
    VLWindowController* windowController() const { return windowController_; }
    VLDocument* doc() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // Runs the drawing in the painter's own (y downward) widget coordinates.
    void inWidgetCoordinates(const std::function<void(QPainter&)>& draw);

    VLWindowController* windowController_ = nullptr;
    bool showPeakTips_ = false;
    std::unique_ptr<VLRuler> ruler_;
    platform::Rect zoomRect_;

    // The drawing may run on a worker of Qt's pool while the main thread
    // waits: the cache is a QImage, and what needs the main thread (the
    // cache check, the rebuild timer) happens before and after the drawing.
    QImage simulationImage_;
    QTimer rebuildTimer_;
    bool renderingCache_ = false;
    bool useCacheInDrawing_ = false;
    bool drewWithoutCache_ = false;
    double plotTime_ = 0.0;
    int simulationRenders_ = 0;
};
