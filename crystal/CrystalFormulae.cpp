/*
 * Turns typed chemical formulas into dictionaries of element amounts, and turns those dictionaries
 * back into text or subscript markup. The arbitrary readers trim the text, cap its length and look
 * for a space. With one they hand over to the space-delimited readers, otherwise they scan the
 * characters themselves. In the dictionary readers, words with brackets or inner capitals go
 * through a recursive reader, and amounts are summed through addElement. The writers put the
 * symbols in a fixed order and end each amount with a blank, which is where the space-delimited
 * reader splits.
 */
#include "crystal/CrystalFormulae.h"

#include "crystal/FormattedError.h"
#include "core/TextUtilities.h"
#include "core/Elements.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

namespace {

// Applied after trimming, so blanks around the text do not count; longer text is cut without any
// report.
constexpr std::size_t kMaxFormulaBytes = 1023;

bool isDigitOrPoint(char c) {
    return (c >= '0' && c <= '9') || c == '.';
}
bool isBlankOrSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
char upper(char c) {
    return isLowerCaseLetter(c) ? static_cast<char>(c - 'a' + 'A') : c;
}
char lower(char c) {
    return isUpperCaseLetter(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

// The result is a view into the caller's text, so that text must outlive it. Text made only of
// blanks gives an empty view.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlankOrSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlankOrSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Adjacent, leading and trailing blanks yield empty words: "Fe2 O3 " gives "Fe2", "O3" and "".
// Callers therefore test for an empty word before looking at its first character.
std::vector<std::string> splitAtBlanks(std::string_view s) {
    std::vector<std::string> words;
    std::size_t start = 0;
    for (;;) {
        std::size_t blank = s.find(' ', start);
        words.emplace_back(
            s.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
        if (blank == std::string_view::npos) break;
        start = blank + 1;
    }
    return words;
}

// Keeps the order of first appearance. Empty items are dropped here, so callers may pass the
// letters of a word that had none.
void appendUnique(std::vector<std::string>& list, const std::string& item) {
    if (!item.empty() && std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

const std::vector<std::string>& elementSymbols() {
    return velmora::allowedElementSymbols();
}

bool isElementSymbol(std::string_view s) {
    const auto& all = elementSymbols();
    return std::find(all.begin(), all.end(), s) != all.end();
}

// The symbol that lower-case text starts with: a two-letter element when the
// first two letters form one, else the first letter.
std::string symbolFromLowerCase(std::string_view letters) {
    // Needs at least one letter. The returned symbol is as long as the text it stands for, and the
    // reader relies on this to advance. For example "oh" gives "O", since "Oh" is no element, and
    // the "h" is then read as the next symbol.
    if (letters.size() >= 2 && isLowerCaseLetter(letters[1])) {
        std::string two{upper(letters[0]), lower(letters[1])};
        if (isElementSymbol(two)) return two;
    }
    return std::string(1, upper(letters[0]));
}

// Reads a formula written with case: element symbols (an upper-case letter and
// an optional lower-case one), amounts after symbols, and groups in round or
// square brackets with a multiplier after the closing bracket. Text without
// any upper-case letter is read symbol by symbol against the element list.
class FormulaReader {
public:
    // Only a view is kept, so the text must live until read() returns. The position is not reset,
    // so one reader serves for one read().
    explicit FormulaReader(std::string_view text) : s_(text) {}

    VLFormulaDictionary read() {
        // Decided once for the whole text, so that a group without capitals inside a formula with
        // capitals still follows the rules of cased text.
        bool hasUpper = std::any_of(s_.begin(), s_.end(), [](char c) { return isUpperCaseLetter(c) != 0; });
        VLFormulaDictionary out;
        readGroup(out, hasUpper, 0);
        return out;
    }

private:
    // Passes over the whole run of digits and points, even when only its beginning, or nothing,
    // can be read as a number. A missing or unreadable amount such as "." gives the fallback.
    double readAmount(double fallback) {
        std::size_t start = pos_;
        while (pos_ < s_.size() && isDigitOrPoint(s_[pos_])) ++pos_;
        if (pos_ == start) return fallback;
        std::size_t used = 0;
        double v = platform::leadingDouble(s_.substr(start, pos_ - start), &used);
        return used == 0 ? fallback : v;
    }

    // Works by recursive descent, with pos_ shared by all levels. In "Ca3(PO4)2" the outer level
    // stores Ca 3, the inner level collects P 1 and O 4 and returns at the bracket, and the
    // multiplier 2 then adds P 2 and O 8. A group left open ends with the text and takes the
    // multiplier 1.
    void readGroup(VLFormulaDictionary& out, bool caseMatters, int depth) {
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            // The depth limit bounds the recursion on long rows of opening brackets; at depth 16 a
            // further one is skipped like punctuation. Collecting the group in its own dictionary
            // keeps the multiplier away from amounts already read outside it.
            if ((c == '(' || c == '[') && depth < 16) {
                ++pos_;
                VLFormulaDictionary inner;
                readGroup(inner, caseMatters, depth + 1);
                double multiplier = readAmount(1.0);
                for (const auto& [symbol, amount] : inner)
                    VLCrystalFormulae::addElement(symbol, amount * multiplier, out);
            } else if (c == ')' || c == ']') {
                ++pos_;
                // Either kind of closing bracket ends a group. At the top level there is nothing
                // to close, so a stray one is skipped and reading goes on.
                if (depth > 0) return;
            } else if (isAsciiLetter(c) && (isUpperCaseLetter(c) || !caseMatters)) {
                std::string symbol;
                if (caseMatters) {
                    symbol = std::string(1, c);
                    if (pos_ + 1 < s_.size() && isLowerCaseLetter(s_[pos_ + 1])) symbol += s_[pos_ + 1];
                } else {
                    // The full run of letters is passed on, but only one or two are consumed; the
                    // rest are met again on the next turn of the loop.
                    std::size_t end = pos_;
                    while (end < s_.size() && isAsciiLetter(s_[end])) ++end;
                    symbol = symbolFromLowerCase(s_.substr(pos_, end - pos_));
                }
                pos_ += symbol.size();
                VLCrystalFormulae::addElement(symbol, readAmount(1.0), out);
            } else {
                ++pos_; // signs, stray lower-case letters, punctuation
            }
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

// The first letter is left out of the test because a plain word such as "Fe2" starts with a
// capital too. A capital further on, as in "CO2", means more than one symbol.
bool needsFormulaReader(std::string_view word) {
    if (word.find_first_of("()[]") != std::string_view::npos) return true;
    for (std::size_t i = 1; i < word.size(); ++i)
        if (isUpperCaseLetter(word[i])) return true;
    return false;
}

} // namespace

// ---- writing -------------------------------------------------------------------------

std::string VLCrystalFormulae::formulaStringWithDictionary(const VLFormulaDictionary& formula) {
    return formulaStringWithDictionary(formula, false);
}

std::string VLCrystalFormulae::formulaStringWithDictionary(const VLFormulaDictionary& formula,
                                                           bool useRelativeAmounts) {
    // With relative amounts a lone element is written as its bare symbol, without amount or
    // trailing blank, because a ratio with nothing else says nothing.
    if (formula.empty()) return "";
    if (useRelativeAmounts && formula.size() == 1) return formula.begin()->first;
    std::string out;
    for (const std::string& symbol : sortedElementsForFormulaDictionary(formula))
        out += symbol + stringForChemicalFormulaAmount(formula.at(symbol));
    return out;
}

std::vector<std::string>
VLCrystalFormulae::sortedElementsForFormulaDictionary(const VLFormulaDictionary& formula) {
    std::vector<std::string> keys;
    for (const auto& kv : formula) keys.push_back(kv.first);
    // The comparison ignores case; keys that differ only in case keep the order the dictionary
    // gave them.
    std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    auto has = [&](const char* s) { return std::find(keys.begin(), keys.end(), s) != keys.end(); };
    auto moveTo = [&](const char* s, std::size_t index) {
        auto it = std::find(keys.begin(), keys.end(), s);
        if (it == keys.end()) return;
        keys.erase(it);
        // The index is clamped after the erase, when the list is one shorter, so the insertion
        // point stays within it.
        keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(std::min(index, keys.size())), s);
    };
    auto moveToEnd = [&](const char* s) {
        auto it = std::find(keys.begin(), keys.end(), s);
        if (it == keys.end()) return;
        keys.erase(it);
        keys.push_back(s);
    };
    // Carbon with hydrogen or nitrogen is written as an organic formula: C, then H, then the rest
    // alphabetically.
    if (has("C") && (has("H") || has("N"))) {
        moveTo("C", 0);
        if (has("H")) moveTo("H", 1);
    } else {
        // Each move goes to the very end, so the order of the calls is the final order of these
        // symbols. Ca, O, Si first becomes Ca, O, Si when Si is moved and then Ca, Si, O when O is
        // moved, which writes CaSiO3 in the usual order.
        for (const char* s : {"Al", "Si"}) moveToEnd(s);
        moveToEnd("C");
        for (const char* s : {"O", "N", "F", "Cl", "Br", "I", "OH", "Wa"}) moveToEnd(s);
    }
    return keys;
}

// Uses as few decimals as show the amount to a thousandth, followed by a blank. For 1.125 the
// thousandths are 125 and three decimals are written; 2.25 gives 250 and two; 0.5 gives 500 and
// one; 12 gives 0 and none.
std::string VLCrystalFormulae::stringForChemicalFormulaAmount(double x) {
    // Formatting rounds to the nearest thousandth. Plain truncation would lose one whenever binary
    // arithmetic leaves the product just below a whole number.
    std::string fraction = platform::format("%.0f", (x - std::floor(x)) * 1000.0);
    long a = static_cast<long>(platform::leadingInteger(fraction));
    long b = a % 100;
    if (b % 10 != 0) return platform::format("%.3f ", x);
    if (b >= 10) return platform::format("%.2f ", x);
    if (a >= 100) return platform::format("%.1f ", x);
    // Within half a thousandth of a whole number: 1.0004 reads as 1, written as nothing.
    if (std::floor(x) > 1.0) return platform::format("%.0f ", x);
    return " ";
}

// Divides the amounts by their common divisor when it exceeds 1: C 6, H 12, O 6 with divisor 6
// becomes C 1, H 2, O 1. Amounts are never scaled up, and a lone element becomes 1 whatever its
// amount was.
void VLCrystalFormulae::optimizeFormulaDictionary(VLFormulaDictionary& formula) {
    if (formula.empty()) return;
    if (formula.size() == 1) {
        formula.begin()->second = 1.0;
        return;
    }
    std::vector<std::pair<std::string, double>> entries(formula.begin(), formula.end());
    // The sort is done on a copy and starts the divisor from the smallest amount; the dictionary
    // itself is untouched until the division at the end.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    double g = entries[0].second;
    for (std::size_t i = 1; i < entries.size(); ++i) {
        g = greatestCommonDivisorOfReals(g, entries[i].second);
        if (i >= 2 && g <= 1.0) return;
    }
    // Also covers formulas of two elements, for which the test inside the loop is never reached.
    if (g <= 1.0) return;
    for (auto& kv : formula) kv.second /= g;
}

void VLCrystalFormulae::addElement(const std::string& symbol, double amount, VLFormulaDictionary& formula) {
    // A symbol not yet present starts from 0, so repeated symbols add up: "CH3COOH" ends with C 2,
    // H 4, O 2.
    formula[symbol] += amount;
}

double VLCrystalFormulae::formulaSumForDictionary(const VLFormulaDictionary& formula) {
    double sum = 0.0;
    // Amounts that are not a number are left out, since a single one would make the whole sum not
    // a number.
    for (const auto& kv : formula)
        if (!std::isnan(kv.second)) sum += kv.second;
    return sum;
}

// ---- reading -------------------------------------------------------------------------

std::optional<VLFormulaDictionary>
VLCrystalFormulae::dictionaryWithSpaceDelimitedFormulaString(std::string_view text) {
    if (text.empty()) return std::nullopt;
    VLFormulaDictionary out;
    // A symbol still waiting for its amount, which may be in the same word or a later one: "Fe2"
    // and "Fe 2" read alike. If another symbol or the end of the text comes first, it counts as 1.
    // Empty words leave it waiting.
    std::optional<std::string> pending;
    for (const std::string& word : splitAtBlanks(text)) {
        std::string_view amountText;
        if (!word.empty() && (isAsciiLetter(word[0]) || word[0] == '(' || word[0] == '[') &&
            needsFormulaReader(word)) {
            // A word with its own case or groups ("CO2", "Ca3(PO4)2") is a formula by itself.
            if (pending) addElement(*pending, 1.0, out);
            // With nothing pending, a number standing alone after such a word is ignored.
            pending.reset();
            for (const auto& [symbol, amount] : FormulaReader(word).read()) addElement(symbol, amount, out);
            continue;
        }
        if (!word.empty() && isAsciiLetter(word[0])) {
            if (pending) addElement(*pending, 1.0, out);
            pending.reset();
            std::string symbol(1, upper(word[0]));
            // A second letter is taken into the symbol without consulting the element list, and
            // the case is corrected, so "FE" aside, "fe2" gives Fe 2.
            if (word.size() > 1 && isAsciiLetter(word[1])) symbol += lower(word[1]);
            pending = symbol;
            amountText = std::string_view(word).substr(symbol.size());
        } else {
            amountText = word;
        }
        if (pending && !amountText.empty()) {
            std::size_t used = 0;
            double amount = platform::leadingDouble(amountText.substr(0, 255), &used);
            // A word that does not begin with a number leaves the symbol waiting, so a later
            // number can still supply the amount.
            if (used > 0) {
                addElement(*pending, amount, out);
                pending.reset();
            }
        }
    }
    if (pending) addElement(*pending, 1.0, out);
    return out;
}

std::optional<VLFormulaDictionary>
VLCrystalFormulae::dictionaryWithArbitraryFormulaString(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string_view t = trimmed(text);
    if (t.size() > kMaxFormulaBytes) t = t.substr(0, kMaxFormulaBytes);
    // Only a space selects the word-by-word reader. Tabs and other characters inside the text are
    // dropped by the filter below.
    if (t.find(' ') != std::string_view::npos) return dictionaryWithSpaceDelimitedFormulaString(t);
    std::string kept;
    for (char c : t)
        if (isAsciiLetter(c) || isNumberCharacter(c) || c == '(' || c == ')' || c == '[' || c == ']')
            kept += c;
    if (std::none_of(kept.begin(), kept.end(),
                     [](char c) { return isAsciiLetter(c) || isNumberCharacter(c); }))
        return std::nullopt;
    // Text with case starts with a symbol even when its first letter was typed small.
    bool hasUpper = std::any_of(kept.begin(), kept.end(), [](char c) { return isUpperCaseLetter(c) != 0; });
    // Opening brackets are passed over to find the first symbol, so "(oH)2" becomes "(OH)2". Left
    // small, the "o" would be skipped by the reader as a stray letter.
    std::size_t first = kept.find_first_not_of("([");
    if (hasUpper && first != std::string::npos && isLowerCaseLetter(kept[first]))
        kept[first] = upper(kept[first]);
    return FormulaReader(kept).read();
}

std::optional<std::vector<std::string>>
VLCrystalFormulae::arrayOfElementsWithSpaceDelimitedFormulaString(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::vector<std::string> out;
    for (const std::string& word : splitAtBlanks(text)) {
        // The letters of a word are taken as they stand, without a check against the element list
        // or a change of case; digits fall away, so "Fe2" gives "Fe".
        std::string letters;
        for (char c : word)
            if (isAsciiLetter(c) && letters.size() < 31) letters += c;
        appendUnique(out, letters);
    }
    return out;
}

std::optional<std::vector<std::string>>
VLCrystalFormulae::arrayOfElementsWithArbitraryFormulaString(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string_view t = trimmed(text);
    if (t.size() > kMaxFormulaBytes) t = t.substr(0, kMaxFormulaBytes);
    if (t.find(' ') != std::string_view::npos) return arrayOfElementsWithSpaceDelimitedFormulaString(t);
    std::string letters;
    for (char c : t)
        if (isAsciiLetter(c)) letters += c;
    if (letters.empty()) return std::nullopt;
    // The text has no space here, so it is handled as one word and its letters come back as a
    // single entry.
    if (isLowerCaseLetter(letters[0])) return arrayOfElementsWithSpaceDelimitedFormulaString(t);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < letters.size();) {
        if (!isUpperCaseLetter(letters[i])) {
            i += 2;
            continue;
        }
        std::string candidate(1, letters[i]);
        if (i + 1 < letters.size() && isLowerCaseLetter(letters[i + 1])) candidate += letters[i + 1];
        i += candidate.size();
        // Unlike the space-delimited variant, only symbols in the element list are returned, each
        // once.
        if (isElementSymbol(candidate)) appendUnique(out, candidate);
    }
    return out;
}

// ---- markup --------------------------------------------------------------------------

std::optional<std::string> VLCrystalFormulae::taggedStringForFormulaString(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string out;
    bool inRun = false;
    for (char c : text) {
        bool digit = isDigitOrPoint(c);
        if (digit && !inRun) out += "<sub>";
        if (!digit && inRun) out += "</sub>";
        inRun = digit;
        out += c;
    }
    if (inRun) out += "</sub>";
    return out;
}

std::optional<std::string> VLCrystalFormulae::subscriptedStringForFormulaString(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string out;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            // The subscript digits share their first two UTF-8 bytes and differ only in the last,
            // so 3 ends in 0x83. Spaces are dropped, while a decimal point stays on the line.
            out += "\xE2\x82"; // U+2080 ... U+2089
            out += static_cast<char>(0x80 + (c - '0'));
        } else if (c != ' ') {
            out += c;
        }
    }
    return out;
}

// Breaks tagged text into lines greedily, cutting only after a space or a closing subscript tag,
// so an amount stays with its symbol. A piece that is too wide by itself is not cut further.
std::string VLCrystalFormulae::splitFormulaString(const std::string& t, const platform::TextAttributes& font,
                                                  double maxWidth, const VLTextWidthMeasure& measure) {
    // Measures the rendered text, so the tags take no width. Text that cannot be rendered counts
    // as 0 wide and therefore fits when maxWidth is not negative.
    auto width = [&](const std::string& s) {
        auto rendered = FormattedError::mutableAttributedStringFromTagContent(s, font, std::nullopt);
        return rendered ? measure(*rendered) : 0.0;
    };
    if (width(t) <= maxWidth) return t;
    static const std::string_view kBreaks[] = {" ", "</sub>"};
    // Returns the position just past the nearest break, so the break stays with the piece before
    // it. A break that is not found has the largest possible position and never wins the
    // comparison.
    auto earliestBreak = [&](std::string_view rest) {
        std::size_t best = std::string_view::npos, length = 0;
        for (std::string_view b : kBreaks) {
            std::size_t at = rest.find(b);
            if (at < best) best = at, length = b.size();
        }
        return best == std::string_view::npos ? best : best + length;
    };
    if (earliestBreak(t) == std::string_view::npos) return t;
    std::string result, line;
    std::string_view rest = t;
    while (!rest.empty()) {
        std::size_t end = earliestBreak(rest);
        std::string piece(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        // The line and the new piece are measured together. After a break the line restarts with
        // the piece alone, so the two indenting tabs are not part of the measured width.
        if (width(line + piece) > maxWidth) {
            result += "\n\t\t" + piece;
            line = piece;
        } else {
            result += piece;
            line += piece;
        }
    }
    return result;
}
