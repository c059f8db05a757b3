// Numbers with standard uncertainties in the crystallographer's value(esd)
// form, and the small markup that labels, formulae, symbols and log lines
// carry: colour, bold, italic, underline, sub- and superscripts, small text
// and overbars, rendered into attributed strings.
#pragma once

#include "platform/AttributedString.h"

#include <optional>
#include <string>
#include <string_view>

// The value(esd) text of a value and its standard uncertainty ("1.2346(2)",
// "1.2346(8)e4"), or false when either is not a finite number.
bool formatValueWithError(std::string& out, double value, double error);
// Decimals that show `digits` significant digits of the value. A value below
// 512 machine epsilons, or not a number, counts as zero; decades are limited
// to ±100 (infinity takes 100) and the result to the int range.
int decimalsForSignificantDigits(int digits, double value);

class FormattedError {
public:
    // The eleven tags, in the order they are applied.
    static constexpr const char* kTagNames[11] = {"grey", "red", "green", "blue",  "orange", "b",
                                                  "i",    "u",   "sub",   "super", "small"};

    static std::optional<std::string> formattedNumber(double value, double error);
    static bool containsAlphanumericCharacters(std::string_view text);

    // Rendering state: the base font and colour that later renderings use.
    static void setBaseFont(const platform::TextAttributes& font);
    static platform::TextAttributes baseFont();

    // Renders the markup of the text with the given base font and colour
    // (none: the default text colour); none for an empty text.
    static std::optional<platform::AttributedString>
    mutableAttributedStringFromTagContent(std::string_view text, const platform::TextAttributes& font,
                                          const std::optional<platform::Color>& color);
    static std::optional<platform::AttributedString>
    mutableAttributedStringFromTagContent(std::string_view text);
    // The text as it stands, tags included, in the given base font and colour.
    static platform::AttributedString
    mutableAttributedStringWithFont(std::string_view text, const platform::TextAttributes& font,
                                    const std::optional<platform::Color>& color);
    static platform::AttributedString mutableAttributedStringWithString(std::string_view text);

    // Each "<bar>"..."</bar>" pair rewritten with a fullwidth macron (U+FFE3)
    // before every character of its content.
    static std::string replaceOverbarsInString(std::string_view text);
    static void processAttributedText(platform::AttributedString& text, std::string_view tagName,
                                      std::size_t start, std::size_t length);
    static platform::TextAttributes superscriptFont();
    static platform::TextAttributes smallFont();

    // The text without its markup pairs.
    static std::string bareTextFromTaggedString(std::string_view text);

    // Tagged Miller indices; negative ones under overbars.
    static std::string stringWithHKL(long h, long k, long l);
    static std::string stringWithHKIL(long h, long k, long i, long l);
};
