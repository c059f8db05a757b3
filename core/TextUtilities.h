// Small routines on byte strings and numbers shared by the space-group library,
// the symmetry code, the formula parser, the file readers and the formatters.
// None keeps state; all may run on any thread.
//
// Byte strings are read up to their first NUL byte or the end of the view,
// whichever comes first, so fixed-size fields without a terminator are safe.
// Fixed-size destinations are spans: the copy is cut to fit and always ends
// with a NUL byte (a destination of size 0 receives nothing).
#pragma once

#include "core/ValueRecords.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// --- strings and characters -----------------------------------------------------------------

// Copies the source and its terminator.
void copyCString(std::span<char> destination, std::string_view source);
void copyCString(std::string& destination, std::string_view source);

// Appends the source at the destination's terminator. A span without a
// terminator is left unchanged.
void appendCString(std::span<char> destination, std::string_view source);
void appendCString(std::string& destination, std::string_view source);

// Copies every byte whose signed value is above 32: blanks, tabs, control bytes
// and all bytes from 0x80 up are left out.
void stripBlanks(std::span<char> destination, std::string_view source);
std::string stripBlanks(std::string_view source);

// 1 when the two strings are equal byte for byte, else 0.
int cStringsEqual(std::string_view a, std::string_view b);

// Index of the first occurrence of the pattern in the text; -1 when either is
// missing (null), when the pattern is not strictly shorter than the text, or
// when it does not occur.
int findSubstring(std::string_view text, std::string_view pattern);
int findSubstring(const char* text, const char* pattern);

int isAsciiLetter(char c);
int isUpperCaseLetter(char c);
int isLowerCaseLetter(char c);
// The digits, "+", "-" and ".".
int isNumberCharacter(char c);

// The characters after the first delimiter up to the second one or the end
// (at most 1023); empty when the delimiter does not occur.
std::string delimitedToken(std::string_view text, char delimiter);

// The first four bytes as a big-endian code. A fourth byte that is the
// terminator (or missing) counts as a blank, so "ABC" and "ABC " agree; earlier
// missing bytes count as 0.
std::uint32_t fourCharCodeFromString(std::string_view text);

// --- numbers ----------------------------------------------------------------------------------

// The value printed with the printf format, without a negative zero, and with
// the zeros at the end of the digits after the first "." removed down to one
// digit (1.2500 gives 1.25, 2.000 gives 2.0). An exponent after the digits is kept.
std::string formatNumberTrimmingZeros(const char* format, double value);

// "n/d" (the slash after the first character) gives n/d; otherwise the leading
// number of the text, or 0. Unreadable parts read as 0, and a zero denominator
// gives 0.
double parseFraction(std::string_view text);

// The value as a signed fraction "%c%d/%d" (sign character "-" or a blank):
// 0.5 gives " 1/2", 2.5 gives " 5/2", -0.25 gives "-1/4"; zero and values that
// are not finite give "  0 ".
std::string fractionTextForValue(double value);

// A version text M.m.dSB (as 6.8.1 or 6.8.1b2) packed into a comparable
// integer: (M*100 + m*10 + d)*1000 plus the build for development ("d", "p"),
// 100 + build for alpha, 200 + build for beta and 300 for a release.
// Characters past the end of the text read as the terminator (a text of one
// character is a one-digit major number), and a character that is not a digit
// where a digit belongs counts as 0.
int versionNumberFromString(std::string_view text);

// Euclid's algorithm on a and b in truncated thousandths; the result in units.
double greatestCommonDivisorOfReals(double a, double b);

// value = mantissa * 10^exponent with 1 <= |mantissa| < 10; both 0 for 0.
// Subnormal values too (5e-324 gives 4.94 and -324). Values that are not
// finite give themselves as mantissa and exponent 0.
double mantissaAndExponent(double value, double& mantissa, int& exponent);

int isEven(int n);
int isOdd(int n);

// wrapFraction for coordinates of 4e15 and beyond, infinities and NaN.
double wrapFractionOutsideIntegerRange(double coordinate);

// A fractional coordinate wrapped into [0, 1); results below 1e-5 or above
// 0.99999 become 0.
// Images of symmetry operators fall on either side of the cell at random,
// so the usual coordinates take no branch on their values: whole cells come
// off through an integer conversion (exact below 2^52), the same differences
// and sums as for the general case.
inline double wrapFraction(double coordinate) {
    const double x = coordinate;
    if (!(std::fabs(x) < 4.0e15)) return wrapFractionOutsideIntegerRange(x);
    const double whole = static_cast<double>(static_cast<std::int64_t>(x)); // trunc(x)
    const double below = x < 0.0 ? 1.0 : 0.0;
    // x - trunc(x) for x > 1, that plus one for x < 0, x itself otherwise
    // (there trunc(x) is 0, or 1 for x = 1, which ends as 0 either way).
    const double wrapped = (x - whole) + below;
    const bool nearEdge = wrapped < 1.0e-5 || wrapped > 0.99999;
    return nearEdge ? 0.0 : wrapped;
}

// out[i] = m[3i]*v.x + m[3i+1]*v.y + m[3i+2]*v.z for a row-major 3x3 integer matrix.
void multiplyIntMatrixVector(std::span<const std::int32_t, 9> m, const VectorRec& v,
                             std::span<double, 3> out);
