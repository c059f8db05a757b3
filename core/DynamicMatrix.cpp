/*
 * Creates, resizes, copies, combines and inverts matrices of doubles. Each matrix is one
 * contiguous row-major block plus a table of row pointers into it, and the two must be rebuilt
 * together whenever the size changes. Functions that return a VLDynamicMatrix hand over ownership
 * and give null on bad sizes or lack of memory; those that write into a given matrix do nothing
 * when the sizes do not match, and only the inversion reports this, by returning 0. Operands may
 * share storage with the result in the product, the transpose and the inverse, which each handle
 * that case separately.
 */
#include "core/DynamicMatrix.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Bytes of rows * cols elements of the given size; 0 when the sizes are not
// positive or the count does not fit.
std::size_t blockBytes(int rows, int cols, std::size_t elementSize) {
    if (rows <= 0 || cols <= 0) return 0;
    std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    // Divides rather than multiplies, since the product itself could wrap round and pass as a
    // small size.
    if (count > SIZE_MAX / elementSize) return 0;
    return count * elementSize;
}

void linkRows(VLDynamicMatrixRec* m) {
    // For 2 rows of 3 columns, row[0] is data and row[1] is data + 3. The index is widened first
    // so that the offset is not computed in int.
    for (int i = 0; i < m->rows; ++i) m->row[i] = m->data + static_cast<std::size_t>(i) * m->cols;
}

bool sameSize(const VLDynamicMatrixRec* a, const VLDynamicMatrixRec* b) {
    // Also false when either pointer is null, so callers that test this need no null check of
    // their own.
    return a && b && a->rows == b->rows && a->cols == b->cols;
}

// Row-by-row product into c, which is neither a nor b.
void multiplyInto(VLDynamicMatrixRec* c, const VLDynamicMatrixRec* a, const VLDynamicMatrixRec* b) {
    for (int i = 0; i < a->rows; ++i) {
        double* out = c->row[i];
        const double* ai = a->row[i];
        for (int j = 0; j < b->cols; ++j) {
            double sum = 0.0;
            for (int k = 0; k < a->cols; ++k) sum += ai[k] * b->row[k][j];
            out[j] = sum;
        }
    }
}

bool sharesStorage(const VLDynamicMatrixRec* x, const VLDynamicMatrixRec* y) {
    // Compares only the starts of the blocks, so two records over the same data count as shared
    // even though the records differ.
    return x == y || x->data == y->data;
}

} // namespace

void freeDynamicMatrix(VLDynamicMatrixRec* m) {
    if (!m) return;
    // free accepts null, so a matrix whose creation stopped halfway can be released here too.
    std::free(m->data);
    std::free(m->row);
    delete m;
}

VLDynamicMatrix createDynamicMatrix(int rows, int cols) {
    const std::size_t bytes = blockBytes(rows, cols, sizeof(double));
    if (bytes == 0) return nullptr;
    VLDynamicMatrix m(new (std::nothrow) VLDynamicMatrixRec);
    if (!m) return nullptr;
    // The zero fill is part of the result: invertDynamicMatrix relies on it for the zeros of its
    // identity half.
    m->data = static_cast<double*>(std::calloc(1, bytes));
    m->row = static_cast<double**>(std::malloc(static_cast<std::size_t>(rows) * sizeof(double*)));
    // Both pointers are assigned before this test, so whichever allocation succeeded is already
    // owned by m.
    if (!m->data || !m->row) return nullptr; // the deleter frees what was made
    m->rows = rows;
    m->cols = cols;
    linkRows(m.get());
    return m;
}

// Growing does not carry the old contents over, whereas shrinking keeps the leading bytes. On
// failure the old block is left untouched and still belongs to the caller; on success the caller
// must use only the returned pointer.
void* reallocDynamicMatrixBlock(void* block, std::size_t newSize, std::size_t oldSize, bool zero) {
    void* result = block;
    if (newSize > oldSize) {
        result = std::malloc(newSize);
        if (!result) return nullptr;
        std::free(block);
    } else if (newSize < oldSize) {
        result = std::realloc(block, newSize);
        if (!result) return nullptr;
    }
    if (zero && result) std::memset(result, 0, newSize);
    return result;
}

VLDynamicMatrix resizeDynamicMatrix(VLDynamicMatrix m, int rows, int cols, bool zero) {
    if (!m) return nullptr;
    const std::size_t newBytes = blockBytes(rows, cols, sizeof(double));
    if (newBytes == 0) return nullptr; // frees m
    // An unchanged shape keeps its blocks and row pointers. A new shape of equal size, such as 2
    // by 6 to 3 by 4, goes on below: the data block stays, but the row table must be rebuilt.
    if (rows == m->rows && cols == m->cols) {
        if (zero) std::memset(m->data, 0, newBytes);
        return m;
    }
    const std::size_t oldBytes = blockBytes(m->rows, m->cols, sizeof(double));
    void* data = reallocDynamicMatrixBlock(m->data, newBytes, oldBytes, zero);
    if (!data) return nullptr; // the old block is still m's and goes with it
    // Stored at once, because the old data block may already be freed and m must own the new one
    // if the row table then fails.
    m->data = static_cast<double*>(data);
    void* row = reallocDynamicMatrixBlock(m->row, static_cast<std::size_t>(rows) * sizeof(double*),
                                          static_cast<std::size_t>(m->rows) * sizeof(double*), false);
    if (!row) return nullptr;
    m->row = static_cast<double**>(row);
    m->rows = rows;
    m->cols = cols;
    linkRows(m.get());
    return m;
}

VLDynamicMatrix duplicateDynamicMatrix(const VLDynamicMatrixRec* m) {
    if (!m) return nullptr;
    VLDynamicMatrix copy = createDynamicMatrix(m->rows, m->cols);
    // If the creation failed, copy is null, the copying does nothing and null is returned.
    copyDynamicMatrixRows(copy.get(), m);
    return copy;
}

void copyDynamicMatrixRows(VLDynamicMatrixRec* destination, const VLDynamicMatrixRec* source) {
    if (!sameSize(destination, source) || destination == source) return;
    // Goes through the row pointers, so the rows land in their logical order whatever their order
    // in the block; copyDynamicMatrix copies the block as a whole instead.
    for (int i = 0; i < source->rows; ++i)
        std::memmove(destination->row[i], source->row[i],
                     static_cast<std::size_t>(source->cols) * sizeof(double));
}

void copyDynamicMatrix(VLDynamicMatrixRec* destination, const VLDynamicMatrixRec* source) {
    if (!sameSize(destination, source) || destination == source) return;
    std::memmove(destination->data, source->data, blockBytes(source->rows, source->cols, sizeof(double)));
}

void addDynamicMatrix(VLDynamicMatrixRec* a, const VLDynamicMatrixRec* b) {
    if (!sameSize(a, b)) return;
    for (int i = 0; i < a->rows; ++i)
        for (int j = 0; j < a->cols; ++j) a->row[i][j] += b->row[i][j];
}

void subtractDynamicMatrix(VLDynamicMatrixRec* a, const VLDynamicMatrixRec* b) {
    if (!sameSize(a, b)) return;
    for (int i = 0; i < a->rows; ++i)
        for (int j = 0; j < a->cols; ++j) a->row[i][j] -= b->row[i][j];
}

void multiplyDynamicMatrices(VLDynamicMatrixRec* c, const VLDynamicMatrixRec* a,
                             const VLDynamicMatrixRec* b) {
    if (!a || !b || !c || a->cols != b->rows || c->rows != a->rows || c->cols != b->cols) return;
    if (sharesStorage(c, a) || sharesStorage(c, b)) {
        // Writing C row by row would overwrite an operand still being read.
        VLDynamicMatrix product = newDynamicMatrixProduct(a, b);
        // When there was no memory for the product, this does nothing and c keeps its old values.
        copyDynamicMatrixRows(c, product.get());
        return;
    }
    multiplyInto(c, a, b);
}

VLDynamicMatrix newDynamicMatrixProduct(const VLDynamicMatrixRec* a, const VLDynamicMatrixRec* b) {
    if (!a || !b || a->cols != b->rows) return nullptr;
    VLDynamicMatrix c = createDynamicMatrix(a->rows, b->cols);
    if (c) multiplyInto(c.get(), a, b);
    return c;
}

void transposeDynamicMatrix(VLDynamicMatrixRec* t, const VLDynamicMatrixRec* m) {
    if (!t || !m || t->rows != m->cols || t->cols != m->rows) return;
    // Swapping each pair above the diagonal once is enough; running over all i and j would swap
    // every pair twice and restore the original.
    if (sharesStorage(t, m)) {
        // Square and in place (t and m have the same sizes here).
        for (int i = 0; i < t->rows; ++i)
            for (int j = i + 1; j < t->cols; ++j) std::swap(t->row[i][j], t->row[j][i]);
        return;
    }
    for (int i = 0; i < m->rows; ++i)
        for (int j = 0; j < m->cols; ++j) t->row[j][i] = m->row[i][j];
}

VLDynamicMatrix newTransposedDynamicMatrix(const VLDynamicMatrixRec* m) {
    if (!m) return nullptr;
    VLDynamicMatrix t = createDynamicMatrix(m->cols, m->rows);
    transposeDynamicMatrix(t.get(), m);
    return t;
}

VLDynamicMatrix newAugmentedDynamicMatrix(const VLDynamicMatrixRec* a, const VLDynamicMatrixRec* b) {
    if (!a || !b || a->rows != b->rows) return nullptr;
    // Tested by subtraction because the sum of the column counts could overflow int.
    if (a->cols > INT32_MAX - b->cols) return nullptr;
    VLDynamicMatrix w = createDynamicMatrix(a->rows, a->cols + b->cols);
    if (!w) return nullptr;
    for (int i = 0; i < a->rows; ++i) {
        std::memcpy(w->row[i], a->row[i], static_cast<std::size_t>(a->cols) * sizeof(double));
        std::memcpy(w->row[i] + a->cols, b->row[i], static_cast<std::size_t>(b->cols) * sizeof(double));
    }
    return w;
}

int invertDynamicMatrix(VLDynamicMatrixRec* inv, const VLDynamicMatrixRec* m) {
    if (!inv || !m || m->rows != m->cols || !sameSize(inv, m)) return 0;
    const int n = m->rows;
    // W = [M | I], made before inv is set so that inv may be m itself.
    VLDynamicMatrix work = n <= INT32_MAX / 2 ? createDynamicMatrix(n, 2 * n) : nullptr;
    if (!work) return 0;
    for (int i = 0; i < n; ++i) {
        std::memcpy(work->row[i], m->row[i], static_cast<std::size_t>(n) * sizeof(double));
        work->row[i][n + i] = 1.0;
    }
    // Set before the elimination, so a matrix found not invertible leaves the identity in inv. If
    // inv is m itself, the original values are gone by then and survive only in work.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) inv->row[i][j] = i == j ? 1.0 : 0.0;
    double** w = work->row;
    const int width = 2 * n;
    constexpr double kPivotMinimum = 1.0e-7;

    // Forward elimination with partial pivoting (first row on ties).
    for (int i = 0; i < n; ++i) {
        int pivotRow = i;
        for (int k = i + 1; k < n; ++k)
            if (std::fabs(w[k][i]) > std::fabs(w[pivotRow][i])) pivotRow = k;
        // Negated so that a pivot that is NaN is refused as well. The limit is absolute, not
        // relative to the size of the entries: a matrix whose only entry is 1e-8 counts as not
        // invertible.
        if (!(std::fabs(w[pivotRow][i]) >= kPivotMinimum)) {
            std::fputs("The matrix is not invertible.\n", stdout);
            return 0;
        }
        // Swaps only the row pointers, so the block is no longer in row order and must be read
        // through w. The identity half moves along, which is why no permutation is undone later:
        // rows (0, 2) and (4, 0) give the inverse rows (0, 0.25) and (0.5, 0).
        std::swap(w[pivotRow], w[i]);
        const double pivot = w[i][i];
        for (int k = i + 1; k < n; ++k) {
            const double factor = w[k][i] / pivot;
            w[k][i] = 0.0;
            for (int l = i + 1; l < width; ++l) w[k][l] -= w[i][l] * factor;
        }
        // Scaling the pivot row to a leading 1 lets the back substitution use the entries above
        // the diagonal directly as factors.
        for (int l = i + 1; l < width; ++l) w[i][l] /= pivot;
        w[i][i] = 1.0;
    }

    // Back substitution. Every non-zero entry above the diagonal is cleared:
    // leaving small ones in place would spoil the inverse of a badly scaled matrix.
    for (int c = 1; c < n; ++c) {
        // Row c is zero left of its leading 1, so subtracting it changes only columns right of c.
        // Those are cleared in later passes, and columns already cleared stay zero.
        for (int r = 0; r < c; ++r) {
            const double factor = w[r][c];
            if (factor == 0.0) continue;
            w[r][c] = 0.0;
            for (int l = c + 1; l < width; ++l) w[r][l] -= w[c][l] * factor;
        }
    }

    // The left half is now the identity, so the right half, starting at column n, holds the
    // inverse.
    for (int i = 0; i < n; ++i)
        std::memcpy(inv->row[i], w[i] + n, static_cast<std::size_t>(n) * sizeof(double));
    return 1;
}

VLDynamicMatrix newInverseDynamicMatrix(const VLDynamicMatrixRec* m) {
    if (!m || m->rows != m->cols) return nullptr;
    VLDynamicMatrix inv = createDynamicMatrix(m->rows, m->cols);
    // Returning null here also releases inv, so the identity left by a failed inversion never
    // reaches the caller.
    if (!inv || !invertDynamicMatrix(inv.get(), m)) return nullptr;
    return inv;
}
