// The refined background, a Chebyshev series of thirteen terms over the
// fitting range, with its table of derivatives per coefficient ("B0" to
// "B12"), and the table of the derivatives of a reflexion's intensity with
// the cell parameters and the wavelength ratio ("a" to "gamma", "Ratio").
//
// The controller adds a background derivative straight into the Jacobian at
// every point and multiplies an intensity derivative by scale × P(x). Here a
// reflexion's intensity depends on the cell through its Lorentz-polarisation
// factor (through d) and through 1/V²; the structure factor is held fixed.
// Cell angles are per radian. All functions are pure and run on many threads.
#pragma once

#include "refinement/engine/EngineContainers.h"
#include "refinement/engine/ProfileDerivatives.h"
#include "refinement/engine/VLRefinementProfile.h"
#include "refinement/engine/VLRefinementReflexion.h"

#include <array>
#include <memory>
#include <span>
#include <string>

inline constexpr int kChebyshevTermCount = 13;

// Σ Bₙ Tₙ(t) for n = 0 to 12, summed from 0, with t = 2(x − minX)/(maxX − minX) − 1
// (x outside the range extrapolates; a range of zero width gives t = 0).
double chebyshevBackground(const double* coefficients, double x, double minX, double maxX);

// Tₙ(t) for n = 0 to 12; 0 for any other index.
double chebyshevBasisTerm(int index, double x, double minX, double maxX);

namespace velmora {

// T₀(t) ... T₁₂(t) at x, all at once.
void chebyshevBasisTerms(double x, double minX, double maxX, double* out);

// A background-derivative function: the change of the calculated pattern at x
// per unit of one coefficient.
using BackgroundDerivativeFunction = double (*)(double x, double minX, double maxX);

// The parameters of the unit-cell derivative table, in its order.
enum class IntensityParameter : int { A, B, C, Alpha, Beta, Gamma, Ratio };
inline constexpr int kIntensityParameterCount = 7;

// ∂ln V/∂p of the cell volume for a, b, c (per Å) and α, β, γ (per radian).
std::array<double, 6> volumeLogDerivatives(const RefinementPhaseCell& cell);

// ∂(L·Pol)/∂d / (L·Pol) of the reflexion's Lorentz-polarisation factor, per
// Å; 0 where λ/2d is 1 or more (no diffraction angle, so no change).
double lorentzPolarisationLogDerivative(const VLRefinementReflexion& reflexion,
                                        const VLRefinementProfile& profile);

// ∂I/∂p of the reflexion's intensity for every parameter of the table, in
// its order.
std::array<double, kIntensityParameterCount> intensityDerivatives(const RefinementPhaseCell& cell,
                                                                  const VLRefinementReflexion& reflexion,
                                                                  const VLRefinementProfile& profile);

// An intensity-derivative function: ∂I/∂p of the reflexion.
using IntensityDerivativeFunction = double (*)(const VLRefinementCrystal& crystal,
                                               const VLRefinementReflexion& reflexion,
                                               const VLRefinementProfile& profile);

} // namespace velmora

namespace velmora {

// The entries of the two tables below, in their order.
std::span<const HashTableEntry<BackgroundDerivativeFunction>> backgroundDerivativeEntries();
std::span<const HashTableEntry<IntensityDerivativeFunction>> unitCellDerivativeEntries();

} // namespace velmora

// A new table with "B0" to "B12", in order, each giving its Chebyshev term.
// None when memory runs out, with the reason in `message` when one is given.
template <class Allocator = std::allocator<velmora::BackgroundDerivativeFunction>>
std::unique_ptr<hashTableRec_t<velmora::BackgroundDerivativeFunction, Allocator>> createBackgroundDerivativeTable(
    std::string* message = nullptr, const Allocator& allocator = Allocator()) {
    return createHashTableWithEntries<velmora::BackgroundDerivativeFunction, Allocator>(
        velmora::backgroundDerivativeEntries(), message, allocator);
}

// A new table with "a", "b", "c", "alpha", "beta", "gamma" and "Ratio", in
// order. None when memory runs out, with the reason in `message` when one is
// given.
template <class Allocator = std::allocator<velmora::IntensityDerivativeFunction>>
std::unique_ptr<hashTableRec_t<velmora::IntensityDerivativeFunction, Allocator>> createUnitCellDerivativeTable(
    std::string* message = nullptr, const Allocator& allocator = Allocator()) {
    return createHashTableWithEntries<velmora::IntensityDerivativeFunction, Allocator>(
        velmora::unitCellDerivativeEntries(), message, allocator);
}
