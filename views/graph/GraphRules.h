// The number and geometry rules of the pattern graph that need no drawing:
// plot-area layout, tick intervals and their subdivisions, tick and read-out
// texts, the y-axis factor, dash patterns, the screen point buffer with its
// cap and thinning, Ramer–Douglas–Peucker simplification and the legend box.
// Plain functions of explicit inputs; the graph view feeds them its state.
// View points have their origin at the bottom left, y upward.
#pragma once

#include "platform/AttributedString.h"
#include "platform/Geometry.h"

#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// Measures the drawn size of an attributed text (width, height) in points.
using TextMeasure = std::function<platform::Size(const platform::AttributedString&)>;

// The mapping between data units and view points of one drawing.
struct GraphCoordinates {
    platform::Rect graphBounds;
    double xMin = 0.0, yMin = 0.0;
    double xScale = 0.0, yScale = 0.0;
    bool logarithmicYAxis = false;

    // Linear in x; in y linear, or log10(y − yMin + 1) · yScale above the
    // bottom on a logarithmic axis (y ≤ yMin on the bottom edge).
    platform::Point toView(platform::Point data) const {
        const double vx = graphBounds.origin.x + (data.x - xMin) * xScale;
        return {vx, viewY(data.y)};
    }
    double viewY(double y) const {
        const double bottom = graphBounds.origin.y;
        if (!logarithmicYAxis) return bottom + (y - yMin) * yScale;
        if (!(y > yMin)) return bottom;
        return bottom + std::log10(y - yMin + 1.0) * yScale;
    }
};

// The plot area inside the view's bounds, from the size of the text "0.00"
// and the title's room t (1.5 × the title height, or 0): margin m = w + h + 12
// on the left and at the bottom, 30 on the right, max(t, 30) on top.
platform::Rect plotAreaForBounds(const platform::Rect& bounds, platform::Size zeroText, double titleRoom);

// The major tick interval of a span drawn at `scale` points per unit: among
// 1, 2, 5, 10, 20, 50 tenths of the span's decade, the one whose length is
// nearest 100 points (at least 4 points and at most the axis); 1 for a zero
// span or scale.
double axisInterval(double span, double scale);
// A step that divides the interval exactly and lies nearest `targetPixels`
// points (at least 4, at most the interval); 0 when none qualifies.
double subDivide(double interval, double scale, int targetPixels);
// Values v = ceil(lo / i) · i, v + i, … while v < limit (none for i ≤ 0).
std::vector<double> tickValues(double lo, double limit, double interval);

// The number under an x tick: decimals from the interval's decade.
std::string xTickText(double value, double interval);
// The number beside a y tick, divided by 10^e (e the decade of the yMax in
// effect) when e ≥ 2 or e < 0; decimals from the (divided) interval.
std::string yTickText(double value, double interval, double yMaxInEffect);
// The y-axis label and its power-of-ten factor: the label (" × 10" appended
// when there is a factor) and the exponent text drawn raised after it.
struct YAxisLabelText {
    std::string label;
    std::string exponent;
};
YAxisLabelText yAxisLabelText(const std::string& yAxisLabel, double yMax, bool logarithmic);
// "%@ [%@]" with label and units, or the label alone without units.
std::string xAxisLabelText(const std::string& xAxisLabel, const std::optional<std::string>& units);

// A value read-out in tagged text, the legend's and the value labels' alike:
// "0", "%.3f" for 0.1 < |y| < 100, else the mantissa, "×" between four-per-em
// spaces and "10<super>e</super>".
std::string cursorValueTaggedText(double y);

// Dash lengths of a line style (on, off, …); empty: solid.
std::vector<double> dashPattern(int lineStyle);

// How the displayed points of one pattern become view points.
struct PlotBufferSettings {
    double rangeMin = 0.0, rangeMax = 0.0; // [min, max) of displayed x
    double threshold = 1.0;                // thinning distance in view points
    bool thin = true;                      // on screen: thin to the threshold
    double yMax = 1.0;                     // values above 10 · yMax are drawn at yMax
    double xOffset = 0.0, yFactor = 1.0, yOffset = 0.0;
};
// Appends the view points of the data points to `out` (cleared first): NaN
// values skipped, the last point before the range and the first beyond it
// kept, points in range thinned on screen: a point is kept when it lies more
// than the threshold from the last kept one in x or y, and of the kept points
// each channel (threshold wide) keeps at most its first, lowest, highest and
// last. Allocates only when `out` grows.
void plotBuffer(const platform::Point* points, std::size_t count, const PlotBufferSettings& settings,
                const GraphCoordinates& coordinates, std::vector<platform::Point>& out);

// Ramer–Douglas–Peucker: keeps the farthest inner point whenever its distance
// to the chord line is at least the threshold, and recurses on both halves.
// `out` is cleared first; `work` is scratch space (kept between calls).
void simplifyPath(const platform::Point* points, std::size_t count, double threshold,
                  std::vector<platform::Point>& out, std::vector<std::size_t>& work);
std::vector<platform::Point> simplifyPath(const std::vector<platform::Point>& points, double threshold);
// How many vertical bands of `columns` device columns draw a layer of curves
// at once: one per worker on the screen, where curves are thinned to a few
// points per column. Exports keep every point, and the raster engine fills
// the outline of a pen wider than a pixel in a time that grows faster than
// the outline's length, so they draw in bands of about
// `kExportCurveBandColumns` columns, or four times the reach of the layer's
// shadow (device pixels) when that is more, since each band blurs its
// shadow over that reach on both sides; never in fewer bands than workers.
constexpr int kExportCurveBandColumns = 64;
int defaultCurveBands(int workers, int columns, bool drawingToScreen, int shadowReach = 0);
// The inclusive index range; empty for an empty range.
std::vector<platform::Point> extractPoints(const std::vector<platform::Point>& points, std::size_t first,
                                           std::size_t last);
std::vector<platform::Point> joinPoints(const std::vector<platform::Point>& a, const std::vector<platform::Point>& b);

// The legend box of the curve graph.
struct LegendLayout {
    platform::Rect box;
    double rowHeight = 0.0; // r = 1.75 · p
    double inset = 0.0;     // a = (r − p) / 2
    std::size_t rows = 0;   // rows that fit, for the first visible patterns
};
// p the caption point size, titles the (width, height) of each visible
// pattern's title in list order, valueWidth the room for a value (0 without
// values). None when no row fits or the box would leave the plot area.
std::optional<LegendLayout> legendLayout(const platform::Rect& plotArea, double p,
                                         const std::vector<platform::Size>& titles, double valueWidth);

// The outline of a read-out balloon (body of 1.4 × text height, arrow of
// height a at x) as a closed polygon of view points, the corner arcs
// approximated; `down`: the body sits above the point, the arrow points down.
// Given bounds (view points, y up), the balloon stays inside them: it moves
// up or down by what it would stick out below or above (the arrow's tip with
// it), and the body slides sideways by what it would stick out at either side
// while the arrow stays at the point's x as far as the body's straight edge
// reaches.
struct SpeechBubble {
    platform::Rect body;
    platform::Point tip; // where the arrow points
    std::vector<platform::Point> outline;
};
SpeechBubble speechBubble(platform::Size text, platform::Point point, double arrowHeight, bool down,
                          const std::optional<platform::Rect>& inside = std::nullopt);
// The arrow height of a read-out balloon for a text of that height.
inline double speechBubbleArrowHeight(double textHeight) {
    return textHeight >= 12.0 ? textHeight * 7.0 / 12.0 : 7.0;
}

} // namespace velmora
