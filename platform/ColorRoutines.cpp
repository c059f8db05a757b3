#include "platform/ColorRoutines.h"

#include "platform/NumberText.h"

#include <algorithm>

namespace platform {

HSBComponents hsbComponents(const Color& c) {
    const double maxC = std::max({c.red, c.green, c.blue});
    const double minC = std::min({c.red, c.green, c.blue});
    const double range = maxC - minC;
    HSBComponents hsb;
    hsb.brightness = maxC;
    hsb.saturation = maxC > 0.0 ? range / maxC : 0.0;
    if (range > 0.0) {
        double h;
        if (maxC == c.red)
            h = (c.green - c.blue) / range;
        else if (maxC == c.green)
            h = 2.0 + (c.blue - c.red) / range;
        else
            h = 4.0 + (c.red - c.green) / range;
        h /= 6.0;
        if (h < 0.0) h += 1.0;
        hsb.hue = h;
    }
    return hsb;
}

int compareByHSB(const Color& color, const std::optional<Color>& other) {
    if (!other) return 1;
    const HSBComponents a = hsbComponents(color);
    const HSBComponents b = hsbComponents(*other);
    const double left[3] = {a.hue, a.saturation, a.brightness};
    const double right[3] = {b.hue, b.saturation, b.brightness};
    for (int i = 0; i < 3; ++i) {
        if (left[i] > right[i]) return 1;
        if (left[i] < right[i]) return -1;
    }
    return 0;
}

std::string colorDescription(const Color& c) {
    return format("RGBA(%g, %g, %g, %g)", c.red, c.green, c.blue, c.alpha);
}

} // namespace platform
