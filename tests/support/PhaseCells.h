// Phases for the derivative tests: the engine's phase record with a given
// scale and cell, and d(hkl) through the reciprocal cell, a second way to the
// d-spacing apart from the metric-tensor inverse of the code under test.
#pragma once

#include "refinement/engine/ProfileDerivatives.h"
#include "refinement/engine/VLRefinementCrystal.h"

#include <cmath>

namespace velmora::test {

inline VLRefinementCrystal refinementPhase(const RefinementPhaseCell& c) {
    VLRefinementCrystal x;
    x.scale = c.scale;
    x.a = c.a;
    x.b = c.b;
    x.c = c.c;
    x.alpha = c.alpha;
    x.beta = c.beta;
    x.gamma = c.gamma;
    refinementReciprocalCell(x);
    return x;
}

inline double referenceDSpacing(const RefinementPhaseCell& c, int h, int k, int l) {
    const double degree = 3.14159265358979323846 / 180.0;
    const double ca = std::cos(c.alpha * degree), cb = std::cos(c.beta * degree),
                 cg = std::cos(c.gamma * degree);
    const double sa = std::sin(c.alpha * degree), sb = std::sin(c.beta * degree),
                 sg = std::sin(c.gamma * degree);
    const double V = c.a * c.b * c.c * std::sqrt(1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg);
    const double as = c.b * c.c * sa / V, bs = c.a * c.c * sb / V, cs = c.a * c.b * sg / V;
    const double cas = (cb * cg - ca) / (sb * sg), cbs = (ca * cg - cb) / (sa * sg),
                 cgs = (ca * cb - cg) / (sa * sb);
    return 1.0 / std::sqrt(h * h * as * as + k * k * bs * bs + l * l * cs * cs + 2.0 * h * k * as * bs * cgs +
                           2.0 * h * l * as * cs * cbs + 2.0 * k * l * bs * cs * cas);
}

} // namespace velmora::test
