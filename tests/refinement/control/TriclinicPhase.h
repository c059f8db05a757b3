// An engine phase of a given cell whose only operator is the identity, so
// every Uij of its sites is free; reciprocal cell and metric tensors made.
#pragma once

#include "refinement/engine/VLRefinementCrystal.h"

#include <memory>
#include <utility>

namespace velmora::test {

inline std::unique_ptr<VLRefinementCrystal> phaseWithCell(double a, double b, double c, double alpha, double beta,
                                                          double gamma) {
    auto x = std::make_unique<VLRefinementCrystal>();
    x->a = a;
    x->b = b;
    x->c = c;
    x->alpha = alpha;
    x->beta = beta;
    x->gamma = gamma;
    auto identity = std::make_unique<VLRefinementSymmetryOperator>();
    identity->rotation.m11 = identity->rotation.m22 = identity->rotation.m33 = 1;
    x->operators.push_back(std::move(identity));
    refinementReciprocalCell(*x);
    refinementMetricTensors(*x);
    return x;
}

} // namespace velmora::test
