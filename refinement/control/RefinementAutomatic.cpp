// Automatic refinement: the fixed schedule of groups of the Auto Refine
// command, the short refinement of the load, and the include switches they use.
#include "platform/NumberText.h"
#include "refinement/control/RefinementEngineState.h"
#include "refinement/engine/VLRefinementProfile.h"

#include <algorithm>

void VLRefinementParametersController::setControlState(std::int64_t state,
                                                       const VLRefinementParameterRefs& parameters) {
    // On the calling thread, the worker's during a run: the outline shows the
    // include states when the run ends, and nothing else observes them.
    for (VLRefinementParameter* p : parameters) {
        if (!p) continue;
        p->setIncludeForKey(state);
        p->includeChanged();
    }
}

void VLRefinementParametersController::uncheckAllParameters() {
    VLRefinementParameterRefs all;
    for (const auto& p : parameters_) all.push_back(p.get());
    setControlState(0, all);
}

bool VLRefinementParametersController::runLeastSquaresCycles(
    const std::vector<std::vector<std::string>>& groups, bool saveMetrics, bool showErrors,
    bool replotPatterns) {
    if (groups.empty()) return false;
    for (const auto& keys : groups) {
        const auto parameters = parametersForDictionaryKeys(keys);
        if (!parameters || parameters->empty()) continue;
        // A cancel ends the run before the next row is switched on.
        if (isRefinementCancelled()) return false;
        setControlState(1, *parameters);
        if (!leastSquaresCycleWithOptions(saveMetrics, showErrors, replotPatterns)) return false;
    }
    return true;
}

std::optional<std::vector<std::vector<std::string>>>
VLRefinementParametersController::autoRefinementOrderForFractionalCoordinates() const {
    const auto groups = siteFractionalCoordinatesForAllPhases();
    if (!groups || !profile_) return std::nullopt;
    const double middle = 0.5 * (profile_->minX + profile_->maxX);
    const std::optional<double> d = refinementProfileDSpacingAtPosition(*profile_, middle);
    std::vector<std::pair<std::string, double>> pairs;
    for (VLRefinementParameter* group : *groups) {
        if (!group->children()) continue;
        const auto& children = *group->children();
        if (std::none_of(children.begin(), children.end(),
                         [](const auto& c) { return c && c->isRefinable(); }))
            continue;
        const auto* first =
            children.empty() ? nullptr : dynamic_cast<const VLRefinementSiteParameter*>(children[0].get());
        const VLRefinementSite* site = first ? first->site() : nullptr;
        if (!site || site->occupants.empty()) continue;
        const VLRefinementSiteOccupant& occupant = *site->occupants[0];
        double amplitude = 0.0;
        if (profile_->radiationType == 2) {
            amplitude = occupant.asf ? refinementXRayScatteringFactor(*occupant.asf, d.value_or(1.0)) : 0.0;
        } else if (profile_->radiationType == 3) {
            amplitude = occupant.asf ? refinementNeutronScatteringLength(*occupant.asf) : 0.0;
        } else {
            logError(platform::format("*** Error: radiation type %d is not supported for refinement ***",
                                      profile_->radiationType));
        }
        pairs.emplace_back(group->prettyPath(), amplitude);
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::vector<std::string>> runs;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i == 0 || pairs[i].second != pairs[i - 1].second) runs.emplace_back();
        runs.back().push_back(pairs[i].first);
    }
    return runs;
}

std::vector<std::vector<std::string>> VLRefinementParametersController::autoRefinementSequence() const {
    if (!profile_) return {};
    const int type = profile_->simulationType;
    if (type != 1 && type != 2 && type != 4) return {};
    const bool constantWavelength = type != 4;
    std::vector<std::vector<std::string>> rows{{"Scale", "Background.B0"}};
    rows.push_back(constantWavelength ? std::vector<std::string>{"Instrument.Zero", "UnitCell"}
                                      : std::vector<std::string>{"UnitCell"});
    rows.push_back({"Background.B1", "Background.B2", "Background.B3"});
    if (const auto coordinates = autoRefinementOrderForFractionalCoordinates())
        rows.insert(rows.end(), coordinates->begin(), coordinates->end());
    if (constantWavelength)
        rows.push_back({"Instrument.GU", "Instrument.GV", "Instrument.GW", "Instrument.LX", "Instrument.LY"});
    else
        rows.push_back({"Instrument"});
    rows.push_back({"DisplacementParameters"});
    rows.push_back({"Background.B4", "Background.B5", "Background.B6"});
    if (constantWavelength) rows.push_back({"Instrument.Asymmetry"});
    return rows;
}

bool VLRefinementParametersController::autoLeastSquaresCycles() {
    return runLeastSquaresCycles(autoRefinementSequence(), true, true, true);
}

bool VLRefinementParametersController::autoRefineProfileTermsAndBackgroundOnLoad() {
    if (!profile_ || (profile_->simulationType != 1 && profile_->simulationType != 2)) return false;
    if (!recalculateIntensities(nullptr)) return false;
    VLRefinementSavedCyclePtr saved = VLRefinementSavedCycle::saveParameters(parameters_);
    const std::vector<std::vector<std::string>> groups{
        {"Scale", "Background.B0"},
        {"Instrument.GU", "Instrument.GV", "Instrument.GW"},
        {"Instrument.LX", "Instrument.LY"},
    };
    VLRefinementParameterRefs all;
    for (const auto& p : parameters_) all.push_back(p.get());
    for (const auto& keys : groups) {
        const auto parameters = parametersForDictionaryKeys(keys);
        if (!parameters || parameters->empty()) continue;
        setControlState(1, *parameters);
        if (leastSquaresCycleWithOptions(false, false, false)) {
            saved = VLRefinementSavedCycle::saveParameters(parameters_);
        } else {
            if (saved) saved->restoreParameters();
            updateCrystalsWithParameters(all, nullptr);
            recalculateIntensities(nullptr);
            break;
        }
    }
    uncheckAllParameters();
    return true;
}
