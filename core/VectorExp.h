// exp(x) written with plain arithmetic and no branch, so that a loop over
// arrays that calls it becomes vector code (the library's exp is a call per
// element). Within 2 units in the last place of eˣ for x from −708 to 709
// (1.2 found in tests against extended precision); 0 below (where the value
// nears the smallest normal double), +∞ above, NaN for NaN. Versions built
// with fused multiply-adds round the series differently, within the same bound.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

namespace velmora {

inline double vectorExp(double x) {
    // x = n ln 2 + r with |r| ≤ ln 2 / 2; ln 2 in two parts (Cody and Waite)
    // so that n·ln2Hi is exact for every n of the range.
    constexpr double kLog2e = 1.4426950408889634074;
    constexpr double kLn2Hi = 6.93147180369123816490e-01;
    constexpr double kLn2Lo = 1.90821492927058770002e-10;
    // Adding 1.5·2⁵² rounds to an integer and leaves it in the low bits.
    constexpr double kShifter = 6755399441055744.0;
    const double xc = x < -708.0 ? -708.0 : (x > 709.0 ? 709.0 : x);
    const double shifted = xc * kLog2e + kShifter;
    const double n = shifted - kShifter;
    double r = xc - n * kLn2Hi;
    r = r - n * kLn2Lo;
    // e^r by its Taylor series to r¹³/13!: the next term is below 2⁻⁵⁵ of e^r.
    double p = 1.0 / 6227020800.0;
    p = p * r + 1.0 / 479001600.0;
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r + 1.0;
    p = p * r + 1.0;
    // 2ⁿ from the integer in the low bits of `shifted` (n + 1023 lies in 1 … 2046).
    const std::uint64_t bits = (std::bit_cast<std::uint64_t>(shifted) + 1023u) << 52;
    double v = p * std::bit_cast<double>(bits);
    v = x < -708.0 ? 0.0 : v;
    v = x > 709.0 ? std::numeric_limits<double>::infinity() : v;
    return x != x ? x : v;
}

} // namespace velmora
