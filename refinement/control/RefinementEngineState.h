// What the refinement controller keeps of the engine's passes between calls:
// the workspaces of the calculated pattern and of the Jacobian, and the
// Jacobian's terms of the included parameters.
#pragma once

#include "refinement/control/VLRefinementParametersController.h"
#include "refinement/engine/CalculatedPattern.h"

#include <atomic>
#include <vector>

struct VLRefinementParametersController::Engine {
    velmora::RefinementPatternWorkspace pattern;
    velmora::RefinementPatternWorkspace jacobian;
    std::vector<velmora::JacobianTerm> terms;
    std::atomic<int> pendingTasks{0}; // tasks queued on the worker and not yet finished
};
