/*
 * Computes sums over atoms of amplitude times exp(2πi(h·x + k·y + l·z)), the inner loop of a
 * structure factor calculation. The exponential splits into one factor per axis, so when memory
 * allows, the constructor tabulates each axis factor per index and atom, and a query only
 * multiplies three table rows. Otherwise it stores just the factor of one index step per axis, and
 * a Walk carries every atom's phase from one reflection to the next by multiplying with those.
 * Queries that neither way covers take a sine and cosine per atom directly. Amplitude arrays run
 * parallel to the positions given at construction and must hold one value per atom.
 */
#include "core/StructureFactorKernel.h"

#include "core/Constants.h"
#include "core/VectorClones.h"
#include "platform/Dispatch.h"

#include <cmath>
#include <cstdlib>

namespace {

using velmora::kTwoPi;
// The longest step, |Δh| + |Δk| + |Δl|, that a walk takes by products (each
// about a tenth of a sine and cosine); a longer one starts anew.
constexpr int kLongestStep = 16;

// cos and sin of 2π·n·u with the product reduced to one turn first, so that
// large indices keep the precision of small ones.
void turn(long long n, double u, double& c, double& s) {
    double t = static_cast<double>(n) * u;
    // floor, unlike truncation, also brings negative products into the first turn: n = -3 and u =
    // 0.4 give -1.2, floor -2, and so t = 0.8.
    t -= std::floor(t);
    double a = kTwoPi * t;
    c = std::cos(a);
    s = std::sin(a);
}

// Row m of one axis: cos and sin of 2π·m·u for every atom.
void fillRow(const std::vector<StructureFactorKernel::AtomPosition>& p, int axis, int m, double* re, double* im) {
    for (std::size_t a = 0; a < p.size(); ++a) {
        // Coordinates may lie outside the unit cell, because turn drops whole turns.
        const double u = axis == 0 ? p[a].x : axis == 1 ? p[a].y : p[a].z;
        turn(m, u, re[a], im[a]);
    }
}

// Σ over atoms of w[a]·(xr + i·sx·xi)(yr + i·sy·yi)(zr + i·sz·zi).
VELMORA_VECTOR_CLONES("arch=x86-64-v4", "arch=x86-64-v3", "default") void
sumWeightedProducts(const double* __restrict xr, const double* __restrict xi, const double* __restrict yr,
                    const double* __restrict yi, const double* __restrict zr, const double* __restrict zi,
                    const double* __restrict w, double sx, double sy, double sz, std::size_t n, double& outRe,
                    double& outIm) {
    // The reduction lets the additions be regrouped into vector lanes, so the last bits of a sum
    // can depend on the vector width of the clone that runs.
    double sumRe = 0.0, sumIm = 0.0;
#pragma omp simd reduction(+ : sumRe, sumIm)
    for (std::size_t a = 0; a < n; ++a) {
        // Only the sine changes sign with the index, since cos(-t) = cos(t) and sin(-t) = -sin(t).
        // One row per absolute index therefore serves both signs.
        const double ar = xr[a], ai = sx * xi[a];
        const double br = yr[a], bi = sy * yi[a];
        const double cr = zr[a], ci = sz * zi[a];
        // The x and y factors are multiplied first as complex numbers; the z factor and the weight
        // follow in the sums.
        const double tr = ar * br - ai * bi;
        const double ti = ar * bi + ai * br;
        sumRe += w[a] * (tr * cr - ti * ci);
        sumIm += w[a] * (tr * ci + ti * cr);
    }
    outRe = sumRe;
    outIm = sumIm;
}

// The real part of the same sum.
VELMORA_VECTOR_CLONES("arch=x86-64-v4", "arch=x86-64-v3", "default") double
sumWeightedRealProducts(const double* __restrict xr, const double* __restrict xi, const double* __restrict yr,
                        const double* __restrict yi, const double* __restrict zr, const double* __restrict zi,
                        const double* __restrict w, double sx, double sy, double sz, std::size_t n) {
    double sum = 0.0;
#pragma omp simd reduction(+ : sum)
    for (std::size_t a = 0; a < n; ++a) {
        const double ai = sx * xi[a], bi = sy * yi[a], ci = sz * zi[a];
        const double tr = xr[a] * yr[a] - ai * bi;
        // The imaginary part of x·y is still needed here, because its product with the z sine
        // enters the real part.
        const double ti = xr[a] * bi + ai * yr[a];
        sum += w[a] * (tr * zr[a] - ti * ci);
    }
    return sum;
}

// Each phase times exp(±2πi u) `steps` times (sign −1 steps back).
VELMORA_VECTOR_CLONES("arch=x86-64-v4", "arch=x86-64-v3", "default")
void stepPhases(double* __restrict re, double* __restrict im, const double* __restrict sr,
                const double* __restrict si, double sign, int steps, std::size_t n) {
#pragma omp simd
    // All steps of one atom are done before the next, so the arrays are passed over once however
    // many steps there are.
    for (std::size_t a = 0; a < n; ++a) {
        double pr = re[a], pi = im[a];
        // Negating the sine gives the conjugate, which for a factor of length one is its inverse
        // and so steps the index down.
        const double cr = sr[a], ci = sign * si[a];
        for (int s = 0; s < steps; ++s) {
            // t holds the new real part back until the imaginary part has been formed from the old
            // one.
            const double t = pr * cr - pi * ci;
            pi = pr * ci + pi * cr;
            pr = t;
        }
        re[a] = pr;
        im[a] = pi;
    }
}

// The same, then the weighted sum of the phases.
VELMORA_VECTOR_CLONES("arch=x86-64-v4", "arch=x86-64-v3", "default")
void stepAndSum(double* __restrict re, double* __restrict im, const double* __restrict sr,
                const double* __restrict si, double sign, int steps, const double* __restrict w,
                std::size_t n, double& outRe, double& outIm) {
    // Joining the last step with the sum saves a second pass over the phases. With steps = 0 the
    // phases stay as they are and are only summed.
    double sumRe = 0.0, sumIm = 0.0;
#pragma omp simd reduction(+ : sumRe, sumIm)
    for (std::size_t a = 0; a < n; ++a) {
        double pr = re[a], pi = im[a];
        const double cr = sr[a], ci = sign * si[a];
        for (int s = 0; s < steps; ++s) {
            const double t = pr * cr - pi * ci;
            pi = pr * ci + pi * cr;
            pr = t;
        }
        re[a] = pr;
        im[a] = pi;
        sumRe += w[a] * pr;
        sumIm += w[a] * pi;
    }
    outRe = sumRe;
    outIm = sumIm;
}

} // namespace

// The limits may be given with either sign; the tables cover -max to +max on each axis.
StructureFactorKernel::StructureFactorKernel(std::vector<AtomPosition> positions, int hMax, int kMax,
                                             int lMax, std::size_t tableLimit)
    : positions_(std::move(positions)), hMax_(std::abs(hMax)), kMax_(std::abs(kMax)), lMax_(std::abs(lMax)) {
    // Each axis has rows 0 to its maximum, hence the 3 extra rows.
    const std::size_t rows = static_cast<std::size_t>(hMax_ + kMax_ + lMax_ + 3);
    // The limit counts doubles, not bytes, and the factor 2 stands for cosine and sine. Maxima of
    // 10, 10, 10 with 1000 atoms need 33 · 1000 · 2 = 66000.
    if (rows * positions_.size() * 2 > tableLimit) {
        const std::size_t n = positions_.size();
        // Three blocks of n values, in the order x, y, z; the walk finds them at offsets 0, n and
        // 2n.
        stepRe_.resize(3 * n);
        stepIm_.resize(3 * n);
        platform::concurrentPerform(n, [&](std::size_t a) {
            const AtomPosition& p = positions_[a];
            turn(1, p.x, stepRe_[a], stepIm_[a]);
            turn(1, p.y, stepRe_[n + a], stepIm_[n + a]);
            turn(1, p.z, stepRe_[2 * n + a], stepIm_[2 * n + a]);
        });
        return;
    }
    const std::size_t n = positions_.size();
    std::vector<double>* tables[3][2] = {{&xRe_, &xIm_}, {&yRe_, &yIm_}, {&zRe_, &zIm_}};
    const int maxima[3] = {hMax_, kMax_, lMax_};
    for (int axis = 0; axis < 3; ++axis) {
        // Sized before the parallel fill, so that the rows are written into storage that no longer
        // moves. Row m starts at m·n.
        tables[axis][0]->assign(static_cast<std::size_t>(maxima[axis] + 1) * n, 0.0);
        tables[axis][1]->assign(static_cast<std::size_t>(maxima[axis] + 1) * n, 0.0);
    }
    // Every row of the three axes on its own: a large structure's tables take
    // one sine and cosine per atom and index.
    platform::concurrentPerform(rows, [&](std::size_t row) {
        // Turns the running row number into an axis and an index. With maxima 2, 1, 3, row 4
        // passes the three h rows and becomes k = 1, while row 5 passes the k rows too and becomes
        // l = 0.
        int axis = 0, m = static_cast<int>(row);
        while (axis < 2 && m > maxima[axis]) m -= maxima[axis++] + 1;
        const std::size_t at = static_cast<std::size_t>(m) * n;
        fillRow(positions_, axis, m, tables[axis][0]->data() + at, tables[axis][1]->data() + at);
    });
    usesTables_ = true;
}

// An index beyond the tables is still answered, by the direct sum, only more slowly. The outputs
// are overwritten, not added to.
void StructureFactorKernel::weightedSum(int h, int k, int l, const double* amplitude, double& re,
                                        double& im) const {
    const std::size_t n = positions_.size();
    if (!usesTables_ || std::abs(h) > hMax_ || std::abs(k) > kMax_ || std::abs(l) > lMax_) {
        re = im = 0.0;
        for (std::size_t a = 0; a < n; ++a) {
            const AtomPosition& p = positions_[a];
            double t = h * p.x + k * p.y + l * p.z;
            // Here the whole phase is reduced at once, after the three products are added.
            t -= std::floor(t);
            re += amplitude[a] * std::cos(kTwoPi * t);
            im += amplitude[a] * std::sin(kTwoPi * t);
        }
        return;
    }
    const std::size_t ah = static_cast<std::size_t>(std::abs(h)), ak = static_cast<std::size_t>(std::abs(k)),
                      al = static_cast<std::size_t>(std::abs(l));
    sumWeightedProducts(xRe_.data() + ah * n, xIm_.data() + ah * n, yRe_.data() + ak * n,
                        yIm_.data() + ak * n, zRe_.data() + al * n, zIm_.data() + al * n, amplitude,
                        h < 0 ? -1.0 : 1.0, k < 0 ? -1.0 : 1.0, l < 0 ? -1.0 : 1.0, n, re, im);
}

// Gives the real part that weightedSum would, up to rounding, without the work for the imaginary
// one.
double StructureFactorKernel::weightedCosineSum(int h, int k, int l, const double* amplitude) const {
    const std::size_t n = positions_.size();
    if (!usesTables_ || std::abs(h) > hMax_ || std::abs(k) > kMax_ || std::abs(l) > lMax_) {
        double re = 0.0;
        for (std::size_t a = 0; a < n; ++a) {
            const AtomPosition& p = positions_[a];
            double t = h * p.x + k * p.y + l * p.z;
            t -= std::floor(t);
            re += amplitude[a] * std::cos(kTwoPi * t);
        }
        return re;
    }
    const std::size_t ah = static_cast<std::size_t>(std::abs(h)), ak = static_cast<std::size_t>(std::abs(k)),
                      al = static_cast<std::size_t>(std::abs(l));
    return sumWeightedRealProducts(xRe_.data() + ah * n, xIm_.data() + ah * n, yRe_.data() + ak * n,
                                   yIm_.data() + ak * n, zRe_.data() + al * n, zIm_.data() + al * n, amplitude,
                                   h < 0 ? -1.0 : 1.0, k < 0 ? -1.0 : 1.0, l < 0 ? -1.0 : 1.0, n);
}

// Writes the unweighted phase of each atom; re and im need room for one value per atom. A walk on
// a kernel without tables takes its starting phases from here, through the direct branch.
void StructureFactorKernel::phaseFactors(int h, int k, int l, double* re, double* im) const {
    const std::size_t n = positions_.size();
    if (!usesTables_ || std::abs(h) > hMax_ || std::abs(k) > kMax_ || std::abs(l) > lMax_) {
        for (std::size_t a = 0; a < n; ++a) {
            const AtomPosition& p = positions_[a];
            double t = h * p.x + k * p.y + l * p.z;
            t -= std::floor(t);
            re[a] = std::cos(kTwoPi * t);
            im[a] = std::sin(kTwoPi * t);
        }
        return;
    }
    const std::size_t ah = static_cast<std::size_t>(std::abs(h)), ak = static_cast<std::size_t>(std::abs(k)),
                      al = static_cast<std::size_t>(std::abs(l));
    const double* xr = xRe_.data() + ah * n;
    const double* xi = xIm_.data() + ah * n;
    const double* yr = yRe_.data() + ak * n;
    const double* yi = yIm_.data() + ak * n;
    const double* zr = zRe_.data() + al * n;
    const double* zi = zIm_.data() + al * n;
    const double sx = h < 0 ? -1.0 : 1.0, sy = k < 0 ? -1.0 : 1.0, sz = l < 0 ? -1.0 : 1.0;
    for (std::size_t a = 0; a < n; ++a) {
        const double ai = sx * xi[a], bi = sy * yi[a], ci = sz * zi[a];
        const double tr = xr[a] * yr[a] - ai * bi;
        const double ti = xr[a] * bi + ai * yr[a];
        re[a] = tr * zr[a] - ti * ci;
        im[a] = tr * ci + ti * zr[a];
    }
}

StructureFactorKernel::Walk::Walk(const StructureFactorKernel& kernel) : kernel_(kernel) {
    // With tables the walk keeps no phases and passes its calls on to the kernel.
    if (!kernel.usesTables_) {
        re_.resize(kernel.positions_.size());
        im_.resize(kernel.positions_.size());
    }
}

// Without tables each call changes the stored phases, so concurrent callers need a walk each.
// Neighbouring reflections in sequence are the cheap case, best with l changing fastest.
void StructureFactorKernel::Walk::weightedSum(int h, int k, int l, const double* amplitude, double& re,
                                              double& im) {
    if (kernel_.usesTables_) {
        kernel_.weightedSum(h, k, l, amplitude, re, im);
        return;
    }
    const std::size_t n = re_.size();
    const double* sr = kernel_.stepRe_.data();
    const double* si = kernel_.stepIm_.data();
    const int dh = h - h_, dk = k - k_, dl = l - l_;
    // From (2, 1, 5) to (3, 1, 4) the step is 1 + 0 + 1 = 2 and is taken by products. The first
    // call has no phases to step from and always starts anew.
    const bool near = placed_ && std::abs(dh) + std::abs(dk) + std::abs(dl) <= kLongestStep;
    if (!near) {
        kernel_.phaseFactors(h, k, l, re_.data(), im_.data());
    } else {
        // h and k are stepped on their own; the l step is left to stepAndSum, so a change in l
        // alone costs a single pass.
        if (dh != 0) stepPhases(re_.data(), im_.data(), sr, si, dh < 0 ? -1.0 : 1.0, std::abs(dh), n);
        if (dk != 0) stepPhases(re_.data(), im_.data(), sr + n, si + n, dk < 0 ? -1.0 : 1.0, std::abs(dk), n);
    }
    h_ = h;
    k_ = k;
    l_ = l;
    placed_ = true;
    // After a fresh start the phases already include l, so the step count must be 0 or l would be
    // applied twice.
    stepAndSum(re_.data(), im_.data(), sr + 2 * n, si + 2 * n, dl < 0 ? -1.0 : 1.0, near ? std::abs(dl) : 0,
               amplitude, n, re, im);
}

double StructureFactorKernel::Walk::weightedCosineSum(int h, int k, int l, const double* amplitude) {
    if (kernel_.usesTables_) return kernel_.weightedCosineSum(h, k, l, amplitude);
    // The full sum is formed and its imaginary part dropped. The walk moves on just as in
    // weightedSum, so the two calls can be mixed on one walk.
    double re = 0.0, im = 0.0;
    weightedSum(h, k, l, amplitude, re, im);
    return re;
}
