// A dense matrix of doubles of any size: one contiguous row-major block with a
// row-pointer array, so that rows are addressed directly and swapped cheaply.
// Vectors are matrices with one column or one row.
//
// Ownership: routines that make a matrix (create, resize, duplicate and the
// "new" routines) hand it back as a VLDynamicMatrix, which frees it through
// freeDynamicMatrix when it goes. Other routines take matrices they do not
// keep; a null pointer stands for "none".
#pragma once

#include <cstddef>
#include <memory>

struct VLDynamicMatrixRec {
    int rows = 0;           // above 0
    int cols = 0;           // above 0
    double** row = nullptr; // row[i] points at the first element of row i inside data
    double* data = nullptr; // rows * cols doubles, row-major
};

// Frees the block, the row pointers and the record; none is allowed.
void freeDynamicMatrix(VLDynamicMatrixRec* m);

struct VLDynamicMatrixDeleter {
    void operator()(VLDynamicMatrixRec* m) const noexcept { freeDynamicMatrix(m); }
};
using VLDynamicMatrix = std::unique_ptr<VLDynamicMatrixRec, VLDynamicMatrixDeleter>;

// A new matrix of zeros; none when a size is 0 or below or memory runs out.
VLDynamicMatrix createDynamicMatrix(int rows, int cols);

// A block of newSize bytes made from one of oldSize bytes (allocated with
// malloc): a larger size gives a fresh block (old contents not carried over,
// old block freed); a smaller one shrinks the block keeping its leading bytes;
// an equal one gives the same block. With `zero` the whole new block is 0.
// Null when memory runs out, the old block then untouched.
void* reallocDynamicMatrixBlock(void* block, std::size_t newSize, std::size_t oldSize, bool zero);

// The matrix with the new sizes. Unchanged sizes only zero the elements (when
// asked); otherwise the block is resized and the row pointers rebuilt: contents
// stay when the block shrinks or keeps its size, a larger block holds zeros with
// `zero` and undefined values without. A size of 0 or below, or a failed
// allocation, frees the matrix and gives none; none gives none.
VLDynamicMatrix resizeDynamicMatrix(VLDynamicMatrix m, int rows, int cols, bool zero);

// A new matrix of the same size and elements; none for none.
VLDynamicMatrix duplicateDynamicMatrix(const VLDynamicMatrixRec* m);

// Row by row (through the row pointers) when both exist with equal sizes;
// otherwise nothing.
void copyDynamicMatrixRows(VLDynamicMatrixRec* destination, const VLDynamicMatrixRec* source);
// The whole element block when both exist with equal sizes; otherwise nothing.
void copyDynamicMatrix(VLDynamicMatrixRec* destination, const VLDynamicMatrixRec* source);

// A += B, A -= B when the sizes are equal; otherwise nothing.
void addDynamicMatrix(VLDynamicMatrixRec* a, const VLDynamicMatrixRec* b);
void subtractDynamicMatrix(VLDynamicMatrixRec* a, const VLDynamicMatrixRec* b);

// C = A*B when A.cols = B.rows, C.rows = A.rows and C.cols = B.cols; otherwise
// nothing. C may be A or B.
void multiplyDynamicMatrices(VLDynamicMatrixRec* c, const VLDynamicMatrixRec* a, const VLDynamicMatrixRec* b);
// A new A*B; none when A.cols != B.rows or an operand is missing.
VLDynamicMatrix newDynamicMatrixProduct(const VLDynamicMatrixRec* a, const VLDynamicMatrixRec* b);

// T = M' when T.rows = M.cols and T.cols = M.rows; otherwise nothing. T may be M.
void transposeDynamicMatrix(VLDynamicMatrixRec* t, const VLDynamicMatrixRec* m);
VLDynamicMatrix newTransposedDynamicMatrix(const VLDynamicMatrixRec* m);

// A new [A | B]; none when the row counts differ or an operand is missing.
VLDynamicMatrix newAugmentedDynamicMatrix(const VLDynamicMatrixRec* a, const VLDynamicMatrixRec* b);

// Gauss-Jordan elimination with partial pivoting. 1 and inv = M^-1 for a square
// M with inv of the same size (inv may be M); 0 otherwise (inv untouched on a
// size mismatch).
// A pivot below 1e-7 in magnitude prints "The matrix is not invertible." on the
// standard output and gives 0 with inv holding the identity.
int invertDynamicMatrix(VLDynamicMatrixRec* inv, const VLDynamicMatrixRec* m);
// A new M^-1; none when M is missing, not square or singular.
VLDynamicMatrix newInverseDynamicMatrix(const VLDynamicMatrixRec* m);
