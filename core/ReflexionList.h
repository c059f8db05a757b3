// The reflexion list of a lattice with its symmetry: every plane above the
// smallest d-spacing that neither the centring nor the space group
// extinguishes, symmetry-equivalent planes and Friedel pairs merged into one
// reflexion with their multiplicity. A plain function of its inputs: the
// caller asks the user, logs and caches.
#pragma once

#include "core/ValueRecords.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

// What generation needs of a crystal.
struct ReflexionLattice {
    double a = 0.0, b = 0.0, c = 0.0;       // Å, the direct edges
    double beta = 90.0, gamma = 90.0;       // degrees; tell R obverse from rhombohedral axes
    double volume = 0.0;                    // Å³
    MatrixRec reciprocalMetric{};           // G*: 1/d² = hᵀ G* h
    char centring = 'P';                    // P A B C I F R
    std::vector<SymmetryOperatorRec> operators; // centred copies included
    bool centrosymmetric = false;           // -1 is among the operators
};

// One reflexion: the preferred indices of its class, its multiplicity
// (Friedel opposites counted) and the d-spacing of those indices (equivalent
// planes of a cell that does not fit its group differ a little).
struct ReflexionRec {
    IntVectorRec hkl;
    std::int32_t multiplicity;
    double dSpacing;
};

// The index limits of the sphere of radius 1/dMin: |h| ≤ a/dMin and so on
// (the plane (h k l) has 1/d ≥ |h|/a whatever the angles), and the number of
// triples in the box without the origin, in floating point so that it
// cannot overflow.
struct IndexBox {
    std::int64_t hMax = 0, kMax = 0, lMax = 0;
    double count = 0.0;
    double half() const { return count / 2.0; }
};
IndexBox indexBoxFor(const ReflexionLattice& lattice, double radius);

// The lattice is one a list can be made for: finite positive edges and
// volume, finite metric. Otherwise a message says why not.
bool isPhysicalLattice(const ReflexionLattice& lattice, std::string* message);

// Lattice points per primitive cell of the centring (R counts 1 on rhombohedral axes).
int latticeMultiplicity(char centring, double gamma);
// True when the centring extinguishes (h k l).
bool latticeAbsent(char centring, double beta, double gamma, std::int64_t h, std::int64_t k, std::int64_t l);
// False when a screw axis or glide plane extinguishes (h k l): some operator
// whose rotation fixes the plane shifts its phase by a non-integral h·t.
bool spaceGroupAllows(const std::vector<SymmetryOperatorRec>& operators, std::int64_t h, std::int64_t k,
                      std::int64_t l);

// The number of distinct reflexions the sphere of 1/dMin is expected to hold:
// its lattice points not removed by centring, shared among the planes that the
// Laue class makes equal.
double expectedReflexionCount(const ReflexionLattice& lattice, double dMin);

struct ReflexionListResult {
    std::vector<ReflexionRec> reflexions; // largest d first
    double dMin = 0.0;                    // the smallest d-spacing actually used
    bool limitedForMemory = false;        // the sphere was shrunk to keep the candidates in memory
    // Why there is no list: the cell is no lattice, no plane lies in the
    // sphere, or the list does not fit in memory; `error` says it in words.
    enum class Status { Ok, NotALattice, Empty, OutOfMemory } status = Status::Ok;
    std::string error;
    bool ok() const { return status == Status::Ok; }
};

// The list for d above dMin (never below 0.01 Å), at most maxCount
// reflexions of the largest d (maxCount ≤ 0: no limit). When more than
// maxCandidates planes would have to be examined, the sphere shrinks first.
inline constexpr double kSmallestDSpacing = 0.01;    // Å
inline constexpr long kLargeReflexionCount = 100000; // the count above which the user is asked
inline constexpr double kMaxReflexionCandidates = 8.0 * 1024 * 1024;
ReflexionListResult generateReflexions(const ReflexionLattice& lattice, double dMin, long maxCount,
                                       double maxCandidates = kMaxReflexionCandidates);

} // namespace velmora
