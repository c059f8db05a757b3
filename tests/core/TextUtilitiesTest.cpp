/*
 * Checks helpers for bounded C strings, for number, fraction and version texts, and for small
 * numeric routines. Most tests run a table of inputs against results worked out by hand, many of
 * them at an edge: a full buffer, a missing terminator, a zero denominator or a subnormal value.
 * wrapFraction is also compared bit for bit with a plain restatement of its rule over many
 * positions.
 */
#include "core/TextUtilities.h"
#include "core/VectorRoutines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

TEST(TextUtilities, CopyAppendAndStripStayInsideTheirDestination) {
    // The array starts without a terminator, so a copy that forgot to write one would show. Four
    // characters hold three of text and the terminator, which is why ABCDEF is cut to ABC.
    char small[4] = {'x', 'x', 'x', 'x'};
    copyCString(small, "ABCDEF");
    EXPECT_STREQ(small, "ABC");
    copyCString(small, "A");
    // After "A" there is room for two more characters, so only BC of the appended text fits.
    appendCString(small, "BCDE");
    EXPECT_STREQ(small, "ABC");

    char unterminated[3] = {'a', 'b', 'c'};
    appendCString(unterminated, "d"); // no terminator: nothing to append to
    EXPECT_EQ(std::string(unterminated, 3), "abc");
    copyCString(std::span<char>(), "abc"); // size 0 receives nothing

    // A source field without a terminator is read only as far as its view.
    const char field[5] = {'F', 'e', '1', ' ', ' '};
    std::string s;
    copyCString(s, std::string_view(field, 3));
    // The view is seven characters long and holds a null character after +2. Appending stops at
    // that character, so "junk" is left out although the view includes it.
    appendCString(s, std::string_view("+2\0junk", 7));
    EXPECT_EQ(s, "Fe1+2");

    char stripped[8];
    // Blanks, tabs, control characters and the bytes of non-ASCII letters are dropped, which
    // leaves eight letters for seven places. The literal is split in two because a d directly
    // after \xA9 would be read as a further hex digit.
    stripBlanks(stripped, "a b\tc\x01\xC3\xA9"
                          "d e f g h");
    EXPECT_STREQ(stripped, "abcdefg");
    EXPECT_EQ(stripBlanks("P 21/c \xE2\x80\x94 x"), "P21/cx");
}

TEST(TextUtilities, ComparesAndSearchesStrings) {
    EXPECT_EQ(cStringsEqual("P 1", "P 1"), 1);
    EXPECT_EQ(cStringsEqual("P 1", "P 1 "), 0);
    // Comparison ends at the null character, so the c behind it makes no difference.
    EXPECT_EQ(cStringsEqual(std::string_view("ab\0c", 4), "ab"), 1);

    EXPECT_EQ(findSubstring("P 1", "P 1"), -1); // pattern not shorter than the text
    EXPECT_EQ(findSubstring("C2h(5)", "("), 3);
    EXPECT_EQ(findSubstring("C2h(5)", "h(5)"), 2);
    EXPECT_EQ(findSubstring("C2h(5)", "x"), -1);
    // An empty pattern is found at position 0. A null argument gives -1, the same answer as a
    // pattern that does not occur.
    EXPECT_EQ(findSubstring("abc", ""), 0);
    EXPECT_EQ(findSubstring(nullptr, "a"), -1);
    EXPECT_EQ(findSubstring("abc", static_cast<const char*>(nullptr)), -1);
}

TEST(TextUtilities, CharacterClasses) {
    // The counter is an int because a signed char never reaches 128 and the loop would not end.
    // Negative values stand for the bytes above 127 where char is signed, and they belong to none
    // of the classes.
    for (int c = -128; c < 128; ++c) {
        char ch = static_cast<char>(c);
        bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z';
        bool number = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        EXPECT_EQ(isUpperCaseLetter(ch), upper) << c;
        EXPECT_EQ(isLowerCaseLetter(ch), lower) << c;
        EXPECT_EQ(isAsciiLetter(ch), upper || lower) << c;
        EXPECT_EQ(isNumberCharacter(ch), number) << c;
    }
}

TEST(TextUtilities, DelimitedToken) {
    // The token lies between the first and second delimiter, or runs to the end if there is no
    // second. Without a delimiter the result is empty, just as for an empty token, and long tokens
    // are cut at 1023 characters.
    EXPECT_EQ(delimitedToken("name|Quartz|rest", '|'), "Quartz");
    EXPECT_EQ(delimitedToken("name|Quartz", '|'), "Quartz");
    EXPECT_EQ(delimitedToken("name||x", '|'), "");
    EXPECT_EQ(delimitedToken("no delimiter", '|'), "");
    EXPECT_EQ(delimitedToken("|" + std::string(2000, 'a'), '|').size(), 1023u);
}

TEST(TextUtilities, FourCharCode) {
    // The first character goes into the highest byte: P, L, A, T are 0x50, 0x4C, 0x41, 0x54. A
    // fifth character is ignored, and short texts are filled up with blanks, 0x20.
    EXPECT_EQ(fourCharCodeFromString("PLAT"), 1347174740u);
    EXPECT_EQ(fourCharCodeFromString("PLATE"), 1347174740u);
    EXPECT_EQ(fourCharCodeFromString("ABC"), fourCharCodeFromString("ABC "));
    EXPECT_EQ(fourCharCodeFromString("ABC"), 0x41424320u);
    EXPECT_EQ(fourCharCodeFromString(std::string_view("AB", 2)), 0x41420020u);
}

TEST(TextUtilities, FormatNumberTrimmingZeros) {
    struct Case {
        const char* format;
        double value;
        const char* text;
    } cases[] = {
        {"%.4f", -0.00001, "0.0"}, {"%.4f", 0.5, "0.5"},     {"%.4f", 12.0, "12.0"},
        {"%.4f", 1.25, "1.25"},    {"%.3f", 2.0, "2.0"},     {"%.4f", 100.0, "100.0"},
        {"%.3f", -1.5, "-1.5"},    {"%.0f", 20.0, "20"},     {"%.4f", -0.00005, "-0.0001"},
        {"%8.3f", 3.1, "   3.1"},  {"%e", 1.25, "1.25e+00"},
    };
    // One digit stays after the point, so 12.0000 becomes 12.0, while "20" has no point and keeps
    // its zero. -0.00001 rounds to zero and loses its minus sign. Padding in front is kept, and
    // with %e the zeros go from before the exponent: 1.250000e+00 becomes 1.25e+00.
    for (const Case& c : cases)
        EXPECT_EQ(formatNumberTrimmingZeros(c.format, c.value), c.text) << c.format << c.value;
}

TEST(TextUtilities, ParseFraction) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"3/4", 0.75}, {"-1/2", -0.5}, {" 1/3", 1.0 / 3.0}, {"0.25", 0.25}, {"2", 2.0},   {"-1.5e1", -15.0},
        {"x", 0.0},    {"/3", 0.0},    {"", 0.0},           {"1/0", 0.0},   {"x/4", 0.0}, {"12/x", 0.0},
    };
    // Text that is no number gives 0, and so does a denominator that is 0 or unreadable: "12/x"
    // gives 0, not 12. The result alone therefore cannot tell "0" from a failure.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(parseFraction(c.text), c.value) << c.text;
}

TEST(TextUtilities, FractionTextForValue) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.5, " 1/2"},
        {0.3333, " 1/3"},
        {2.5, " 5/2"},
        {-0.25, "-1/4"},
        {0.123456, " 10/81"},
        {0.0, "  0 "},
        {-0.0, "  0 "},
        {0.8, " 4/5"},
        {1.75, " 7/4"},
        {-0.666667, "-2/3"},
        // 2*0.999999 = 1.999998: gap to 1 above 0.9999, so numerator 1 + 1 over 2.
        {0.999999, " 2/2"},
        // Only multiples of 3 come near (k*3*0.6667 - 2k = k*1e-4), never within 1e-4.
        {0.6667, " 0/1001"},
        {std::nan(""), "  0 "},
        // No denominator up to 1000 comes within 1e-4: numerator 0 over 1001.
        {std::sqrt(0.5), " 0/1001"},
    };
    // The denominator grows until its product with the value is within 1e-4 of a whole number:
    // 0.123456 * 81 = 9.999936 gives 10/81. A positive result keeps a blank where the minus sign
    // would stand, and a numerator 0 over 1001 shows that no denominator was found.
    for (const Case& c : cases) EXPECT_EQ(fractionTextForValue(c.value), c.text) << c.value;
}

TEST(TextUtilities, VersionNumberFromString) {
    struct Case {
        const char* text;
        int number;
    } cases[] = {
        {"6.8.1", 681300},
        {"6.8.1b2", 681202},
        {"6.8.1a10", 681110},
        {"6.8.1d5", 681005},
        {"6.8.1p3", 681003},
        {"6.8.1B12", 681212},
        {"6.8.1A1 ", 681101},
        {"10.2.3", 1023300},
        {" 9.1.0", 910300},
        {"6.8.1 ", 681300},
        {"7.0.0", 700300},
        // Short texts: missing characters read as the terminator, missing digits as 0.
        {"6.8", 680300},
        {"6.8.1b", 681200},
        {"6", 600300},
        {"", 300},
    };
    // The digits of the version form the thousands and the stage the rest: 6.8.1 is 681 * 1000 +
    // 300, b2 gives 200 + 2, a10 gives 100 + 10, and d and p give only their number. With one
    // decimal place each for the second and third number, 10.2.3 becomes 1023300.
    for (const Case& c : cases) EXPECT_EQ(versionNumberFromString(c.text), c.number) << c.text;
    EXPECT_GT(versionNumberFromString("6.8.1"), versionNumberFromString("6.8.1b2"));
    EXPECT_GT(versionNumberFromString("6.8.1b2"), versionNumberFromString("6.8.1a10"));
    EXPECT_GT(versionNumberFromString("6.8.1a10"), versionNumberFromString("6.8.1d5"));

    // Nothing beyond the view is read (the sanitizer checks the exact-size buffer).
    std::unique_ptr<char[]> exact(new char[3]{'6', '.', '8'});
    EXPECT_EQ(versionNumberFromString(std::string_view(exact.get(), 3)), 680300);
    // The view ends after the b, so the 23 behind it is not read and the stage counts as 200 + 0.
    EXPECT_EQ(versionNumberFromString(std::string_view("6.8.1b23", 6)), 681200);
}

TEST(TextUtilities, GreatestCommonDivisorOfReals) {
    EXPECT_DOUBLE_EQ(greatestCommonDivisorOfReals(2.5, 1.5), 0.5);
    // The inputs are cut to thousandths before the division steps: 333 and 666 share 333. Rounding
    // would give 333 and 667, whose common divisor is 1, that is 0.001.
    EXPECT_DOUBLE_EQ(greatestCommonDivisorOfReals(0.3333, 0.6667), 0.333);
    EXPECT_DOUBLE_EQ(greatestCommonDivisorOfReals(0.75, 0.5), 0.25);
    EXPECT_DOUBLE_EQ(greatestCommonDivisorOfReals(1.2345, 0.0), 1.234);
    EXPECT_DOUBLE_EQ(greatestCommonDivisorOfReals(6.0, 4.0), 2.0);
    // No particular value is expected for these inputs, only an end to the calculation with a
    // finite result.
    EXPECT_TRUE(std::isfinite(greatestCommonDivisorOfReals(std::nan(""), 1e300))); // stays defined
}

TEST(TextUtilities, MantissaAndExponent) {
    struct Case {
        double value, mantissa;
        int exponent;
    } cases[] = {{-0.0042, -4.2, -3}, {0.0, 0.0, 0}, {12345.0, 1.2345, 4}, {1.0, 1.0, 0}, {9.99, 9.99, 0}};
    for (const Case& c : cases) {
        // Starting both outputs at 99 shows whether they are written at all, which matters for the
        // value 0, where both must come back as 0.
        double m = 99;
        int e = 99;
        double r = mantissaAndExponent(c.value, m, e);
        EXPECT_NEAR(m, c.mantissa, 1e-12) << c.value;
        EXPECT_EQ(r, m);
        EXPECT_EQ(e, c.exponent) << c.value;
    }
    double m;
    int e;
    mantissaAndExponent(std::numeric_limits<double>::infinity(), m, e);
    // Infinity has no decimal exponent, so 0 is expected. The mantissa is left unchecked.
    EXPECT_EQ(e, 0);

    // Subnormal and extreme values: a finite mantissa of one digit before the point.
    struct Extreme {
        // The tolerance grows where a subnormal has few bits left: 3e-320 is stored only to the
        // nearest of about 6072 steps, a relative error of up to 8e-5.
        double value, mantissa, tolerance;
        int exponent;
    } extremes[] = {
        {std::numeric_limits<double>::denorm_min(), 4.9406564584124654, 1e-12, -324},
        {-std::numeric_limits<double>::denorm_min(), -4.9406564584124654, 1e-12, -324},
        {std::numeric_limits<double>::min(), 2.2250738585072014, 1e-12, -308},
        {3e-320, 3.0, 1e-3, -320}, // 6072 of the smallest steps
        {-1.5e-315, -1.5, 1e-6, -315},
        {std::numeric_limits<double>::max(), 1.7976931348623157, 1e-12, 308},
    };
    // Scaling by one power of ten fails at the lower end: 1e-324 is itself 0 as a double, so
    // dividing the smallest value by it would give infinity.
    for (const Extreme& c : extremes) {
        const double r = mantissaAndExponent(c.value, m, e);
        EXPECT_TRUE(std::isfinite(r)) << c.value;
        EXPECT_NEAR(m, c.mantissa, c.tolerance) << c.value;
        EXPECT_EQ(e, c.exponent) << c.value;
        EXPECT_TRUE(std::fabs(m) >= 1.0 && std::fabs(m) < 10.0) << c.value;
    }
}

TEST(TextUtilities, ParityAndWrap) {
    // The remainder of -3 by 2 is -1 in C++, so a test for a remainder of 1 would miss negative
    // odd numbers.
    EXPECT_TRUE(isEven(0) && isEven(-4) && isOdd(-3) && isOdd(7) && !isOdd(2) && !isEven(5));
    struct Case {
        double in, out;
    } cases[] = {
        {1.0, 0.0},  {-1.0, 0.0},   {0.999995, 0.0}, {-0.25, 0.75},  {2.5, 0.5},       {0.5, 0.5},
        {5e-6, 0.0}, {-2.75, 0.25}, {0.0, 0.0},      {3.125, 0.125}, {-0.000001, 0.0},
    };
    // -2.75 keeps its fraction -0.75 and moves up by one to 0.25. -0.000001 moves up to 0.999999,
    // which is close enough to a whole cell to become 0.
    for (const Case& c : cases) EXPECT_NEAR(wrapFraction(c.in), c.out, 1e-15) << c.in;

    // Bit for bit the plain sequence of comparisons: at the edges of the
    // snapping, whole numbers, signed zeros, the end of the exact integer
    // range, huge and non-finite values, and random images of positions.
    auto plain = [](double x) {
        // The order of the three steps matters. 1.0 passes the first two untouched, and -1.0
        // leaves the second as exactly 1.0, so only the snapping at the end brings both to 0. It
        // also turns -0.0 into 0.0.
        if (x > 1.0) x -= std::trunc(x);
        if (x < 0.0) x = x - std::trunc(x) + 1.0;
        if (x < 1.0e-5 || x > 0.99999) x = 0.0;
        return x;
    };
    // Comparing the bits tells 0.0 from -0.0, which == treats as equal.
    auto bits = [](double v) {
        std::uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 2.0, -2.0, 1e-5, -1e-5, 0.99999, -0.99999, 1.00001,
                                  -1.00001, 1.0 - 1e-17, -1e-300, 3.9999999e15, -3.9999999e15, 4.0e15, 4.5e15,
                                  -4.5e15, 9.3e18, -9.3e18, 1e300, -1e300, std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    for (const double edge : {1e-5, 0.99999, 1.0, 0.0}) {
        // Each edge is also tried one and seven cells away in both directions, where subtracting
        // the whole part leaves a rounding error. Four neighbouring doubles are taken from each
        // place, each with both signs.
        for (const double shift : {0.0, 1.0, -1.0, 7.0, -7.0}) {
            double v = edge + shift;
            for (int k = 0; k < 4; ++k) {
                values.push_back(v);
                values.push_back(-v);
                v = std::nextafter(v, 1e9);
            }
        }
    }
    // The fixed seed repeats the same sequence, so a failure can be reproduced. The range covers
    // several cells on both sides of zero.
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> position(-3.0, 4.0);
    for (int k = 0; k < 100000; ++k) values.push_back(position(random));
    for (const double v : values) {
        const double expected = plain(v), got = wrapFraction(v);
        // Infinite inputs end as NaN too, since infinity minus its whole part is NaN. Its bit
        // pattern may vary, so only the fact of being NaN is compared. For other values the first
        // mismatch ends the test, to avoid thousands of reports.
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(got)) << v;
        else
            ASSERT_EQ(bits(got), bits(expected)) << std::hexfloat << v;
    }
}

TEST(TextUtilities, MultiplyIntMatrixVector) {
    const std::int32_t m[9] = {0, -1, 0, 1, -1, 0, 0, 0, 1}; // a threefold axis along z
    double out[3];
    // The nine entries are read row by row: the first row gives -y = -0.2, the second x - y, the
    // third z. Reading by columns would give y = 0.2 for the first component.
    multiplyIntMatrixVector(m, makeVectorRec(0.1, 0.2, 0.3), out);
    EXPECT_DOUBLE_EQ(out[0], -0.2);
    EXPECT_DOUBLE_EQ(out[1], 0.1 - 0.2);
    EXPECT_DOUBLE_EQ(out[2], 0.3);
}
