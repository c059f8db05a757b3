#include "platform/ColorRoutines.h"

#include <gtest/gtest.h>

using platform::Color;

TEST(ColorRoutines, HueSaturationBrightness) {
    struct Case {
        Color c;
        double h, s, b;
    } cases[] = {
        {{1, 0, 0, 1}, 0.0, 1.0, 1.0},
        {{0, 1, 0, 1}, 1.0 / 3.0, 1.0, 1.0},
        {{0, 0, 1, 1}, 2.0 / 3.0, 1.0, 1.0},
        {{1, 0, 1, 1}, 5.0 / 6.0, 1.0, 1.0},
        {{0.5, 0.5, 0.5, 1}, 0.0, 0.0, 0.5},
        {{0, 0, 0, 1}, 0.0, 0.0, 0.0},
        {{0.8, 0.4, 0.0, 1}, 1.0 / 12.0, 1.0, 0.8},
    };
    for (const Case& k : cases) {
        auto hsb = platform::hsbComponents(k.c);
        EXPECT_NEAR(hsb.hue, k.h, 1e-12);
        EXPECT_NEAR(hsb.saturation, k.s, 1e-12);
        EXPECT_NEAR(hsb.brightness, k.b, 1e-12);
    }
}

TEST(ColorRoutines, CompareByHueThenSaturationThenBrightness) {
    const Color red{1, 0, 0, 1}, green{0, 1, 0, 1}, paleRed{1, 0.5, 0.5, 1}, darkRed{0.5, 0, 0, 1};
    EXPECT_EQ(platform::compareByHSB(green, red), 1);
    EXPECT_EQ(platform::compareByHSB(red, green), -1);
    EXPECT_EQ(platform::compareByHSB(red, paleRed), 1);             // same hue, more saturated
    EXPECT_EQ(platform::compareByHSB(darkRed, red), -1);            // same hue and saturation, darker
    EXPECT_EQ(platform::compareByHSB(red, Color{1, 0, 0, 0.5}), 0); // alpha is not compared
    EXPECT_EQ(platform::compareByHSB(red, std::nullopt), 1);
}
