// The least-squares cycle: Levenberg-Marquardt iterations with the engine's
// analytic Jacobian, the covariance pass, the statistics, the saving of
// cycles and the steps through the history.
#include "core/Constants.h"
#include "platform/NumberText.h"
#include "refinement/control/RefinementEngineState.h"
#include "refinement/control/RefinementHost.h"
#include "refinement/engine/BackgroundAndCellDerivatives.h"
#include "refinement/engine/ProfileValidity.h"
#include "refinement/engine/VLRefinementMatrices.h"
#include "refinement/engine/VLRefinementProfile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>

using velmora::IntensityParameter;
using velmora::JacobianSource;
using velmora::JacobianTerm;
using velmora::ProfileParameter;

namespace {

VLRefinementParameterRefs refsOf(const VLRefinementParameterList& list) {
    VLRefinementParameterRefs refs;
    for (const auto& p : list)
        if (p) refs.push_back(p.get());
    return refs;
}

} // namespace

// ---- checks and statistics ------------------------------------------------------------------------

bool VLRefinementParametersController::profileParametersAreValid(std::string* message) {
    const bool valid = profile_ && refinementProfileIsValid(profile_.get(), message);
    std::lock_guard<std::mutex> lock(flagsLock_);
    invalidParametersFlag_ = !valid;
    return valid;
}

RefinementStatistics VLRefinementParametersController::calculateStatistics() const {
    RefinementStatistics s;
    if (!refinementCycle_ || !refinementCycle_->residuals) return s;
    const int n = numObservedPoints();
    const int p = refinementCycle_->numParameters;
    s.chi2 = weightedChiSquared(refinementCycle_->residuals.get(), weights_.data());
    const double sum = weightedSumOfSquares(observedY_.data(), weights_.data(), n);
    s.GOF = goodnessOfFit(n, p, s.chi2);
    s.Rwp = weightedProfileResidual(s.chi2, sum);
    s.Rexp = expectedProfileResidual(n, p, sum);
    double absolute = 0.0, total = 0.0;
    for (int i = 0; i < n; ++i) {
        absolute += std::fabs(refinementCycle_->residuals->data[i]);
        total += observedY_[static_cast<std::size_t>(i)];
    }
    s.Rp = total > 0.0 ? 100.0 * absolute / total : 0.0;
    return s;
}

std::optional<RefinementStatistics> VLRefinementParametersController::currentStatistics() const {
    if (!refinementTimeline_) return std::nullopt;
    const auto current = refinementTimeline_->currentCycle();
    if (!current) return std::nullopt;
    return current->statistics();
}

// ---- values into the records --------------------------------------------------------------------

bool VLRefinementParametersController::updateCrystalsWithParameters(const VLRefinementParameterRefs& list,
                                                                    std::optional<VLRefinementError>* error) {
    if (crystals_.empty() || !profile_ || list.empty()) return false;
    std::vector<char> expand(crystals_.size(), 0), rebuild(crystals_.size(), 0);
    std::set<const VLRefinementParameter*> visited;
    std::vector<VLRefinementParameter*> pending(list.rbegin(), list.rend());
    while (!pending.empty()) {
        VLRefinementParameter* node = pending.back();
        pending.pop_back();
        if (!node || !visited.insert(node).second) continue;
        if (node->isLeaf()) {
            for (VLRefinementParameter* linked : node->linkedObjects()) pending.push_back(linked);
            node->updatePointedToValue();
            if (node->isWavelengthParameter()) {
                std::fill(rebuild.begin(), rebuild.end(), 1);
            } else if (node->isCrystalParameter() && node->crystal()) {
                const int index = phaseIndexOf(node->crystal());
                if (index >= 0) {
                    rebuild[static_cast<std::size_t>(index)] = 1;
                    if (node->type() == VLRefinementParameterType::FractionalCoordinates)
                        expand[static_cast<std::size_t>(index)] = 1;
                }
            }
        } else if (node->children()) {
            for (auto it = node->children()->rbegin(); it != node->children()->rend(); ++it)
                pending.push_back(it->get());
        }
    }
    for (std::size_t c = 0; c < crystals_.size(); ++c) {
        VLRefinementCrystal& crystal = *crystals_[c];
        if (expand[c]) expandRefinementSites(crystal);
        if (rebuild[c]) {
            refinementReciprocalCell(crystal);
            refinementMetricTensors(crystal);
            if (!generateRefinementReflexions(crystal, *profile_)) {
                if (error) *error = refinementError(VLRefinementErrorCode::DiffractionFailed);
                return false;
            }
        } else {
            updateReflexionPositions(crystal, *profile_);
        }
    }
    return true;
}

bool VLRefinementParametersController::updateCrystalsAndRecalculateIntensitiesForParameters(
    const VLRefinementParameterRefs& parameters, std::optional<VLRefinementError>* error) {
    if (!updateCrystalsWithParameters(parameters, error)) {
        logError("*** Error: An error occurred while updating the phases ***");
        return false;
    }
    return recalculateIntensities(error);
}

bool VLRefinementParametersController::updateCrystalsAndRecalculateIntensities(
    std::optional<VLRefinementError>* error) {
    return updateCrystalsAndRecalculateIntensitiesForParameters(includedParameters_, error);
}

// ---- the two passes -----------------------------------------------------------------------------

void VLRefinementParametersController::recalculateBackgroundIntensity() {
    if (!profile_ || observedX_.empty()) return;
    // One range for the background and its derivatives: the profile's.
    velmora::calculateRefinementBackground(*profile_, profile_->minX, profile_->maxX, observedX_.data(),
                                           numObservedPoints(), backgroundY_.data());
}

bool VLRefinementParametersController::recalculateIntensities(std::optional<VLRefinementError>* error) {
    std::string message;
    if (!profileParametersAreValid(&message)) {
        if (error)
            *error = message.empty() ? refinementError(VLRefinementErrorCode::InvalidProfile)
                                     : *refinementErrorWithMessage(message);
        return false;
    }
    if (observedX_.empty()) return false;
    recalculateBackgroundIntensity();
    for (const auto& crystal : crystals_)
        if (crystal->reflexions.empty() && !generateRefinementReflexions(*crystal, *profile_)) {
            if (error) *error = refinementError(VLRefinementErrorCode::DiffractionFailed);
            return false;
        }
    const std::vector<VLRefinementCrystal*> phases = crystals();
    bool sawNaN = false;
    velmora::calculateRefinementPattern(phases, *profile_, observedX_.data(), numObservedPoints(),
                                        backgroundY_.data(), calculatedY_.data(), engine_->pattern, &sawNaN);
    if (sawNaN) {
        if (error) *error = refinementError(VLRefinementErrorCode::NaNDetected);
        return false;
    }
    return true;
}

int VLRefinementParametersController::phaseIndexOf(const VLRefinementCrystal* crystal) const {
    for (std::size_t i = 0; i < crystals_.size(); ++i)
        if (crystals_[i].get() == crystal) return static_cast<int>(i);
    return -1;
}

// The terms of one parameter's column, found from the field it is bound to
// and its kind, never from its name (a site label may read like an
// instrument or cell parameter); those of its linked parameters follow with
// their link factors.
bool VLRefinementParametersController::jacobianTermsForParameter(const VLRefinementParameter& p, int column,
                                                                 double factor, int depth) const {
    if (depth > 16) return true;
    std::vector<JacobianTerm>& terms = engine_->terms;
    auto add = [&](JacobianSource source, int index, int phase, int site = 0, double f = 1.0) {
        JacobianTerm t;
        t.column = column;
        t.source = source;
        t.index = index;
        t.phase = phase;
        t.site = site;
        t.factor = factor * f;
        terms.push_back(t);
    };
    const double* field = p.valuePointer();
    const VLRefinementProfile& profile = *profile_;
    const int phase = phaseIndexOf(p.crystal());
    switch (p.type()) {
    case VLRefinementParameterType::Scale:
        if (phase >= 0) add(JacobianSource::Profile, static_cast<int>(ProfileParameter::Scale), phase);
        break;
    case VLRefinementParameterType::Background:
        if (field >= profile.background.data() &&
            field < profile.background.data() + profile.background.size())
            add(JacobianSource::Background, static_cast<int>(field - profile.background.data()), -1);
        break;
    case VLRefinementParameterType::Instrument: {
        const std::pair<const double*, ProfileParameter> fields[] = {
            {&profile.GU, ProfileParameter::GU},
            {&profile.GV, ProfileParameter::GV},
            {&profile.GW, ProfileParameter::GW},
            {&profile.LX, ProfileParameter::LX},
            {&profile.LY, ProfileParameter::LY},
            {&profile.Zero, ProfileParameter::Zero},
            {&profile.Asymmetry, ProfileParameter::Asymmetry},
            {&profile.dtt2, ProfileParameter::Dtt2},
            {&profile.sigma1, ProfileParameter::Sigma1},
            {&profile.sigma2, ProfileParameter::Sigma2},
            {&profile.gamma1, ProfileParameter::Gamma1},
            {&profile.gamma2, ProfileParameter::Gamma2},
        };
        for (const auto& [f, parameter] : fields)
            if (field == f) add(JacobianSource::Profile, static_cast<int>(parameter), -1);
        if (field == &profile.lambdaRatio)
            add(JacobianSource::CellIntensity, static_cast<int>(IntensityParameter::Ratio), -1);
        break;
    }
    case VLRefinementParameterType::UnitCell: {
        if (phase < 0) break;
        const VLRefinementCrystal& c = *crystals_[static_cast<std::size_t>(phase)];
        const double degree = std::numbers::pi / 180.0; // the engine's angle derivatives are per radian
        const std::tuple<const double*, ProfileParameter, IntensityParameter, double> cell[] = {
            {&c.a, ProfileParameter::A, IntensityParameter::A, 1.0},
            {&c.b, ProfileParameter::B, IntensityParameter::B, 1.0},
            {&c.c, ProfileParameter::C, IntensityParameter::C, 1.0},
            {&c.alpha, ProfileParameter::Alpha, IntensityParameter::Alpha, degree},
            {&c.beta, ProfileParameter::Beta, IntensityParameter::Beta, degree},
            {&c.gamma, ProfileParameter::Gamma, IntensityParameter::Gamma, degree},
        };
        for (const auto& [f, profileParameter, intensityParameter, unit] : cell)
            if (field == f) {
                add(JacobianSource::Profile, static_cast<int>(profileParameter), phase, 0, unit);
                add(JacobianSource::CellIntensity, static_cast<int>(intensityParameter), phase, 0, unit);
            }
        break;
    }
    case VLRefinementParameterType::FractionalCoordinates:
    case VLRefinementParameterType::DisplacementParameters:
    case VLRefinementParameterType::SiteOccupancies: {
        if (phase < 0) break;
        const VLRefinementCrystal& c = *crystals_[static_cast<std::size_t>(phase)];
        auto siteIndex = [&](const VLRefinementSite* site) {
            for (std::size_t i = 0; i < c.sites.size(); ++i)
                if (c.sites[i].get() == site) return static_cast<int>(i);
            return -1;
        };
        if (p.type() == VLRefinementParameterType::SiteOccupancies) {
            const auto* o = dynamic_cast<const VLRefinementOccupancyParameter*>(&p);
            const int s = o ? siteIndex(o->site()) : -1;
            if (s < 0 || !o->occupant()) break;
            const auto& occupants = o->site()->occupants;
            for (std::size_t k = 0; k < occupants.size(); ++k)
                if (occupants[k].get() == o->occupant())
                    add(JacobianSource::Occupancy, static_cast<int>(k), phase, s);
            break;
        }
        if (const auto* d = dynamic_cast<const VLRefinementDisplacementParameter*>(&p)) {
            const int s = siteIndex(d->site());
            if (s < 0) break;
            if (d->isUiso())
                add(JacobianSource::Uiso, 0, phase, s);
            else
                add(JacobianSource::Uij, d->displacementType(), phase, s);
        } else if (const auto* site = dynamic_cast<const VLRefinementSiteParameter*>(&p)) {
            const int s = siteIndex(site->site());
            if (s >= 0) add(JacobianSource::Coordinate, site->siteAxis(), phase, s);
        }
        break;
    }
    default:
        break;
    }
    for (const VLRefinementParameter* q : p.linkedObjects())
        if (q && (q->mode() == VLRefinementParameterMode::LinkedByValue ||
                  q->mode() == VLRefinementParameterMode::LinkedByShift))
            jacobianTermsForParameter(*q, column, factor * q->linkFactor(), depth + 1);
    return true;
}

bool VLRefinementParametersController::recalculateJacobianAnalytically() {
    VLRefinementMatrices* m = refinementCycle_.get();
    if (!m || !m->jacobian || !profile_) return false;
    engine_->terms.clear();
    for (std::size_t j = 0; j < includedParameters_.size(); ++j)
        jacobianTermsForParameter(*includedParameters_[j], static_cast<int>(j), 1.0, 0);
    const std::vector<VLRefinementCrystal*> phases = crystals();
    return velmora::calculateRefinementJacobian(phases, *profile_, observedX_.data(), numObservedPoints(),
                                                engine_->terms, m->jacobian.get(), engine_->jacobian,
                                                velmora::JacobianSpan::Pattern);
}

const VLDynamicMatrixRec* VLRefinementParametersController::jacobianOfIncludedParameters() {
    setIncludeParameters();
    if (includedParameters_.empty() || !refinementCycle_ ||
        !resizeRefinementMatrices(refinementCycle_.get(), numObservedPoints(),
                                  static_cast<int>(includedParameters_.size())) ||
        !recalculateJacobianAnalytically())
        return nullptr;
    return refinementCycle_->jacobian.get();
}

// ---- the iteration --------------------------------------------------------------------------------

int VLRefinementParametersController::leastSquaresIteration(std::optional<VLRefinementError>* error) {
    VLRefinementMatrices& W = *refinementCycle_;
    const int n = numObservedPoints();
    const int np = W.numParameters;
    auto fail = [&](int code) {
        if (error) *error = refinementError(code);
        return 0;
    };
    if (W.isFirstIteration) {
        W.isFirstIteration = false;
        unsuccessfulIterations_ = iterations_ = 0;
        if (VLRefinementParameter::nudgeStartValues(includedParameters_) &&
            !updateCrystalsAndRecalculateIntensities(error))
            return 0;
        computeResiduals(W.residuals.get(), observedY_.data(), calculatedY_.data());
        W.chiSquared = weightedChiSquared(W.residuals.get(), weights_.data());
        if (refinementTimeline_ && refinementTimeline_->isEmpty()) {
            const double chi2 = W.chiSquared;
            progress_->postChi2(chi2);
            VLStack<double> values;
            values.pushDouble(chi2);
            saveCycle(&values, calculateStatistics(), false);
        }
    }
    const double lambda = W.marquardtLambda;
    if (lambda != 0.0 && !recalculateJacobianAnalytically()) return fail(VLRefinementErrorCode::ZeroDiagonal);
    if (!computeNormalEquations(&W, weights_.data())) return fail(VLRefinementErrorCode::SingularMatrix);

    VLDynamicMatrixRec& A = *W.normalMatrix;
    std::vector<double> d(static_cast<std::size_t>(np));
    for (int i = 0; i < np; ++i) {
        A.row[i][i] *= 1.0 + lambda;
        if (!(std::fabs(A.row[i][i]) >= 512.0 * machineEpsilon))
            return fail(VLRefinementErrorCode::ZeroDiagonal);
        d[static_cast<std::size_t>(i)] = A.row[i][i];
    }
    for (int j = 0; j < np; ++j)
        for (int k = 0; k < np; ++k)
            A.row[j][k] = j == k ? 1.0
                                 : A.row[j][k] / std::sqrt(d[static_cast<std::size_t>(j)] *
                                                           d[static_cast<std::size_t>(k)]);
    if (invertDynamicMatrix(W.covariance.get(), &A) != 1)
        return fail(lambda == 0.0 ? VLRefinementErrorCode::SingularCovariance
                                  : VLRefinementErrorCode::SingularMatrix);
    VLDynamicMatrixRec& C = *W.covariance;
    if (lambda == 0.0) {
        for (int i = 0; i < np; ++i)
            for (int j = 0; j < np; ++j)
                C.row[i][j] /= std::sqrt(d[static_cast<std::size_t>(i)] * d[static_cast<std::size_t>(j)]);
        return 1;
    }
    for (int i = 0; i < np; ++i) W.gradient->data[i] /= std::sqrt(d[static_cast<std::size_t>(i)]);
    multiplyDynamicMatrices(W.shift.get(), W.covariance.get(), W.gradient.get());
    for (int i = 0; i < np; ++i) W.shift->data[i] /= std::sqrt(d[static_cast<std::size_t>(i)]);
    multiplyDynamicMatrices(W.predictedChange.get(), W.jacobian.get(), W.shift.get());
    for (int i = 0; i < n; ++i) {
        W.predictedResiduals->data[i] = W.residuals->data[i] - W.predictedChange->data[i];
        W.previousResiduals->data[i] = W.residuals->data[i];
    }
    const double chi2Predicted = weightedChiSquared(W.predictedResiduals.get(), weights_.data());
    const double chi2Old = W.chiSquared;

    for (int j = 0; j < np; ++j)
        includedParameters_[static_cast<std::size_t>(j)]->updateValueWithShift(W.shift->data[j]);
    // The trial step. Where its values leave the model undefined (a peak width
    // whose square is negative somewhere in the range, a cell that cannot be
    // diffracted, a NaN or infinite pattern) the step is rejected like one that
    // raises χ²: the last values come back and λ grows, so the next step is
    // shorter and turns towards the gradient. Such a step says nothing about
    // convergence, so it does not count towards the rejected steps that end
    // the cycle; the iteration limit and the bound on λ still do.
    double chi2New = std::numeric_limits<double>::infinity();
    if (updateCrystalsWithParameters(includedParameters_, nullptr) && recalculateIntensities(nullptr)) {
        computeResiduals(W.residuals.get(), observedY_.data(), calculatedY_.data());
        chi2New = weightedChiSquared(W.residuals.get(), weights_.data());
        if (std::isnan(chi2New)) chi2New = std::numeric_limits<double>::infinity();
    }
    const bool undefinedStep = !std::isfinite(chi2New);

    const double change = chi2Old - chi2New;
    const double predicted = chi2Old - chi2Predicted;
    const double rho = undefinedStep ? -std::numeric_limits<double>::infinity() : change / predicted;
    double newLambda = lambda;
    if (rho > 0.0) {
        const double t = 2.0 * rho - 1.0;
        newLambda = lambda * std::max(1.0 / 3.0, 1.0 - t * t * t);
        W.marquardtNu = 2.0;
        W.chiSquared = chi2New;
        unsuccessfulIterations_ = 0;
    } else {
        newLambda = lambda * W.marquardtNu;
        W.marquardtNu *= 2.0;
        VLRefinementParameter::resetToLastValues(includedParameters_);
        for (int i = 0; i < n; ++i) W.residuals->data[i] = W.previousResiduals->data[i];
        if (!updateCrystalsAndRecalculateIntensities(error)) return 0;
        if (!undefinedStep) ++unsuccessfulIterations_;
        if (unsuccessfulIterations_ > settings_.maxNumberIterationsWithoutDecrease) {
            W.marquardtLambda = newLambda;
            return 1;
        }
    }
    W.marquardtLambda = newLambda;
    ++iterations_;
    if (iterations_ > settings_.maxNumberCycleIterations) return 1;
    log(platform::format("chi2: %10.2f    \xCE\x94"
                         "chi2: %10.2f    predicted: %10.2f    rho: %10.5f    lambda: %-10f",
                         chi2New, change, predicted, rho, newLambda));
    if (newLambda > 1e7) return 1;
    W.marquardtLambda = std::max(newLambda, 1e-7);
    const double fraction = std::fabs(change) / chi2Old;
    return std::isnan(fraction) || fraction >= settings_.minFractionalChi2Decrease ? 2 : 1;
}

// ---- the cycle ----------------------------------------------------------------------------------

void VLRefinementParametersController::saveCycle(const VLStack<double>* chi2,
                                                 const RefinementStatistics& statistics,
                                                 bool saveCorrelations) {
    if (!refinementTimeline_) return;
    const VLDynamicMatrixRec* correlation =
        saveCorrelations && refinementCycle_ ? refinementCycle_->correlation.get() : nullptr;
    refinementTimeline_->saveCycle(VLRefinementSavedCycle::saveCycleWithParameters(
        parameters_, correlation, profile_.get(), chi2, statistics));
}

bool VLRefinementParametersController::leastSquaresCycleWithOptions(bool saveMetrics, bool showErrors,
                                                                    bool replotPatterns) {
    if (isRefinementCancelled()) return false;
    log("Running least squares cycle");
    if (!profileParametersAreValid(nullptr)) {
        logError("*** Error: invalid profile parameters ***");
        return false;
    }
    setIncludeParameters();
    if (includedParameters_.empty()) {
        logError("*** Error: no parameters for refinement ***");
        return false;
    }
    const int n = numObservedPoints();
    const int np = static_cast<int>(includedParameters_.size());
    if (np >= n) {
        // More parameters than points leaves no degree of freedom for the statistics.
        logError(platform::format("*** Error: %d parameters for %d data points ***", np, n));
        return false;
    }
    if (!refinementCycle_ || !resizeRefinementMatrices(refinementCycle_.get(), n, np)) {
        logError("*** Error: matrix resizing failed ***");
        return false;
    }
    VLStack<double> chi2Values;
    std::optional<VLRefinementError> error;
    int h = 0;
    for (;;) {
        h = leastSquaresIteration(&error);
        if (saveMetrics && h != 0) {
            const double chi2 = refinementCycle_->chiSquared;
            chi2Values.pushDouble(chi2);
            progress_->postChi2(chi2);
        }
        if (isRefinementCancelled() || h != 2) break;
    }
    bool correlationFailed = false;
    if (saveMetrics && h != 0) {
        const RefinementStatistics statistics = calculateStatistics();
        progress_->postStatistics(statistics);
        refinementCycle_->marquardtLambda = 0.0;
        h = leastSquaresIteration(&error);
        if (h == 1) {
            if (computeCorrelationMatrix(refinementCycle_.get())) {
                for (int i = 0; i < np; ++i) {
                    VLRefinementParameter* p = includedParameters_[static_cast<std::size_t>(i)];
                    p->setError(refinementCycle_->esd[static_cast<std::size_t>(i)]);
                    p->errorChanged();
                }
                postCorrelation();
                saveCycle(&chi2Values, statistics, true);
                announceResults();
            } else {
                // The refined values are kept and saved, so that undo and redo
                // reach them; only the esds and correlations are missing.
                correlationFailed = true;
                error = refinementError(VLRefinementErrorCode::CorrelationFailed);
                saveCycle(&chi2Values, statistics, false);
                announceResults();
                progress_->postCorrelationCleared();
            }
        }
    }
    lastError_ = error;
    if (h == 0) {
        // Back to the entry that was current before the cycle; the entries
        // ahead of it (the redo branch) stay.
        if (refinementTimeline_)
            if (const auto current = refinementTimeline_->currentCycle()) applySavedCycle(*current);
        if (showErrors) showAlertForError(error);
    } else {
        if (correlationFailed && showErrors) showAlertForError(error);
        if (replotPatterns) showCycleCurves();
    }
    return h == 1 && !correlationFailed;
}

// ---- the history --------------------------------------------------------------------------------

void VLRefinementParametersController::applySavedCycle(const VLRefinementSavedCycle& cycle) {
    changeProfileMidRefinement(cycle.profileType());
    changeFittingRangeMidRefinement(cycle.minX(), cycle.maxX());
    onMainThread([&] { cycle.restoreParameters(); });
    VLRefinementParameter::visitEveryNode(parameters_,
                                          [](VLRefinementParameter& p) { p.updatePointedToError(); });
    setIncludeParameters();
    const bool ok = updateCrystalsAndRecalculateIntensitiesForParameters(refsOf(parameters_), nullptr);
    if (refinementCycle_ && refinementCycle_->residuals &&
        refinementCycle_->numPoints == numObservedPoints() && ok)
        computeResiduals(refinementCycle_->residuals.get(), observedY_.data(), calculatedY_.data());
    onMainThread([&] {
        if (ok)
            replotCalculatedPatternAfterRefinementCycle();
        else
            removeCalculatedPatterns();
        if (listener_) listener_->parametersChanged();
    });
}

void VLRefinementParametersController::announceStatisticsOfCycle(const VLRefinementSavedCycle& cycle) {
    listener_->statisticsChanged(cycle.statistics());
    if (cycle.correlationMatrix()) {
        std::vector<std::string> paths;
        for (const VLRefinementParameter* p : includedParameters_) paths.push_back(p ? p->prettyPath() : std::string());
        listener_->correlationChanged(*cycle.correlationMatrix(), paths);
    } else {
        listener_->correlationCleared();
    }
}

void VLRefinementParametersController::revertToEarlierCycle() {
    if (!refinementTimeline_ || !refinementTimeline_->canGoBackwards()) return;
    const VLRefinementSavedCyclePtr left = refinementTimeline_->currentCycle();
    const VLRefinementSavedCyclePtr target = refinementTimeline_->lastCycle();
    if (!left || !target) return;
    applySavedCycle(*target);
    onMainThread([&] { announceResults(); });
    if (!listener_) return;
    onMainThread([&] {
        announceStatisticsOfCycle(*target);
        listener_->trajectoryRemoveValues(left->chi2() ? left->chi2()->count() : 0);
    });
}

void VLRefinementParametersController::revertToLaterCycle() {
    if (!refinementTimeline_ || !refinementTimeline_->canGoForwards()) return;
    const VLRefinementSavedCyclePtr target = refinementTimeline_->nextCycle();
    if (!target) return;
    applySavedCycle(*target);
    onMainThread([&] { announceResults(); });
    if (!listener_) return;
    onMainThread([&] {
        announceStatisticsOfCycle(*target);
        if (target->chi2() && !target->chi2()->isEmpty())
            listener_->trajectoryAddValues(target->chi2()->objects());
    });
}
