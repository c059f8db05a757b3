/*
 * Turns a site's occupants into text and reads such text back. Reading separates symbols from
 * numbers, pairs them by their order, normalizes the symbols' case and returns the occupants with
 * the largest share first. Both directions share one number format of at most five decimals.
 */
#include "document/SiteOccupancyText.h"

#include "core/TextUtilities.h"
#include "crystal/VLSiteOccupant.h"
#include "platform/NumberText.h"

#include <algorithm>

namespace velmora {

namespace {

std::string trimmed(double occupancy) {
    return formatNumberTrimmingZeros("%.5lf", occupancy);
}

bool isDigitOrSeparator(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == ',';
}

// The leading decimal value of a number token; a comma ends it.
double leadingValue(const std::string& token) {
    std::string digits;
    bool point = false;
    for (char c : token) {
        if (c >= '0' && c <= '9')
            digits += c;
        else if (c == '.' && !point) {
            point = true;
            digits += c;
        } else
            break;
    }
    // A token such as "," or "." holds no digits and counts as 0; "0.5.3" stops at the second
    // point and gives 0.5.
    if (digits.empty() || digits == ".") return 0.0;
    return platform::leadingDouble(digits);
}

} // namespace

std::string VLSiteOccupancyFormatter::stringForOccupants(const OccupantList& occupants) {
    std::string text;
    for (const auto& occupant : occupants) {
        if (!occupant) continue;
        // Testing the text instead of the index avoids a leading separator when the first entries
        // are null.
        if (!text.empty()) text += "  ";
        text += occupant->symbol() + " " + trimmed(occupant->occupancy());
    }
    return text;
}

std::string VLSiteOccupancyFormatter::taggedStringForOccupants(const OccupantList& occupants) {
    std::string text;
    for (std::size_t i = 0; i < occupants.size(); ++i) {
        if (!occupants[i]) continue;
        text += occupants[i]->symbol() + "<sub>" + trimmed(occupants[i]->occupancy()) + "</sub>";
        if (i + 1 < occupants.size()) text += " ";
    }
    return text;
}

std::vector<std::string> VLSiteOccupancyFormatter::componentsSeparatedByWhiteSpace(std::string_view text) {
    std::vector<std::string> tokens;
    std::string token;
    for (char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        // Blanks, control characters and bytes above 127 all end a token, so non-ASCII letters
        // never become part of a symbol.
        if (byte >= 33 && byte <= 127) {
            token += ch;
        } else if (!token.empty()) {
            tokens.push_back(std::move(token));
            token.clear();
        }
    }
    if (!token.empty()) tokens.push_back(std::move(token));
    return tokens;
}

VLSiteOccupancyFormatter::ParseResult VLSiteOccupancyFormatter::occupantsForString(std::string_view text) {
    ParseResult result;
    std::string notOccupancy = "'";
    notOccupancy.append(text);
    notOccupancy += "' is not a site occupancy string";
    if (text.empty()) {
        result.error = notOccupancy;
        return result;
    }
    // Two copies of equal length, each with the other's characters blanked: "Na0.5K0.5" gives the
    // symbols Na, K and the numbers 0.5, 0.5, so no blanks are needed between them.
    std::string symbolCopy(text), numberCopy(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isDigitOrSeparator(text[i]))
            symbolCopy[i] = ' ';
        else
            numberCopy[i] = ' ';
    }
    const std::vector<std::string> symbols = componentsSeparatedByWhiteSpace(symbolCopy);
    const std::vector<std::string> numbers = componentsSeparatedByWhiteSpace(numberCopy);
    std::vector<double> amounts;
    // Only the counts must agree; "Na K 0.5 0.5" pairs just like "Na 0.5 K 0.5".
    if (numbers.size() == symbols.size()) {
        double total = 0.0;
        for (const std::string& number : numbers) {
            const double value = std::clamp(leadingValue(number), 0.0, 1.0);
            amounts.push_back(value);
            total += value;
        }
        // The small excess allowed lets sums pass that land just above 1 through rounding.
        if (total > 1.00001) {
            result.error = "Total occupancy for this site must not exceed 1";
            return result;
        }
    } else if (numbers.empty()) {
        // Equal shares, passed through the text format so they match what is displayed: three
        // symbols get 0.33333 each. The symbol count cannot be 0 here, since it differs from a
        // number count of 0.
        const double share = leadingValue(trimmed(1.0 / static_cast<double>(symbols.size())));
        amounts.assign(symbols.size(), share);
    } else {
        result.error = notOccupancy;
        return result;
    }
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        std::string symbol = symbols[i];
        if (symbol[0] >= 'a' && symbol[0] <= 'z') symbol[0] = static_cast<char>(symbol[0] - 'a' + 'A');
        if (!(symbol[0] >= 'A' && symbol[0] <= 'Z')) {
            result.error = "Invalid element symbol '" + symbols[i] + "' - must begin with a letter A-Z";
            // Drops occupants already built from earlier symbols, so a failed result carries none.
            result.occupants.clear();
            return result;
        }
        // Turns "NA" into "Na" but leaves "OH" alone, which would otherwise become "Oh".
        if (symbol.size() > 1 && symbol[1] >= 'A' && symbol[1] <= 'Z' && !(symbol[0] == 'O' && symbol[1] == 'H'))
            symbol[1] = static_cast<char>(symbol[1] - 'A' + 'a');
        result.occupants.push_back(std::make_shared<VLSiteOccupant>(symbol, amounts[i]));
    }
    // Stable, so occupants with equal shares stay in the order typed.
    std::stable_sort(result.occupants.begin(), result.occupants.end(),
                     [](const auto& x, const auto& y) { return x->occupancy() > y->occupancy(); });
    result.ok = true;
    return result;
}

} // namespace velmora
