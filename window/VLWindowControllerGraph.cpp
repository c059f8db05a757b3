// The window's side of working in the graph: scrolling and zooming the plot
// range for the graph's gestures, going to a reflexion, and the peak-tip
// balloon over the window.
#include "window/VLWindowController.h"

#include "core/Constants.h"
#include "crystal/VLReflexion.h"
#include "pattern/VLPlotSpecs.h"
#include "views/graph/GraphInteraction.h"
#include "panes/VLPatternsListController.h"
#include "views/graph/VLDiffractionView.h"
#include "views/graph/VLPeakTipWindow.h"
#include "window/VLDocument.h"
#include "window/VLWindowCommands.h"

#include <cmath>

namespace {


} // namespace

void VLWindowController::scrollXAmount(double amount) {
    auto specs = plotSpecs();
    if (!specs || !doc()) return;
    double lo = 0.0, hi = 0.0;
    velmora::XRange range{specs->xMinLimit(), specs->xMaxLimit()};
    if (getScrollRange(&lo, &hi))
        range = velmora::scrollRangeForData(lo, hi, specs->xMinLimit(), specs->xMaxLimit());
    const double a = velmora::validatedScrollAmount(amount, specs->xMin(), specs->xMax(), range);
    if (!(std::fabs(a) > machineEpsilon)) return;
    specs->setXMin(specs->xMin() + a);
    specs->setXMax(specs->xMax() + a);
    documentEdited(velmora::Change::Settings | velmora::Change::Scrolled);
}

void VLWindowController::expandXWithFactor(double factor, double centre, bool autoScaleY) {
    auto specs = plotSpecs();
    VLDocument* document = doc();
    if (!specs || !document) return;
    double lo = 0.0, hi = 0.0;
    const velmora::XRange limits{specs->xMinLimit(), specs->xMaxLimit()};
    velmora::XRange range = limits;
    if (getScrollRange(&lo, &hi)) range = velmora::scrollRangeForData(lo, hi, limits.lo, limits.hi);
    const auto r = velmora::expandedXRange(factor, centre, specs->xMin(), specs->xMax(), limits, range);
    if (!r) return;
    specs->setXMin(r->lo);
    specs->setXMax(r->hi);
    if (autoScaleY) {
        const double top = document->yMaxInRange();
        if (top > 0.0) specs->setYMax(0.99 * top);
    }
    documentEdited(velmora::Change::Settings | velmora::Change::Scrolled);
}

void VLWindowController::expandYWithFactor(double factor) {
    auto specs = plotSpecs();
    if (!specs || !(std::fabs(factor - 1.0) > machineEpsilon) || !(factor > 0.0)) return;
    specs->setYMax(specs->yMax() / factor);
    documentEdited(velmora::Change::Settings);
}

void VLWindowController::highlightReflexion(const VLReflexion* reflexion) {
    if (!reflexion) return;
    if (!isReflexionsListVisible()) showReflexionsList(true);
    moveCursorToDSpacing(reflexion->dSpacing, true);
}

namespace {

// The balloon has no meta-object of its own: found by name, checked by type.
VLPeakTipWindow* existingPeakTipWindow(const QWidget& window) {
    return dynamic_cast<VLPeakTipWindow*>(
        window.findChild<QWidget*>(QStringLiteral("peakTipWindow"), Qt::FindDirectChildrenOnly));
}

} // namespace

VLPeakTipWindow* VLWindowController::peakTipWindow() {
    if (VLPeakTipWindow* tip = existingPeakTipWindow(*this)) return tip;
    return new VLPeakTipWindow(this);
}

void VLWindowController::drawPeakTipAtPoint(platform::Point viewPoint,
                                            const platform::AttributedString& title,
                                            const std::string& description, const platform::Color& color,
                                            std::optional<double> ceiling) {
    VLDiffractionView* view = diffractionView();
    if (!view) return;
    VLPeakTipWindow* tip = peakTipWindow();
    QWidget* room = tip->parentWidget() ? tip->parentWidget() : this;
    tip->setCeiling(
        ceiling ? std::optional<double>(view->mapTo(room, QPointF(0.0, view->height() - *ceiling)).y())
                : std::nullopt);
    const QPointF inView(viewPoint.x, view->height() - viewPoint.y);
    tip->showPeakTipAtPoint(view->mapTo(this, inView), title, description, color);
}

void VLWindowController::hidePeakTipAfterDelay() {
    if (VLPeakTipWindow* tip = existingPeakTipWindow(*this)) tip->hidePeakTipAfterDelay();
}

// ---- the rest of what the graph, its scroller and the library sheet ask -------------------------------

VLPattern::PatternList VLWindowController::mixturePatterns() const {
    return document_ ? document_->mixturePatterns() : VLPattern::PatternList();
}

void VLWindowController::editPlotTitle() {
    // The sheet opens and the title shows.
    commands().showPlotTitleSheet();
    const auto specs = plotSpecs();
    if (specs && !specs->showPlotTitle()) {
        commands().showPlotTitle(true);
        documentEdited(velmora::Change::Settings);
    }
}

void VLWindowController::graphCursorChanged() {
    auto specs = plotSpecs();
    if (!specs) return;
    takePlotSpecsFromDiffractionView(*specs, {"showCursor", "xCursor"});
    documentEdited(velmora::Change::Graph);
}

void VLWindowController::graphRulerChanged() {
    auto specs = plotSpecs();
    if (!specs) return;
    takePlotSpecsFromDiffractionView(*specs, {"showRuler", "rulerMinPos", "rulerMaxPos"});
    if (specs->showRuler()) {
        // A ruler reaching past the visible range takes the range with it, inside the limits.
        const platform::Point lo = specs->rulerMinPos(), hi = specs->rulerMaxPos();
        double amount = 0.0;
        if (hi.x >= specs->xMax() && hi.x < specs->xMaxLimit())
            amount = (hi.x - specs->xMax()) * 1.1;
        else if (lo.x <= specs->xMin() && lo.x > specs->xMinLimit())
            amount = (lo.x - specs->xMin()) * 1.1;
        if (amount != 0.0) {
            amount = std::clamp(amount, specs->xMinLimit() - specs->xMin(), specs->xMaxLimit() - specs->xMax());
            if (std::fabs(amount) > machineEpsilon) setPlotRange(specs->xMin() + amount, specs->xMax() + amount);
        }
        if (hi.y >= specs->yMax())
            setPlotRange(specs->xMin(), specs->xMax(), specs->yMin(), specs->yMax() + (hi.y - specs->yMax()) * 1.1);
    }
    willChangeValueForKey("isRulerVisible");
    didChangeValueForKey("isRulerVisible");
    documentEdited(velmora::Change::Graph);
}

void VLWindowController::importFiles(const std::vector<std::string>& paths) {
    addURLs(paths);
}

void VLWindowController::importPatterns(const VLPattern::PatternList& patterns) {
    if (patternsList_) patternsList_->addPatterns(patterns, true);
}

QAction* VLWindowController::addCommandItem(QMenu& menu, std::string_view action, int tag,
                                            const QString& title) {
    return commands().addCommandItem(menu, action, tag, title);
}
