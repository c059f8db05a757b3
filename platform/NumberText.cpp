/*
 * Formats text through printf and reads leading numbers without regard to the process locale.
 * Formatting switches the calling thread to the "C" locale for the length of the call, while the
 * two readers scan ASCII characters themselves and need no switch. Both readers share one pattern:
 * skip white space, take a sign, scan digits, then report how far they got.
 */
#include "platform/NumberText.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <locale.h>
#include <vector>

namespace platform {

namespace {

// The "C" locale, made once and installed per call on the calling thread.
locale_t cLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Switches the locale of this thread only and puts the previous one back on every way out of the
// scope, so other threads are not disturbed. A copy would restore twice, hence the deleted copy
// operations.
class CNumericScope {
public:
    CNumericScope() : previous_(uselocale(cLocale())) {}
    ~CNumericScope() { uselocale(previous_); }
    CNumericScope(const CNumericScope&) = delete;
    CNumericScope& operator=(const CNumericScope&) = delete;

private:
    locale_t previous_;
};

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::string vformat(const char* fmt, std::va_list args) {
    CNumericScope scope;
    char small[256];
    std::va_list copy;
    // The first vsnprintf consumes its argument list, and a long result needs a second pass over
    // the same arguments.
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return {};
    // The comparison is strict because the terminating zero needs a place too: 255 characters fit
    // in the small buffer, 256 take the second pass.
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), fmt, args);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string format(const char* fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    std::string s = vformat(fmt, args);
    va_end(args);
    return s;
}

double leadingDouble(std::string_view text, std::size_t* used) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The sign stays out of the range given to from_chars, which does not accept a leading plus;
    // it is applied to the result at the end.
    std::size_t mantissaStart = i;
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    }
    // Digits on either side of the point are enough, so ".5" and "5." are numbers while "-." is
    // not.
    if (digits == 0) {
        if (used) *used = 0;
        return 0.0;
    }
    // The exponent counts only if a digit follows it: "2e+" reads as 2 with one character used,
    // "2e+3" as 2000 with four.
    std::size_t end = i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) negativeExponent = text[j++] == '-';
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j])) ++j;
            end = j;
        }
    }
    double value = 0.0;
    auto res = std::from_chars(text.data() + mantissaStart, text.data() + end, value);
    if (res.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone: overflow gives infinity, underflow zero.
        value = negativeExponent ? 0.0 : HUGE_VAL;
    }
    if (used) *used = end;
    return negative ? -value : value;
}

long long leadingInteger(std::string_view text, std::size_t* used) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::size_t digitsStart = i;
    unsigned long long magnitude = 0;
    bool overflow = false;
    while (i < text.size() && isDigit(text[i])) {
        unsigned d = static_cast<unsigned>(text[i] - '0');
        // Tests before multiplying, since unsigned arithmetic would wrap silently. With
        // 1844674407370955161 so far, a further 5 still gives exactly ULLONG_MAX, and a 6 sets
        // overflow. Scanning goes on after that, so `used` covers the whole run of digits.
        if (magnitude > (ULLONG_MAX - d) / 10)
            overflow = true;
        else
            magnitude = magnitude * 10 + d;
        ++i;
    }
    if (i == digitsStart) {
        if (used) *used = 0;
        return 0;
    }
    if (used) *used = i;
    // Out-of-range values saturate.
    if (negative) {
        if (overflow || magnitude > static_cast<unsigned long long>(LLONG_MAX) + 1ULL) return LLONG_MIN;
        // The magnitude of LLONG_MIN is one more than LLONG_MAX, so it cannot be converted to long
        // long and then negated; it is answered directly.
        return magnitude == static_cast<unsigned long long>(LLONG_MAX) + 1ULL
                   ? LLONG_MIN
                   : -static_cast<long long>(magnitude);
    }
    if (overflow || magnitude > static_cast<unsigned long long>(LLONG_MAX)) return LLONG_MAX;
    return static_cast<long long>(magnitude);
}

} // namespace platform
