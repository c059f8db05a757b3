#include "platform/Rtf.h"

#include "platform/Utf8.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace platform {

namespace {

// Control characters (C0, DEL and C1) have no place in a font name.
bool isControlCharacter(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// The name without its control characters (invalid UTF-8 is left to the writer).
std::string printableFontName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t start = i;
        const std::optional<char32_t> c = decodeUtf8(name, i); // moves on by one byte when malformed
        if (c && isControlCharacter(*c)) continue;
        out.append(name.substr(start, i - start));
    }
    return out;
}

// ---- writing ------------------------------------------------------------------------------

long halfPoints(double points) {
    if (!std::isfinite(points)) return 0;
    return std::lround(std::clamp(points * 2.0, -65534.0, 65534.0));
}

long colorComponent(double c) {
    if (!std::isfinite(c)) return 0;
    return std::lround(std::clamp(c, 0.0, 1.0) * 255.0);
}

void appendUtf16Escape(std::string& out, char32_t c) {
    auto one = [&](unsigned unit) {
        const int signedUnit = unit > 32767 ? static_cast<int>(unit) - 65536 : static_cast<int>(unit);
        out += "\\u" + std::to_string(signedUnit) + " ";
    };
    if (c >= 0x10000) {
        const char32_t v = c - 0x10000;
        one(0xD800 + static_cast<unsigned>(v >> 10));
        one(0xDC00 + static_cast<unsigned>(v & 0x3FF));
    } else {
        one(static_cast<unsigned>(c));
    }
}

void appendText(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b >= 0x20 && b < 0x80) {
            if (b == '\\' || b == '{' || b == '}') out += '\\';
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        if (b == '\n') {
            out += "\\par\n";
            ++i;
            continue;
        }
        if (b == '\t') {
            out += "\\tab ";
            ++i;
            continue;
        }
        std::optional<char32_t> c = decodeUtf8(text, i);
        appendUtf16Escape(out, c.value_or(U'\uFFFD'));
    }
}

struct WriterState {
    int font = -1;
    long size = 24;
    bool bold = false, italic = false, underline = false;
    int color = 0;
    int script = 0;
    long offset = 0;
};

} // namespace

std::string rtfFromAttributedString(const AttributedString& text) {
    std::vector<std::string> fonts;
    std::vector<Color> colors;
    std::map<std::string, int> fontIndex;
    auto colorIndex = [&](const std::optional<Color>& c) -> int {
        if (!c) return 0;
        const std::array<long, 3> key{colorComponent(c->red), colorComponent(c->green),
                                      colorComponent(c->blue)};
        for (std::size_t i = 0; i < colors.size(); ++i)
            if (std::array<long, 3>{colorComponent(colors[i].red), colorComponent(colors[i].green),
                                    colorComponent(colors[i].blue)} == key)
                return static_cast<int>(i) + 1;
        colors.push_back(*c);
        return static_cast<int>(colors.size());
    };
    for (const AttributedString::Run& run : text.runs()) {
        std::string name = printableFontName(run.attributes.fontName);
        if (fontIndex.emplace(name, static_cast<int>(fonts.size())).second) fonts.push_back(std::move(name));
        colorIndex(run.attributes.color);
    }

    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\uc0";
    if (!fonts.empty()) {
        out += "{\\fonttbl";
        for (std::size_t i = 0; i < fonts.size(); ++i) {
            out += "\\f" + std::to_string(i) + "\\fnil ";
            std::string name;
            appendText(name, fonts[i]);
            std::replace(name.begin(), name.end(), ';', ' '); // a font name cannot hold the separator
            out += name + ";";
        }
        out += "}";
    }
    if (!colors.empty()) {
        out += "{\\colortbl;";
        for (const Color& c : colors)
            out += "\\red" + std::to_string(colorComponent(c.red)) + "\\green" +
                   std::to_string(colorComponent(c.green)) + "\\blue" +
                   std::to_string(colorComponent(c.blue)) + ";";
        out += "}";
    }
    out += "\n";

    WriterState state;
    const std::string& all = text.string();
    for (const AttributedString::Run& run : text.runs()) {
        const TextAttributes& a = run.attributes;
        std::string words;
        const int font = fontIndex[printableFontName(a.fontName)];
        if (font != state.font) words += "\\f" + std::to_string(font);
        const long size = std::max(1L, halfPoints(a.fontSize));
        if (size != state.size) words += "\\fs" + std::to_string(size);
        if (a.bold != state.bold) words += a.bold ? "\\b" : "\\b0";
        if (a.italic != state.italic) words += a.italic ? "\\i" : "\\i0";
        if (a.underline != state.underline) words += a.underline ? "\\ul" : "\\ulnone";
        const int color = colorIndex(a.color);
        if (color != state.color) words += "\\cf" + std::to_string(color);
        const int script = a.superscript > 0 ? 1 : (a.superscript < 0 ? -1 : 0);
        if (script != state.script) words += script > 0 ? "\\super" : (script < 0 ? "\\sub" : "\\nosupersub");
        const long offset = halfPoints(a.baselineOffset);
        if (offset != state.offset)
            words += offset >= 0 ? "\\up" + std::to_string(offset) : "\\dn" + std::to_string(-offset);
        state = {font, size, a.bold, a.italic, a.underline, color, script, offset};
        if (!words.empty()) out += words + " ";
        appendText(out, std::string_view(all).substr(run.start, run.length));
    }
    out += "}";
    return out;
}

// ---- reading ------------------------------------------------------------------------------

namespace {

// Windows-1252 for 0x80 to 0x9F (0 where the code page has no character).
constexpr char16_t kCp1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char32_t fromCp1252(unsigned char b) {
    if (b >= 0x80 && b < 0xA0) return kCp1252[b - 0x80] ? kCp1252[b - 0x80] : U'\uFFFD';
    return b;
}

enum class Destination { Text, FontTable, ColorTable, Skip };

struct GroupState {
    TextAttributes attributes;
    Destination destination = Destination::Text;
    int unicodeSkip = 1;
    bool atGroupStart = true; // no control word or text yet in this group
};

bool isSkippedDestination(std::string_view word) {
    static constexpr std::string_view kSkipped[] = {"stylesheet",   "info",
                                                    "pict",         "header",
                                                    "headerl",      "headerr",
                                                    "headerf",      "footer",
                                                    "footerl",      "footerr",
                                                    "footerf",      "footnote",
                                                    "listtable",    "listoverridetable",
                                                    "revtbl",       "rsidtbl",
                                                    "generator",    "xmlnstbl",
                                                    "themedata",    "colorschememapping",
                                                    "latentstyles", "datastore",
                                                    "fldinst",      "object",
                                                    "objdata",      "shppict",
                                                    "nonshppict",   "filetbl",
                                                    "bkmkstart",    "bkmkend",
                                                    "private",      "userprops",
                                                    "docvar",       "pgdsctbl",
                                                    "mmathPr"};
    return std::find(std::begin(kSkipped), std::end(kSkipped), word) != std::end(kSkipped);
}

class RtfReader {
public:
    explicit RtfReader(std::string_view rtf) : s_(rtf) {}

    AttributedString read() {
        groups_.push_back(GroupState{});
        while (i_ < s_.size() && !done_) {
            const char c = s_[i_];
            if (c == '{') {
                ++i_;
                openGroup();
            } else if (c == '}') {
                ++i_;
                closeGroup();
            } else if (c == '\\') {
                ++i_;
                controlSequence();
            } else if (c == '\r' || c == '\n') {
                ++i_;
            } else {
                ++i_;
                character(fromCp1252(static_cast<unsigned char>(c)), true);
            }
        }
        flush();
        return std::move(out_);
    }

private:
    static constexpr std::size_t kMaxDepth = 200;

    GroupState& state() { return groups_.back(); }

    void openGroup() {
        if (skippedDepth_ > 0 || groups_.size() >= kMaxDepth) {
            ++skippedDepth_; // too deep: read as a skipped destination, braces still counted
            return;
        }
        GroupState inner = state();
        inner.atGroupStart = true;
        groups_.push_back(inner);
        pendingSkip_ = 0;
    }

    void closeGroup() {
        if (skippedDepth_ > 0) {
            --skippedDepth_;
            return;
        }
        if (state().destination == Destination::FontTable) endFontName();
        if (groups_.size() <= 1) {
            done_ = true; // the document's own group has ended
            return;
        }
        groups_.pop_back();
        pendingSkip_ = 0;
    }

    void controlSequence() {
        if (i_ >= s_.size()) return;
        const char c = s_[i_];
        if (std::isalpha(static_cast<unsigned char>(c))) {
            const std::size_t start = i_;
            while (i_ < s_.size() && i_ - start < 32 && std::isalpha(static_cast<unsigned char>(s_[i_])))
                ++i_;
            std::string_view word = s_.substr(start, i_ - start);
            std::optional<long> param;
            bool negative = false;
            if (i_ < s_.size() && s_[i_] == '-' && i_ + 1 < s_.size() &&
                std::isdigit(static_cast<unsigned char>(s_[i_ + 1]))) {
                negative = true;
                ++i_;
            }
            if (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) {
                long v = 0;
                std::size_t digits = 0;
                while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) {
                    if (digits++ < 9) v = v * 10 + (s_[i_] - '0');
                    ++i_;
                }
                param = negative ? -v : v;
            }
            if (i_ < s_.size() && s_[i_] == ' ') ++i_; // the delimiter belongs to the word
            controlWord(word, param);
            return;
        }
        ++i_;
        switch (c) {
        case '\\':
        case '{':
        case '}':
            character(static_cast<unsigned char>(c), true);
            break;
        case '\n':
        case '\r':
            character('\n', false);
            break;
        case '~':
            character(0x00A0, true);
            break;
        case '_':
            character(0x2011, true);
            break;
        case '*':
            if (state().atGroupStart) state().destination = Destination::Skip;
            break;
        case '\'': {
            int value = 0;
            int digits = 0;
            while (digits < 2 && i_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[i_]))) {
                const char h = s_[i_++];
                value =
                    value * 16 +
                    (std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (std::tolower(h) - 'a' + 10));
                ++digits;
            }
            if (digits == 2) character(fromCp1252(static_cast<unsigned char>(value)), true);
            break;
        }
        default:
            break; // \- (optional hyphen) and unknown symbols add nothing
        }
    }

    void controlWord(std::string_view w, std::optional<long> param) {
        GroupState& g = state();
        const bool first = g.atGroupStart;
        g.atGroupStart = false;
        if (w == "bin") {
            // Binary data: its bytes are not RTF.
            const long n = std::max(0L, param.value_or(0));
            i_ += std::min<std::size_t>(static_cast<std::size_t>(n), s_.size() - i_);
            return;
        }
        if (g.destination == Destination::Skip) return;
        if (first && w == "fonttbl") {
            g.destination = Destination::FontTable;
            return;
        }
        if (first && w == "colortbl") {
            g.destination = Destination::ColorTable;
            colorStarted_ = false;
            return;
        }
        if (first && isSkippedDestination(w)) {
            g.destination = Destination::Skip;
            return;
        }
        // Unicode escapes hold characters of font names as well as of the text.
        if (w == "u") {
            unicode(param.value_or(0));
            return;
        }
        if (w == "uc") {
            g.unicodeSkip = static_cast<int>(std::clamp(param.value_or(1), 0L, 16L));
            return;
        }
        if (g.destination == Destination::FontTable) {
            if (w == "f") {
                endFontName();
                fontNumber_ = param.value_or(0);
                fontName_.clear();
                inFontName_ = true;
            }
            return;
        }
        if (g.destination == Destination::ColorTable) {
            const long v = std::clamp(param.value_or(0), 0L, 255L);
            if (w == "red")
                red_ = v, colorStarted_ = true;
            else if (w == "green")
                green_ = v, colorStarted_ = true;
            else if (w == "blue")
                blue_ = v, colorStarted_ = true;
            return;
        }
        TextAttributes& a = g.attributes;
        const bool on = !param || *param != 0;
        if (w == "par" || w == "sect" || w == "page")
            character('\n', false);
        else if (w == "line")
            character(0x2028, false);
        else if (w == "tab")
            character('\t', false);
        else if (w == "emdash")
            character(0x2014, false);
        else if (w == "endash")
            character(0x2013, false);
        else if (w == "bullet")
            character(0x2022, false);
        else if (w == "lquote")
            character(0x2018, false);
        else if (w == "rquote")
            character(0x2019, false);
        else if (w == "ldblquote")
            character(0x201C, false);
        else if (w == "rdblquote")
            character(0x201D, false);
        else if (w == "emspace")
            character(0x2003, false);
        else if (w == "enspace")
            character(0x2002, false);
        else if (w == "deff")
            defaultFont_ = param.value_or(0);
        else if (w == "plain")
            a = plainAttributes();
        else if (w == "f")
            a.fontName = fontNamed(param.value_or(0));
        else if (w == "fs")
            a.fontSize = std::clamp(param.value_or(24), 1L, 65534L) / 2.0;
        else if (w == "b")
            a.bold = on;
        else if (w == "i")
            a.italic = on;
        else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "uldash" || w == "ulth")
            a.underline = on;
        else if (w == "ulnone")
            a.underline = false;
        else if (w == "cf")
            a.color = colorNamed(param.value_or(0));
        else if (w == "super")
            a.superscript = 1;
        else if (w == "sub")
            a.superscript = -1;
        else if (w == "nosupersub")
            a.superscript = 0;
        else if (w == "up")
            a.baselineOffset = std::clamp(param.value_or(6), -65534L, 65534L) / 2.0;
        else if (w == "dn")
            a.baselineOffset = -std::clamp(param.value_or(6), -65534L, 65534L) / 2.0;
    }

    TextAttributes plainAttributes() const {
        TextAttributes a;
        a.fontName = fontNamed(defaultFont_);
        return a;
    }

    std::string fontNamed(long n) const {
        auto it = fonts_.find(n);
        return it == fonts_.end() ? std::string() : it->second;
    }

    std::optional<Color> colorNamed(long n) const {
        if (n < 0 || static_cast<std::size_t>(n) >= colors_.size()) return std::nullopt;
        return colors_[static_cast<std::size_t>(n)];
    }

    void endFontName() {
        if (!inFontName_) return;
        std::string name = fontName_;
        while (!name.empty() && name.back() == ' ') name.pop_back();
        while (!name.empty() && name.front() == ' ') name.erase(name.begin());
        fonts_[fontNumber_] = name;
        inFontName_ = false;
    }

    void unicode(long value) {
        char32_t unit = static_cast<char32_t>(value < 0 ? value + 65536 : value) & 0xFFFF;
        if (unit >= 0xD800 && unit < 0xDC00) {
            highSurrogate_ = unit;
        } else if (unit >= 0xDC00 && unit < 0xE000) {
            if (highSurrogate_)
                character(0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00), false);
            highSurrogate_ = 0;
        } else {
            character(unit, false);
        }
        pendingSkip_ = state().unicodeSkip;
    }

    // One character of the text or of a table; `fallback` marks characters
    // that the \u escape's fallback count may swallow.
    void character(char32_t c, bool fallback) {
        GroupState& g = state();
        g.atGroupStart = false;
        if (fallback && pendingSkip_ > 0) {
            --pendingSkip_;
            return;
        }
        if (c == 0 || (c >= 0xD800 && c <= 0xDFFF)) return; // no NUL, no lone surrogate
        switch (g.destination) {
        case Destination::Skip:
            return;
        case Destination::FontTable:
            if (c == ';')
                endFontName();
            else if (inFontName_ && fontName_.size() < 256 && !isControlCharacter(c))
                platform::appendUtf8(fontName_, c);
            return;
        case Destination::ColorTable:
            if (c == ';') {
                // An entry without components is the automatic colour.
                if (colors_.size() < 4096)
                    colors_.push_back(colorStarted_ ? std::optional<Color>(Color{red_ / 255.0, green_ / 255.0,
                                                                                 blue_ / 255.0, 1.0})
                                                    : std::nullopt);
                red_ = green_ = blue_ = 0;
                colorStarted_ = false;
            }
            return;
        case Destination::Text:
            if (!pending_.empty() && !(pendingAttributes_ == g.attributes)) flush();
            if (pending_.empty()) pendingAttributes_ = g.attributes;
            platform::appendUtf8(pending_, c);
            return;
        }
    }

    void flush() {
        if (pending_.empty()) return;
        out_.append(pending_, pendingAttributes_);
        pending_.clear();
    }

    std::string_view s_;
    std::size_t i_ = 0;
    bool done_ = false;
    std::vector<GroupState> groups_;
    std::size_t skippedDepth_ = 0;
    int pendingSkip_ = 0;
    char32_t highSurrogate_ = 0;

    std::map<long, std::string> fonts_;
    long fontNumber_ = 0;
    std::string fontName_;
    bool inFontName_ = false;
    long defaultFont_ = 0;

    std::vector<std::optional<Color>> colors_;
    long red_ = 0, green_ = 0, blue_ = 0;
    bool colorStarted_ = false;

    AttributedString out_;
    std::string pending_;
    TextAttributes pendingAttributes_;
};

} // namespace

std::optional<AttributedString> attributedStringFromRtf(std::string_view rtf) {
    std::size_t start = 0;
    while (start < rtf.size() && (rtf[start] == ' ' || rtf[start] == '\r' || rtf[start] == '\n')) ++start;
    if (rtf.substr(start, 5) != "{\\rtf") return std::nullopt;
    return RtfReader(rtf.substr(start + 1)).read();
}

} // namespace platform
