/*
 * Checks the conversions between formula text and a dictionary from element to amount. The parsers
 * turn free or blank-separated text into a dictionary, and the writing functions sort the elements
 * and print the amounts. The markup functions work on formula text directly, adding subscripts or
 * line breaks. Amounts are compared exactly, so the parsing examples use numbers that binary holds
 * exactly.
 */
#include "crystal/CrystalFormulae.h"

#include <gtest/gtest.h>

using F = VLCrystalFormulae;

namespace {

// Only for text that yields a dictionary, since value() needs a result. Text that may yield none
// is passed to the class method directly.
VLFormulaDictionary parse(const char* text) {
    return F::dictionaryWithArbitraryFormulaString(text).value();
}

// A plain width: 7 points a character, 4 for sub- and superscripts.
double widthOf(const platform::AttributedString& s) {
    double w = 0;
    for (const auto& run : s.runs())
        w += static_cast<double>(run.length) * (run.attributes.superscript ? 4.0 : 7.0);
    return w;
}

} // namespace

TEST(Formulae, AmountTexts) {
    struct Case {
        double x;
        const char* text;
    } cases[] = {
        {1, " "},         {0, " "},          {2, "2 "},           {12, "12 "},         {0.5, "0.5 "},
        {1.25, "1.25 "},  {1.125, "1.125 "}, {1.0 / 3, "0.333 "}, {2.0 / 3, "0.667 "}, {1.05, "1.05 "},
        {2.9996, "3.0 "}, {1.0004, " "}};
    // Amounts 0 and 1 both print as a blank alone. Others are rounded to three decimals and lose
    // trailing zeros, but one that is merely close to a whole number keeps a decimal: 2.9996 gives
    // "3.0 ", while 1.0004 counts as 1.
    for (const Case& c : cases) EXPECT_EQ(F::stringForChemicalFormulaAmount(c.x), c.text) << c.x;
}

TEST(Formulae, ElementOrder) {
    auto order = [](std::initializer_list<const char*> keys) {
        VLFormulaDictionary d;
        for (const char* k : keys) d[k] = 1;
        return F::sortedElementsForFormulaDictionary(d);
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(order({"O", "Si"}), (V{"Si", "O"}));
    EXPECT_EQ(order({"Cl", "Na"}), (V{"Na", "Cl"}));
    EXPECT_EQ(order({"O", "C", "Ca"}), (V{"Ca", "C", "O"}));
    EXPECT_EQ(order({"O", "Si", "Al", "K"}), (V{"K", "Al", "Si", "O"}));
    // With carbon and hydrogen both present, carbon leads and hydrogen follows it, ahead of
    // nitrogen and oxygen.
    EXPECT_EQ(order({"O", "N", "H", "C"}), (V{"C", "H", "N", "O"}));
    EXPECT_EQ(order({"O", "N", "C"}), (V{"C", "N", "O"}));
}

TEST(Formulae, FormulaText) {
    EXPECT_EQ(F::formulaStringWithDictionary({{"Si", 1}, {"O", 2}}), "Si O2 ");
    EXPECT_EQ(F::formulaStringWithDictionary({{"Si", 1}, {"O", 2}}, true), "Si O2 ");
    // The flag drops the closing blank for a lone element with amount 1; with two elements, as
    // above, the text keeps it.
    EXPECT_EQ(F::formulaStringWithDictionary({{"Si", 1}}, true), "Si");
    EXPECT_EQ(F::formulaStringWithDictionary({{"Si", 1}}, false), "Si ");
    EXPECT_EQ(F::formulaStringWithDictionary({{"C", 6}, {"H", 12}, {"O", 6}}), "C6 H12 O6 ");
    EXPECT_EQ(F::formulaStringWithDictionary({}), "");
    EXPECT_EQ(F::formulaSumForDictionary({{"Si", 1}, {"O", 2}}), 3.0);
}

TEST(Formulae, Reduction) {
    struct Case {
        VLFormulaDictionary in, out;
    } cases[] = {
        {{{"Fe", 2}, {"Mg", 2}}, {{"Fe", 1}, {"Mg", 1}}},
        {{{"Ca", 4}, {"C", 4}, {"O", 12}}, {{"Ca", 1}, {"C", 1}, {"O", 3}}},
        {{{"A", 2.5}, {"B", 5}}, {{"A", 1}, {"B", 2}}},
        {{{"A", 2}, {"B", 3}}, {{"A", 2}, {"B", 3}}},
        {{{"A", 0.5}, {"B", 1.5}}, {{"A", 0.5}, {"B", 1.5}}},
        {{{"A", 2}, {"B", 4}, {"C", 5}, {"D", 6}}, {{"A", 2}, {"B", 4}, {"C", 5}, {"D", 6}}},
        {{{"Fe", 0.5}}, {{"Fe", 1}}},
    };
    // Amounts 4, 4, 12 share the factor 4 and become 1, 1, 3, and 2.5 with 5 becomes 1 and 2. The
    // pair 2 and 3 has no such factor and stays. So does 0.5 with 1.5, although its ratio is
    // whole, while a lone 0.5 becomes 1.
    for (auto& c : cases) {
        VLFormulaDictionary d = c.in;
        F::optimizeFormulaDictionary(d);
        EXPECT_EQ(d, c.out);
    }
}

TEST(Formulae, ReadingRealFormulae) {
    using D = VLFormulaDictionary;
    EXPECT_EQ(parse("SiO2"), (D{{"Si", 1}, {"O", 2}}));
    EXPECT_EQ(parse("Al2O3"), (D{{"Al", 2}, {"O", 3}}));
    // Repeated elements add up: hydrogen is 3 + 2 + 1 = 6.
    EXPECT_EQ(parse("CH3CH2OH"), (D{{"C", 2}, {"H", 6}, {"O", 1}}));
    EXPECT_EQ(parse("C6H12.5"), (D{{"C", 6}, {"H", 12.5}}));
    EXPECT_EQ(parse("CO2"), (D{{"C", 1}, {"O", 2}}));
    EXPECT_EQ(parse("Co"), (D{{"Co", 1}}));
    // The number after a bracket multiplies everything inside it, so oxygen is 4 × 2 = 8.
    EXPECT_EQ(parse("Ca3(PO4)2"), (D{{"Ca", 3}, {"P", 2}, {"O", 8}}));
    EXPECT_EQ(parse("K[Fe(CN)6]"), (D{{"K", 1}, {"Fe", 1}, {"C", 6}, {"N", 6}}));
    EXPECT_EQ(parse("  NaCl  "), (D{{"Na", 1}, {"Cl", 1}}));
    EXPECT_EQ(parse("sio2"), (D{{"Si", 1}, {"O", 2}})); // all lower case: read against the element list
    EXPECT_EQ(parse("fe2O3"), (D{{"Fe", 2}, {"O", 3}}));
    EXPECT_FALSE(F::dictionaryWithArbitraryFormulaString(""));
    // An empty dictionary is not the same as no result, and callers must handle both.
    EXPECT_TRUE(F::dictionaryWithArbitraryFormulaString("+-\xC3\xA9").value().empty());
    EXPECT_FALSE(F::dictionaryWithArbitraryFormulaString("\xC3\xA9"));
}

TEST(Formulae, ReadingBlankSeparatedText) {
    using D = VLFormulaDictionary;
    auto space = [](const char* t) { return F::dictionaryWithSpaceDelimitedFormulaString(t).value(); };
    EXPECT_EQ(space("Si O2"), (D{{"Si", 1}, {"O", 2}}));
    // A number standing alone belongs to the element before it. With no element before it, as in
    // "2 Si" below, it is ignored.
    EXPECT_EQ(space("Fe 2 O 3"), (D{{"Fe", 2}, {"O", 3}}));
    EXPECT_EQ(space("H2 O H2"), (D{{"H", 4}, {"O", 1}}));
    EXPECT_EQ(space("si o2"), (D{{"Si", 1}, {"O", 2}}));
    EXPECT_EQ(space("Si  O2"), (D{{"Si", 1}, {"O", 2}}));
    EXPECT_EQ(space("2 Si"), (D{{"Si", 1}}));
    EXPECT_EQ(space("Ca3 (PO4)2"), (D{{"Ca", 3}, {"P", 2}, {"O", 8}}));
    EXPECT_EQ(parse("Mg2 SiO4"), (D{{"Mg", 2}, {"Si", 1}, {"O", 4}}));
}

TEST(Formulae, ElementLists) {
    using V = std::vector<std::string>;
    EXPECT_EQ(F::arrayOfElementsWithArbitraryFormulaString("SiO2").value(), (V{"Si", "O"}));
    EXPECT_EQ(F::arrayOfElementsWithArbitraryFormulaString("CaCO3").value(), (V{"Ca", "C", "O"}));
    EXPECT_EQ(F::arrayOfElementsWithArbitraryFormulaString("H2O").value(), (V{"H", "O"}));
    EXPECT_EQ(F::arrayOfElementsWithArbitraryFormulaString("Xy").value(), V{});
    // Repeats are dropped and the order of first appearance is kept. This variant compares names
    // as written, so "si" counts as distinct from "Si".
    EXPECT_EQ(F::arrayOfElementsWithSpaceDelimitedFormulaString("Si2 O si O").value(), (V{"Si", "O", "si"}));
    EXPECT_FALSE(F::arrayOfElementsWithArbitraryFormulaString("123"));
}

TEST(Formulae, SubscriptMarkupAndSplitting) {
    EXPECT_EQ(F::taggedStringForFormulaString("Al2O3").value(), "Al<sub>2</sub>O<sub>3</sub>");
    EXPECT_EQ(F::taggedStringForFormulaString("Si O2 ").value(), "Si O<sub>2</sub> ");
    EXPECT_EQ(F::taggedStringForFormulaString("H12.5").value(), "H<sub>12.5</sub>");
    // The subscripted form drops blanks, which the tagged form keeps. A decimal point stays an
    // ordinary character between the small digits.
    EXPECT_EQ(F::subscriptedStringForFormulaString("Si O2 ").value(), "SiO\u2082");
    EXPECT_EQ(F::subscriptedStringForFormulaString("H12.5").value(), "H\u2081\u2082.\u2085");

    platform::TextAttributes font;
    std::string al2o3 = "Al<sub>2</sub>O<sub>3</sub>";
    // "Al2" is 18 points wide, the whole 29.
    EXPECT_EQ(F::splitFormulaString(al2o3, font, 100, widthOf), al2o3);
    // "Al2" fits into 20 points, but adding "O3" would make 29, so the break falls between them.
    EXPECT_EQ(F::splitFormulaString(al2o3, font, 20, widthOf), "Al<sub>2</sub>\n\t\tO<sub>3</sub>");
    // Even "Si " is wider than 5 points, so a break also precedes the first piece. The pieces
    // themselves are not cut.
    EXPECT_EQ(F::splitFormulaString("Si O2 ", font, 5, widthOf), "\n\t\tSi \n\t\tO2 ");
}
