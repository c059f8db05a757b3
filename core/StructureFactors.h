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
    };
    std::vector<ScatteringCoefficients> factors;
    std::vector<Site> sites;
    std::vector<Atom> atoms;
    double volume = 0.0; // Å³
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
std::vector<StructureFactorRec> computeStructureFactors(const StructureModel& model, const Instrument& instrument,
                                                        std::span<const ReflexionRec> reflexions,
                                                        std::span<const double> weights);

// One reflexion summed directly with sines and cosines (a second method for
// the table kernel of the list computation).
StructureFactorRec structureFactorDirect(const StructureModel& model, const Instrument& instrument,
                                         const ReflexionRec& reflexion, double weight);

// exp(−(h k l) β (h k l)ᵀ).
double anisotropicTemperatureFactor(const MatrixRec& beta, double h, double k, double l);

} // namespace velmora
