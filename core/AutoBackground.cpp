#include "core/AutoBackground.h"

#include "core/CubicSpline.h"
#include "core/Smoothing.h"

#include <algorithm>
#include <cmath>
#include <new>

using platform::Point;
using velmora::AutoBackgroundOutcome;
using velmora::AutoBackgroundReport;

namespace {

struct Node {
    double x, y;
};

// The filter's value and slope at filtered index i (centred on point i + 4),
// computed where the scan asks for them: the scan visits few points twice,
// and no buffer of the data's size is needed.
struct Filter {
    const Point* points;
    double step;
    velmora::SmoothedSlope operator[](int i) const { return velmora::savitzkyGolay9Window(points + i, step); }
};

// The nodes of the scan over the m filtered values with the flatness test
// `flat(i)`; node 0 is (x[0], firstY).
template <class Flat>
void scanNodes(const Point* points, const Filter& f, int m, int window, int nodeLimit, double firstY,
               Flat flat, std::vector<Node>& nodes) {
    nodes.clear();
    nodes.push_back({points[0].x, firstY});
    double cy = f[0].value;
    int i = window;
    while (i < m - window) {
        // One window of W + 1 points: its first point qualifies by being flat,
        // every later one by being flat and lower than the candidate so far.
        int chosen = -1;
        for (int j = 0; j <= window; ++j) {
            const int k = i + j;
            const velmora::SmoothedSlope v = f[k];
            if (flat(v) && (j == 0 || v.value < cy)) {
                cy = v.value;
                chosen = k;
            }
        }
        if (chosen >= 0) {
            nodes.push_back({points[chosen + 4].x, cy});
            if (static_cast<int>(nodes.size()) >= nodeLimit - 1) break;
            i = chosen + window + 1;
            continue;
        }
        // The window failed, so the next one (one point on) fails as well
        // unless its first point is flat or its new last point qualifies: the
        // points in between were judged against the same candidate already.
        ++i;
        while (i < m - window && !flat(f[i])) {
            const velmora::SmoothedSlope last = f[i + window];
            if (flat(last) && last.value < cy) break;
            ++i;
        }
    }
}

// Keeps the nodes whose x strictly ascends; the last node (the data's end)
// replaces a scanned node at the same x.
void keepAscending(std::vector<Node>& nodes) {
    std::vector<Node> kept;
    kept.reserve(nodes.size());
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        if (kept.empty() || nodes[k].x > kept.back().x) {
            kept.push_back(nodes[k]);
        } else if (k + 1 == nodes.size() && kept.size() > 1) {
            kept.back() = nodes[k];
        }
    }
    nodes.swap(kept);
}

std::optional<std::vector<Point>> refuse(AutoBackgroundReport* report, AutoBackgroundOutcome why) {
    if (report) report->outcome = why;
    return std::nullopt;
}

} // namespace

std::optional<std::vector<Point>> autoBackgroundFromPoints(const Point* points, int n,
                                                           AutoBackgroundReport* report) {
    if (report) *report = {};
    if (!points || n < 100) return refuse(report, AutoBackgroundOutcome::TooFewPoints);
    const int window = static_cast<int>(n * 0.025);
    const int nodeLimit = window > 0 ? n / window : 0;
    if (report) {
        report->window = window;
        report->nodeLimit = nodeLimit;
    }
    if (window < 5 || nodeLimit < 4) return refuse(report, AutoBackgroundOutcome::WindowTooSmall);
    // A value that is not finite would reach the nodes or the stripped data.
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y))
            return refuse(report, AutoBackgroundOutcome::NotFinite);
    const double h = (points[n - 1].x - points[0].x) / n;
    if (!(h > 0.0) || !std::isfinite(h)) return refuse(report, AutoBackgroundOutcome::NoStep);

    try {
        const int m = n - 9;
        const Filter f{points, h};
        double steepest = 0.0;
        for (int i = 0; i < m; ++i) steepest = std::max(steepest, std::fabs(f[i].slope));
        // Finite data can still overflow the filter.
        if (!std::isfinite(steepest)) return refuse(report, AutoBackgroundOutcome::NotFinite);

        // The ends: the window's quadratic at the first and at the last point.
        double firstY = 0.0, lastY = 0.0;
        for (int k = 0; k < velmora::kSavitzkyGolayWindow; ++k) {
            firstY += velmora::kSavitzkyGolayFirstPoint[k] * points[k].y;
            lastY += velmora::kSavitzkyGolayLastPoint[k] * points[n - 9 + k].y;
        }
        firstY /= velmora::kSavitzkyGolayEndNorm;
        lastY /= velmora::kSavitzkyGolayEndNorm;

        std::vector<Node> nodes;
        nodes.reserve(static_cast<std::size_t>(nodeLimit) + 1);
        const double threshold = 0.1 * steepest;
        using velmora::SmoothedSlope;
        scanNodes(
            points, f, m, window, nodeLimit, firstY,
            [threshold](const SmoothedSlope& v) { return std::fabs(v.slope) < threshold; }, nodes);
        bool detrended = false;
        if (nodes.size() + 1 < 4) {
            // No flat stretch against the steepest slope: measure the slopes
            // against the chord instead. On a straight line they all vanish
            // to rounding, and every point is flat.
            const double chord = (f[m - 1].value - f[0].value) / (m - 1) / h;
            double spread = 0.0;
            for (int i = 0; i < m; ++i) spread = std::max(spread, std::fabs(f[i].slope - chord));
            detrended = true;
            if (spread <= 1e-9 * steepest) {
                scanNodes(
                    points, f, m, window, nodeLimit, firstY, [](const SmoothedSlope&) { return true; },
                    nodes);
            } else {
                const double t2 = 0.1 * spread;
                scanNodes(
                    points, f, m, window, nodeLimit, firstY,
                    [chord, t2](const SmoothedSlope& v) { return std::fabs(v.slope - chord) < t2; }, nodes);
            }
        }
        nodes.push_back({points[n - 1].x, lastY});
        keepAscending(nodes);
        if (report) {
            report->nodes = static_cast<int>(nodes.size());
            report->detrended = detrended;
        }
        if (nodes.size() < 4) return refuse(report, AutoBackgroundOutcome::TooFewNodes);

        std::vector<double> kx(nodes.size()), ky(nodes.size());
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            kx[k] = nodes[k].x;
            ky[k] = nodes[k].y;
        }
        velmora::NaturalCubicSpline spline;
        if (!velmora::makeNaturalCubicSpline(kx.data(), ky.data(), kx.size(), spline))
            return refuse(report, AutoBackgroundOutcome::NotFinite);
        std::vector<Point> background(static_cast<std::size_t>(n));
        velmora::evaluateSplineAscending(spline, points, static_cast<std::size_t>(n), background.data());
        for (const Point& p : background)
            if (!std::isfinite(p.y)) return refuse(report, AutoBackgroundOutcome::NotFinite);
        if (report) report->outcome = AutoBackgroundOutcome::Made;
        return background;
    } catch (const std::bad_alloc&) {
        return refuse(report, AutoBackgroundOutcome::NoMemory);
    }
}
