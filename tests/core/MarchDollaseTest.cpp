// March–Dollase weights: the function's values by hand, its average over
// crystallite orientations, and the sum over a family of planes.
#include "core/MarchDollase.h"

#include "core/VectorRoutines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kHalfPi = 1.5707963267948966;

TEST(MarchDollase, RAndTheFunctionByHand) {
    EXPECT_DOUBLE_EQ(velmora::marchDollaseR(1, 0.3), 0.7);
    EXPECT_DOUBLE_EQ(velmora::marchDollaseR(2, 0.3), 1.0 / 0.7);
    EXPECT_DOUBLE_EQ(velmora::marchDollaseR(1, 2.0), 1e-4);
    // P(0) = r⁻³ along the axis, P(π/2) = r^(3/2) across it, 1 without texture.
    for (const double r : {0.7, 1.0 / 0.7}) {
        EXPECT_NEAR(velmora::marchDollaseFunction(r, 0.0), 1.0 / (r * r * r), 1e-12);
        EXPECT_NEAR(velmora::marchDollaseFunction(r, kHalfPi), std::pow(r, 1.5), 1e-12);
    }
    EXPECT_DOUBLE_EQ(velmora::marchDollaseFunction(1.0, 0.4), 1.0);
}

TEST(MarchDollase, NormalisedWeightAveragesToOneOverOrientations) {
    // Crystallite orientations are uniform over the sphere, so α has the density
    // sin α on [0, π/2]; with u = cos α the average is ∫₀¹ N·P du, which is 1
    // by hand for every r. Plates and needles of both types, by the midpoint rule.
    for (const int type : {1, 2}) {
        for (const double amount : {0.1, 0.3, 0.6}) {
            const double r = velmora::marchDollaseR(type, amount);
            const double norm = velmora::marchDollaseNormalisation(r);
            const int n = 200000;
            double mean = 0.0;
            for (int i = 0; i < n; ++i)
                mean += velmora::marchDollaseFunction(r, std::acos((i + 0.5) / n)) / n;
            EXPECT_NEAR(norm * mean, 1.0, 1e-8) << "type " << type << " amount " << amount;
        }
    }
}

TEST(MarchDollase, SumOverACubicFamilyByHand) {
    // {100} of a cubic cell with the axis along c: two planes at 0°, four at
    // 90°, so the sum is 2 r⁻³ + 4 r^(3/2), with the axis as the plane (001) or
    // as the direction [001]. Planes of another d are not counted.
    const double a = 4.0;
    const MatrixRec g = makeMatrixRec(a * a, 0, 0, 0, a * a, 0, 0, 0, a * a);
    const MatrixRec gStar = makeMatrixRec(1 / (a * a), 0, 0, 0, 1 / (a * a), 0, 0, 0, 1 / (a * a));
    const std::vector<IntVectorRec> planes = {makeIntVectorRec(1, 0, 0), makeIntVectorRec(-1, 0, 0),
                                              makeIntVectorRec(0, 1, 0), makeIntVectorRec(0, -1, 0),
                                              makeIntVectorRec(0, 0, 1), makeIntVectorRec(0, 0, -1),
                                              makeIntVectorRec(1, 1, 0)};
    for (const double r : {0.7, 1.0 / 0.7}) {
        const double expected = 2.0 / (r * r * r) + 4.0 * std::pow(r, 1.5);
        for (const bool direction : {false, true})
            EXPECT_NEAR(velmora::marchDollaseSum(planes, a, r, makeVectorRec(0, 0, 1), direction, g, gStar),
                        expected, 1e-9 * expected)
                << r << " " << direction;
    }
}

} // namespace
