// What a refinement shows in the document (the calculated, background and
// difference curves and a refined copy of each crystal pattern), how a
// running refinement shows its progress, and the changes of fitting range
// and peak profile while a refinement is loaded.
#include "crystal/VLCrystal.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "refinement/control/RefinementEngineState.h"
#include "refinement/control/RefinementHost.h"
#include "refinement/conversion/RefinementCrystalConversion.h"
#include "refinement/engine/VLRefinementMatrices.h"
#include "refinement/engine/VLRefinementProfile.h"
#include "platform/Dispatch.h"

namespace {

// The platform's standard orange, blue and red.
const platform::Color kOrange{1.0, 149.0 / 255.0, 0.0, 1.0};
const platform::Color kBlue{0.0, 122.0 / 255.0, 1.0, 1.0};
const platform::Color kRed{1.0, 59.0 / 255.0, 48.0 / 255.0, 1.0};

std::shared_ptr<VLObservedPattern> patternForPoints(VLPattern::PointList points) {
    auto pattern = std::make_shared<VLObservedPattern>(
        std::make_shared<const VLPattern::PointList>(std::move(points)), std::string());
    pattern->setLineStyle(1);
    pattern->setMarkerStyle(0);
    pattern->setAutoSetYScale(false);
    pattern->setYOffset(0.0);
    pattern->setLineWidth(1.5);
    pattern->setSelected(false);
    pattern->setVisible(false);
    return pattern;
}

// The document's pattern of the role and title that no refinement of this
// controller holds: the curve or refined phase a saved refinement left there.
template <class Kind>
std::shared_ptr<Kind> savedPattern(const RefinementHost& host, int role, const std::string& title) {
    for (const VLPattern::Ptr& p : host.documentPatterns())
        if (p && p->refinementRole() == role && p->title() == title)
            if (auto found = std::dynamic_pointer_cast<Kind>(p)) return found;
    return nullptr;
}

} // namespace

void VLRefinementParametersController::replotCalculatedPatternAfterRefinementCycle() {
    if (crystals_.empty() || !crystals_[0] || !host_ || observedX_.empty()) return;
    if (!profileParametersAreValid(nullptr)) return;
    VLPattern::PointList calculated, background, difference;
    for (std::size_t i = 0; i < observedX_.size(); ++i) {
        calculated.push_back({observedX_[i], calculatedY_[i]});
        background.push_back({observedX_[i], backgroundY_[i]});
        difference.push_back({observedX_[i], observedY_[i] - calculatedY_[i]});
    }
    struct Curve {
        std::shared_ptr<VLObservedPattern>* field;
        VLPattern::PointList* points;
        const char* title;
        platform::Color color;
        bool visible;
        int role;
    };
    const Curve curves[] = {
        {&calculatedPattern_, &calculated, "Calculated", kOrange, true, RefinementRole::Calculated},
        {&backgroundPattern_, &background, "Background", kBlue, true, RefinementRole::Background},
        {&differencePattern_, &difference, "Difference", kRed, false, RefinementRole::Difference}};
    for (const Curve& curve : curves) {
        std::shared_ptr<VLObservedPattern>& field = *curve.field;
        // A new refinement takes over the curve a saved one left, as it is shown.
        if (!field || !host_->containsPattern(field.get()))
            if (auto saved = savedPattern<VLObservedPattern>(*host_, curve.role, curve.title)) field = saved;
        if (field && host_->containsPattern(field.get())) {
            field->setPoints(std::make_shared<const VLPattern::PointList>(std::move(*curve.points)));
            continue;
        }
        field = patternForPoints(std::move(*curve.points));
        field->setTitle(curve.title);
        field->setColor(curve.color);
        field->setVisible(curve.visible);
        field->setRefinementRole(curve.role);
        host_->addPatterns({field});
    }
    const std::shared_ptr<VLPlotSpecs> specs = host_->plotSpecs();
    for (std::size_t i = 0; i < refinedCrystalPatterns_.size() && i < crystals_.size(); ++i) {
        std::shared_ptr<VLCrystalPattern>& copy = refinedCrystalPatterns_[i];
        if (copy && !host_->containsPattern(copy.get()))
            if (auto saved = savedPattern<VLCrystalPattern>(*host_, RefinementRole::RefinedPhase, copy->title()))
                copy = saved;
        std::shared_ptr<VLCrystal> crystal =
            createCrystalFromRefinementCrystal(crystals_[i].get(), profile_.get());
        if (!copy || !crystal) continue;
        copy->setCrystal(crystal);
        if (host_->containsPattern(copy.get())) {
            if (specs) copy->prepareForPlot(*specs, false);
        } else {
            copy->setVisible(false);
            copy->setIsCrystal(true);
            copy->setRefinementRole(RefinementRole::RefinedPhase);
            if (specs) copy->prepareForPlot(*specs, false);
            host_->addPatterns({copy});
        }
    }
    host_->replot();
}

// ---- a running refinement ----------------------------------------------------------------------

void VLRefinementParametersController::showCycleCurves() {
    if (platform::MainQueue::isMainThread()) {
        VLRefinementParameter::setParametersUsingKVO(includedParameters_);
        replotCalculatedPatternAfterRefinementCycle();
        return;
    }
    if (observedX_.empty()) return;
    // A copy: the worker's arrays change with the next step.
    auto curves = std::make_shared<RefinementCurves>();
    curves->x = observedX_;
    curves->observed = observedY_;
    curves->calculated = calculatedY_;
    curves->background = backgroundY_;
    runHasNewCurves_ = true;
    progress_->postCurves(std::move(curves));
}

void VLRefinementParametersController::postCorrelation() {
    if (!refinementCycle_ || !refinementCycle_->correlation) return;
    std::vector<std::string> paths;
    for (const VLRefinementParameter* p : includedParameters_) paths.push_back(p ? p->prettyPath() : std::string());
    progress_->postCorrelation(*refinementCycle_->correlation, std::move(paths));
}

void VLRefinementParametersController::showRunResult() {
    progress_->deliver();
    if (listener_) listener_->parametersChanged();
    if (runHasNewCurves_.exchange(false)) {
        VLRefinementParameter::setParametersUsingKVO(includedParameters_);
        replotCalculatedPatternAfterRefinementCycle();
    }
}

bool VLRefinementParametersController::showProgressCurves(const RefinementCurves& curves) {
    if (!host_) return false;
    const std::size_t n = curves.x.size();
    if (curves.calculated.size() != n || curves.background.size() != n || curves.observed.size() != n) return false;
    auto pointsOf = [&](auto y) {
        VLPattern::PointList points(n);
        for (std::size_t i = 0; i < n; ++i) points[i] = {curves.x[i], y(i)};
        return std::make_shared<const VLPattern::PointList>(std::move(points));
    };
    bool shown = false;
    auto show = [&](const std::shared_ptr<VLObservedPattern>& curve, auto y) {
        if (!curve || !host_->containsPattern(curve.get())) return;
        curve->setPoints(pointsOf(y));
        shown = true;
    };
    show(calculatedPattern_, [&](std::size_t i) { return curves.calculated[i]; });
    show(backgroundPattern_, [&](std::size_t i) { return curves.background[i]; });
    show(differencePattern_, [&](std::size_t i) { return curves.observed[i] - curves.calculated[i]; });
    return shown;
}

void VLRefinementParametersController::removeCalculatedPatterns() {
    if (!host_) return;
    std::vector<std::shared_ptr<VLPattern>> patterns;
    for (auto* field : {&calculatedPattern_, &backgroundPattern_, &differencePattern_})
        if (*field) patterns.push_back(*field);
    for (const auto& copy : refinedCrystalPatterns_)
        if (copy) patterns.push_back(copy);
    host_->removePatterns(patterns);
    calculatedPattern_.reset();
    backgroundPattern_.reset();
    differencePattern_.reset();
    refinedCrystalPatterns_.clear();
}

void VLRefinementParametersController::changeFittingRangeMidRefinement(double lo, double hi) {
    if (!profile_ || parameters_.empty() || observedX_.empty()) return;
    if (lo == profile_->minX && hi == profile_->maxX) return;
    const double oldMin = profile_->minX, oldMax = profile_->maxX;
    profile_->minX = lo;
    profile_->maxX = hi;
    const std::shared_ptr<VLObservedPattern> observed = refinementObservedPattern_.lock();
    bool arrays = prepareArraysForObservedPattern(observed, lo, hi);
    bool failedTwice = false;
    if (!arrays) {
        logError("*** Error: array allocation failed. Attempting to revert to original minX/maxX ***");
        profile_->minX = oldMin;
        profile_->maxX = oldMax;
        arrays = prepareArraysForObservedPattern(observed, oldMin, oldMax);
        failedTwice = !arrays;
    }
    const bool recalculated = arrays && recalculateIntensities(nullptr);
    // The controller's range follows the profile's, the one range of the background.
    minX_ = profile_ ? profile_->minX : minX_;
    maxX_ = profile_ ? profile_->maxX : maxX_;
    if (failedTwice) {
        logError("*** Error: array allocation failed twice ***");
        performCleanupAfterRefinementFinished();
        if (listener_) onMainThread([&] { listener_->correlationCleared(); });
    }
    onMainThread([&] {
        if (arrays && recalculated)
            replotCalculatedPatternAfterRefinementCycle();
        else
            removeCalculatedPatterns();
    });
}

void VLRefinementParametersController::changeProfileMidRefinement(std::int32_t type) {
    if (!profile_ || parameterDictionary_.empty() || parameters_.empty()) return;
    if (type == profile_->profileType) return;
    profile_->profileType = type;
    updateSelectedProfile(type);
    const auto found = parameterDictionary_.find("Instrument");
    if (found == parameterDictionary_.end() || !found->second->children()) return;
    VLRefinementParameter* group = found->second.get();
    onMainThread([&] {
        const auto states = VLRefinementParameter::saveStatesForParameters(*group->children());
        group->setChildren(createInstrumentParameters());
        const VLRefinementParameterList alone{found->second};
        VLRefinementParameter::setInitialValuesForParameters(alone);
        setAllParameterTypes(alone);
        generatePrettyPathNames(alone, std::nullopt);
        setParent(nullptr, alone);
        setMasterForLinkedParameters(alone);
        parameterDictionary_ = generateParameterDictionary(parameters_).value_or(ParameterDictionary{});
        if (group->children())
            VLRefinementParameter::restoreParameters(*group->children(), states ? &*states : nullptr);
        group->includeChanged();
    });
    setIncludeParameters();
    const bool ok = recalculateIntensities(nullptr);
    onMainThread([&] {
        if (ok)
            replotCalculatedPatternAfterRefinementCycle();
        else
            removeCalculatedPatterns();
    });
}
