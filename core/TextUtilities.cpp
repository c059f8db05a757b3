/*
 * Copies, compares, strips and searches C-style strings, converts between text and numbers, and
 * does small arithmetic on fractions, matrices and coordinates. The functions share no state and
 * can be called in any order. A view may carry bytes past a NUL, so the entry points that take one
 * cut it with terminated before reading it. Writes into fixed buffers go through putTerminated or
 * reserve the terminator's byte themselves, so long input is truncated instead of overrunning.
 */
#include "core/TextUtilities.h"

#include "platform/NumberText.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// The bytes of a view up to its first NUL.
std::string_view terminated(std::string_view s) {
    std::size_t n = s.find('\0');
    return n == std::string_view::npos ? s : s.substr(0, n);
}

// Length of the string held in a span, or npos without a terminator.
std::size_t spanStringLength(std::span<const char> s) {
    const void* nul = std::memchr(s.data(), '\0', s.size());
    return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - s.data()) : std::string_view::npos;
}

// Writes as much of the source as fits at offset `at`, then the terminator.
void putTerminated(std::span<char> destination, std::size_t at, std::string_view source) {
    // This also covers an empty destination, and it keeps the subtraction below from wrapping
    // around.
    if (at >= destination.size()) return;
    std::size_t n = std::min(source.size(), destination.size() - at - 1);
    std::memcpy(destination.data() + at, source.data(), n);
    destination[at + n] = '\0';
}

// Going through signed char makes bytes from 128 up negative, so non-ASCII bytes are dropped along
// with blanks and control characters.
bool keptByStrip(char c) {
    return static_cast<signed char>(c) > 32;
}

} // namespace

// --- strings and characters -----------------------------------------------------------------

void copyCString(std::span<char> destination, std::string_view source) {
    putTerminated(destination, 0, terminated(source));
}

void copyCString(std::string& destination, std::string_view source) {
    destination = terminated(source);
}

void appendCString(std::span<char> destination, std::string_view source) {
    std::size_t end = spanStringLength(destination);
    // A buffer without a terminator has no known end of text and is left unchanged.
    if (end == std::string_view::npos) return;
    putTerminated(destination, end, terminated(source));
}

void appendCString(std::string& destination, std::string_view source) {
    // Bytes after an embedded NUL are removed first; otherwise the appended text would land behind
    // the NUL and be invisible to C-string readers.
    destination.erase(terminated(destination).size());
    destination.append(terminated(source));
}

void stripBlanks(std::span<char> destination, std::string_view source) {
    if (destination.empty()) return;
    std::size_t n = 0;
    for (char c : terminated(source)) {
        if (!keptByStrip(c)) continue;
        // One byte stays free for the terminator, so a buffer of 4 receives at most 3 characters.
        if (n + 1 >= destination.size()) break;
        destination[n++] = c;
    }
    destination[n] = '\0';
}

std::string stripBlanks(std::string_view source) {
    std::string out;
    for (char c : terminated(source))
        if (keptByStrip(c)) out.push_back(c);
    return out;
}

int cStringsEqual(std::string_view a, std::string_view b) {
    return terminated(a) == terminated(b) ? 1 : 0;
}

int findSubstring(std::string_view text, std::string_view pattern) {
    text = terminated(text);
    pattern = terminated(pattern);
    // The pattern must be shorter than the text: equal strings give -1, while an empty pattern is
    // found at 0 in a non-empty text.
    if (pattern.size() >= text.size()) return -1;
    std::size_t at = text.find(pattern);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

int findSubstring(const char* text, const char* pattern) {
    if (!text || !pattern) return -1;
    return findSubstring(std::string_view(text), std::string_view(pattern));
}

int isAsciiLetter(char c) {
    return isUpperCaseLetter(c) || isLowerCaseLetter(c);
}
int isUpperCaseLetter(char c) {
    return c >= 'A' && c <= 'Z';
}
int isLowerCaseLetter(char c) {
    return c >= 'a' && c <= 'z';
}
int isNumberCharacter(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Takes what lies between the first two delimiters, or up to the end when there is only one:
// "a/b/c" with '/' gives "b". Without a delimiter the result is empty, and it is cut to 1023
// bytes.
std::string delimitedToken(std::string_view text, char delimiter) {
    text = terminated(text);
    std::size_t first = text.find(delimiter);
    if (first == std::string_view::npos) return {};
    std::string_view rest = text.substr(first + 1);
    std::size_t second = rest.find(delimiter);
    if (second != std::string_view::npos) rest = rest.substr(0, second);
    return std::string(rest.substr(0, 1023));
}

std::uint32_t fourCharCodeFromString(std::string_view text) {
    text = terminated(text);
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        unsigned char b = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
        // Short texts are filled with zero bytes, except that the last byte becomes a blank. The
        // first character ends up in the highest byte, so "ab" gives 0x61620020.
        if (i == 3 && b == 0) b = ' ';
        code = (code << 8) | b;
    }
    return code;
}

// --- numbers ----------------------------------------------------------------------------------

std::string formatNumberTrimmingZeros(const char* format, double value) {
    std::string text = platform::format(format, value);
    // A small negative value can print as "-0.00"; printing 0.0 instead drops the minus sign.
    if (value < 0.0 && !(platform::leadingDouble(text) < 0.0)) text = platform::format(format, 0.0);
    std::size_t dot = text.find('.');
    if (dot == std::string::npos) return text;
    std::size_t digitsEnd = dot + 1;
    while (digitsEnd < text.size() && text[digitsEnd] >= '0' && text[digitsEnd] <= '9') ++digitsEnd;
    // One digit after the point is kept, so "2.000" becomes "2.0" and "1.500" becomes "1.5". Only
    // the digit run is shortened; an exponent or other text behind it survives.
    std::size_t keep = digitsEnd;
    while (keep > dot + 2 && text[keep - 1] == '0') --keep;
    text.erase(keep, digitsEnd - keep);
    return text;
}

double parseFraction(std::string_view text) {
    text = terminated(text);
    std::size_t slash = text.find('/');
    // Without a slash, or with nothing before it, the text is read as a decimal number.
    if (slash == std::string_view::npos || slash == 0) return platform::leadingDouble(text);
    long long numerator = platform::leadingInteger(text.substr(0, slash));
    long long denominator = platform::leadingInteger(text.substr(slash + 1));
    if (denominator == 0) return 0.0;
    return static_cast<double>(numerator) / static_cast<double>(denominator);
}

// Searches for the smallest denominator from 2 up that brings the fractional part close to a whole
// numerator. For 1.5, c is 1 and f is 0.5; denominator 2 gives numerator 1, and 1*2+1 prints as "
// 3/2". Since the search starts at 2, a whole value such as 2.0 prints as " 4/2".
std::string fractionTextForValue(double value) {
    if (value == 0.0 || !std::isfinite(value)) return "  0 ";
    const char sign = value < 0.0 ? '-' : ' ';
    const double x = std::fabs(value);
    const double c = std::trunc(x);
    const double f = x < 1.0 ? x : x - c;
    const double nearZero = static_cast<double>(1.0e-4f);
    const double nearOne = static_cast<double>(0.9999f);
    int denominator = 2;
    int numerator = 0;
    for (; denominator <= 1000; ++denominator) {
        double e = denominator * f;
        auto n = static_cast<std::int16_t>(static_cast<int>(e)); // 0 <= e < 1000
        double gap = std::fabs(e - n);
        if (gap < nearZero) {
            numerator = n;
            break;
        }
        // The product may fall just short of a whole number: 0.33333 times 3 is 0.99999, which
        // truncates to 0, so the numerator is rounded up to 1.
        if (gap > nearOne) {
            numerator = n + 1;
            break;
        }
    }
    if (denominator > 1000) numerator = 0; // denominator is 1001
    // c*denominator + numerator is printed like "%d"; a double keeps huge values defined.
    return platform::format("%c%.0f/%d", sign, c * denominator + numerator, denominator);
}

// Reads characters at fixed positions, so the minor and third numbers have one digit each, and
// missing or non-digit characters count as 0. "1.2.3b4" gives (100+20+3)*1000 + 200 + 4 = 123204.
int versionNumberFromString(std::string_view text) {
    text = terminated(text);
    auto at = [&](std::size_t i) -> char { return i < text.size() ? text[i] : '\0'; };
    auto digit = [&](std::size_t i) -> int {
        char c = at(i);
        return c >= '0' && c <= '9' ? c - '0' : 0;
    };
    int major;
    std::size_t rest;
    // The second character decides whether the major number has one digit or two, which shifts all
    // later positions by one.
    if (at(1) == '.' || at(1) == '\0') {
        major = digit(0);
        rest = 2;
    } else {
        major = digit(0) * 10 + digit(1);
        rest = 3;
    }
    const int minor = digit(rest);
    const int third = digit(rest + 2);
    const char stage = at(rest + 3);
    int build = digit(rest + 4);
    if (static_cast<unsigned char>(at(rest + 5)) > ' ') build = build * 10 + digit(rest + 5);
    int number = (major * 100 + minor * 10 + third) * 1000;
    switch (stage) {
    case 'd':
    case 'D':
    case 'p':
    case 'P':
        return number + build;
    case 'a':
    case 'A':
        return number + 100 + build;
    case 'b':
    case 'B':
        return number + 200 + build;
    default:
        // Without a stage letter the offset is 300. Builds have at most two digits, so for equal
        // numbers d or p sorts below a, a below b, and b below this.
        return number + 300;
    }
}

namespace {
// Truncation toward zero into the int range (not a number gives 0).
long long truncatedThousandths(double v) {
    double t = std::trunc(v * 1000.0);
    // Only NaN differs from itself; it must be caught before the cast, which would be undefined
    // for it.
    if (!(t == t)) return 0;
    return static_cast<long long>(std::clamp(t, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}
} // namespace

// Euclid's algorithm on whole thousandths: 0.75 and 0.5 become 750 and 500, the remainders run
// 250, 0, and the result is 0.25. Parts finer than 0.001 are lost, two zeros give 0, and negative
// input can give a negative result.
double greatestCommonDivisorOfReals(double a, double b) {
    long long x = truncatedThousandths(a);
    long long y = truncatedThousandths(b);
    while (y != 0) {
        long long r = x % y;
        x = y;
        y = r;
    }
    return static_cast<double>(x) / 1000.0;
}

double mantissaAndExponent(double value, double& mantissa, int& exponent) {
    if (value == 0.0) {
        mantissa = 0.0;
        exponent = 0;
        return mantissa;
    }
    if (!std::isfinite(value)) {
        mantissa = value;
        exponent = 0;
        return mantissa;
    }
    // Rounding down, not towards zero, keeps small values right: 0.05 has a logarithm near -1.3,
    // giving exponent -2 and mantissa 5.
    exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    // 10^exponent underflows to 0 below about 1e-308 (a subnormal value has
    // exponents down to -324): scale by 10^300 first.
    mantissa = exponent < -300 ? (value * 1.0e300) / std::pow(10.0, exponent + 300)
                               : value / std::pow(10.0, exponent);
    // log10 may land one decade off near a power of ten.
    if (std::fabs(mantissa) >= 10.0) {
        mantissa /= 10.0;
        ++exponent;
    } else if (std::fabs(mantissa) < 1.0) {
        mantissa *= 10.0;
        --exponent;
    }
    return mantissa;
}

int isEven(int n) {
    return (n & 1) == 0;
}
// Testing the lowest bit also works for negative numbers, where n % 2 would be -1.
int isOdd(int n) {
    return (n & 1) == 1;
}

void multiplyIntMatrixVector(std::span<const std::int32_t, 9> m, const VectorRec& v,
                             std::span<double, 3> out) {
    // The matrix is stored row by row. The results are collected here first, so out may refer to
    // the components of v itself.
    double r[3];
    for (int i = 0; i < 3; ++i) r[i] = m[3 * i] * v.x + m[3 * i + 1] * v.y + m[3 * i + 2] * v.z;
    out[0] = r[0];
    out[1] = r[1];
    out[2] = r[2];
}

double wrapFractionOutsideIntegerRange(double coordinate) {
    double x = coordinate;
    if (x > 1.0) x -= std::trunc(x);
    // Truncation leaves a negative remainder, which adding 1 lifts: -1.25 becomes -0.25, then
    // 0.75. A negative whole number becomes exactly 1 and is set to 0 by the next step.
    if (x < 0.0) x = x - std::trunc(x) + 1.0;
    // Values within 1e-5 of either cell edge collapse to 0, so rounding noise cannot put the same
    // position at both 0 and 1.
    if (x < 1.0e-5 || x > 0.99999) x = 0.0;
    return x;
}
