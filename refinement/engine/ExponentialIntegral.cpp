/*
 * Computes E1(z) and e^z E1(z) for one, two or four arguments, taking each argument through the
 * power series or the continued fraction and then restoring the exponential or the value on the
 * cut. The entries for several arguments run a kernel in lanes only when their arguments share one
 * method. Otherwise they hand the work down: four arguments fall back to two pairs, and a pair to
 * two single evaluations. Zero is sorted out before a kernel runs, because ln z has no finite
 * value there.
 */
#include "refinement/engine/ExponentialIntegral.h"

#include "refinement/engine/ExponentialIntegralKernels.h"

namespace velmora::detail {

// e^z E1(z) of four arguments, all of them in the series (`series`) or all
// in the continued fraction, none zero, with the same cos and sin of their
// imaginary parts, four lanes at once (ExponentialIntegralWide.cpp); false,
// with nothing written, where the processor cannot.
bool scaledExponentialIntegralsOfFourWide(const std::complex<double>* z, bool series, double cosImag, double sinImag,
                                          std::complex<double>* out);

} // namespace velmora::detail

namespace velmora {

void complexExponentialIntegralPair(Complex z, Complex* e1, Complex* scaled) {
    if (isZero(z)) {
        *e1 = Complex(std::numeric_limits<double>::infinity(), 0.0);
        *scaled = *e1;
        return;
    }
    if (usesSeries(z)) {
        *e1 = seriesE1(z);
        *scaled = timesExp(z, std::cos(z.imag()), std::sin(z.imag()), *e1);
        return;
    }
    // The series yields E1 but the fraction e^z E1, so here the scaled value comes first and E1 is
    // derived from it. On the cut unscaled takes only the real part of h and sets −π itself.
    const Complex h = scaledOnCut(z, continuedFractionScaledE1(z));
    *e1 = unscaled(z, h);
    *scaled = h;
}

Complex scaledComplexExponentialIntegral(Complex z, double cosImag, double sinImag) {
    if (isZero(z)) return Complex(std::numeric_limits<double>::infinity(), 0.0);
    if (usesSeries(z)) return timesExp(z, cosImag, sinImag, seriesE1(z));
    return scaledOnCut(z, continuedFractionScaledE1(z));
}

void scaledComplexExponentialIntegralOfTwo(Complex z0, Complex z1, double cosImag, double sinImag, Complex* out0,
                                           Complex* out1) {
    const bool series0 = usesSeries(z0), series1 = usesSeries(z1);
    // Both lanes run one kernel, so a mixed pair is evaluated singly: 3 has |z|² = 9 and takes the
    // series, 6 has 36 and takes the fraction.
    if (isZero(z0) || isZero(z1) || series0 != series1) {
        *out0 = scaledComplexExponentialIntegral(z0, cosImag, sinImag);
        *out1 = scaledComplexExponentialIntegral(z1, cosImag, sinImag);
        return;
    }
    const Lanes2 zr = {z0.real(), z1.real()}, zi = {z0.imag(), z1.imag()};
    Lanes2 r, i;
    if (series0) {
        seriesSum(zr, zi, &r, &i);
        *out0 = timesExp(z0, cosImag, sinImag, seriesE1FromSum(z0, r[0], i[0]));
        *out1 = timesExp(z1, cosImag, sinImag, seriesE1FromSum(z1, r[1], i[1]));
        return;
    }
    continuedFraction(zr, zi, &r, &i);
    *out0 = scaledOnCut(z0, Complex(r[0], i[0]));
    *out1 = scaledOnCut(z1, Complex(r[1], i[1]));
}

void scaledComplexExponentialIntegralOfFour(const Complex* z, double cosImag, double sinImag, Complex* out) {
    const bool series = usesSeries(z[0]);
    bool alike = true;
    for (int k = 0; k < 4; ++k) alike = alike && !isZero(z[k]) && usesSeries(z[k]) == series;
    // A false return has written nothing to out. The pairs below choose their branches again, so
    // one odd argument costs only its own pair the lanes.
    if (alike && detail::scaledExponentialIntegralsOfFourWide(z, series, cosImag, sinImag, out)) return;
    scaledComplexExponentialIntegralOfTwo(z[0], z[1], cosImag, sinImag, &out[0], &out[1]);
    scaledComplexExponentialIntegralOfTwo(z[2], z[3], cosImag, sinImag, &out[2], &out[3]);
}

Complex scaledComplexExponentialIntegral(Complex z) {
    return scaledComplexExponentialIntegral(z, std::cos(z.imag()), std::sin(z.imag()));
}

} // namespace velmora

std::complex<double> complexExponentialIntegral(std::complex<double> z) {
    std::complex<double> e1;
    std::complex<double> scaled;
    velmora::complexExponentialIntegralPair(z, &e1, &scaled);
    return e1;
}
