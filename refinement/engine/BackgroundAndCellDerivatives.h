// The refined background, a Chebyshev series of thirteen terms over the
// fitting range, with its table of derivatives per coefficient ("B0" to
// "B12"), and the table of the derivatives of a reflexion's intensity with
// the cell parameters and the wavelength ratio ("a" to "gamma", "Ratio").
//
// The controller adds a background derivative straight into the Jacobian at
// every point and multiplies an intensity derivative by scale × P(x). The
// intensity derivatives themselves (every factor of the intensity that
// depends on the cell) are those of IntensityDerivatives.h; here are the
// parts that depend on the cell alone. Cell angles are per radian. All
// functions are pure and run on many threads.
#pragma once

#include "core/ValueRecords.h"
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

// What the intensity derivatives with the cell share for one cell, for p =
// a, b, c (per Å) and α, β, γ (per radian): the reciprocal metric G* = G⁻¹,
// ∂G/∂p of the direct metric, ∂ln V/∂p = ½ tr(G* ∂G) and the change of the
// reciprocal edges, ∂ln a*ᵢ/∂p from a*ᵢ² = G*ᵢᵢ and ∂G* = −G* ∂G G*. All zero
// for a degenerate cell.
struct CellMetricDerivatives {
    MatrixRec reciprocalMetric{};
    std::array<MatrixRec, 6> metric{};
    std::array<double, 6> volumeLog{};
    std::array<std::array<double, 3>, 6> reciprocalEdgeLog{};
};
CellMetricDerivatives cellMetricDerivatives(const RefinementPhaseCell& cell);

// ∂d/∂p of the plane (h k l) from them: d³/2 · vᵀ ∂G v with v = G*·(h k l).
std::array<double, 6> dSpacingDerivatives(const CellMetricDerivatives& metric, int h, int k, int l);

// ∂(L·Pol)/∂d / (L·Pol) of the reflexion's Lorentz-polarisation factor, per
// Å; 0 where λ/2d is 1 or more (no diffraction angle, so no change).
double lorentzPolarisationLogDerivative(const VLRefinementReflexion& reflexion,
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
std::unique_ptr<hashTableRec_t<velmora::BackgroundDerivativeFunction, Allocator>>
createBackgroundDerivativeTable(std::string* message = nullptr, const Allocator& allocator = Allocator()) {
    return createHashTableWithEntries<velmora::BackgroundDerivativeFunction, Allocator>(
        velmora::backgroundDerivativeEntries(), message, allocator);
}

// A new table with "a", "b", "c", "alpha", "beta", "gamma" and "Ratio", in
// order, each entry one value of cellIntensityDerivatives (IntensityDerivatives.h;
// a loop over reflexions takes them all at once from there). None when memory
// runs out, with the reason in `message` when one is given.
template <class Allocator = std::allocator<velmora::IntensityDerivativeFunction>>
std::unique_ptr<hashTableRec_t<velmora::IntensityDerivativeFunction, Allocator>>
createUnitCellDerivativeTable(std::string* message = nullptr, const Allocator& allocator = Allocator()) {
    return createHashTableWithEntries<velmora::IntensityDerivativeFunction, Allocator>(
        velmora::unitCellDerivativeEntries(), message, allocator);
}
