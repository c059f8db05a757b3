// Derivatives of a reflexion's integrated intensity with respect to the
// structural parameters of a site, and the uncertainties derived after a
// cycle (cell volume, weight and volume fractions).
//
// I = K·M·|F|², so dI/dp = 2·K·M·(Re F·∂Re F/∂p + Im F·∂Im F/∂p) with K the
// wavelength and Lorentz-polarisation factor over V², M the multiplicity or
// the March–Dollase weight. The sums come from the structure-factor terms of
// the core (core/StructureFactors.h) over the structure the last intensity
// computation prepared, so derivative and intensity are of one function.
#pragma once

#include "refinement/engine/VLRefinementCrystal.h"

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
// `scratch` and `terms` are the caller's, reused across reflexions.
void intensityDerivativesForReflexion(const VLRefinementCrystal& crystal, const VLRefinementReflexion& reflexion,
                                      const VLRefinementProfile& profile, std::vector<double>& scratch,
                                      std::vector<velmora::SiteFactorTerms>& terms,
                                      std::span<SiteIntensityDerivatives> out);

// Standard uncertainty of the cell volume from those of a, b, c, α, β, γ (angles per radian).
double unitCellVolumeError(const VLRefinementCrystal& crystal);

// Weight fractions ρs/Σρs and volume fractions s/Σs of the phases with their
// uncertainties from those of the scales; one phase gets weight fraction 1.
// False for no phases.
bool computePhaseFractions(std::span<VLRefinementCrystal* const> phases);
