// What a refinement shows in the document (the calculated, background and
// difference curves and a refined copy of each crystal pattern), and the
// changes of fitting range and peak profile while a refinement is loaded.
#include "crystal/VLCrystal.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "refinement/control/RefinementEngineState.h"
#include "refinement/control/RefinementHost.h"
#include "refinement/conversion/RefinementCrystalConversion.h"
#include "refinement/engine/VLRefinementProfile.h"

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
    };
    const Curve curves[] = {{&calculatedPattern_, &calculated, "Calculated", kOrange, true},
                            {&backgroundPattern_, &background, "Background", kBlue, true},
                            {&differencePattern_, &difference, "Difference", kRed, false}};
    for (const Curve& curve : curves) {
        std::shared_ptr<VLObservedPattern>& field = *curve.field;
        if (field && host_->containsPattern(field.get())) {
            field->setPoints(std::make_shared<const VLPattern::PointList>(std::move(*curve.points)));
            continue;
        }
        field = patternForPoints(std::move(*curve.points));
        field->setTitle(curve.title);
        field->setColor(curve.color);
        field->setVisible(curve.visible);
        host_->addPatterns({field});
    }
    const std::shared_ptr<VLPlotSpecs> specs = host_->plotSpecs();
    for (std::size_t i = 0; i < refinedCrystalPatterns_.size() && i < crystals_.size(); ++i) {
        const std::shared_ptr<VLCrystalPattern>& copy = refinedCrystalPatterns_[i];
        std::shared_ptr<VLCrystal> crystal =
            createCrystalFromRefinementCrystal(crystals_[i].get(), profile_.get());
        if (!copy || !crystal) continue;
        copy->setCrystal(crystal);
        if (host_->containsPattern(copy.get())) {
            if (specs) copy->prepareForPlot(*specs, false);
        } else {
            copy->setVisible(false);
            copy->setIsCrystal(true);
            if (specs) copy->prepareForPlot(*specs, false);
            host_->addPatterns({copy});
        }
    }
    host_->replot();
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
