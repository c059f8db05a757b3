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

namespace {

void merge(platform::Dictionary& into, const platform::Dictionary& from) {
    for (const auto& [key, value] : from) into[key] = value;
}

} // namespace

platform::Dictionary VLAppController::allFactoryDefaults() {
    // Order: OVGalleryWindowController, VLScatteringFactorsController, VLWindowState,
    // VLWindowController, VLPlotSpecs, VLCrystal, VLPattern, ..., VLAppController last.
    platform::Dictionary all;
    merge(all, VLScatteringFactorsController::factoryDefaults());
    merge(all, VLPlotSpecs::factoryDefaults());
    merge(all, VLCrystal::factoryDefaults());
    merge(all, VLPattern::factoryDefaults());
    merge(all, VLCrystalPattern::factoryDefaults());
    merge(all, VLObservedPattern::factoryDefaults());
    merge(all, VLMixturePattern::factoryDefaults());
    merge(all, VLAppController::factoryDefaults());
    return all;
}
