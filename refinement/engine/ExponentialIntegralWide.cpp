// The four-lane evaluation of the exponential integral, compiled for AVX2 and
// chosen at run time where the processor has it. The standard headers come
// before the target switch, so that nothing with outside linkage is compiled
// for AVX2; the kernels have internal linkage.
#include "core/Constants.h"

#include <cmath>
#include <complex>
#include <limits>

namespace velmora::detail {
bool scaledExponentialIntegralsOfFourWide(const std::complex<double>* z, bool series, double cosImag, double sinImag,
                                          std::complex<double>* out);
} // namespace velmora::detail

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)

#pragma GCC push_options
#pragma GCC target("avx2")

namespace {

using Lanes4 = double __attribute__((vector_size(32)));
using Mask4 = decltype(Lanes4{} < Lanes4{});

inline Lanes4 select(Mask4 m, Lanes4 a, Lanes4 b) {
    return reinterpret_cast<Lanes4>((reinterpret_cast<Mask4>(a) & m) | (reinterpret_cast<Mask4>(b) & ~m));
}
inline bool any(Mask4 m) { return (m[0] | m[1] | m[2] | m[3]) != 0; }
inline Mask4 negate(Mask4 m) { return ~m; }
inline Mask4 andNot(Mask4 a, Mask4 b) { return a & ~b; }
inline Lanes4 magnitude(Lanes4 v) { return select(v < 0.0, -v, v); }

} // namespace

#include "refinement/engine/ExponentialIntegralKernels.h"

namespace {

void fourLanes(const std::complex<double>* z, bool series, double cosImag, double sinImag,
               std::complex<double>* out) {
    const Lanes4 zr = {z[0].real(), z[1].real(), z[2].real(), z[3].real()};
    const Lanes4 zi = {z[0].imag(), z[1].imag(), z[2].imag(), z[3].imag()};
    Lanes4 r, i;
    if (series) {
        seriesSum(zr, zi, &r, &i);
        for (int k = 0; k < 4; ++k) out[k] = timesExp(z[k], cosImag, sinImag, seriesE1FromSum(z[k], r[k], i[k]));
        return;
    }
    continuedFraction(zr, zi, &r, &i);
    for (int k = 0; k < 4; ++k) out[k] = scaledOnCut(z[k], Complex(r[k], i[k]));
}

} // namespace

#pragma GCC pop_options

namespace velmora::detail {

bool scaledExponentialIntegralsOfFourWide(const std::complex<double>* z, bool series, double cosImag, double sinImag,
                                          std::complex<double>* out) {
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (!hasAvx2) return false;
    fourLanes(z, series, cosImag, sinImag, out);
    return true;
}

} // namespace velmora::detail

#else

bool velmora::detail::scaledExponentialIntegralsOfFourWide(const std::complex<double>*, bool, double, double,
                                                           std::complex<double>*) {
    return false;
}

#endif
