// The value transformers as a table of cases worked by hand (the slider
// scales from their formulas, the angle factor from 360/π).
#include "panes/binding/ValueTransformers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using velmora::findValueTransformer;

TEST(ValueTransformers, ForwardAndReverseByHand) {
    struct Case {
        const char* name;
        double in;
        double forward;
        double reverseIn;
        double reverse;
    };
    const Case cases[] = {
        {"VLValueMinusOne", 1, 0, 0, 1},
        {"VLValueMinusOne", 3.7, 2, 2.9, 3}, // integers truncate
        {"VLAngstromsToMicrons", 20000, 2, 2, 20000},
        {"FractionToPercent", 0.25, 25, 25, 0.25},
        {"TWFractionToPercent", 0.5, 50, 50, 0.5},
        {"TWBytesToMegabytes", 2, 2000000, 3000000, 3},
        {"TWBytesToKilobytes", 2, 2000, 3000, 3},
        {"TWMegabytesToBytes", 5000000, 5, 5, 5000000},
        {"TWKilobytesToBytes", 5000, 5, 5, 5000},
        {"SliderMaxTransformer", 10, 11, 11, 10},
        {"SliderMinTransformer", 10, 9, 9, 10},
        {"ParticleSizeSliderTransformer", 3, 0, 0.5, 2503.75},
        {"ParticleSizeSliderTransformer", 5, 0, -1, 5},
        {"ParticleSizeSliderTransformer", 10000, 1, 2, 10000},
        {"ParticleSizeSliderTransformer", 20000, 1, 1, 10000},
        {"StrainSliderTransformer", 0.0125, 0.5, 0.5, 0.0125},
        {"StrainSliderTransformer", 0.5, 1, 2, 0.1},
        {"TWLogSliderTransformer", 1000, 3, -2, 0.01},
        {"VLThetaRadiansToTwoThetaDegrees", std::numbers::pi / 4, 90, 90, std::numbers::pi / 4},
        {"VLNegateFloatValue", 2.5, -2.5, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.in));
        const auto* t = findValueTransformer(c.name);
        ASSERT_TRUE(t);
        EXPECT_TRUE(t->allowsReverseTransformation());
        EXPECT_NEAR(*t->transformedValue(c.in), c.forward, 1e-9 * std::max(1.0, std::fabs(c.forward)));
        EXPECT_NEAR(*t->reverseTransformedValue(c.reverseIn), c.reverse, 1e-9 * std::max(1.0, std::fabs(c.reverse)));
        EXPECT_FALSE(t->transformedValue(std::nullopt));
    }
    // The stored constants, not reciprocals: the angle there and back is not exactly the input.
    const auto* angle = findValueTransformer("VLThetaRadiansToTwoThetaDegrees");
    EXPECT_EQ(angle->forward(1.0), 114.5915590262);
    EXPECT_EQ(angle->reverse(1.0), 0.00872664625995);
    EXPECT_EQ(findValueTransformer("SliderMaxTransformer")->reverse(1.0), 0.9090909090909091);
    EXPECT_EQ(findValueTransformer("SliderMinTransformer")->reverse(1.0), 1.1111111111111112);
    EXPECT_EQ(findValueTransformer("TWLogSliderTransformer")->forward(0.0), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(findValueTransformer("TWLogSliderTransformer")->forward(-1.0)));
    EXPECT_FALSE(findValueTransformer("NoSuchTransformer"));
}

TEST(ValueTransformers, TestsAnswerOneOrZeroAndGoNowhereBack) {
    struct Case {
        const char* name;
        double in;
        double out;
    };
    const Case cases[] = {
        {"VLGreaterThanOne", 1.9, 0}, {"VLGreaterThanOne", 2.0, 1},          {"VLGreaterThanOne", -3, 0},
        {"VLProfileTypeIsPseudoVoigt", 4, 1}, {"VLProfileTypeIsPseudoVoigt", 3, 0},
        {"VLEnabledTextColor", 1, 1},  {"VLEnabledTextColor", 0, 0},
    };
    for (const Case& c : cases) {
        const auto* t = findValueTransformer(c.name);
        ASSERT_TRUE(t) << c.name;
        EXPECT_EQ(*t->transformedValue(c.in), c.out) << c.name << " " << c.in;
        EXPECT_FALSE(t->allowsReverseTransformation());
        EXPECT_FALSE(t->reverseTransformedValue(c.out));
    }
}

TEST(ValueTransformers, ValueIsNTurnsTheControlOnForNAndWritesN) {
    const velmora::ValueIsN three{3};
    EXPECT_EQ(*three.transformedValue(3), 1.0);
    EXPECT_EQ(*three.transformedValue(2), 0.0);
    EXPECT_EQ(three.reverseTransformedValue(), 3.0);
    EXPECT_EQ(velmora::ValueIsN{}.reverseTransformedValue(), 0.0);
    EXPECT_FALSE(three.transformedValue(std::nullopt));
}

} // namespace
