/*
 * Checks 3×3 matrix arithmetic, eigenvalues and metric-tensor geometry against hand values and
 * textbook crystallography. Unit cells are turned into a direct metric G and, by separate closed
 * formulas, into a reciprocal metric G* and a volume. The geometry routines receive only G, so
 * agreement with G* is an independent check that no shared inversion error can hide. Several cases
 * pass the same matrix as operand and result, which the routines must support.
 */
#include "core/SymmetricEigenvalues.h"
#include "core/VectorRoutines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Cells are given in degrees, the standard functions take radians. The cosine of 90° comes out
// near 6e-17, not exactly zero, so metrics of right-angled cells carry tiny residues.
double rad(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

// Angles are in degrees, with alpha between b and c, beta between a and c, and gamma between a and
// b.
struct Cell {
    double a, b, c, alpha, beta, gamma;
};

// Each element is the dot product of two cell edges. The off-diagonal arguments go in the order
// 23, 13, 12, so alpha comes first; for the hexagonal cell the 12 element is 3 · 3 · cos 120° =
// −4.5.
MatrixRec directMetric(const Cell& x) {
    return makeSymmetricMatrixRec(x.a * x.a, x.b * x.b, x.c * x.c, x.b * x.c * std::cos(rad(x.alpha)),
                                  x.a * x.c * std::cos(rad(x.beta)), x.a * x.b * std::cos(rad(x.gamma)));
}

// Equals the square root of the determinant of G. The hexagonal cell gives 45 · √0.75 ≈ 38.97. The
// angles must be able to form a real cell, or the root is of a negative number.
double cellVolume(const Cell& x) {
    double ca = std::cos(rad(x.alpha)), cb = std::cos(rad(x.beta)), cg = std::cos(rad(x.gamma));
    return x.a * x.b * x.c * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
}

// The reciprocal metric from the textbook reciprocal-cell formulas, independent
// of any matrix inversion.
MatrixRec reciprocalMetric(const Cell& x) {
    double v = cellVolume(x);
    double sa = std::sin(rad(x.alpha)), sb = std::sin(rad(x.beta)), sg = std::sin(rad(x.gamma));
    double ca = std::cos(rad(x.alpha)), cb = std::cos(rad(x.beta)), cg = std::cos(rad(x.gamma));
    double as = x.b * x.c * sa / v, bs = x.a * x.c * sb / v, cs = x.a * x.b * sg / v;
    // Cosines of the reciprocal angles. For the hexagonal cell the last is (0 + 0.5) / 1, so 120°
    // between a and b becomes 60° between a* and b*.
    double cas = (cb * cg - ca) / (sb * sg), cbs = (ca * cg - cb) / (sa * sg),
           cgs = (ca * cb - cg) / (sa * sb);
    return makeSymmetricMatrixRec(as * as, bs * bs, cs * cs, bs * cs * cas, as * cs * cbs, as * bs * cgs);
}

// All lengths and angles differ, so exchanged axes or indices change the result; the hexagonal
// cell could hide a swap of a and b.
const Cell kTriclinic{5.1, 6.3, 7.7, 81.0, 97.5, 104.2};
const Cell kHexagonal{3.0, 3.0, 5.0, 90.0, 90.0, 120.0};

// The tolerance is absolute, and 0 demands equal values.
void expectNear(const VectorRec& a, const VectorRec& b, double tol) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a.xyz[i], b.xyz[i], tol) << "component " << i;
}

// The tolerance is absolute here too, so callers with large elements scale it by the size of their
// data.
void expectNear(const MatrixRec& a, const MatrixRec& b, double tol) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << "element " << i << j;
}

MatrixRec identity() {
    MatrixRec m;
    identityMatrixRec(m);
    return m;
}

} // namespace

TEST(MatrixRoutines, ProductsTransposeAndDeterminant) {
    MatrixRec a = makeMatrixRec(1, 2, 3, 4, 5, 6, 7, 8, 10), b = makeMatrixRec(0, 1, 0, -1, 0, 0, 0, 0, 2), r;
    // The first row is (1, 2, 3) · b = (−2, 1, 6). Small integers are exact in floating point,
    // hence the zero tolerance.
    multiplyMatrixRecs(r, a, b);
    expectNear(r, makeMatrixRec(-2, 1, 6, -5, 4, 12, -8, 7, 20), 0);
    // Writing −2 straight into the first element would lose the 1 needed for the second, so the
    // product has to be finished before the operand is overwritten.
    multiplyMatrixRecs(a, a, b); // result may be an operand
    expectNear(a, r, 0);
    transposeMatrixRec(r, r);
    expectNear(r, makeMatrixRec(-2, -5, -8, 1, 4, 7, 6, 12, 20), 0);
    scaleMatrixRec(r, b, -0.5);
    expectNear(r, makeMatrixRec(0, -0.5, 0, 0.5, 0, 0, 0, 0, -1), 0);
    VectorRec v;
    multiplyMatrixRecVector(v, makeMatrixRec(1, 2, 3, 4, 5, 6, 7, 8, 10), makeVectorRec(1, -1, 2));
    EXPECT_TRUE(vectorRecsEqual(v, makeVectorRec(5, 11, 19)));

    EXPECT_EQ(matrixRecDeterminant(makeMatrixRec(2, -1, 0, -1, 2, -1, 0, -1, 2)), 4.0);
    EXPECT_EQ(matrixRecDeterminant(makeMatrixRec(1, 2, 3, 4, 5, 6, 7, 8, 10)), -3.0);
    // Elements count as zero within a tolerance: ±1e-7 passes, while a single 1.1e-6 is enough to
    // fail.
    EXPECT_TRUE(isZeroMatrixRec(makeMatrixRec(1e-7, -1e-7, 1e-7, -1e-7, 1e-7, -1e-7, 1e-7, -1e-7, 1e-7)));
    EXPECT_FALSE(isZeroMatrixRec(makeMatrixRec(0, 0, 0, 0, 1.1e-6, 0, 0, 0, 0)));
}

TEST(MatrixRoutines, InversionAndItsFailure) {
    MatrixRec a = makeMatrixRec(4, -2, 1, 3, 6, -4, 2, 1, 8), inv, product;
    ASSERT_EQ(invertMatrixRec(a, inv), 1);
    multiplyMatrixRecs(product, a, inv);
    expectNear(product, identity(), 1e-14);
    multiplyMatrixRecs(product, inv, a);
    expectNear(product, identity(), 1e-14);

    // The nines reveal any partial write, since a failed inversion must leave its output as it
    // was.
    MatrixRec untouched = makeMatrixRec(9, 9, 9, 9, 9, 9, 9, 9, 9), out = untouched;
    testing::internal::CaptureStderr();
    EXPECT_EQ(invertMatrixRec(makeMatrixRec(1, 2, 3, 0, 0, 0, 4, 5, 6), out), 0);
    // A NaN determinant is not equal to zero, so a plain comparison with zero would let it
    // through; it must be reported as singular as well.
    EXPECT_EQ(invertMatrixRec(makeMatrixRec(1, 2, 3, 4, 5, 6, std::nan(""), 0, 0), out), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Sorry, an illegal operation occurred: singular matrix\n"
              "Sorry, an illegal operation occurred: singular matrix\n");
    expectNear(out, untouched, 0);
    // No tolerance: a tiny but non-zero determinant still inverts.
    EXPECT_EQ(invertMatrixRec(makeMatrixRec(1e-9, 0, 0, 0, 1e-9, 0, 0, 0, 1e-9), out), 1);
    // The determinant is only 1e-27 and the elements are small enough to pass the zero-matrix test
    // above, yet the inverse must be computed.
    EXPECT_DOUBLE_EQ(out.m11, 1e9);
}

TEST(MatrixRoutines, IntegerMatrices) {
    IntMatrixRec threefold = makeIntMatrixRec(0, -1, 0, 1, -1, 0, 0, 0, 1), r, id;
    identityIntMatrixRec(id);
    // Applying a threefold rotation twice gives its inverse, and a third time the identity.
    multiplyIntMatrixRecs(r, threefold, threefold);
    EXPECT_TRUE(intMatrixRecsEqual(r, makeIntMatrixRec(-1, 1, 0, -1, 0, 0, 0, 0, 1)));
    // The result is also the left operand, so the integer product must cope with overlap as well.
    multiplyIntMatrixRecs(r, r, threefold); // the cube is the identity
    EXPECT_TRUE(isIdentityIntMatrixRec(r));
    EXPECT_FALSE(isIdentityIntMatrixRec(threefold));
    EXPECT_TRUE(isInversionIntMatrixRec(makeIntMatrixRec(-1, 0, 0, 0, -1, 0, 0, 0, -1)));
    EXPECT_FALSE(isInversionIntMatrixRec(id));
    VectorRec v;
    // The integer rotation acts on fractional coordinates: (0.25, 0.5, 0.75) goes to (−0.5, 0.25 −
    // 0.5, 0.75).
    multiplyIntMatrixRecVector(v, threefold, makeVectorRec(0.25, 0.5, 0.75));
    EXPECT_TRUE(vectorRecsEqual(v, makeVectorRec(-0.5, -0.25, 0.75)));
}

TEST(MatrixRoutines, EigenSystemOfDiagonalMatrixIsUnchanged) {
    double values[3];
    MatrixRec vectors;
    // With no off-diagonal elements to remove, the values stay in diagonal order. They are not
    // sorted, so a caller that needs an order must sort them.
    EXPECT_EQ(symmetricMatrixEigenSystem(makeSymmetricMatrixRec(3, -1, 2, 0, 0, 0), values, vectors), 1);
    EXPECT_EQ(values[0], 3);
    EXPECT_EQ(values[1], -1);
    EXPECT_EQ(values[2], 2);
    expectNear(vectors, identity(), 0);
}

TEST(MatrixRoutines, EigenSystemReconstructsTheMatrix) {
    const MatrixRec cases[] = {
        makeSymmetricMatrixRec(2, 2, 2, -1, 0, -1), // eigenvalues 2 - sqrt2, 2, 2 + sqrt2
        makeSymmetricMatrixRec(0.012, 0.009, 0.021, 0.001, -0.003, 0.0025), // a displacement tensor
        makeSymmetricMatrixRec(1, 1, 1, 1, 1, 1),                           // degenerate: 3, 0, 0
        makeSymmetricMatrixRec(1e4, 1e-3, 5, 0.3, 20, -7),
    };
    for (const MatrixRec& m : cases) {
        double values[3];
        MatrixRec vectors;
        ASSERT_EQ(symmetricMatrixEigenSystem(m, values, vectors), 1);
        // Makes the tolerance follow the size of the matrix; the tiny addend keeps it above zero
        // if the diagonal is all zeros.
        double scale = std::fabs(m.m11) + std::fabs(m.m22) + std::fabs(m.m33) + 1e-300;
        for (int j = 0; j < 3; ++j) {
            // Eigenvectors are the columns of the result, so vector j takes element j from each
            // row and must satisfy M·v = λ·v.
            VectorRec v = makeVectorRec(vectors.m[0][j], vectors.m[1][j], vectors.m[2][j]), av, lv;
            multiplyMatrixRecVector(av, m, v);
            scaleVectorRec(lv, v, values[j]);
            expectNear(av, lv, 1e-13 * scale);
        }
        MatrixRec vt, vtv;
        // The vectors must be orthonormal even for the degenerate case, where a repeated
        // eigenvalue leaves their direction open.
        transposeMatrixRec(vt, vectors);
        multiplyMatrixRecs(vtv, vt, vectors);
        expectNear(vtv, identity(), 1e-14);
        // The eigenvalues must add up to the trace, which catches a value that is missing or
        // counted twice.
        EXPECT_NEAR(values[0] + values[1] + values[2], m.m11 + m.m22 + m.m33, 1e-13 * scale);
    }
    double values[3];
    MatrixRec vectors;
    symmetricMatrixEigenSystem(cases[0], values, vectors);
    // Sorting is needed before comparing by position, because the eigenvalues come in no promised
    // order.
    std::sort(values, values + 3);
    EXPECT_NEAR(values[0], 2 - std::sqrt(2.0), 1e-15);
    EXPECT_NEAR(values[1], 2, 1e-15);
    EXPECT_NEAR(values[2], 2 + std::sqrt(2.0), 1e-15);
}

TEST(MatrixRoutines, EigenvaluesAloneAreThoseOfTheEigenSystem) {
    const MatrixRec cases[] = {
        makeSymmetricMatrixRec(2, 2, 2, -1, 0, -1),
        makeSymmetricMatrixRec(0.012, 0.009, 0.021, 0.001, -0.003, 0.0025),
        makeSymmetricMatrixRec(1, 1, 1, 1, 1, 1),
        makeSymmetricMatrixRec(1e4, 1e-3, 5, 0.3, 20, -7),
        makeSymmetricMatrixRec(3, -1, 2, 0, 0, 0),
        makeSymmetricMatrixRec(0.0150, 0.0170, 0.0140, -0.0010, 0.0030, 0.0005),
    };
    for (const MatrixRec& m : cases) {
        double system[3], alone[3];
        MatrixRec vectors;
        // Both the return codes and the values are compared exactly, so the two routines must keep
        // the same arithmetic and the same order of values; a faster but differently rounded
        // method would fail here.
        EXPECT_EQ(symmetricMatrixEigenvalues(m, alone), symmetricMatrixEigenSystem(m, system, vectors));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(alone[i], system[i]);
    }
}

TEST(MatrixRoutines, EigenSystemReadsOnlyTheUpperTriangle) {
    // The zeros below this diagonal contradict the symmetric matrix in the next line, so reading
    // any of them would make the two results differ.
    MatrixRec upper = makeMatrixRec(4, 1, 2, 0, 3, -1, 0, 0, 5);
    MatrixRec full = makeSymmetricMatrixRec(4, 3, 5, -1, 2, 1);
    double v1[3], v2[3];
    MatrixRec e1, e2;
    symmetricMatrixEigenSystem(upper, v1, e1);
    symmetricMatrixEigenSystem(full, v2, e2);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v1[i], v2[i]);
    expectNear(e1, e2, 0);
}

TEST(MatrixRoutines, EigenSystemWithoutConvergenceSaysSo) {
    double values[3];
    MatrixRec vectors;
    testing::internal::CaptureStderr();
    // A NaN off the diagonal never shrinks to zero, so the iteration limit has to end the loop;
    // the result is then 0 with a message.
    EXPECT_EQ(
        symmetricMatrixEigenSystem(makeSymmetricMatrixRec(1, 2, 3, std::nan(""), 0, 0), values, vectors), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Too many iterations in routine jacobi\n");
}

TEST(MatrixRoutines, Description) {
    EXPECT_EQ(matrixRecDescription(nullptr), "NULL matrix");
    // Numbers are right-aligned with eight decimals. −1e-9 rounds to zero but keeps its minus
    // sign, and the last row has no trailing newline.
    MatrixRec m = makeMatrixRec(1, -0.5, 0, 0, 123456.125, 0, 0, 0, -1e-9);
    EXPECT_EQ(matrixRecDescription(&m), "[       1.00000000      -0.50000000       0.00000000 ]\n"
                                        "[       0.00000000  123456.12500000       0.00000000 ]\n"
                                        "[       0.00000000       0.00000000      -0.00000000 ]");
}

TEST(MetricGeometry, NormalizeAndCrossProduct) {
    MatrixRec g = directMetric(kTriclinic);
    VectorRec n;
    // Unit length is measured with the metric, n·G·n = 1, not as the plain sum of squared
    // components.
    normalizeVectorForMetric(n, makeVectorRec(1, 1, 0), g);
    VectorRec gn;
    multiplyMatrixRecVector(gn, g, n);
    EXPECT_NEAR(n.x * gn.x + n.y * gn.y + n.z * gn.z, 1.0, 1e-14);

    // -(a x b) is -V c* = -V G* (0, 0, 1) in direct-lattice components.
    VectorRec c;
    negatedCrossProductForMetric(c, makeVectorRec(1, 0, 0), makeVectorRec(0, 1, 0), g);
    MatrixRec gs = reciprocalMetric(kTriclinic);
    double v = cellVolume(kTriclinic);
    expectNear(c, makeVectorRec(-v * gs.m13, -v * gs.m23, -v * gs.m33), 1e-12);
}

TEST(MetricGeometry, PlaneNormalsAreVolumeTimesReciprocalVectors) {
    MatrixRec cubic = makeSymmetricMatrixRec(4, 4, 4, 0, 0, 0);
    VectorRec n;
    // With a = 2 the volume is 8 and G* is 1/4 on the diagonal, so the normal is 8 · 1/4 = 2 along
    // x.
    planeNormalForIndices(n, 1, 0, 0, cubic);
    expectNear(n, makeVectorRec(2, 0, 0), 1e-15);
    planeNormalForIndices(n, 0, 0, 0, cubic);
    EXPECT_TRUE(vectorRecsEqual(n, zeroVectorRec()));

    for (const Cell& cell : {kTriclinic, kHexagonal}) {
        MatrixRec g = directMetric(cell), gs = reciprocalMetric(cell);
        double v = cellVolume(cell);
        // A zero index means the plane never cuts that axis, and a negative one moves the cut to
        // the other side; these indices cover both cases.
        const VectorRec hkls[] = {makeVectorRec(1, 0, 0), makeVectorRec(1, -2, 3), makeVectorRec(-1, -1, -4),
                                  makeVectorRec(0, 3, -1)};
        for (const VectorRec& hkl : hkls) {
            VectorRec expected, normal;
            multiplyMatrixRecVector(expected, gs, hkl);
            // The expected normal is V·G*·h, so its length grows with the cell volume, and the
            // tolerance below grows with it.
            scaleVectorRec(expected, expected, v);
            planeNormalForVector(normal, hkl, g);
            expectNear(normal, expected, 1e-12 * v);
        }
    }
}

TEST(MetricGeometry, CartesianFrameReproducesTheMetric) {
    for (const Cell& cell : {kTriclinic, kHexagonal}) {
        MatrixRec g = directMetric(cell), m, mt, mtm;
        VectorRec axis = makeVectorRec(0.3, -1, 2);
        // The matrix M takes lattice components to Cartesian ones, so MᵀM must give back G
        // whatever reference axis fixes the orientation.
        ASSERT_EQ(cartesianMatrixForMetric(m, g, axis), 1);
        transposeMatrixRec(mt, m);
        multiplyMatrixRecs(mtm, mt, m);
        expectNear(mtm, g, 1e-12 * g.m33);
        EXPECT_NEAR(matrixRecDeterminant(m), cellVolume(cell), 1e-10); // right-handed
        // The frame's z axis points along minus the reference axis.
        VectorRec ma;
        multiplyMatrixRecVector(ma, m, axis);
        EXPECT_NEAR(ma.x, 0, 1e-12);
        EXPECT_NEAR(ma.y, 0, 1e-12);
        EXPECT_LT(ma.z, 0);
    }
    // A reference axis along a* whose G-image has no x part takes the other auxiliary vector.
    MatrixRec g = directMetric(kHexagonal), m;
    ASSERT_EQ(cartesianMatrixForMetric(m, g, makeVectorRec(0, 0, 1)), 1);
    MatrixRec mt, mtm;
    transposeMatrixRec(mt, m);
    multiplyMatrixRecs(mtm, mt, m);
    expectNear(mtm, g, 1e-12 * g.m33);
}

TEST(MetricGeometry, AnglesBetweenPlanesAndDirections) {
    MatrixRec cubic = makeSymmetricMatrixRec(16, 16, 16, 0, 0, 0);
    EXPECT_NEAR(angleBetweenPlanes(makeVectorRec(1, 0, 0), makeVectorRec(1, 1, 0), cubic), 45.0, 1e-9);
    EXPECT_NEAR(angleBetweenPlanes(makeVectorRec(1.9, 0, 0), makeVectorRec(0, -0.5, 1), cubic), 90.0, 1e-9);
    MatrixRec hex = directMetric(kHexagonal);
    // The planes enclose the reciprocal angle of 60°; using the direct metric by mistake would
    // give 120°.
    EXPECT_NEAR(angleBetweenPlanes(makeVectorRec(1, 0, 0), makeVectorRec(0, 1, 0), hex), 60.0, 1e-9);

    // Against the reciprocal metric: cos = h1.G*.h2 / (|h1| |h2|).
    MatrixRec g = directMetric(kTriclinic), gs = reciprocalMetric(kTriclinic);
    // Dot product of two plane-index vectors in reciprocal space, p·G*·q.
    auto rdot = [&](const VectorRec& p, const VectorRec& q) {
        VectorRec gq;
        multiplyMatrixRecVector(gq, gs, q);
        return p.x * gq.x + p.y * gq.y + p.z * gq.z;
    };
    VectorRec h1 = makeVectorRec(1, 2, 3), h2 = makeVectorRec(-2, 0, 1);
    double expected =
        std::acos(rdot(h1, h2) / std::sqrt(rdot(h1, h1) * rdot(h2, h2))) * 180 / std::numbers::pi;
    EXPECT_NEAR(angleBetweenPlanes(h1, h2, g), expected, 1e-8);

    // A plane normal is perpendicular to every direction lying in the plane (hu + kv + lw = 0)
    // and parallel to itself.
    VectorRec n;
    // The angle routine below takes the plane's normal in direct-lattice components, not its
    // indices, so the indices have to be converted first. Both directions lie in the plane (1, 2,
    // 3): 3 − 3 = 0 and −2 + 2 = 0.
    planeNormalForVector(n, h1, g);
    EXPECT_NEAR(angleBetweenPlaneAndDirection(n, makeVectorRec(3, 0, -1), g), 90.0, 1e-8);
    EXPECT_NEAR(angleBetweenPlaneAndDirection(n, makeVectorRec(-2, 1, 0), g), 90.0, 1e-8);
    // The looser tolerance is needed because the arccosine is steep near 1: a rounding error of
    // 1e-16 in the cosine already shifts the angle by about 8e-7 degrees.
    EXPECT_NEAR(angleBetweenPlaneAndDirection(n, n, g), 0.0, 1e-6);
    // The hexagonal c axis is normal to the basal plane.
    planeNormalForIndices(n, 0, 0, 1, hex);
    EXPECT_NEAR(angleBetweenPlaneAndDirection(n, makeVectorRec(0, 0, 1), hex), 0.0, 1e-6);

    // A singular metric gives no frame: the message, and no angle.
    testing::internal::CaptureStderr();
    MatrixRec zero;
    clearMatrixRec(zero);
    // −999.9 lies outside the range of real angles, so callers can tell failure from a result.
    EXPECT_EQ(angleBetweenPlaneAndDirection(makeVectorRec(1, 0, 0), makeVectorRec(0, 1, 0), zero), -999.9);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Sorry, an illegal operation occurred: singular matrix\n");
}
