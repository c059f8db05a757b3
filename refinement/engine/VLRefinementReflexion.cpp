#include "refinement/engine/VLRefinementReflexion.h"

#include <new>

std::unique_ptr<VLRefinementReflexion> createRefinementReflexion() {
    return std::unique_ptr<VLRefinementReflexion>(new (std::nothrow) VLRefinementReflexion());
}

void freeRefinementReflexion(VLRefinementReflexion* reflexion) { delete reflexion; }
