// The workspace of a Levenberg-Marquardt refinement of N measured points and
// P refined parameters: the Jacobian, the products and vectors of one step,
// the damping state, the current chi-squared and, after a cycle, the
// covariance, standard uncertainties and correlations. The record only holds
// and sizes these; the refinement controller performs the step with the
// normal-equation routines below and the dense-matrix routines of the core.
// Below it, the fit statistics the controller reports.
#pragma once

#include "core/DynamicMatrix.h"

#include <memory>
#include <string>
#include <vector>

struct VLRefinementMatrices {
    VLDynamicMatrix jacobian;           // N × P, ∂ycalc/∂p at every point
    VLDynamicMatrix weightedJacobianT;  // P × N, Jacobian transposed, each column times the point's weight
    VLDynamicMatrix gradient;           // P × 1
    VLDynamicMatrix normalMatrix;       // P × P, damped by the controller
    VLDynamicMatrix covariance;         // P × P
    VLDynamicMatrix correlation;        // P × P
    VLDynamicMatrix residuals;          // N × 1, yobs − ycalc
    VLDynamicMatrix previousResiduals;  // N × 1, kept while a trial step is tried
    VLDynamicMatrix predictedResiduals; // N × 1, of the linear model for a trial step
    VLDynamicMatrix predictedChange;    // N × 1, Jacobian times the shift
    VLDynamicMatrix shift;              // P × 1
    std::vector<double> esd;            // P standard uncertainties, √(covariance diagonal)
    double marquardtLambda = 0.0;       // damping factor
    double marquardtNu = 0.0;           // growth of the damping after a rejected step
    double chiSquared = 0.0;
    bool isFirstIteration = false;      // no chi-squared computed since the last sizing
    int numPoints = 0;                  // N
    int numParameters = 0;              // P; 0 until the matrices are first made
};

// A record without matrices; none when memory runs out.
std::unique_ptr<VLRefinementMatrices> createRefinementMatrices();

// Sizes the workspace for N points and P parameters. False, changing
// nothing, for none or N or P of 0 or below. The first sizing makes every
// matrix zero-filled; later ones resize in place (a grown matrix holds
// undefined values until the controller fills it; unchanged sizes keep their
// contents), and make afresh any matrix an earlier failed sizing left out.
// True only when every matrix and the esd array exist. Every call that gets
// past the arguments resets the damping: lambda 0.01, nu 2, first iteration.
bool resizeRefinementMatrices(VLRefinementMatrices* matrices, int numPoints, int numParameters);

// The normal equations of a step from the Jacobian J (N × P), the weights w
// (N values) and the residuals r (N × 1): A = Jᵀ W J (P × P) and g = Jᵀ W r
// (P × 1), the same sums as the weighted transpose (Jᵀ with column i times
// wᵢ) times J and times r, without forming that transpose. A is symmetric:
// only its upper triangle is summed, in tiles over blocks of rows of J, and
// mirrored. Blocks of rows run in parallel on the shared pool, each into its
// own partial sum, and the partial sums are added in block order, so the
// result does not depend on the number of threads. False, changing nothing,
// for a missing argument or sizes that disagree.
bool computeNormalMatrix(VLDynamicMatrixRec* normal, const VLDynamicMatrixRec* jacobian, const double* weights);
bool computeGradient(VLDynamicMatrixRec* gradient, const VLDynamicMatrixRec* jacobian, const double* weights,
                     const VLDynamicMatrixRec* residuals);
// Both into the workspace's normalMatrix and gradient, from its jacobian and
// residuals; false when either fails.
bool computeNormalEquations(VLRefinementMatrices* matrices, const double* weights);

// esdᵢ = √Cᵢᵢ and correlationᵢⱼ = Cᵢⱼ/(esdᵢ esdⱼ) from the covariance C.
// False when the record, a matrix or the esd array is missing or their sizes
// disagree; false with the message "Negative covariance diagonal
// encountered!\n" at the first diagonal element that is not above 0 (NaN
// included), the esd values before it written.
bool computeCorrelationMatrix(VLRefinementMatrices* matrices, std::string* message = nullptr);

// Σ wᵢ yᵢ² over i < n; 0 when an array is null or n ≤ 0.
double weightedSumOfSquares(const double* y, const double* w, int n);

// r = yobs − ycalc over the vector's length (its rows when it has one
// column, else its columns); nothing when an argument is null.
void computeResiduals(VLDynamicMatrixRec* r, const double* yobs, const double* ycalc);

// Σ wᵢ rᵢ² over the vector's length; 0 for none.
double weightedChiSquared(const VLDynamicMatrixRec* r, const double* w);

// χ²/(N − P).
double goodnessOfFit(int numPoints, int numParameters, double chiSquared);

// Rwp = 100 √(χ²/Σ w yobs²), in percent.
double weightedProfileResidual(double chiSquared, double sumWeightedObservedSquared);

// Rexp = 100 √((N − P)/Σ w yobs²), in percent.
double expectedProfileResidual(int numPoints, int numParameters, double sumWeightedObservedSquared);
