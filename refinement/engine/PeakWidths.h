// The pseudo-Voigt approximation of a Voigt peak: the full width at half
// maximum H and the Lorentzian fraction η of the pseudo-Voigt that stands for
// the convolution of a Gaussian of FWHM HG with a Lorentzian of FWHM HL.
// Thompson, Cox and Hastings, J. Appl. Cryst. 20 (1987) 79-83, eqs. 3 and 4.
#pragma once

#include <cmath>

namespace velmora {

// FWHM of a Gaussian per standard deviation, √(8 ln 2).
inline constexpr double kFwhmPerSigma = 2.3548200450309493;

struct PseudoVoigtMix {
    double H = 0.0;   // FWHM of the pseudo-Voigt
    double eta = 0.0; // Lorentzian fraction
};

// H⁵ = HG⁵ + 2.69269 HG⁴HL + 2.42843 HG³HL² + 4.47163 HG²HL³ + 0.07842 HG HL⁴ + HL⁵,
// η = 1.36603 q − 0.47719 q² + 0.11116 q³ with q = HL/H.
inline PseudoVoigtMix thompsonCoxHastings(double hg, double hl) {
    const double hg2 = hg * hg;
    const double hl2 = hl * hl;
    const double sum = hg2 * hg2 * hg + 2.69269 * hg2 * hg2 * hl + 2.42843 * hg2 * hg * hl2 +
                       4.47163 * hg2 * hl2 * hl + 0.07842 * hg * hl2 * hl2 + hl2 * hl2 * hl;
    PseudoVoigtMix mix;
    mix.H = std::pow(sum, 0.2);
    const double q = hl / mix.H;
    mix.eta = q * (1.36603 + q * (-0.47719 + q * 0.11116));
    return mix;
}

} // namespace velmora
