#include "refinement/control/DisplacementMetric.h"

#include "core/Constants.h"

#include <cmath>

namespace {

struct Metric {
    double length[3];          // a, b, c
    double cosine[3][3];       // cosines of the angles between the axes
    double reciprocal[3];      // a*, b*, c*
    double reciprocalCos[3][3];
};

Metric metricOf(const DisplacementCell& cell) {
    const double toRad = velmora::kPi / 180.0;
    const double ca = std::cos(cell.alpha * toRad), cb = std::cos(cell.beta * toRad), cg = std::cos(cell.gamma * toRad);
    const double sa = std::sin(cell.alpha * toRad), sb = std::sin(cell.beta * toRad), sg = std::sin(cell.gamma * toRad);
    const double volume = cell.a * cell.b * cell.c * std::sqrt(1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg);
    Metric m{};
    m.length[0] = cell.a;
    m.length[1] = cell.b;
    m.length[2] = cell.c;
    m.cosine[0][0] = m.cosine[1][1] = m.cosine[2][2] = 1.0;
    m.cosine[1][2] = m.cosine[2][1] = ca;
    m.cosine[0][2] = m.cosine[2][0] = cb;
    m.cosine[0][1] = m.cosine[1][0] = cg;
    m.reciprocal[0] = cell.b * cell.c * sa / volume;
    m.reciprocal[1] = cell.a * cell.c * sb / volume;
    m.reciprocal[2] = cell.a * cell.b * sg / volume;
    m.reciprocalCos[0][0] = m.reciprocalCos[1][1] = m.reciprocalCos[2][2] = 1.0;
    m.reciprocalCos[1][2] = m.reciprocalCos[2][1] = (cb * cg - ca) / (sb * sg);
    m.reciprocalCos[0][2] = m.reciprocalCos[2][0] = (ca * cg - cb) / (sa * sg);
    m.reciprocalCos[0][1] = m.reciprocalCos[1][0] = (ca * cb - cg) / (sa * sb);
    return m;
}

} // namespace

double equivalentIsotropicDisplacement(const DisplacementCell& cell, const MatrixRec& u) {
    const Metric m = metricOf(cell);
    double sum = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            sum += u.m[i][j] * m.reciprocal[i] * m.reciprocal[j] * m.length[i] * m.length[j] * m.cosine[i][j];
    return sum / 3.0;
}

MatrixRec anisotropicDisplacementForIsotropic(const DisplacementCell& cell, double uIso) {
    const Metric m = metricOf(cell);
    MatrixRec u{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) u.m[i][j] = uIso * m.reciprocalCos[i][j];
    return u;
}
