/*
 * Evaluates the scattering amplitude at a d-spacing for electrons, X-rays and neutrons, alone or
 * together with its change with d. Both routes turn d into s = 1/(2d), choose the low or high
 * coefficient set by the same test and give 0 when no usable set is flagged. A change to that
 * choice belongs in both routes, otherwise value and slope would describe different curves.
 */
#include "core/ScatteringFactors.h"

#include <cmath>

namespace velmora {

namespace {
// s = sin θ/λ; the high sets apply strictly above it.
constexpr double kRangeLimit = 2.0;
} // namespace

double xrayScatteringFactor(const ScatteringCoefficients& c, double d) {
    const double s = 0.5 / d;
    // At d = 0.2 Å, s is 2.5 and the cubic applies, evaluated by Horner's rule; at d = 0.25 Å, s
    // is exactly 2 and the Gaussians still do. Without a high set the Gaussians are extrapolated.
    if (s > kRangeLimit && c.hasXHi) return std::exp(c.xHi[0] + s * (c.xHi[1] + s * (c.xHi[2] + s * c.xHi[3])));
    if (!c.hasXLo) return 0.0;
    const double s2 = s * s;
    const double* x = c.xLo;
    return x[0] * std::exp(-x[1] * s2) + x[2] * std::exp(-x[3] * s2) + x[4] * std::exp(-x[5] * s2) +
           x[6] * std::exp(-x[7] * s2) + x[8];
}

double electronScatteringAmplitude(const ScatteringCoefficients& c, double d) {
    const double s = 0.5 / d;
    const double* e = nullptr;
    if (s > kRangeLimit && c.hasEHi)
        e = c.eHi;
    else if (c.hasELo)
        e = c.eLo;
    else
        return 0.0;
    const double s2 = s * s;
    double f = 0.0;
    for (int i = 0; i < ScatteringCoefficients::kECount; i += 2) f += e[i] * std::exp(-e[i + 1] * s2);
    return f;
}

double scatteringAmplitude(const ScatteringCoefficients& c, double d, int radiationType) {
    switch (radiationType) {
    case 1:
        return electronScatteringAmplitude(c, d);
    case 2:
        return xrayScatteringFactor(c, d);
    case 3:
        return neutronScatteringLength(c);
    default:
        return 0.0;
    }
}

namespace {

// Σ aᵢ exp(−bᵢ s²) + c over `pairs` Gaussians (summed in the order of the
// amplitude functions, so the value is theirs), and its change with s.
ScatteringAmplitudeSlope gaussians(const double* x, int pairs, double constant, double s) {
    const double s2 = s * s;
    ScatteringAmplitudeSlope out;
    for (int i = 0; i < 2 * pairs; i += 2) {
        const double term = x[i] * std::exp(-x[i + 1] * s2);
        out.value += term;
        // The derivative of a·exp(−b s²) is −2 b s times the term itself, so the exponential is
        // computed once for both sums.
        out.perD -= 2.0 * x[i + 1] * s * term;
    }
    out.value += constant;
    return out;
}

} // namespace

ScatteringAmplitudeSlope scatteringAmplitudeWithSlope(const ScatteringCoefficients& c, double d,
                                                      int radiationType) {
    const double s = 0.5 / d;
    ScatteringAmplitudeSlope out; // per unit of s until the end
    switch (radiationType) {
    case 1:
        if (s > kRangeLimit && c.hasEHi)
            out = gaussians(c.eHi, 5, 0.0, s);
        else if (c.hasELo)
            out = gaussians(c.eLo, 5, 0.0, s);
        break;
    case 2:
        if (s > kRangeLimit && c.hasXHi) {
            const double* x = c.xHi;
            out.value = std::exp(x[0] + s * (x[1] + s * (x[2] + s * x[3])));
            // The derivative of exp(p(s)) is its value times p'(s) = x1 + 2 x2 s + 3 x3 s².
            out.perD = out.value * (x[1] + s * (2.0 * x[2] + s * 3.0 * x[3]));
        } else if (c.hasXLo) {
            out = gaussians(c.xLo, 4, c.xLo[8], s);
        }
        break;
    case 3:
        return {neutronScatteringLength(c), 0.0};
    default:
        return {};
    }
    // ∂s/∂d = −1/(2d²) = −2s².
    out.perD *= -2.0 * s * s;
    return out;
}

} // namespace velmora
