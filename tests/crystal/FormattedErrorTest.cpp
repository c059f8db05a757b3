/*
 * Checks how numbers, tagged text and symbols are turned into what a reader sees. Numbers with an
 * uncertainty become strings such as 1.2346(2). Text with paired tags becomes either plain text or
 * an attributed string, in which the tags vanish and their effect is kept per character. The index
 * and space-group functions write such tags themselves, so the overbar test passes their output on
 * to the tag parser.
 */
#include "crystal/FormattedError.h"
#include "crystal/TWSpacegroupFormatter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace {

std::string esd(double v, double s) {
    return FormattedError::formattedNumber(v, s).value_or("<none>");
}

platform::TextAttributes font12() {
    platform::TextAttributes f;
    f.fontName = "Helvetica";
    f.fontSize = 12.0;
    return f;
}

} // namespace

// The uncertainty is normally rounded to one digit and the value to the same place. For 12345.6 ±
// 7.8 that is 8 in the units, so 12346 is written 1.2346(8)e4. An uncertainty above 1 can show
// more digits, as in 1.5(12), and 0.095 rounds up to 0.10 and shows as (10).
TEST(ValueWithError, CrystallographicForms) {
    struct Case {
        double v, s;
        const char* text;
    } cases[] = {
        {1.23456, 0.00023, "1.2346(2)"},
        {0.012345, 0.0012, "0.012(1)"},
        {12345.6, 7.8, "1.2346(8)e4"},
        {1.5, 1.2, "1.5(12)"},
        {1.23456, 0.0, "1.234560000(0)"},
        {0.0, 0.0, "0.0(0)"},
        // A value at zero (a width at its limit) keeps its uncertainty.
        {0.0, 0.015, "0.00(2)"},
        {0.0, 0.2, "0.0(2)"},
        {-1e-18, 0.0004, "-0.0000(4)"},
        {-2.5, 0.25, "-2.5(3)"},
        {1.0, 0.095, "1.00(10)"},
        {0.000123, 0.000004, "1.23(4)e-4"},
        // Uncertainties above the value's units: the value in whole units.
        {123.4, 15.0, "123(15)"},
        {50.0, 150.0, "50(150)"},
    };
    for (const Case& c : cases) EXPECT_EQ(esd(c.v, c.s), c.text) << c.v << " " << c.s;
    // A value or uncertainty that is not finite gives no string at all.
    EXPECT_FALSE(FormattedError::formattedNumber(NAN, 0.1));
    EXPECT_FALSE(FormattedError::formattedNumber(1.0, INFINITY));
    // A negative uncertainty is ignored.
    EXPECT_EQ(esd(1.23456, -0.1), "1.234560000(0)");
    EXPECT_EQ(esd(1.0, 3e9), "1.0(∞)");
}

// The expected count is digits − 1 − decade, the decade being floor(log10 |value|): 1234.5 has
// decade 3, so 3 digits need 3 − 1 − 3 = −1 decimals, which means rounding to tens. Results beyond
// the int range are clamped: INT_MAX − 1 + 12 stays at INT_MAX.
TEST(ValueWithError, DecimalsForAnyValue) {
    struct Case {
        int digits;
        double value;
        int decimals;
    } cases[] = {
        {3, 1234.5, -1},
        {3, 0.012, 4},
        {3, 0.0, 2},
        {3, NAN, 2},        // not a number: no decade, as zero
        {3, INFINITY, -98}, // the largest decade, 100
        {3, -INFINITY, -98},
        {3, 1e300, -98},
        {INT_MIN, 1e50, INT_MIN}, // limited to the int range
        {INT_MAX, 1e-12, INT_MAX},
        {INT_MAX, 0.0, INT_MAX - 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decimalsForSignificantDigits(c.digits, c.value), c.decimals) << c.digits << " " << c.value;
}

TEST(TaggedText, SubscriptsAreLoweredAndSmaller) {
    auto s = FormattedError::mutableAttributedStringFromTagContent("H<sub>2</sub>O", font12(), std::nullopt);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->string(), "H2O");
    auto two = s->attributesAt(1);
    EXPECT_EQ(two.superscript, -1);
    EXPECT_DOUBLE_EQ(two.fontSize, 8.0);
    EXPECT_EQ(s->attributesAt(2).superscript, 0);
    EXPECT_DOUBLE_EQ(s->attributesAt(2).fontSize, 12.0);
}

TEST(TaggedText, UnpairedAndMismatchedTags) {
    auto lone = FormattedError::mutableAttributedStringFromTagContent("<b>bold", font12(), std::nullopt);
    EXPECT_EQ(lone->string(), "<b>bold");
    // One opened and one closed tag pair up, whatever their names.
    auto pair =
        FormattedError::mutableAttributedStringFromTagContent("x<b>bold</i>y", font12(), std::nullopt);
    EXPECT_EQ(pair->string(), "xboldy");
    EXPECT_TRUE(pair->attributesAt(1).bold);
    EXPECT_FALSE(pair->attributesAt(5).bold);
    // A closing tag ahead of the opening one marks nothing and does not fail.
    auto reversed =
        FormattedError::mutableAttributedStringFromTagContent("</b>a<b>b", font12(), std::nullopt);
    EXPECT_EQ(reversed->string(), "ab");
    EXPECT_FALSE(reversed->attributesAt(0).bold);
    EXPECT_FALSE(FormattedError::mutableAttributedStringFromTagContent("", font12(), std::nullopt));
    auto other = FormattedError::mutableAttributedStringFromTagContent("a <x> b", font12(), std::nullopt);
    EXPECT_EQ(other->string(), "a <x> b");
}

TEST(TaggedText, ColoursRepeatedPairsAndLaterFontsWin) {
    auto s = FormattedError::mutableAttributedStringFromTagContent(
        "<red>R</red>-<red>S</red> <b>x<sub>2</sub></b>", font12(), platform::Color{0, 0, 0, 1});
    // The positions below refer to this stripped text: 0 is R, 2 is S, 4 is x and 5 is the lowered
    // 2.
    EXPECT_EQ(s->string(), "R-S x2");
    EXPECT_EQ(s->attributesAt(0).color, (platform::Color{1, 0, 0, 1}));
    EXPECT_EQ(s->attributesAt(1).color, (platform::Color{0, 0, 0, 1}));
    EXPECT_EQ(s->attributesAt(2).color, (platform::Color{1, 0, 0, 1}));
    EXPECT_TRUE(s->attributesAt(4).bold);
    EXPECT_FALSE(s->attributesAt(5).bold); // "sub" comes after "b" and sets its own font
}

TEST(TaggedText, OverbarsMarkTheirCharacters) {
    std::string hkl = FormattedError::stringWithHKL(-1, 0, 2);
    EXPECT_EQ(hkl, "<bar>1</bar>\u20090\u20092");
    auto s = FormattedError::mutableAttributedStringFromTagContent(hkl, font12(), std::nullopt);
    EXPECT_EQ(s->string(), "1\u20090\u20092");
    EXPECT_TRUE(s->attributesAt(0).overbar);
    EXPECT_FALSE(s->attributesAt(s->length() - 1).overbar);
    // Each digit gets its own mark in front of it, so a barred 12 needs two.
    EXPECT_EQ(FormattedError::replaceOverbarsInString("<bar>12</bar>3"), "\uFFE31\uFFE323");
    EXPECT_EQ(FormattedError::stringWithHKL(10, 0, 0), "10 0 0");
    EXPECT_EQ(FormattedError::stringWithHKIL(1, -1, 0, 3), "1\u2009<bar>1</bar>\u20090\u20093");
}

TEST(TaggedText, BareTextRemovesEveryPair) {
    EXPECT_EQ(FormattedError::bareTextFromTaggedString("Al<sub>2</sub>O<sub>3</sub>"), "Al2O3");
    EXPECT_EQ(FormattedError::bareTextFromTaggedString("<b>a</b><i>b</i>c</b>"), "abc</b>");
    // Overbar tags stay: without them a barred 1 would read as plain 1, which is another index.
    EXPECT_EQ(FormattedError::bareTextFromTaggedString("<bar>1</bar>"), "<bar>1</bar>");
}

TEST(TaggedText, NestedAndRepeatedPairs) {
    // Each tag name is paired on its own, so pairs of different tags may cross, as in the fifth
    // entry. The first opening form takes the closing form in the second entry, which is why the
    // inner opening form is left over as text.
    const std::pair<const char*, const char*> bare[] = {
        {"<b>a<b>b</b>c</b>", "abc"},
        {"<b>a<b>b</b>", "a<b>b"}, // the second opening form has no closing one left
        {"</b><b>a</b>", "</b>a"}, // a closing form before every opening one stays
        {"<sub>2</sub>O<sub>3</sub><i>x</i>", "2O3x"},
        {"<b><i>a</b></i>", "a"},
        {"<b>a</b</b>", "a</b"},
    };
    for (const auto& [in, out] : bare) EXPECT_EQ(FormattedError::bareTextFromTaggedString(in), out) << in;

    auto nested =
        FormattedError::mutableAttributedStringFromTagContent("<b>a<b>b</b>c</b>d", font12(), std::nullopt);
    EXPECT_EQ(nested->string(), "abcd");
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(nested->attributesAt(i).bold) << i;
    EXPECT_FALSE(nested->attributesAt(3).bold);
    // An opening form without a closing one is removed once its pair has gone.
    auto unpaired =
        FormattedError::mutableAttributedStringFromTagContent("<b>a</b><b>b", font12(), std::nullopt);
    // The bare text above leaves a surplus opening form in place, while the attributed text drops
    // it here; only the paired one makes its text bold.
    EXPECT_EQ(unpaired->string(), "ab");
    EXPECT_TRUE(unpaired->attributesAt(0).bold);
    EXPECT_FALSE(unpaired->attributesAt(1).bold);
    // Overbars keep their characters through the other tags.
    auto barred = FormattedError::mutableAttributedStringFromTagContent("<i>x<bar>1</bar></i>y", font12(),
                                                                        std::nullopt);
    EXPECT_EQ(barred->string(), "x1y");
    EXPECT_TRUE(barred->attributesAt(1).overbar && barred->attributesAt(1).italic);
    EXPECT_FALSE(barred->attributesAt(0).overbar);
    EXPECT_FALSE(barred->attributesAt(2).overbar || barred->attributesAt(2).italic);
}

TEST(TaggedText, LongTextsKeepEveryPair) {
    // Texts of megabytes: every pair is handled (the time is measured in bench/TaggedText).
    std::string pairs;
    // Each piece is 8 characters long, so 2 MiB / 8 = 262,144 pairs are built.
    for (int i = 0; i < (2 << 20) / 8; ++i) pairs += "<b>x</b>";
    const std::string xs((2 << 20) / 8, 'x');
    EXPECT_EQ(FormattedError::bareTextFromTaggedString(pairs), xs);
    auto bold = FormattedError::mutableAttributedStringFromTagContent(pairs, font12(), std::nullopt);
    EXPECT_EQ(bold->string(), xs);
    // Neighbouring stretches with equal attributes have to be merged; otherwise there would be one
    // run for each pair.
    ASSERT_EQ(bold->runs().size(), 1u);
    EXPECT_TRUE(bold->runs()[0].attributes.bold);

    std::string nested;
    for (int i = 0; i < 100000; ++i) nested += "<sub>";
    nested += "2";
    for (int i = 0; i < 100000; ++i) nested += "</sub>";
    EXPECT_EQ(FormattedError::bareTextFromTaggedString(nested), "2");
    auto low = FormattedError::mutableAttributedStringFromTagContent(nested, font12(), std::nullopt);
    EXPECT_EQ(low->string(), "2");
    // The lowering does not add up: 100,000 nested levels still give −1.
    EXPECT_EQ(low->attributesAt(0).superscript, -1);
}

// Letters become italic, the second digit of a screw axis a subscript and a minus sign an overbar.
// In a Schoenflies symbol the number in brackets turns into a superscript.
TEST(SpacegroupFormatter, SymbolsAndNumbers) {
    EXPECT_EQ(TWSpacegroupFormatter::taggedStringForSymmetryOperator("P 21/c"),
              "<i>P</i> 2<sub>1</sub>/<i>c</i>");
    EXPECT_EQ(TWSpacegroupFormatter::taggedStringForSymmetryOperator("F d -3 m"),
              "<i>F</i> <i>d</i> <bar>3</bar> <i>m</i>");
    EXPECT_EQ(TWSpacegroupFormatter::taggedStringForSchoenfliesSymbol("C2h(5)"),
              "<i>C</i><sub>2<i>h</i></sub><super>5</super>");
    EXPECT_EQ(TWSpacegroupFormatter::taggedStringForSchoenfliesSymbol("Oh"), "<i>O</i><sub><i>h</i></sub>");
    EXPECT_EQ(TWSpacegroupFormatter::taggedStringForSpacegroup(std::string("14")), "14");
    EXPECT_EQ(TWSpacegroupFormatter::taggedStringForSpacegroup(std::nullopt), "");
    TWSpacegroupFormatter f;
    platform::TextAttributes defaults;
    defaults.fontSize = 11;
    // Goes from the raw symbol straight to attributes. In the text P 63/m m c position 3 is the 3
    // of the screw axis, so it is lowered.
    auto shown = f.attributedStringForObjectValue(std::string("P 63/m m c"), defaults);
    EXPECT_EQ(shown.string(), "P 63/m m c");
    EXPECT_TRUE(shown.attributesAt(0).italic);
    EXPECT_EQ(shown.attributesAt(3).superscript, -1);
}

// Letters of other scripts count as well, so Greek alpha passes; punctuation and the thin space do
// not. The last input is a UTF-8 lead byte without its continuation, which must give false rather
// than fail.
TEST(FormattedErrorText, AlphanumericInAnyScript) {
    EXPECT_TRUE(FormattedError::containsAlphanumericCharacters("--7"));
    EXPECT_TRUE(FormattedError::containsAlphanumericCharacters("  \u03B1 "));
    EXPECT_FALSE(FormattedError::containsAlphanumericCharacters(" -/() \u2009"));
    EXPECT_FALSE(FormattedError::containsAlphanumericCharacters("\xC3"));
}
