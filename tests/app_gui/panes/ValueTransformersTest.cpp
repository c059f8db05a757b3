// The value transformers as a table of cases worked by hand (the slider
// scales from their formulas, the angle factor from 360/π).
#include "widgets/binding/ValueTransformers.h"

#include <gtest/gtest.h>

#include <cmath>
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
        {"ParticleSizeSliderTransformer", 3, 0, 0.5, 2503.75},
        {"ParticleSizeSliderTransformer", 5, 0, -1, 5},
        {"ParticleSizeSliderTransformer", 10000, 1, 2, 10000},
        {"ParticleSizeSliderTransformer", 20000, 1, 1, 10000},
        {"StrainSliderTransformer", 0.0125, 0.5, 0.5, 0.0125},
        {"StrainSliderTransformer", 0.5, 1, 2, 0.1},
        {"VLThetaRadiansToTwoThetaDegrees", std::numbers::pi / 4, 90, 90, std::numbers::pi / 4},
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
    EXPECT_FALSE(findValueTransformer("NoSuchTransformer"));
}

TEST(ValueTransformers, TestsAnswerOneOrZeroAndGoNowhereBack) {
    struct Case {
        const char* name;
        double in;
        double out;
    };
    const Case cases[] = {
        {"VLProfileTypeIsPseudoVoigt", 4, 1},
        {"VLProfileTypeIsPseudoVoigt", 3, 0},
        {"VLProfileTypeIsPseudoVoigt", 4.5, 1}, // read as an integer
    };
    for (const Case& c : cases) {
        const auto* t = findValueTransformer(c.name);
        ASSERT_TRUE(t) << c.name;
        EXPECT_EQ(*t->transformedValue(c.in), c.out) << c.name << " " << c.in;
        EXPECT_FALSE(t->allowsReverseTransformation());
        EXPECT_FALSE(t->reverseTransformedValue(c.out));
    }
}

} // namespace
