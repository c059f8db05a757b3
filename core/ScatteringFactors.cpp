#include "core/ScatteringFactors.h"

#include <cmath>

namespace velmora {

namespace {
// s = sin θ/λ; the high sets apply strictly above it.
constexpr double kRangeLimit = 2.0;
} // namespace

double xrayScatteringFactor(const ScatteringCoefficients& c, double d) {
    const double s = 0.5 / d;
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

} // namespace velmora
