#include "pattern/ModelFactoryDefaults.h"

#include "crystal/VLCrystal.h"
#include "crystal/VLScatteringFactorsController.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLMixturePattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "pattern/VLWindowState.h"

namespace velmora {

VLAppController::ClassDefaults modelFactoryDefaultsByClass() {
    // The gallery and window-controller classes and the refinement inspector
    // are the application's: it adds them after these.
    return {
        {"VLScatteringFactorsController", VLScatteringFactorsController::factoryDefaults()},
        {"VLWindowState", VLWindowState::factoryDefaults()},
        {"VLPlotSpecs", VLPlotSpecs::factoryDefaults()},
        {"VLCrystal", VLCrystal::factoryDefaults()},
        {"VLPattern", VLPattern::factoryDefaults()},
        {"VLCrystalPattern", VLCrystalPattern::factoryDefaults()},
        {"VLObservedPattern", VLObservedPattern::factoryDefaults()},
        {"VLMixturePattern", VLMixturePattern::factoryDefaults()},
    };
}

void registerModelFactoryDefaults() {
    VLAppController::registerFactoryDefaults(modelFactoryDefaultsByClass());
}

} // namespace velmora
