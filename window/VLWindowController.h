// The document window and its controller: the window is built here (a main
// split of sidebar, centre and inspector; the centre split of the graph and
// the lower list pane), the window state and the plot settings are applied to
// it and the live layout is copied back; it is the one road by which views,
// panes and commands reach the document and ask for redraws; and it answers
// the notifications about cursors, rulers, screen tools, sites and mixtures.
// The panes that later work fills (patterns list, inspector, list pane) are
// present as empty places.
#pragma once

#include "document/DocumentChange.h"
#include "library/LibraryHost.h"
#include "panes/PatternListHost.h"
#include "panes/ReflexionsHost.h"
#include "panes/inspector/InspectorHost.h"
#include "panes/peaks/PeaksHost.h"
#include "panes/phases/PhasesHost.h"
#include "panes/simulation/SimulationHost.h"
#include "pattern/VLPattern.h"
#include "platform/Observation.h"
#include "platform/PropertyObserver.h"
#include "refinement/ui/RefinementPaneHost.h"
#include "views/graph/GraphHost.h"
#include "views/scroller/ScrollerHost.h"

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
class UndoManager;
}
class QAbstractAnimation;
class QMenuBar;
class VLCrystalController;
class VLLongDiffraction;
class VLCrystalPattern;
class VLObservedController;
class VLPeaksController;
class VLPhasesController;
class VLRangeController;
class VLUndoController;
class VLWindowCommands;
class QPrinter;
class QPropertyAnimation;
class QSplitter;
class VLDiffractionView;
class VLDocument;
class VLMixtureObserver;
class VLMixturePattern;
class VLObservedPattern;
class VLPlotSpecs;
class VLWindowState;
class VLPeakTipWindow;
class VLReflexion;
namespace platform {
class AttributedString;
}
class VLGotoPeakController;
class VLInspectorController;
class VLPatternsListController;
class VLReflexionsController;
class VLSimulationController;
class TWMainSplitViewController;
class TWSubtitleView;
class VLRefinementController;

namespace velmora {

// One plot setting shared by the settings and the graph: how it is copied
// into the graph, and back out of it where the graph changes it. The one
// table of these rows serves both directions.
struct PlotSettingLink {
    const char* key; // the settings' key
    void (*toView)(const VLPlotSpecs&, VLDiffractionView&);
    // Null where only the settings decide.
    void (*fromView)(const VLDiffractionView&, VLPlotSpecs&);
    // The graph's value equals the settings' value.
    bool (*matches)(const VLPlotSpecs&, const VLDiffractionView&);
};
const std::vector<PlotSettingLink>& plotSettingLinks();

} // namespace velmora

// The window is the host of its graph, the graph's overview scroller, the
// structure library sheet and its panes: each reaches it only through the
// small interface it declares (VLWindowControllerGraph.cpp,
// VLWindowControllerHosts.cpp).
class VLWindowController : public QMainWindow,
                           public platform::PropertyObservable,
                           public GraphHost,
                           public ScrollerHost,
                           public LibraryHost,
                           public PatternListHost,
                           public ReflexionsHost,
                           public InspectorHost,
                           public PeaksHost,
                           public PhasesHost,
                           public SimulationHost,
                           public RefinementPaneHost {
public:
    static constexpr double kMinimumGraphWidth = 280.0;
    static constexpr double kMinimumGraphSize = 200.0;
    static constexpr double kMinimumListStacked = 130.0;
    static constexpr double kMinimumListSideBySide = 250.0;

    explicit VLWindowController(VLDocument& document);
    ~VLWindowController() override;

    // ---- document link ----------------------------------------------------------------------------
    VLDocument* doc() const;
    std::shared_ptr<VLPlotSpecs> plotSpecs() const override;
    VLDiffractionView* diffractionView() const override { return diffractionView_; }
    QSplitter* mainSplitView() const { return mainSplit_; }
    // Arranges the sidebar, the centre and the inspector side by side.
    TWMainSplitViewController* mainSplitViewController() const { return mainSplitController_; }
    QSplitter* centreSplitView() const override { return centreSplit_; }
    QWidget* sidebarView() const { return sidebar_; }
    QWidget* inspectorView() const { return inspector_; }
    QWidget* listPaneView() const { return listPane_; }
    std::string diffractionTitle() const;
    double xScale() const;
    std::pair<double, double> rulerRange() const override;
    bool isRulerVisible() const override;
    bool isTouchInProgress() const { return false; }
    static bool useUndoCommand();

    // ---- the change road ---------------------------------------------------------------------
    // Every change of the document reaches the views as one record of the
    // editor: the graph, the panes, the reflexions table and the toolbar
    // listen to it. A command applies its edit, recomputes, then declares it.
    velmora::DocumentEditor& editor() override { return editor_; }
    // An edit made and recomputed: the document is marked edited, an undo
    // level is noted, and every view shows it.
    void documentEdited(std::uint32_t what, const void* subject = nullptr) override {
        editor_.edited(what, subject);
    }
    // A recomputation or a change of the window that is no edit of its own.
    void documentChanged(std::uint32_t what, const void* subject = nullptr) override {
        editor_.changed(what, subject);
    }
    // Empties the undo history (a revert).
    void clearUndoBuffers();
    // The document was replaced whole (Undo, Redo, Revert): the graph takes
    // its patterns and settings and every view shows it, as no edit.
    void showRestoredDocument();
    // Prints the graph on one page of the printer, fitted both ways; false
    // when the page could not be begun.
    bool printDiffractionView(QPrinter& printer);
    // A snapshot now; makes the undo controller on first use while
    // "UseUndoCommand" is on.
    void saveUndoLevel();
    // Edited mark of the window.
    void setDocumentEdited(bool edited);
    bool isDocumentEdited() const { return isWindowModified(); }
    void synchronizeWindowTitleWithDocumentName();
    // The document is going: the window lets go of it.
    void detachDocument();
    // Closes the window without the question about unsaved changes.
    void closeWithoutAsking();

    // ---- window state and plot settings --------------------------------------------------------
    void applyWindowState(const VLWindowState& state);
    void saveWindowState();
    void applyPlotSpecs(const VLPlotSpecs& specs);
    void applyPlotSpecs();
    void applyPlotSpecsToDiffractionView(VLDiffractionView& view) override;
    void applyPlotSpecs(const VLPlotSpecs& specs, VLDiffractionView& view);
    // Copies what the graph changed by itself (cursor, ruler, text) back into the settings.
    void takePlotSpecsFromDiffractionView(VLPlotSpecs& specs, const std::vector<std::string>& keys) const;
    void loadDocumentPatternsIntoDiffractionViewFromSessionFile(bool fromDocument);
    void clearPatternsFromDiffractionView();
    // Forwards to the refinement pane.
    void clearRefinementParameters();
    QPixmap previewImage() const;

    // ---- patterns ------------------------------------------------------------------------------------
    void addPattern(const VLPattern::Ptr& pattern);
    void addPatternToEndOfList(const VLPattern::Ptr& pattern) override;
    void removePattern(const VLPattern::Ptr& pattern) override;
    void showPattern(const VLPattern::Ptr& pattern, bool replot = true) override;
    void autoSetYScaleForObservedPatterns();
    void autoSetYScaleForObservedPattern(VLPattern& pattern) override;
    void patternOrderChanged() override;
    void setPlotRange(double xMin, double xMax, double yMin, double yMax) override;
    void setPlotRange(double xMin, double xMax) override;
    // y from the document's autoscale minimum to its maximum; nothing without a visible pattern.
    void autoscaleY() override { autoscaleYKeepPositive(false); }
    void moveCursorToDSpacing(double d, bool scroll) override;
    // A new empty mixture, not yet inserted: "Mixture" for the first one,
    // "Mixture n" with n the number of mixtures the document already holds.
    std::shared_ptr<VLMixturePattern> newMixturePattern() const;
    // The pattern list's import of the files at the end of the list: a file
    // of one pattern shows it, one file given selects its first pattern;
    // `done` gets the patterns added once they are in.
    void addURLs(const std::vector<std::string>& paths,
                 std::function<void(const VLPattern::PatternList&)> done = {}) override;
    // Pattern text sent by another program. Replace: the crystal of the
    // pattern that the window's sender sent last is replaced, keeping its
    // place, colour and style (added instead when that pattern is gone, so
    // no pattern of the user's is ever overwritten). Add: every pattern read
    // is added and shown under the given title, the first one the sender's.
    void replacePatternWithData(const platform::Bytes& data, const std::string& format,
                                const std::string& title);
    void addPatternWithData(const platform::Bytes& data, const std::string& format, const std::string& title);
    void showAlert(const std::string& message);
    // The outside program whose pattern events this window receives (0: none).
    std::uint32_t liveSenderID() const { return liveSenderID_; }
    void setLiveSenderID(std::uint32_t id) { liveSenderID_ = id; }

    // ---- selection -----------------------------------------------------------------------------------
    void selectPatterns(const VLPattern::PatternList& patterns) override;
    // The pattern list shows the patterns' selected flags.
    void updatePatternSelection() override;
    // Announces the seven selection keys when the selection changed, then replots.
    void patternSelectionChanged() override;
    bool hasVisibleSelection() const;
    bool canAddPatterns() const;
    bool canSubtractPatterns() const;
    VLPattern::Ptr selectedPattern() const;
    VLPattern::Ptr selectedCrystalPattern() const override;
    VLPattern::Ptr selectedMixturePattern() const override;
    VLPattern::Ptr selectedObservedPattern() const override;
    static const std::vector<std::string>& selectionKeys();

    // ---- redraw requests -------------------------------------------------------------------------------
    // Any thread; returns after the settings were copied and the cache dropped.
    void requestReplot() override;
    void requestSimulationUpdate();
    void requestCursorUpdate();
    void requestRulerUpdate() override;
    int replotCount() const { return replotCount_; }

    // ---- subtitles ------------------------------------------------------------------------------------
    void showSubtitle(const std::string& text, bool useTimer = true);
    void hideSubtitle();
    QString subtitleText() const;
    bool isSubtitleVisible() const;

    // ---- notifications -----------------------------------------------------------------------------------
    void postScreenToolChangedNotification() override;

    // ---- graph gestures and peak tips (VLWindowControllerGraph.cpp) -------------------------------
    // Moves the x range by the amount (data units), kept inside the scroll range; posts "DocumentScrolled".
    void scrollXAmount(double amount) override;
    // Narrows (factor above 1) or widens the x range about the relative centre (0 left, 1 right).
    void expandXWithFactor(double factor, double centre, bool autoScaleY) override;
    // Divides the top of the y range by the factor.
    void expandYWithFactor(double factor) override;
    // The list pane shown and the cursor at the reflexion's d-spacing.
    void highlightReflexion(const VLReflexion* reflexion) override;
    // The balloon over the window, pointing at a point of the graph (view points, y upward).
    void drawPeakTipAtPoint(platform::Point viewPoint, const platform::AttributedString& title,
                            const std::string& description, const platform::Color& color,
                            std::optional<double> ceiling = std::nullopt) override;
    void hidePeakTipAfterDelay() override;
    // Made on first use.
    VLPeakTipWindow* peakTipWindow();

    // ---- layout ---------------------------------------------------------------------------------------
    bool isSidebarVisible() const;
    bool isInspectorVisible() const;
    bool isReflexionsListVisible() const;
    // The tool strip under the toolbar: the screen tools and the display
    // switches. Shown in every new window; a document keeps the flag it was
    // read with and the strip does not follow it.
    bool isToolstripVisible() const;
    void showToolstrip(bool show);
    void toggleToolstrip();
    bool canShowSidebar() const;
    bool canShowInspector() const;
    void showSidebar(bool show, bool animate = false);
    void showInspector(bool show, bool animate = false);
    void showReflexionsList(bool show, bool animate = false);
    void togglePatternsList();
    void toggleInspector();
    void toggleReflexionsList();
    void toggleUseVerticalReflexionsList();
    double sidebarWidth() const;
    void setSidebarWidth(double width);
    // The list pane's share of the centre along its active dimension.
    double reflexionsListRelativeHeight() const;
    void setReflexionsListRelativeHeight(double r);
    // Side by side (true) or stacked; the graph gets 60 % after a change.
    void setVertical(bool vertical);
    bool isVertical() const override;

    // ---- slider overlays ------------------------------------------------------------------------------
    // While the sidebar or the inspector is hidden, a mouse resting for the
    // dwell time in a strip at the window's left or right edge (below the
    // menu bar, outside the lower corners) slides that pane's content in over
    // the graph; leaving the overlay slides it out and gives the content back.
    // A pane without content arms nothing.
    static constexpr int kSliderTriggerWidth = 15;
    static constexpr int kSliderCornerSize = 24;
    static constexpr int kSliderDwellMilliseconds = 1000;
    static constexpr int kSlideMilliseconds = 500;
    // Every mouse move over the graph without buttons; true when an overlay took it.
    bool handleSlidingSidebarsMouseMoved(QPoint windowPoint) override;
    QWidget* sidebarSliderView() const { return sidebarSlider_; }
    QWidget* inspectorSliderView() const { return inspectorSlider_; }
    bool isSidebarSliderViewVisible() const;
    bool isInspectorSliderViewVisible() const;
    void showSliderView(QWidget* overlay, bool animate);
    void hideSliderView(QWidget* overlay, bool animate);
    void hideSliderViews();
    // In window coordinates.
    QRect destinationRectForSliderView(QWidget* overlay) const;
    QPoint offscreenOriginForSliderView(QWidget* overlay) const;
    QRect triggerRectForSliderView(QWidget* overlay) const;
    bool triggerSliderView(QWidget* overlay, QPoint windowPoint) const;
    // One dwell timer for all windows: arming in one window replaces an arm in another.
    static void cancelSliderTimer();
    static bool isSliderTimerPending();
    // Slides take no time when off (tests); the dwell is the same either way.
    static void setAnimationsEnabled(bool enabled);
    static bool animationsEnabled();

    // ---- snapshot undo -----------------------------------------------------------------------------
    VLUndoController* undoController() const { return undoController_.get(); }
    velmora::UndoManager& undoManager() const { return *undoManager_; }
    // Makes the undo controller unless there is one or "UseUndoCommand" is off.
    void makeUndoController();
    // Edit ▸ Undo and Redo; nothing without the undo controller.
    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;

    // ---- pattern creation and editing ------------------------------------------------------------
    bool isAddingNewPattern() const { return isAddingNewPattern_; }
    // Inserts a new pattern and opens its sheet; cancelling that sheet removes it again.
    void doNewCrystalPattern();
    void doNewObservedPattern();
    // The sheet of the first visible selected pattern.
    void doEditPattern();
    void editPattern(const VLPattern::Ptr& pattern) override;
    void doEditCrystalPattern(const std::shared_ptr<VLCrystalPattern>& pattern);
    void doEditObservedPattern(const std::shared_ptr<VLObservedPattern>& pattern);
    VLCrystalController* crystalController() const { return crystalController_; }
    VLObservedController* observedController() const { return observedController_; }
    VLRangeController* rangeController() const { return rangeController_; }
    // The end of the sheets (response 1: OK).
    void crystalSheetDidEnd(int response, const std::shared_ptr<VLCrystalPattern>& pattern);
    void observedSheetDidEnd(int response, const std::shared_ptr<VLObservedPattern>& pattern);

    // ---- axis type -------------------------------------------------------------------------------
    // Converts the document to the x axis t (1 2θ … 6 Q): measured data, range,
    // profiles; posts "AxisTypeChanged". Nothing for the present axis.
    void setAxisType(int t);

    // ---- recalculation, autoscale and plot range ----------------------------------------------
    // Peak positions and profiles of the visible crystal patterns from the reflexions they hold.
    void reprofile();
    void reprofileAndReplot() override;
    // New reflexion lists and profiles for the visible crystal patterns; the
    // hidden ones drop their profile; y from 0 to the autoscale maximum. A
    // long computation runs on a worker (longDiffraction) and its pattern
    // keeps its profile until the new one is taken over.
    void recalculateAndReplot() override;
    // The crystal patterns' long computations, under the window's progress sheet.
    VLLongDiffraction& longDiffraction() const { return *longDiffraction_; }
    void autoscaleYKeepPositive(bool fromZero);
    void autoscaleYFromZero() { autoscaleYKeepPositive(true); }
    void autoscaleXY();
    // The x extent of the visible data; false when there is none.
    bool getScrollRange(double* xMin, double* xMax) const override;
    void setPlotRangeWithYMin(double yMin, double yMax);
    void showRangeSheet();
    void rangeSheetDidEnd(int response);

    // ---- commands ------------------------------------------------------------------------------------
    bool validateMenuItem(QAction* item) const;
    // The commands of the table: menus, toolbar, validation and their actions.
    VLWindowCommands& commands() const { return *commands_; }
    // The next automatic pattern colour is the graph colour of this index.
    void setGraphColorIndex(long index) { graphColorIndex_ = index; }
    // Observers of "isRulerVisible" are told.
    void noteRulerVisibilityChanged();

    // ---- panes ---------------------------------------------------------------------------------------
    // The sidebar's pattern list and the reflexions pane, made with the window.
    VLPatternsListController* patternsListOutlineViewController() const { return patternsList_; }
    VLReflexionsController* reflexionsController() const { return reflexionsController_; }
    // The inspector with its tabs and panes, made with the window.
    VLInspectorController* inspectorController() const { return inspectorController_; }
    // The go-to-reflexion sheet, made on first use and kept.
    VLGotoPeakController* gotoPeakController();
    void doPatternGotoPeak();
    // The simulation pane, shown in the inspector's place.
    VLSimulationController* simulationController() const { return simulationController_; }
    // The refinement pane, shown in the inspector's Refinement tab.
    VLRefinementController* refinementController() const { return refinementController_; }
    // The peaks and phase-identification panes of the list area, made on
    // first use; the commands show one for the selected measured pattern
    // (VLWindowControllerPeaks.cpp).
    VLPeaksController* peaksController() override;
    VLPhasesController* phasesController();
    // Shows the peaks pane; it searches when the pattern has no peaks.
    void findPeaksFromMenu() override;
    // Shows the phase-identification pane and starts its search.
    void performPhaseIDFromMenu() override;

    // ---- what the panes ask of the window (VLWindowControllerHosts.cpp) -----------------------------
    velmora::DocumentModel* documentModel() const override;
    platform::Observation observeSelection(std::vector<std::string> keys, const void* context,
                                           platform::PropertyObservable::Handler handler) override;
    VLPattern::PatternList selectedPatterns() const override;
    VLPattern::PatternList selectedCrystalPatterns() const override;
    VLPattern::Ptr firstVisibleSelectedObservedPattern() const override;
    VLPattern::Ptr firstVisibleObservedPattern() const override;
    double yMaxForAutoscaleY() const override;
    bool performCommand(const std::string& action) override;
    void addCommandItem(QMenu& menu, const char* action) override;
    void validateToolbar() override;
    void resizeForContentLayout() override;
    QWidget* windowWidget() override { return this; }
    std::string uniqueTitleForDuplicateOfPattern(const VLPattern& pattern) const override;
    void reportMeasuredDataOutsideAxis(const VLPattern::PatternList& patterns) const override;
    std::optional<std::string> askPathToSave(const std::string& name, const std::string& extension) override;
    void setSimulationType(int type) override;
    std::unique_ptr<RefinementHost> makeRefinementHost() override;
    void hideRuler() override;
    QString documentTitle() const override;

    // ---- what the graph, its scroller and the library sheet ask besides (VLWindowControllerGraph.cpp)
    VLPattern::PatternList mixturePatterns() const override;
    // The plot title's sheet; a hidden title shows (an edit of the graph).
    void editPlotTitle() override;
    void graphCursorChanged() override;
    void graphRulerChanged() override;
    // The pattern list's import of the files at the end of the list (addURLs).
    void importFiles(const std::vector<std::string>& paths) override;
    // Patterns dropped from another window: the pattern list's import.
    void importPatterns(const VLPattern::PatternList& patterns) override;
    QAction* addCommandItem(QMenu& menu, std::string_view action, int tag, const QString& title) override;
    QWidget* libraryWindow() override { return this; }

protected:
    // The window's own commands: 1 enabled, 0 disabled, -1 not one of them.
    int validateWindowCommand(QAction* item) const;

    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The editor's note of an edit: the edited mark and the undo level.
    void noteEditForUndo(const velmora::DocumentChange& change);
    // Takes the document's selection as the window's; true (and the selection
    // keys announced) when it changed.
    bool takeSelection();
    // The window's own views follow each change record.
    void showChange(const velmora::DocumentChange& change);
    void buildWindow();
    void buildMenus();
    // A snapshot now of an edit still waiting for its pause to end.
    void takePendingSnapshot();
    // A new pattern at the end of the list, selected, waiting for its first sheet.
    void addNewPattern(const VLPattern::Ptr& pattern);
    // Undo and Redo in the Edit menu, the Pattern and Graph menus.
    void addDocumentMenus(QMenuBar* bar);
    void observeNotifications();
    void setPaneVisible(QWidget* pane, bool visible, bool animate = false);
    // Ends a running pane animation at once, in its final state.
    void finishPaneAnimation();
    void centreSplitMoved();
    void createSliderViews();
    QWidget* createSliderView(const char* name);
    bool handleMouseMovedForSliderView(QWidget* overlay, QPoint windowPoint);
    QWidget* sourceViewForSliderView(QWidget* overlay) const;
    QWidget* destinationViewForSliderView(QWidget* overlay) const;
    bool isPaneVisibleForSliderView(QWidget* overlay) const;
    void transferContentToSliderView(QWidget* overlay);
    void restoreContentFromSliderView(QWidget* overlay);

    VLDocument* document_;
    TWMainSplitViewController* mainSplitController_ = nullptr;
    QSplitter* mainSplit_ = nullptr;
    QSplitter* centreSplit_ = nullptr;
    QWidget* sidebar_ = nullptr;
    QWidget* inspector_ = nullptr;
    VLInspectorController* inspectorController_ = nullptr;
    QWidget* listPane_ = nullptr;
    QLabel* noPatternSelectionText_ = nullptr;
    VLDiffractionView* diffractionView_ = nullptr;
    TWSubtitleView* subtitle_ = nullptr;
    QLabel* diffractionTitleLabel_ = nullptr;

    VLPattern::PatternList saveSelection_;
    long graphColorIndex_ = 0;
    int replotCount_ = 0;
    // Settings to the graph, its redraw (keeping the cached curves when only
    // the selection changed) and the report of the change.
    void replot(bool selectionOnly);
    bool closingWithoutAsking_ = false;
    bool applyingState_ = false;
    double savedListSize_ = 0.0;
    std::uint32_t liveSenderID_ = 0;
    // The pattern the live sender sent last.
    std::weak_ptr<VLPattern> livePattern_;
    QWidget* sidebarSlider_ = nullptr;
    QWidget* inspectorSlider_ = nullptr;

    velmora::DocumentEditor editor_;
    platform::Observation changeListening_;
    std::vector<platform::Observation> observations_;
    std::unique_ptr<VLMixtureObserver> mixtureObserver_;
    std::unique_ptr<VLLongDiffraction> longDiffraction_;
    // A long computation's results were taken over: y autoscaled, the change announced.
    void longDiffractionFinished(const VLPattern::Ptr& pattern);

    std::unique_ptr<velmora::UndoManager> undoManager_;
    std::unique_ptr<VLUndoController> undoController_;
    bool isAddingNewPattern_ = false;
    VLCrystalController* crystalController_ = nullptr;
    VLObservedController* observedController_ = nullptr;
    VLRangeController* rangeController_ = nullptr;
    VLWindowCommands* commands_ = nullptr;
    VLPatternsListController* patternsList_ = nullptr;
    VLReflexionsController* reflexionsController_ = nullptr;
    VLGotoPeakController* gotoPeakController_ = nullptr;
    VLSimulationController* simulationController_ = nullptr;
    VLRefinementController* refinementController_ = nullptr;
    VLPeaksController* peaksController_ = nullptr;
    VLPhasesController* phasesController_ = nullptr;
    // Which pane a selected measured pattern shows: 0 none, 1 peaks, 2 phases.
    int measuredListPane_ = 0;
    // The list pane shows the reflexions when one crystal pattern is selected.
    void showListPaneForSelection();
    // Shows the peaks or phases pane for a selected measured pattern; false when neither shows.
    bool showMeasuredListPane();
};
