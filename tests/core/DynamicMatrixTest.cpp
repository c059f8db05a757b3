/*
 * Exercises the heap-allocated matrix routines against hand-computed values, random inverses and
 * refused inputs. A VLDynamicMatrix handle owns a record that has both a table of row pointers and
 * one contiguous data block, and the tests check where these two views agree and where they part.
 * Fixtures are filled and read back through the row pointers as flat row-major lists. Resizing
 * consumes the handle, so each call moves it in and takes the returned one. Operations with
 * unsuitable sizes are expected to leave the destination alone, and creating functions to return
 * an empty handle.
 */
#include "core/DynamicMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <vector>

namespace {

// Values are taken row by row; a list that runs out is padded with zeros, so matrix(2, 3, {}) is a
// 2×3 zero matrix, and surplus values are ignored.
VLDynamicMatrix matrix(int rows, int cols, std::initializer_list<double> values) {
    VLDynamicMatrix m = createDynamicMatrix(rows, cols);
    auto it = values.begin();
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) m->row[i][j] = it == values.end() ? 0.0 : *it++;
    return m;
}

// Reads through the row pointers, not the data block, so a swapped row table changes the order of
// the result.
std::vector<double> elements(const VLDynamicMatrixRec* m) {
    std::vector<double> out;
    for (int i = 0; i < m->rows; ++i)
        for (int j = 0; j < m->cols; ++j) out.push_back(m->row[i][j]);
    return out;
}

void expectIdentity(const VLDynamicMatrixRec* m, double tol) {
    for (int i = 0; i < m->rows; ++i)
        for (int j = 0; j < m->cols; ++j) EXPECT_NEAR(m->row[i][j], i == j ? 1.0 : 0.0, tol) << i << "," << j;
}

} // namespace

TEST(DynamicMatrix, CreateGivesZerosOrNone) {
    // A zero or negative dimension gives an empty handle, not a matrix without elements.
    EXPECT_FALSE(createDynamicMatrix(0, 3));
    EXPECT_FALSE(createDynamicMatrix(3, -1));
    VLDynamicMatrix m = createDynamicMatrix(3, 2);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->rows, 3);
    EXPECT_EQ(m->cols, 2);
    EXPECT_EQ(elements(m.get()), std::vector<double>(6, 0.0));
    // Rows are packed without padding: row 2 of a 3×2 matrix starts 2 · 2 = 4 doubles into the
    // block.
    EXPECT_EQ(m->row[2], m->data + 4);
    freeDynamicMatrix(nullptr);
}

TEST(DynamicMatrix, ResizeKeepsTheLeadingBlockWhenShrinking) {
    VLDynamicMatrix m = matrix(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // The old handle is given up here, so the result must be assigned back before the matrix is
    // used again.
    m = resizeDynamicMatrix(std::move(m), 2, 2, false);
    ASSERT_TRUE(m);
    // What survives is the start of the flat block, not the top-left corner, which would have been
    // 1, 2, 4, 5.
    EXPECT_EQ(elements(m.get()), (std::vector<double>{1, 2, 3, 4})); // rows (a00, a01), (a02, a10)

    // 2×2 and 4×1 both hold four doubles, so the values stay and only their division into rows
    // changes.
    m = resizeDynamicMatrix(std::move(m), 4, 1, false); // same block size
    EXPECT_EQ(elements(m.get()), (std::vector<double>{1, 2, 3, 4}));
    m = resizeDynamicMatrix(std::move(m), 4, 1, false); // unchanged sizes, no zeroing
    EXPECT_EQ(elements(m.get()), (std::vector<double>{1, 2, 3, 4}));
    // The zeroing flag takes effect even when the dimensions do not change.
    m = resizeDynamicMatrix(std::move(m), 4, 1, true);
    EXPECT_EQ(elements(m.get()), std::vector<double>(4, 0.0));

    // A non-zero value is planted so that old content surviving the growth would show.
    m->row[0][0] = 5;
    m = resizeDynamicMatrix(std::move(m), 4, 4, true);
    ASSERT_TRUE(m);
    EXPECT_EQ(elements(m.get()), std::vector<double>(16, 0.0));
    // Row 3, column 3 of a 4×4 matrix is element 3 · 4 + 3 = 15 of the block.
    m->row[3][3] = 1; // the rebuilt row pointers reach the whole block
    EXPECT_EQ(m->data[15], 1);

    EXPECT_FALSE(resizeDynamicMatrix(std::move(m), 0, 4, true)); // freed (the leak checker would see it)
    EXPECT_FALSE(resizeDynamicMatrix(nullptr, 2, 2, true));
}

TEST(DynamicMatrix, ReallocBlock) {
    auto* block = static_cast<double*>(std::malloc(4 * sizeof(double)));
    for (int i = 0; i < 4; ++i) block[i] = i + 1;
    // The arguments are the block, the new size in bytes, the old size in bytes and the zeroing
    // flag. With equal sizes the same pointer must come back.
    auto* same =
        static_cast<double*>(reallocDynamicMatrixBlock(block, 4 * sizeof(double), 4 * sizeof(double), false));
    EXPECT_EQ(same, block);
    auto* smaller =
        static_cast<double*>(reallocDynamicMatrixBlock(same, 2 * sizeof(double), 4 * sizeof(double), false));
    ASSERT_TRUE(smaller);
    EXPECT_EQ(smaller[0], 1);
    EXPECT_EQ(smaller[1], 2);
    // Growing from two to eight doubles with the flag set clears the whole block, including the 1
    // and 2 that were still in it.
    auto* larger = static_cast<double*>(
        reallocDynamicMatrixBlock(smaller, 8 * sizeof(double), 2 * sizeof(double), true));
    ASSERT_TRUE(larger);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(larger[i], 0.0);
    std::free(larger);
}

TEST(DynamicMatrix, CopiesAndElementwiseArithmetic) {
    VLDynamicMatrix a = matrix(2, 3, {1, 2, 3, 4, 5, 6});
    VLDynamicMatrix d = duplicateDynamicMatrix(a.get());
    EXPECT_EQ(elements(d.get()), elements(a.get()));
    EXPECT_NE(d->data, a->data);
    EXPECT_FALSE(duplicateDynamicMatrix(nullptr));

    VLDynamicMatrix b = matrix(2, 3, {0.5, 0.5, 0.5, -1, -1, -1});
    // The left operand is also the destination: 1 + 0.5 = 1.5 and 4 − 1 = 3. All these values are
    // exact in binary, so plain equality works.
    addDynamicMatrix(a.get(), b.get());
    EXPECT_EQ(elements(a.get()), (std::vector<double>{1.5, 2.5, 3.5, 3, 4, 5}));
    // The first subtraction undoes the addition and the second gives a − b, for example 1 − 0.5 =
    // 0.5 and 4 + 1 = 5.
    subtractDynamicMatrix(a.get(), b.get());
    subtractDynamicMatrix(a.get(), b.get());
    EXPECT_EQ(elements(a.get()), (std::vector<double>{0.5, 1.5, 2.5, 5, 6, 7}));

    // Mismatched sizes or a missing operand: nothing happens.
    VLDynamicMatrix other = matrix(3, 2, {9, 9, 9, 9, 9, 9});
    // Both matrices hold six elements, so comparing element counts would not be enough to refuse
    // 3×2 against 2×3; rows and columns must each match.
    const auto before = elements(a.get());
    addDynamicMatrix(a.get(), other.get());
    subtractDynamicMatrix(a.get(), nullptr);
    copyDynamicMatrix(a.get(), other.get());
    copyDynamicMatrixRows(a.get(), other.get());
    copyDynamicMatrix(nullptr, a.get());
    EXPECT_EQ(elements(a.get()), before);

    // Rows follow the row pointers; the whole-block copy follows the block.
    VLDynamicMatrix swapped = matrix(2, 3, {1, 2, 3, 4, 5, 6});
    // Only the row pointers are exchanged; the block still holds 1 to 6 in order, so the two
    // copies below must differ.
    std::swap(swapped->row[0], swapped->row[1]);
    VLDynamicMatrix byRows = createDynamicMatrix(2, 3), byBlock = createDynamicMatrix(2, 3);
    copyDynamicMatrixRows(byRows.get(), swapped.get());
    copyDynamicMatrix(byBlock.get(), swapped.get());
    EXPECT_EQ(elements(byRows.get()), (std::vector<double>{4, 5, 6, 1, 2, 3}));
    EXPECT_EQ(elements(byBlock.get()), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

TEST(DynamicMatrix, ProductsTransposesAndAugmentation) {
    VLDynamicMatrix a = matrix(2, 3, {1, 2, 3, 4, 5, 6}), b = matrix(3, 2, {7, 8, 9, 10, 11, 12});
    VLDynamicMatrix c = createDynamicMatrix(2, 2);
    // The first element is 1·7 + 2·9 + 3·11 = 58.
    multiplyDynamicMatrices(c.get(), a.get(), b.get());
    EXPECT_EQ(elements(c.get()), (std::vector<double>{58, 64, 139, 154}));
    // The reverse order gives a 3×3 result, starting with 7·1 + 8·4 = 39.
    VLDynamicMatrix p = newDynamicMatrixProduct(b.get(), a.get());
    ASSERT_TRUE(p);
    EXPECT_EQ(elements(p.get()), (std::vector<double>{39, 54, 69, 49, 68, 87, 59, 82, 105}));
    EXPECT_FALSE(newDynamicMatrixProduct(a.get(), a.get()));
    EXPECT_FALSE(newDynamicMatrixProduct(nullptr, a.get()));

    VLDynamicMatrix wrong = matrix(3, 3, {1, 1, 1, 1, 1, 1, 1, 1, 1});
    // The product is 2×2, so a 3×3 destination is refused and keeps its ones.
    multiplyDynamicMatrices(wrong.get(), a.get(), b.get());
    EXPECT_EQ(elements(wrong.get()), std::vector<double>(9, 1.0));

    // The result may be an operand.
    VLDynamicMatrix s = matrix(2, 2, {0, 1, -1, 0});
    VLDynamicMatrix t = matrix(2, 2, {1, 2, 3, 4});
    // The first row (1, 2) becomes (−2, 1). Storing −2 straight into the operand would destroy the
    // 1 that the second element still needs.
    multiplyDynamicMatrices(t.get(), t.get(), s.get());
    EXPECT_EQ(elements(t.get()), (std::vector<double>{-2, 1, -4, 3}));

    VLDynamicMatrix at = newTransposedDynamicMatrix(a.get());
    EXPECT_EQ(elements(at.get()), (std::vector<double>{1, 4, 2, 5, 3, 6}));
    transposeDynamicMatrix(wrong.get(), a.get());
    EXPECT_EQ(elements(wrong.get()), std::vector<double>(9, 1.0));
    transposeDynamicMatrix(t.get(), t.get());
    EXPECT_EQ(elements(t.get()), (std::vector<double>{-2, -4, 1, 3}));

    // Augmentation puts the columns side by side, so the row counts must agree; 2 against 3 gives
    // an empty handle. The temporary operand lives until the full expression ends, which keeps its
    // raw pointer valid during the call.
    EXPECT_FALSE(newAugmentedDynamicMatrix(s.get(), matrix(3, 1, {1, 2, 3}).get()));
    VLDynamicMatrix w = newAugmentedDynamicMatrix(s.get(), matrix(2, 1, {7, 8}).get());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->cols, 3);
    EXPECT_EQ(elements(w.get()), (std::vector<double>{0, 1, 7, -1, 0, 8}));
}

TEST(DynamicMatrix, InversionCases) {
    VLDynamicMatrix inv = createDynamicMatrix(2, 2);
    // The zero in the top-left corner means elimination cannot start without exchanging rows. This
    // matrix is its own inverse.
    ASSERT_EQ(invertDynamicMatrix(inv.get(), matrix(2, 2, {0, 1, 1, 0}).get()), 1);
    EXPECT_EQ(elements(inv.get()), (std::vector<double>{0, 1, 1, 0}));

    // The 42 shows that a failed inversion still writes to its destination: it ends up as the
    // identity, unlike after a size mismatch.
    inv->row[0][1] = 42;
    testing::internal::CaptureStdout();
    // An entry of 1e-8 counts as zero here although the determinant is not zero, while the badly
    // scaled test below needs 1e-3 to be accepted.
    EXPECT_EQ(invertDynamicMatrix(inv.get(), matrix(2, 2, {1e-8, 0, 0, 1}).get()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "The matrix is not invertible.\n");
    EXPECT_EQ(elements(inv.get()), (std::vector<double>{1, 0, 0, 1}));

    VLDynamicMatrix one = createDynamicMatrix(1, 1);
    ASSERT_EQ(invertDynamicMatrix(one.get(), matrix(1, 1, {4}).get()), 1);
    EXPECT_EQ(one->row[0][0], 0.25);

    // Size mismatches: 0 and the destination untouched.
    VLDynamicMatrix untouched = matrix(2, 2, {5, 5, 5, 5});
    EXPECT_EQ(invertDynamicMatrix(untouched.get(), matrix(2, 3, {1, 0, 0, 0, 1, 0}).get()), 0);
    EXPECT_EQ(invertDynamicMatrix(untouched.get(), matrix(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}).get()), 0);
    EXPECT_EQ(elements(untouched.get()), std::vector<double>(4, 5.0));

    testing::internal::CaptureStdout();
    // The second row is twice the first, so no inverse exists, and the caller gets an empty handle
    // instead of a leftover identity.
    EXPECT_FALSE(newInverseDynamicMatrix(matrix(3, 3, {1, 2, 3, 2, 4, 6, 0, 0, 1}).get()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "The matrix is not invertible.\n");
    EXPECT_FALSE(newInverseDynamicMatrix(matrix(2, 3, {}).get()));
}

TEST(DynamicMatrix, InverseTimesMatrixIsIdentity) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int n : {2, 3, 6, 11}) {
        VLDynamicMatrix m = createDynamicMatrix(n, n);
        // The diagonal lies between 2 and 4 and the other entries within ±1, which for n up to 3
        // rules out a singular matrix; for larger n it only makes one unlikely.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) m->row[i][j] = u(random) + (i == j ? 3.0 : 0.0);
        VLDynamicMatrix inv = newInverseDynamicMatrix(m.get());
        ASSERT_TRUE(inv);
        expectIdentity(newDynamicMatrixProduct(m.get(), inv.get()).get(), 1e-13);
        expectIdentity(newDynamicMatrixProduct(inv.get(), m.get()).get(), 1e-13);
    }
    // In place: the inverse may overwrite the matrix.
    VLDynamicMatrix m = matrix(3, 3, {2, -1, 0, -1, 2, -1, 0, -1, 2});
    // The copy must be taken first, because the next call overwrites the matrix it would be
    // checked against.
    VLDynamicMatrix original = duplicateDynamicMatrix(m.get());
    ASSERT_EQ(invertDynamicMatrix(m.get(), m.get()), 1);
    expectIdentity(newDynamicMatrixProduct(original.get(), m.get()).get(), 1e-15);
}

TEST(DynamicMatrix, BadlyScaledMatrixInvertsExactly) {
    // Normal matrices mix parameters of very different sizes; small entries
    // above the diagonal must still be eliminated.
    VLDynamicMatrix m = matrix(3, 3, {1e3, 1e-5, 2e-6, 0, 1e-3, 3e-9, 0, 0, 2e-3});
    VLDynamicMatrix inv = newInverseDynamicMatrix(m.get());
    ASSERT_TRUE(inv);
    // If the 1e-5 above the diagonal were skipped as negligible, this product would hold 1e-5 ·
    // 1e3 = 0.01 off the diagonal, far beyond the tolerance.
    expectIdentity(newDynamicMatrixProduct(m.get(), inv.get()).get(), 1e-12);
    EXPECT_NEAR(inv->row[0][1], -1e-5 / (1e3 * 1e-3), 1e-18);
}
