// Derivatives of a reflexion's integrated intensity with respect to the
// structural parameters of a site and to the cell, and the uncertainties
// derived after a cycle (cell volume, weight and volume fractions).
//
// I = K·M·|F|², with K the wavelength and Lorentz-polarisation factor over
// V², M the multiplicity or the March–Dollase weight. A structural parameter
// changes F alone: dI/dp = 2·K·M·(Re F·∂Re F/∂p + Im F·∂Im F/∂p). A cell
// parameter changes every factor: K through d and V, M through the angles
// between planes and the orientation axis, and F through the scattering
// factors' dependence on sin θ/λ = 1/2d and the displacement factors
// (exp(−B/4d²) through d, the anisotropic form through a*, b*, c*). The sums
// come from the structure-factor terms of the core (core/StructureFactors.h)
// over the structure the last intensity computation prepared, so derivative
// and intensity are of one function.
#pragma once

#include "refinement/engine/BackgroundAndCellDerivatives.h"
#include "refinement/engine/VLRefinementCrystal.h"

#include <array>
#include <span>
#include <vector>

// Displacement component types 1 … 6 = U11, U22, U33, U23, U13, U12; any other gives 0.
double intensityDerivativeWrtUij(const VLRefinementCrystal& crystal, const VLRefinementReflexion& reflexion,
                                 const VLRefinementProfile& profile, const VLRefinementSite& site, int type);
double intensityDerivativeWrtOccupancy(const VLRefinementCrystal& crystal, const VLRefinementReflexion& reflexion,
                                       const VLRefinementProfile& profile, const VLRefinementSite& site,
                                       const VLRefinementSiteOccupant& occupant);
// At the isotropic displacement uIso (Å²) of the site, whatever its record holds.
double intensityDerivativeWrtUiso(const VLRefinementCrystal& crystal, const VLRefinementReflexion& reflexion,
                                  const VLRefinementProfile& profile, const VLRefinementSite& site, double uIso);
// Axis 0, 1, 2 = x, y, z of the site; another axis gives 0 with a diagnostic.
double intensityDerivativeWrtCoordinate(const VLRefinementCrystal& crystal, const VLRefinementReflexion& reflexion,
                                        const VLRefinementProfile& profile, const VLRefinementSite& site, int axis,
                                        const velmora::EngineDiagnosticSink& sink = {});

// Every structural derivative of one reflexion at once, per site in site
// order: x, y, z, Uiso (at the record's value), U11 … U12 (in the order of the
// types), then one per occupant. Rows of sites left out of the structure are 0.
struct SiteIntensityDerivatives {
    double coordinate[3] = {};
    double uIso = 0.0;
    double uij[6] = {};
    std::vector<double> occupancy;
};
// `scratch` and `terms` are the caller's, reused across reflexions. With a
// `cell` of kIntensityParameterCount values it also gets the cell
// derivatives of cellIntensityDerivatives, from the same terms.
void intensityDerivativesForReflexion(const VLRefinementCrystal& crystal,
                                      const VLRefinementReflexion& reflexion,
                                      const VLRefinementProfile& profile, std::vector<double>& scratch,
                                      std::vector<velmora::SiteFactorTerms>& terms,
                                      std::span<SiteIntensityDerivatives> out, std::span<double> cell = {});

// ∂I/∂p of the reflexion for the parameters of the unit-cell table in the
// order of velmora::IntensityParameter: a, b, c (per Å), α, β, γ (per
// radian) of the record's direct cell, then the wavelength ratio. I is the
// reflexion's intensity; F and its terms are of the prepared structure (a
// phase without one keeps F fixed). Allocates nothing once `scratch` and
// `terms` have grown.
std::array<double, velmora::kIntensityParameterCount>
cellIntensityDerivatives(const VLRefinementCrystal& crystal, const VLRefinementReflexion& reflexion,
                         const VLRefinementProfile& profile, std::vector<double>& scratch,
                         std::vector<velmora::SiteFactorTerms>& terms);

// ∂I/∂(wavelength ratio): −I/ratio for a second-wavelength reflexion (0 when
// |I| or |ratio| is below the engine's tolerance), 0 for a primary one.
double intensityDerivativeWrtRatio(const VLRefinementReflexion& reflexion,
                                   const VLRefinementProfile& profile);

// Standard uncertainty of the cell volume from those of a, b, c, α, β, γ (angles per radian).
double unitCellVolumeError(const VLRefinementCrystal& crystal);

// Weight fractions ρs/Σρs and volume fractions s/Σs of the phases with their
// uncertainties from those of the scales; one phase gets weight fraction 1.
// False for no phases.
bool computePhaseFractions(std::span<VLRefinementCrystal* const> phases);
