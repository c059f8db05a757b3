/*
 * Weighs a reflexion by summing the March–Dollase function over its equivalent planes, and
 * differentiates that sum by the metric tensor. Both sums select planes with the same spacing
 * test, which must stay identical for value and derivative to agree. The value goes through angles
 * in degrees; the derivative works on cos²α from quadratic forms and needs no trigonometry.
 */
#include "core/MarchDollase.h"

#include "core/VectorRoutines.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

constexpr double kSameDSpacing = 1e-5;

double dSpacingFromReciprocalMetric(const MatrixRec& g, int h, int k, int l) {
    // This is 1/d²; cross terms count twice as the tensor is symmetric. With 0.04 on the diagonal
    // and 0 elsewhere, (200) gives 0.16 and d = 2.5.
    const double q = h * h * g.m11 + k * k * g.m22 + l * l * g.m33 + 2.0 * h * k * g.m12 +
                     2.0 * h * l * g.m13 + 2.0 * k * l * g.m23;
    return 1.0 / std::sqrt(q);
}

} // namespace

double marchDollaseR(int type, double amount) {
    // The floor keeps r positive when amount reaches 1, so 1/r stays finite. An amount of 0.2
    // gives 0.8 for type 1 and 1.25 otherwise.
    const double r = std::max(1e-4, 1.0 - amount);
    return type == 1 ? r : 1.0 / r;
}

double marchDollaseFunction(double r, double alpha) {
    const double c = std::cos(alpha), s = std::sin(alpha);
    // For r = 0.5 this runs from 8 at α = 0 down to about 0.35 at 90°.
    return std::pow(r * r * c * c + s * s / r, -1.5);
}

double marchDollaseNormalisation(double) {
    return 1.0;
}

double marchDollaseSum(std::span<const IntVectorRec> planes, double dSpacing, double r, const VectorRec& axis,
                       bool axisIsDirection, const MatrixRec& g, const MatrixRec& gStar) {
    double sum = 0.0;
    for (const IntVectorRec& p : planes) {
        if (std::fabs(dSpacingFromReciprocalMetric(gStar, p.h, p.k, p.l) - dSpacing) > kSameDSpacing)
            continue;
        double alpha;
        if (axisIsDirection) {
            VectorRec normal;
            planeNormalForIndices(normal, p.h, p.k, p.l, g);
            alpha = angleBetweenPlaneAndDirection(normal, axis, g);
        } else {
            alpha = angleBetweenPlanes(makeVectorRec(p.h, p.k, p.l), axis, g);
        }
        // A normal and its opposite describe the same plane, so 120° counts as 60°.
        if (alpha > 90.0) alpha = 180.0 - alpha;
        sum += marchDollaseFunction(r, alpha * kDegreesToRadians);
    }
    return sum;
}

namespace {

VectorRec times(const MatrixRec& m, const VectorRec& v) {
    VectorRec out;
    for (int i = 0; i < 3; ++i) out.xyz[i] = m.m[i][0] * v.x + m.m[i][1] * v.y + m.m[i][2] * v.z;
    return out;
}

double form(const VectorRec& u, const MatrixRec& m, const VectorRec& v) {
    double sum = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) sum += u.xyz[i] * m.m[i][j] * v.xyz[j];
    return sum;
}

double dot3(const VectorRec& u, const VectorRec& v) {
    return u.x * v.x + u.y * v.y + u.z * v.z;
}

} // namespace

void marchDollaseSumDerivatives(std::span<const IntVectorRec> planes, double dSpacing, double r,
                                const VectorRec& axis, bool axisIsDirection, const MatrixRec& g,
                                const MatrixRec& gStar, std::span<const MatrixRec> dG,
                                std::span<double> out) {
    const std::size_t n = std::min(dG.size(), out.size());
    // Cleared before the early return below, so an unusable axis yields zeros.
    for (std::size_t k = 0; k < n; ++k) out[k] = 0.0;
    // The axis as a direction u, or as plane indices whose normal is w = G*·u.
    const VectorRec u =
        axisIsDirection ? axis : makeVectorRec(std::trunc(axis.x), std::trunc(axis.y), std::trunc(axis.z));
    const VectorRec w = axisIsDirection ? u : times(gStar, u);
    const double axisNorm = axisIsDirection ? form(u, g, u) : dot3(u, w); // uᵀGu, or uᵀG*u
    // Plane indices such as (0.5, 0, 0) truncate to a zero axis, which has no angle to anything.
    if (!(axisNorm > 0.0)) return;
    const double slope = r * r - 1.0 / r; // ∂(r² cos²α + sin²α/r)/∂cos²α
    for (const IntVectorRec& p : planes) {
        if (std::fabs(dSpacingFromReciprocalMetric(gStar, p.h, p.k, p.l) - dSpacing) > kSameDSpacing)
            continue;
        const VectorRec h = makeVectorRec(p.h, p.k, p.l);
        // Kept because each ∂G then needs only quadratic forms in v, with no derivative of G*
        // built.
        const VectorRec v = times(gStar, h); // the plane's normal in direct coordinates
        const double q1 = dot3(h, v);        // hᵀG*h = 1/d²
        // cos α = q / √(q1·axisNorm): q = h·u for a direction, hᵀG*u for planes.
        const double q = dot3(h, w);
        const double cos2 = q * q / (q1 * axisNorm);
        const double base = r * r * cos2 + (1.0 - cos2) / r;
        // Chain rule through base. At r = 1 slope is 0 and the derivatives vanish, as P is then 1
        // at every angle.
        const double perCos2 = -1.5 * std::pow(base, -2.5) * slope;
        for (std::size_t k = 0; k < n; ++k) {
            // ∂(hᵀG*h) = −vᵀ ∂G v, and likewise for the axis; a direction's h·u does not change.
            const double dq1 = -form(v, dG[k], v);
            const double dAxis = axisIsDirection ? form(u, dG[k], u) : -form(w, dG[k], w);
            const double dq = axisIsDirection ? 0.0 : -form(v, dG[k], w);
            // Quotient rule on q²/(q1·axisNorm), arranged so that nothing divides by q, which is 0
            // for a plane at 90° to the axis. For a direction, ∂G = G gives −1 + 1 in the bracket:
            // even scaling changes no angle.
            const double dCos2 = 2.0 * q * dq / (q1 * axisNorm) - cos2 * (dq1 / q1 + dAxis / axisNorm);
            out[k] += perCos2 * dCos2;
        }
    }
}

} // namespace velmora
