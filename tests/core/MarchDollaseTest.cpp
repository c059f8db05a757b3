// March–Dollase weights: the function's values by hand, its average over
// crystallite orientations, and the sum over a family of planes.
#include "core/MarchDollase.h"

#include "core/VectorRoutines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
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

TEST(MarchDollase, ChangeWithTheMetricAgreesWithCentralDifferences) {
    // A triclinic metric moved along an arbitrary symmetric direction D:
    // G(t) = G + t·D and G*(t) = G(t)⁻¹. A plane and its opposite keep one d
    // under any metric, so both stay counted; the axis as a direction and as
    // plane indices, needles and plates.
    const MatrixRec g0 = makeMatrixRec(26.01, -3.1, 4.2, -3.1, 38.44, 2.7, 4.2, 2.7, 51.84);
    const MatrixRec dG = makeMatrixRec(1.3, -0.4, 0.7, -0.4, -0.9, 0.25, 0.7, 0.25, 2.1);
    auto metricAt = [&](double t, MatrixRec& g, MatrixRec& gStar) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) g.m[i][j] = g0.m[i][j] + t * dG.m[i][j];
        ASSERT_NE(invertMatrixRec(g, gStar), 0);
    };
    auto dOf = [](const MatrixRec& gStar, const IntVectorRec& p) {
        const VectorRec h = makeVectorRec(p.h, p.k, p.l);
        double q = 0.0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) q += h.xyz[i] * gStar.m[i][j] * h.xyz[j];
        return 1.0 / std::sqrt(q);
    };
    const std::vector<IntVectorRec> planes = {makeIntVectorRec(1, 2, -1), makeIntVectorRec(-1, -2, 1)};
    for (const bool direction : {true, false})
        for (const double r : {0.7, 1.0 / 0.7}) {
            SCOPED_TRACE(testing::Message() << (direction ? "direction" : "planes") << " r " << r);
            const VectorRec axis = makeVectorRec(1, 0, 2);
            auto sumAt = [&](double t) {
                MatrixRec g{}, gStar{};
                metricAt(t, g, gStar);
                return velmora::marchDollaseSum(planes, dOf(gStar, planes[0]), r, axis, direction, g, gStar);
            };
            MatrixRec g{}, gStar{};
            metricAt(0.0, g, gStar);
            double out[1] = {};
            velmora::marchDollaseSumDerivatives(planes, dOf(gStar, planes[0]), r, axis, direction, g, gStar,
                                                std::span<const MatrixRec>(&dG, 1), out);
            const double h = 1e-5;
            const double numeric = (sumAt(h) - sumAt(-h)) / (2.0 * h);
            EXPECT_GT(std::fabs(numeric), 1e-4);
            EXPECT_NEAR(out[0], numeric, 1e-8 * std::fabs(numeric));
        }
}
