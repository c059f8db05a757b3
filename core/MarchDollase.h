// March–Dollase preferred orientation. A reflexion's weight is the sum, over
// its equivalent planes, of P(α) = (r² cos²α + sin²α / r)^(−3/2), α being the
// angle between the plane and the orientation axis: r < 1 for plates lying
// normal to the axis, r > 1 for needles along it. Simulation and refinement
// both weigh their reflexions through these functions.
//
// P is normalised over crystallite orientations for every r: with u = cos α,
// ∫₀^{π/2} P(α) sin α dα = ∫₀¹ (1/r + (r² − 1/r) u²)^(−3/2) du = 1. A textured
// phase therefore scatters as much in total as an untextured one, and its
// refined scale (hence its weight fraction) is not biased by the texture.
#pragma once

#include "core/ValueRecords.h"

#include <span>

namespace velmora {

// r of the function: max(1e-4, 1 − amount) for type 1, its inverse for any
// other type.
double marchDollaseR(int type, double amount);

// P(α) for α in radians.
double marchDollaseFunction(double r, double alpha);

// The factor that makes the weights average to one per plane over
// crystallite orientations; P already does for every r, so this is 1.
double marchDollaseNormalisation(double r);

// Σ P(α) over the planes whose d (from the reciprocal metric tensor) is within
// 1e-5 Å of dSpacing, α the angle between a plane and the axis, folded into
// [0°, 90°]. The axis is a direction [uvw] when axisIsDirection, otherwise
// plane indices (hkl); g is the direct metric tensor.
double marchDollaseSum(std::span<const IntVectorRec> planes, double dSpacing, double r, const VectorRec& axis,
                       bool axisIsDirection, const MatrixRec& g, const MatrixRec& gStar);

// The change of that sum with the metric: out[k] = ∂sum/∂p for the change
// metricDerivatives[k] = ∂G/∂p of the direct metric tensor (G* follows as
// −G* ∂G G*), the same planes counted. P depends on the cell through cos²α
// alone. Allocates nothing; out must be as long as metricDerivatives.
void marchDollaseSumDerivatives(std::span<const IntVectorRec> planes, double dSpacing, double r,
                                const VectorRec& axis, bool axisIsDirection, const MatrixRec& g,
                                const MatrixRec& gStar, std::span<const MatrixRec> metricDerivatives,
                                std::span<double> out);

} // namespace velmora
