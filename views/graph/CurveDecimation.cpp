#include "views/graph/CurveDecimation.h"

#include <algorithm>
#include <cmath>

using platform::Point;

namespace velmora {

namespace {

// The display transform of one drawing and the column of a view x. Runs are
// compared on `key`: the displayed y, on a logarithmic axis raised to yMin
// (every value at or below it lies on the bottom edge), so that the kept
// points are the view's extremes without taking a logarithm per point. A NaN
// key compares false both ways and is never an extreme.
struct Columns {
    const PlotBufferSettings& s;
    const GraphCoordinates& c;
    double cap, perColumn, floorKey;
    bool logarithmic;

    double origin;

    Columns(const PlotBufferSettings& settings, const GraphCoordinates& coordinates,
            const PixelColumns& columns)
        : s(settings), c(coordinates), cap(10.0 * settings.yMax),
          perColumn(1.0 / (columns.width > 0.0 ? columns.width : 1.0)), floorKey(coordinates.yMin),
          logarithmic(coordinates.logarithmicYAxis), origin(columns.origin) {}

    double displayY(double y) const {
        const double Y = y * s.yFactor + s.yOffset;
        return Y > cap ? s.yMax : Y;
    }
    double key(double displayedY) const { return logarithmic ? std::max(displayedY, floorKey) : displayedY; }
    Point display(const Point& p) const { return {p.x + s.xOffset, displayY(p.y)}; }
    // The column as the view places the point (see GraphCoordinates::toView);
    // points far outside the view share the columns at the limits.
    long long column(double displayedX) const {
        const double vx = c.graphBounds.origin.x + (displayedX - c.xMin) * c.xScale;
        const double t = std::clamp((vx - origin) * perColumn, -1e15, 1e15);
        const long long k = static_cast<long long>(t);
        return k - (t < static_cast<double>(k));
    }
};

// One run of points in one column: the data indices of its first, lowest,
// highest and last point, and the keys of the lowest and highest.
struct ColumnRun {
    long long column = 0;
    std::size_t first = 0, low = 0, high = 0, last = 0;
    double lowKey = 0.0, highKey = 0.0;

    // Adds a later stretch of the same column (or starts with it).
    void merge(const ColumnRun& o) {
        if (o.lowKey < lowKey) low = o.low, lowKey = o.lowKey;
        if (o.highKey > highKey) high = o.high, highKey = o.highKey;
        last = o.last;
    }
    // Appends the kept points as view points, each once, in data order.
    void emit(const Point* points, const Columns& m, std::vector<Point>& out) const {
        const std::size_t at[4] = {first, std::min(low, high), std::max(low, high), last};
        std::size_t previous = at[0];
        out.push_back(m.c.toView(m.display(points[at[0]])));
        for (int k = 1; k < 4; ++k) {
            if (at[k] == previous) continue;
            out.push_back(m.c.toView(m.display(points[at[k]])));
            previous = at[k];
        }
    }
};

// The runs met in data order, each emitted when the next column begins.
struct RunSequence {
    const Point* points;
    const Columns& m;
    std::vector<Point>& out;
    ColumnRun run;
    bool open = false;

    void add(const ColumnRun& stretch) {
        if (open && stretch.column == run.column) {
            run.merge(stretch);
            return;
        }
        if (open) run.emit(points, m, out);
        run = stretch;
        open = true;
    }
    void addPoint(std::size_t i, const Point& d) {
        const double k = m.key(d.y);
        add({m.column(d.x), i, i, i, i, k, k});
    }
    void finish() {
        if (open) run.emit(points, m, out);
        open = false;
    }
};

// The in-range points [lo, hi) of points whose x never decreases, column by
// column: each column's end found by search, its extremes in one tight loop.
void addSortedColumns(const Point* p, std::size_t lo, std::size_t hi, const Columns& m, RunSequence& runs) {
    const double xOffset = m.s.xOffset;
    auto columnAt = [&](std::size_t i) { return m.column(p[i].x + xOffset); };
    std::size_t length = 1; // of the last column, the guess for the next
    for (std::size_t i = lo; i < hi;) {
        const long long k = columnAt(i);
        // The first index beyond the column: a probe where the last column's
        // length puts it, then doubling steps, then bisection.
        std::size_t inside = i, beyond = hi, step = std::max<std::size_t>(1, length - 1);
        for (bool guessed = true;; guessed = false) {
            const std::size_t probe = inside + step;
            if (probe >= hi) break;
            if (columnAt(probe) > k) {
                beyond = probe;
                break;
            }
            inside = probe;
            step = guessed ? 1 : 2 * step;
        }
        while (beyond - inside > 1) {
            const std::size_t mid = inside + (beyond - inside) / 2;
            (columnAt(mid) > k ? beyond : inside) = mid;
        }
        length = beyond - i;
        // The extremes, the earliest on ties; NaN values take no part. Four
        // lanes of every fourth point, so that the comparisons do not wait on
        // each other, joined at the end.
        constexpr int kLanes = 4;
        double lowKeys[kLanes], highKeys[kLanes];
        std::size_t lows[kLanes], highs[kLanes];
        for (int l = 0; l < kLanes; ++l) {
            lowKeys[l] = INFINITY;
            highKeys[l] = -INFINITY;
            lows[l] = highs[l] = hi;
        }
        auto take = [&](int l, std::size_t j) {
            const double key = m.key(m.displayY(p[j].y));
            const bool lower = key<lowKeys[l], higher = key> highKeys[l];
            lowKeys[l] = lower ? key : lowKeys[l];
            lows[l] = lower ? j : lows[l];
            highKeys[l] = higher ? key : highKeys[l];
            highs[l] = higher ? j : highs[l];
        };
        std::size_t j = i;
        for (; j + kLanes <= beyond; j += kLanes)
            for (int l = 0; l < kLanes; ++l) take(l, j + std::size_t(l));
        for (; j < beyond; ++j) take(0, j);
        double lowKey = lowKeys[0], highKey = highKeys[0];
        std::size_t low = lows[0], high = highs[0];
        for (int l = 1; l < kLanes; ++l) {
            if (lowKeys[l] < lowKey || (lowKeys[l] == lowKey && lows[l] < low))
                lowKey = lowKeys[l], low = lows[l];
            if (highKeys[l] > highKey || (highKeys[l] == highKey && highs[l] < high))
                highKey = highKeys[l], high = highs[l];
        }
        if (low != hi) {
            std::size_t first = i, last = beyond - 1;
            while (std::isnan(p[first].y)) ++first;
            while (std::isnan(p[last].y)) --last;
            runs.add({k, first, low, high, last, lowKey, highKey});
        }
        i = beyond;
    }
}

} // namespace

bool xNeverDecreases(const Point* points, std::size_t count) {
    bool sorted = true;
    for (std::size_t i = 0; i < count; ++i) sorted &= !std::isnan(points[i].x);
    for (std::size_t i = 1; i < count; ++i) sorted &= points[i - 1].x <= points[i].x;
    return sorted;
}

void decimateToColumns(const Point* points, std::size_t count, const PlotBufferSettings& s,
                       const GraphCoordinates& c, const PixelColumns& columns, std::vector<Point>& out,
                       bool xSorted) {
    out.clear();
    const Columns m(s, c, columns);
    RunSequence runs{points, m, out};
    if (xSorted) {
        // The range is one stretch of indices; the last point before it (NaN
        // values skipped) and the first beyond it run the curve to the edges.
        auto below = [&](double limit) {
            return static_cast<std::size_t>(
                std::partition_point(points, points + count,
                                     [&](const Point& p) { return p.x + s.xOffset < limit; }) -
                points);
        };
        const std::size_t lo = below(s.rangeMin), hi = std::max(lo, below(s.rangeMax));
        std::size_t beyond = hi;
        while (beyond < count && std::isnan(points[beyond].y)) ++beyond;
        std::size_t before = lo;
        while (before > 0 && std::isnan(points[before - 1].y)) --before;
        const bool inRange =
            std::any_of(points + lo, points + hi, [](const Point& p) { return !std::isnan(p.y); });
        if (!inRange && beyond == count) return;
        if (before > 0) runs.addPoint(before - 1, m.display(points[before - 1]));
        addSortedColumns(points, lo, hi, m, runs);
        if (beyond < count) runs.addPoint(beyond, m.display(points[beyond]));
        runs.finish();
        return;
    }

    // Display values: NaN is skipped.
    auto value = [&](std::size_t i, Point& d) {
        if (std::isnan(points[i].y) || std::isnan(points[i].x)) return false;
        d = m.display(points[i]);
        return true;
    };
    // Up to the first point in range; the last point before the range starts
    // the curve at the plot area's edge.
    std::size_t i = 0, before = 0;
    bool haveBefore = false;
    Point d;
    for (;; ++i) {
        if (i == count) return;
        if (!value(i, d)) continue;
        if (d.x < s.rangeMin) {
            before = i;
            haveBefore = true;
            continue;
        }
        if (haveBefore) runs.addPoint(before, m.display(points[before]));
        runs.addPoint(i, d);
        ++i;
        break;
    }
    if (d.x < s.rangeMax) {
        for (; i < count; ++i) {
            if (!value(i, d) || d.x < s.rangeMin) [[unlikely]]
                continue;
            runs.addPoint(i, d);
            if (d.x >= s.rangeMax) [[unlikely]]
                break;
        }
    }
    runs.finish();
}

} // namespace velmora
