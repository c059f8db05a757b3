// The analytical approximations of scattering power as plain data: the X-ray
// form factor (four Gaussians and a constant below sin θ/λ = 2 Å⁻¹, the exponent
// of a cubic above), the electron amplitude (five Gaussians, low and high
// range) and the coherent neutron scattering length. A set counts only while
// its presence flag is set.
#pragma once

namespace velmora {

struct ScatteringCoefficients {
    static constexpr int kXLoCount = 9; // a1, b1, a2, b2, a3, b3, a4, b4, c
    static constexpr int kXHiCount = 4; // ln f = xHi0 + xHi1 s + xHi2 s² + xHi3 s³
    static constexpr int kECount = 10;  // a1, b1, ... a5, b5

    bool hasXLo = false, hasXHi = false, hasELo = false, hasEHi = false, hasB = false;
    double xLo[kXLoCount] = {};
    double xHi[kXHiCount] = {};
    double eLo[kECount] = {};
    double eHi[kECount] = {};
    double b = 0.0; // fm
};

// f(s) in electrons with s = 1/(2d); 0 without the needed set.
double xrayScatteringFactor(const ScatteringCoefficients& c, double dSpacing);
// The electron amplitude in Å; 0 without the needed set.
double electronScatteringAmplitude(const ScatteringCoefficients& c, double dSpacing);
// b in fm, or 0.
inline double neutronScatteringLength(const ScatteringCoefficients& c) {
    return c.hasB ? c.b : 0.0;
}
// The amplitude for a radiation type (1 electrons, 2 X-rays, 3 neutrons); 0 for any other.
double scatteringAmplitude(const ScatteringCoefficients& c, double dSpacing, int radiationType);

// The amplitude and its change with the d-spacing, ∂f/∂d per Å, of the set
// the amplitude uses at that d (the neutron length does not change).
struct ScatteringAmplitudeSlope {
    double value = 0.0;
    double perD = 0.0;
};
ScatteringAmplitudeSlope scatteringAmplitudeWithSlope(const ScatteringCoefficients& c, double dSpacing,
                                                      int radiationType);

} // namespace velmora
