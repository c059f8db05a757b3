// The document window's commands: snapshot undo, new and edited patterns,
// the x axis, recalculation, autoscaling and the plot range. Their menus,
// and those of the other commands, come from the command table
// (VLWindowCommands); the rules that need no widget live in document/.
#include "document/WindowNotifications.h"
#include "panes/simulation/VLSimulationController.h"
#include "window/VLLongDiffraction.h"
#include "window/VLWindowController.h"

#include "core/PlotCodes.h"
#include "crystal/VLCrystal.h"
#include "document/AxisChange.h"
#include "document/PatternCommands.h"
#include "document/PlotRange.h"
#include "document/UndoManager.h"
#include "document/VLUndoController.h"
#include "document/WindowCommands.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/NotificationCenter.h"
#include "services/VLAppController.h"
#include "sheets/VLCrystalController.h"
#include "sheets/VLObservedController.h"
#include "sheets/VLRangeController.h"
#include "views/graph/VLDiffractionView.h"
#include "widgets/QtConversions.h"
#include "window/VLDocument.h"
#include "window/VLWindowCommands.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

#include <QElapsedTimer>

#include <cmath>

namespace {


// Notes when the last key went down or up anywhere in the application.
class KeyClock : public QObject {
public:
    static KeyClock& shared() {
        static KeyClock* clock = [] {
            auto* c = new KeyClock;
            qApp->installEventFilter(c);
            return c;
        }();
        return *clock;
    }
    // A key event less than `seconds` ago.
    bool keyWithin(double seconds) const {
        return last_.isValid() && static_cast<double>(last_.elapsed()) < seconds * 1000.0;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) last_.start();
        return QObject::eventFilter(watched, event);
    }

private:
    QElapsedTimer last_;
};

} // namespace

// ---- snapshot undo --------------------------------------------------------------------------------

void VLWindowController::showRestoredDocument() {
    loadDocumentPatternsIntoDiffractionViewFromSessionFile(true);
    applyPlotSpecs();
    takeSelection();
    // Every view shows the restored document; a restore is no edit of its own.
    documentChanged(velmora::Change::kDocument | velmora::Change::Restored);
}

void VLWindowController::makeUndoController() {
    if (undoController_ || !document_ || !useUndoCommand()) return;
    VLUndoController::Host host;
    host.markEdited = [this] { setDocumentEdited(true); };
    KeyClock::shared();
    // Typing, a held mouse button or a touch sequence postpones the snapshot.
    host.isBusy = [this] {
        return isAddingNewPattern_ || KeyClock::shared().keyWithin(VLUndoController::kDebounceSeconds) ||
               (simulationController_ && simulationController_->isFullPassPending()) || isTouchInProgress() ||
               (QGuiApplication::mouseButtons() & (Qt::LeftButton | Qt::RightButton));
    };
    host.reloadAfterRestore = [this] { showRestoredDocument(); };
    host.beep = [] { QApplication::beep(); };
    host.report = [](const std::string& message, const std::string& info) {
        VLAppController::showAlertWithMessageText(message, info);
    };
    host.schedule = [this](double seconds, std::function<void()> fire) {
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [timer, fire] {
            timer->deleteLater();
            fire();
        });
        timer->start(static_cast<int>(std::lround(seconds * 1000.0)));
        QPointer<QTimer> guard(timer);
        return std::function<void()>([guard] {
            if (!guard) return;
            guard->stop();
            guard->deleteLater();
        });
    };
    undoController_ = std::make_unique<VLUndoController>(*document_, *undoManager_, std::move(host));
}

void VLWindowController::saveUndoLevel() {
    makeUndoController();
    if (undoController_) undoController_->saveUndoLevel();
}

void VLWindowController::clearUndoBuffers() {
    if (undoController_) undoController_->clearBuffers();
}

void VLWindowController::undo() {
    // Nothing to take back: the key is refused as a greyed item would be.
    if (!canUndo()) return commands_->beep();
    undoController_->undo();
}

void VLWindowController::redo() {
    if (!canRedo()) return commands_->beep();
    undoController_->redo();
}

bool VLWindowController::canUndo() const {
    return undoController_ && undoController_->canUndo();
}

bool VLWindowController::canRedo() const {
    return undoController_ && undoController_->canRedo();
}

// ---- pattern creation and editing ------------------------------------------------------------------

void VLWindowController::takePendingSnapshot() {
    // An edit still waiting for its snapshot is its own step, before the new pattern.
    if (undoController_ && undoController_->isTimerPending()) undoController_->saveUndoLevel();
}

void VLWindowController::addNewPattern(const VLPattern::Ptr& pattern) {
    takePendingSnapshot();
    // Before the first selected row, as the list adds.
    addPattern(pattern);
    selectPatterns({pattern});
    isAddingNewPattern_ = true;
}

void VLWindowController::doNewCrystalPattern() {
    VLDocument* document = doc();
    if (!document || !plotSpecs()) return;
    auto pattern = velmora::makeNewCrystalPattern(document->uniquePatternTitleWithString("New Crystal"));
    addNewPattern(pattern);
    doEditCrystalPattern(pattern);
}

void VLWindowController::doNewObservedPattern() {
    VLDocument* document = doc();
    if (!document || !plotSpecs()) return;
    auto pattern = velmora::makeNewObservedPattern(document->uniquePatternTitleWithString("New Data"));
    addNewPattern(pattern);
    doEditObservedPattern(pattern);
}

void VLWindowController::doEditPattern() {
    if (VLDocument* document = doc()) editPattern(document->firstVisibleSelectedPattern());
}

void VLWindowController::editPattern(const VLPattern::Ptr& pattern) {
    if (auto crystal = std::dynamic_pointer_cast<VLCrystalPattern>(pattern))
        doEditCrystalPattern(crystal);
    else if (auto observed = std::dynamic_pointer_cast<VLObservedPattern>(pattern))
        doEditObservedPattern(observed);
}

void VLWindowController::doEditCrystalPattern(const std::shared_ptr<VLCrystalPattern>& pattern) {
    if (!pattern || !pattern->crystal()) return;
    if (!crystalController_) crystalController_ = new VLCrystalController(this);
    disconnect(crystalController_, &QDialog::finished, this, nullptr);
    connect(crystalController_, &QDialog::finished, this,
            [this, pattern](int response) { crystalSheetDidEnd(response, pattern); });
    crystalController_->setValues(velmora::crystalSheetValuesOfCrystal(*pattern->crystal()));
    crystalController_->open();
}

void VLWindowController::crystalSheetDidEnd(int response, const std::shared_ptr<VLCrystalPattern>& pattern) {
    crystalController_->hide();
    VLDocument* document = doc();
    auto specs = plotSpecs();
    if (!document || !specs || !pattern) return;
    if (response == 1) {
        std::shared_ptr<VLCrystal> crystal = pattern->crystal();
        if (crystal) velmora::applyCrystalSheetValues(*crystal, crystalController_->values());
        pattern->prepareForPlot(*specs, false);
        autoscaleY();
        isAddingNewPattern_ = false;
        documentEdited(velmora::Change::Crystal | velmora::Change::Reflexions | velmora::Change::Patterns,
                       crystal.get());
    } else if (isAddingNewPattern_) {
        removePattern(pattern);
        isAddingNewPattern_ = false;
        patternSelectionChanged();
    }
}

void VLWindowController::doEditObservedPattern(const std::shared_ptr<VLObservedPattern>& pattern) {
    if (!pattern) return;
    if (!observedController_) observedController_ = new VLObservedController(this);
    disconnect(observedController_, &QDialog::finished, this, nullptr);
    connect(observedController_, &QDialog::finished, this,
            [this, pattern](int response) { observedSheetDidEnd(response, pattern); });
    std::vector<platform::Point> points;
    if (VLPattern::Points p = pattern->points()) points.assign(p->begin(), p->end());
    observedController_->setPoints(points);
    observedController_->open();
}

void VLWindowController::observedSheetDidEnd(int response,
                                             const std::shared_ptr<VLObservedPattern>& pattern) {
    observedController_->hide();
    if (!doc() || !pattern) return;
    if (response == 1) {
        pattern->setPoints(std::make_shared<const VLPattern::PointList>(
            velmora::pointsOfSheet(observedController_->points())));
        isAddingNewPattern_ = false;
        documentEdited(velmora::Change::Patterns, pattern.get());
    } else if (isAddingNewPattern_) {
        removePattern(pattern);
        isAddingNewPattern_ = false;
        patternSelectionChanged();
    }
}

// ---- axis type ------------------------------------------------------------------------------------

void VLWindowController::setAxisType(int t) {
    VLDocument* document = doc();
    auto specs = plotSpecs();
    if (!document || !specs || t == specs->axisType()) return;
    VLPattern::PatternList extent;
    if (document->firstVisibleObservedPattern() && !document->firstVisibleCrystalPattern())
        for (const VLPattern::Ptr& p : document->observedPatterns())
            if (p->visible()) extent.push_back(p);
    if (!velmora::changeAxisType(*specs, t, document->observedPatterns(), extent)) return;
    reprofile();
    // A hidden simulation would keep a profile on the old axis: it is made again when shown.
    for (const VLPattern::Ptr& p : document->crystalPatterns())
        if (!p->visible()) p->setPoints(nullptr);
    setPlotRange(specs->xMin(), specs->xMax(), 0.0, document->yMaxForAutoscaleY());
    documentEdited(velmora::Change::Settings | velmora::Change::Axis | velmora::Change::Reflexions |
                   velmora::Change::Patterns);
}

// ---- recalculation, autoscale and plot range ---------------------------------------------------

void VLWindowController::reprofile() {
    VLDocument* document = doc();
    auto specs = plotSpecs();
    if (!document || !specs) return;
    for (const VLPattern::Ptr& p : document->crystalPatterns()) {
        if (!p->visible()) continue;
        if (std::shared_ptr<VLCrystal> crystal = p->crystal()) crystal->calculatePeakPositionsForPlot(*specs);
        p->profileForPlot(*specs, false);
    }
    // Positions and widths were rewritten in place.
    documentChanged(velmora::Change::Reflexions | velmora::Change::Patterns);
}

void VLWindowController::reprofileAndReplot() {
    reprofile();
    autoscaleY();
}

void VLWindowController::recalculateAndReplot() {
    VLDocument* document = doc();
    auto specs = plotSpecs();
    if (!document || !specs) return;
    for (const VLPattern::Ptr& p : document->crystalPatterns()) {
        if (!p->visible())
            p->setPoints(nullptr);
        else if (!longDiffraction_->start(p, *specs))
            p->prepareForPlot(*specs, false);
    }
    documentChanged(velmora::Change::Reflexions | velmora::Change::Patterns);
    setPlotRange(specs->xMin(), specs->xMax(), 0.0, document->yMaxForAutoscaleY());
}

void VLWindowController::autoscaleYKeepPositive(bool fromZero) {
    VLDocument* document = doc();
    auto specs = plotSpecs();
    if (!document || !specs || !document->hasVisiblePattern()) return;
    setPlotRange(specs->xMin(), specs->xMax(), fromZero ? 0.0 : document->yMinForAutoscaleY(),
                 document->yMaxForAutoscaleY());
}

bool VLWindowController::getScrollRange(double* xMin, double* xMax) const {
    VLDocument* document = doc();
    if (!document) return false;
    bool found = false;
    double lo = 0.0, hi = 0.0;
    for (const VLPattern::Ptr& p : document->visiblePatterns()) {
        if (p->isContainer() && !p->isMixture()) continue;
        double a = 0.0, b = 0.0;
        if (!p->getDataRange(&a, &b) || !std::isfinite(a) || !std::isfinite(b)) continue;
        lo = found ? std::min(lo, a) : a;
        hi = found ? std::max(hi, b) : b;
        found = true;
    }
    if (!found || !(hi > lo)) return false;
    *xMin = lo;
    *xMax = hi;
    return true;
}

void VLWindowController::autoscaleXY() {
    VLDocument* document = doc();
    auto specs = plotSpecs();
    double a = 0.0, b = 0.0;
    if (!document || !specs || !document->hasVisiblePattern() || !getScrollRange(&a, &b)) return;
    const auto [lo, hi] = velmora::autoscaledXRange(a, b, specs->xMinLimit(), specs->xMaxLimit());
    specs->setXMin(lo);
    specs->setXMax(hi);
    setPlotRange(lo, hi, document->yMinForAutoscaleY(), document->yMaxForAutoscaleY());
}

void VLWindowController::setPlotRange(double xMin, double xMax, double yMin, double yMax) {
    auto specs = plotSpecs();
    if (!specs) return;
    const velmora::PlotRange r = velmora::clampedPlotRange(*specs, xMin, xMax, yMin, yMax);
    specs->setXMin(r.xMin);
    specs->setXMax(r.xMax);
    specs->setYMin(r.yMin);
    specs->setYMax(r.yMax);
    // The range is kept in the document's settings.
    documentEdited(velmora::Change::Settings);
}

void VLWindowController::setPlotRange(double xMin, double xMax) {
    auto specs = plotSpecs();
    if (!specs) return;
    setPlotRange(xMin, xMax, specs->yMin(), specs->yMax());
}

void VLWindowController::setPlotRangeWithYMin(double yMin, double yMax) {
    auto specs = plotSpecs();
    if (!specs) return;
    setPlotRange(specs->xMin(), specs->xMax(), yMin, yMax);
}

void VLWindowController::showRangeSheet() {
    auto specs = plotSpecs();
    if (!doc() || !specs) return;
    if (!rangeController_) {
        rangeController_ = new VLRangeController(this);
        connect(rangeController_, &QDialog::finished, this,
                [this](int response) { rangeSheetDidEnd(response); });
    }
    rangeController_->setValues({specs->xMin(), specs->xMax(), specs->xAxisUnits()});
    rangeController_->open();
}

void VLWindowController::rangeSheetDidEnd(int response) {
    rangeController_->hide();
    if (response != 1 || !plotSpecs()) return;
    const VLRangeValues range = rangeController_->values();
    setPlotRange(range.xMin, range.xMax);
}

// ---- menus ---------------------------------------------------------------------------------------------

void VLWindowController::addDocumentMenus(QMenuBar* bar) {
    if (QMenu* edit = bar->findChild<QMenu*>("editMenu")) {
        QAction* first = edit->actions().isEmpty() ? nullptr : edit->actions().front();
        auto* undoItem = new QAction(tr("Undo"), edit);
        undoItem->setObjectName("undo:");
        undoItem->setShortcut(QKeySequence::Undo);
        connect(undoItem, &QAction::triggered, this, [this] { undo(); });
        auto* redoItem = new QAction(tr("Redo"), edit);
        redoItem->setObjectName("redo:");
        redoItem->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
        connect(redoItem, &QAction::triggered, this, [this] { redo(); });
        edit->insertAction(first, undoItem);
        edit->insertAction(first, redoItem);
        edit->insertSeparator(first);
        connect(edit, &QMenu::aboutToShow, this, [this, undoItem, redoItem] {
            undoItem->setEnabled(canUndo());
            redoItem->setEnabled(canRedo());
        });
        // Closed, the items stay enabled so that their keys arrive (and beep when refused).
        connect(edit, &QMenu::aboutToHide, this, [undoItem, redoItem] {
            undoItem->setEnabled(true);
            redoItem->setEnabled(true);
        });
    }
    QMenu* windows = bar->findChild<QMenu*>("windowMenu");
    QAction* before = windows ? windows->menuAction() : nullptr;

    // The menus of the command table, before the Window menu, and the toolbar.
    commands_->addMenus(bar, before);
}

int VLWindowController::validateWindowCommand(QAction* item) const {
    // The document's own items (save, revert, print) keep the document's rules.
    if (!item || !commands_ || !velmora::findWindowCommand(item->objectName().toStdString())) return -1;
    return commands_->validate(item);
}

void VLWindowController::noteRulerVisibilityChanged() {
    willChangeValueForKey("isRulerVisible");
    didChangeValueForKey("isRulerVisible");
}
