// The derived results after a cycle (cell volumes, phase fractions), the list
// the results view shows, and the report of the refinement to the log.
#include "refinement/control/RefinementHost.h"
#include "refinement/control/VLRefinementParametersController.h"
#include "refinement/control/VLRefinementResultsController.h"

#include "platform/NumberText.h"
#include "refinement/engine/IntensityDerivatives.h"
#include "refinement/engine/VLRefinementCrystal.h"

namespace {

// The text padded with spaces, or cut, to exactly `width` characters (UTF-8).
std::string fitToWidth(const std::string& text, std::size_t width) {
    std::size_t characters = 0, i = 0;
    while (i < text.size() && characters < width) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        ++characters;
    }
    return text.substr(0, i) + std::string(width - characters, ' ');
}

std::string valueText(const VLRefinementParameter& p) {
    if (const auto text = p.formattedValue()) return *text;
    return platform::format("%.4f", p.value());
}

VLRefinementParameter* child(const VLRefinementParameter* group, const char* name) {
    return VLRefinementParametersController::searchRefinementParameter(group, name);
}

} // namespace

std::optional<VLRefinementParameterList> VLRefinementParametersController::createLogParameters() {
    if (parameterDictionary_.empty()) return std::nullopt;
    VLRefinementParameterList list;
    for (const char* name : {"Background", "Instrument"})
        if (const auto found = parameterDictionary_.find(name); found != parameterDictionary_.end())
            list.push_back(found->second);
    logPhaseGroups_.assign(crystals_.size(), nullptr);
    for (std::size_t i = 0; i < crystals_.size(); ++i) {
        auto phase = parametersForCrystalIndex(i);
        if (!phase) continue;
        auto group = VLRefinementParameter::parameterWithName(i < uniqueCrystalNames_.size() ? uniqueCrystalNames_[i]
                                                                                             : std::string());
        group->setChildren(std::move(*phase));
        logPhaseGroups_[i] = group;
        list.push_back(std::move(group));
    }
    return list;
}

void VLRefinementParametersController::updateLogParameters() {
    if (!resultsController_) return;
    if (!logParameters_) logParameters_ = createLogParameters();
    const std::vector<VLRefinementCrystal*> phases = crystals();
    const bool several = phases.size() > 1;
    if (several) computePhaseFractions(phases);
    auto includeOf = [&](const std::string& key) -> std::int64_t {
        const auto found = parameterDictionary_.find(key);
        return found == parameterDictionary_.end() ? 0 : found->second->include();
    };
    auto setDerived = [](VLRefinementParameter* p, bool shown, double value, double error) {
        if (!p) return;
        if (!shown) {
            p->setIncludeForKey(0);
            return;
        }
        p->setIncludeForKey(1);
        p->setValueForKey(value);
        p->setError(error);
    };
    const std::int64_t scaleInclude = includeOf("Scale");
    for (std::size_t i = 0; i < phases.size() && i < logPhaseGroups_.size(); ++i) {
        // The derived parameters are those of the list the view shows, so
        // that no later registration leaves the view with stale copies.
        const VLRefinementParameter* group = logPhaseGroups_[i].get();
        if (!group) continue;
        const VLRefinementCrystal& crystal = *phases[i];
        const std::string extension = several ? "." + phasePathComponents()[i] : std::string();
        setDerived(child(child(group, "Unit Cell"), "Volume"), includeOf("UnitCell" + extension) != 0,
                   crystal.volume, unitCellVolumeError(crystal));
        VLRefinementParameter* weight = child(group, "Weight Fraction");
        VLRefinementParameter* volume = child(group, "Volume Fraction");
        if (several && weight && volume) {
            setDerived(weight, scaleInclude != 0, crystal.weightFraction, crystal.errors.weightFraction);
            setDerived(volume, scaleInclude != 0, crystal.volumeFraction, crystal.errors.volumeFraction);
        }
    }
    resultsController_->updateRefinedParametersTable(logParameters_);
}

void VLRefinementParametersController::announceResults() {
    if (!resultsController_) return;
    if (const auto statistics = currentStatistics())
        resultsController_->updateGoodnessOfFit(statistics->GOF, statistics->Rwp, statistics->Rexp);
    updateLogParameters();
}

// ---- the report -----------------------------------------------------------------------------------

void VLRefinementParametersController::writeResultsToLog(const std::string& windowTitle) {
    if (!host_) return;
    std::string title = windowTitle;
    const std::size_t dot = title.find_last_of('.');
    if (dot != std::string::npos && dot > 0 && title.find('/', dot) == std::string::npos) title.erase(dot);
    host_->writeToLog("\nRietveld Refinement Results for " + title);
    const RefinementStatistics statistics = calculateStatistics();
    host_->writeToLog(platform::format("\xCE\xA7\xCE\xBD\xC2\xB2:    %.3f   (goodness-of-fit)", statistics.GOF));
    host_->writeToLog(platform::format("Rwp:    %.3f%%  (weighted residual)", statistics.Rwp));
    host_->writeToLog(platform::format("Rexp:   %.3f%%  (expected residual)", statistics.Rexp));

    auto group = [&](const char* name) -> const VLRefinementParameter* {
        const auto found = parameterDictionary_.find(name);
        return found == parameterDictionary_.end() ? nullptr : found->second.get();
    };
    auto line = [&](const VLRefinementParameter& p) {
        host_->writeToLog(fitToWidth(p.name(), 10) + "    " + valueText(p));
    };
    if (const VLRefinementParameter* background = group("Background"); background && background->countOfChildren()) {
        host_->writeToLog("\nBackground\n");
        for (const VLRefinementParameterPtr& c : *background->children()) line(*c);
    }
    if (const VLRefinementParameter* instrument = group("Instrument"); instrument && instrument->countOfChildren()) {
        host_->writeToLog("\nInstrument\n");
        for (const VLRefinementParameterPtr& c : *instrument->children())
            if (c->isRefinable()) line(*c);
    }
    // The phases' groups of the list the view shows: made once, so that the
    // derived parameters the view holds stay the ones brought up to date.
    if (!logParameters_) logParameters_ = createLogParameters();
    const std::size_t n = crystals_.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::string name = i < uniqueCrystalNames_.size() ? uniqueCrystalNames_[i] : std::string();
        if (n == 1)
            host_->writeToLog("\n" + name + "\n");
        else
            host_->writeToLog(platform::format("\nPhase %d of %d: %s\n", static_cast<int>(i + 1), static_cast<int>(n),
                                               name.c_str()));
        if (i < logPhaseGroups_.size()) writeCrystalParametersToLog(logPhaseGroups_[i].get());
    }
    host_->showLogWindow();
}

void VLRefinementParametersController::writeCrystalParametersToLog(const VLRefinementParameter* phase) {
    if (!phase || !host_) return;
    writeParameterToLog(child(phase, "Scale"), "");
    if (const VLRefinementParameter* cell = child(phase, "Unit Cell")) {
        host_->writeToLog("\nUnit Cell");
        const std::pair<const char*, const char*> edges[] = {
            {"a", ""}, {"b", ""}, {"c", ""}, {"alpha", "\xCE\xB1"}, {"beta", "\xCE\xB2"}, {"gamma", "\xCE\xB3"}};
        for (const auto& [name, label] : edges) writeParameterToLog(child(cell, name), label);
    }
    if (const VLRefinementParameter* coordinates = child(phase, "Fractional Coordinates")) {
        host_->writeToLog("\nFractional Coordinates");
        if (coordinates->children())
            for (const VLRefinementParameterPtr& site : *coordinates->children()) writeGroupParametersToLog(site.get());
    }
}

void VLRefinementParametersController::writeGroupParametersToLog(const VLRefinementParameter* group) {
    if (!group || !host_) return;
    std::string text = fitToWidth(group->name(), 10);
    if (group->children()) {
        for (const VLRefinementParameterPtr& c : *group->children()) {
            std::string value;
            if (c->isRefinable())
                value = valueText(*c);
            else if (c->isImplicitlyRefinable())
                value = "<blue>" + valueText(*c) + "</blue>";
            else
                value = platform::format("<grey>%.4f   </grey>", c->value());
            // One space less before a minus sign keeps the columns.
            text += (c->value() >= 0.0 ? "     " : "    ") + value;
        }
    }
    host_->writeTagsToLog(text);
}

void VLRefinementParametersController::writeParameterToLog(const VLRefinementParameter* parameter,
                                                           const std::string& label) {
    if (!parameter || !host_) return;
    const std::string value = parameter->isRefinable() ? valueText(*parameter)
                                                       : platform::format("<grey>%7.2f</grey>", parameter->value());
    host_->writeTagsToLog(fitToWidth(label.empty() ? parameter->name() : label, 10) + value);
}
