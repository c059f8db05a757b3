// The peak functions of the refinement: a pattern is background plus, for
// every reflexion, scale × intensity × a normalised peak of the distance
// between a measured x and the reflexion's peak position. Three functions are
// for constant-wavelength data in degrees 2θ (each integrates to 1 per
// degree), two for time-of-flight data in ms (each integrates to 1 per µs of
// time-of-flight difference).
//
// A profile function reads the reflexion's `position` and `dSpacing` and the
// profile's fields and writes nothing; the functions are called at once from
// many threads on shared, unchanging records. Invalid widths give NaN or
// infinite values: refinementProfileIsValid (ProfileValidity.h) is there to
// prevent them.
#pragma once

#include "refinement/engine/VLRefinementProfile.h"
#include "refinement/engine/VLRefinementReflexion.h"

#include <complex>

namespace velmora {
// A peak function: the normalised peak of the reflexion at x.
using RefinementProfileFunction = double (*)(const VLRefinementReflexion& reflexion,
                                             const VLRefinementProfile& profile, double x);
} // namespace velmora

// Peak asymmetry applies only to reflexions at or below this 2θ (degrees).
// The refinement controller sets it from its settings between refinements;
// initially 50.
extern double asymmetryCutoffTwoTheta;

// Types 0 to 4: gaussianProfile, lorentzianProfile, pseudoVoigtProfile,
// tofExponentialGaussianProfile, tofExponentialPseudoVoigtProfile; none for
// any other code.
velmora::RefinementProfileFunction profileFunctionForType(int type);

// Type 0. H² = GW + GU t² + GV t with t = tan θ at the peak;
// value = 2√(ln 2/π)/H · exp(−4 ln 2 (Δ/H)²) · A. Below the cutoff and with a
// positive Asymmetry, A = 1 − Asymmetry·Δ|Δ|/t, bounded below by 0 so that
// the peak never goes negative; otherwise A = 1.
double gaussianProfile(const VLRefinementReflexion& reflexion, const VLRefinementProfile& profile, double x);

// Type 1. Γ = LY tanθ + LX/cosθ; value = (2/π)/Γ / (1 + 4(Δ/Γ)²), averaged
// over a shift towards lower angles (the asymmetric form) below the cutoff
// when Asymmetry is positive.
double lorentzianProfile(const VLRefinementReflexion& reflexion, const VLRefinementProfile& profile, double x);

// Type 2. The Thompson-Cox-Hastings pseudo-Voigt of the Gaussian and
// Lorentzian widths of types 0 and 1, with the asymmetric form of type 1.
double pseudoVoigtProfile(const VLRefinementReflexion& reflexion, const VLRefinementProfile& profile, double x);

// Type 3. Back-to-back exponentials (rise α = alpha0 + alpha1/d, fall
// β = beta0 + beta1/d⁴) convolved with a Gaussian of variance
// σ² = sigma0 + sigma1 d² + sigma2 d⁴: N (e^u erfc y + e^v erfc z) at
// Δt = 1000 (x − position) µs; 0 when σ² or N is below the tolerance.
double tofExponentialGaussianProfile(const VLRefinementReflexion& reflexion, const VLRefinementProfile& profile,
                                     double x);

// Type 4. Back-to-back exponentials (rise α = alpha1/d) convolved with a
// pseudo-Voigt of the Gaussian σ² and the Lorentzian FWHM
// γ = gamma0 + gamma1 d + gamma2 d², mixed by Thompson-Cox-Hastings:
// N [(1 − η)(e^u erfc y + e^v erfc z) − (2η/π) Im(e^p E1(p) + e^q E1(q))]
// with p = αΔt + iαγ/2 and q = −βΔt + iβγ/2; 0 where tofPseudoVoigtSetup fails.
double tofExponentialPseudoVoigtProfile(const VLRefinementReflexion& reflexion, const VLRefinementProfile& profile,
                                        double x);

// The intermediate terms of type 4 at one x, also read by its derivatives.
struct tofPseudoVoigtTerms {
    double deltaT = 0.0; // µs
    double sigma2 = 0.0; // µs²
    double alpha = 0.0;
    double beta = 0.0;
    double N = 0.0;
    double Eu = 0.0, Ev = 0.0; // e^u and e^v, kept within ±1e99
    double erfcY = 0.0, erfcZ = 0.0;
    double u = 0.0, y = 0.0, v = 0.0, z = 0.0;
    double d = 0.0; // Å
    double gamma = 0.0;
    double eta = 0.0;
    std::complex<double> p, q; // p = αΔt + iαγ/2, q = −βΔt + iβγ/2
    double H = 0.0;
    std::complex<double> E1p, E1q; // components kept within ±1e99
    // The products that the value needs, computed so that they stay finite
    // where a factor overflows or underflows: e^u erfc(y), e^v erfc(z),
    // e^p E1(p), e^q E1(q).
    double EuErfcY = 0.0, EvErfcZ = 0.0;
    std::complex<double> expE1p, expE1q;
};

// Fills the terms of type 4 at x. False when σ² or the normalisation is
// below the tolerance, or E1(p) or E1(q) has a NaN component.
bool tofPseudoVoigtSetup(const VLRefinementReflexion& reflexion, const VLRefinementProfile& profile,
                         tofPseudoVoigtTerms* terms, double x);

namespace velmora {

// What both time-of-flight types derive from the d-spacing: the Gaussian
// variance σ² (µs²), the decay constants α and β (1/µs; α = alpha0 + alpha1/d
// for type 3, alpha1/d for type 4) and the normalisation N = αβ/2(α + β),
// 0 when 2(α + β) is below the tolerance in magnitude.
struct TofPeakTerms {
    double sigma2 = 0.0;
    double alpha = 0.0;
    double beta = 0.0;
    double N = 0.0;
};
TofPeakTerms tofPeakTerms(int type, double dSpacing, const VLRefinementProfile& profile);

// e^w erfc(s), finite where e^w overflows and erfc(s) underflows, for w ≤ s²
// (true of both exponential terms of the time-of-flight peaks).
double expTimesErfc(double w, double s);

// Measured points around a reflexion in which its peak is evaluated: indices
// into the x array, count = last − first + 1.
struct FittingWindow {
    int first = 0;
    int centre = 0;
    int last = 0;
    int count = 0;
};

// The peak of `reflexion` at xs[window.first] ... xs[window.last], written to
// out[0 .. window.count): the values of the type's profile function, point
// for point, with everything that depends on the reflexion alone computed
// once. False, with nothing written, for an unknown type or null arrays.
bool profileValuesOverWindow(int type, const VLRefinementReflexion& reflexion, const VLRefinementProfile& profile,
                             const double* xs, const FittingWindow& window, double* out);

// The part of a window in which the intensity pass adds a reflexion's peak:
// indices low ... high into the x array, and whether a value was NaN.
struct PeakSpan {
    int low = 0;
    int high = -1;
    bool sawNaN = false;
};

// The peak of `reflexion` from the window's centre outwards, as the
// calculated pattern takes it: with the threshold `fraction` × the peak's
// value at its own position, points are evaluated leftwards from the centre
// (inclusive) while their values stay above the threshold, down to the
// window's first point, and rightwards from the centre + 1 likewise up to its
// last; the point that first falls to or below the threshold is still part
// of the span. A NaN value is stored as 0 and noted. The values at
// xs[span.low] ... xs[span.high] go to out[span.low − window.first] ...;
// each is the type's profile function at that point. False, with nothing
// written, for an unknown type or null arguments.
bool profileValuesOverSpan(int type, const VLRefinementReflexion& reflexion, const VLRefinementProfile& profile,
                           const double* xs, const FittingWindow& window, double fraction, double* out,
                           PeakSpan* span);

} // namespace velmora

// The window of `size` points about the point nearest the reflexion's peak
// (ties to the lower index) in the ascending xs[0 .. n): half = (size − 1)/2
// points either side, clipped to the data. False when size or n is 0 or
// below, a pointer is null, or the peak lies more than half a window (in the
// mean step (xs[n−1] − xs[0])/n) outside the data.
bool fittingWindowForReflexion(const VLRefinementReflexion& reflexion, const double* xs, int n, int size,
                               velmora::FittingWindow* window);
