// A colour of the platform layer: red, green, blue and alpha, each 0 to 1, in
// the device RGB space. The GUI converts it to and from its own colour type.
#pragma once

namespace platform {

struct Color {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;

    bool operator==(const Color&) const = default;

    static Color black() { return {0.0, 0.0, 0.0, 1.0}; }
    static Color white() { return {1.0, 1.0, 1.0, 1.0}; }
};

} // namespace platform
