/*
 * Checks the matrices that a least-squares refinement of n points and p parameters works on, and
 * the arithmetic done with them. A workspace starts without matrices, so a test sizes it with
 * resizeRefinementMatrices before filling in a Jacobian, residuals or a covariance and calling the
 * function under test. Small cases are compared with numbers worked by hand. Larger
 * normal-equation cases use seeded random problems and compare the result with a second route
 * through an explicit weighted transpose. Several refused calls are also checked to leave earlier
 * contents alone.
 */
#include "refinement/engine/VLRefinementMatrices.h"

#include <gtest/gtest.h>

#include "platform/Dispatch.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

void expectShape(const VLDynamicMatrix& m, int rows, int cols, const char* name) {
    // A failed ASSERT returns from this helper only, which keeps the two reads below from
    // following a null matrix; the calling test still goes on to its next check.
    ASSERT_TRUE(m) << name;
    EXPECT_EQ(m->rows, rows) << name;
    EXPECT_EQ(m->cols, cols) << name;
}

// The members fall into three groups: those with one row per point (n), those sized by the
// parameters alone (p), and weightedJacobianT, which is p × n. A change of n alone therefore has
// to leave the second group as it is.
void expectShapes(const VLRefinementMatrices& m, int n, int p) {
    expectShape(m.jacobian, n, p, "jacobian");
    expectShape(m.weightedJacobianT, p, n, "weightedJacobianT");
    expectShape(m.gradient, p, 1, "gradient");
    expectShape(m.normalMatrix, p, p, "normalMatrix");
    expectShape(m.covariance, p, p, "covariance");
    expectShape(m.correlation, p, p, "correlation");
    expectShape(m.residuals, n, 1, "residuals");
    expectShape(m.previousResiduals, n, 1, "previousResiduals");
    expectShape(m.predictedResiduals, n, 1, "predictedResiduals");
    expectShape(m.predictedChange, n, 1, "predictedChange");
    expectShape(m.shift, p, 1, "shift");
    EXPECT_EQ(m.esd.size(), static_cast<std::size_t>(p));
    EXPECT_EQ(m.numPoints, n);
    EXPECT_EQ(m.numParameters, p);
}

// Fills the covariance row by row. The list must hold at least rows × cols values, since the
// iterator is not checked against its end.
void setCovariance(VLRefinementMatrices& m, std::initializer_list<double> values) {
    auto it = values.begin();
    for (int i = 0; i < m.covariance->rows; ++i)
        for (int j = 0; j < m.covariance->cols; ++j) m.covariance->row[i][j] = *it++;
}

} // namespace

TEST(RefinementMatrices, FirstSizingMakesEveryMatrixZeroFilled) {
    auto m = createRefinementMatrices();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->numParameters, 0);
    // Creation allocates no matrix and leaves the damping at zero; the starting values checked
    // further down come from the first sizing.
    EXPECT_FALSE(m->jacobian);
    EXPECT_EQ(m->marquardtLambda, 0.0);
    EXPECT_FALSE(m->isFirstIteration);

    ASSERT_TRUE(resizeRefinementMatrices(m.get(), 100, 3));
    expectShapes(*m, 100, 3);
    for (int i = 0; i < 100; ++i)
        for (int j = 0; j < 3; ++j) ASSERT_EQ(m->jacobian->row[i][j], 0.0);
    for (double e : m->esd) EXPECT_EQ(e, 0.0);
    EXPECT_EQ(m->marquardtLambda, 0.01);
    EXPECT_EQ(m->marquardtNu, 2.0);
    EXPECT_TRUE(m->isFirstIteration);
}

TEST(RefinementMatrices, ResizingKeepsUnchangedMatricesAndResetsTheDamping) {
    auto m = createRefinementMatrices();
    ASSERT_TRUE(resizeRefinementMatrices(m.get(), 100, 3));
    m->jacobian->row[7][2] = 5.0;
    m->normalMatrix->row[1][1] = 3.0;
    m->marquardtLambda = 1e-5;
    m->marquardtNu = 8.0;
    m->isFirstIteration = false;
    // The address of the element block is kept because equal contents alone would not show whether
    // the matrix had been reallocated and copied.
    const double* block = m->jacobian->data;

    ASSERT_TRUE(resizeRefinementMatrices(m.get(), 100, 3));
    EXPECT_EQ(m->jacobian->data, block) << "same sizes reallocate nothing";
    EXPECT_EQ(m->jacobian->row[7][2], 5.0);
    // The damping returns to its starting values even when no size changed, so each accepted
    // sizing begins a fresh refinement.
    EXPECT_EQ(m->marquardtLambda, 0.01);
    EXPECT_EQ(m->marquardtNu, 2.0);
    EXPECT_TRUE(m->isFirstIteration);

    // New point count: the P × P matrices keep their contents.
    ASSERT_TRUE(resizeRefinementMatrices(m.get(), 250, 3));
    expectShapes(*m, 250, 3);
    EXPECT_EQ(m->normalMatrix->row[1][1], 3.0);
    // Here both counts change, so no matrix can keep its old shape.
    ASSERT_TRUE(resizeRefinementMatrices(m.get(), 80, 5));
    expectShapes(*m, 80, 5);

    // A value other than the 0.01 that sizing writes, so that a refused call which still reset the
    // damping would show up below.
    m->marquardtLambda = 1e-5;
    EXPECT_FALSE(resizeRefinementMatrices(m.get(), 0, 3));
    EXPECT_FALSE(resizeRefinementMatrices(m.get(), 10, -1));
    EXPECT_FALSE(resizeRefinementMatrices(nullptr, 10, 3));
    EXPECT_EQ(m->marquardtLambda, 1e-5) << "refused sizes change nothing";
    expectShapes(*m, 80, 5);
}

// A matrix that an earlier sizing could not make does not stay missing.
TEST(RefinementMatrices, SizingRemakesAMissingMatrix) {
    auto m = createRefinementMatrices();
    ASSERT_TRUE(resizeRefinementMatrices(m.get(), 20, 2));
    // One matrix sized by points and one sized by parameters are dropped while n and p stay the
    // same. Comparing only the stored counts would find nothing to do; each matrix has to be
    // looked at by itself.
    m->predictedChange.reset();
    m->covariance.reset();
    ASSERT_TRUE(resizeRefinementMatrices(m.get(), 20, 2));
    expectShapes(*m, 20, 2);
    // The same with a change of both sizes, where the missing matrix has no old shape to compare
    // with.
    m->shift.reset();
    ASSERT_TRUE(resizeRefinementMatrices(m.get(), 30, 4));
    expectShapes(*m, 30, 4);
}

TEST(RefinementMatrices, CorrelationFromTheCovariance) {
    auto m = createRefinementMatrices();
    ASSERT_TRUE(resizeRefinementMatrices(m.get(), 10, 2));
    setCovariance(*m, {4.0, 0.0, 0.0, 9.0});
    ASSERT_TRUE(computeCorrelationMatrix(m.get()));
    // Each esd is the square root of its diagonal element: √4 = 2 and √9 = 3.
    EXPECT_EQ(m->esd[0], 2.0);
    EXPECT_EQ(m->esd[1], 3.0);
    EXPECT_EQ(m->correlation->row[0][0], 1.0);
    EXPECT_EQ(m->correlation->row[0][1], 0.0);
    EXPECT_EQ(m->correlation->row[1][0], 0.0);
    EXPECT_EQ(m->correlation->row[1][1], 1.0);

    // Cᵢⱼ/√(CᵢᵢCⱼⱼ) worked by hand (and with numpy).
    ASSERT_TRUE(resizeRefinementMatrices(m.get(), 10, 3));
    // For example, element (0, 1) is 1.2 / (2 · 3) = 0.2 and element (0, 2) is −0.6 / (2 · 0.5) =
    // −0.6, so the sign of the covariance carries over.
    setCovariance(*m, {4.0, 1.2, -0.6, 1.2, 9.0, 0.9, -0.6, 0.9, 0.25});
    ASSERT_TRUE(computeCorrelationMatrix(m.get()));
    const double esd[] = {2.0, 3.0, 0.5};
    const double correlation[3][3] = {{1.0, 0.2, -0.6}, {0.2, 1.0, 0.6}, {-0.6, 0.6, 1.0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(m->esd[i], esd[i]);
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(m->correlation->row[i][j], correlation[i][j], 1e-15) << i << j;
    }
}

TEST(RefinementMatrices, CorrelationRefusesAVarianceThatIsNotPositive) {
    auto m = createRefinementMatrices();
    std::string message;
    EXPECT_FALSE(computeCorrelationMatrix(m.get(), &message)) << "no matrices yet";
    // A refusal for want of matrices leaves the message untouched; the text checked further down
    // belongs to a bad diagonal element.
    EXPECT_EQ(message, "");
    EXPECT_FALSE(computeCorrelationMatrix(nullptr, &message));

    ASSERT_TRUE(resizeRefinementMatrices(m.get(), 10, 3));
    // NaN is in the list because it compares false with everything: a check for "variance <= 0"
    // would let it through, while one for "not greater than 0" stops it.
    for (double bad : {0.0, -1.0, std::nan("")}) {
        setCovariance(*m, {4.0, 0.0, 0.0, 0.0, bad, 0.0, 0.0, 0.0, 1.0});
        // The 7s are markers that show how far the loop over the diagonal came before it gave up.
        m->esd.assign(3, 7.0);
        message.clear();
        EXPECT_FALSE(computeCorrelationMatrix(m.get(), &message)) << bad;
        EXPECT_EQ(message, "Negative covariance diagonal encountered!\n");
        EXPECT_EQ(m->esd[0], 2.0) << "written before the bad element";
        EXPECT_EQ(m->esd[2], 7.0) << "not reached";
    }
}

TEST(FitStatistics, SumsResidualsAndFiguresOfMerit) {
    // yobs, ycalc and w = 1/yobs worked by hand:
    // r = (10, −5, 20, 0), Σ w r² = 100/100 + 25/25 + 400/400 + 0 = 3,
    // Σ w yobs² = 100 + 25 + 400 + 4 = 529.
    const double yobs[] = {100.0, 25.0, 400.0, 4.0};
    const double ycalc[] = {90.0, 30.0, 380.0, 4.0};
    const double w[] = {0.01, 0.04, 0.0025, 0.25};
    VLDynamicMatrix r = createDynamicMatrix(4, 1);
    computeResiduals(r.get(), yobs, ycalc);
    EXPECT_EQ(r->data[0], 10.0);
    EXPECT_EQ(r->data[1], -5.0);
    EXPECT_EQ(r->data[2], 20.0);
    EXPECT_EQ(r->data[3], 0.0);
    const double chi2 = weightedChiSquared(r.get(), w);
    EXPECT_DOUBLE_EQ(chi2, 3.0);
    const double sumWY2 = weightedSumOfSquares(yobs, w, 4);
    EXPECT_DOUBLE_EQ(sumWY2, 529.0);
    // χ² / (n − p) = 3 / (4 − 1) = 1.
    EXPECT_DOUBLE_EQ(goodnessOfFit(4, 1, chi2), 1.0);
    // 100 · √(χ² / Σ w yobs²) = 100 · √(3 / 529), and √529 = 23. The expected residual puts n − p
    // = 3 in place of χ², hence the same number on the next line.
    EXPECT_DOUBLE_EQ(weightedProfileResidual(chi2, sumWY2), 100.0 * std::sqrt(3.0) / 23.0);
    EXPECT_DOUBLE_EQ(expectedProfileResidual(4, 1, sumWY2), 100.0 * std::sqrt(3.0) / 23.0);

    // A row vector is as long as its columns.
    VLDynamicMatrix row = createDynamicMatrix(1, 4);
    computeResiduals(row.get(), yobs, ycalc);
    EXPECT_DOUBLE_EQ(weightedChiSquared(row.get(), w), 3.0);

    // 192 / (100 − 4) = 2, which shows that no square root is taken; the result of 1 above could
    // not tell the two apart.
    EXPECT_DOUBLE_EQ(goodnessOfFit(100, 4, 192.0), 2.0);
    EXPECT_DOUBLE_EQ(weightedProfileResidual(25.0, 10000.0), 5.0);
    // 100 · √(96 / 9600) = 10.
    EXPECT_DOUBLE_EQ(expectedProfileResidual(100, 4, 9600.0), 10.0);

    // Null or empty input gives a sum of 0 rather than an error.
    EXPECT_EQ(weightedSumOfSquares(nullptr, w, 4), 0.0);
    EXPECT_EQ(weightedSumOfSquares(yobs, w, 0), 0.0);
    EXPECT_EQ(weightedChiSquared(nullptr, w), 0.0);
    computeResiduals(nullptr, yobs, ycalc);
    // With one profile missing nothing is written, so the residual of 10 from the first call is
    // still there.
    computeResiduals(r.get(), nullptr, ycalc);
    EXPECT_EQ(r->data[0], 10.0);
}

namespace {

// A Jacobian of random entries spread over several orders of magnitude, as
// the columns of a real one are, with weights of which some are 0.
struct NormalProblem {
    VLDynamicMatrix jacobian;
    VLDynamicMatrix residuals;
    // One weight per row of the Jacobian.
    std::vector<double> weights;
};

// Makes an n × p problem that the seed fixes, so a failing size can be run again with the same
// numbers.
NormalProblem randomProblem(int n, int p, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    NormalProblem problem{createDynamicMatrix(n, p), createDynamicMatrix(n, 1), {}};
    std::vector<double> columnScale(static_cast<std::size_t>(p));
    // The exponent runs from −3 to 3, so column scales lie between 0.001 and 1000.
    for (double& c : columnScale) c = std::pow(10.0, 3.0 * u(random));
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < p; ++j) problem.jacobian->row[i][j] = columnScale[static_cast<std::size_t>(j)] * u(random);
        problem.residuals->row[i][0] = 100.0 * u(random);
        // Rows 3, 14, 25 and so on get weight 0 and must add nothing to the sums; the other
        // weights lie between about 0.001 and 1.
        problem.weights.push_back(i % 11 == 3 ? 0.0 : 1.0 / (1.0 + 1000.0 * std::fabs(u(random))));
    }
    return problem;
}

// The products as the weighted transpose gives them: (Jᵀ W) J and (Jᵀ W) r.
VLDynamicMatrix weightedTranspose(const NormalProblem& problem) {
    VLDynamicMatrix t = newTransposedDynamicMatrix(problem.jacobian.get());
    for (int j = 0; j < t->rows; ++j)
        for (int i = 0; i < t->cols; ++i) t->row[j][i] *= problem.weights[static_cast<std::size_t>(i)];
    return t;
}

// |a − b| within a few roundings of the sum of the magnitudes of its terms.
void expectSameSum(double actual, double expected, double magnitude, const std::string& where) {
    EXPECT_LE(std::fabs(actual - expected), 1e-13 * magnitude) << where << ": " << actual << " vs " << expected;
}

} // namespace

TEST(NormalEquations, NormalMatrixIsTheWeightedProductMadeSymmetric) {
    // Sizes on both sides of the tiles (4 × 8 elements), the runs of 64 rows
    // and the blocks of 256 rows of the partial sums.
    const std::pair<int, int> sizes[] = {{1, 1}, {5, 3}, {64, 8}, {65, 9}, {300, 37}, {1031, 40}, {2000, 13}, {257, 70}};
    unsigned seed = 1;
    for (const auto& [n, p] : sizes) {
        const NormalProblem problem = randomProblem(n, p, seed++);
        const VLDynamicMatrix expected = newDynamicMatrixProduct(weightedTranspose(problem).get(), problem.jacobian.get());
        VLDynamicMatrix normal = createDynamicMatrix(p, p);
        ASSERT_TRUE(computeNormalMatrix(normal.get(), problem.jacobian.get(), problem.weights.data()));
        for (int a = 0; a < p; ++a)
            for (int b = 0; b < p; ++b) {
                // Sum of |J_ia w_i J_ib| over the points, the scale for the tolerance of this one
                // element.
                double magnitude = 0.0;
                for (int i = 0; i < n; ++i)
                    magnitude += std::fabs(problem.jacobian->row[i][a] * problem.weights[static_cast<std::size_t>(i)] *
                                           problem.jacobian->row[i][b]);
                const std::string where = std::to_string(n) + " × " + std::to_string(p) + " at " + std::to_string(a) +
                                          ", " + std::to_string(b);
                expectSameSum(normal->row[a][b], expected->row[a][b], magnitude, where);
                // Symmetry is asked for exactly, with no tolerance. Computing both triangles
                // separately would not ensure it, since (J_a w) J_b and (J_b w) J_a can round
                // differently.
                ASSERT_EQ(normal->row[a][b], normal->row[b][a]) << where;
            }
    }
}

TEST(NormalEquations, NormalMatrixDoesNotDependOnTheThreads) {
    // 3001 rows make eleven blocks of 256 and one of 185, so there are several partial sums to
    // share out.
    const NormalProblem problem = randomProblem(3001, 23, 99);
    VLDynamicMatrix one = createDynamicMatrix(23, 23), all = createDynamicMatrix(23, 23);
    platform::setParallelLoopWidth(1);
    ASSERT_TRUE(computeNormalMatrix(one.get(), problem.jacobian.get(), problem.weights.data()));
    platform::setParallelLoopWidth(0);
    ASSERT_TRUE(computeNormalMatrix(all.get(), problem.jacobian.get(), problem.weights.data()));
    // The comparison is exact. Floating-point addition depends on its order, so the split into
    // partial sums and the order of adding them must not follow the number of threads.
    for (int a = 0; a < 23; ++a)
        for (int b = 0; b < 23; ++b) ASSERT_EQ(one->row[a][b], all->row[a][b]) << a << ", " << b;
}

TEST(NormalEquations, GradientIsTheWeightedTransposeTimesTheResiduals) {
    for (const auto& [n, p] : {std::pair{1, 1}, std::pair{300, 37}, std::pair{1031, 40}}) {
        const NormalProblem problem = randomProblem(n, p, 7u + static_cast<unsigned>(p));
        // The p × 1 product (Jᵀ W) r, computed without the function under test.
        const VLDynamicMatrix expected =
            newDynamicMatrixProduct(weightedTranspose(problem).get(), problem.residuals.get());
        VLDynamicMatrix gradient = createDynamicMatrix(p, 1);
        gradient->row[0][0] = 12345.0; // overwritten, not added to
        ASSERT_TRUE(
            computeGradient(gradient.get(), problem.jacobian.get(), problem.weights.data(), problem.residuals.get()));
        for (int a = 0; a < p; ++a) {
            double magnitude = 0.0;
            for (int i = 0; i < n; ++i)
                magnitude += std::fabs(problem.jacobian->row[i][a] * problem.weights[static_cast<std::size_t>(i)] *
                                       problem.residuals->row[i][0]);
            expectSameSum(gradient->row[a][0], expected->row[a][0], magnitude, std::to_string(a));
        }
    }
}

TEST(NormalEquations, WorkspaceGetsBothFromItsJacobianAndResiduals) {
    auto m = createRefinementMatrices();
    EXPECT_FALSE(computeNormalEquations(m.get(), nullptr)) << "no matrices yet";
    ASSERT_TRUE(resizeRefinementMatrices(m.get(), 4, 2));
    // J = [1 2; 3 4; 5 6; 7 8], w = (1, 0.5, 0, 2), r = (1, −1, 3, 0.5).
    const double J[4][2] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    const double r[4] = {1, -1, 3, 0.5};
    for (int i = 0; i < 4; ++i) {
        m->jacobian->row[i][0] = J[i][0];
        m->jacobian->row[i][1] = J[i][1];
        m->residuals->row[i][0] = r[i];
    }
    const double w[4] = {1, 0.5, 0, 2};
    // The matrices exist by now, so this refusal is due to the missing weights alone.
    EXPECT_FALSE(computeNormalEquations(m.get(), nullptr));
    ASSERT_TRUE(computeNormalEquations(m.get(), w));
    // Σ w J_ia J_ib: 1 + 4.5 + 98 = 103.5; 2 + 6 + 112 = 120; 4 + 8 + 128 = 140.
    EXPECT_EQ(m->normalMatrix->row[0][0], 103.5);
    EXPECT_EQ(m->normalMatrix->row[0][1], 120.0);
    EXPECT_EQ(m->normalMatrix->row[1][0], 120.0);
    EXPECT_EQ(m->normalMatrix->row[1][1], 140.0);
    // Σ w J_ia r: 1 − 1.5 + 7 = 6.5; 2 − 2 + 8 = 8.
    EXPECT_EQ(m->gradient->row[0][0], 6.5);
    EXPECT_EQ(m->gradient->row[1][0], 8.0);
}

TEST(NormalEquations, SizesThatDisagreeChangeNothing) {
    const NormalProblem problem = randomProblem(10, 3, 5);
    // 4 × 4 does not fit the three columns of the Jacobian. The marker in row 1, column 2 shows
    // whether the output was cleared before the sizes were checked.
    VLDynamicMatrix normal = createDynamicMatrix(4, 4);
    normal->row[1][2] = 9.0;
    EXPECT_FALSE(computeNormalMatrix(normal.get(), problem.jacobian.get(), problem.weights.data()));
    EXPECT_EQ(normal->row[1][2], 9.0);
    EXPECT_FALSE(computeNormalMatrix(nullptr, problem.jacobian.get(), problem.weights.data()));
    VLDynamicMatrix gradient = createDynamicMatrix(3, 1);
    // Nine residuals against ten rows; accepting them would mean reading past the end.
    VLDynamicMatrix shortResiduals = createDynamicMatrix(9, 1);
    gradient->row[0][0] = 4.0;
    EXPECT_FALSE(computeGradient(gradient.get(), problem.jacobian.get(), problem.weights.data(), shortResiduals.get()));
    EXPECT_EQ(gradient->row[0][0], 4.0);
}
