// The eigenvalues of a symmetric 3 x 3 matrix without its eigenvectors.
#pragma once

#include "core/ValueRecords.h"

#include <span>

// The values of symmetricMatrixEigenSystem (VectorRoutines.h) alone, the
// same to the last bit, and its convergence flag.
int symmetricMatrixEigenvalues(const MatrixRec& m, std::span<double, 3> values);
