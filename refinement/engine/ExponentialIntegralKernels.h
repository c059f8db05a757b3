// The kernels of the exponential integral, shared by the translation unit of
// the single and two-lane evaluations and by that of the four-lane
// evaluation, which is compiled for AVX2. Everything here has internal
// linkage, so that each unit keeps the code compiled for its own target.
#pragma once

#include "core/Constants.h"

#include <cmath>
#include <complex>
#include <limits>

namespace {

using Complex = std::complex<double>;

constexpr double kEulerGamma = 0.5772156649015329;

// |z| ≤ 5, or the wedge Re z < −2|Im z| about the cut with |z| < 40.
inline bool usesSeries(Complex z) {
    const double squared = z.real() * z.real() + z.imag() * z.imag();
    return squared <= 25.0 || (z.real() < -2.0 * std::fabs(z.imag()) && squared < 1600.0);
}

inline bool isZero(Complex z) { return z.real() == 0.0 && z.imag() == 0.0; }

inline bool onNegativeRealAxis(Complex z) { return z.real() <= 0.0 && z.imag() == 0.0; }

// The series and the continued fraction are written once for one argument
// (double, bool masks) and for several arguments side by side (a vector of
// doubles with lane masks): each lane performs exactly the operations of the
// single evaluation, so all give the same values to the last bit. The helpers
// of a wider vector type are defined by the includer before this header.
using Lanes2 = double __attribute__((vector_size(16)));
using Mask2 = decltype(Lanes2{} < Lanes2{});

inline double select(bool m, double a, double b) { return m ? a : b; }
inline Lanes2 select(Mask2 m, Lanes2 a, Lanes2 b) {
    return reinterpret_cast<Lanes2>((reinterpret_cast<Mask2>(a) & m) | (reinterpret_cast<Mask2>(b) & ~m));
}
inline bool any(bool m) { return m; }
inline bool any(Mask2 m) { return (m[0] | m[1]) != 0; }
inline bool negate(bool m) { return !m; }
inline Mask2 negate(Mask2 m) { return ~m; }
inline bool andNot(bool a, bool b) { return a && !b; }
inline Mask2 andNot(Mask2 a, Mask2 b) { return a & ~b; }
inline double magnitude(double v) { return std::fabs(v); }
inline Lanes2 magnitude(Lanes2 v) { return select(v < 0.0, -v, v); }

// The mask of lanes: bool for one argument, a vector of integers for lanes.
template <class V>
using MaskOf = decltype(V{} < V{});

// cₖ/cₖ₋₂ of the series below without z²: ((k − 1)(k − 2))/(k²(k − 1)²)
// for k = 3 to 501, from cₖ = −cₖ₋₁ (k − 1) z / k².
struct SeriesRatios {
    double f2 = 0.0;        // c₂ = f2 z
    double ratio[502] = {}; // ratio[k], k ≥ 3
    constexpr SeriesRatios() {
        auto f = [](int k) { return -static_cast<double>(k - 1) / (static_cast<double>(k) * k); };
        f2 = f(2);
        for (int k = 3; k <= 501; ++k) ratio[k] = f(k - 1) * f(k);
    }
};
constexpr SeriesRatios kSeries;

// Σ cₖ with c₁ = 1, cₖ = −cₖ₋₁ (k − 1) z / k², ending after the first term no
// larger than 1e−15 of the partial sum (at most 500 terms after c₁). The odd
// and the even terms are two chains, each stepping by z², so that they
// proceed side by side. The running sums take every term; a lane's sum is
// kept as it stands when the lane stops, so that the stopping test is not a
// link of the chain of additions.
template <class V>
void seriesSum(V zr, V zi, V* sumROut, V* sumIOut) {
    using M = MaskOf<V>;
    const V z2r = zr * zr - zi * zi, z2i = 2.0 * zr * zi;
    V oddR = zr * 0.0 + 1.0, oddI = zr * 0.0;           // c₁
    V evenR = kSeries.f2 * zr, evenI = kSeries.f2 * zi; // c₂
    V sumR = evenR + 1.0, sumI = evenI;
    V keptR = sumR, keptI = sumI;
    auto small = [&](V tr, V ti) { return tr * tr + ti * ti <= 1e-30 * (sumR * sumR + sumI * sumI); };
    // Lanes still summing; a lane that stops keeps its sum.
    M active = negate(small(evenR, evenI));
    auto stopWhereSmall = [&](V tr, V ti) {
        const M stopping = active & small(tr, ti);
        if (!any(stopping)) return;
        keptR = select(stopping, sumR, keptR);
        keptI = select(stopping, sumI, keptI);
        active = andNot(active, stopping);
    };
    for (int k = 3; k <= 501 && any(active); k += 2) {
        // cₖ from cₖ₋₂, then cₖ₊₁ from cₖ₋₁
        const V wr = kSeries.ratio[k] * z2r, wi = kSeries.ratio[k] * z2i;
        const V nr = oddR * wr - oddI * wi;
        oddI = oddR * wi + oddI * wr;
        oddR = nr;
        sumR += oddR;
        sumI += oddI;
        if (k == 501) {
            keptR = select(active, sumR, keptR);
            keptI = select(active, sumI, keptI);
            break;
        }
        stopWhereSmall(oddR, oddI);
        if (!any(active)) break;
        const V vr = kSeries.ratio[k + 1] * z2r, vi = kSeries.ratio[k + 1] * z2i;
        const V mr = evenR * vr - evenI * vi;
        evenI = evenR * vi + evenI * vr;
        evenR = mr;
        sumR += evenR;
        sumI += evenI;
        stopWhereSmall(evenR, evenI);
    }
    *sumROut = keptR;
    *sumIOut = keptI;
}

// E1(z) = −γ − ln z + z Σ cₖ; on the cut ln(−z) and −π.
inline Complex seriesE1FromSum(Complex z, double sumR, double sumI) {
    const double zr = z.real(), zi = z.imag();
    const double squared = zr * zr + zi * zi;
    const double logModulus = squared > 1e-300 ? 0.5 * std::log(squared) : std::log(std::hypot(zr, zi));
    const double argument = onNegativeRealAxis(z) ? velmora::kPi : std::atan2(zi, zr);
    return Complex(-kEulerGamma - logModulus + zr * sumR - zi * sumI, -argument + zr * sumI + zi * sumR);
}

inline Complex seriesE1(Complex z) {
    double sumR, sumI;
    seriesSum(z.real(), z.imag(), &sumR, &sumI);
    return seriesE1FromSum(z, sumR, sumI);
}

// e^z E1(z) by the even form of the continued fraction,
// 1/(z + 1 − 1²/(z + 3 − 2²/(z + 5 − …))), evaluated forward by the
// three-term recurrences of its numerators and denominators (no division in
// the recurrence itself). From the 21st step on it stops at the first step
// whose change of the value is no more than 1e−15 of it; 500 steps at most.
// Numerator and denominator are scaled by 2⁻⁵⁰⁰ together when they grow large.
template <class V>
void continuedFraction(V zr, V zi, V* hROut, V* hIOut) {
    using M = MaskOf<V>;
    constexpr double kScale = 0x1p-500;
    const V zero = zr * 0.0;
    V a0r = zero, a0i = zero, a1r = zero + 1.0, a1i = zero; // numerators Aⱼ₋₁, Aⱼ
    V b0r = zero + 1.0, b0i = zero, b1r = zr + 1.0, b1i = zi; // denominators Bⱼ₋₁, Bⱼ
    V hr = zero, hi = zero;
    M active = negate(zero != zero); // every lane
    for (int i = 1; i <= 500; ++i) {
        const double a = -static_cast<double>(i) * i;
        const V br = zr + (2.0 * i + 1.0), bi = zi;
        const V nar = br * a1r - bi * a1i + a * a0r;
        const V nai = br * a1i + bi * a1r + a * a0i;
        const V nbr = br * b1r - bi * b1i + a * b0r;
        const V nbi = br * b1i + bi * b1r + a * b0i;
        a0r = a1r, a0i = a1i, a1r = nar, a1i = nai;
        b0r = b1r, b0i = b1i, b1r = nbr, b1i = nbi;
        const M large = magnitude(b1r) + magnitude(b1i) > 1e150;
        if (any(large)) {
            const V s = select(large, zero + kScale, zero + 1.0);
            a0r *= s, a0i *= s, a1r *= s, a1i *= s;
            b0r *= s, b0i *= s, b1r *= s, b1i *= s;
        }
        if (i < 20) continue;
        const V inverse = 1.0 / (b1r * b1r + b1i * b1i);
        const V nr = (a1r * b1r + a1i * b1i) * inverse;
        const V ni = (a1i * b1r - a1r * b1i) * inverse;
        const V dr = nr - hr, di = ni - hi;
        hr = select(active, nr, hr);
        hi = select(active, ni, hi);
        if (i >= 21) active = andNot(active, dr * dr + di * di <= 1e-30 * (hr * hr + hi * hi));
        if (!any(active)) break;
    }
    *hROut = hr;
    *hIOut = hi;
}

inline Complex continuedFractionScaledE1(Complex z) {
    double hr, hi;
    continuedFraction(z.real(), z.imag(), &hr, &hi);
    return Complex(hr, hi);
}

// E1 from the continued fraction's e^z E1(z).
inline Complex unscaled(Complex z, Complex scaled) {
    if (onNegativeRealAxis(z)) return Complex(std::exp(-z.real()) * scaled.real(), -velmora::kPi);
    if (-z.real() < 700.0) return std::exp(-z) * scaled;
    // e^−z overflows: one exponential, which gives infinite components, never 0 × ∞.
    return std::exp(std::log(scaled) - z);
}

// On the cut the continued fraction gives the real part alone.
inline Complex scaledOnCut(Complex z, Complex h) {
    if (onNegativeRealAxis(z)) h.imag(-velmora::kPi * std::exp(z.real()));
    return h;
}


// e^z E1(z) from E1(z) where the series applies (|z| < 40, so e^z is finite).
inline Complex timesExp(Complex z, double cosImag, double sinImag, Complex e1) {
    const double e = std::exp(z.real());
    const double er = e * cosImag, ei = e * sinImag;
    return Complex(er * e1.real() - ei * e1.imag(), er * e1.imag() + ei * e1.real());
}

} // namespace
