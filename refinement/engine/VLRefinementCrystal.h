// The engine's copy of one phase during a refinement: cell, operators, sites
// with their occupants, scattering factors, displacement and generated atom
// positions, and the phase's reflexions. The refinement controller changes it
// in place through pointers to single fields; the numeric code reads it.
//
// Reflexions, absences, merging and structure factors are the ones of the
// simulation (core/ReflexionList.h, core/StructureFactors.h): the phase is
// handed to them as a lattice and a structure model, so a refined phase and
// its simulated pattern give the same numbers.
#pragma once

#include "core/ReflexionList.h"
#include "core/ScatteringFactors.h"
#include "core/StructureFactorKernel.h"
#include "core/StructureFactors.h"
#include "core/ValueRecords.h"
#include "refinement/engine/EngineBasics.h"
#include "refinement/engine/VLRefinementProfile.h"
#include "refinement/engine/VLRefinementReflexion.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct VLRefinementSymmetryOperator {
    std::string xString, yString, zString; // the operator's coordinate expressions, for display
    IntMatrixRec rotation{};
    VectorRec translation{}; // fractional
};

// R·v, R·v + t and R·(v + s) + t − s.
VectorRec refinementOperatorRotate(const VLRefinementSymmetryOperator& op, const VectorRec& v);
VectorRec refinementOperatorTransform(const VLRefinementSymmetryOperator& op, const VectorRec& v);
VectorRec refinementOperatorTransformWithShiftedOrigin(const VLRefinementSymmetryOperator& op, const VectorRec& v,
                                                       const VectorRec& s);

struct VLRefinementAtomicScatteringFactor {
    bool hasB = false, hasXHi = false, hasXLo = false;
    double b = 0.0;     // coherent neutron scattering length, fm
    double xHi[4] = {}; // ln f = c0 + c1 s + c2 s² + c3 s³ above s = 2 Å⁻¹
    double xLo[9] = {}; // a1, b1, … a4, b4, c
    velmora::ScatteringCoefficients coefficients() const;
};
double refinementNeutronScatteringLength(const VLRefinementAtomicScatteringFactor& f);
double refinementXRayScatteringFactor(const VLRefinementAtomicScatteringFactor& f, double dSpacing);

struct VLRefinementSiteOccupant {
    std::string symbol;
    double occupancy = 0.0;
    std::unique_ptr<VLRefinementAtomicScatteringFactor> asf; // none: reported and left out of the structure factors
};
bool refinementSiteOccupantsEqual(const VLRefinementSiteOccupant& a, const VLRefinementSiteOccupant& b);
// Occupancy times the amplitude for the radiation (2 X-rays, 3 neutrons); 0
// at occupancy 0 or below, without a scattering factor and for any other radiation.
double refinementSiteOccupantAmplitude(const VLRefinementSiteOccupant& o, int radiationType, double dSpacing);

struct VLRefinementThermalEllipsoidUij {
    double uIso = 0.0;           // Å²
    MatrixRec uAni{};            // symmetric U, Å²
    bool isAnisotropic = false;  // the factor uses uAni, otherwise uIso
};
// The mean of the eigenvalues of uAni.
double refinementThermalEllipsoidUeq(const VLRefinementThermalEllipsoidUij& e);
// exp(−8π²·uIso/(4d²)), or exp(−2π² Σ hᵢhⱼ aᵢ*aⱼ* Uᵢⱼ) when anisotropic.
double refinementDisplacementFactor(const VLRefinementThermalEllipsoidUij& e, int h, int k, int l, double dSpacing,
                                    double aStar, double bStar, double cStar);

struct VLRefinementAtomPosition {
    double x = 0.0, y = 0.0, z = 0.0;                 // fractional, in [0, 1)
    const VLRefinementSymmetryOperator* op = nullptr; // the operator that made it from the site
};

struct VLRefinementSite {
    double x = 0.0, y = 0.0, z = 0.0;
    bool include = true;
    std::string label;
    std::vector<VLRefinementAtomPosition> atoms;
    std::vector<std::unique_ptr<VLRefinementSiteOccupant>> occupants;
    std::unique_ptr<VLRefinementThermalEllipsoidUij> thermalEllipsoid;
    unsigned int simIndex = 0;
    IntVectorRec constraints{}; // codes of x, y, z; 0: fixed by symmetry
};
void wrapRefinementSiteCoordinates(VLRefinementSite& site);
bool refinementSitesHaveSameOccupants(const VLRefinementSite& a, const VLRefinementSite& b);
// "Atomic coordinate constraints for site %-4s: [x = %2d, y = %2d, z = %2d]";
// none without a label.
std::optional<std::string> describeRefinementSiteConstraints(const VLRefinementSite& site);
// Σ of the occupants' amplitudes.
double refinementSiteScatteringAmplitude(const VLRefinementSite& site, int radiationType, double dSpacing);
// Σ mass × occupancy, atomic mass units.
double refinementSiteMass(const VLRefinementSite& site);

// Atomic mass of an element symbol (case matters), 0 when unknown.
double elementMassForSymbol(const std::string& symbol);

struct VLRefinementCrystalErrors {
    double scale = 0.0, weightFraction = 0.0, volumeFraction = 0.0;
    double a = 0.0, b = 0.0, c = 0.0, alpha = 0.0, beta = 0.0, gamma = 0.0;
};

struct VLRefinementCrystal {
    double scale = 1.0;
    double weightFraction = 1.0;
    double volumeFraction = 0.0;
    double a = 0.0, b = 0.0, c = 0.0;
    double alpha = 90.0, beta = 90.0, gamma = 90.0;
    double aStar = 0.0, bStar = 0.0, cStar = 0.0;
    double alphaStar = 0.0, betaStar = 0.0, gammaStar = 0.0;
    double volume = 0.0;
    std::vector<std::unique_ptr<VLRefinementSite>> sites;        // sorted by label, labels unique
    std::vector<VLRefinementReflexion> reflexions;               // largest d first
    std::vector<std::unique_ptr<VLRefinementSymmetryOperator>> operators; // identity first
    char ltyp = 'P';
    std::string spaceGroupSymbol;
    MatrixRec reciprocalMetricTensor{};
    MatrixRec directMetricTensor{};
    VectorRec preferredOrientationVector{};
    int preferredOrientationType = 1;       // 1: r = max(1e-4, 1 − amount); otherwise 1/r
    int preferredOrientationVectorType = 1; // 2: a direction [uvw]; otherwise plane indices
    VectorRec originShift{};                // operators act as R(v + s) + t − s
    int originChoice = 0;                   // the setting's origin choice, carried back to the crystal
    double maxIntensity = 0.0;
    double particleSize = 0.0;
    double strain = 0.0;
    double preferredOrientationAmount = 0.0;
    bool usePreferredOrientation = false;
    bool useEllipsoids = true;
    bool isCentrosymmetric = false;
    bool includeFriedelPairs = false;
    bool hasInversionOperator = false;
    double normalizationForMarchEquation = 1.0;
    int crystalSystem = 0;
    int phaseIndex = 0;
    VLRefinementCrystalErrors errors;

    // What the last intensity computation used: the structure as the core
    // takes it (site k of the model is sites[modelSite[k]]), a kernel over
    // its atoms and the scattering factors' owners. Rebuilt by
    // prepareRefinementStructure; read by the derivatives.
    velmora::StructureModel model;
    std::vector<std::size_t> modelSite;
    std::vector<int> siteModelIndex;                  // per site: its model index, −1 when left out
    std::vector<std::vector<int>> occupantFactor;     // per site and occupant: the factor index, −1 left out
    std::shared_ptr<const StructureFactorKernel> kernel;
};

std::unique_ptr<VLRefinementCrystal> allocRefinementCrystal();

// ---- cell ---------------------------------------------------------------------------------
// Reciprocal cell and volume from a, b, c, α, β, γ.
void refinementReciprocalCell(VLRefinementCrystal& crystal);
void refinementMetricTensors(VLRefinementCrystal& crystal);
double refinementDSpacingForIndices(const VLRefinementCrystal& crystal, int h, int k, int l);
// kg/m³; 0 without sites.
double refinementCrystalDensity(const VLRefinementCrystal& crystal);

// ---- sites --------------------------------------------------------------------------------
// Regenerates every site's atom positions: one per distinct image of the site
// under the operators, images compared modulo whole cells.
void expandRefinementSites(VLRefinementCrystal& crystal);
// Consecutive sites with equal occupants share one simIndex.
void groupRefinementSitesByOccupancy(VLRefinementCrystal& crystal);
// The operator that carries the site onto the position (compared modulo whole
// cells); none, with a diagnostic, when no operator does.
const VLRefinementSymmetryOperator* refinementOperatorForAtom(const VLRefinementCrystal& crystal,
                                                              const VLRefinementAtomPosition& position,
                                                              const VLRefinementSite& site,
                                                              const velmora::EngineDiagnosticSink& sink = {});

// The sites grouped by the symbol of their first occupant, in site order;
// sites without occupants are skipped with one diagnostic.
std::map<std::string, std::vector<VLRefinementSite*>> refinementSitesByElement(
    const VLRefinementCrystal& crystal, const velmora::EngineDiagnosticSink& sink = {});

// ---- reflexions and intensities -------------------------------------------------------------
// The lattice and operators of the phase as reflexion generation takes them.
velmora::ReflexionLattice refinementReflexionLattice(const VLRefinementCrystal& crystal);
// The instrument of the profile as the structure-factor code takes it.
velmora::Instrument refinementInstrument(const VLRefinementProfile& profile, bool secondWavelength = false);
// λ/2 + 1e-5 for constant wavelength, 0.1 Å for time of flight.
double refinementMinimumDSpacing(const VLRefinementProfile& profile);
bool isRefinementLatticeAbsence(const VLRefinementCrystal& crystal, int h, int k, int l);
bool isRefinementReflexionAllowed(const VLRefinementCrystal& crystal, int h, int k, int l);
// The distinct planes of equal d related to (h k l) by the operators (and
// their Friedel opposites when includeFriedelPairs is set and the group has
// no inversion).
std::vector<IntVectorRec> refinementRelatedPlanes(const VLRefinementCrystal& crystal, const IntVectorRec& hkl);
// The same with the Friedel opposites as asked, whatever includeFriedelPairs says.
std::vector<IntVectorRec> refinementRelatedPlanes(const VLRefinementCrystal& crystal, const IntVectorRec& hkl,
                                                  bool friedelOpposites);
// The same into the caller's lists, cleared first (`normals` is working
// space): nothing is allocated once they have grown.
void refinementRelatedPlanes(const VLRefinementCrystal& crystal, const IntVectorRec& hkl,
                             bool friedelOpposites, std::vector<IntVectorRec>& planes,
                             std::vector<VectorRec>& normals);

// The structure model of the current sites (their atoms must be expanded),
// the kernel for indices up to the limits, and the grouping by occupancy.
// Each distinct scattering factor is evaluated once per reflexion, whatever
// sites share it. Occupants without a scattering factor are left out, each
// symbol reported once.
void prepareRefinementStructure(VLRefinementCrystal& crystal, int hMax, int kMax, int lMax,
                                const velmora::EngineDiagnosticSink& sink = {});

// March–Dollase: the normalisation of the distribution and the weight of one
// reflexion (its multiplicity without preferred orientation). The weight sums
// over every plane the multiplicity counts, Friedel opposites included.
void computeMarchDollaseNormalisation(VLRefinementCrystal& crystal);
double marchDollaseCorrection(const VLRefinementCrystal& crystal, const VLRefinementReflexion& reflexion);
// r of the March–Dollase function as the correction uses it: max(1e-4, 1 − amount), or its inverse.
double marchDollaseR(const VLRefinementCrystal& crystal);

// Structure factor, Lorentz-polarisation factor and intensity of one
// reflexion from the prepared structure.
void refinementReflexionIntensity(const VLRefinementCrystal& crystal, VLRefinementReflexion& reflexion,
                                  const VLRefinementProfile& profile, const velmora::EngineDiagnosticSink& sink = {});
// The copy of a reflexion for the secondary wavelength (X-rays with two
// wavelengths only), its intensity divided by lambdaRatio.
std::optional<VLRefinementReflexion> secondWavelengthReflexion(const VLRefinementCrystal& crystal,
                                                               const VLRefinementReflexion& reflexion,
                                                               const VLRefinementProfile& profile);
void dropWeakRefinementReflexions(VLRefinementCrystal& crystal);
bool refinementRelativeIntensities(VLRefinementCrystal& crystal, const velmora::EngineDiagnosticSink& sink = {});
void updateReflexionPositions(VLRefinementCrystal& crystal, const VLRefinementProfile& profile);

// The whole list for the profile: reflexions above the smallest d-spacing
// (at most 100000), their intensities in parallel, second-wavelength copies,
// vanishing ones dropped, relative intensities and positions. False, with no
// reflexions, when none results.
bool generateRefinementReflexions(VLRefinementCrystal& crystal, const VLRefinementProfile& profile,
                                  const velmora::EngineDiagnosticSink& sink = {});

// ---- symmetry ----------------------------------------------------------------------------
// Fixes the floating origin along polar axes: in P1 the first site's three
// coordinates, otherwise every polar axis of the site with the most fixed
// coordinates, unless some site already fixes each axis.
void pinPolarOrigin(VLRefinementCrystal& crystal);

// The displacement tensor allowed by the site's symmetry, component by
// component in the order U11, U22, U33, U23, U13, U12: each is free (source
// its own index, factor 1), zero (factor 0) or `factor` times an earlier free
// component `source`.
struct UijConstraint {
    int source;
    double factor;
};
using UijConstraints = std::array<UijConstraint, 6>;
// False when the phase has no operators.
bool uijConstraintsForSite(const VLRefinementCrystal& crystal, const VLRefinementSite& site, UijConstraints& out);
// The same as six codes: −1 free, 0 zero, 1 equal to another diagonal
// component, 2 half a diagonal component (U12 of hexagonal sites), 3 equal
// (or opposite) to another off-diagonal component, 6 twice another
// off-diagonal component. False, codes untouched, without operators.
bool uijSymmetryConstraintsForSite(const VLRefinementCrystal& crystal, const VLRefinementSite& site,
                                   std::array<int, 6>& codes);
