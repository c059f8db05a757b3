/*
 * Checks one kind of quantity, an atomic displacement, in three forms: a single Uiso, a U tensor
 * on the crystal axes, and a beta tensor that already contains the reciprocal cell lengths. The
 * first tests tie the forms together: U is converted to beta and back, and the temperature factor
 * of a reflexion must agree whichever form computes it. Later tests cover editing, blending,
 * scaling and rotation, then the probability radius c and principal axes scaled by such a radius.
 * The last sends objects through archiving, copying and the kind transformer. Each test builds its
 * own objects, so their order does not matter.
 */
#include "crystal/TWAnisotropicThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoidType.h"
#include "crystal/TWThermalEllipsoidUij.h"
#include "core/VectorRoutines.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A tolerance of 0.0 demands equal values, which shows that a tensor came through untouched. A
// failure prints the two indices run together, so 02 means m[0][2].
void expectMatrixNear(const MatrixRec& a, const MatrixRec& b, double tol) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << i << j;
}

// A monoclinic cell a = 5, b = 6, c = 7 Å, beta = 110°, and the reflexion (1 2 -1).
struct Monoclinic {
    double a = 5.0, b = 6.0, c = 7.0;
    double beta = 110.0 * kPi / 180.0;
    // Members are initialised in declaration order, so the cell edges and beta must stay above the
    // values derived from them. Here a* = 1/(5 · 0.9397) = 0.2128, b* = 0.1667 and c* = 0.1520.
    double aStar = 1.0 / (a * std::sin(beta));
    double bStar = 1.0 / b;
    double cStar = 1.0 / (c * std::sin(beta));
    // With alpha and gamma at 90°, beta* is 180° − beta = 70°, so this cosine is +0.3420.
    double cosBetaStar = -std::cos(beta);
    int h = 1, k = 2, l = -1;
    double d() const {
        const double s2 = std::sin(beta) * std::sin(beta);
        // 1/d² for a monoclinic cell. For (1 2 -1) the terms are 0.0453 + 0.1111 + 0.0231 − 0.0221
        // = 0.1574, so d is about 2.521 Å. The cross term lowers the sum because h·l and cos beta
        // are both negative.
        const double inv = h * h / (a * a * s2) + double(k * k) / (b * b) + l * l / (c * c * s2) -
                           2.0 * h * l * std::cos(beta) / (a * c * s2);
        return 1.0 / std::sqrt(inv);
    }
};

} // namespace

TEST(ThermalEllipsoid, IsotropicConversionsAndTemperatureFactor) {
    // B = 8π²U, so B = 1 corresponds to U = 0.01267.
    auto fromB = TWThermalEllipsoid::initWithBiso(1.0);
    EXPECT_DOUBLE_EQ(fromB->uIso(), 1.0 / (8.0 * kPi * kPi));
    auto e = TWThermalEllipsoid::initWithUiso(0.01);
    EXPECT_DOUBLE_EQ(e->bIso(), 0.08 * kPi * kPi);
    // The isotropic factor is exp(−B/(4d²)), here exp(−0.7896/4) = 0.8209. It depends on d alone:
    // the index 5 and the zero reciprocal lengths must have no influence.
    EXPECT_NEAR(e->temperatureFactorWithH(5, 0, 0, 1.0, 0, 0, 0), std::exp(-0.02 * kPi * kPi), 1e-15);
    EXPECT_DOUBLE_EQ(TWThermalEllipsoid().uIso(), 0.1);
    EXPECT_FALSE(e->isAnisotropic());
    EXPECT_EQ(e->description(), "Isotropic Thermal Ellipsoid, Uiso =   0.0100");

    // The fraction weights the first ellipsoid and its complement the second: 0.25 · 0.01 + 0.75 ·
    // 0.01267 = 0.0120. A null partner yields a null result instead of a blend of one.
    auto mixed = TWThermalEllipsoid::initWithThermalEllipsoidA(e.get(), fromB.get(), 0.25);
    EXPECT_DOUBLE_EQ(mixed->uIso(), 0.25 * 0.01 + 0.75 * fromB->uIso());
    EXPECT_FALSE(TWThermalEllipsoid::initWithThermalEllipsoidA(e.get(), nullptr, 0.5));
    e->scaleWithFactor(3.0);
    EXPECT_DOUBLE_EQ(e->uIso(), 0.03);
}

// On a cubic cell (a = 10 Å) the isotropic form and the beta form made from U agree.
TEST(ThermalEllipsoid, CubicCellIsotropicAndBetaAgree) {
    const double aStar = 0.1;
    auto iso = TWThermalEllipsoid::initWithUiso(0.01);
    MatrixRec u = makeSymmetricMatrixRec(0.01, 0.01, 0.01, 0, 0, 0);
    // beta11 = 2π² · a*² · U11 = 2π² · 0.01 · 0.01 = 0.001974, and for (1 0 0) the temperature
    // factor is simply exp(−beta11).
    auto beta = TWAnisotropicThermalEllipsoid::initWithUij(u, aStar, aStar, aStar);
    ASSERT_TRUE(beta);
    const double expected = std::exp(-2.0 * kPi * kPi * 1e-4);
    EXPECT_NEAR(iso->temperatureFactorWithH(1, 0, 0, 10.0, aStar, aStar, aStar), expected, 1e-15);
    // The reciprocal lengths were consumed when beta was built, so zeros can be passed for them
    // here.
    EXPECT_NEAR(beta->temperatureFactorWithH(1, 0, 0, 10.0, 0, 0, 0), expected, 1e-15);
    EXPECT_NEAR(beta->beta1(), 2.0 * kPi * kPi * 1e-4, 1e-16);
    // Building from U also sets uIso, here to 0.01; building from beta directly leaves it at 0.1,
    // as a later test shows.
    EXPECT_NEAR(beta->uIso(), 0.01, 1e-15);
}

// On a monoclinic cell an isotropic displacement written as a U tensor in
// crystal axes (U13 = Uiso cos beta*) must damp like Uiso at the reflexion's d.
TEST(ThermalEllipsoid, MonoclinicCellTensorsMatchHandCalculation) {
    Monoclinic cell;
    const double uIso = 0.012;
    // The fifth argument is the 13 element, here 0.012 · 0.3420 = 0.0041. Without it the tensor
    // would not describe a sphere on these oblique axes, and the three forms would disagree.
    MatrixRec isoTensor = makeSymmetricMatrixRec(uIso, uIso, uIso, 0.0, uIso * cell.cosBetaStar, 0.0);
    // The exponent is 2π² · 0.012 · 0.1574 = 0.0373.
    const double expected = std::exp(-8.0 * kPi * kPi * uIso / (4.0 * cell.d() * cell.d()));
    EXPECT_NEAR(expected, 0.9634056259050144, 1e-12); // the same through Cartesian coordinates

    auto iso = TWThermalEllipsoid::initWithUiso(uIso);
    auto uForm = TWThermalEllipsoidUij::initWithUij(isoTensor);
    auto betaForm = TWAnisotropicThermalEllipsoid::initWithUij(isoTensor, cell.aStar, cell.bStar, cell.cStar);
    ASSERT_TRUE(betaForm);
    // Calling through the base type exercises the overrides. All arguments are supplied because
    // each form draws on different ones: the isotropic form on d, the U form on the reciprocal
    // lengths, and the beta form on the indices alone.
    for (const TWThermalEllipsoid* e : {iso.get(), static_cast<TWThermalEllipsoid*>(uForm.get()),
                                        static_cast<TWThermalEllipsoid*>(betaForm.get())})
        EXPECT_NEAR(
            e->temperatureFactorWithH(cell.h, cell.k, cell.l, cell.d(), cell.aStar, cell.bStar, cell.cStar),
            expected, 1e-13)
            << e->description();

    // An anisotropic U: T computed by hand through Cartesian coordinates,
    // exp(-2 pi^2 q^T U_cart q) with U_cart = A N U N A^T.
    MatrixRec u = makeSymmetricMatrixRec(0.02, 0.03, 0.025, 0.0, 0.005, 0.0);
    auto aniso = TWThermalEllipsoidUij::initWithUij(u);
    // Passing 0.0 for d proves that the U form does not use it. The terms h²a*²U11 + k²b*²U22 +
    // l²c*²U33 + 2hl·a*c*U13 sum to 0.000906 + 0.003333 + 0.000578 − 0.000324 = 0.004494, and
    // exp(−2π² · 0.004494) = 0.9151.
    EXPECT_NEAR(
        aniso->temperatureFactorWithH(cell.h, cell.k, cell.l, 0.0, cell.aStar, cell.bStar, cell.cStar),
        0.915121021543955, 1e-13);

    // U -> beta -> U gives U back; beta by hand for two elements.
    MatrixRec b = TWThermalEllipsoid::betaijWithUij(u, cell.aStar, cell.bStar, cell.cStar);
    EXPECT_NEAR(b.m11, 2.0 * kPi * kPi * cell.aStar * cell.aStar * 0.02, 1e-17);
    EXPECT_NEAR(b.m13, 2.0 * kPi * kPi * cell.aStar * cell.cStar * 0.005, 1e-17);
    // Compared exactly, since the lower triangle has to mirror the upper one and not be computed
    // separately with its own rounding.
    EXPECT_EQ(b.m31, b.m13);
    auto beta = TWAnisotropicThermalEllipsoid::initWithBetaij(b);
    ASSERT_TRUE(beta);
    expectMatrixNear(beta->uijWithAStar(cell.aStar, cell.bStar, cell.cStar), u, 1e-15);
    EXPECT_NEAR(beta->temperatureFactorWithH(cell.h, cell.k, cell.l, 0, 0, 0, 0), 0.915121021543955, 1e-13);
    // Only the upper triangle of U is read.
    MatrixRec lowerJunk = u;
    // With a tolerance of 0.0, even a slight contribution from the 99 would show.
    lowerJunk.m31 = 99.0;
    expectMatrixNear(TWThermalEllipsoid::betaijWithUij(lowerJunk, cell.aStar, cell.bStar, cell.cStar), b,
                     0.0);
}

TEST(ThermalEllipsoid, UFormKeepsUisoAsUeq) {
    // The U form starts from the unit tensor with uIso 1, unlike the isotropic form, whose default
    // is 0.1.
    TWThermalEllipsoidUij fresh;
    expectMatrixNear(fresh.uAni(), makeSymmetricMatrixRec(1, 1, 1, 0, 0, 0), 0.0);
    EXPECT_DOUBLE_EQ(fresh.uIso(), 1.0);
    EXPECT_TRUE(fresh.isAnisotropic());

    auto e = TWThermalEllipsoidUij::initWithUij(makeSymmetricMatrixRec(0.01, 0.02, 0.03, 0.0, 0.0, 0.0));
    EXPECT_NEAR(e->uIso(), 0.02, 1e-15);
    // U4 is the 23 element, and the setter has to write both halves of the symmetric pair.
    e->setU4(0.002);
    EXPECT_EQ(e->uAni().m23, 0.002);
    EXPECT_EQ(e->uAni().m32, 0.002);
    EXPECT_NEAR(e->uIso(), 0.02, 1e-15); // the trace is unchanged by an off-diagonal element
    // Changing a diagonal element refreshes uIso as the mean of the diagonal: (0.04 + 0.02 +
    // 0.03)/3 = 0.03.
    e->setU1(0.04);
    EXPECT_NEAR(e->uIso(), 0.03, 1e-15);
    e->setUAni(makeSymmetricMatrixRec(1, 1, 1, 0, 0, 0)); // leaves uIso alone
    EXPECT_NEAR(e->uIso(), 0.03, 1e-15);
    // This setter works the other way round: the tensor is rebuilt as 0.05 on the diagonal, so
    // tensor and uIso agree again.
    e->setUIsoEquivalent(0.05);
    expectMatrixNear(e->uAni(), makeSymmetricMatrixRec(0.05, 0.05, 0.05, 0, 0, 0), 0.0);
    EXPECT_EQ(e->uIso(), 0.05);
    EXPECT_EQ(e->description(),
              "Uij [[  0.0500    0.0000    0.0000] [  0.0000    0.0500    0.0000] [  0.0000    "
              "0.0000    0.0500]]");

    // A null source still gives an object, with uIso 0, so callers have to ask isValid() and
    // cannot rely on a null pointer.
    auto none = TWThermalEllipsoidUij::initWithThermalEllipsoid(nullptr);
    EXPECT_EQ(none->uIso(), 0.0);
    EXPECT_FALSE(none->isValid());
}

TEST(ThermalEllipsoid, BetaFormValidityAndEditing) {
    TWAnisotropicThermalEllipsoid fresh;
    EXPECT_DOUBLE_EQ(fresh.uIso(), 0.1);
    EXPECT_EQ(fresh.beta1(), 1.0);
    EXPECT_EQ(fresh.u1(), 0.0);

    // Refused for the zero on the diagonal. The next tensor has a positive diagonal, but its
    // off-diagonal 2 makes the determinant 1 − 4 = −3.
    EXPECT_FALSE(TWAnisotropicThermalEllipsoid::initWithBetaij(makeSymmetricMatrixRec(1, 0, 1, 0, 0, 0)));
    EXPECT_FALSE(TWAnisotropicThermalEllipsoid::initWithBetaij(makeSymmetricMatrixRec(1, 1, 1, 0, 0, 2)));
    EXPECT_FALSE(
        TWAnisotropicThermalEllipsoid::initWithUij(makeSymmetricMatrixRec(1, 1, -1, 0, 0, 0), 1, 1, 1));
    // Positive diagonal and determinant, yet not positive definite: accepted.
    MatrixRec notDefinite = makeSymmetricMatrixRec(1, 1, 1, 2, 2, 2); // eigenvalues 5, -1, -1
    // The determinant is 1 + 2·8 − 3·4 = 5, the product of the three eigenvalues.
    EXPECT_GT(matrixRecDeterminant(notDefinite), 0.0);
    EXPECT_TRUE(TWAnisotropicThermalEllipsoid::initWithBetaij(notDefinite));

    auto e = TWAnisotropicThermalEllipsoid::initWithBetaij(
        makeSymmetricMatrixRec(0.01, 0.02, 0.03, 0.004, 0.005, 0.006));
    ASSERT_TRUE(e);
    // No cell is given with beta, so uIso keeps its default.
    EXPECT_DOUBLE_EQ(e->uIso(), 0.1);
    // beta6 is the 12 element; reading m21 shows that the mirrored half is updated too.
    e->setBeta6(0.007);
    EXPECT_EQ(e->bAni().m21, 0.007);
    MatrixRec before = e->bAni();
    MatrixRec identity;
    identityMatrixRec(identity);
    e->rotateWithMatrix(identity);
    expectMatrixNear(e->bAni(), before, 0.0);
    // A rotation of 90° about c swaps beta11 and beta22.
    e->rotateWithMatrix(makeMatrixRec(0, -1, 0, 1, 0, 0, 0, 0, 1));
    // For this matrix R, the new 11 element of R·beta·Rᵀ is the old beta22.
    EXPECT_NEAR(e->beta1(), 0.02, 1e-17);
    EXPECT_NEAR(e->beta2(), 0.01, 1e-17);

    auto other =
        TWAnisotropicThermalEllipsoid::initWithBetaij(makeSymmetricMatrixRec(0.1, 0.1, 0.1, 0, 0, 0));
    auto same = TWAnisotropicThermalEllipsoid::initWithThermalEllipsoidA(e.get(), other.get(), 1.0);
    expectMatrixNear(same->bAni(), e->bAni(), 0.0);
    // Rotation about c left beta33 at 0.03, so the even blend gives 0.5 · 0.03 + 0.5 · 0.1 =
    // 0.065.
    auto half = TWAnisotropicThermalEllipsoid::initWithThermalEllipsoidA(e.get(), other.get(), 0.5);
    EXPECT_NEAR(half->beta3(), 0.065, 1e-17);
    EXPECT_FALSE(TWAnisotropicThermalEllipsoid::initWithThermalEllipsoidA(nullptr, other.get(), 0.5));
    // Scaling multiplies both the tensor and the separately stored uIso, taking each from 0.1 to
    // 0.2.
    other->scaleWithFactor(2.0);
    EXPECT_DOUBLE_EQ(other->beta1(), 0.2);
    EXPECT_DOUBLE_EQ(other->uIso(), 0.2);
}

// c solves erf(c/√2) − √(2/π)·c·exp(−c²/2) = p, rounded to four decimals.
TEST(ThermalEllipsoid, CriticalValuesSatisfyTheirDefiningEquation) {
    // Probability that a point from a three-dimensional unit normal distribution lies within
    // radius c. It rises steadily with c, which the bracketing below depends on.
    auto enclosed = [](double c) {
        return std::erf(c / std::sqrt(2.0)) - std::sqrt(2.0 / kPi) * c * std::exp(-c * c / 2);
    };
    auto check = [&](double p) {
        const double c = TWThermalEllipsoid::criticalValueForProbability(p);
        // A value rounded to four decimals lies within 0.00005 of the exact root, and 1e-6 more
        // absorbs floating-point error. For p = 0.5 and c = 1.5382, the probability must be at
        // most 0.5 at 1.538149 and at least 0.5 at 1.538251.
        EXPECT_LE(enclosed(c - 0.5e-4 - 1e-6), p) << p;
        EXPECT_GE(enclosed(c + 0.5e-4 + 1e-6), p) << p;
    };
    for (int i = 1; i <= 99; ++i) check(i / 100.0);
    // The comma keeps both calls inside the loop, covering 0.991 to 0.999 and 0.9991 to 0.9999.
    for (int i = 1; i <= 9; ++i) check(0.99 + i / 1000.0), check(0.999 + i / 10000.0);
    check(0.99999);
    check(0.999999);

    struct Row {
        double p, c;
    };
    // The last rows fix the edges: p of 1 or more gives 5.9503, since the exact radius would be
    // infinite, and p of 0 or less gives the value for 0.01. The 0.503 row returns the value for
    // 0.50, so results go in steps without interpolation.
    for (Row r : {Row{0.01, 0.3389},
                  {0.20, 1.0026},
                  {0.50, 1.5382},
                  {0.90, 2.5003},
                  {0.99, 3.3682},
                  {0.999, 4.0331},
                  {0.9999, 4.5943},
                  {0.99999, 5.0894},
                  {0.999999, 5.5376},
                  {0.9995, 4.2107},
                  {1.0, 5.9503},
                  {2.0, 5.9503},
                  {0.0, 0.3389},
                  {-1.0, 0.3389},
                  {0.503, 1.5382}})
        EXPECT_NEAR(TWThermalEllipsoid::criticalValueForProbability(r.p), r.c, 1e-6) << r.p;
    // NaN must land on the low end like p = 0.
    EXPECT_NEAR(TWThermalEllipsoid::criticalValueForProbability(std::nan("")), 0.3389, 1e-6);
}

TEST(ThermalEllipsoid, PrincipalAxes) {
    MatrixRec direct = makeSymmetricMatrixRec(10, 10, 10, 0, 0, 0);
    MatrixRec reciprocal = makeSymmetricMatrixRec(0.1, 0.1, 0.1, 0, 0, 0);
    // The radius is 1.5 · √0.04 = 0.3 Å, or 0.03 in fractions of the 10 Å edge.
    auto iso = TWThermalEllipsoid::initWithUiso(0.04);
    expectMatrixNear(iso->principalAxesWithDirectMatrix(direct, reciprocal, 1.5),
                     makeSymmetricMatrixRec(0.03, 0.03, 0.03, 0, 0, 0), 1e-15);

    auto u = TWThermalEllipsoidUij::initWithUij(makeSymmetricMatrixRec(0.01, 0.04, 0.09, 0, 0, 0));
    // An eigenvector is fixed only up to its sign, hence the absolute values in the check. The
    // half-axes are 2 · √0.01, 2 · √0.04 and 2 · √0.09 Å, divided by 10 Å.
    MatrixRec axes = u->principalAxesWithDirectMatrix(direct, reciprocal, 2.0);
    // Rows of length c·sqrt(lambda) with lambda = 100 U_ii, scaled by 1/10.
    EXPECT_NEAR(std::fabs(axes.m11) + std::fabs(axes.m22) + std::fabs(axes.m33), 0.2 + 0.4 + 0.6, 1e-12);

    // An all-zero matrix has no inverse; either argument being singular must yield the identity.
    MatrixRec singular;
    clearMatrixRec(singular);
    MatrixRec identity;
    identityMatrixRec(identity);
    testing::internal::CaptureStderr();
    expectMatrixNear(u->principalAxesWithDirectMatrix(direct, singular, 2.0), identity, 0.0);
    expectMatrixNear(iso->principalAxesWithDirectMatrix(singular, reciprocal, 2.0), identity, 0.0);

    // Non-positive eigenvalues: a warning and a sphere of radius c·sqrt(uIso).
    auto bad = TWThermalEllipsoidUij::initWithUij(makeSymmetricMatrixRec(0.01, -0.04, 0.09, 0, 0, 0));
    // The tensor's own mean would be (0.01 − 0.04 + 0.09)/3 = 0.02. Setting 0.09 makes the
    // fallback radius recognisable: √0.09 / 10 = 0.03.
    bad->setUIso(0.09);
    expectMatrixNear(bad->principalAxesWithDirectMatrix(direct, reciprocal, 1.0),
                     makeSymmetricMatrixRec(0.03, 0.03, 0.03, 0, 0, 0), 1e-15);
    // Searched as a substring, because the capture also spans the two calls with singular
    // matrices.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("WARNING! Invalid thermal ellipsoid tensor:\n"),
              std::string::npos);
}

TEST(ThermalEllipsoid, ArchivesCopiesAndTheKindTransformer) {
    // The unarchiver is handed the classes it may meet, so one list serves both the exact type and
    // the base type requested below.
    platform::ArchiveClasses classes = {TWThermalEllipsoid::archiveClass(),
                                        TWThermalEllipsoidUij::archiveClass(),
                                        TWAnisotropicThermalEllipsoid::archiveClass()};
    auto u =
        TWThermalEllipsoidUij::initWithUij(makeSymmetricMatrixRec(0.01, 0.02, 0.03, 0.004, 0.005, 0.006));
    u->setUIso(0.5); // differs from Ueq: kept as archived
    auto back = platform::KeyedUnarchiver::unarchivedObject<TWThermalEllipsoidUij>(
        platform::KeyedArchiver::archivedData(*u), classes);
    ASSERT_TRUE(back);
    expectMatrixNear(back->uAni(), u->uAni(), 0.0);
    EXPECT_EQ(back->uIso(), 0.5);

    auto beta = TWAnisotropicThermalEllipsoid::initWithBetaij(makeSymmetricMatrixRec(1, 2, 3, 0.4, 0.5, 0.6));
    // Requested as the base type, yet the object must come back as the class that was archived.
    auto betaBack = platform::KeyedUnarchiver::unarchivedObject<TWThermalEllipsoid>(
        platform::KeyedArchiver::archivedData(*beta), classes);
    ASSERT_TRUE(dynamic_cast<TWAnisotropicThermalEllipsoid*>(betaBack.get()));
    expectMatrixNear(betaBack->matrixRec(), beta->bAni(), 0.0);

    // A copy runs through the receiver's own class.
    std::shared_ptr<TWThermalEllipsoid> asBase = u;
    auto copy = asBase->copy();
    ASSERT_TRUE(dynamic_cast<TWThermalEllipsoidUij*>(copy.get()));
    expectMatrixNear(copy->matrixRec(), u->uAni(), 0.0);

    TWThermalEllipsoid iso;
    EXPECT_EQ(TWThermalEllipsoidType::transformedValue(nullptr).toInt(), 0);
    EXPECT_EQ(TWThermalEllipsoidType::transformedValue(&iso).toInt(), 1);
    EXPECT_EQ(TWThermalEllipsoidType::transformedValue(u.get()).toInt(), 2);
    // The beta form shares the value 1 with the isotropic form; of the kinds tried here, the U
    // form alone gives 2.
    EXPECT_EQ(TWThermalEllipsoidType::transformedValue(beta.get()).toInt(), 1);
    EXPECT_FALSE(TWThermalEllipsoidType::allowsReverseTransformation());

    // Anything else is refused without harm.
    class NotAnEllipsoid : public platform::Archivable {
    public:
        // This name is what appears in the message expected below, which is compared whole, line
        // break included.
        std::string archiveClassName() const override { return "Other"; }
        void encodeWithCoder(platform::KeyedArchiver&) const override {}
    } other;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(TWThermalEllipsoidType::transformedValue(&other).isNull());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Value (Other) is not a thermal ellipsoid thype.\n");
}
