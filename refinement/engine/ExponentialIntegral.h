// The exponential integral E1 of a complex argument on its principal branch
// (cut along the negative real axis; on the cut the value of the upper side,
// −Ei(x) − iπ at z = −x, whatever the sign of the zero imaginary part).
// Abramowitz and Stegun 5.1.11 (power series) for |z| ≤ 5 and in the wedge
// Re z < −2|Im z|, |z| < 40 about the cut; 5.1.22 (continued fraction)
// elsewhere. E1(0) = +∞.
#pragma once

#include <complex>

std::complex<double> complexExponentialIntegral(std::complex<double> z);

namespace velmora {

// e^z E1(z), computed without forming e^z where the continued fraction
// applies, so that it stays finite where e^z overflows and E1 underflows
// (the Lorentzian part of the time-of-flight profile needs this product).
std::complex<double> scaledComplexExponentialIntegral(std::complex<double> z);
// The same with cos(Im z) and sin(Im z) given, for arguments that share their
// imaginary part (those of one time-of-flight peak).
std::complex<double> scaledComplexExponentialIntegral(std::complex<double> z, double cosImag, double sinImag);

// e^z E1(z) of two arguments with the same imaginary part, side by side:
// the values of two calls of the function above, to the last bit.
void scaledComplexExponentialIntegralOfTwo(std::complex<double> z0, std::complex<double> z1, double cosImag,
                                           double sinImag, std::complex<double>* out0, std::complex<double>* out1);

// The same for four arguments, in four lanes at once where all take the same
// branch and the processor has AVX2.
void scaledComplexExponentialIntegralOfFour(const std::complex<double>* z, double cosImag, double sinImag,
                                            std::complex<double>* out);

// Both at once: *e1 = E1(z) and *scaled = e^z E1(z).
void complexExponentialIntegralPair(std::complex<double> z, std::complex<double>* e1, std::complex<double>* scaled);

} // namespace velmora
