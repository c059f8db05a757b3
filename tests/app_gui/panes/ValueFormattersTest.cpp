// The transformers and formatters of the fields as tables of cases worked by
// hand; the electron wavelengths against h / √(2 mₑ E (1 + E / 2 mₑ c²))
// evaluated separately with the 2006 CODATA constants.
#include "widgets/binding/ValueFormatters.h"
#include "widgets/binding/ValueTransformers.h"

#include <QString>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using velmora::findValueTransformer;

TEST(ValueFormatters, TransformersOfTheFieldsByHand) {
    // Both directions share this struct: in is the argument and forward the expected result, also
    // in the reverse table.
    struct Case {
        const char* name;
        double in, forward;
    };
    // The slider runs from 0 to 1 over 1e-5 to 0.01, following a square: 1e-5 + 0.5 * 0.5 *
    // 0.00999 = 0.0025075, so that value sits at 0.5. The input 0.5 lies above the range and stops
    // at 1.
    const Case forward[] = {
        {"VLResolutionSliderTransformer", 1e-5, 0},
        {"VLResolutionSliderTransformer", 0.01, 1},
        {"VLResolutionSliderTransformer", 0.0025075, 0.5},
        {"VLResolutionSliderTransformer", 0.5, 1},
    };
    for (const Case& c : forward) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.in));
        const auto* t = findValueTransformer(c.name);
        ASSERT_TRUE(t);
        EXPECT_NEAR(*t->transformedValue(c.in), c.forward, 1e-12);
        // An absent value stays absent and is not turned into a slider position.
        EXPECT_FALSE(t->transformedValue(std::nullopt));
    }
    // Positions outside 0 to 1 are clamped before squaring. Otherwise -0.2 would count like 0.2
    // and give about 0.00041 in place of 1e-5.
    const Case reverse[] = {
        {"VLResolutionSliderTransformer", -0.2, 1e-5},
        {"VLResolutionSliderTransformer", 0.5, 0.0025075},
        {"VLResolutionSliderTransformer", 3, 0.01},
    };
    for (const Case& c : reverse) {
        SCOPED_TRACE(std::string(c.name) + " back " + std::to_string(c.in));
        EXPECT_NEAR(*findValueTransformer(c.name)->reverseTransformedValue(c.in), c.forward, 1e-12);
    }
}

TEST(ValueFormatters, WavelengthAndVoltageAreRelativisticInverses) {
    // kV, λ (Å) from the separate evaluation.
    const std::pair<double, double> table[] = {
        {60, 0.048660602560759145},  {80, 0.041757158626058034}, {100, 0.03701436421083568},
        {120, 0.03349215096212043},  {200, 0.0250793390714693},  {300, 0.0196874878753325},
        {400, 0.0164394331899608},
    };
    // Forward goes from wavelength to voltage, so the table's kV column is the input of the
    // reverse call.
    const auto* t = findValueTransformer("VLWavelengthToVoltage");
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->allowsReverseTransformation());
    for (const auto& [kV, lambda] : table) {
        SCOPED_TRACE(kV);
        EXPECT_NEAR(*t->reverseTransformedValue(kV), lambda, 1e-12);
        // The tolerance is wider than for the wavelength because errors grow on the way back: at
        // 400 kV, a change in λ is multiplied by tens of thousands.
        EXPECT_NEAR(*t->transformedValue(lambda), kV, 1e-6);
        // The preset buttons carry the same wavelength to six decimals.
        EXPECT_NEAR(velmora::temWavelengthForVoltagePreset(static_cast<long>(kV)), lambda, 5e-7);
    }
    EXPECT_EQ(velmora::temWavelengthForVoltagePreset(120), 0.033492);
    // A voltage without a preset of its own, be it zero or negative, falls back to the 100 kV
    // wavelength.
    for (long other : {100L, 0L, 150L, -60L}) EXPECT_EQ(velmora::temWavelengthForVoltagePreset(other), 0.037014);
    // Zero is answered with infinity in both directions, not with an absent value.
    EXPECT_TRUE(std::isinf(*t->transformedValue(0.0)));
    EXPECT_TRUE(std::isinf(*t->reverseTransformedValue(0.0)));
}

TEST(ValueFormatters, SiteCoordinates) {
    using F = velmora::VLSiteCoordinateFormatter;
    // At most six decimals are shown, and trailing zeros go except for one after the point, so 1
    // reads "1.0". A tiny negative rounds to zero and loses its sign.
    const std::pair<double, const char*> shown[] = {
        {0.5, "0.5"}, {1, "1.0"}, {-0.0000001, "0.0"}, {1.0 / 3.0, "0.333333"}, {-0.25, "-0.25"},
    };
    for (const auto& [v, text] : shown) EXPECT_EQ(F::stringForObjectValue(v), std::string(text)) << v;
    EXPECT_FALSE(F::stringForObjectValue(std::nullopt));
    // Text that is no number, the empty text included, is read as 0 and counts as success.
    const std::pair<const char*, double> read[] = {
        {"1/3", 1.0 / 3.0}, {"0.25", 0.25}, {"-1/4", -0.25}, {"junk", 0.0}, {"", 0.0},
    };
    for (const auto& [text, v] : read) {
        // Starts at a value that no case expects, so a call that left it unwritten would not pass
        // for a zero.
        double value = -9;
        std::string error;
        EXPECT_TRUE(F::getObjectValue(&value, std::string(text), &error)) << text;
        EXPECT_DOUBLE_EQ(value, v) << text;
        EXPECT_TRUE(error.empty());
    }
    double value = 0;
    std::string error;
    // Of the inputs tried here, only an absent one is refused with a message.
    EXPECT_FALSE(F::getObjectValue(&value, std::nullopt, &error));
    EXPECT_EQ(error, "Invalid coordinate!");
    // Typed as a fraction, shown as its decimal once stored.
    ASSERT_TRUE(F::getObjectValue(&value, std::string("1/3"), nullptr));
    EXPECT_EQ(F::stringForObjectValue(value), "0.333333");
}

TEST(ValueFormatters, ValueWithErrorAndSuperscriptExponent) {
    EXPECT_EQ(velmora::superscriptExponent("1.234(5)e-5"), "1.234(5)x10<super>-5</super>");
    // Only the exponent after the uncertainty is raised. The earlier e3 belongs to the number and
    // stays as typed.
    EXPECT_EQ(velmora::superscriptExponent("1.2e3(4)e12"), "1.2e3(4)x10<super>12</super>");
    EXPECT_EQ(velmora::superscriptExponent("0.5(1)"), "0.5(1)");
    // 1.23456 ± 0.0002: the uncertainty's one digit sets the last decimal.
    EXPECT_EQ(velmora::prettyFormattedTaggedNumber(1.23456, 0.0002), "1.2346(2)");
    // Without a finite value and uncertainty there is no place to round at, so the tagged form
    // gives no value and the rich form an empty string.
    EXPECT_FALSE(velmora::prettyFormattedTaggedNumber(std::numeric_limits<double>::quiet_NaN(), 0.1));
    EXPECT_FALSE(velmora::prettyFormattedTaggedNumber(1.0, std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(velmora::prettyFormattedNumber(1.0, std::numeric_limits<double>::infinity()).isEmpty());
    const QString rich = velmora::prettyFormattedNumber(1.23456, 0.0002);
    EXPECT_TRUE(rich.contains("align=\"right\""));
    EXPECT_TRUE(rich.contains("1.2346(2)"));
    // 1.2346(2) has no power of ten, so the rich text must not contain a superscript.
    EXPECT_FALSE(rich.contains("<sup>"));
}

} // namespace
