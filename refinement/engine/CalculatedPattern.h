// The two passes over the peaks in every least-squares iteration: the
// calculated pattern (background plus, for every reflexion of every phase,
// scale × intensity × its normalised peak) and its Jacobian, the derivative of
// every point with respect to every refined parameter.
//
// Both work peak by peak: each reflexion's peak, or all the derivatives it
// contributes, is evaluated over its window at once (ProfileFunctions.h,
// ProfileDerivatives.h) on the shared pool, and the contributions are then
// added to the points in a fixed order (background first, then the phases in
// order and their reflexions in order), so the sums do not depend on the
// number of threads or on which task finishes first.
//
// The records are only read: the controller writes refined values into them
// and regenerates the reflexion lists (generateRefinementReflexions) before
// a pass; a phase without reflexions contributes nothing.
#pragma once

#include "core/DynamicMatrix.h"
#include "refinement/engine/ProfileDerivatives.h"
#include "refinement/engine/ProfileFunctions.h"
#include "refinement/engine/VLRefinementCrystal.h"
#include "refinement/engine/VLRefinementProfile.h"

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace velmora {

// The windows of the two passes: a peak is added over at most 249 points
// about its position, until it has fallen to 0.001 of its value at the
// position on either side; its derivatives over at most 29 points, while
// some derivative of the point exceeds 0.001 in magnitude.
inline constexpr int kPatternWindowSize = 250;
inline constexpr double kPatternCutoff = 0.001;
inline constexpr int kJacobianWindowSize = 30;
inline constexpr double kJacobianCutoff = 0.001;

// Where a derivative of the calculated pattern comes from.
enum class JacobianSource : int {
    Background,    // index: the Chebyshev term 0 … 12, at every point
    Profile,       // index: a ProfileParameter; scale × I × ∂P/∂p over each peak
    CellIntensity, // index: an IntensityParameter (a … γ, the wavelength ratio); scale × ∂I/∂p × P
    Coordinate,    // site; index 0, 1, 2 for x, y, z
    Uiso,          // site; at the displacement record's Uiso
    Uij,           // site; index 1 … 6 for U11, U22, U33, U23, U13, U12
    Occupancy,     // site; index: the occupant in the site's list
};

// One derivative added, times `factor`, to one column of the Jacobian. A
// refined parameter is one or more terms on its column: a cell edge is its
// Profile term (the peaks move) and its CellIntensity term, the phase scale
// the Profile term Scale; a parameter with linked parameters adds their
// terms, each with its link factor.
struct JacobianTerm {
    int column = 0;
    JacobianSource source = JacobianSource::Profile;
    int index = 0;
    int phase = -1; // the phase in the list; −1: every phase (background, instrument and profile parameters)
    int site = 0;   // a structural term's site in the phase's site list
    double factor = 1.0;
};

// What the passes keep between calls, so that once grown they allocate
// nothing; one per refinement, used by one pass at a time.
struct RefinementPatternWorkspace {
    struct Peak {
        int phase = 0;
        int reflexion = 0;
        FittingWindow window;
        PeakSpan span;
        int slot = -1; // its values' place in `values`, or −1
    };
    std::vector<Peak> peaks;
    std::vector<int> slotted; // peaks evaluated ahead of the additions
    std::vector<std::size_t> slotOffsets; // where each slotted peak's values start in `values`
    // The slots' values, written by a pass before it reads them: not
    // initialised, and only ever grown (fresh pages are costly to touch).
    std::unique_ptr<double[]> values;
    std::size_t valuesCapacity = 0;

    // The terms of the Jacobian sorted for the peaks of each phase.
    struct PhasePlan {
        std::vector<int> columns;    // columns with terms from this phase's peaks
        std::vector<int> firstTerm;  // per column: its terms in `terms` …
        std::vector<int> endProfile; // … its profile terms up to here, then its intensity terms …
        std::vector<int> endTerm;    // … up to here
        bool profile = false;        // a profile term
        bool structural = false;     // a coordinate, displacement or occupancy term
        bool cell = false;           // a cell term other than the ratio
        int sites = 0;               // sites up to the last one with a term
    };
    std::vector<PhasePlan> plans;
    std::vector<JacobianTerm> terms;      // grouped by phase, then column
    std::vector<JacobianTerm> background; // the Background terms
    std::vector<RefinementPhaseCell> cells; // each phase's cell, for the profile derivatives
    // With the pattern's spans: each peak's ∂I of its plan's columns, found
    // once for all the blocks of points its span reaches, from peakIntensityStart[i].
    std::vector<double> peakIntensity;
    std::vector<std::size_t> peakIntensityStart;
};

// ycalc := background + Σ scale × I × P over every phase's reflexions, each
// peak over its window of kPatternWindowSize points and its span
// (profileValuesOverSpan with kPatternCutoff); s × I × P is formed as
// (s × I) × P. `background` holds N values, or none for zeros; it may be
// ycalc itself. False when an argument is missing, n is 0 or below, or some
// peak value was NaN (that point then counts 0, the rest is computed, and
// `sawNaN` says so when given).
bool calculateRefinementPattern(std::span<VLRefinementCrystal* const> phases, const VLRefinementProfile& profile,
                                const double* xs, int n, const double* background, double* ycalc,
                                RefinementPatternWorkspace& workspace, bool* sawNaN = nullptr);

// out[i] := the profile's Chebyshev background at xs[i] over minX … maxX.
void calculateRefinementBackground(const VLRefinementProfile& profile, double minX, double maxX, const double* xs,
                                   int n, double* out);

// The points over which the Jacobian takes a peak's derivatives.
enum class JacobianSpan {
    // A window of kJacobianWindowSize points, outwards from the centre while
    // the largest |E_kj| of a point exceeds kJacobianCutoff.
    Derivatives,
    // Exactly the points at which the calculated pattern adds the peak: its
    // window of kPatternWindowSize points and its span at kPatternCutoff of
    // the peak's value (profileValuesOverSpan), so that the Jacobian is the
    // derivative of the pattern as it is computed.
    Pattern,
};

// The Jacobian, N × P, row i at xs[i]: zero, then each Background term's
// Chebyshev term over the profile's minX … maxX at every point, then, peak by
// peak over the window of kJacobianWindowSize points, the row entries
// E_kj = scale × (∂I_j × P(x_k) + I × ∂P_j(x_k)) with ∂I_j and ∂P_j the sums
// of column j's terms (times their factors) for that reflexion, added over
// the span from the window's centre outwards on either side while the
// largest |E_kj| of the point exceeds kJacobianCutoff (the first point at or
// below it still counted). A term of another phase, or without a value for
// the record (a site or occupant it does not have), gives 0. False, changing
// nothing, when an argument is missing, the matrix is not N rows, or a term
// names a column, phase, source or index that does not exist. With
// JacobianSpan::Pattern the window and span are the calculated pattern's.
bool calculateRefinementJacobian(std::span<VLRefinementCrystal* const> phases, const VLRefinementProfile& profile,
                                 const double* xs, int n, std::span<const JacobianTerm> terms,
                                 VLDynamicMatrixRec* jacobian, RefinementPatternWorkspace& workspace,
                                 JacobianSpan span = JacobianSpan::Derivatives);

} // namespace velmora
