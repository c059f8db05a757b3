#include "refinement/engine/ExponentialIntegral.h"

#include "core/Constants.h"

#include <cmath>
#include <limits>

namespace {

using Complex = std::complex<double>;

constexpr double kEulerGamma = 0.5772156649015329;

bool usesSeries(Complex z, double modulus) {
    return modulus <= 5.0 || (z.real() < -2.0 * std::fabs(z.imag()) && modulus < 40.0);
}

bool onNegativeRealAxis(Complex z) { return z.real() <= 0.0 && z.imag() == 0.0; }

// E1(z) = −γ − ln z + z Σ cₖ with c₁ = 1, cₖ = −cₖ₋₁ (k − 1) z / k²; the sum
// ends after the first term no larger than 1e−15 of the partial sum (at most
// 500 further terms).
Complex seriesE1(Complex z) {
    Complex term(1.0, 0.0);
    Complex sum(1.0, 0.0);
    for (int k = 2; k <= 501; ++k) {
        const double factor = -static_cast<double>(k - 1) / (static_cast<double>(k) * k);
        term = Complex(factor * (term.real() * z.real() - term.imag() * z.imag()),
                       factor * (term.real() * z.imag() + term.imag() * z.real()));
        sum += term;
        if (std::norm(term) <= 1e-30 * std::norm(sum)) break;
    }
    Complex result;
    if (onNegativeRealAxis(z)) {
        result = -kEulerGamma - std::log(-z.real()) + z * sum;
        result.imag(result.imag() - velmora::kPi);
    } else {
        result = -kEulerGamma - std::log(z) + z * sum;
    }
    return result;
}

// e^z E1(z) by the even form of the continued fraction,
// 1/(z + 1 − 1²/(z + 3 − 2²/(z + 5 − …))), evaluated forward (modified
// Lentz); from the 21st step on it stops at the first step that changes the
// value by no more than 1e−15 of itself, after 500 steps at most. Written in
// real arithmetic: it is the inner loop of the time-of-flight profile.
Complex continuedFractionScaledE1(Complex z) {
    constexpr double tiny = 1e-300;
    double br = z.real() + 1.0;
    const double bi = z.imag();
    double den = br * br + bi * bi;
    double dr = br / den, di = -bi / den; // d = 1/b
    double cr = 0.0, ci = 0.0;
    double hr = dr, hi = di;
    for (int i = 1; i <= 500; ++i) {
        const double an = -static_cast<double>(i) * i;
        br += 2.0;
        // d = 1/(b + an d)
        double xr = br + an * dr, xi = bi + an * di;
        den = xr * xr + xi * xi;
        if (den == 0.0) {
            xr = tiny;
            den = tiny * tiny;
        }
        dr = xr / den;
        di = -xi / den;
        // c = b + an/c, starting from c = ∞
        if (i == 1) {
            cr = br;
            ci = bi;
        } else {
            den = cr * cr + ci * ci;
            const double sr = an * cr / den, si = -an * ci / den;
            cr = br + sr;
            ci = bi + si;
        }
        if (cr == 0.0 && ci == 0.0) cr = tiny;
        const double deltaR = cr * dr - ci * di;
        const double deltaI = cr * di + ci * dr;
        const double nr = hr * deltaR - hi * deltaI;
        hi = hr * deltaI + hi * deltaR;
        hr = nr;
        if (i >= 21 && (deltaR - 1.0) * (deltaR - 1.0) + deltaI * deltaI <= 1e-30) break;
    }
    return Complex(hr, hi);
}

// E1 from the continued fraction's e^z E1(z).
Complex unscaled(Complex z, Complex scaled) {
    if (onNegativeRealAxis(z)) return Complex(std::exp(-z.real()) * scaled.real(), -velmora::kPi);
    if (-z.real() < 700.0) return std::exp(-z) * scaled;
    // e^−z overflows: one exponential, which gives infinite components, never 0 × ∞.
    return std::exp(std::log(scaled) - z);
}

// On the cut the continued fraction gives the real part alone.
Complex scaledOnCut(Complex z, Complex h) {
    if (onNegativeRealAxis(z)) h.imag(-velmora::kPi * std::exp(z.real()));
    return h;
}

} // namespace

namespace velmora {

void complexExponentialIntegralPair(Complex z, Complex* e1, Complex* scaled) {
    const double infinity = std::numeric_limits<double>::infinity();
    const double modulus = std::abs(z);
    if (modulus == 0.0) {
        *e1 = Complex(infinity, 0.0);
        *scaled = Complex(infinity, 0.0);
        return;
    }
    if (usesSeries(z, modulus)) {
        *e1 = seriesE1(z);
        *scaled = std::exp(z) * *e1;
        return;
    }
    const Complex h = scaledOnCut(z, continuedFractionScaledE1(z));
    *e1 = unscaled(z, h);
    *scaled = h;
}

Complex scaledComplexExponentialIntegral(Complex z) {
    const double modulus = std::abs(z);
    if (modulus == 0.0) return Complex(std::numeric_limits<double>::infinity(), 0.0);
    if (usesSeries(z, modulus)) return std::exp(z) * seriesE1(z);
    return scaledOnCut(z, continuedFractionScaledE1(z));
}

} // namespace velmora

std::complex<double> complexExponentialIntegral(std::complex<double> z) {
    std::complex<double> e1;
    std::complex<double> scaled;
    velmora::complexExponentialIntegralPair(z, &e1, &scaled);
    return e1;
}
