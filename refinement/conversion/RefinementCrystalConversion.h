// The crystal of the document and the engine's copy of a phase, each made
// from the other: when a refinement is prepared every crystal becomes a
// VLRefinementCrystal; after a cycle the refined records become new crystals.
// It sits above both the model and the engine, which know nothing of each other.
#pragma once

#include "crystal/VLCrystal.h"
#include "refinement/engine/VLRefinementCrystal.h"

#include <memory>

// The engine's copy of the crystal, made from a private copy (the crystal is
// not changed): its operators, symbol, centring and origin (the operators
// remade from the symbol only when they no longer belong to it, as the
// simulation does, so operators of a setting no table holds stay), sites with
// unique labels sorted by label, atoms expanded with their operators,
// coordinate constraints and the floating origin pinned. Anisotropic sites
// stay anisotropic. None for no crystal or when memory runs out.
std::unique_ptr<VLRefinementCrystal> createRefinementCrystal(const VLCrystal* crystal);

// A new crystal of the refined values: cell, symmetry (the record's operators,
// which the crystal keeps as belonging to its symbol), sites, occupants
// (linked to the application's scattering factors), atoms and displacement.
// None when either argument is missing; the profile is not read.
std::shared_ptr<VLCrystal> createCrystalFromRefinementCrystal(const VLRefinementCrystal* record,
                                                              const VLRefinementProfile* profile);
