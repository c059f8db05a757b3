#include "core/MarchDollase.h"

#include "core/VectorRoutines.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

constexpr double kSameDSpacing = 1e-5;

double dSpacingFromReciprocalMetric(const MatrixRec& g, int h, int k, int l) {
    const double q = h * h * g.m11 + k * k * g.m22 + l * l * g.m33 + 2.0 * h * k * g.m12 +
                     2.0 * h * l * g.m13 + 2.0 * k * l * g.m23;
    return 1.0 / std::sqrt(q);
}

} // namespace

double marchDollaseR(int type, double amount) {
    const double r = std::max(1e-4, 1.0 - amount);
    return type == 1 ? r : 1.0 / r;
}

double marchDollaseFunction(double r, double alpha) {
    const double c = std::cos(alpha), s = std::sin(alpha);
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
        if (alpha > 90.0) alpha = 180.0 - alpha;
        sum += marchDollaseFunction(r, alpha * kDegreesToRadians);
    }
    return sum;
}

} // namespace velmora
