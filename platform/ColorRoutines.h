// Colour comparisons and texts: hue, saturation and brightness of a colour,
// the ordering by them that pattern lists sort by, and a short description.
#pragma once

#include "platform/Color.h"

#include <optional>
#include <string>

namespace platform {

struct HSBComponents {
    double hue = 0.0;        // 0 to 1 (a full turn is 1)
    double saturation = 0.0; // 0 to 1
    double brightness = 0.0; // 0 to 1
};

HSBComponents hsbComponents(const Color& color);

// Compares the colour with another by hue, then saturation, then brightness:
// 1 when the colour's component is larger, -1 when it is smaller, the next
// component on equality, 0 when all three are equal; 1 against no colour.
int compareByHSB(const Color& color, const std::optional<Color>& other);

// "RGBA(r, g, b, a)" with the components in "%g".
std::string colorDescription(const Color& color);

} // namespace platform
