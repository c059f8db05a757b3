// Isotropic and anisotropic displacement parameters of one site related
// through the cell metric, with U in the crystallographic convention (the
// components of U* divided by a*ᵢa*ⱼ), as the engine's displacement factor
// takes it: Ueq = ⅓ Σᵢⱼ Uᵢⱼ a*ᵢ a*ⱼ (aᵢ·aⱼ), and the tensor of an isotropic
// Uiso is Uiso·G*ᵢⱼ/(a*ᵢ a*ⱼ), i.e. Uiso on the diagonal and Uiso·cos of the
// reciprocal angles off it. Both keep every reflexion's displacement factor.
#pragma once

#include "core/ValueRecords.h"

struct DisplacementCell {
    double a, b, c;             // Å
    double alpha, beta, gamma;  // degrees
};

// Ueq of the symmetric tensor (all nine elements read).
double equivalentIsotropicDisplacement(const DisplacementCell& cell, const MatrixRec& u);
// The tensor of the isotropic Uiso, symmetric.
MatrixRec anisotropicDisplacementForIsotropic(const DisplacementCell& cell, double uIso);
