#include "crystal/FormattedError.h"

#include "app/services/VLAppController.h"
#include "platform/NumberText.h"
#include "platform/Utf8.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cwctype>
#include <locale.h>
#include <mutex>
#include <vector>

using platform::AttributedString;
using platform::Color;
using platform::TextAttributes;

// ---- value(esd) ------------------------------------------------------------------------

namespace {

int decadeOf(double x, double zero) {
    if (x < zero) return -100;
    double d = std::floor(std::log10(x));
    if (d < -100) return -100;
    if (d > 100) return 100;
    return static_cast<int>(d);
}

double zeroThreshold() {
    return 512.0 * machineEpsilon;
}

} // namespace

int decimalsForSignificantDigits(int digits, double value) {
    double z = zeroThreshold();
    double magnitude = std::fabs(value);
    if (magnitude < z) return digits - 1;
    return digits - 1 - decadeOf(magnitude, z);
}

bool formatValueWithError(std::string& out, double v, double s) {
    if (!std::isfinite(v) || !std::isfinite(s)) return false;
    if (s < 0.0) {
        std::fprintf(stderr, "Error: ignoring negative error on number.\n");
        s = 0.0;
    }
    const double z = zeroThreshold();
    const int e = decadeOf(std::fabs(v), z);
    const int g = decadeOf(s, z);
    std::string suffix;
    if (std::abs(e) >= 3 && std::fabs(v) >= z) {
        double scale = std::pow(10.0, -e);
        v *= scale;
        s *= scale;
        suffix = platform::format("e%d", e);
    }
    int h;
    if (e >= g) {
        int digits = std::min(10, std::max(2, e - g + 1));
        h = decimalsForSignificantDigits(digits, v);
    } else {
        h = std::fabs(v) < z ? 1 : 1 - decadeOf(std::fabs(v), z);
    }
    // An uncertainty above the value's units shows the value rounded to whole
    // units (123.4 and 15 give 123(15)), never a negative count of decimals.
    if (h < 0) h = 0;
    double scaledError = std::round(s * std::pow(10.0, h)); // halves away from zero
    if (scaledError > 2147483647.0)
        out = platform::format("%.*lf(%s)", h, v, "∞");
    else
        out = platform::format("%.*lf(%d)", h, v, static_cast<int>(scaledError));
    out += suffix;
    return true;
}

std::optional<std::string> FormattedError::formattedNumber(double value, double error) {
    std::string text;
    if (!formatValueWithError(text, value, error)) return std::nullopt;
    return text;
}

// ---- characters -------------------------------------------------------------------------

namespace {

locale_t utf8Locale() {
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

} // namespace

bool FormattedError::containsAlphanumericCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = platform::decodeUtf8(text, i).value_or(0xFFFD);
        if (cp < 0x80) {
            if ((cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z')) return true;
            continue;
        }
        locale_t loc = utf8Locale();
        if (loc && iswalnum_l(static_cast<wint_t>(cp), loc)) return true;
    }
    return false;
}

// ---- rendering state ---------------------------------------------------------------------

namespace {

std::mutex& baseMutex() {
    static std::mutex m;
    return m;
}

TextAttributes& baseFontStorage() {
    // The user font at the system font size until a font is given.
    static TextAttributes base = [] {
        TextAttributes a;
        a.fontSize = 13.0;
        return a;
    }();
    return base;
}

TextAttributes fontOnly(const TextAttributes& a) {
    TextAttributes f;
    f.fontName = a.fontName;
    f.fontSize = a.fontSize;
    f.bold = a.bold;
    f.italic = a.italic;
    f.color = a.color;
    return f;
}

// The font part of `font` replaces that of `a`; other attributes stay.
void setFont(TextAttributes& a, const TextAttributes& font) {
    a.fontName = font.fontName;
    a.fontSize = font.fontSize;
    a.bold = font.bold;
    a.italic = font.italic;
}

} // namespace

void FormattedError::setBaseFont(const TextAttributes& font) {
    std::lock_guard<std::mutex> lock(baseMutex());
    baseFontStorage() = fontOnly(font);
}

TextAttributes FormattedError::baseFont() {
    std::lock_guard<std::mutex> lock(baseMutex());
    return baseFontStorage();
}

TextAttributes FormattedError::superscriptFont() {
    TextAttributes f = baseFont();
    f.bold = f.italic = false;
    f.fontSize = f.fontSize * 8.0 / 12.0;
    return f;
}

TextAttributes FormattedError::smallFont() {
    TextAttributes f = baseFont();
    f.bold = f.italic = false;
    f.fontSize = f.fontSize * 10.0 / 12.0;
    return f;
}

namespace {

void setBase(const TextAttributes& font, const std::optional<Color>& color) {
    TextAttributes base = fontOnly(font);
    base.color = color; // none: the default text colour
    FormattedError::setBaseFont(base);
}

constexpr std::string_view kBarOpen = "<bar>";
constexpr std::string_view kBarClose = "</bar>";

std::string openingForm(std::string_view name) {
    return "<" + std::string(name) + ">";
}
std::string closingForm(std::string_view name) {
    return "</" + std::string(name) + ">";
}

// Walks the text's "<bar>" ... "</bar>" pairs: plain stretches and barred
// contents in order, the tags themselves left out.
template <class Plain, class Barred>
void forEachBarPair(std::string_view text, Plain plain, Barred barred) {
    std::size_t pos = 0;
    for (;;) {
        std::size_t open = text.find(kBarOpen, pos);
        std::size_t close =
            open == std::string_view::npos ? open : text.find(kBarClose, open + kBarOpen.size());
        if (close == std::string_view::npos) break;
        plain(text.substr(pos, open - pos));
        barred(text.substr(open + kBarOpen.size(), close - open - kBarOpen.size()));
        pos = close + kBarClose.size();
    }
    plain(text.substr(pos));
}

// The text as an attributed string, each "<bar>" pair replaced by its content
// drawn with an overbar.
AttributedString withOverbars(std::string_view text, const TextAttributes& base) {
    AttributedString out;
    TextAttributes barred = base;
    barred.overbar = true;
    forEachBarPair(
        text, [&](std::string_view t) { out.append(t, base); },
        [&](std::string_view t) { out.append(t, barred); });
    return out;
}

} // namespace

std::string FormattedError::replaceOverbarsInString(std::string_view text) {
    std::string out;
    forEachBarPair(
        text, [&](std::string_view t) { out.append(t); },
        [&](std::string_view t) {
            for (char c : t) {
                out += "\xEF\xBF\xA3"; // U+FFE3 fullwidth macron
                out += c;
            }
        });
    return out;
}

void FormattedError::processAttributedText(AttributedString& text, std::string_view tag, std::size_t start,
                                           std::size_t length) {
    const TextAttributes base = baseFont();
    auto colour = [&](Color c) {
        text.modifyAttributes(start, length, [c](TextAttributes& a) { a.color = c; });
    };
    if (tag == "b") {
        TextAttributes f = base;
        f.bold = true;
        text.modifyAttributes(start, length, [&](TextAttributes& a) { setFont(a, f); });
    } else if (tag == "i") {
        TextAttributes f = base;
        f.italic = true;
        text.modifyAttributes(start, length, [&](TextAttributes& a) { setFont(a, f); });
    } else if (tag == "u") {
        text.modifyAttributes(start, length, [](TextAttributes& a) { a.underline = true; });
    } else if (tag == "grey") {
        colour({0.45, 0.45, 0.45, 1.0});
    } else if (tag == "red") {
        colour({1.0, 0.0, 0.0, 1.0});
    } else if (tag == "green") {
        colour({0.0, 0.5, 0.0, 1.0});
    } else if (tag == "blue") {
        colour({0.0, 0.0, 1.0, 1.0});
    } else if (tag == "orange") {
        colour({1.0, 0.7, 0.0, 1.0});
    } else if (tag == "sub" || tag == "super") {
        TextAttributes f = superscriptFont();
        int level = tag == "sub" ? -1 : 1;
        text.modifyAttributes(start, length, [&](TextAttributes& a) {
            setFont(a, f);
            a.superscript = level;
        });
    } else if (tag == "small") {
        TextAttributes f = smallFont();
        text.modifyAttributes(start, length, [&](TextAttributes& a) { setFont(a, f); });
    }
}

std::optional<AttributedString> FormattedError::mutableAttributedStringFromTagContent(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const TextAttributes base = baseFont();
    AttributedString out;
    if (text.find(kBarOpen) != std::string_view::npos && text.find(kBarClose) != std::string_view::npos)
        out = withOverbars(text, base);
    else
        out = AttributedString(text, base);
    if (out.string().find('<') == std::string::npos) return out;

    std::vector<std::string_view> opened, closed;
    for (const char* name : kTagNames) {
        if (out.string().find(openingForm(name)) != std::string::npos) opened.push_back(name);
        if (out.string().find(closingForm(name)) != std::string::npos) closed.push_back(name);
    }
    if (opened.empty() || opened.size() != closed.size()) return out;

    for (std::size_t p = 0; p < opened.size(); ++p) {
        const std::string open = openingForm(opened[p]);
        const std::string close = closingForm(closed[p]);
        for (;;) {
            std::size_t at = out.string().find(open);
            if (at == std::string::npos) break;
            out.deleteCharacters(at, open.size());
            std::size_t end = out.string().find(close);
            if (end == std::string::npos) break;
            out.deleteCharacters(end, close.size());
            // A closing form ahead of its opening one marks nothing.
            if (end > at) processAttributedText(out, opened[p], at, end - at);
        }
    }
    return out;
}

std::optional<AttributedString>
FormattedError::mutableAttributedStringFromTagContent(std::string_view text, const TextAttributes& font,
                                                      const std::optional<Color>& color) {
    setBase(font, color);
    return mutableAttributedStringFromTagContent(text);
}

AttributedString FormattedError::mutableAttributedStringWithFont(std::string_view text,
                                                                 const TextAttributes& font,
                                                                 const std::optional<Color>& color) {
    setBase(font, color);
    return mutableAttributedStringWithString(text);
}

AttributedString FormattedError::mutableAttributedStringWithString(std::string_view text) {
    return AttributedString(text, baseFont());
}

std::string FormattedError::bareTextFromTaggedString(std::string_view text) {
    std::string out(text);
    if (out.find('<') == std::string::npos) return out;
    for (const char* name : kTagNames) {
        const std::string open = openingForm(name);
        const std::string close = closingForm(name);
        std::size_t from = 0;
        for (;;) {
            std::size_t at = out.find(open, from);
            if (at == std::string::npos) break;
            std::size_t end = out.find(close, at + open.size());
            if (end == std::string::npos) break;
            out.erase(end, close.size());
            out.erase(at, open.size());
            from = at;
        }
    }
    return out;
}

namespace {

std::string millerText(const long* indices, int count) {
    bool small = true;
    for (int n = 0; n < count; ++n)
        if (indices[n] < -9 || indices[n] > 9) small = false;
    const char* separator = small ? "\xE2\x80\x89" : " "; // U+2009 thin space
    std::string out;
    for (int n = 0; n < count; ++n) {
        if (n > 0) out += separator;
        if (indices[n] < 0)
            out +=
                platform::format("%s%lu%s", "<bar>", 0UL - static_cast<unsigned long>(indices[n]), "</bar>");
        else
            out += platform::format("%ld", indices[n]);
    }
    return out;
}

} // namespace

std::string FormattedError::stringWithHKL(long h, long k, long l) {
    long v[3] = {h, k, l};
    return millerText(v, 3);
}

std::string FormattedError::stringWithHKIL(long h, long k, long i, long l) {
    long v[4] = {h, k, i, l};
    return millerText(v, 4);
}
