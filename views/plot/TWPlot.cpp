/*
 * Answers range and value queries on one series, exports a window of it as text and converts it to
 * and from a keyed archive. The queries, the export and the description read pointsToPlot(), which
 * a subclass may replace, whereas comparison and archiving use the stored points_. Interpolation,
 * data range and export rely on the points being ordered in x; the search for extremes does not. A
 * new stored field has to be added to operator==, encodeWithCoder and fromCoder alike, with the
 * same key in the last two.
 */
#include "views/plot/TWPlot.h"

#include "platform/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using platform::Point;

namespace {

// The running extreme of the counted y values, 0 when none replaced the start.
template <class Better>
double extremeInRange(const TWPlot::Points& points, double xMin, double xMax, double start, Better better) {
    // The window (0, 0) stands for the whole axis, so a window holding just x = 0 cannot be asked
    // for.
    if (xMin == 0.0 && xMax == 0.0) {
        xMin = -9.99e99;
        xMax = 9.99e99;
    }
    // The start lies beyond ordinary values, so that the first counted point replaces it: for y
    // values -3 and -1 the maximum is -1, not 0.
    double best = start;
    bool found = false;
    for (const Point& p : points) {
        // Written as a negated test so that a point whose x is NaN is skipped too. A NaN y never
        // wins the comparison below.
        if (!(p.x >= xMin && p.x <= xMax)) continue;
        if (better(p.y, best)) {
            best = p.y;
            found = true;
        }
    }
    return found ? best : 0.0;
}

} // namespace

double TWPlot::yMaxInRange(double xMin, double xMax) const {
    return extremeInRange(pointsToPlot(), xMin, xMax, -9.99e99, [](double a, double b) { return a > b; });
}

double TWPlot::yMinInRange(double xMin, double xMax) const {
    return extremeInRange(pointsToPlot(), xMin, xMax, 9.99e99, [](double a, double b) { return a < b; });
}

// Guesses an index from the position of x between the two ends, as if the points were evenly
// spaced, then walks to the pair that encloses x and interpolates. For x values 0, 1, 4, 10 and x
// = 3 the guess is int(3 * 0.3) = 0; the walk passes 0..1 and stops at 1..4, giving two thirds of
// the way from the second y to the third.
double TWPlot::yValueAtX(double x) const {
    const Points& p = pointsToPlot();
    if (p.size() < 2) return 0.0;
    const std::size_t n = p.size() - 1;
    const bool descending = p.front().x > p.back().x;
    const Point& lowEnd = descending ? p.back() : p.front();
    const Point& highEnd = descending ? p.front() : p.back();
    if (x < lowEnd.x) return lowEnd.y;
    if (x > highEnd.x) return highEnd.y;
    // First and last x equal (and x equal to them): the first point's value.
    if (highEnd.x == lowEnd.x) return p.front().y;
    double f = (x - lowEnd.x) / (highEnd.x - lowEnd.x);
    // The index counts from the front, which is the high end of a descending series.
    if (descending) f = 1.0 - f;
    f = std::clamp(f, 0.0, 1.0);
    std::size_t i = static_cast<std::size_t>(static_cast<double>(n) * f);
    // Reached at the end of the series, where there is no following point to pair with.
    if (i >= n) return p[n].y;
    if (x == p[i].x) return p[i].y;
    // True when x lies towards higher indices from the guess, whichever way the series is ordered.
    const bool up = (!descending && x > p[i].x) || (descending && x < p[i].x);
    if (up) {
        for (; i < n; ++i) {
            const double a = p[i].x, b = p[i + 1].x;
            if ((x >= std::min(a, b) && x <= std::max(a, b))) break;
        }
        if (i >= n) return p[n].y;
        const Point& A = p[i];
        const Point& B = p[i + 1];
        // Two neighbours with the same x would divide by zero, so the value of the nearer index is
        // taken.
        return A.x == B.x ? A.y : A.y + (B.y - A.y) * (x - A.x) / (B.x - A.x);
    }
    for (; i > 0; --i) {
        const double a = p[i].x, b = p[i - 1].x;
        if (x >= std::min(a, b) && x <= std::max(a, b)) break;
    }
    if (i == 0) return p[0].y;
    const Point& A = p[i];
    const Point& B = p[i - 1];
    return A.x == B.x ? A.y : A.y + (B.y - A.y) * (x - A.x) / (B.x - A.x);
}

bool TWPlot::getDataRange(double& xMin, double& xMax) const {
    const Points& p = pointsToPlot();
    if (p.empty()) return false;
    xMin = p.front().x;
    xMax = p.back().x;
    if (xMax < xMin) std::swap(xMin, xMax);
    return true;
}

// Opens the file before looking at the points. When there are points but none falls in the window,
// the result is an empty file and true.
bool TWPlot::saveProfile(double xMin, double xMax, const std::string& path, std::string* message) const {
    // Fills the message if the caller wants one and returns false, so that each failure is a
    // single return; message may be null.
    const auto fail = [&](std::string text) {
        if (message) *message = std::move(text);
        return false;
    };
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return fail(platform::format("Error opening file with path %s", path.c_str()));
    const Points& p = pointsToPlot();
    if (p.empty()) {
        std::fclose(file);
        return fail("No data points to export");
    }
    bool ok = true;
    for (const Point& q : p) {
        if (q.x < xMin) continue;
        // Stops at the first point beyond the window, which is why the points must ascend.
        if (q.x > xMax) break;
        const std::string line = platform::format("%.4f\t%10.4e\n", q.x, q.y);
        // After one failed write the remaining lines are no longer written. For x = 0.5 and y =
        // 12.3 a line holds 0.5000, a tab and 1.2300e+01.
        ok = ok && std::fwrite(line.data(), 1, line.size(), file) == line.size();
    }
    // A failed write or close is a failed export, not an empty success.
    ok = std::fflush(file) == 0 && ok;
    // The call stands before the && so that the file is closed even after an earlier failure.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) return fail(platform::format("Error writing file with path %s", path.c_str()));
    return true;
}

std::string TWPlot::description() const {
    std::string s = "TWPlot object:";
    const Points& p = pointsToPlot();
    if (p.empty()) return s;
    s += platform::format("\nTotal of %ld points:", static_cast<long>(p.size()));
    for (std::size_t i = 0; i < p.size(); ++i)
        s += platform::format("\n%5d: {%10.4f, %10.4f}", static_cast<int>(i), p[i].x, p[i].y);
    return s;
}

// Numbers are compared exactly, without tolerance. Labels compare by their own operator, which
// ignores the prepared text.
bool TWPlot::operator==(const TWPlot& o) const {
    return title_ == o.title_ && selected_ == o.selected_ && visible_ == o.visible_ && color_ == o.color_ &&
           lineStyle_ == o.lineStyle_ && markerStyle_ == o.markerStyle_ && lineWidth_ == o.lineWidth_ &&
           markerSize_ == o.markerSize_ && useShadow_ == o.useShadow_ && fillFromZero_ == o.fillFromZero_ &&
           fillFromBaseline_ == o.fillFromBaseline_ && opacity_ == o.opacity_ && points_ == o.points_ &&
           labels_ == o.labels_;
}

void TWPlot::encodeWithCoder(platform::KeyedArchiver& coder) const {
    if (title_) coder.encodeString("title", *title_);
    coder.encodeBool("selected", selected_);
    coder.encodeBool("visible", visible_);
    if (color_) coder.encodeColor("color", *color_);
    coder.encodeInteger("lineStyle", lineStyle_);
    coder.encodeInteger("markerStyle", markerStyle_);
    coder.encodeDouble("lineWidth", lineWidth_);
    coder.encodeDouble("markerSize", markerSize_);
    coder.encodeBool("useShadow", useShadow_);
    coder.encodeBool("fillFromZero", fillFromZero_);
    coder.encodeBool("fillFromBaseline", fillFromBaseline_);
    coder.encodeDouble("opacity", opacity_);
    platform::Array points;
    points.reserve(points_.size());
    // Each point becomes a two-element array, the shape that fromCoder requires.
    for (const Point& p : points_) points.push_back(platform::Value(platform::Array{platform::Value(p.x), platform::Value(p.y)}));
    coder.encodeValue("points", platform::Value(std::move(points)));
    coder.encodeObjectValues("labels", labels_);
}

namespace {

// A stored number outside the range becomes 0 instead of being cut to fit: 3000000000 reads as 0.
int decodeInt(const platform::KeyedUnarchiver& coder, const char* key) {
    const long long v = coder.decodeInteger(key);
    return v >= -2147483647LL && v <= 2147483647LL ? static_cast<int>(v) : 0;
}

} // namespace

TWPlot TWPlot::fromCoder(const platform::KeyedUnarchiver& coder) {
    // Missing keys read as zero, not as the defaults of a new series.
    TWPlot s;
    s.title_ = coder.decodeString("title");
    s.selected_ = coder.decodeBool("selected");
    s.visible_ = coder.decodeBool("visible");
    s.color_ = coder.decodeColor("color");
    s.lineStyle_ = decodeInt(coder, "lineStyle");
    s.markerStyle_ = decodeInt(coder, "markerStyle");
    s.lineWidth_ = coder.decodeDouble("lineWidth");
    s.markerSize_ = coder.decodeDouble("markerSize");
    s.useShadow_ = coder.decodeBool("useShadow");
    s.fillFromZero_ = coder.decodeBool("fillFromZero");
    s.fillFromBaseline_ = coder.decodeBool("fillFromBaseline");
    s.opacity_ = coder.decodeDouble("opacity");
    // Points are pairs of numbers; any other element is left out.
    const platform::Value* v = coder.decodeValue("points");
    if (const platform::Array* elements = v ? v->array() : nullptr) {
        for (const platform::Value& e : *elements) {
            const platform::Array* pair = e.array();
            if (!pair || pair->size() != 2) continue;
            const platform::Value& x = (*pair)[0];
            const platform::Value& y = (*pair)[1];
            if (x.isNumber() && y.isNumber()) s.points_.push_back({x.toDouble(), y.toDouble()});
        }
    }
    s.labels_ = coder.decodeObjectValues<TWPlotLabel>("labels");
    return s;
}

// The label class must be listed beside the series, because labels are archived as objects inside
// it.
platform::ArchiveClasses TWPlot::archiveClasses() {
    return {{"TWPlot",
             [](const platform::KeyedUnarchiver& coder) -> std::shared_ptr<platform::Archivable> {
                 return std::make_shared<TWPlot>(fromCoder(coder));
             }},
            TWPlotLabel::archiveClass()};
}

std::optional<TWPlot> TWPlot::fromArchivedData(const platform::Bytes& data) {
    const auto plot = platform::KeyedUnarchiver::unarchivedObject<TWPlot>(data, archiveClasses());
    if (!plot) return std::nullopt;
    return *plot;
}
