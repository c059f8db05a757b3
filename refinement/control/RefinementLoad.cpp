// The load of a refinement: measured points and weights, phase records,
// profile record, parameter tree, history; the flags of a running
// refinement; the release of everything loaded; the serial worker.
#include "crystal/VLCrystal.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/Dispatch.h"
#include "platform/NumberText.h"
#include "platform/UserDefaults.h"
#include "refinement/control/RefinementEngineState.h"
#include "refinement/control/RefinementHost.h"
#include "refinement/conversion/RefinementCrystalConversion.h"
#include "refinement/engine/ProfileFunctions.h"
#include "refinement/engine/VLRefinementMatrices.h"
#include "refinement/engine/VLRefinementProfile.h"
#include "services/VLAppController.h"

#include <algorithm>
#include <cctype>

void VLRefinementParametersController::log(const std::string& text) const {
    if (host_) host_->writeToLog(text);
}

void VLRefinementParametersController::onMainThread(const std::function<void()>& block) {
    VLAppController::runBlockOnMainThread(block);
}

void VLRefinementParametersController::showAlertForError(
    const std::optional<VLRefinementError>& error) const {
    if (!error || !host_) return;
    RefinementHost* host = host_;
    const VLRefinementError e = *error;
    onMainThread([host, e] {
        host->showAlert(e.message, e.recoverySuggestion.empty()
                                       ? std::nullopt
                                       : std::optional<std::string>(e.recoverySuggestion));
    });
}

// ---- inputs and settings ------------------------------------------------------------------------

void VLRefinementParametersController::setCurrentPatterns(
    std::weak_ptr<VLObservedPattern> observed, std::vector<std::shared_ptr<VLCrystalPattern>> crystals) {
    curObservedPattern_ = std::move(observed);
    curCrystalPatterns_ = std::move(crystals);
}

std::int32_t VLRefinementParametersController::refinementProfileType() const {
    static const char* const kNames[] = {"Gaussian", "Lorentzian", "Pseudo-Voigt", "TOF Profile 1"};
    for (std::int32_t t = 0; t < 4; ++t)
        if (selectedProfile_ == kNames[t]) return t;
    return 4;
}

std::vector<std::string> VLRefinementParametersController::refinementProfileNames(int simulationType) {
    if (simulationType == 4) return {"TOF Profile 1", "TOF Profile 2"};
    return {"Gaussian", "Lorentzian", "Pseudo-Voigt"};
}

void VLRefinementParametersController::updateSelectedProfile(std::int32_t type) {
    static const char* const kNames[] = {"Gaussian", "Lorentzian", "Pseudo-Voigt", "TOF Profile 1",
                                         "TOF Profile 2"};
    if (type < 0 || type > 4) {
        logError(platform::format("*** Error: unknown profile type %d ***", type));
        return;
    }
    selectedProfile_ = kNames[type];
}

void VLRefinementParametersController::setSettings(const RefinementSettings& settings) {
    settings_ = settings;
    asymmetryCutoffTwoTheta = settings.asymmetryCutoffTwoTheta;
}

namespace {

constexpr const char* kAsymmetryCutoffKey = "RefinementAsymmetryCutoffTwoTheta";
constexpr const char* kMinFractionalChangeKey = "RefinementMinFractionalChange";
constexpr const char* kMaxIterationsKey = "RefinementMaxNumberIterations";
constexpr const char* kMaxUnsuccessfulKey = "RefinementMaxNumberUnsuccessfulIterations";

} // namespace

platform::Dictionary VLRefinementParametersController::factoryDefaults() {
    const RefinementSettings factory;
    platform::Dictionary d;
    d[kAsymmetryCutoffKey] = factory.asymmetryCutoffTwoTheta;
    d[kMinFractionalChangeKey] = factory.minFractionalChi2Decrease;
    d[kMaxIterationsKey] = static_cast<long long>(factory.maxNumberCycleIterations);
    d[kMaxUnsuccessfulKey] = static_cast<long long>(factory.maxNumberIterationsWithoutDecrease);
    return d;
}

void VLRefinementParametersController::updateSettings() {
    RefinementSettings s = settings_;
    const platform::UserDefaults& d = platform::UserDefaults::standard();
    if (d.hasValue(kAsymmetryCutoffKey)) s.asymmetryCutoffTwoTheta = d.doubleForKey(kAsymmetryCutoffKey);
    if (d.hasValue(kMinFractionalChangeKey))
        s.minFractionalChi2Decrease = d.doubleForKey(kMinFractionalChangeKey);
    if (d.hasValue(kMaxIterationsKey)) s.maxNumberCycleIterations = d.integerForKey(kMaxIterationsKey);
    if (d.hasValue(kMaxUnsuccessfulKey))
        s.maxNumberIterationsWithoutDecrease = d.integerForKey(kMaxUnsuccessfulKey);
    setSettings(s);
}

// ---- flags --------------------------------------------------------------------------------------

void VLRefinementParametersController::cancelRefinement() {
    std::lock_guard<std::mutex> lock(flagsLock_);
    cancelRefinementFlag_ = true;
}

void VLRefinementParametersController::startRefinement() {
    std::lock_guard<std::mutex> lock(flagsLock_);
    cancelRefinementFlag_ = false;
    isRefinementRunningFlag_ = true;
}

void VLRefinementParametersController::finishedRefinement() {
    std::lock_guard<std::mutex> lock(flagsLock_);
    isRefinementRunningFlag_ = false;
}

bool VLRefinementParametersController::isRefinementCancelled() const {
    std::lock_guard<std::mutex> lock(flagsLock_);
    return cancelRefinementFlag_;
}

bool VLRefinementParametersController::isRefinementRunning() const {
    std::lock_guard<std::mutex> lock(flagsLock_);
    return isRefinementRunningFlag_;
}

void VLRefinementParametersController::clearRefinementFlags() {
    std::lock_guard<std::mutex> lock(flagsLock_);
    cancelRefinementFlag_ = isRefinementRunningFlag_ = userDidBeginEditingFlag_ = invalidParametersFlag_ =
        false;
}

// ---- the load -----------------------------------------------------------------------------------

bool VLRefinementParametersController::prepareForNewRefinement() {
    const std::shared_ptr<VLObservedPattern> observed = curObservedPattern_.lock();
    if (!observed || curCrystalPatterns_.empty()) {
        logError("Error: No observed pattern or no crystal patterns for refinement ***");
        return false;
    }
    clearRefinementFlags();
    updateSettings();
    refinementTimeline_.reset();
    lastError_.reset();

    refinementObservedPattern_ = observed;
    // The measured pattern is the document's: changed on the main thread,
    // while the load goes on.
    auto show = [observed, host = host_] {
        observed->setAutoSetYScale(false);
        observed->setRelativeScale(1.0);
        if (host) host->replot();
    };
    if (platform::MainQueue::isMainThread())
        show();
    else
        platform::MainQueue::async([alive = std::weak_ptr<RefinementProgress>(progress_), show] {
            if (!alive.expired()) show();
        });

    if (!prepareArraysForObservedPattern(observed, minX_, maxX_)) return false;
    const auto names = generateUniqueCrystalPatternNames();
    if (!names) return false;
    const auto copies = generateCrystalPatternsWithTitles(*names, std::string(" (Refined)"));
    if (!copies) return false;
    refinedCrystalPatterns_ = *copies;

    std::vector<std::unique_ptr<VLRefinementCrystal>> records;
    for (const auto& pattern : curCrystalPatterns_) {
        std::shared_ptr<VLCrystal> crystal = pattern ? pattern->crystal() : nullptr;
        std::unique_ptr<VLRefinementCrystal> record = createRefinementCrystal(crystal.get());
        if (!record) {
            showAlertForError(refinementError(VLRefinementErrorCode::ConversionFailed));
            return false;
        }
        record->phaseIndex = static_cast<int>(records.size());
        records.push_back(std::move(record));
    }
    const std::shared_ptr<VLPlotSpecs> specs = host_ ? host_->plotSpecs() : nullptr;
    if (!specs) return false;
    std::unique_ptr<VLRefinementProfile> profile = createRefinementProfileFromPlotSpecs(*specs);
    if (!profile) return false;
    setRefinementRecords(std::move(profile), std::move(records), *names);
    refinementCycle_ = createRefinementMatrices();
    if (!refinementCycle_) return false;
    loadParameters();

    if (profile_->simulationType != 4) autoRefineProfileTermsAndBackgroundOnLoad();
    if (const auto leaves = VLRefinementParameter::flattenParameterTree(parameters_))
        VLRefinementParameter::setParametersUsingKVO(*leaves);
    refinementTimeline_ = std::make_unique<VLRefinementStack>();
    recalculateIntensities(nullptr);
    return true;
}

bool VLRefinementParametersController::prepareArraysForObservedPattern(
    const std::shared_ptr<VLObservedPattern>& pattern, double lo, double hi) {
    if (!pattern) return false;
    const VLPattern::Points points = pattern->pointsToPlot();
    if (!points) return false;
    if (points->size() <= 49) {
        showAlertForError(refinementError(VLRefinementErrorCode::InsufficientPoints));
        return false;
    }
    // The uncertainties belong to the raw points; the smoothed or stripped
    // points shown instead keep their number and order.
    const VLObservedPattern::Uncertainties measured = pattern->measurementErrors();
    const std::vector<double>* sigmas =
        measured && measured->size() == points->size() ? measured.get() : nullptr;
    std::vector<double> xs, ys, range;
    for (std::size_t i = 0; i < points->size(); ++i) {
        const platform::Point& p = (*points)[i];
        if (p.x < lo) continue;
        if (p.x > hi) break;
        xs.push_back(p.x);
        ys.push_back(std::max(p.y, 0.0));
        if (sigmas) range.push_back((*sigmas)[i]);
    }
    if (xs.size() < 50) {
        showAlertForError(refinementError(VLRefinementErrorCode::InsufficientPoints));
        return false;
    }
    weights_ = weightsForPts(ys, sigmas ? &range : nullptr);
    observedX_ = std::move(xs);
    observedY_ = std::move(ys);
    calculatedY_.assign(observedX_.size(), 0.0);
    backgroundY_.assign(observedX_.size(), 0.0);
    log(sigmas ? "Weights 1/\xCF\x83\xC2\xB2 from the measured uncertainties"
               : "Weights 1/y from counting statistics (1 where y \xE2\x89\xA4 1)");
    return true;
}

std::vector<double> VLRefinementParametersController::weightsForPts(const std::vector<double>& y,
                                                                    const std::vector<double>* sigmas) {
    std::vector<double> w(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) {
        if (sigmas && i < sigmas->size() && (*sigmas)[i] > 0.0)
            w[i] = 1.0 / ((*sigmas)[i] * (*sigmas)[i]);
        else
            w[i] = y[i] > 1.0 ? 1.0 / y[i] : 1.0;
    }
    return w;
}

std::optional<std::vector<std::string>>
VLRefinementParametersController::generateUniqueCrystalPatternNames() const {
    if (curCrystalPatterns_.empty()) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& pattern : curCrystalPatterns_) {
        std::string base = pattern ? pattern->title() : std::string();
        if (std::none_of(base.begin(), base.end(),
                         [](unsigned char c) { return std::isalnum(c) || c >= 0x80; }))
            base = "Untitled";
        std::string candidate = "Phase " + base;
        for (int k = 2; std::find(names.begin(), names.end(), candidate) != names.end(); ++k)
            candidate = "Phase " + base + std::to_string(k);
        names.push_back(candidate);
    }
    return names;
}

std::optional<std::vector<std::shared_ptr<VLCrystalPattern>>>
VLRefinementParametersController::generateCrystalPatternsWithTitles(
    const std::vector<std::string>& titles, const std::optional<std::string>& suffix) {
    if (titles.empty()) return std::nullopt;
    std::vector<std::shared_ptr<VLCrystalPattern>> patterns;
    for (const auto& title : titles) {
        auto pattern = std::make_shared<VLCrystalPattern>();
        pattern->setTitle(suffix ? title + *suffix : title);
        patterns.push_back(std::move(pattern));
    }
    return patterns;
}

std::unique_ptr<VLRefinementProfile>
VLRefinementParametersController::createRefinementProfileFromPlotSpecs(const VLPlotSpecs& s) const {
    const int simulationType = s.simulationType() == 1 || s.simulationType() == 4 ? s.simulationType() : 2;
    auto profile = createRefinementProfile(simulationType, s.radiationType(), refinementProfileType(),
                                           s.lambda(), minX_, maxX_);
    if (!profile) return nullptr;
    // The second line and its ratio are kept for monochromatic data too, so
    // that switching the wavelength to dual later starts from the window's doublet.
    if (s.simulationType() == 1) {
        profile->lambda2 = s.lambda2();
        profile->lambdaRatio = s.lambdaRatio();
        profile->isDualWavelength = !s.monochromatic();
    }
    if (s.simulationType() == 4) {
        profile->twoTheta = 2.0 * s.thetaTOF() * 57.2957795131;
        profile->dtt1 = s.tofForDSpacing(1.0) * 1000.0;
    }
    return profile;
}

void VLRefinementParametersController::performCleanupAfterRefinementFinished() {
    observedX_.clear();
    observedY_.clear();
    calculatedY_.clear();
    backgroundY_.clear();
    weights_.clear();
    refinementCycle_.reset();
    refinementTimeline_.reset();
    runHasNewCurves_ = false;
    clearRefinementRecords();
}

// ---- the serial worker ----------------------------------------------------------------------------

void VLRefinementParametersController::performOnRefinementQueue(std::function<void()> task) {
    ++engine_->pendingTasks;
    queue_->async([this, task = std::move(task)] {
        task();
        --engine_->pendingTasks;
    });
}

void VLRefinementParametersController::loadParametersAsync(std::function<void(bool)> completion) {
    performOnRefinementQueue([this, completion = std::move(completion)] {
        const bool ok = prepareForNewRefinement();
        if (!ok) performCleanupAfterRefinementFinished();
        onMainThread([&] {
            if (ok) replotCalculatedPatternAfterRefinementCycle();
            if (completion) completion(ok);
        });
    });
}

void VLRefinementParametersController::runCycleAsync(std::function<void(bool)> completion) {
    performOnRefinementQueue([this, completion = std::move(completion)] {
        startRefinement();
        const bool ok = leastSquaresCycle();
        finishedRefinement();
        onMainThread([&] {
            showRunResult();
            if (completion) completion(ok);
        });
    });
}

void VLRefinementParametersController::runAutoRefinementAsync(std::function<void(bool)> completion) {
    performOnRefinementQueue([this, completion = std::move(completion)] {
        startRefinement();
        const bool ok = autoLeastSquaresCycles();
        finishedRefinement();
        onMainThread([&] {
            showRunResult();
            if (completion) completion(ok);
        });
    });
}

void VLRefinementParametersController::recalculateAndReplotAsync(VLRefinementParameterRefs parameters) {
    performOnRefinementQueue([this, parameters = std::move(parameters)] {
        const bool ok = updateCrystalsAndRecalculateIntensitiesForParameters(parameters, nullptr);
        onMainThread([&] {
            if (ok)
                replotCalculatedPatternAfterRefinementCycle();
            else
                removeCalculatedPatterns();
        });
    });
}
