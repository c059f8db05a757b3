// The factory defaults of every class with settings, merged in the order of
// registration: a key of a later class replaces the same key of an earlier one,
// and the shell's own come last.
#include "app/services/VLAppController.h"
#include "crystal/VLCrystal.h"
#include "crystal/VLScatteringFactorsController.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLMixturePattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "pattern/VLWindowState.h"

std::vector<std::pair<std::string, platform::Dictionary>> VLAppController::factoryDefaultsByClass() {
    // The gallery and window-controller classes and the refinement
    // inspector join this list, in their places, as they arrive.
    return {
        {"VLScatteringFactorsController", VLScatteringFactorsController::factoryDefaults()},
        {"VLWindowState", VLWindowState::factoryDefaults()},
        {"VLPlotSpecs", VLPlotSpecs::factoryDefaults()},
        {"VLCrystal", VLCrystal::factoryDefaults()},
        {"VLPattern", VLPattern::factoryDefaults()},
        {"VLCrystalPattern", VLCrystalPattern::factoryDefaults()},
        {"VLObservedPattern", VLObservedPattern::factoryDefaults()},
        {"VLMixturePattern", VLMixturePattern::factoryDefaults()},
        {"VLAppController", VLAppController::factoryDefaults()},
    };
}

platform::Dictionary VLAppController::mergedDefaults(const std::vector<platform::Dictionary>& dictionaries) {
    platform::Dictionary all;
    for (const auto& d : dictionaries)
        for (const auto& [key, value] : d) all[key] = value;
    return all;
}

platform::Dictionary VLAppController::allFactoryDefaults() {
    std::vector<platform::Dictionary> ordered;
    for (auto& [name, d] : factoryDefaultsByClass()) ordered.push_back(std::move(d));
    return mergedDefaults(ordered);
}
