#include "views/ruler/RulerRules.h"

#include "platform/ColorRoutines.h"
#include "platform/NumberText.h"
#include "views/graph/FilmRules.h"

#include <algorithm>
#include <cmath>

namespace velmora {

int rulerLevelDecimals(double value) {
    // Single precision, as the read-out has always been made.
    const float v = static_cast<float>(value);
    if (!(v > 0.0f)) return 4;
    const int e = static_cast<int>(std::floor(std::log10(v)));
    if (e < 0) return 4;
    return std::max(0, 3 - e);
}

std::string rulerLevelText(double value) {
    return platform::format("%.*f", rulerLevelDecimals(value), value);
}

std::string rulerCursorText(double x, const std::string& units) {
    return platform::format("%.3f", x) + units;
}

std::string rulerWidthReadout(double width, const std::string& units) {
    return "\u0394x: " + platform::format("%.3f", width) + units;
}

std::string rulerWidthClipboardText(double width) {
    return platform::format("%.5f", width);
}

std::string rulerHeightClipboardText(double level) {
    return platform::format("%f", level);
}

std::string rulerLabelFormat(double interval) {
    const float v = static_cast<float>(interval);
    const int k = v > 0.0f ? static_cast<int>(std::floor(std::log10(v))) : 0;
    if (k >= 0) return "%.0f";
    return platform::format("%%.%df", -k);
}

std::string formatRulerLabel(const std::string& format, double value) {
    // Only the formats made above: "%.Nf".
    int decimals = 0;
    if (format.size() > 3) decimals = std::atoi(format.c_str() + 2);
    return platform::format("%.*f", std::clamp(decimals, 0, 20), value);
}

double rulerLabelledInterval(const std::array<double, 3>& intervals, double xScale, double rulerWidth,
                             const std::function<double(const std::string&)>& textWidth) {
    double last = 0.0;
    for (double interval : intervals) {
        if (interval == 0.0) continue;
        last = interval;
        const double w = textWidth(formatRulerLabel(rulerLabelFormat(interval), rulerWidth));
        if (interval * xScale > 1.5 * w) return interval;
    }
    return last;
}

HSBA toHSBA(const platform::Color& c) {
    const platform::HSBComponents hsb = platform::hsbComponents(c);
    return {hsb.hue, hsb.saturation, hsb.brightness, c.alpha};
}

platform::Color fromHSBA(const HSBA& c) {
    return colorFromHSB(c.hue, c.saturation, c.brightness, c.alpha);
}

RulerCursorColors rulerCursorColors(const platform::Color& background) {
    RulerCursorColors c{{0.6, 0.0, 0.0, 1.0}, {0.0, 0.3, 0.0, 1.0}, {0.0, 0.0, 0.5, 1.0}};
    if (toHSBA(background).brightness < 0.5)
        for (platform::Color* k : {&c.left, &c.right, &c.side})
            *k = {0.5 * (k->red + 1.0), 0.5 * (k->green + 1.0), 0.5 * (k->blue + 1.0), 1.0};
    return c;
}

platform::Color rulerTickColor(const platform::Color& ruler, const platform::Color& background) {
    const platform::Color& under = ruler.alpha > 0.5 ? ruler : background;
    const double grey = toHSBA(under).brightness <= 0.5 ? 0.8 : 0.2;
    return {grey, grey, grey, 0.75};
}

std::array<GradientStop, 8> rulerBodyStops(const HSBA& c) {
    const double h = c.hue, s = c.saturation, b = c.brightness, a = c.alpha;
    return {{{0.0, {h, 0.4 * s, b, a}},
             {0.03, {h, 0.2 * s, b, a}},
             {0.3, {h, 0.3 * s, b, a}},
             {0.35, {h, 0.4 * s, b, a}},
             {0.65, {h, 0.5 * s, 0.9 * b, a}},
             {0.7, {h, 0.5 * s, 0.8 * b, a}},
             {0.97, {h, 0.6 * s, 0.7 * b, a}},
             {1.0, {h, 0.7 * s, 0.6 * b, a}}}};
}

std::array<GradientStop, 2> rulerSideStops(const HSBA& c) {
    return {{{0.0, {c.hue, 0.4 * c.saturation, c.brightness, c.alpha}},
             {1.0, {c.hue, 0.6 * c.saturation, 0.7 * c.brightness, c.alpha}}}};
}

} // namespace velmora
