// Film mode: colour ramps and the binning of a pattern's intensities into
// view columns. Plain values and functions; the graph view draws with them.
#pragma once

#include "platform/Color.h"
#include "platform/Geometry.h"

#include <cstddef>
#include <string>
#include <vector>

namespace velmora {

// HSB (hue, saturation, brightness, each 0 to 1) and RGB of one colour.
platform::Color colorFromHSB(double hue, double saturation, double brightness, double alpha = 1.0);
void hsbOfColor(const platform::Color& color, double& hue, double& saturation, double& brightness);

} // namespace velmora

// A colour ramp from fraction 0 to fraction 1, its colours at equal spacing.
class VLColorGradient {
public:
    VLColorGradient() = default;
    // The ramp of a gradient type; an unknown type gives grey 0.8 to black
    // and, when `logLine` is given, the console line that says so.
    explicit VLColorGradient(int type, std::string* logLine = nullptr);

    static std::vector<platform::Color> colorArrayWithType(int type, std::string* logLine = nullptr);

    const std::vector<platform::Color>& colors() const { return colors_; }
    void setColors(std::vector<platform::Color> colors) { colors_ = std::move(colors); }

    // The ramp colour at a fraction, interpolated linearly between neighbours.
    platform::Color colorWithFraction(double fraction) const;
    // Shades of one colour: every ramp colour of brightness b becomes the
    // colour's hue and saturation at brightness 1 − b, with the colour's alpha.
    void tintWithColor(const platform::Color& color);

private:
    std::vector<platform::Color> colors_;
};

namespace velmora {

// The gradient type a film type draws with in the given appearance. Greyscale
// (1) and pattern colour (6) take the appearance's grey, ice (4) its ice; a
// film type never set (0) draws greyscale too; other values pass unchanged.
int gradientTypeForFilmType(int filmType, bool darkAppearance);

// The strip of the visible pattern at `index` (from the top) of `count`
// visible ones: the plot area's width, 1 / count of its height.
platform::Rect filmStripRect(const platform::Rect& plotArea, std::size_t index, std::size_t count);

// The columns of one film drawing: `count` bins from `xMin`, `step` apart.
struct FilmBins {
    std::size_t count = 0;
    double step = 0.0;
};
// One bin per view point of x (per device pixel in magnify mode).
FilmBins filmBins(double xMinPlot, double xMaxPlot, double xScale, bool magnify, double magnification);

// The pattern's intensity at every bin, interpolated linearly between its
// points (x + xOffset, y · yFactor); bins outside the points stay 0. The
// points are in ascending x. `out` is resized to the bin count.
void filmIntensities(const std::vector<platform::Point>& points, double xOffset, double yFactor, double xMinPlot,
                     double xMaxPlot, const FilmBins& bins, std::vector<double>& out);

// The ramp fraction of an intensity: over yMax, or log10(v + 1) / log10(yMax + 1)
// on a logarithmic axis; clamped to 0…1 and raised to 1 / gamma.
double filmFraction(double intensity, double yMax, bool logarithmic, double gamma);

} // namespace velmora
