// The factory defaults of the model's classes, in the order they are
// registered with the service object's (later keys win).
#pragma once

#include "services/VLAppController.h"

namespace velmora {

VLAppController::ClassDefaults modelFactoryDefaultsByClass();

// Registers the model's defaults, then the shell's own: what a program
// without windows (tests, tools) registers at start-up.
void registerModelFactoryDefaults();

} // namespace velmora
