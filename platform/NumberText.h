// Locale-independent number texts: printf formats and the leading number of a
// text, read the way the application's readers and fields expect.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// printf-style formatting into a string, always with the "C" numeric
// conventions (full stop as decimal separator) whatever the process locale.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* fmt, std::va_list args);

// The number at the start of a text: leading white space is skipped, then an
// optional sign, digits, a decimal point and an exponent are read as far as
// they form a number. No number gives 0. When `used` is given it receives the
// count of characters read (0 when there was no number).
double leadingDouble(std::string_view text, std::size_t* used = nullptr);
long long leadingInteger(std::string_view text, std::size_t* used = nullptr);

} // namespace platform
