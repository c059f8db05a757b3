#include "views/graph/GraphRules.h"

#include "platform/NumberText.h"

#include <algorithm>
#include <cmath>
#include <limits>

using platform::Point;
using platform::Rect;
using platform::Size;

namespace velmora {

namespace {

// floor(log10 v) in single precision, as the tick and read-out texts take it;
// 0 for values whose logarithm is not finite.
int singleDecade(double v) {
    const float l = std::log10(static_cast<float>(v));
    if (!std::isfinite(l)) return 0;
    return static_cast<int>(std::floor(l));
}

} // namespace

Rect plotAreaForBounds(const Rect& bounds, Size zeroText, double titleRoom) {
    const double m = zeroText.width + zeroText.height + 12.0;
    const double top = std::max(titleRoom, 30.0);
    return {{bounds.origin.x + m, bounds.origin.y + m}, {bounds.size.width - m - 30.0, bounds.size.height - m - top}};
}

double axisInterval(double span, double scale) {
    if (span == 0.0 || scale == 0.0) return 1.0;
    const double e = std::floor(std::log10(std::fabs(span)));
    const double base = std::pow(10.0, e) * 0.1;
    const double axisLength = std::trunc(span * scale);
    static constexpr double kFactors[] = {1, 2, 5, 10, 20, 50};
    double best = 1.0, bestDistance = std::numeric_limits<double>::infinity();
    for (double k : kFactors) {
        const double length = base * k * scale;
        if (length > axisLength || length < 4.0) continue;
        const double distance = std::fabs(length - 100.0);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = k;
        }
    }
    return base * best;
}

double subDivide(double interval, double scale, int targetPixels) {
    if (!(interval != 0.0) || !std::isfinite(interval)) return 0.0;
    const double base = std::pow(10.0, std::floor(std::log10(std::fabs(interval))));
    static constexpr double kFactors[] = {0.1, 0.2, 0.5, 1, 2, 5, 10};
    double best = 0.0, bestDistance = std::numeric_limits<double>::infinity();
    for (double f : kFactors) {
        const double step = f * base;
        if (interval - std::floor(interval / step) * step > 0.0) continue;
        const double length = scale * step;
        if (interval * scale < length || length < 4.0) continue;
        const double distance = std::fabs(length - targetPixels);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = step;
        }
    }
    return best;
}

std::vector<double> tickValues(double lo, double limit, double interval) {
    std::vector<double> values;
    if (!(interval > 0.0) || !std::isfinite(lo) || !std::isfinite(limit)) return values;
    // A guard against intervals far below the span (a degenerate scale).
    if ((limit - lo) / interval > 100000.0) return values;
    for (double v = std::ceil(lo / interval) * interval; v < limit; v += interval) values.push_back(v);
    return values;
}

std::string xTickText(double value, double interval) {
    const int f = singleDecade(interval);
    if (f < 0) {
        const std::string format = platform::format("%%.%df", -f);
        return platform::format(format.c_str(), value);
    }
    return platform::format("%.0f", value);
}

std::string yTickText(double value, double interval, double yMaxInEffect) {
    const int e = yMaxInEffect > 0.0 ? singleDecade(yMaxInEffect) : 0;
    if (e >= 2 || e < 0) {
        const double d = std::pow(10.0, e);
        value /= d;
        interval /= d;
    }
    if (interval >= 1.0) return platform::format("%.0f", value);
    if (interval >= 0.1) return platform::format("%.1f", value);
    return platform::format("%.2f", value);
}

YAxisLabelText yAxisLabelText(const std::string& yAxisLabel, double yMax, bool logarithmic) {
    if (logarithmic) return {"Log(" + yAxisLabel + ")", ""};
    if (!(yMax > 0.0)) return {yAxisLabel, ""};
    const int c = singleDecade(yMax);
    if (c == 0 || c == 1) return {yAxisLabel, ""};
    YAxisLabelText out{yAxisLabel + " \u00D7 10", ""};
    if (c >= 2)
        out.exponent = platform::format("\u2013%d", c);
    else if (c <= -2)
        out.exponent = platform::format("%d", -c);
    return out;
}

std::string xAxisLabelText(const std::string& xAxisLabel, const std::optional<std::string>& units) {
    if (!units) return xAxisLabel;
    return xAxisLabel + " [" + *units + "]";
}

std::string cursorValueTaggedText(double y) {
    if (y == 0.0) return "0";
    const double a = std::fabs(y);
    if ((a > 0.1 && a < 100.0) || !std::isfinite(y)) return platform::format("%.3f", y);
    const int e = singleDecade(a);
    return platform::format("%.3f\u2005\u00D7\u200510<super>%d</super>", y / std::pow(10.0, e), e);
}

std::vector<double> dashPattern(int lineStyle) {
    switch (lineStyle) {
    case 2:
        return {8, 4};
    case 3:
        return {2, 2};
    case 4:
        return {8, 4, 2, 4};
    default:
        return {};
    }
}

namespace {

// The channel of a view x: whole thresholds from the plot area's left edge.
inline long long channelOf(double x, double left, double width) {
    const double c = (x - left) / width;
    const auto whole = static_cast<long long>(c);
    return whole - (c < static_cast<double>(whole) ? 1 : 0);
}

// Two doubles in one register (x and y of a view point), with a lane mask of
// the same width: the thinning test and the channel extremes below are
// selections without branches, since on noisy data whether a point is taken
// cannot be foreseen.
typedef double Pair __attribute__((vector_size(16)));
typedef long long PairMask __attribute__((vector_size(16)));

inline Pair select(PairMask m, Pair a, Pair b) { return (Pair)(((PairMask)a & m) | ((PairMask)b & ~m)); }
inline PairMask bothLanes(PairMask m) { return m | __builtin_shufflevector(m, m, 1, 0); }
inline Point point(Pair p) { return {p[0], p[1]}; }

// The points of one channel met so far: the first, lowest, highest and last
// with their order of arrival. A polyline through those covers the same
// pixels as one through all of them.
struct ChannelExtremes {
    Pair first{}, low{}, high{}, last{};
    long long lowAt = 0, highAt = 0, lastAt = 0;

    void start(Pair v) {
        first = low = high = last = v;
        lowAt = highAt = lastAt = 0;
    }
    // Adds the point where `take` is set (both lanes).
    void add(Pair v, PairMask take) {
        lastAt -= take[0];
        last = select(take, v, last);
        const Pair vy = __builtin_shufflevector(v, v, 1, 1);
        const PairMask lower = take & (PairMask)(vy < __builtin_shufflevector(low, low, 1, 1));
        const PairMask higher = take & (PairMask)(vy > __builtin_shufflevector(high, high, 1, 1));
        low = select(lower, v, low);
        high = select(higher, v, high);
        lowAt = (lastAt & lower[0]) | (lowAt & ~lower[0]);
        highAt = (lastAt & higher[0]) | (highAt & ~higher[0]);
    }
    // Appends the kept points in their order.
    void emit(std::vector<Point>& o) const {
        o.push_back(point(first));
        const bool lowFirst = lowAt <= highAt;
        const long long at[2] = {lowFirst ? lowAt : highAt, lowFirst ? highAt : lowAt};
        const Point pt[2] = {point(lowFirst ? low : high), point(lowFirst ? high : low)};
        long long previous = 0;
        for (int k = 0; k < 2; ++k) {
            if (at[k] == previous) continue;
            o.push_back(pt[k]);
            previous = at[k];
        }
        if (lastAt != previous) o.push_back(point(last));
    }
};

} // namespace

void plotBuffer(const Point* points, std::size_t count, const PlotBufferSettings& s, const GraphCoordinates& c,
                std::vector<Point>& out) {
    // Room for every point (plus the two at the edges); the buffer keeps its
    // room between drawings, so this allocates only when a pattern grows.
    out.clear();
    out.reserve(count + 2);
    std::vector<Point>& o = out;
    const double t = std::max(1.0, s.threshold);
    const double cap = 10.0 * s.yMax;
    const double left = c.graphBounds.origin.x;
    // Display values: NaN is skipped; values far above the axis are drawn at its top.
    auto value = [&](std::size_t i, Point& d) {
        const double y = points[i].y;
        if (std::isnan(y)) return false;
        const double Y = y * s.yFactor + s.yOffset;
        d = {points[i].x + s.xOffset, Y > cap ? s.yMax : Y};
        return true;
    };

    // Up to the first point in range; the last point before the range starts
    // the curve at the plot area's edge.
    std::size_t i = 0;
    bool haveBefore = false;
    Point before, d;
    for (;; ++i) {
        if (i == count) return;
        if (!value(i, d)) continue;
        if (d.x < s.rangeMin) {
            before = d;
            haveBefore = true;
            continue;
        }
        if (haveBefore) o.push_back(c.toView(before));
        o.push_back(c.toView(d));
        if (d.x >= s.rangeMax) return;
        ++i;
        break;
    }

    if (!s.thin) {
        for (; i < count; ++i) {
            if (!value(i, d) || d.x < s.rangeMin) continue;
            o.push_back(c.toView(d));
            if (d.x >= s.rangeMax) return;
        }
        return;
    }

    // On screen, the points that pass the distance test are gathered per
    // channel and only each channel's extremes are stored: noise passes the
    // test at almost every point. The test's reference is the last kept point.
    const Pair threshold = {t, t};
    const PairMask magnitude = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
    Pair reference = {0.0, 0.0};
    ChannelExtremes channel;
    bool open = false;
    double channelLow = 0.0, channelHigh = 0.0; // the open channel's edges
    for (; i < count; ++i) {
        if (!value(i, d) || d.x < s.rangeMin) [[unlikely]]
            continue;
        if (d.x >= s.rangeMax) [[unlikely]] {
            if (open) channel.emit(o);
            o.push_back(c.toView(d));
            return;
        }
        const Point p = c.toView(d);
        const Pair v = {p.x, p.y};
        const PairMask keep = bothLanes((PairMask)((Pair)((PairMask)(v - reference) & magnitude) > threshold));
        reference = select(keep, v, reference);
        const bool sameChannel = open & (p.x >= channelLow) & (p.x < channelHigh);
        if ((keep[0] != 0) & !sameChannel) [[unlikely]] {
            if (open) channel.emit(o);
            const long long k = channelOf(p.x, left, t);
            channel.start(v);
            open = true;
            channelLow = left + static_cast<double>(k) * t;
            channelHigh = left + static_cast<double>(k + 1) * t;
        } else {
            channel.add(v, keep);
        }
    }
    if (open) channel.emit(o);
}

void simplifyPath(const Point* p, std::size_t n, double threshold, std::vector<Point>& out,
                  std::vector<std::size_t>& work) {
    out.clear();
    if (n <= 2) {
        out.assign(p, p + n);
        return;
    }
    // One keep flag per point; the recursion's result is the flagged points
    // in order. The pending segments live on a stack that keeps its room
    // between calls.
    work.assign(n, 0);
    work[0] = work[n - 1] = 1;
    std::vector<std::size_t>& keep = work;
    thread_local std::vector<std::pair<std::size_t, std::size_t>> stack;
    stack.clear();
    stack.emplace_back(0, n - 1);
    while (!stack.empty()) {
        const auto [first, last] = stack.back();
        stack.pop_back();
        if (last <= first + 1) continue;
        const double ax = p[first].x, ay = p[first].y;
        const double dx = p[last].x - ax, dy = p[last].y - ay;
        const double length = std::sqrt(dx * dx + dy * dy); // view points: no overflow to guard
        // The farthest point by |cross product| (the distance times the
        // chord's length); with coincident ends every distance is 0 and the
        // first inner point leads.
        std::size_t k = first + 1;
        double farthest = 0.0;
        if (length > 0.0) {
            farthest = -1.0;
            for (std::size_t i = first + 1; i < last; ++i) {
                const double d = std::fabs((p[i].x - ax) * dy - (p[i].y - ay) * dx);
                const bool further = d > farthest;
                farthest = further ? d : farthest;
                k = further ? i : k;
            }
            farthest /= length;
        }
        if (farthest >= threshold) {
            keep[k] = 1;
            stack.emplace_back(k, last);
            stack.emplace_back(first, k);
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        if (keep[i]) out.push_back(p[i]);
}

int defaultCurveBands(int workers, int columns, bool drawingToScreen, int shadowReach) {
    const int perWorker = std::max(1, workers);
    if (drawingToScreen || columns <= 0) return perWorker;
    const int width = std::max(kExportCurveBandColumns, 4 * shadowReach);
    return std::max(perWorker, (columns + width - 1) / width);
}

std::vector<Point> simplifyPath(const std::vector<Point>& points, double threshold) {
    std::vector<Point> out;
    std::vector<std::size_t> work;
    simplifyPath(points.data(), points.size(), threshold, out, work);
    return out;
}

std::vector<Point> extractPoints(const std::vector<Point>& points, std::size_t first, std::size_t last) {
    if (points.empty() || first > last || last >= points.size()) return {};
    return {points.begin() + static_cast<std::ptrdiff_t>(first), points.begin() + static_cast<std::ptrdiff_t>(last) + 1};
}

std::vector<Point> joinPoints(const std::vector<Point>& a, const std::vector<Point>& b) {
    std::vector<Point> out(a);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

std::optional<LegendLayout> legendLayout(const Rect& plotArea, double p, const std::vector<Size>& titles,
                                         double valueWidth) {
    LegendLayout L;
    L.rowHeight = 1.75 * p;
    L.inset = (L.rowHeight - p) / 2.0;
    const double W = std::trunc(plotArea.size.width), H = std::trunc(plotArea.size.height);
    double boxHeight = 2.0 * L.inset, widest = 0.0;
    for (const Size& t : titles) {
        if (H < boxHeight + 10.0 + t.height) break;
        boxHeight += L.rowHeight;
        widest = std::max(widest, t.width);
        ++L.rows;
    }
    if (L.rows == 0) return std::nullopt;
    const double boxWidth = widest + 50.0 + valueWidth;
    const double left = W + plotArea.origin.x - boxWidth - 10.0;
    const double bottom = H + plotArea.origin.y - boxHeight - 10.0;
    if (left < plotArea.origin.x || bottom < plotArea.origin.y) return std::nullopt;
    L.box = {{left, bottom}, {boxWidth, boxHeight}};
    return L;
}

SpeechBubble speechBubble(Size text, Point point, double a, bool down, const std::optional<Rect>& inside) {
    const double f = 1.4 * text.height;
    const double W = text.width + f;
    const double r = f / 4.0, hw = 0.75 * a;
    double L = point.x - W / 2.0;
    if (inside) {
        // The top first: a balloon taller than the bounds keeps its top inside.
        const double low = down ? point.y : point.y - a - f, high = down ? point.y + a + f : point.y;
        const double ceiling = inside->origin.y + inside->size.height;
        if (high > ceiling)
            point.y -= high - ceiling;
        else if (low < inside->origin.y)
            point.y += inside->origin.y - low;
        const double right = inside->origin.x + inside->size.width;
        if (L + W > right) L = right - W;
        if (L < inside->origin.x) L = inside->origin.x;
        point.x = std::clamp(point.x, L + r + hw, std::max(L + r + hw, L + W - r - hw));
    }
    const double R = L + W;
    const double B = down ? point.y + a : point.y - a - f;
    const double T = B + f;
    SpeechBubble bubble;
    bubble.body = {{L, B}, {W, f}};
    bubble.tip = point;
    auto& o = bubble.outline;
    auto arc = [&](double cx, double cy, double from, double to) {
        constexpr int kSteps = 6;
        for (int i = 0; i <= kSteps; ++i) {
            const double t = from + (to - from) * i / kSteps;
            o.push_back({cx + r * std::cos(t), cy + r * std::sin(t)});
        }
    };
    const double pi = 3.14159265358979323846;
    o.push_back({L, B + f / 2.0});
    arc(L + r, T - r, pi, pi / 2.0); // top left
    if (!down) {
        o.push_back({point.x - hw, T});
        o.push_back({point.x, T + a});
        o.push_back({point.x + hw, T});
    }
    arc(R - r, T - r, pi / 2.0, 0.0);        // top right
    arc(R - r, B + r, 0.0, -pi / 2.0);       // bottom right
    if (down) {
        o.push_back({point.x + hw, B});
        o.push_back({point.x, B - a});
        o.push_back({point.x - hw, B});
    }
    arc(L + r, B + r, -pi / 2.0, -pi); // bottom left
    return bubble;
}

} // namespace velmora
