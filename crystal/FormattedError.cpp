#include "crystal/FormattedError.h"

#include "services/VLAppController.h"
#include "platform/NumberText.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cwctype>
#include <iterator>
#include <locale.h>
#include <mutex>
#include <vector>

using platform::AttributedString;
using platform::Color;
using platform::TextAttributes;

// ---- value(esd) ------------------------------------------------------------------------

namespace {

int decadeOf(double x, double zero) {
    if (std::isnan(x) || x < zero) return -100;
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
    // A value that is not a number has no decade: it counts as zero. Infinity
    // takes the largest decade. The count is limited to the int range.
    const long long decade = std::isnan(magnitude) || magnitude < z ? 0 : decadeOf(magnitude, z);
    return static_cast<int>(std::clamp(static_cast<long long>(digits) - 1 - decade,
                                       static_cast<long long>(INT_MIN), static_cast<long long>(INT_MAX)));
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
        // A zero value takes its decimals from the uncertainty, as any value
        // does, so that 0 with 0.015 reads 0.00(2) and keeps its esd.
        h = std::fabs(v) < z ? std::max(1, -g) : 1 - decadeOf(std::fabs(v), z);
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
    return std::string("<").append(name).append(">");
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

namespace {

// The fonts the tags set, read once per rendering.
struct TagFonts {
    TextAttributes base, superscript, small;
};

TagFonts currentTagFonts() {
    return {FormattedError::baseFont(), FormattedError::superscriptFont(), FormattedError::smallFont()};
}

// What one tag does to the attributes of the text it marks.
void applyTag(TextAttributes& a, std::string_view tag, const TagFonts& fonts) {
    if (tag == "b") {
        TextAttributes f = fonts.base;
        f.bold = true;
        setFont(a, f);
    } else if (tag == "i") {
        TextAttributes f = fonts.base;
        f.italic = true;
        setFont(a, f);
    } else if (tag == "u") {
        a.underline = true;
    } else if (tag == "grey") {
        a.color = Color{0.45, 0.45, 0.45, 1.0};
    } else if (tag == "red") {
        a.color = Color{1.0, 0.0, 0.0, 1.0};
    } else if (tag == "green") {
        a.color = Color{0.0, 0.5, 0.0, 1.0};
    } else if (tag == "blue") {
        a.color = Color{0.0, 0.0, 1.0, 1.0};
    } else if (tag == "orange") {
        a.color = Color{1.0, 0.7, 0.0, 1.0};
    } else if (tag == "sub" || tag == "super") {
        setFont(a, fonts.superscript);
        a.superscript = tag == "sub" ? -1 : 1;
    } else if (tag == "small") {
        setFont(a, fonts.small);
    }
}

// Start positions of the occurrences of a tag form, left to right. A form
// begins with "<" and holds no other, so occurrences never overlap.
std::vector<std::size_t> occurrences(std::string_view text, std::string_view form) {
    std::vector<std::size_t> at;
    for (std::size_t p = text.find(form); p != std::string_view::npos; p = text.find(form, p + form.size()))
        at.push_back(p);
    return at;
}

// A stretch of the text that a pass removes.
struct Cut {
    std::size_t start, length;
};

// The cuts of two lists that are each in text order, merged into text order.
std::vector<Cut> mergedCuts(const std::vector<std::size_t>& a, std::size_t aCount, std::size_t aLength,
                            const std::vector<std::size_t>& b, std::size_t bCount, std::size_t bLength) {
    std::vector<Cut> cuts;
    cuts.reserve(aCount + bCount);
    std::size_t i = 0, j = 0;
    while (i < aCount || j < bCount) {
        if (j == bCount || (i < aCount && a[i] < b[j]))
            cuts.push_back({a[i++], aLength});
        else
            cuts.push_back({b[j++], bLength});
    }
    return cuts;
}

} // namespace

void FormattedError::processAttributedText(AttributedString& text, std::string_view tag, std::size_t start,
                                           std::size_t length) {
    const TagFonts fonts = currentTagFonts();
    text.modifyAttributes(start, length, [&](TextAttributes& a) { applyTag(a, tag, fonts); });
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

    // Each pair of tags in turn removes the first remaining opening form and
    // the first remaining closing form, and marks the text between them when
    // the closing form comes later, for as long as an opening form remains: so
    // the k-th opening form of the pass goes with its k-th closing form. One
    // linear pass per pair over the text as it stands, the marks of the pairs
    // kept per character as bits and applied in pair order at the end.
    constexpr std::uint16_t kBarred = 0x8000;
    static_assert(std::size(kTagNames) < 15);
    std::string current = out.string();
    std::vector<std::uint16_t> marks(current.size(), 0);
    {
        std::size_t at = 0;
        for (const AttributedString::Run& run : out.runs()) {
            if (run.attributes.overbar)
                std::fill(marks.begin() + static_cast<std::ptrdiff_t>(at),
                          marks.begin() + static_cast<std::ptrdiff_t>(at + run.length), kBarred);
            at += run.length;
        }
    }
    for (std::size_t p = 0; p < opened.size(); ++p) {
        const std::string open = openingForm(opened[p]);
        const std::string close = closingForm(closed[p]);
        const std::vector<std::size_t> opens = occurrences(current, open);
        if (opens.empty()) continue;
        const std::vector<std::size_t> closes = occurrences(current, close);
        const std::size_t pairs = std::min(opens.size(), closes.size());
        // Every opening form up to the first without a closing one goes.
        const std::vector<Cut> cuts =
            mergedCuts(opens, std::min(opens.size(), pairs + 1), open.size(), closes, pairs, close.size());
        std::vector<std::size_t> starts, ends; // marked stretches, both in text order
        for (std::size_t k = 0; k < pairs; ++k) {
            if (closes[k] <= opens[k] + open.size()) continue;
            starts.push_back(opens[k] + open.size());
            ends.push_back(closes[k]);
        }
        const std::uint16_t bit = static_cast<std::uint16_t>(1u << p);
        std::size_t write = 0, cut = 0, started = 0, ended = 0;
        for (std::size_t i = 0; i < current.size(); ++i) {
            while (started < starts.size() && starts[started] <= i) ++started;
            while (ended < ends.size() && ends[ended] <= i) ++ended;
            while (cut < cuts.size() && cuts[cut].start + cuts[cut].length <= i) ++cut;
            if (cut < cuts.size() && cuts[cut].start <= i) continue;
            current[write] = current[i];
            marks[write] = static_cast<std::uint16_t>(marks[i] | (started > ended ? bit : 0));
            ++write;
        }
        current.resize(write);
        marks.resize(write);
    }

    const TagFonts fonts = currentTagFonts();
    TextAttributes barred = base;
    barred.overbar = true;
    AttributedString rendered;
    for (std::size_t i = 0; i < current.size();) {
        std::size_t j = i + 1;
        while (j < current.size() && marks[j] == marks[i]) ++j;
        TextAttributes a = marks[i] & kBarred ? barred : base;
        for (std::size_t p = 0; p < opened.size(); ++p)
            if (marks[i] & (1u << p)) applyTag(a, opened[p], fonts);
        rendered.append(std::string_view(current).substr(i, j - i), a);
        i = j;
    }
    return rendered;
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
    // For each tag in turn, every opening form goes with the first remaining
    // closing form after it, until one has none; one linear pass per tag.
    for (const char* name : kTagNames) {
        const std::string open = openingForm(name);
        const std::string close = closingForm(name);
        const std::vector<std::size_t> opens = occurrences(out, open);
        if (opens.empty()) continue;
        const std::vector<std::size_t> closes = occurrences(out, close);
        std::vector<std::size_t> pairedOpens, pairedCloses;
        std::size_t c = 0;
        for (const std::size_t o : opens) {
            while (c < closes.size() && closes[c] < o + open.size()) ++c;
            if (c == closes.size()) break;
            pairedOpens.push_back(o);
            pairedCloses.push_back(closes[c++]);
        }
        const std::vector<Cut> cuts = mergedCuts(pairedOpens, pairedOpens.size(), open.size(), pairedCloses,
                                                 pairedCloses.size(), close.size());
        std::size_t write = 0, cut = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            while (cut < cuts.size() && cuts[cut].start + cuts[cut].length <= i) ++cut;
            if (cut < cuts.size() && cuts[cut].start <= i) continue;
            out[write++] = out[i];
        }
        out.resize(write);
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
