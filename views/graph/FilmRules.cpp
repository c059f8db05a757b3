/*
 * Turns a pattern's points into the colours of a film strip. filmBins comes first, since
 * filmIntensities takes both the size of its output and the x of every bin from it; filmFraction
 * then scales an intensity to the 0 to 1 that colorWithFraction looks up in a ramp.
 * gradientTypeForFilmType belongs before the construction of a VLColorGradient, because film types
 * 0 and 6 have no ramp of their own here and would fall to the grey default. The only state is the
 * colour list inside a gradient, which tintWithColor rewrites in place.
 */
#include "views/graph/FilmRules.h"

#include "platform/ColorRoutines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using platform::Color;

namespace velmora {

Color colorFromHSB(double hue, double saturation, double brightness, double alpha) {
    // Only the fractional part of the hue counts, so 1.0 gives the same colour as 0.0. A tiny
    // negative hue can round to a full 6.0 here, which the modulo below brings back to sector 0.
    // Hue 0.667 at full saturation and brightness gives h = 4.002, sector 4 and t = 0.002: almost
    // pure blue.
    const double h = (hue - std::floor(hue)) * 6.0;
    const int sector = static_cast<int>(h) % 6;
    const double f = h - std::floor(h);
    const double v = brightness, p = v * (1.0 - saturation), q = v * (1.0 - saturation * f),
                 t = v * (1.0 - saturation * (1.0 - f));
    switch (sector) {
    case 0: return {v, t, p, alpha};
    case 1: return {q, v, p, alpha};
    case 2: return {p, v, t, alpha};
    case 3: return {p, q, v, alpha};
    case 4: return {t, p, v, alpha};
    default: return {v, p, q, alpha};
    }
}

void hsbOfColor(const Color& c, double& hue, double& saturation, double& brightness) {
    const platform::HSBComponents hsb = platform::hsbComponents(c);
    hue = hsb.hue;
    saturation = hsb.saturation;
    brightness = hsb.brightness;
}

} // namespace velmora

namespace {

Color grey(double w) { return {w, w, w, 1.0}; }

// The rainbow ramp on 0–255, from fraction 0 to 1.
constexpr unsigned char kRainbow[33][3] = {
    {50, 0, 200},    {49, 0, 244},    {50, 64, 246},   {53, 104, 246},  {58, 138, 248},  {61, 169, 241},
    {69, 207, 249},  {77, 244, 253},  {76, 255, 231},  {73, 255, 200},  {70, 255, 169},  {67, 255, 138},
    {64, 255, 107},  {60, 246, 74},   {60, 246, 46},   {59, 246, 24},   {66, 251, 17},   {79, 245, 50},
    {101, 248, 21},  {130, 255, 24},  {156, 255, 26},  {186, 255, 28},  {214, 255, 33},  {244, 255, 36},
    {250, 232, 33},  {243, 194, 30},  {240, 160, 27},  {238, 125, 26},  {242, 94, 26},   {236, 59, 24},
    {236, 9, 23},    {244, 5, 24},    {255, 0, 0}};

} // namespace

VLColorGradient::VLColorGradient(int type, std::string* logLine) : colors_(colorArrayWithType(type, logLine)) {}

// Writes `logLine` for an unknown type only; otherwise the caller's string keeps its old content.
std::vector<Color> VLColorGradient::colorArrayWithType(int type, std::string* logLine) {
    using velmora::colorFromHSB;
    switch (type) {
    case 1:
    case 12: return {grey(0.95), Color::black()};
    case 11: return {grey(0.1), Color::white()};
    case 3: return {{0.0, 0.0, 0.1, 1.0}, {0.7, 0.0, 0.0, 1.0}, {0.9, 0.45, 0.0, 1.0}, {1.0, 1.0, 0.0, 1.0}};
    case 4:
    case 42: return {colorFromHSB(0.667, 0.02, 1.0), colorFromHSB(0.667, 1.0, 1.0), colorFromHSB(0.667, 1.0, 0.05)};
    case 41: return {colorFromHSB(0.667, 1.0, 0.05), colorFromHSB(0.667, 1.0, 1.0), colorFromHSB(0.667, 0.02, 1.0)};
    case 5: {
        std::vector<Color> colors;
        colors.reserve(33);
        for (const auto& row : kRainbow) colors.push_back({row[0] / 255.0, row[1] / 255.0, row[2] / 255.0, 1.0});
        return colors;
    }
    default:
        if (logLine) {
            char line[96];
            std::snprintf(line, sizeof line, "Unknown gradient type: %d. (Will use greyscale instead.)", type);
            *logLine = line;
        }
        return {grey(0.8), Color::black()};
    }
}

Color VLColorGradient::colorWithFraction(double f) const {
    if (colors_.empty()) return Color::black();
    // The negated test also sends a NaN fraction to the first colour.
    if (!(f >= 0.0001)) return colors_.front();
    if (f > 0.9999) return colors_.back();
    const std::size_t n = colors_.size();
    if (n == 1) return colors_.front();
    const double step = 1.0 / static_cast<double>(n - 1);
    const double lo = std::floor(f / step), hi = std::ceil(f / step);
    const auto at = [&](double i) { return colors_[std::min(n - 1, static_cast<std::size_t>(i))]; };
    if (lo == hi) return at(lo);
    // The weight of the lower neighbour. With four colours the step is 1/3, so f = 0.5 lies
    // between colours 1 and 2 with w = 0.5.
    const double w = (hi * step - f) / step;
    const Color a = at(lo), b = at(hi);
    return {a.red * w + b.red * (1.0 - w), a.green * w + b.green * (1.0 - w), a.blue * w + b.blue * (1.0 - w),
            a.alpha * w + b.alpha * (1.0 - w)};
}

void VLColorGradient::tintWithColor(const Color& color) {
    double hue = 0.0, saturation = 0.0, brightness = 0.0;
    velmora::hsbOfColor(color, hue, saturation, brightness);
    for (Color& c : colors_) {
        double h = 0.0, s = 0.0, b = 0.0;
        velmora::hsbOfColor(c, h, s, b);
        // The tint's own brightness plays no part. Brightness is turned round, so black becomes
        // the full colour and grey 0.95 a shade at 0.05; a second call turns it round again.
        c = velmora::colorFromHSB(hue, saturation, 1.0 - b, color.alpha);
    }
}

namespace velmora {

int gradientTypeForFilmType(int filmType, bool dark) {
    switch (filmType) {
    case 0: // never set: greyscale, like type 1
    case 1:
    case 6: return dark ? 11 : 12;
    case 4: return dark ? 41 : 42;
    default: return filmType;
    }
}

platform::Rect filmStripRect(const platform::Rect& plotArea, std::size_t index, std::size_t count) {
    if (count == 0 || index >= count) return {};
    const double h = plotArea.size.height / static_cast<double>(count);
    const double top = plotArea.origin.y + plotArea.size.height;
    // Strips are counted downwards while y grows upwards: with a height of 300 and three strips,
    // index 0 starts 200 above the origin.
    return {{plotArea.origin.x, top - h * static_cast<double>(index + 1)}, {plotArea.size.width, h}};
}

FilmBins filmBins(double xMinPlot, double xMaxPlot, double xScale, bool magnify, double magnification) {
    FilmBins bins;
    const double columns = (xMaxPlot - xMinPlot) * xScale;
    // Written as negations so that NaN limits or scales also give zero bins.
    if (!(columns > 0.0) || !(xScale > 0.0) || !std::isfinite(columns)) return bins;
    double n = std::floor(columns);
    bins.step = 1.0 / xScale;
    if (magnify && magnification > 0.0) {
        // Whole view columns are magnified, so a partial column at the right edge is dropped
        // first. A range of 60 at scale 10 gives 600 bins 0.1 apart, and at magnification 2 gives
        // 1200 bins 0.05 apart.
        n = std::floor(n * magnification);
        bins.step /= magnification;
    }
    // A column count beyond any screen or bitmap is not drawn.
    if (n > 1.0e7) return {};
    bins.count = static_cast<std::size_t>(n);
    return bins;
}

void filmIntensities(const std::vector<platform::Point>& points, double xOffset, double yFactor, double xMinPlot,
                     double xMaxPlot, const FilmBins& bins, std::vector<double>& out) {
    out.assign(bins.count, 0.0);
    if (points.empty() || bins.count == 0) return;
    const std::size_t n = bins.count;
    // (rx, ry) is the left end of the current segment and j the next bin to fill. Neither goes
    // back, so one pass over points and bins is enough, which is why x must ascend.
    double rx = points.front().x + xOffset, ry = points.front().y * yFactor;
    std::size_t j = 0;
    for (const platform::Point& point : points) {
        const double px = point.x + xOffset, py = point.y * yFactor;
        // Skips the first point, already held as the left end, and repeated x values, which would
        // divide by zero below; of points sharing an x, the first one's y counts.
        if (px == rx) continue;
        if (rx > xMaxPlot) break;
        if (px < xMinPlot) {
            // Interpolation starts from the last point left of the range.
            rx = px;
            ry = py;
            continue;
        }
        if (j >= n) break;
        while (j < n) {
            const double x = xMinPlot + static_cast<double>(j) * bins.step;
            // The bin lies beyond this segment: keep j and let the point become the left end of
            // the next one.
            if (x > px) {
                rx = px;
                ry = py;
                break;
            }
            // Each end is weighted by the distance to the other. Between (10, 100) and (10.4,
            // 300), x = 10.1 gives (0.1 · 300 + 0.3 · 100) / 0.4 = 150. Bins left of the first
            // point fail the test and keep their 0.
            if (x >= rx) out[j] = (std::fabs(x - rx) * py + std::fabs(x - px) * ry) / std::fabs(px - rx);
            ++j;
        }
        if (j >= n) break;
    }
}

double filmFraction(double intensity, double yMax, bool logarithmic, double gamma) {
    const double v = std::max(0.0, intensity);
    double f = logarithmic ? std::log10(v + 1.0) / std::log10(yMax + 1.0) : v / yMax;
    if (!(f >= 0.0)) f = 0.0; // NaN (a zero range) draws the ramp's start
    f = std::min(f, 1.0);
    // A gamma above 1 lifts weak intensities. On a logarithmic axis, 99 of yMax 9999 gives 2 / 4 =
    // 0.5, and gamma 2 makes it about 0.71.
    return std::pow(f, 1.0 / gamma);
}

} // namespace velmora
