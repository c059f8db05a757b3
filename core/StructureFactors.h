// Structure factors and intensities of a list of reflexions for one
// instrument: F = Σ over the atoms of the unit cell of the site's amplitude
// (occupancy-weighted scattering factors and the displacement factor) times
// exp(2πi h·x), then the instrument's Lorentz-polarisation factor, the
// multiplicity or preferred-orientation weight and the cell volume.
//
// Anisotropic displacement is evaluated per atom: an atom generated from its
// site by the rotation R carries the tensor R β Rᵀ, so its factor is
// exp(−(Rᵀh)ᵀ β (Rᵀh)).
#pragma once

#include "core/Instrument.h"
#include "core/ReflexionList.h"
#include "core/ScatteringFactors.h"
#include "core/ValueRecords.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

class StructureFactorKernel;

namespace velmora {

struct Displacement {
    enum class Kind { None, Isotropic, Anisotropic };
    Kind kind = Kind::None;
    double bIso = 0.0; // Å², exp(−B s²) with s = 1/(2d)
    MatrixRec beta{};  // exp(−hᵀ β h)
};

struct StructureModel {
    struct Occupant {
        double occupancy;
        int factor; // index into factors; −1: no factor, amplitude 1
    };
    struct Site {
        std::vector<Occupant> occupants;
        Displacement displacement;
    };
    struct Atom {
        double x, y, z;
        std::uint32_t site;
        std::array<std::int32_t, 9> rotation; // carries the site onto the atom (row-major)
        // An earlier atom of the same site with the same anisotropic factor
        // (its rotation is ±this one's), or −1; set by linkSharedDisplacementFactors.
        std::int32_t sharesFactorWith = -1;
    };
    std::vector<ScatteringCoefficients> factors;
    std::vector<Site> sites;
    std::vector<Atom> atoms;
    double volume = 0.0; // Å³
    // G*, with 1/d² = hᵀG*h for the reflexions' d-spacings; all zero when not
    // given. With it the isotropic factors go along rows of reflexions as the
    // anisotropic ones do (exp(−B/4d²) is the tensor B/4·G*).
    MatrixRec reciprocalMetric{};
};

// What one reflexion's computation gives.
struct StructureFactorRec {
    double fReal = 0.0, fImag = 0.0;
    double phaseAngle = 0.0; // radians, 0 … 2π
    double lorentzPol = 0.0;
    double intensity = 0.0;
    bool inReach = true; // false beyond the wavelength's reach (θ ≥ 90°)
};

// The values for each reflexion, in parallel; weights[i] multiplies the
// intensity (the multiplicity or the preferred-orientation correction).
// Phase tables of more than tableLimit doubles (by default the kernel's
// kTableLimit) are not made: the sums then walk the reflexions in index order
// (see StructureFactorKernel).
std::vector<StructureFactorRec> computeStructureFactors(const StructureModel& model,
                                                        const Instrument& instrument,
                                                        std::span<const ReflexionRec> reflexions,
                                                        std::span<const double> weights,
                                                        std::size_t tableLimit = std::size_t{1} << 24);

// One reflexion summed directly with sines and cosines (a second method for
// the table kernel of the list computation).
StructureFactorRec structureFactorDirect(const StructureModel& model, const Instrument& instrument,
                                         const ReflexionRec& reflexion, double weight);

// What turns |F|² into an intensity at one d-spacing: the wavelength scale
// (λ³ for constant wavelength, 16d³sin³θ for energy dispersive, 1 for time
// of flight) and the Lorentz-polarisation factor.
struct IntensityFactors {
    double scale = 1.0;
    double lorentzPol = 0.0;
    bool inReach = true; // false beyond the wavelength's reach (θ ≥ 90°)
};
IntensityFactors intensityFactors(const Instrument& instrument, double dSpacing);

// One site's part of a reflexion's structure factor, F = Σ over sites of
// amplitude·(re + i·im), with the sums that its derivatives need. T is an
// atom's anisotropic factor (1 otherwise) and hs = hᵀR the plane seen from
// the site through the atom's rotation R.
struct SiteFactorTerms {
    double amplitude = 0.0;            // occupancy-weighted factors times the isotropic factor
    double amplitudePerD = 0.0;        // ∂amplitude/∂d per Å (factors and isotropic factor)
    double isotropicFactor = 1.0;      // exp(−B/4d²), 1 without isotropic displacement
    double re = 0.0, im = 0.0;         // Σ T·exp(iφ)
    double plainRe = 0.0, plainIm = 0.0; // Σ exp(iφ)
    double coordRe[3] = {}, coordIm[3] = {}; // Σ 2π·hs_j·T·exp(iφ): φ changes by 2π·hs_j per unit of coordinate j
    // Σ −∂(hsᵀβhs)/∂β_c·T·exp(iφ) for c = β11, β22, β33, β23, β13, β12 (each
    // off-diagonal entry stands for its symmetric pair).
    double betaRe[6] = {}, betaIm[6] = {};
};

// The terms of every site of the model for one reflexion, in one pass over
// the atoms with the phases of the kernel (made from the model's atoms in
// order). `scratch` is the caller's, so that a loop over reflexions allocates
// nothing after its first pass; afterwards its first model.factors.size()
// entries hold each factor's amplitude at the reflexion's d. Gives F.
void structureFactorTerms(const StructureModel& model, const StructureFactorKernel& kernel, int radiationType,
                          const ReflexionRec& reflexion, std::span<SiteFactorTerms> sites,
                          std::vector<double>& scratch, double& fReal, double& fImag);

// Marks each anisotropic atom whose rotated tensor R β Rᵀ equals that of an
// earlier atom of its site (R and −R, centring copies): the terms then
// evaluate one exponential for all of them.
void linkSharedDisplacementFactors(StructureModel& model);

// A kernel over the model's atoms for indices up to the given limits.
StructureFactorKernel makeStructureFactorKernel(const StructureModel& model, int hMax, int kMax, int lMax);

// The factors that an occupant of non-zero occupancy uses but that hold no
// neutron scattering length, so that they scatter neutrons with b = 0:
// indices into model.factors, ascending, each once.
std::vector<int> factorsWithoutNeutronLength(const StructureModel& model);

// exp(−(h k l) β (h k l)ᵀ).
double anisotropicTemperatureFactor(const MatrixRec& beta, double h, double k, double l);

} // namespace velmora
