// Analytic derivatives of the normalised peak P(x) of a reflexion (see
// ProfileFunctions.h) with respect to the refined parameters, for the
// Jacobian of a least-squares step: the calculated value at x is
// scale × I × P(x), so a parameter p contributes scale × (∂I/∂p P + I ∂P/∂p).
//
// Every derivative is that of the profile function actually evaluated, with
// the peak position recomputed from the d-spacing and the zero shift: widths
// that depend on the Bragg angle and the asymmetric shift move with the peak.
// Angles of the cell are per radian; constant-wavelength positions in degrees
// 2θ, time-of-flight differences in µs.
//
// The functions are reached through a table from the parameter's name
// (createProfileDerivativeTable); the window evaluation gives every entry of
// a type at once over a reflexion's fitting window, computing what the
// entries share only once. All are pure and run on many threads at once.
#pragma once

#include "refinement/engine/EngineContainers.h"
#include "refinement/engine/ProfileFunctions.h"
#include "refinement/engine/VLRefinementProfile.h"
#include "refinement/engine/VLRefinementReflexion.h"

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct VLRefinementCrystal;

namespace velmora {

// What the derivatives read of a phase: its scale and its direct cell (edges
// in Å, angles in degrees); the reciprocal cell is derived from it, so the
// derivatives follow a cell the controller has just changed.
struct RefinementPhaseCell {
    double scale = 1.0;
    double a = 0.0, b = 0.0, c = 0.0;
    double alpha = 0.0, beta = 0.0, gamma = 0.0;
};
RefinementPhaseCell refinementPhaseCell(const VLRefinementCrystal& crystal);

// The parameters with a profile derivative, in one numbering for all types.
enum class ProfileParameter : int {
    GU,
    GV,
    GW,
    LX,
    LY,
    Zero,
    A,
    B,
    C,
    Alpha,
    Beta,
    Gamma,
    Scale,
    Asymmetry,
    Dtt2,
    Sigma1,
    Sigma2,
    Gamma1,
    Gamma2,
};
inline constexpr int kProfileParameterCount = 19;

// The table's name of a parameter ("GU", "a", "alpha", "sigma1", ...).
std::string_view profileParameterName(ProfileParameter parameter);

// The parameters of a profile type in the table's order; types other than 0
// to 3 get those of type 4.
struct ProfileParameterList {
    std::array<ProfileParameter, kProfileParameterCount> items{};
    int count = 0;
};
ProfileParameterList profileParametersForType(int type);

// ∂d/∂p of the reflexion (h, k, l) for p = a, b, c (per Å) and α, β, γ (per
// radian), in this order, with d its d-spacing in the cell.
std::array<double, 6> dSpacingDerivatives(const RefinementPhaseCell& cell, int h, int k, int l);

// ∂P/∂p at x for one parameter of the profile type; 0 for a parameter the
// type does not have.
double profileDerivative(int type, ProfileParameter parameter, const RefinementPhaseCell& cell,
                         const VLRefinementReflexion& reflexion, const VLRefinementProfile& profile,
                         double x);

// Every derivative of the type at xs[window.first] ... xs[window.last]:
// point i of the window writes out[i × kProfileParameterCount + parameter]
// for each parameter of the type (the other slots are left alone). False,
// with nothing written, for null arrays. Allocates nothing.
bool profileDerivativesOverWindow(int type, const RefinementPhaseCell& cell,
                                  const VLRefinementReflexion& reflexion, const VLRefinementProfile& profile,
                                  const double* xs, const FittingWindow& window, double* out);

// A profile-derivative function: ∂P/∂p of the reflexion at x.
using ProfileDerivativeFunction = double (*)(const VLRefinementCrystal& crystal,
                                             const VLRefinementReflexion& reflexion,
                                             const VLRefinementProfile& profile, double x);

} // namespace velmora

namespace velmora {

// The entries of the profile-derivative table of a type, in its order.
std::span<const HashTableEntry<ProfileDerivativeFunction>> profileDerivativeEntries(int type);

} // namespace velmora

// The profile-derivative table of a profile type: each parameter's name maps
// to its function. Types 0 to 3 get their own names, every other type those
// of type 4. None when memory runs out, with the reason in `message` when one
// is given.
template <class Allocator = std::allocator<velmora::ProfileDerivativeFunction>>
std::unique_ptr<hashTableRec_t<velmora::ProfileDerivativeFunction, Allocator>>
createProfileDerivativeTable(int type, std::string* message = nullptr,
                             const Allocator& allocator = Allocator()) {
    return createHashTableWithEntries<velmora::ProfileDerivativeFunction, Allocator>(
        velmora::profileDerivativeEntries(type), message, allocator);
}
