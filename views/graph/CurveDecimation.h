// A curve reduced to what the screen's pixel columns can show. Within one
// column a polyline through a run of points covers the span between the
// run's lowest and highest point, entered at its first point and left at its
// last; the polyline through those four points in their order covers the
// same pixels (antialiased, the hundreds of overlapping segments of a dense
// column darken its edge pixels a little more). Plain functions of explicit
// inputs, no Qt.
#pragma once

#include "views/graph/GraphRules.h"

#include <cstddef>
#include <vector>

namespace velmora {

// The device pixel columns in view points: column k holds the view x in
// [origin + k · width, origin + (k + 1) · width).
struct PixelColumns {
    double origin = 0.0, width = 1.0;
    bool operator==(const PixelColumns&) const = default;
};

// Appends to `out` (cleared first) the view points of the curve through the
// data points as `plotBuffer` gives them unthinned (display transform, cap,
// NaN values skipped, the last point before the range and the first beyond
// it; a NaN x is skipped too), with each run of consecutive points that fall
// in one column reduced to its first, lowest, highest and last point (the
// earliest on ties), in their order. Points in any x order are reduced run by
// run. On a logarithmic axis the logarithms are taken of the kept points
// only. With `xSorted` (the caller knows that x never decreases and is never
// NaN, see xNeverDecreases) the range and each column's end are found by
// search and each column is scanned in one tight loop, with the same result.
// Allocates only when `out` grows.
void decimateToColumns(const platform::Point* points, std::size_t count, const PlotBufferSettings& settings,
                       const GraphCoordinates& coordinates, const PixelColumns& columns,
                       std::vector<platform::Point>& out, bool xSorted = false);
// Whether x never decreases from point to point and is never NaN.
bool xNeverDecreases(const platform::Point* points, std::size_t count);

// What a reduced curve depends on besides its points: a curve made for one
// key is the curve for any drawing with an equal key.
struct CurveKey {
    PlotBufferSettings settings;
    GraphCoordinates coordinates;
    PixelColumns columns;
    double simplification = 0.0; // the simplification's threshold (0: none)
    int reduction = 0;           // how the curve was reduced (the view's choice)

    bool operator==(const CurveKey& o) const {
        const PlotBufferSettings &a = settings, &b = o.settings;
        const GraphCoordinates &c = coordinates, &d = o.coordinates;
        return a.rangeMin == b.rangeMin && a.rangeMax == b.rangeMax && a.threshold == b.threshold &&
               a.thin == b.thin && a.yMax == b.yMax && a.xOffset == b.xOffset && a.yFactor == b.yFactor &&
               a.yOffset == b.yOffset && c.graphBounds == d.graphBounds && c.xMin == d.xMin &&
               c.yMin == d.yMin && c.xScale == d.xScale && c.yScale == d.yScale &&
               c.logarithmicYAxis == d.logarithmicYAxis && columns == o.columns &&
               simplification == o.simplification && reduction == o.reduction;
    }
};

} // namespace velmora
