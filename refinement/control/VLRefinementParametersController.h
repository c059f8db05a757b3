// The refinement controller's share that needs no window: it owns the
// engine's records of the loaded refinement (the instrument profile and one
// crystal record per phase), builds from them the tree of refinement
// parameters bound to their fields, names every node by its path, and finds
// parameters again by path, by name, by phase and by selection.
//
// It loads a refinement from a measured pattern and crystal patterns, runs
// Levenberg-Marquardt cycles with the engine's analytic derivatives (singly,
// or automatically through a fixed schedule), keeps every cycle in a history
// that can be stepped back and forth, and hands the calculated curves and
// refined phases to the document through its host. All the work of one
// refinement runs on one serial worker (the *Async commands); the plain
// operations run on the calling thread and must not run beside that worker.
// The worker never waits for the main thread while it refines: it posts its
// progress (RefinementProgress), and the document gets the result when the
// run ends (showRunResult).
//
// The records live behind unique pointers and are never moved or freed while
// a tree is bound to them: giving the controller new records, or clearing
// them, drops the tree first.
#pragma once

#include "platform/Value.h"
#include "refinement/control/RefinementErrors.h"
#include "refinement/control/RefinementProgress.h"
#include "refinement/control/VLRefinementParameterKinds.h"
#include "refinement/control/VLRefinementStack.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class RefinementHost;
class VLCrystalPattern;
class VLObservedPattern;
class VLPlotSpecs;
class VLRefinementResultsController;
struct VLRefinementCrystal;
struct VLRefinementMatrices;
struct VLRefinementProfile;
namespace platform {
class SerialQueue;
}

// The user's stopping rules of a cycle (the preferences' factory values).
struct RefinementSettings {
    std::int64_t maxNumberIterationsWithoutDecrease = 2;
    std::int64_t maxNumberCycleIterations = 50;
    double minFractionalChi2Decrease = 0.001;
    double asymmetryCutoffTwoTheta = 50.0;
};

// The rows of the view that shows the tree, as far as the controller asks.
class RefinementParameterOutline {
public:
    virtual ~RefinementParameterOutline() = default;
    virtual std::vector<int> selectedRows() const = 0;
    // The parameter a row represents; none outside the rows.
    virtual VLRefinementParameter* parameterAtRow(int row) const = 0;
};

class VLRefinementParametersController {
public:
    using ParameterDictionary = std::map<std::string, VLRefinementParameterPtr>;

    // The host receives the log lines; none drops them.
    explicit VLRefinementParametersController(RefinementHost* host = nullptr);
    ~VLRefinementParametersController();
    VLRefinementParametersController(const VLRefinementParametersController&) = delete;
    VLRefinementParametersController& operator=(const VLRefinementParametersController&) = delete;

    // ---- the records ---------------------------------------------------------------------
    // Takes the records of a load, one name per phase (distinct). The tree of
    // the records before is dropped first.
    void setRefinementRecords(std::unique_ptr<VLRefinementProfile> profile,
                              std::vector<std::unique_ptr<VLRefinementCrystal>> crystals,
                              std::vector<std::string> uniqueCrystalNames);
    // Drops the tree, then frees the records.
    void clearRefinementRecords();
    // Drops the tree, the dictionary, the included list and the parameter being edited.
    void dropParameters();

    VLRefinementProfile* profile() const { return profile_.get(); }
    std::vector<VLRefinementCrystal*> crystals() const;
    const std::vector<std::string>& uniqueCrystalNames() const { return uniqueCrystalNames_; }

    // ---- the tree --------------------------------------------------------------------------
    const VLRefinementParameterList& parameters() const { return parameters_; }
    // Builds the tree and stores it as the parameters, with a new dictionary.
    const VLRefinementParameterList& loadParameters();
    VLRefinementParameterList createAllParameters();
    const ParameterDictionary& parameterDictionary() const { return parameterDictionary_; }
    const VLRefinementParameterRefs& includedParameters() const { return includedParameters_; }
    VLRefinementParameter* parameterToEdit() const { return parameterToEdit_; }
    void setParameterToEdit(VLRefinementParameter* parameter) { parameterToEdit_ = parameter; }
    void setOutline(const RefinementParameterOutline* outline) { outline_ = outline; }

    std::optional<VLRefinementParameterList> createScaleParameters();
    std::optional<VLRefinementParameterList> createBackgroundParameters();
    std::optional<VLRefinementParameterList> createInstrumentParameters();
    std::optional<VLRefinementParameterList> createConstantWavelengthInstrumentParameters();
    std::optional<VLRefinementParameterList> createTimeOfFlightInstrumentParameters();
    std::optional<VLRefinementParameterList> createUnitCellParameters();
    std::optional<VLRefinementParameterList> createAtomicCoordinates();
    std::optional<VLRefinementParameterList> createAtomicDisplacements();
    std::optional<VLRefinementParameterList> createSiteOccupancies();
    std::optional<VLRefinementParameterList> createScaleParametersForCrystal(VLRefinementCrystal* crystal);
    std::optional<VLRefinementParameterList> createUnitCellParametersForCrystal(VLRefinementCrystal* crystal);
    std::optional<VLRefinementParameterList> createSiteParametersForCrystal(VLRefinementCrystal* crystal,
                                                                           std::int32_t type);
    std::optional<VLRefinementParameterList> siteCoordinateParameterForSite(VLRefinementSite* site);

    static void setMode(std::int32_t mode, const VLRefinementParameterList& parameters);
    static void pointCrystalParameters(const VLRefinementParameterList& parameters, VLRefinementCrystal* crystal);
    static void pointCrystalParameter(VLRefinementParameter* parameter, VLRefinementCrystal* crystal);

    // ---- finishing passes -----------------------------------------------------------------
    // Every node's path: its parent's path, ".", and its own name with the
    // spaces dropped and every "." made "_"; a name that then equals an
    // earlier sibling's gets "_2", "_3" … so that paths stay unique.
    static void generatePrettyPathNames(const VLRefinementParameterList& parameters,
                                        const std::optional<std::string>& prefix);
    static void setParent(VLRefinementParameter* parent, const VLRefinementParameterList& children);
    static void setMasterForLinkedParameters(const VLRefinementParameterList& parameters);
    std::int32_t classifyParameterType(const VLRefinementParameter& group);
    static void recursivelySetParameters(const VLRefinementParameterList& parameters, std::int32_t type);
    void setAllParameterTypes(const VLRefinementParameterList& parameters);
    static std::optional<ParameterDictionary> generateParameterDictionary(const VLRefinementParameterList& parameters);

    void setIncludeParameters();

    // ---- what the next load takes ---------------------------------------------------------
    void setCurrentPatterns(std::weak_ptr<VLObservedPattern> observed,
                            std::vector<std::shared_ptr<VLCrystalPattern>> crystals);
    double minX() const { return minX_; }
    double maxX() const { return maxX_; }
    void setFittingRange(double minX, double maxX) {
        minX_ = minX;
        maxX_ = maxX;
    }
    const std::string& selectedProfile() const { return selectedProfile_; }
    void setSelectedProfile(std::string name) { selectedProfile_ = std::move(name); }
    // "Gaussian" 0, "Lorentzian" 1, "Pseudo-Voigt" 2, "TOF Profile 1" 3, any other 4.
    std::int32_t refinementProfileType() const;
    // The names offered for a simulation type: the two time-of-flight
    // profiles for type 4, the three others otherwise.
    static std::vector<std::string> refinementProfileNames(int simulationType);
    void updateSelectedProfile(std::int32_t type);
    const RefinementSettings& settings() const { return settings_; }
    // Also sets the engine's asymmetry cut-off.
    void setSettings(const RefinementSettings& settings);
    // The four preferences of a refinement with their factory values,
    // registered at start-up.
    static platform::Dictionary factoryDefaults();
    // The settings read from the preferences (a key without a value keeps
    // the setting it has); every load reads them afresh.
    void updateSettings();
    void setResultsListener(RefinementResultsListener* listener) {
        listener_ = listener;
        progress_->setListener(listener);
    }

    // ---- the load -------------------------------------------------------------------------
    bool prepareForNewRefinement();
    // The measured points inside the range and their weights: 1/σ² from the
    // pattern's measured uncertainties where it has one per displayed point,
    // else by counting statistics.
    bool prepareArraysForObservedPattern(const std::shared_ptr<VLObservedPattern>& pattern, double minX, double maxX);
    // w = 1/σ² where σ is given and above 0; otherwise 1/y, and 1 where y ≤ 1,
    // so that no point of normalised or low-count data loses its weight.
    static std::vector<double> weightsForPts(const std::vector<double>& y, const std::vector<double>* sigmas);
    std::optional<std::vector<std::string>> generateUniqueCrystalPatternNames() const;
    static std::optional<std::vector<std::shared_ptr<VLCrystalPattern>>>
    generateCrystalPatternsWithTitles(const std::vector<std::string>& titles, const std::optional<std::string>& suffix);
    std::unique_ptr<VLRefinementProfile> createRefinementProfileFromPlotSpecs(const VLPlotSpecs& plotSpecs) const;
    // Frees the measured arrays, the records, the workspace, the names and the
    // history; the tree goes with the records it points into.
    void performCleanupAfterRefinementFinished();
    bool isLoaded() const { return profile_ && !crystals_.empty() && numObservedPoints() > 0; }

    int numObservedPoints() const { return static_cast<int>(observedX_.size()); }
    const std::vector<double>& observedX() const { return observedX_; }
    const std::vector<double>& observedY() const { return observedY_; }
    const std::vector<double>& calculatedY() const { return calculatedY_; }
    const std::vector<double>& backgroundY() const { return backgroundY_; }
    const std::vector<double>& weights() const { return weights_; }
    const VLRefinementMatrices* refinementCycle() const { return refinementCycle_.get(); }
    VLRefinementStack* refinementTimeline() const { return refinementTimeline_.get(); }
    const std::vector<std::shared_ptr<VLCrystalPattern>>& refinedCrystalPatterns() const { return refinedCrystalPatterns_; }

    // ---- flags ------------------------------------------------------------------------------
    void cancelRefinement();
    void startRefinement();
    void finishedRefinement();
    bool isRefinementCancelled() const;
    bool isRefinementRunning() const;
    void clearRefinementFlags();
    bool invalidParameters() const { return invalidParametersFlag_; }

    // ---- cycles -------------------------------------------------------------------------------
    bool leastSquaresCycle() { return leastSquaresCycleWithOptions(true, true, true); }
    bool leastSquaresCycleWithOptions(bool saveMetrics, bool showErrors, bool replotPatterns);
    bool runLeastSquaresCycles(const std::vector<std::vector<std::string>>& groups, bool saveMetrics, bool showErrors,
                               bool replotPatterns);
    // 0 failed, 1 finished, 2 go on.
    int leastSquaresIteration(std::optional<VLRefinementError>* error);
    bool updateCrystalsWithParameters(const VLRefinementParameterRefs& parameters, std::optional<VLRefinementError>* error);
    bool updateCrystalsAndRecalculateIntensitiesForParameters(const VLRefinementParameterRefs& parameters,
                                                             std::optional<VLRefinementError>* error);
    bool updateCrystalsAndRecalculateIntensities(std::optional<VLRefinementError>* error);
    bool recalculateIntensities(std::optional<VLRefinementError>* error);
    void recalculateBackgroundIntensity();
    // False when a term cannot be formed or the engine refuses the matrix.
    bool recalculateJacobianAnalytically();
    // The Jacobian of the included parameters at the current values, N × P in
    // their order (the workspace sized for them); none when it cannot be made.
    const VLDynamicMatrixRec* jacobianOfIncludedParameters();
    // The statistics of the current residual for the workspace's N and P.
    RefinementStatistics calculateStatistics() const;
    bool profileParametersAreValid(std::string* message);
    // The statistics of the current entry of the history, when there is one.
    std::optional<RefinementStatistics> currentStatistics() const;
    const std::optional<VLRefinementError>& lastError() const { return lastError_; }

    // ---- automatic refinement -------------------------------------------------------------------
    bool autoLeastSquaresCycles();
    std::vector<std::vector<std::string>> autoRefinementSequence() const;
    std::optional<std::vector<std::vector<std::string>>> autoRefinementOrderForFractionalCoordinates() const;
    bool autoRefineProfileTermsAndBackgroundOnLoad();
    void setControlState(std::int64_t state, const VLRefinementParameterRefs& parameters);
    void uncheckAllParameters();

    // ---- history ----------------------------------------------------------------------------------
    void revertToEarlierCycle();
    void revertToLaterCycle();

    // ---- the document ---------------------------------------------------------------------------
    void replotCalculatedPatternAfterRefinementCycle();
    void removeCalculatedPatterns();
    // The end of a run as the document and the windows see it (main thread,
    // worker idle): what the run posted is heard, then the document's curves
    // and refined phases get the result in one replot, when a cycle of the
    // run had new curves.
    void showRunResult();
    // A running refinement's latest curves in the document's curves where
    // they are (none is added); true when a curve took them. Main thread.
    bool showProgressCurves(const RefinementCurves& curves);
    void changeFittingRangeMidRefinement(double newMinX, double newMaxX);
    void changeProfileMidRefinement(std::int32_t type);
    std::shared_ptr<VLObservedPattern> calculatedPattern() const { return calculatedPattern_; }
    std::shared_ptr<VLObservedPattern> backgroundPattern() const { return backgroundPattern_; }
    std::shared_ptr<VLObservedPattern> differencePattern() const { return differencePattern_; }
    void showAlertForError(const std::optional<VLRefinementError>& error) const;

    // ---- the serial worker ------------------------------------------------------------------------
    // Queues the task on the refinement's worker and returns at once; tasks
    // run one after the other, never two at a time.
    void performOnRefinementQueue(std::function<void()> task);
    // Load, one cycle, the automatic refinement, and the recalculation and
    // replot after an edit, each on the worker; the completion gets the result
    // on the main thread.
    void loadParametersAsync(std::function<void(bool)> completion);
    void runCycleAsync(std::function<void(bool)> completion);
    void runAutoRefinementAsync(std::function<void(bool)> completion);
    void recalculateAndReplotAsync(VLRefinementParameterRefs parameters);

    // ---- finding parameters -----------------------------------------------------------------
    // "" for one phase, otherwise "." and the phase's path component; none
    // for a name that is no phase's.
    std::optional<std::string> keyExtensionForCrystalName(const std::optional<std::string>& name) const;
    // The results log's list of one phase; none for an index past the phases.
    std::optional<VLRefinementParameterList> parametersForCrystalIndex(std::size_t index);
    static VLRefinementParameter* searchRefinementParameter(const VLRefinementParameter* parameter,
                                                            const std::string& name);
    std::optional<VLRefinementParameterRefs> parametersForDictionaryKeys(const std::vector<std::string>& keys) const;
    std::optional<VLRefinementParameterRefs> leafParametersForDictionaryKeys(const std::vector<std::string>& keys) const;
    std::optional<VLRefinementParameterRefs> leafParametersForDictionaryKey(const std::string& key) const;
    static std::optional<VLRefinementParameterRefs> findLeafParameters(const VLRefinementParameterList& parameters,
                                                                       const std::string& name);
    static std::optional<VLRefinementParameterRefs> findLeafChildren(const VLRefinementParameter* parameter,
                                                                     const std::string& name);
    std::optional<VLRefinementParameterRefs> siteFractionalCoordinatesForAllPhases() const;

    // ---- selection and the displacement options ----------------------------------------------
    // From the highest selected row down to the lowest.
    std::optional<VLRefinementParameterRefs> selectedParameters() const;
    std::optional<VLRefinementParameterRefs> selectedIsotropicParameters() const;
    bool constrainSelectedToBeEquivalentOptionIsEnabled() const;
    bool constrainSelectedToBeEquivalent() const;
    bool canAdjustIsotropicOption() const;

    // ---- instrument-parameter files ---------------------------------------------------------
    // The first top-level group named "Instrument"; none without one.
    VLRefinementParameter* instrumentParameter() const;
    static bool isInstrumentParameter(const VLRefinementParameter* parameter);
    // The name the save panel proposes: the measured pattern's title and
    // " Instrumental Parameters".
    std::string proposedInstrumentalParametersFileName() const;
    // Writes the instrument group's direct children to the file at once or
    // not at all; false without the group or when the file cannot be written
    // (then with an alert).
    bool exportInstrumentalParametersToURL(const std::string& path);
    // Reads the file into the instrument group: each value goes through the
    // parameter's own change path (links followed), a locked or linked
    // parameter or a value outside the limits is left and named in the log,
    // a value that is not a number refuses the whole file; then the pattern
    // is recalculated and replotted. True when at least one value was applied.
    bool importInstrumentalParametersFromURL(const std::string& path);

    // ---- the results log --------------------------------------------------------------------
    // The results view the derived results go to (it outlives the refinement
    // or is unset first); none leaves them alone.
    void setResultsController(VLRefinementResultsController* controller) { resultsController_ = controller; }
    VLRefinementResultsController* resultsController() const { return resultsController_; }
    // Brings the derived volumes and phase fractions up to date and hands the
    // results view the list (main thread).
    void updateLogParameters();
    // The background and instrument groups, then one group per phase with its
    // derived parameters (registered in the dictionary); none without a dictionary.
    std::optional<VLRefinementParameterList> createLogParameters();
    const std::optional<VLRefinementParameterList>& logParameters() const { return logParameters_; }
    // The report of the refinement to the log; the title is the document window's.
    void writeResultsToLog(const std::string& windowTitle);
    void writeCrystalParametersToLog(const VLRefinementParameter* phase);
    void writeGroupParametersToLog(const VLRefinementParameter* group);
    void writeParameterToLog(const VLRefinementParameter* parameter, const std::string& label);

private:
    // The results view hears the current statistics and the derived results.
    void announceResults();
    template <class Make>
    std::optional<VLRefinementParameterList> perPhase(Make make);
    // The phases' path components, in load order.
    std::vector<std::string> phasePathComponents() const;
    void logError(const std::string& text) const;
    void log(const std::string& text) const;
    static void onMainThread(const std::function<void()>& block);
    // The cycle's calculated pattern: replotted at once on the main thread,
    // posted as progress from the worker.
    void showCycleCurves();
    // The current correlations with the paths of the included parameters, for the listener.
    void postCorrelation();
    void saveCycle(const VLStack<double>* chi2, const RefinementStatistics& statistics, bool saveCorrelations);
    // Puts the entry's profile, range and parameters back and recalculates.
    void applySavedCycle(const VLRefinementSavedCycle& cycle);
    // The listener hears a saved cycle's statistics and correlations (main thread).
    void announceStatisticsOfCycle(const VLRefinementSavedCycle& cycle);
    int phaseIndexOf(const VLRefinementCrystal* crystal) const;
    bool jacobianTermsForParameter(const VLRefinementParameter& parameter, int column, double factor,
                                   int depth) const;

    struct Engine;
    std::unique_ptr<Engine> engine_;

    RefinementHost* host_ = nullptr;
    std::unique_ptr<VLRefinementProfile> profile_;
    std::vector<std::unique_ptr<VLRefinementCrystal>> crystals_;
    std::vector<std::string> uniqueCrystalNames_;
    VLRefinementParameterList parameters_;
    ParameterDictionary parameterDictionary_;
    VLRefinementParameterRefs includedParameters_;
    VLRefinementParameter* parameterToEdit_ = nullptr;
    const RefinementParameterOutline* outline_ = nullptr;

    std::weak_ptr<VLObservedPattern> curObservedPattern_;
    std::vector<std::shared_ptr<VLCrystalPattern>> curCrystalPatterns_;
    double minX_ = 0.0, maxX_ = 0.0;
    std::string selectedProfile_ = "Gaussian";
    RefinementSettings settings_;
    RefinementResultsListener* listener_ = nullptr;
    // Deliveries hold it weakly, so that none reaches a controller that has gone.
    std::shared_ptr<RefinementProgress> progress_ = std::make_shared<RefinementProgress>();
    // A cycle of the running task posted new curves, which the document has not got yet.
    std::atomic<bool> runHasNewCurves_{false};
    VLRefinementResultsController* resultsController_ = nullptr;
    // What the results view lists, and of it each phase's group (none where
    // the phase's parameters were not found), made once per tree.
    std::optional<VLRefinementParameterList> logParameters_;
    VLRefinementParameterList logPhaseGroups_;

    std::weak_ptr<VLObservedPattern> refinementObservedPattern_;
    std::vector<double> observedX_, observedY_, calculatedY_, backgroundY_, weights_;
    std::unique_ptr<VLRefinementMatrices> refinementCycle_;
    std::vector<std::shared_ptr<VLCrystalPattern>> refinedCrystalPatterns_;
    std::unique_ptr<VLRefinementStack> refinementTimeline_;
    std::shared_ptr<VLObservedPattern> calculatedPattern_, backgroundPattern_, differencePattern_;
    std::int64_t unsuccessfulIterations_ = 0, iterations_ = 0;
    std::optional<VLRefinementError> lastError_;

    mutable std::mutex flagsLock_;
    bool cancelRefinementFlag_ = false, isRefinementRunningFlag_ = false;
    bool userDidBeginEditingFlag_ = false, invalidParametersFlag_ = false;
    std::unique_ptr<platform::SerialQueue> queue_;
};
