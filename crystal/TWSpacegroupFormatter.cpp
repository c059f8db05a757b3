/*
 * Turns a space-group symbol into tagged text and the tagged text into an attributed string for
 * display. The display path runs from attributedStringForObjectValue() through
 * taggedStringForSpacegroup(), which decides whether the symbol needs tagging at all, to the tag
 * parser. The Schoenflies tagger is a separate entry that this path does not use.
 */
#include "crystal/TWSpacegroupFormatter.h"

#include "services/VLAppController.h"
#include "crystal/FormattedError.h"
#include "core/TextUtilities.h"

namespace {

bool isDigit1to9(char c) {
    return c >= '1' && c <= '9';
}
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

bool TWSpacegroupFormatter::getObjectValue(std::string& object, std::string_view text) const {
    object = std::string(text);
    return true;
}

std::optional<std::string>
TWSpacegroupFormatter::stringForObjectValue(const std::optional<std::string>& o) const {
    return o;
}

platform::AttributedString
TWSpacegroupFormatter::attributedStringForObjectValue(const std::optional<std::string>& object,
                                                      const platform::TextAttributes& defaults) const {
    platform::TextAttributes font = VLAppController::fontForOverbarWithSize(defaults.fontSize, false, false);
    auto rendered = FormattedError::mutableAttributedStringFromTagContent(taggedStringForSpacegroup(object),
                                                                          font, defaults.color);
    // Tagged text that yields no result shows as an empty string.
    return rendered.value_or(platform::AttributedString());
}

std::string TWSpacegroupFormatter::taggedStringForSpacegroup(const std::optional<std::string>& symbol) {
    if (!symbol) return "";
    // A text without letters or white space, such as "225", is passed on as it is; the operator
    // tagger would turn its second and third digits into subscripts.
    for (char c : *symbol)
        if (isAsciiLetter(c) || isSpace(c)) return taggedStringForSymmetryOperator(*symbol);
    return *symbol;
}

std::string TWSpacegroupFormatter::taggedStringForSymmetryOperator(std::string_view symbol) {
    std::string out;
    bool bar = false;
    for (std::size_t i = 0; i < symbol.size(); ++i) {
        char c = symbol[i];
        // The minus is not printed but puts a bar over the next character, so "-3" becomes
        // <bar>3</bar>.
        if (c == '-') {
            bar = true;
            continue;
        }
        std::string ch(1, c);
        if (bar) ch = "<bar>" + ch + "</bar>";
        bar = false;
        // Only a digit directly after another digit is a subscript. In "P 42/n" the 2 is lowered,
        // while the blanks in "P 2 2 2" keep all its digits at full size. The test reads the raw
        // symbol, so a digit after a minus stays at full size too.
        if (isAsciiLetter(c))
            out += "<i>" + ch + "</i>";
        else if (isDigit1to9(c) && i > 0 && isDigit1to9(symbol[i - 1]))
            out += "<sub>" + ch + "</sub>";
        else
            out += ch;
    }
    return out;
}

std::string TWSpacegroupFormatter::taggedStringForSchoenfliesSymbol(std::string_view symbol) {
    std::string out;
    if (symbol.empty()) return out;
    auto letter = [](char c) {
        return isAsciiLetter(c) ? "<i>" + std::string(1, c) + "</i>" : std::string(1, c);
    };
    out += letter(symbol[0]);
    if (symbol.size() == 1) return out;
    out += "<sub>";
    // Remembers which tag is open, so that the end of the loop can close the right one.
    bool inSubscript = true;
    for (std::size_t i = 1; i < symbol.size(); ++i) {
        char c = symbol[i];
        // The bracket ends the subscript and starts the superscript: "D4h(17)" gives
        // <i>D</i><sub>4<i>h</i></sub><super>17</super>. The closing bracket ends the result.
        if (c == '(') {
            out += "</sub><super>";
            inSubscript = false;
        } else if (c == ')') {
            out += "</super>";
            return out;
        } else {
            out += letter(c);
        }
    }
    // A symbol without a sequence number still closes what it opened.
    out += inSubscript ? "</sub>" : "</super>";
    return out;
}
