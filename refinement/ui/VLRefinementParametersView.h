// The refinement pane's parameters view: the setup (profile and fitting
// range), Load/Clear and Expand/Collapse over the parameter outline, and the
// run controls (Auto Refine, Run Cycle, back and forward through the saved
// cycles). It drives the window's refinement controller: the load, cycles and
// recalculations run on the refinement's worker; the outline takes edits only
// while no task is on the records. While a refinement runs, the graph shows
// the latest curves it posted, at most once per frame; the document gets the
// result when the run ends. The setup and the last results are kept with the
// document (its refinement record) once the refinement has been used, and a
// record read with the document is shown again.
#pragma once

#include "pattern/RefinementRecord.h"
#include "platform/Observation.h"
#include "refinement/control/VLRefinementParametersController.h"
#include "refinement/ui/RefinementMode.h"
#include "widgets/HostPointer.h"

#include <QElapsedTimer>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QFrame;
class QLabel;
class QTimer;
class QToolButton;
class QTreeView;
class RefinementParametersModel;
class RefinementPaneHost;
class VLRefinementCorrelationController;
class VLRefinementResultsController;
class VLRefinementTrajectoryController;

class VLRefinementParametersView : public QWidget,
                                   public RefinementParameterOutline,
                                   public RefinementResultsListener {
public:
    VLRefinementParametersView(RefinementPaneHost& window, RefinementHost& host,
                               VLRefinementResultsController& results, QWidget* parent = nullptr);
    ~VLRefinementParametersView() override;

    VLRefinementParametersController& refinement() const { return *refinement_; }
    RefinementModeState& modeState() { return mode_; }
    VLRefinementMode refinementMode() const { return mode_.mode(); }
    RefinementParametersModel* model() const { return model_; }
    QTreeView* outlineView() const { return outline_; }
    // Tasks queued on the refinement's worker and not finished.
    int pendingTasks() const { return pendingTasks_; }
    bool isEditingAllowed() const;

    // ---- commands ---------------------------------------------------------------------------
    void handlePatternSelectionChanged();
    void handleSimulationTypeChanged();
    void doLoadClearRefinementParameters();
    void clearParameters();
    void doRunRefinementCycle();
    void doRunAutoRefinementCycles();
    void revertToEarlierCycle();
    void revertToLaterCycle();
    // The report of the refinement to the log window (modes 3 to 5); during a
    // cycle it is written when the cycle ends, from the values it leaves.
    void writeResultsToLog();
    bool isOutputButtonEnabled() const { return mode_.isOutputButtonEnabled(); }
    void expandContractList();
    bool isListExpanded() const;
    void showSetupPopover();
    void didChangePeakProfileType(const QString& name);
    // The range typed in the setup: clamped into the plotted data (at least 50
    // points), applied to a loaded refinement at once.
    void userDidEditRefinementFittingRange(double minX, double maxX);
    void setRefinementRangeWithRuler();
    void setRefinementRangeWithObservedPattern();
    double minX() const { return refinement_->minX(); }
    double maxX() const { return refinement_->maxX(); }
    // The limits, damping and refine box of a leaf; the instrument group's actions.
    void showParameterPopover(VLRefinementParameter* parameter);
    // The limits typed for the parameter being edited (a maximum not above
    // the minimum becomes minimum + 0.01), copied to the other selected parameters.
    void updateMinMaxLimits(bool useLimit, double minValue, double maxValue);
    // Damping clamped to 0..1, copied to the other selected refinable parameters.
    void updateDampingLimits(double damping);
    void didChangeIncludeForParameter(VLRefinementParameter* parameter);
    bool multiSelectionIncludesParameter(const VLRefinementParameter* parameter) const;
    // The wavelength popover's box: the parameter being edited (the
    // wavelength) goes to the mode its useDualWavelength names.
    void doChangeWavelengthMode();
    // The displacement popover's boxes, on the Uiso parameter being edited:
    // isotropic or anisotropic (copied to the other selected Uiso parameters
    // without an equivalence), and one Uiso for all the selected sites.
    void didChangeIsotropicOptionForParameter();
    void didChangeConstraintsOptionForParameter(bool constrain);

    // ---- the outline's contextual menu -------------------------------------------------------
    enum class OutlineAction { ExpandAll, CollapseAll, ExpandSelected, CollapseSelected };
    // Expand or collapse all: the clicked row's item with all its children,
    // the whole tree when no row was clicked. Selected: each selected item with its children.
    void performOutlineAction(OutlineAction action, const QModelIndex& clicked = QModelIndex());
    bool validateOutlineAction(OutlineAction action) const;
    QMenu* generalContextualMenu() const { return contextMenu_; }
    QAction* outlineMenuAction(OutlineAction action) const;

    // ---- windows -----------------------------------------------------------------------------
    void toggleCorrelationMatrix();
    void toggleRefinementTrajectoryController();
    void closePanels();
    VLRefinementTrajectoryController* trajectoryController() const { return trajectory_.get(); }
    VLRefinementCorrelationController* correlationController() const { return correlation_.get(); }
    QFrame* setupPopover() const { return setupPopover_; }
    QFrame* editPopover() const { return editPopover_; }
    QFrame* wavelengthPopover() const { return wavelengthPopover_; }
    QFrame* displacementPopover() const { return displacementPopover_; }
    QMenu* instrumentActionsMenu() const { return instrumentMenu_; }

    QToolButton* loadButton() const { return loadButton_; }
    QToolButton* runCycleButton() const { return runCycleButton_; }
    QToolButton* autoRefineButton() const { return autoRefineButton_; }

    // ---- RefinementParameterOutline ------------------------------------------------------------
    std::vector<int> selectedRows() const override;
    VLRefinementParameter* parameterAtRow(int row) const override;

    // ---- RefinementResultsListener ---------------------------------------------------------------
    void trajectoryAddValue(double value) override;
    void trajectoryAddValues(const std::vector<double>& values) override;
    void trajectoryRemoveValues(std::size_t count) override;
    void statisticsChanged(const RefinementStatistics& statistics) override;
    void correlationChanged(const VLDynamicMatrixRec& matrix, const std::vector<std::string>& paths) override;
    void correlationCleared() override;
    void parametersChanged() override;
    void curvesChanged(const std::shared_ptr<const RefinementCurves>& curves) override;

    // ---- what the document keeps -------------------------------------------------------------
    // The setup and the results shown, as the document keeps them; none
    // before the user has loaded a refinement or chosen a setup.
    std::shared_ptr<const velmora::RefinementRecord> documentRecord() const;
    // The shortest time between two drawings of a running refinement's curves.
    static constexpr int kFrameMilliseconds = 16;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildInterface();
    void buildSetupPopover();
    void buildEditPopover();
    void buildOptionPopovers();
    void buildContextualMenu();
    void updateOptionBoxes();
    // Under the anchor (global), kept on the screen.
    void showPopover(QFrame* popover, const QRect& anchor);
    // The outline's expanded and selected rows, kept across a reset of its model.
    void rememberOutlineState();
    void restoreOutlineState();
    void updateButtons();
    void setLoadParametersButtonTitle(const QString& title);
    // The outline shows the controller's tree (none when it was dropped).
    void syncOutline();
    void prepareRefinementTrajectoryForNewCycle();
    void requestClearCorrelationMatrix();
    // Runs the task on the worker; the completion runs on the main thread
    // after it, unless the view is going.
    void runTask(std::function<bool()> task, std::function<void(bool)> completion);
    void recalculateAfterEdit(VLRefinementParameterRefs parameters);
    void applyFittingRange(double minX, double maxX);
    void updateSetupFields();
    VLRefinementParameterRefs otherSelectedParameters(const VLRefinementParameter* parameter) const;
    // The wavelength chosen in the refinement (one or two lines, the value
    // typed) goes to the document's settings, from which the next load starts.
    void handWavelengthBackToDocument(const VLRefinementParameter* parameter);
    // The latest curves a run posted, drawn by the graph (no edit).
    void showPendingCurves();
    // The end of a run: the posted curves that wait are dropped, and the
    // document gets the result.
    void finishRun();
    // The record the document keeps is brought up to date (once the user has
    // used the refinement); the record a document was read with is shown.
    void updateDocumentRecord();
    void showDocumentRecord(const velmora::RefinementRecord& record);
    // The saved range once the selection offers the measured pattern it was chosen on.
    void applySavedRange();

    HostPointer<RefinementPaneHost> window_;
    RefinementHost& host_;
    VLRefinementResultsController& results_;
    std::unique_ptr<VLRefinementParametersController> refinement_;
    RefinementModeState mode_;
    RefinementParametersModel* model_ = nullptr;
    QTreeView* outline_ = nullptr;
    QToolButton* setupButton_ = nullptr;
    QToolButton* loadButton_ = nullptr;
    QToolButton* expandButton_ = nullptr;
    // What to select to begin, shown while there is nothing to refine.
    QLabel* hint_ = nullptr;
    QToolButton* autoRefineButton_ = nullptr;
    QToolButton* runCycleButton_ = nullptr;
    QToolButton* undoButton_ = nullptr;
    QToolButton* redoButton_ = nullptr;
    QFrame* setupPopover_ = nullptr;
    QComboBox* profileChoice_ = nullptr;
    QLineEdit* minXField_ = nullptr;
    QLineEdit* maxXField_ = nullptr;
    QFrame* editPopover_ = nullptr;
    QLineEdit* minValueField_ = nullptr;
    QLineEdit* maxValueField_ = nullptr;
    QLineEdit* dampingField_ = nullptr;
    QToolButton* useLimitBox_ = nullptr;
    QMenu* instrumentMenu_ = nullptr;
    QFrame* wavelengthPopover_ = nullptr;
    QCheckBox* dualWavelengthBox_ = nullptr;
    QFrame* displacementPopover_ = nullptr;
    QCheckBox* isotropicBox_ = nullptr;
    QCheckBox* equivalentBox_ = nullptr;
    QMenu* contextMenu_ = nullptr;
    QAction* outlineActions_[4] = {};
    QPersistentModelIndex contextClicked_;
    std::vector<const VLRefinementParameter*> expandedBeforeReset_, selectedBeforeReset_;
    std::unique_ptr<VLRefinementTrajectoryController> trajectory_;
    std::unique_ptr<VLRefinementCorrelationController> correlation_;
    std::weak_ptr<VLObservedPattern> curObservedPattern_;
    QTimer* progressTimer_ = nullptr;
    QElapsedTimer sinceCurvesShown_;
    qint64 lastDrawingMilliseconds_ = 0;
    std::shared_ptr<const RefinementCurves> pendingCurves_;
    // The record last written to or read from the document, and whether the
    // user has used the refinement, so that the document keeps it.
    std::shared_ptr<const velmora::RefinementRecord> record_;
    bool keepsRecord_ = false;
    bool showingRecord_ = false;
    // The simulation type whose profiles the setup offers.
    int shownSimulationType_ = 0;
    // A saved range (with its measured pattern's title) that waits for that pattern's selection.
    std::optional<velmora::RefinementRecord> savedSetup_;
    int pendingTasks_ = 0;
    bool going_ = false;
    std::vector<platform::Observation> observations_;
};
