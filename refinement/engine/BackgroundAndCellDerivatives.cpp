/*
 * Evaluates the thirteen-term Chebyshev background and the geometric parts of the intensity
 * derivatives, and lists the derivative functions by name for the lookup tables. A point x is
 * scaled and raised to powers by Powers, then passed to the polynomials in kTerms. A cell goes
 * first through cellMetricDerivatives, whose result dSpacingDerivatives takes for plane after
 * plane, so the metric is inverted once per cell. The cell entries of the table call
 * cellIntensityDerivatives and keep one value of its result. Threads share only constant tables
 * here; the scratch vectors are per thread.
 */
#include "refinement/engine/BackgroundAndCellDerivatives.h"

#include "refinement/engine/EngineBasics.h"
#include "refinement/engine/IntensityDerivatives.h"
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
        // Maps the range onto −1 to 1: with minX 10 and maxX 50, x = 10 gives −1, 30 gives 0 and
        // 50 gives 1. The zero-width test avoids a division by zero.
        const double u = width == 0.0 ? 0.0 : 2.0 * (x - minX) / width - 1.0;
        t[0] = 1.0;
        for (int n = 1; n < kChebyshevTermCount; ++n) t[n] = t[n - 1] * u;
    }
};

// The Chebyshev polynomials of the first kind from their coefficients in
// powers of t.
using Term = double (*)(const double* t);
// The position in the table is the degree n, and entry n reads powers up to t[n] only. Every
// polynomial is 1 at t = 1, so the coefficients of a row must add up to 1, as in 2 − 1 or 4 − 3; a
// quick check after an edit.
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

// Fixes the degree at compile time, so that each coefficient gets a plain function pointer with no
// state. Each call forms all the powers again for its one term; chebyshevBasisTerms forms them
// once for all thirteen.
template <int N>
double backgroundTerm(double x, double minX, double maxX) {
    return kTerms[N](Powers(x, minX, maxX).t);
}

template <int Parameter>
double intensityDerivativeEntry(const VLRefinementCrystal& crystal, const VLRefinementReflexion& reflexion,
                                const VLRefinementProfile& profile) {
    // Each thread's own scratch, kept between calls: the Jacobian loop allocates nothing.
    thread_local std::vector<double> scratch;
    thread_local std::vector<velmora::SiteFactorTerms> terms;
    // All the cell derivatives are worked out and one is kept, so asking for six parameters
    // through the table costs six full evaluations. Parameter must be the position of the value in
    // that result, 0 for a to 5 for gamma.
    return cellIntensityDerivatives(crystal, reflexion, profile, scratch,
                                    terms)[static_cast<std::size_t>(Parameter)];
}

// "Ratio" needs no structure factor.
double ratioEntry(const VLRefinementCrystal&, const VLRefinementReflexion& reflexion,
                  const VLRefinementProfile& profile) {
    return intensityDerivativeWrtRatio(reflexion, profile);
}

} // namespace

// The coefficients must hold kChebyshevTermCount values; a null pointer gives a background of 0.
double chebyshevBackground(const double* coefficients, double x, double minX, double maxX) {
    if (!coefficients) return 0.0;
    const Powers powers(x, minX, maxX);
    double sum = 0.0;
    for (int n = 0; n < kChebyshevTermCount; ++n) sum += coefficients[n] * kTerms[n](powers.t);
    return sum;
}

double chebyshevBasisTerm(int index, double x, double minX, double maxX) {
    // The unsigned comparison rejects both ends at once: −1 becomes a very large number and fails
    // like 13 does.
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(kChebyshevTermCount)) return 0.0;
    return kTerms[index](Powers(x, minX, maxX).t);
}

namespace velmora {

// The caller's array must have room for kChebyshevTermCount values. The Jacobian calls this once
// per point and shares the result among its background terms.
void chebyshevBasisTerms(double x, double minX, double maxX, double* out) {
    if (!out) return;
    const Powers powers(x, minX, maxX);
    for (int n = 0; n < kChebyshevTermCount; ++n) out[n] = kTerms[n](powers.t);
}

double lorentzPolarisationLogDerivative(const VLRefinementReflexion& reflexion,
                                        const VLRefinementProfile& profile) {
    const double d = reflexion.dSpacing;
    // Written as a negated comparison so that a NaN spacing also returns 0.
    if (!(d > 0.0)) return 0.0;
    // Time of flight: L = sin θ₀ d⁴ and the polarisation does not change with d.
    if (profile.simulationType == 4) return 4.0 / d;
    const double lambda = reflexion.isSecondWavelength ? profile.lambda2 : profile.lambda;
    // Bragg's law: s is sin θ, so λ = 1.5 and d = 3 give s = 0.25.
    const double s = 0.5 * lambda / d;
    if (!(s < 1.0) || !(s > 0.0)) return 0.0;
    const double twoTheta = 2.0 * std::asin(s);
    const double sin2 = std::sin(twoTheta), cos2 = std::cos(twoTheta);
    // From s = λ/2d, ds/dd = −s/d; then 2θ = 2 asin s brings in 1/√(1 − s²), which is finite
    // because s = 1 was turned away above.
    const double sPerD = -s / d;
    const double twoThetaPerD = 2.0 * sPerD / std::sqrt(1.0 - s * s);
    // L = 1/(s sin 2θ).
    const double product = s * sin2;
    // sin 2θ goes to 0 as 2θ nears 180°, where the quotient below would blow up.
    if (std::fabs(product) < kEngineTolerance) return 0.0;
    // ln L = −ln(s sin 2θ), so its derivative is minus the product rule's sum over the product.
    double result = -(sPerD * sin2 + s * cos2 * twoThetaPerD) / product;
    if (profile.radiationType != 3) {
        const double pol = 0.5 * (1.0 + cos2 * cos2);
        // Logarithms turn the product L·Pol into a sum, so the polarisation adds its own ∂Pol/Pol,
        // with Pol = (1 + cos² 2θ)/2.
        result += -cos2 * sin2 * twoThetaPerD / pol;
    }
    return result;
}

std::span<const HashTableEntry<BackgroundDerivativeFunction>> backgroundDerivativeEntries() {
    // Static storage keeps the returned span valid after the call.
    static constexpr HashTableEntry<BackgroundDerivativeFunction> entries[kChebyshevTermCount] = {
        {"B0", backgroundTerm<0>},  {"B1", backgroundTerm<1>},   {"B2", backgroundTerm<2>},
        {"B3", backgroundTerm<3>},  {"B4", backgroundTerm<4>},   {"B5", backgroundTerm<5>},
        {"B6", backgroundTerm<6>},  {"B7", backgroundTerm<7>},   {"B8", backgroundTerm<8>},
        {"B9", backgroundTerm<9>},  {"B10", backgroundTerm<10>}, {"B11", backgroundTerm<11>},
        {"B12", backgroundTerm<12>}};
    return entries;
}

std::span<const HashTableEntry<IntensityDerivativeFunction>> unitCellDerivativeEntries() {
    // The order must stay that of IntensityParameter, and each template argument must match its
    // name. An entry left out would still compile and leave a null function at the end.
    static constexpr HashTableEntry<IntensityDerivativeFunction> entries[kIntensityParameterCount] = {
        {"a", intensityDerivativeEntry<0>},
        {"b", intensityDerivativeEntry<1>},
        {"c", intensityDerivativeEntry<2>},
        {"alpha", intensityDerivativeEntry<3>},
        {"beta", intensityDerivativeEntry<4>},
        {"gamma", intensityDerivativeEntry<5>},
        {"Ratio", ratioEntry}};
    return entries;
}

CellMetricDerivatives cellMetricDerivatives(const RefinementPhaseCell& cell) {
    const double a = cell.a, b = cell.b, c = cell.c;
    const double ca = std::cos(cell.alpha * kRadiansPerDegree), sa = std::sin(cell.alpha * kRadiansPerDegree);
    const double cb = std::cos(cell.beta * kRadiansPerDegree), sb = std::sin(cell.beta * kRadiansPerDegree);
    const double cg = std::cos(cell.gamma * kRadiansPerDegree), sg = std::sin(cell.gamma * kRadiansPerDegree);
    CellMetricDerivatives out;
    // G = [a², ab cos γ, ac cos β; ab cos γ, b², bc cos α; ac cos β, bc cos α, c²], inverted by cofactors.
    const double g11 = a * a, g22 = b * b, g33 = c * c, g12 = a * b * cg, g13 = a * c * cb, g23 = b * c * ca;
    const double c11 = g22 * g33 - g23 * g23, c22 = g11 * g33 - g13 * g13, c33 = g11 * g22 - g12 * g12;
    const double c12 = g13 * g23 - g12 * g33, c13 = g12 * g23 - g13 * g22, c23 = g12 * g13 - g11 * g23;
    const double det = g11 * c11 + g12 * c12 + g13 * c13;
    // det is V². A flat or NaN cell returns the zeroed record, from which dSpacingDerivatives in
    // turn gives zeros.
    if (!(det > 0.0)) return out;
    MatrixRec& star = out.reciprocalMetric;
    star.m11 = c11 / det;
    star.m22 = c22 / det;
    star.m33 = c33 / det;
    star.m12 = star.m21 = c12 / det;
    star.m13 = star.m31 = c13 / det;
    star.m23 = star.m32 = c23 / det;

    // Sets both halves of a symmetric matrix; the indices start at 0, while the names m11 to m33
    // start at 1.
    auto pair = [](MatrixRec& m, int i, int j, double v) { m.m[i][j] = m.m[j][i] = v; };
    std::array<MatrixRec, 6>& dG = out.metric;
    dG[0].m11 = 2.0 * a;
    pair(dG[0], 0, 1, b * cg);
    pair(dG[0], 0, 2, c * cb);
    dG[1].m22 = 2.0 * b;
    pair(dG[1], 0, 1, a * cg);
    pair(dG[1], 1, 2, c * ca);
    dG[2].m33 = 2.0 * c;
    pair(dG[2], 0, 2, a * cb);
    pair(dG[2], 1, 2, b * ca);
    // An angle enters one off-diagonal pair only. The cell stores degrees but these are per
    // radian, so a change per degree needs a further factor kRadiansPerDegree.
    pair(dG[3], 1, 2, -b * c * sa);
    pair(dG[4], 0, 2, -a * c * sb);
    pair(dG[5], 0, 1, -a * b * sg);

    for (std::size_t p = 0; p < 6; ++p) {
        double trace = 0.0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) trace += star.m[i][j] * dG[p].m[j][i];
        // Since det G = V², ln V is half of ln det G, whose derivative is tr(G* ∂G).
        out.volumeLog[p] = 0.5 * trace;
        for (int i = 0; i < 3; ++i) {
            // ∂G*ᵢᵢ = −gᵢᵀ ∂G gᵢ with gᵢ the i-th column of G*.
            double form = 0.0;
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) form += star.m[j][i] * dG[p].m[j][k] * star.m[k][i];
            out.reciprocalEdgeLog[p][static_cast<std::size_t>(i)] = -0.5 * form / star.m[i][i];
        }
    }
    return out;
}

std::array<double, 6> dSpacingDerivatives(const CellMetricDerivatives& metric, int h, int k, int l) {
    std::array<double, 6> out{};
    const double hkl[3] = {static_cast<double>(h), static_cast<double>(k), static_cast<double>(l)};
    double v[3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) v[i] += metric.reciprocalMetric.m[i][j] * hkl[j];
    const double inverseD2 = hkl[0] * v[0] + hkl[1] * v[1] + hkl[2] * v[2];
    // The plane (0 0 0) and a degenerate cell's zero metric both end here, before the division.
    if (!(inverseD2 > 0.0)) return out;
    const double d = 1.0 / std::sqrt(inverseD2);
    // d = (1/d²)^(−½) gives ∂d = −d³/2 · ∂(1/d²), and ∂(1/d²) = −vᵀ ∂G v, so the signs cancel. For
    // cubic a = 4 and (2 0 0), v₁ = 1/8 and d = 2; the factor 4 times 8/64 gives 0.5, which is
    // d/a.
    const double halfD3 = 0.5 * d * d * d;
    for (std::size_t p = 0; p < 6; ++p) {
        double form = 0.0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) form += v[i] * metric.metric[p].m[i][j] * v[j];
        out[p] = halfD3 * form;
    }
    return out;
}

} // namespace velmora
