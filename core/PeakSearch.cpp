/*
 * Scans measured points once for peaks that stand out from their surroundings, then refines a
 * chosen peak by damped least squares. A candidate carries pointers into the caller's buffer, so
 * that buffer has to outlive it. The fit takes a candidate by value, cuts a window at the minima
 * around the peak, estimates start values from the data and iterates over five parameters held in
 * a fixed order. Each iteration builds and solves scaled normal equations, and the step is kept
 * only if the sum of squares falls. The model formulas appear in several functions, which have to
 * change together.
 */
#include "core/PeakSearch.h"

#include <algorithm>
#include <cmath>
#include <new>

using platform::Point;
using velmora::kFourLn2;
using velmora::kFourPi;
using velmora::kSqrtLn2OverPi;
using velmora::kTwoPi;
using velmora::PeakFitOutcome;
using velmora::PeakFitReport;

namespace {

constexpr int kParameters = velmora::kPeakParameterCount;
constexpr int kSide = 9;                  // points looked at on either side of the peak point
// 19 points. The fit's stack arrays have this size, so its window search must never look further
// than kSide points from the peak.
constexpr int kMaxWindow = 2 * kSide + 1; // points of the largest fit window
constexpr int kMaxIterations = 20;
constexpr double kConvergence = 1e-7;    // relative change of Σ r² that ends the fit
constexpr double kPivotMinimum = 1e-7;   // smallest pivot of the scaled normal matrix
constexpr double kRoundingLevel = 1e-24; // Σ r² at rounding level, relative to Σ y²

// The model's two shapes at Δ = x − x0 for the width w.
struct Shapes {
    double lorentz, gauss;
};

// Both shapes are odd in w: a negative width flips their sign, which the fit relies on when it
// normalises its result. A width of 0 divides by zero.
Shapes shapes(double delta, double w) {
    return {w / (kTwoPi * (0.25 * w * w + delta * delta)),
            2.0 / w * kSqrtLn2OverPi * std::exp(-kFourLn2 * delta * delta / (w * w))};
}

bool isParameterColumn(const VLDynamicMatrixRec* p) {
    return p && p->rows == kParameters && p->cols == 1 && p->data;
}

// y(x) and the five derivatives, by the formulas of the derivative table.
double modelAndDerivatives(const double* p, double x, double* derivative) {
    const double x0 = p[0], intensity = p[1], w = p[3], eta = p[4];
    const double delta = x - x0;
    const Shapes s = shapes(delta, w);
    // Both terms carry the sign of delta: with positive intensity and width and eta between 0 and
    // 1, moving the peak right raises the curve on its right side and lowers it on its left.
    derivative[0] = intensity * ((1.0 - eta) * s.gauss * 2.0 * kFourLn2 * delta / (w * w) +
                                 eta * s.lorentz * s.lorentz * kFourPi * delta / w);
    // The unit-area mixture is also the curve for intensity 1 without background, so the return
    // value below reuses it; it must be set before then.
    derivative[1] = eta * s.lorentz + (1.0 - eta) * s.gauss;
    derivative[2] = 1.0;
    derivative[3] =
        intensity * ((1.0 - eta) * s.gauss / w * (2.0 * kFourLn2 * delta * delta / (w * w) - 1.0) +
                     eta * s.lorentz * (1.0 / w - 0.5 * kTwoPi * s.lorentz));
    derivative[4] = intensity * (s.lorentz - s.gauss);
    return intensity * derivative[1] + p[2];
}

// The same curve as modelAndDerivatives without the cost of the derivatives. The fit compares sums
// of squares from both, so the two must agree.
double modelValue(const double* p, double x) {
    const Shapes s = shapes(x - p[0], p[3]);
    return p[1] * (p[4] * s.lorentz + (1.0 - p[4]) * s.gauss) + p[2];
}

// Solves A·z = b for a symmetric matrix A with unit-scaled diagonal by Gauss
// elimination with partial pivoting; false for a pivot below the minimum.
bool solveNormalEquations(double a[kParameters][kParameters], double* b) {
    // Rows stay in place and only this permutation changes. Both triangles of the matrix must be
    // filled, and the matrix and b are overwritten even when the result is false.
    int order[kParameters];
    for (int i = 0; i < kParameters; ++i) order[i] = i;
    for (int col = 0; col < kParameters; ++col) {
        int pivot = col;
        for (int r = col + 1; r < kParameters; ++r)
            if (std::fabs(a[order[r]][col]) > std::fabs(a[order[pivot]][col])) pivot = r;
        std::swap(order[col], order[pivot]);
        const double* prow = a[order[col]];
        // Written as a negation so that a not-a-number pivot is refused too.
        if (!(std::fabs(prow[col]) >= kPivotMinimum)) return false;
        for (int r = col + 1; r < kParameters; ++r) {
            double* row = a[order[r]];
            const double f = row[col] / prow[col];
            if (f == 0.0) continue;
            for (int c = col; c < kParameters; ++c) row[c] -= f * prow[c];
            b[order[r]] -= f * b[order[col]];
        }
    }
    // Back substitution needs its own array: z is indexed by parameter, while b is still read by
    // original row through the permutation.
    double z[kParameters];
    for (int col = kParameters - 1; col >= 0; --col) {
        const double* row = a[order[col]];
        double v = b[order[col]];
        for (int c = col + 1; c < kParameters; ++c) v -= row[c] * z[c];
        z[col] = v / row[col];
    }
    for (int i = 0; i < kParameters; ++i) b[i] = z[i];
    return true;
}

VLDynamicMatrix failed(PeakFitReport* report, PeakFitOutcome why) {
    if (report) report->outcome = why;
    return nullptr;
}

} // namespace

// ---- candidates -----------------------------------------------------------------------------------

std::optional<std::vector<PeakCandidateRec>> findPeakCandidates(const Point* points, int n, int maxCount,
                                                                int minSeparation) {
    if (!points || n < 100 || maxCount <= 0) return std::nullopt;
    std::vector<PeakCandidateRec> stored;
    try {
        // Reserving the full count here means that storing a candidate later never has to
        // allocate.
        stored.reserve(static_cast<std::size_t>(maxCount));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
    const std::size_t limit = static_cast<std::size_t>(maxCount);
    int candidate = -1;
    double base = 0.0;
    double weakest = 0.0;
    std::size_t weakestIndex = 0;

    // Until the list is full every peak is kept; after that a new one replaces the weakest only if
    // it is strictly more prominent, so the earlier of two equals stays. With a limit of 2 and
    // prominences 5, 3, 4, the 4 replaces the 3 and becomes the new weakest.
    auto store = [&](int peak, double prominence) {
        const PeakCandidateRec record{nullptr, points + peak, 0, base, prominence, points, n};
        if (stored.size() < limit) {
            stored.push_back(record);
            if (stored.size() == 1 || prominence < weakest) {
                weakest = prominence;
                weakestIndex = stored.size() - 1;
            }
        } else if (prominence > weakest) {
            stored[weakestIndex] = record;
            weakestIndex = 0;
            weakest = stored[0].height;
            for (std::size_t k = 1; k < stored.size(); ++k) {
                if (stored[k].height < weakest) {
                    weakest = stored[k].height;
                    weakestIndex = k;
                }
            }
        }
    };

    // One candidate is open at a time. A higher point takes it over but keeps the base, a lower
    // point deepens the base, and any other point confirms it once far enough away. With
    // minSeparation 3 and y = 1, 1, 5, 3, 2, 2, 2 from point 10 on, the candidate moves to point
    // 12 and is stored at point 16 with prominence 4. One still open at the end is not stored.
    for (int p = 10; p <= n - 11; ++p) {
        const double y = points[p].y;
        if (candidate < 0) {
            candidate = p;
            base = y;
        } else if (y > points[candidate].y) {
            candidate = p;
        } else if (y < base) {
            base = y;
        } else if (p - candidate > minSeparation) {
            // Judged: a peak only when it rose above the point before it.
            const double top = points[candidate].y;
            // A candidate opened on a falling slope has a higher point just before it; it is the
            // flank of something earlier and is dropped.
            if (top > points[candidate - 1].y) store(candidate, top - base);
            candidate = -1;
        }
    }
    // Peaks are stored in ascending position, and only replacement in a full list can disturb that
    // order.
    if (stored.size() == limit) sortPeakCandidates(stored.data(), 0, static_cast<int>(stored.size()) - 1);
    return stored;
}

// Both indices are inclusive. Peak points are compared as pointers, so the candidates must refer
// to the same buffer.
void sortPeakCandidates(PeakCandidateRec* candidates, int first, int last) {
    if (!candidates || first >= last) return;
    std::sort(candidates + first, candidates + last + 1,
              [](const PeakCandidateRec& a, const PeakCandidateRec& b) { return a.peakPoint < b.peakPoint; });
}

// ---- the model --------------------------------------------------------------------------------

double pseudoVoigtPeakValue(const VLDynamicMatrixRec* p, double x) {
    return isParameterColumn(p) ? modelValue(p->data, x) : 0.0;
}

// Like the other derivative functions that read the parameters, this one does not check them;
// fillPeakJacobian does so before calling through the table.
double peakDerivativeWrtPosition(const VLDynamicMatrixRec* p, double x) {
    double d[kParameters];
    modelAndDerivatives(p->data, x, d);
    return d[0];
}

double peakDerivativeWrtIntensity(const VLDynamicMatrixRec* p, double x) {
    const Shapes s = shapes(x - p->data[0], p->data[3]);
    return p->data[4] * s.lorentz + (1.0 - p->data[4]) * s.gauss;
}

double peakDerivativeWrtBackground(const VLDynamicMatrixRec*, double) {
    return 1.0;
}

double peakDerivativeWrtWidth(const VLDynamicMatrixRec* p, double x) {
    double d[kParameters];
    modelAndDerivatives(p->data, x, d);
    return d[3];
}

double peakDerivativeWrtEta(const VLDynamicMatrixRec* p, double x) {
    const Shapes s = shapes(x - p->data[0], p->data[3]);
    return p->data[1] * (s.lorentz - s.gauss);
}

// The order must match PeakParameter, and the empty entry ends the loop in fillPeakJacobian. The
// fit does not use this table but takes its derivatives from modelAndDerivatives.
const PeakDerivativeFunction peakDerivativeTable[6] = {
    peakDerivativeWrtPosition, peakDerivativeWrtIntensity, peakDerivativeWrtBackground,
    peakDerivativeWrtWidth,    peakDerivativeWrtEta,       nullptr,
};

// A candidate straight from the search has no window yet and leaves the matrix untouched.
void fillPeakJacobian(VLDynamicMatrixRec* j, const VLDynamicMatrixRec* p, const PeakCandidateRec& c) {
    if (!j || !isParameterColumn(p) || !c.windowStart || j->rows != c.windowCount) return;
    for (int i = 0; i < c.windowCount; ++i) {
        const double x = c.windowStart[i].x;
        for (int k = 0; k < j->cols && peakDerivativeTable[k]; ++k)
            j->row[i][k] = peakDerivativeTable[k](p, x);
    }
}

bool getPeakFitResult(const VLDynamicMatrixRec* p, double* x0, double* intensity, double* background,
                      double* width, double* eta) {
    if (!isParameterColumn(p) || !x0 || !intensity || !background || !width || !eta) return false;
    *x0 = p->data[0];
    *intensity = p->data[1];
    *background = p->data[2];
    *width = p->data[3];
    *eta = p->data[4];
    return true;
}

// ---- the fit ----------------------------------------------------------------------------------

VLDynamicMatrix fitPseudoVoigtPeak(PeakCandidateRec c, PeakFitReport* report) {
    if (report) *report = {};
    const Point* peak = c.peakPoint;
    const double h0 = c.height, b0 = c.base;
    if (!peak || !(h0 > 0.0)) return failed(report, PeakFitOutcome::NoPeak);
    // The points the fit may look at: the buffer, else 10 on either side.
    const Point* lowest = c.bufferStart ? c.bufferStart : peak - (kSide + 1);
    const Point* highest = c.bufferStart ? c.bufferStart + c.bufferCount - 1 : peak + (kSide + 1);
    // Also refuses an empty buffer, whose highest point would lie before its first.
    if (peak < lowest || peak > highest) return failed(report, PeakFitOutcome::NoPeak);
    const long before = std::min<long>(kSide + 1, peak - lowest);
    const long after = std::min<long>(kSide + 1, highest - peak);

    // The window reaches the lowest point among the 9 on either side.
    const Point* left = peak;
    // The strict comparison keeps the nearest of equally low points. For y = 8, 4, 2, 3 going
    // outwards from a peak of 10, the window ends at the third point, before the rise towards a
    // neighbour.
    for (long k = 1; k <= std::min<long>(kSide, before); ++k)
        if (peak[-k].y < left->y) left = peak - k;
    const Point* right = peak;
    for (long k = 1; k <= std::min<long>(kSide, after); ++k)
        if (peak[k].y < right->y) right = peak + k;
    const int count = static_cast<int>(right - left) + 1;
    if (report) report->windowCount = count;
    // Five unknowns need at least five points.
    if (count < 5) return failed(report, PeakFitOutcome::WindowTooSmall);
    c.windowStart = left;
    c.windowCount = count;

    // Start values: the width between the half-height points on either side.
    auto halfHeightPoint = [&](int direction, long available) {
        // With a base of 1 and a height of 4, this is the first point with y at or below 3. If
        // none of the nine qualifies, the tenth or the last available point stands in.
        for (long k = 1; k <= std::min<long>(kSide, available); ++k)
            if (peak[direction * k].y - b0 <= h0 / 2.0) return peak + direction * k;
        return peak + direction * std::min<long>(kSide + 1, available);
    };
    double p[kParameters];
    p[0] = peak->x;
    p[2] = b0;
    p[4] = 0.5;
    p[3] = halfHeightPoint(1, after)->x - halfHeightPoint(-1, before)->x;
    if (!(p[3] > 0.0)) return failed(report, PeakFitOutcome::NoWidth);
    const double w0 = p[3];
    // Chosen so that the model's top stands h0 above the background. For h0 = 100 and w0 = 0.2 the
    // mixed shape is about 3.94 at its centre, giving an intensity of about 25.4.
    p[1] = h0 / (p[4] * 2.0 / (0.5 * kTwoPi * w0) + (1.0 - p[4]) * (2.0 / w0) * kSqrtLn2OverPi);

    double residual[kMaxWindow], saved[kMaxWindow], jac[kMaxWindow][kParameters];
    double sumY2 = 0.0;
    for (int i = 0; i < count; ++i) sumY2 += left[i].y * left[i].y;
    const double roundingLevel = kRoundingLevel * sumY2;

    // Leaves both residuals and Jacobian at q, the state the next normal equations are built from.
    auto residualsAndJacobian = [&](const double* q) {
        double s = 0.0;
        for (int i = 0; i < count; ++i) {
            residual[i] = left[i].y - modelAndDerivatives(q, left[i].x, jac[i]);
            s += residual[i] * residual[i];
        }
        return s;
    };
    // Overwrites the residuals but not the Jacobian, which therefore still belongs to the last
    // accepted parameters if the trial step is rejected.
    auto residualsOnly = [&](const double* q) {
        double s = 0.0;
        for (int i = 0; i < count; ++i) {
            residual[i] = left[i].y - modelValue(q, left[i].x);
            s += residual[i] * residual[i];
        }
        return s;
    };

    double sum = residualsAndJacobian(p);
    // The damping falls to a third after a successful step and doubles after a failed one: 1, then
    // 0.33 on success, then 0.67 on failure.
    double lambda = 1.0;
    bool converged = false;
    int iteration = 0;
    while (iteration < kMaxIterations) {
        ++iteration;
        // Data met to rounding: nothing is left to improve.
        if (sum <= roundingLevel) {
            converged = true;
            break;
        }
        // Normal equations Jᵀ J δ = Jᵀ r with the diagonal times (1 + λ),
        // scaled to a unit diagonal so that the singularity test does not
        // depend on the units of the parameters.
        double a[kParameters][kParameters] = {};
        double g[kParameters] = {};
        for (int i = 0; i < count; ++i) {
            for (int r = 0; r < kParameters; ++r) {
                g[r] += jac[i][r] * residual[i];
                for (int col = r; col < kParameters; ++col) a[r][col] += jac[i][r] * jac[i][col];
            }
        }
        double scale[kParameters];
        for (int r = 0; r < kParameters; ++r) {
            // A zero diagonal means a parameter has no effect on the curve, as eta has none at
            // intensity 0. The test also protects the square root and division below.
            if (!(a[r][r] > 0.0) || !std::isfinite(a[r][r])) return failed(report, PeakFitOutcome::Singular);
            scale[r] = 1.0 / std::sqrt(a[r][r]);
        }
        for (int r = 0; r < kParameters; ++r) {
            for (int col = r; col < kParameters; ++col) {
                const double v = a[r][col] * scale[r] * scale[col];
                // Only the upper triangle was summed. Mirroring in place works because later rows
                // read only elements on or above the diagonal.
                a[r][col] = a[col][r] = v;
            }
            a[r][r] = 1.0 + lambda;
            g[r] *= scale[r];
        }
        if (!solveNormalEquations(a, g)) return failed(report, PeakFitOutcome::Singular);

        double previous[kParameters];
        for (int r = 0; r < kParameters; ++r) {
            previous[r] = p[r];
            // The solution is in scaled units, so each component is multiplied by its scale again.
            p[r] += g[r] * scale[r];
        }
        std::copy(residual, residual + count, saved);
        const double next = residualsOnly(p);
        // A sum that is not a number fails this comparison, so such a step is taken back as well.
        if (next < sum) {
            lambda /= 3.0;
            const double old = sum;
            sum = next;
            // A fall from 200 to 199.99999 is a relative change of 5e-8 and ends the fit. Rejected
            // steps never reach this test.
            if (std::fabs(1.0 - next / old) < kConvergence) {
                converged = true;
                break;
            }
            // Recomputed because the trial evaluated only the residuals; the next step needs the
            // Jacobian at the new parameters.
            sum = residualsAndJacobian(p);
        } else {
            // A step that does not lower Σ r² is taken back.
            lambda *= 2.0;
            std::copy(previous, previous + kParameters, p);
            std::copy(saved, saved + count, residual);
        }
    }
    // Filled in before the convergence test, so a fit that ran out of iterations still reports its
    // sum. A singular exit leaves both fields at 0.
    if (report) {
        report->iterations = iteration;
        report->sumOfSquares = sum;
    }
    if (!converged) return failed(report, PeakFitOutcome::NotConverged);

    // (I, w) and (−I, −w) give the same curve: report the positive width.
    if (p[3] < 0.0) {
        p[3] = -p[3];
        p[1] = -p[1];
    }
    for (double v : p)
        if (!std::isfinite(v)) return failed(report, PeakFitOutcome::LeftWindow);
    // Only position and width are bounded here: eta is not held to 0 to 1, and the intensity may
    // be negative.
    if (p[0] < left->x || p[0] > right->x || !(p[3] > 0.0)) return failed(report, PeakFitOutcome::LeftWindow);

    VLDynamicMatrix result = createDynamicMatrix(kParameters, 1);
    if (!result) return failed(report, PeakFitOutcome::NoMemory);
    std::copy(p, p + kParameters, result->data);
    if (report) report->outcome = PeakFitOutcome::Converged;
    return result;
}
