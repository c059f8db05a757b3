#include "refinement/engine/VLRefinementMatrices.h"

#include <cmath>
#include <new>
#include <utility>

namespace {

// The eleven matrices with their shapes for N points and P parameters.
struct Shaped {
    VLDynamicMatrix VLRefinementMatrices::*matrix;
    bool rowsArePoints; // rows N, else P
    bool colsArePoints; // cols N, else P; a column vector has one column
    bool isVector;
};

constexpr Shaped kShapes[] = {
    {&VLRefinementMatrices::jacobian, true, false, false},
    {&VLRefinementMatrices::weightedJacobianT, false, true, false},
    {&VLRefinementMatrices::gradient, false, false, true},
    {&VLRefinementMatrices::normalMatrix, false, false, false},
    {&VLRefinementMatrices::covariance, false, false, false},
    {&VLRefinementMatrices::correlation, false, false, false},
    {&VLRefinementMatrices::residuals, true, false, true},
    {&VLRefinementMatrices::previousResiduals, true, false, true},
    {&VLRefinementMatrices::predictedResiduals, true, false, true},
    {&VLRefinementMatrices::predictedChange, true, false, true},
    {&VLRefinementMatrices::shift, false, false, true},
};

int vectorLength(const VLDynamicMatrixRec* v) { return v->cols == 1 ? v->rows : v->cols; }

void resetDamping(VLRefinementMatrices* m) {
    m->marquardtLambda = 0.01;
    m->marquardtNu = 2.0;
    m->isFirstIteration = true;
}

} // namespace

std::unique_ptr<VLRefinementMatrices> createRefinementMatrices() {
    return std::unique_ptr<VLRefinementMatrices>(new (std::nothrow) VLRefinementMatrices());
}

bool resizeRefinementMatrices(VLRefinementMatrices* m, int numPoints, int numParameters) {
    if (!m || numPoints <= 0 || numParameters <= 0) return false;
    resetDamping(m);
    const bool first = m->numParameters == 0;
    const bool sameSizes = m->numPoints == numPoints && m->numParameters == numParameters;
    m->numPoints = numPoints;
    m->numParameters = numParameters;

    bool ok = true;
    if (first || m->esd.size() != static_cast<std::size_t>(numParameters)) {
        try {
            m->esd.resize(static_cast<std::size_t>(numParameters));
        } catch (const std::bad_alloc&) {
            if (!first) return false;
            ok = false;
        }
    }
    for (const Shaped& s : kShapes) {
        const int rows = s.rowsArePoints ? numPoints : numParameters;
        const int cols = s.isVector ? 1 : (s.colsArePoints ? numPoints : numParameters);
        VLDynamicMatrix& matrix = m->*s.matrix;
        if (first || !matrix)
            matrix = createDynamicMatrix(rows, cols);
        else if (!sameSizes)
            matrix = resizeDynamicMatrix(std::move(matrix), rows, cols, false);
        ok = ok && matrix;
    }
    return ok;
}

bool computeCorrelationMatrix(VLRefinementMatrices* m, std::string* message) {
    if (!m || !m->covariance || !m->correlation || m->esd.empty()) return false;
    const VLDynamicMatrixRec& c = *m->covariance;
    VLDynamicMatrixRec& r = *m->correlation;
    const int n = c.rows;
    if (c.cols != n || r.rows != n || r.cols != n || m->esd.size() < static_cast<std::size_t>(n)) return false;
    for (int i = 0; i < n; ++i) {
        const double variance = c.row[i][i];
        if (!(variance > 0.0)) {
            if (message) *message = "Negative covariance diagonal encountered!\n";
            return false;
        }
        m->esd[static_cast<std::size_t>(i)] = std::sqrt(variance);
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            r.row[i][j] = c.row[i][j] / (m->esd[static_cast<std::size_t>(i)] * m->esd[static_cast<std::size_t>(j)]);
    return true;
}

double weightedSumOfSquares(const double* y, const double* w, int n) {
    if (!y || !w || n <= 0) return 0.0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += w[i] * y[i] * y[i];
    return sum;
}

void computeResiduals(VLDynamicMatrixRec* r, const double* yobs, const double* ycalc) {
    if (!r || !yobs || !ycalc) return;
    const int n = vectorLength(r);
    for (int i = 0; i < n; ++i) r->data[i] = yobs[i] - ycalc[i];
}

double weightedChiSquared(const VLDynamicMatrixRec* r, const double* w) {
    if (!r) return 0.0;
    return weightedSumOfSquares(r->data, w, vectorLength(r));
}

double goodnessOfFit(int numPoints, int numParameters, double chiSquared) {
    return chiSquared / static_cast<double>(numPoints - numParameters);
}

double weightedProfileResidual(double chiSquared, double sumWeightedObservedSquared) {
    return 100.0 * std::sqrt(chiSquared / sumWeightedObservedSquared);
}

double expectedProfileResidual(int numPoints, int numParameters, double sumWeightedObservedSquared) {
    return 100.0 * std::sqrt(static_cast<double>(numPoints - numParameters) / sumWeightedObservedSquared);
}
