#include "core/VectorRoutines.h"

#include "core/SymmetricEigenvalues.h"
#include "core/TextUtilities.h"
#include "platform/KeyedArchive.h"
#include "platform/NumberText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

// --- makers and copies ------------------------------------------------------------------------

void clearVectorRec(VectorRec& v) {
    v = zeroVectorRec();
}

VectorRec copyVectorRec(std::span<const double, 3> values) {
    return makeVectorRec(values[0], values[1], values[2]);
}

void storeVectorRec(std::span<double, 3> destination, const VectorRec& v) {
    destination[0] = v.x;
    destination[1] = v.y;
    destination[2] = v.z;
}

MatrixRec makeMatrixRec(double m11, double m12, double m13, double m21, double m22, double m23, double m31,
                        double m32, double m33) {
    MatrixRec m;
    m.m11 = m11, m.m12 = m12, m.m13 = m13;
    m.m21 = m21, m.m22 = m22, m.m23 = m23;
    m.m31 = m31, m.m32 = m32, m.m33 = m33;
    return m;
}

MatrixRec makeSymmetricMatrixRec(double m11, double m22, double m33, double m23, double m13, double m12) {
    return makeMatrixRec(m11, m12, m13, m12, m22, m23, m13, m23, m33);
}

void identityMatrixRec(MatrixRec& m) {
    m = makeMatrixRec(1, 0, 0, 0, 1, 0, 0, 0, 1);
}

void clearMatrixRec(MatrixRec& m) {
    m = makeMatrixRec(0, 0, 0, 0, 0, 0, 0, 0, 0);
}

void copyMatrixRec(MatrixRec& destination, const MatrixRec& source) {
    destination = source;
}

IntMatrixRec makeIntMatrixRec(std::int32_t m11, std::int32_t m12, std::int32_t m13, std::int32_t m21,
                              std::int32_t m22, std::int32_t m23, std::int32_t m31, std::int32_t m32,
                              std::int32_t m33) {
    IntMatrixRec m;
    m.m11 = m11, m.m12 = m12, m.m13 = m13;
    m.m21 = m21, m.m22 = m22, m.m23 = m23;
    m.m31 = m31, m.m32 = m32, m.m33 = m33;
    return m;
}

void identityIntMatrixRec(IntMatrixRec& m) {
    m = makeIntMatrixRec(1, 0, 0, 0, 1, 0, 0, 0, 1);
}

void clearIntMatrixRec(IntMatrixRec& m) {
    m = makeIntMatrixRec(0, 0, 0, 0, 0, 0, 0, 0, 0);
}

void copyIntMatrixRec(const IntMatrixRec& source, IntMatrixRec& destination) {
    destination = source;
}

ColorRec makeColorRec(float red, float green, float blue, float alpha) {
    auto clamp01 = [](float c) { return c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c); };
    return ColorRec{clamp01(red), clamp01(green), clamp01(blue), alpha};
}

RangeRec makeRangeRec(double minimum, double maximum) {
    return RangeRec{minimum, maximum};
}

ReflectivityRec makeReflectivityRec(double ambient, double diffuse, double specular, std::int32_t focus) {
    return ReflectivityRec{ambient, diffuse, specular, focus};
}

// --- vector arithmetic and tests --------------------------------------------------------------

namespace {

double dot(const VectorRec& a, const VectorRec& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

VectorRec cross(const VectorRec& a, const VectorRec& b) {
    return makeVectorRec(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// The nearest integer: the truncated value, one step away from zero when the
// truncated fraction is half or more.
double nearestInteger(double x) {
    double n = std::trunc(x);
    if (std::fabs(x - n) >= 0.5) n += x < 0.0 ? -1.0 : 1.0;
    return n;
}

} // namespace

double vectorRecLength(const VectorRec& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

bool isIntegralVectorRec(const VectorRec& v) {
    const double tolerance = static_cast<double>(1.0e-6f);
    for (double c : v.xyz)
        if (!(std::fabs(c - nearestInteger(c)) <= tolerance)) return false;
    return true;
}

void wrapVectorRecIntoCell(VectorRec& result, const VectorRec& v) {
    result = makeVectorRec(wrapFraction(v.x), wrapFraction(v.y), wrapFraction(v.z));
}

bool samePositionInLattice(const VectorRec& a, const VectorRec& b, double tolerance) {
    for (int k = 0; k < 3; ++k) {
        double d = a.xyz[k] - b.xyz[k];
        d -= std::round(d);
        if (!(std::fabs(d) < tolerance)) return false;
    }
    return true;
}

bool intVectorRecsOpposite(const IntVectorRec& a, const IntVectorRec& b) {
    // In 64 bits so that extreme indices cannot overflow.
    return std::int64_t{a.h} + b.h == 0 && std::int64_t{a.k} + b.k == 0 && std::int64_t{a.l} + b.l == 0;
}

IntVectorRec preferredMillerIndices(const IntVectorRec& p, const IntVectorRec& q) {
    auto zeros = [](const IntVectorRec& v) { return (v.h == 0) + (v.k == 0) + (v.l == 0); };
    auto absSum = [](const IntVectorRec& v) { return std::llabs(v.h) + std::llabs(v.k) + std::llabs(v.l); };
    auto negatives = [](const IntVectorRec& v) { return (v.h < 0) + (v.k < 0) + (v.l < 0); };
    if (zeros(p) != zeros(q)) return zeros(p) > zeros(q) ? p : q;
    if (absSum(p) != absSum(q)) return absSum(p) < absSum(q) ? p : q;
    if (std::llabs(p.h) != std::llabs(q.h)) return std::llabs(p.h) > std::llabs(q.h) ? p : q;
    if (std::llabs(p.k) != std::llabs(q.k)) return std::llabs(p.k) > std::llabs(q.k) ? p : q;
    if (negatives(p) != negatives(q)) return negatives(p) < negatives(q) ? p : q;
    if (p.h != q.h) return p.h > q.h ? p : q;
    if (p.k != q.k) return p.k > q.k ? p : q;
    if (p.l != q.l) return p.l > q.l ? p : q;
    return p;
}

double angleBetweenVectors(const VectorRec& a, const VectorRec& b) {
    double aa = dot(a, a);
    double bb = dot(b, b);
    if (!(aa > 0.0) || !(bb > 0.0)) return -999.9;
    double c = dot(a, b) / (std::sqrt(aa) * std::sqrt(bb));
    if (c <= -1.0) return 180.0;
    if (c >= 1.0) return 0.0;
    return std::acos(c) * kRadiansToDegrees;
}

double distanceFromPointToLine(const VectorRec& a, const VectorRec& b, const VectorRec& p) {
    VectorRec ab, ap;
    subtractVectorRecs(ab, b, a);
    subtractVectorRecs(ap, p, a);
    return vectorRecLength(cross(ab, ap)) / vectorRecLength(ab);
}

// --- metric-tensor geometry -------------------------------------------------------------------

void normalizeVectorForMetric(VectorRec& result, const VectorRec& v, const MatrixRec& g) {
    VectorRec gv;
    multiplyMatrixRecVector(gv, g, v);
    scaleVectorRec(result, v, 1.0 / std::sqrt(dot(v, gv)));
}

void negatedCrossProductForMetric(VectorRec& result, const VectorRec& u, const VectorRec& v,
                                  const MatrixRec& g) {
    VectorRec gu, gv;
    multiplyMatrixRecVector(gu, g, u);
    multiplyMatrixRecVector(gv, g, v);
    scaleVectorRec(result, cross(gu, gv), -1.0 / std::sqrt(matrixRecDeterminant(g)));
}

void planeNormalForVector(VectorRec& result, const VectorRec& hkl, const MatrixRec& g) {
    const VectorRec e1 = makeVectorRec(1, 0, 0), e2 = makeVectorRec(0, 1, 0), e3 = makeVectorRec(0, 0, 1);
    VectorRec n1, n2, n3;
    negatedCrossProductForMetric(n1, e2, e3, g);
    negatedCrossProductForMetric(n2, e3, e1, g);
    negatedCrossProductForMetric(n3, e1, e2, g);
    VectorRec n =
        makeVectorRec(hkl.h * n1.x + hkl.k * n2.x + hkl.l * n3.x, hkl.h * n1.y + hkl.k * n2.y + hkl.l * n3.y,
                      hkl.h * n1.z + hkl.k * n2.z + hkl.l * n3.z);
    if (dot(n, hkl) < 0.0) scaleVectorRec(n, n, -1.0);
    result = n;
}

void planeNormalForIndices(VectorRec& result, std::int32_t h, std::int32_t k, std::int32_t l,
                           const MatrixRec& g) {
    planeNormalForVector(result, makeVectorRec(h, k, l), g);
}

int cartesianMatrixForMetric(MatrixRec& result, const MatrixRec& g, const VectorRec& axis) {
    VectorRec minusAxis, n, gn, w, t;
    scaleVectorRec(minusAxis, axis, -1.0);
    normalizeVectorForMetric(n, minusAxis, g);
    multiplyMatrixRecVector(gn, g, n);
    // Perpendicular to n under G: w.(G n) = 0.
    if (std::fabs(gn.x) <= 1.0e-5)
        w = makeVectorRec(0.0, gn.z, -gn.y);
    else
        w = makeVectorRec(-gn.y, gn.x, 0.0);
    normalizeVectorForMetric(w, w, g);
    negatedCrossProductForMetric(t, n, w, g);
    // Columns: the frame's x, y and z axes in direct-lattice components.
    MatrixRec p = makeMatrixRec(t.x, w.x, n.x, t.y, w.y, n.y, t.z, w.z, n.z);
    return invertMatrixRec(p, result);
}

double angleBetweenPlaneAndDirection(const VectorRec& p, const VectorRec& d, const MatrixRec& g) {
    MatrixRec m;
    clearMatrixRec(m); // a metric without a frame leaves zero vectors: no angle
    cartesianMatrixForMetric(m, g, makeVectorRec(0, 0, 1));
    VectorRec mp, md;
    multiplyMatrixRecVector(mp, m, p);
    multiplyMatrixRecVector(md, m, d);
    return angleBetweenVectors(mp, md);
}

double angleBetweenPlanes(const VectorRec& hkl1, const VectorRec& hkl2, const MatrixRec& g) {
    VectorRec n1, n2;
    planeNormalForVector(n1, makeVectorRec(std::trunc(hkl1.h), std::trunc(hkl1.k), std::trunc(hkl1.l)), g);
    planeNormalForVector(n2, makeVectorRec(std::trunc(hkl2.h), std::trunc(hkl2.k), std::trunc(hkl2.l)), g);
    return angleBetweenPlaneAndDirection(n1, n2, g);
}

// --- 3x3 matrices -----------------------------------------------------------------------------

void scaleMatrixRec(MatrixRec& result, const MatrixRec& m, double s) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) result.m[i][j] = s * m.m[i][j];
}

void multiplyMatrixRecs(MatrixRec& result, const MatrixRec& a, const MatrixRec& b) {
    MatrixRec r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    result = r;
}

void transposeMatrixRec(MatrixRec& result, const MatrixRec& m) {
    MatrixRec r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = m.m[j][i];
    result = r;
}

double matrixRecDeterminant(const MatrixRec& m) {
    return m.m11 * (m.m22 * m.m33 - m.m23 * m.m32) - m.m12 * (m.m21 * m.m33 - m.m23 * m.m31) +
           m.m13 * (m.m21 * m.m32 - m.m22 * m.m31);
}

int invertMatrixRec(const MatrixRec& m, MatrixRec& result) {
    const double det = matrixRecDeterminant(m);
    if (det == 0.0 || std::isnan(det)) {
        std::fputs("Sorry, an illegal operation occurred: singular matrix\n", stderr);
        return 0;
    }
    // Transposed cofactors over the determinant.
    result = makeMatrixRec((m.m22 * m.m33 - m.m23 * m.m32) / det, (m.m13 * m.m32 - m.m12 * m.m33) / det,
                           (m.m12 * m.m23 - m.m13 * m.m22) / det, (m.m23 * m.m31 - m.m21 * m.m33) / det,
                           (m.m11 * m.m33 - m.m13 * m.m31) / det, (m.m13 * m.m21 - m.m11 * m.m23) / det,
                           (m.m21 * m.m32 - m.m22 * m.m31) / det, (m.m12 * m.m31 - m.m11 * m.m32) / det,
                           (m.m11 * m.m22 - m.m12 * m.m21) / det);
    return 1;
}

bool isZeroMatrixRec(const MatrixRec& m) {
    double sum = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) sum += std::fabs(m.m[i][j]);
    return sum < 1.0e-6;
}

void multiplyIntMatrixRecs(IntMatrixRec& result, const IntMatrixRec& a, const IntMatrixRec& b) {
    IntMatrixRec r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(a.m[i][0]) * static_cast<std::uint32_t>(b.m[0][j]) +
                static_cast<std::uint32_t>(a.m[i][1]) * static_cast<std::uint32_t>(b.m[1][j]) +
                static_cast<std::uint32_t>(a.m[i][2]) * static_cast<std::uint32_t>(b.m[2][j]));
    result = r;
}

bool intMatrixRecsEqual(const IntMatrixRec& a, const IntMatrixRec& b) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (a.m[i][j] != b.m[i][j]) return false;
    return true;
}

bool isIdentityIntMatrixRec(const IntMatrixRec& m) {
    IntMatrixRec identity;
    identityIntMatrixRec(identity);
    return intMatrixRecsEqual(m, identity);
}

bool isInversionIntMatrixRec(const IntMatrixRec& m) {
    return intMatrixRecsEqual(m, makeIntMatrixRec(-1, 0, 0, 0, -1, 0, 0, 0, -1));
}

namespace {
inline void rotate(double& x, double& y, double s, double tau) {
    const double g = x, h = y;
    x = g - s * (h + g * tau);
    y = h + s * (g - h * tau);
}
} // namespace

namespace {

// The Jacobi sweeps; the eigenvectors are gathered only when asked for (the
// values do not depend on them).
template <bool kVectors>
int jacobiEigenSystem(const MatrixRec& m, std::span<double, 3> values, MatrixRec* vectors) {
    constexpr int n = 3;
    double a[n][n];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) a[i][j] = m.m[i][j];
    double v[n][n] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double d[n], b[n], z[n];
    for (int i = 0; i < n; ++i) {
        b[i] = d[i] = a[i][i];
        z[i] = 0.0;
    }
    auto finish = [&](int converged) {
        for (int i = 0; i < n; ++i) {
            values[i] = d[i];
            if constexpr (kVectors)
                for (int j = 0; j < n; ++j) vectors->m[i][j] = v[i][j];
        }
        return converged;
    };
    for (int sweep = 1; sweep <= 50; ++sweep) {
        double sum = 0.0;
        for (int p = 0; p < n - 1; ++p)
            for (int q = p + 1; q < n; ++q) sum += std::fabs(a[p][q]);
        if (sum == 0.0) return finish(1);
        const double threshold = sweep < 4 ? 0.2 * sum / (n * n) : 0.0;
        for (int p = 0; p < n - 1; ++p) {
            for (int q = p + 1; q < n; ++q) {
                const double g = 100.0 * std::fabs(a[p][q]);
                if (sweep > 4 && std::fabs(d[p]) + g == std::fabs(d[p]) &&
                    std::fabs(d[q]) + g == std::fabs(d[q])) {
                    a[p][q] = 0.0;
                } else if (std::fabs(a[p][q]) > threshold) {
                    double h = d[q] - d[p];
                    double t;
                    if (std::fabs(h) + g == std::fabs(h)) {
                        t = a[p][q] / h;
                    } else {
                        const double theta = 0.5 * h / a[p][q];
                        t = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
                        if (theta < 0.0) t = -t;
                    }
                    const double c = 1.0 / std::sqrt(1.0 + t * t);
                    const double s = t * c;
                    const double tau = s / (1.0 + c);
                    h = t * a[p][q];
                    z[p] -= h;
                    z[q] += h;
                    d[p] -= h;
                    d[q] += h;
                    a[p][q] = 0.0;
                    for (int j = 0; j < p; ++j) rotate(a[j][p], a[j][q], s, tau);
                    for (int j = p + 1; j < q; ++j) rotate(a[p][j], a[j][q], s, tau);
                    for (int j = q + 1; j < n; ++j) rotate(a[p][j], a[q][j], s, tau);
                    if constexpr (kVectors)
                        for (int j = 0; j < n; ++j) rotate(v[j][p], v[j][q], s, tau);
                }
            }
        }
        for (int i = 0; i < n; ++i) {
            b[i] += z[i];
            d[i] = b[i];
            z[i] = 0.0;
        }
    }
    std::fputs("Too many iterations in routine jacobi\n", stderr);
    return finish(0);
}

} // namespace

int symmetricMatrixEigenSystem(const MatrixRec& m, std::span<double, 3> values, MatrixRec& vectors) {
    return jacobiEigenSystem<true>(m, values, &vectors);
}

int symmetricMatrixEigenvalues(const MatrixRec& m, std::span<double, 3> values) {
    return jacobiEigenSystem<false>(m, values, nullptr);
}

std::string matrixRecDescription(const MatrixRec* m) {
    if (!m) return "NULL matrix";
    return platform::format("[ %16.8f %16.8f %16.8f ]\n[ %16.8f %16.8f %16.8f ]\n[ %16.8f %16.8f %16.8f ]",
                            m->m11, m->m12, m->m13, m->m21, m->m22, m->m23, m->m31, m->m32, m->m33);
}

// --- colours, keyed archives and fraction text ------------------------------------------------

ColorRec colorRecFromColor(const std::optional<platform::Color>& color) {
    if (!color) return ColorRec{0.0, 0.0, 0.0, 1.0};
    // platform::Color already holds device RGB components.
    return makeColorRec(static_cast<float>(color->red), static_cast<float>(color->green),
                        static_cast<float>(color->blue), static_cast<float>(color->alpha));
}

platform::Color colorFromColorRec(const ColorRec& c) {
    return platform::Color{c.red, c.green, c.blue, c.alpha};
}

void encodeVectorRecForKey(platform::KeyedArchiver& coder, const std::string& key, const VectorRec& v) {
    coder.encodeDouble(key + ".x", v.x);
    coder.encodeDouble(key + ".y", v.y);
    coder.encodeDouble(key + ".z", v.z);
}

VectorRec decodeVectorRecForKey(const platform::KeyedUnarchiver& coder, const std::string& key) {
    return makeVectorRec(coder.decodeDouble(key + ".x"), coder.decodeDouble(key + ".y"),
                         coder.decodeDouble(key + ".z"));
}

std::string vulgarFractionStringForValue(double f) {
    struct Glyph {
        long thousandths;
        const char* text;
    };
    static constexpr Glyph kGlyphs[] = {
        {83, "¹⁄₁₂"}, {111, "¹⁄₉"}, {125, "⅛"},    {167, "⅙"}, {200, "⅕"},    {222, "²⁄₉"},
        {250, "¼"},   {333, "⅓"},   {375, "⅜"},    {400, "⅖"}, {417, "⁵⁄₁₂"}, {444, "⁴⁄₉"},
        {500, "½"},   {555, "⁵⁄₉"}, {583, "⁷⁄₁₂"}, {600, "⅗"}, {625, "⅝"},    {667, "⅔"},
        {750, "¾"},   {777, "⁷⁄₉"}, {833, "⅚"},    {875, "⅞"}, {888, "⁸⁄₉"},  {917, "¹¹⁄₁₂"},
    };
    if (std::fabs(f) < 1.0) {
        const long thousandths = std::lround(1000.0 * f);
        for (const Glyph& g : kGlyphs)
            if (g.thousandths == thousandths) return g.text;
    }
    return fractionTextForValue(f);
}
