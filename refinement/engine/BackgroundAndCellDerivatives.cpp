#include "refinement/engine/BackgroundAndCellDerivatives.h"

#include "refinement/engine/EngineBasics.h"
#include "refinement/engine/VLRefinementCrystal.h"

#include <cmath>
#include <string>

namespace {

using velmora::kEngineTolerance;
using velmora::kRadiansPerDegree;

// t and its powers t⁰ ... t¹², formed by repeated multiplication.
struct Powers {
    double t[kChebyshevTermCount];
    Powers(double x, double minX, double maxX) {
        const double width = maxX - minX;
        const double u = width == 0.0 ? 0.0 : 2.0 * (x - minX) / width - 1.0;
        t[0] = 1.0;
        for (int n = 1; n < kChebyshevTermCount; ++n) t[n] = t[n - 1] * u;
    }
};

// The Chebyshev polynomials of the first kind from their coefficients in
// powers of t.
using Term = double (*)(const double* t);
constexpr Term kTerms[kChebyshevTermCount] = {
    [](const double*) { return 1.0; },
    [](const double* t) { return t[1]; },
    [](const double* t) { return 2.0 * t[2] - 1.0; },
    [](const double* t) { return 4.0 * t[3] - 3.0 * t[1]; },
    [](const double* t) { return 8.0 * t[4] - 8.0 * t[2] + 1.0; },
    [](const double* t) { return 16.0 * t[5] - 20.0 * t[3] + 5.0 * t[1]; },
    [](const double* t) { return 32.0 * t[6] - 48.0 * t[4] + 18.0 * t[2] - 1.0; },
    [](const double* t) { return 64.0 * t[7] - 112.0 * t[5] + 56.0 * t[3] - 7.0 * t[1]; },
    [](const double* t) { return 128.0 * t[8] - 256.0 * t[6] + 160.0 * t[4] - 32.0 * t[2] + 1.0; },
    [](const double* t) { return 256.0 * t[9] - 576.0 * t[7] + 432.0 * t[5] - 120.0 * t[3] + 9.0 * t[1]; },
    [](const double* t) {
        return 512.0 * t[10] - 1280.0 * t[8] + 1120.0 * t[6] - 400.0 * t[4] + 50.0 * t[2] - 1.0;
    },
    [](const double* t) {
        return 1024.0 * t[11] - 2816.0 * t[9] + 2816.0 * t[7] - 1232.0 * t[5] + 220.0 * t[3] - 11.0 * t[1];
    },
    [](const double* t) {
        return 2048.0 * t[12] - 6144.0 * t[10] + 6912.0 * t[8] - 3584.0 * t[6] + 840.0 * t[4] - 72.0 * t[2] +
               1.0;
    },
};

template <int N>
double backgroundTerm(double x, double minX, double maxX) {
    return kTerms[N](Powers(x, minX, maxX).t);
}

template <int Parameter>
double intensityDerivativeEntry(const VLRefinementCrystal& crystal, const VLRefinementReflexion& reflexion,
                                const VLRefinementProfile& profile) {
    return velmora::intensityDerivatives(velmora::refinementPhaseCell(crystal), reflexion,
                                         profile)[static_cast<std::size_t>(Parameter)];
}

} // namespace

double chebyshevBackground(const double* coefficients, double x, double minX, double maxX) {
    if (!coefficients) return 0.0;
    const Powers powers(x, minX, maxX);
    double sum = 0.0;
    for (int n = 0; n < kChebyshevTermCount; ++n) sum += coefficients[n] * kTerms[n](powers.t);
    return sum;
}

double chebyshevBasisTerm(int index, double x, double minX, double maxX) {
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(kChebyshevTermCount)) return 0.0;
    return kTerms[index](Powers(x, minX, maxX).t);
}

namespace velmora {

std::span<const HashTableEntry<BackgroundDerivativeFunction>> backgroundDerivativeEntries() {
    static constexpr HashTableEntry<BackgroundDerivativeFunction> entries[kChebyshevTermCount] = {
        {"B0", backgroundTerm<0>},   {"B1", backgroundTerm<1>},   {"B2", backgroundTerm<2>},
        {"B3", backgroundTerm<3>},   {"B4", backgroundTerm<4>},   {"B5", backgroundTerm<5>},
        {"B6", backgroundTerm<6>},   {"B7", backgroundTerm<7>},   {"B8", backgroundTerm<8>},
        {"B9", backgroundTerm<9>},   {"B10", backgroundTerm<10>}, {"B11", backgroundTerm<11>},
        {"B12", backgroundTerm<12>}};
    return entries;
}

std::span<const HashTableEntry<IntensityDerivativeFunction>> unitCellDerivativeEntries() {
    static constexpr HashTableEntry<IntensityDerivativeFunction> entries[kIntensityParameterCount] = {
        {"a", intensityDerivativeEntry<0>},     {"b", intensityDerivativeEntry<1>},
        {"c", intensityDerivativeEntry<2>},     {"alpha", intensityDerivativeEntry<3>},
        {"beta", intensityDerivativeEntry<4>},  {"gamma", intensityDerivativeEntry<5>},
        {"Ratio", intensityDerivativeEntry<6>}};
    return entries;
}

void chebyshevBasisTerms(double x, double minX, double maxX, double* out) {
    if (!out) return;
    const Powers powers(x, minX, maxX);
    for (int n = 0; n < kChebyshevTermCount; ++n) out[n] = kTerms[n](powers.t);
}

std::array<double, 6> volumeLogDerivatives(const RefinementPhaseCell& cell) {
    // V = abc √Q, Q = 1 − cos²α − cos²β − cos²γ + 2 cos α cos β cos γ.
    const double ca = std::cos(cell.alpha * kRadiansPerDegree), sa = std::sin(cell.alpha * kRadiansPerDegree);
    const double cb = std::cos(cell.beta * kRadiansPerDegree), sb = std::sin(cell.beta * kRadiansPerDegree);
    const double cg = std::cos(cell.gamma * kRadiansPerDegree), sg = std::sin(cell.gamma * kRadiansPerDegree);
    const double Q = 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
    std::array<double, 6> out{};
    out[0] = cell.a != 0.0 ? 1.0 / cell.a : 0.0;
    out[1] = cell.b != 0.0 ? 1.0 / cell.b : 0.0;
    out[2] = cell.c != 0.0 ? 1.0 / cell.c : 0.0;
    if (Q > 0.0) {
        out[3] = sa * (ca - cb * cg) / Q;
        out[4] = sb * (cb - ca * cg) / Q;
        out[5] = sg * (cg - ca * cb) / Q;
    }
    return out;
}

double lorentzPolarisationLogDerivative(const VLRefinementReflexion& reflexion,
                                        const VLRefinementProfile& profile) {
    const double d = reflexion.dSpacing;
    if (!(d > 0.0)) return 0.0;
    // Time of flight: L = sin θ₀ d⁴ and the polarisation does not change with d.
    if (profile.simulationType == 4) return 4.0 / d;
    const double lambda = reflexion.isSecondWavelength ? profile.lambda2 : profile.lambda;
    const double s = 0.5 * lambda / d;
    if (!(s < 1.0) || !(s > 0.0)) return 0.0;
    const double twoTheta = 2.0 * std::asin(s);
    const double sin2 = std::sin(twoTheta), cos2 = std::cos(twoTheta);
    const double sPerD = -s / d;
    const double twoThetaPerD = 2.0 * sPerD / std::sqrt(1.0 - s * s);
    // L = 1/(s sin 2θ).
    const double product = s * sin2;
    if (std::fabs(product) < kEngineTolerance) return 0.0;
    double result = -(sPerD * sin2 + s * cos2 * twoThetaPerD) / product;
    if (profile.radiationType != 3) {
        const double pol = 0.5 * (1.0 + cos2 * cos2);
        result += -cos2 * sin2 * twoThetaPerD / pol;
    }
    return result;
}

std::array<double, kIntensityParameterCount> intensityDerivatives(const RefinementPhaseCell& cell,
                                                                  const VLRefinementReflexion& reflexion,
                                                                  const VLRefinementProfile& profile) {
    std::array<double, kIntensityParameterCount> out{};
    const double I = reflexion.intensity;
    const double perD = I * lorentzPolarisationLogDerivative(reflexion, profile);
    const std::array<double, 6> dd = dSpacingDerivatives(cell, reflexion.h, reflexion.k, reflexion.l);
    const std::array<double, 6> dv = volumeLogDerivatives(cell);
    for (std::size_t i = 0; i < 6; ++i) out[i] = perD * dd[i] - 2.0 * I * dv[i];
    if (reflexion.isSecondWavelength && std::fabs(I) >= kEngineTolerance &&
        std::fabs(profile.lambdaRatio) >= kEngineTolerance)
        out[6] = -I / profile.lambdaRatio;
    return out;
}

} // namespace velmora
