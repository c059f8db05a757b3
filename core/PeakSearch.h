// Peaks in measured data: a one-pass search for peak candidates, and the
// least-squares fit (Levenberg-Marquardt) of one pseudo-Voigt peak on a flat
// background around a candidate.
//
// The routines take a buffer of n points (x, y) in ascending x that the caller
// owns; positions and widths are in the units of its x, windows and
// separations are counted in points. They keep no state and may run on any
// thread.
//
// Peak model, with Δ = x − x0 and full width at half maximum w:
//   L(x) = w / (2π ((w/2)² + Δ²))                   (unit area)
//   G(x) = (2/w) √(ln 2/π) exp(−4 ln 2 Δ²/w²)       (unit area)
//   y(x) = I (eta L(x) + (1 − eta) G(x)) + B
#pragma once

#include "core/Constants.h"

#include "core/DynamicMatrix.h"
#include "platform/Geometry.h"

#include <optional>
#include <vector>

// One peak region of a buffer, passed by value.
struct PeakCandidateRec {
    const platform::Point* windowStart = nullptr; // first point of the fit window (set by the fit)
    const platform::Point* peakPoint = nullptr;   // the candidate's highest point
    int windowCount = 0;                          // points in the fit window (set by the fit)
    double base = 0.0;                            // lowest y met while the candidate was confirmed
    double height = 0.0;                          // prominence: the peak point's y minus base
    // The buffer the references point into; the fit reads nothing outside it.
    // Without it the fit relies on 10 points on either side of the peak point,
    // which the candidate search guarantees.
    const platform::Point* bufferStart = nullptr;
    int bufferCount = 0;
};

namespace velmora {

// The parameters of the fit, in the order of the parameter vector.
enum PeakParameter : int {
    kPeakPosition = 0,   // x0
    kPeakIntensity = 1,  // I, the area
    kPeakBackground = 2, // B
    kPeakWidth = 3,      // w, full width at half maximum
    kPeakEta = 4,        // Lorentzian fraction
    kPeakParameterCount = 5,
};

enum class PeakFitOutcome {
    Converged,
    NoPeak,         // no peak point, or a height of 0 or below
    WindowTooSmall, // fewer than 5 points between the minima on either side
    NoWidth,        // the half-height points give no positive width
    Singular,       // the normal matrix cannot be inverted
    NotConverged,   // no convergence within 20 iterations
    LeftWindow,     // the result is not finite or its position left the fit window
    NoMemory,
};

struct PeakFitReport {
    PeakFitOutcome outcome = PeakFitOutcome::NoPeak;
    int iterations = 0;
    int windowCount = 0;
    double sumOfSquares = 0.0; // Σ r² at the result
};

// 4 ln 2, √(ln 2/π) and 4π with the digits the model uses (2π is in Constants.h).
inline constexpr double kFourLn2 = 2.772588722239781;
inline constexpr double kSqrtLn2OverPi = 0.46971863934982566;
inline constexpr double kFourPi = 12.566370614359172;

} // namespace velmora

// The candidates of the n points, in ascending position, at most `maxCount`:
// the most prominent, each confirmed only at a point more than `minSeparation`
// points after it. Points 10 to n − 11 are scanned. None when refused (no
// buffer, n < 100, maxCount ≤ 0, no memory).
std::optional<std::vector<PeakCandidateRec>> findPeakCandidates(const platform::Point* points, int n,
                                                                int maxCount, int minSeparation);
// Sorts candidates[first..last] by the position of their peak points.
void sortPeakCandidates(PeakCandidateRec* candidates, int first, int last);

// The fitted 5 × 1 parameter vector (x0, I, B, w, eta), or none when the fit
// fails or does not converge (the report says why).
VLDynamicMatrix fitPseudoVoigtPeak(PeakCandidateRec candidate, velmora::PeakFitReport* report = nullptr);

// y(x) for a 5 × 1 parameter vector; 0 for anything else.
double pseudoVoigtPeakValue(const VLDynamicMatrixRec* parameters, double x);

// ∂y/∂p of the parameters in their order; each takes a 5 × 1 parameter vector.
double peakDerivativeWrtPosition(const VLDynamicMatrixRec* parameters, double x);
double peakDerivativeWrtIntensity(const VLDynamicMatrixRec* parameters, double x);
double peakDerivativeWrtBackground(const VLDynamicMatrixRec* parameters, double x);
double peakDerivativeWrtWidth(const VLDynamicMatrixRec* parameters, double x);
double peakDerivativeWrtEta(const VLDynamicMatrixRec* parameters, double x);
using PeakDerivativeFunction = double (*)(const VLDynamicMatrixRec*, double);
// The five derivatives in parameter order, then an empty entry.
extern const PeakDerivativeFunction peakDerivativeTable[6];

// J[i][j] = entry j of the derivative table at the x of window point i. Does
// nothing unless J has as many rows as the candidate's window and the
// parameters form one column of 5; stops at the first empty entry or at the
// last column of J.
void fillPeakJacobian(VLDynamicMatrixRec* jacobian, const VLDynamicMatrixRec* parameters,
                      const PeakCandidateRec& candidate);

// True with x0, I, B, w and eta when the parameters are a 5 × 1 column and
// every out pointer is given; false otherwise.
bool getPeakFitResult(const VLDynamicMatrixRec* parameters, double* x0, double* intensity, double* background,
                      double* width, double* eta);
