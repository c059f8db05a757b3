// The instrument and peak-shape record that one refinement shares across all
// its phases: widths and asymmetry, wavelengths, the time-of-flight
// calibration and width terms, the zero shift, the fitting range, the
// background coefficients and the codes of the experiment and the profile
// function. The refinement controller binds each refinable instrument
// parameter to one field and writes refined values straight into it.
//
// The record converts between a reflexion's d-spacing and its peak position
// on the refinement's x axis: 2θ in degrees for constant-wavelength data,
// time of flight in ms for time-of-flight data (simulation type 4).
#pragma once

#include "refinement/engine/VLRefinementReflexion.h"

#include <array>
#include <memory>
#include <optional>

// The engine's peak functions.
namespace VLRefinementProfileType {
enum : int {
    Gaussian = 0,
    Lorentzian = 1,
    PseudoVoigt = 2,
    TOFExponentialGaussian = 3,     // "TOF Profile 1"
    TOFExponentialPseudoVoigt = 4,  // "TOF Profile 2"
};
}

struct VLRefinementProfile {
    double GU = 0.0, GV = 0.0, GW = 0.0; // Gaussian FWHM² = GU tan²θ + GV tanθ + GW, FWHM in degrees 2θ
    double LX = 0.0, LY = 0.0;           // Lorentzian FWHM = LX / cosθ + LY tanθ, degrees 2θ
    double Asymmetry = 0.0;
    double lambda = 0.0;                 // primary wavelength, Å
    double lambda2 = 0.0;                // secondary wavelength, Å
    double lambdaRatio = 0.0;            // intensity of the primary line over the secondary
    bool isDualWavelength = false;
    double twoTheta = 0.0;               // detector angle of a time-of-flight instrument, degrees
    double dtt1 = 0.0;                   // µs/Å
    double dtt2 = 0.0;                   // µs/Å²
    double sigma0 = 0.0, sigma1 = 0.0, sigma2 = 0.0; // σ² = sigma0 + sigma1 d² + sigma2 d⁴, µs²
    double gamma0 = 0.0, gamma1 = 0.0, gamma2 = 0.0; // γ = gamma0 + gamma1 d + gamma2 d², µs
    double alpha0 = 0.0, alpha1 = 0.0;   // α = alpha0 + alpha1 / d
    double beta0 = 0.0, beta1 = 0.0;     // β = beta0 + beta1 / d⁴
    double Zero = 0.0;                   // degrees 2θ, or µs for time of flight
    double minX = 0.0, maxX = 0.0;       // fitting range, degrees 2θ or ms
    std::array<double, 13> background{}; // Chebyshev coefficients B0 to B12
    int profileType = 0;                 // VLRefinementProfileType
    int simulationType = 0;              // 4 time of flight, 1 constant-wavelength X-rays, 2 any other
    int radiationType = 0;               // VLRadiationType
};

// A new record with the arguments in their fields and the width defaults of
// the profile type: LX = LY = 0.005 for the Lorentzian, GU = 0.002,
// GV = -0.002, GW = 0.005 for every other type; twoTheta = 90, dtt1 = 1000;
// everything else 0. None when memory runs out.
std::unique_ptr<VLRefinementProfile> createRefinementProfile(int simulationType, int radiationType, int profileType,
                                                             double lambda, double minX, double maxX);

// Copies the 13 background coefficients into `out`; nothing for a null `out`.
void refinementProfileCopyBackground(const VLRefinementProfile& profile, double* out);

// The reflexion's peak position: (dtt1 d + dtt2 d² + Zero) / 1000 ms for time
// of flight; otherwise 2θ = 2 asin(λ / 2d) + Zero in degrees with the
// reflexion's wavelength, or 180 + Zero when λ / 2d is 1 or more.
double refinementProfilePeakPosition(const VLRefinementProfile& profile, const VLRefinementReflexion& reflexion);

// The d-spacing (Å) at an x position, with the primary wavelength for
// constant-wavelength data. None where no positive d-spacing belongs to x:
// 2θ − Zero outside (0, 180], or a time of flight that the calibration maps
// to no positive d (coefficients both zero, no real root, a root at or below 0).
std::optional<double> refinementProfileDSpacingAtPosition(const VLRefinementProfile& profile, double x);

// The smaller and the larger of the d-spacings at minX and maxX. False, with
// nothing written, when an out-parameter is null or either end has no d-spacing.
bool refinementProfileDSpacingRange(const VLRefinementProfile& profile, double* dMin, double* dMax);
