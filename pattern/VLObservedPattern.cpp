/*
 * Keeps a measured pattern together with the lists derived from it: smoothed points, a background
 * curve, points with the background removed, a profile resampled on the plot grid, and peaks.
 * calculateSmoothing leads on to updateBackground, which leads on to subtractBackground, and
 * pointsToPlot then picks the list to show. Lists are shared, constant and replaced whole, so a
 * reader takes one pointer and works on that; nodes and peaks, in contrast, are objects that are
 * changed in place. Points, nodes and curves are held in data positions, without xOffset, while
 * peak positions include it. Measurement errors count only for the exact point list they were set
 * with.
 */
#include "pattern/VLObservedPattern.h"

#include "core/AutoBackground.h"
#include "core/BezierBackground.h"
#include "core/Interpolation.h"
#include "core/PeakSearch.h"
#include "core/Smoothing.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/Files.h"
#include "platform/NumberText.h"
#include "platform/UserDefaults.h"
#include "services/VLAppController.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <new>

using platform::Point;

namespace {

constexpr const char* kLabelSeparator = "  \xE2\x80\xA2  "; // two blanks, a bullet, two blanks
// Serves as the factory setting and as the fallback when the settings or an archive yield no
// colour.
const platform::Color kBackgroundColor{0.0, 0.0, 0.75, 1.0};

// Takes the contents of the list and freezes them; the caller's list is spent afterwards.
VLPattern::Points shared(VLPattern::PointList&& list) {
    return std::make_shared<const VLPattern::PointList>(std::move(list));
}

// Null and empty are treated alike here, though other code keeps them apart.
bool holdsPoints(const VLPattern::Points& p) {
    return p && !p->empty();
}

// The peak search takes int. Where long is wider, a plain cast could turn 3000000000 into a
// negative number; clamped, it becomes INT_MAX.
int clampToInt(long v) {
    return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

// Lookup by bisection and ranges taken from front() and back() both rely on ascending x. Points
// with equal x may change places, since the sort is not stable.
void sortByX(VLPattern::PointList& points) {
    std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
}

} // namespace

// ---- making -------------------------------------------------------------------------------

platform::Dictionary VLObservedPattern::factoryDefaults() {
    platform::Dictionary d;
    addAppearanceDefaults(d, "ObservedPattern", "Observed Pattern");
    d["ObservedPatternMarkerStyle"] = 7;
    d["ObservedPatternMarkerSize"] = 2.0;
    d["ObservedPatternAutoSetYScale"] = true;
    d["ObservedPatternSmoothPoints"] = false;
    d["ObservedPatternSmoothingRadius"] = 3;
    d["ObservedPatternStripBackground"] = false;
    // The colour is stored as archived data and read back through colorForKey in initVariables.
    d["ObservedPatternBackgroundColor"] = platform::Value(platform::archivedColorData(kBackgroundColor));
    d["ObservedPatternBackgroundLineStyle"] = 1;
    d["ObservedPatternBackgroundLineWidth"] = 2.0;
    d["ObservedPatternBackgroundShadow"] = true;
    d["ObservedPatternNumPeakPositions"] = 20;
    d["ObservedPatternMinPeakSeparation"] = 10;
    d["ObservedPatternPeakPositionsThreshold"] = 0.1;
    d["ObservedPatternPhaseIDTolerance"] = 0.01;
    d["ObservedPatternShowLabels"] = false;
    d["ObservedPatternLabelTwoTheta"] = false;
    d["ObservedPatternLabelDSpacing"] = false;
    d["ObservedPatternLabelPhaseName"] = false;
    d["ObservedPatternLabelRelativeIntensity"] = false;
    return d;
}

// Shared by the constructors that make a new pattern; copying and decoding take these values from
// their source instead. The key names must agree with factoryDefaults.
void VLObservedPattern::initVariables() {
    setIsContainer(false);
    setIconImage(kIconImage);
    const platform::UserDefaults& d = platform::UserDefaults::standard();
    readAppearanceDefaults(d, "ObservedPattern");
    autoSetYScale_ = d.boolForKey("ObservedPatternAutoSetYScale");
    smoothData_ = d.boolForKey("ObservedPatternSmoothPoints");
    smoothingRadius_ = static_cast<long>(d.integerForKey("ObservedPatternSmoothingRadius"));
    stripBackground_ = d.boolForKey("ObservedPatternStripBackground");
    backgroundColor_ = d.colorForKey("ObservedPatternBackgroundColor").value_or(kBackgroundColor);
    backgroundLineStyle_ = static_cast<int>(d.integerForKey("ObservedPatternBackgroundLineStyle"));
    backgroundLineWidth_ = d.doubleForKey("ObservedPatternBackgroundLineWidth");
    useBackgroundShadow_ = d.boolForKey("ObservedPatternBackgroundShadow");
    numPeakPositionsRequested_ = static_cast<long>(d.integerForKey("ObservedPatternNumPeakPositions"));
    minPeakSeparation_ = static_cast<long>(d.integerForKey("ObservedPatternMinPeakSeparation"));
    peakPositionsThreshold_ = d.doubleForKey("ObservedPatternPeakPositionsThreshold");
    phaseIDTolerance_ = d.doubleForKey("ObservedPatternPhaseIDTolerance");
    showLabels_ = d.boolForKey("ObservedPatternShowLabels");
    labelTwoTheta_ = d.boolForKey("ObservedPatternLabelTwoTheta");
    labelDSpacing_ = d.boolForKey("ObservedPatternLabelDSpacing");
    labelPhaseName_ = d.boolForKey("ObservedPatternLabelPhaseName");
    labelRelativeIntensity_ = d.boolForKey("ObservedPatternLabelRelativeIntensity");
    // A new pattern starts without derived lists, and pointsToPlot falls back to the measured
    // points until they are calculated.
    smoothedPoints_.store(nullptr);
    strippedPoints_.store(nullptr);
    auxProfile_.store(nullptr);
    backgroundNodes_.store(nullptr);
    backgroundProfile_.store(nullptr);
}

VLObservedPattern::VLObservedPattern() {
    initVariables();
}

// The points are stored as given, without sorting or smoothing, so they should already ascend in
// x.
VLObservedPattern::VLObservedPattern(Points points, const std::string& title) {
    initVariables();
    setPoints(std::move(points));
    setTitle(title);
}

VLObservedPattern::VLObservedPattern(const PatternList& patterns, const VLPlotSpecs& plotSpecs) {
    initVariables();
    setPoints(pointsByAddingPatterns(patterns, plotSpecs));
    std::string title;
    // Up to three titles are joined, as in "A + B + C"; from four on the title is only a count,
    // such as "Sum of 4 patterns".
    if (patterns.size() >= 4) {
        title = platform::format("Sum of %ld patterns", static_cast<long>(patterns.size()));
    } else {
        for (const Ptr& p : patterns) {
            if (!title.empty()) title += " + ";
            title += p ? p->title() : std::string();
        }
    }
    setTitle(title);
}

VLObservedPattern::VLObservedPattern(VLPattern& a, VLPattern& b, const VLPlotSpecs& plotSpecs) {
    initVariables();
    setPoints(pointsBySubtractingPattern(a, b, plotSpecs));
    // The title names b first because a is the pattern taken away, although a comes first in the
    // argument list.
    setTitle(b.title() + " - " + a.title());
}

// The resampled profile is copied with its stamp, so the copy can go on using it. The measurement
// errors come with their reference to the point list and count for the copy only while it holds
// that same list.
VLObservedPattern::VLObservedPattern(const VLObservedPattern& o)
    : VLPattern(o), autoSetYScale_(o.autoSetYScale_), smoothData_(o.smoothData_),
      stripBackground_(o.stripBackground_), useBackgroundShadow_(o.useBackgroundShadow_),
      smoothingRadius_(o.smoothingRadius_), backgroundColor_(o.backgroundColor_),
      backgroundLineStyle_(o.backgroundLineStyle_), backgroundLineWidth_(o.backgroundLineWidth_),
      numPeakPositionsRequested_(o.numPeakPositionsRequested_), minPeakSeparation_(o.minPeakSeparation_),
      peakPositionsThreshold_(o.peakPositionsThreshold_), phaseIDTolerance_(o.phaseIDTolerance_),
      showLabels_(o.showLabels_), labelDSpacing_(o.labelDSpacing_), labelTwoTheta_(o.labelTwoTheta_),
      labelPhaseName_(o.labelPhaseName_), labelRelativeIntensity_(o.labelRelativeIntensity_),
      backgroundProfile_(o.backgroundProfile()), smoothedPoints_(o.smoothedPoints()),
      strippedPoints_(o.strippedPoints()), auxProfile_(o.auxProfile()), auxProfileStamp_(o.auxProfileStamp_),
      measurementErrors_(o.measurementErrors_.load()) {
    // Point lists are immutable and may be shared; nodes and peaks are objects
    // that their editors change, so the copy gets its own.
    if (Nodes nodes = o.backgroundNodes()) {
        NodeList copies;
        copies.reserve(nodes->size());
        for (const auto& node : *nodes)
            if (node) copies.push_back(node->copy());
        backgroundNodes_.store(std::make_shared<const NodeList>(std::move(copies)));
    }
    // Separate peaks are needed because convertAxis writes new positions into the peak objects;
    // shared ones would move in the original as well.
    if (Peaks peaks = o.peakPositions()) {
        PeakList copies;
        copies.reserve(peaks->size());
        for (const auto& peak : *peaks)
            if (peak) copies.push_back(peak->copy());
        peakPositions_.store(std::make_shared<const PeakList>(std::move(copies)));
    }
}

// The base constructor runs first, and the points it restores are needed further down, by the
// measurement errors and by the recalculation at the end.
VLObservedPattern::VLObservedPattern(const platform::KeyedUnarchiver& c) : VLPattern(c) {
    setIsContainer(false);
    autoSetYScale_ = c.decodeBool("autoSetYScale");
    smoothData_ = c.decodeBool("smoothData");
    smoothingRadius_ = static_cast<long>(c.decodeInteger("smoothingRadius"));
    stripBackground_ = c.decodeBool("stripBackground");
    NodeList nodes = c.decodeObjects<VLBackgroundNode>("backgroundNodes");
    // An empty list in the archive leaves the nodes null, as in a pattern without a drawn
    // background.
    if (!nodes.empty()) backgroundNodes_.store(std::make_shared<const NodeList>(std::move(nodes)));
    backgroundColor_ = c.decodeColor("backgroundColor").value_or(kBackgroundColor);
    backgroundLineStyle_ = static_cast<int>(c.decodeInteger("backgroundLineStyle"));
    backgroundLineWidth_ = c.decodeDouble("backgroundLineWidth");
    useBackgroundShadow_ = c.decodeBool("useBackgroundShadow");
    numPeakPositionsRequested_ = static_cast<long>(c.decodeInteger("numPeakPositionsRequested"));
    minPeakSeparation_ = static_cast<long>(c.decodeInteger("minPeakSeparation"));
    peakPositionsThreshold_ = c.decodeDouble("peakPositionsThreshold");
    phaseIDTolerance_ = c.decodeDouble("phaseIDTolerance");
    // An absent key leaves the peaks null, whereas a present one gives a list even when it holds
    // nothing.
    if (c.containsValueForKey("peakPositions"))
        peakPositions_.store(
            std::make_shared<const PeakList>(c.decodeObjects<VLPeakPosition>("peakPositions")));
    showLabels_ = c.decodeBool("showLabels");
    labelDSpacing_ = c.decodeBool("labelDSpacing");
    labelTwoTheta_ = c.decodeBool("labelTwoTheta");
    labelPhaseName_ = c.decodeBool("labelPhaseName");
    labelRelativeIntensity_ = c.decodeBool("labelRelativeIntensity");
    if (const platform::Value* v = c.decodeValue("measurementErrors"); v && v->array()) {
        std::vector<double> sigmas;
        sigmas.reserve(v->array()->size());
        // An entry that is not a number becomes 0 instead of being skipped, so that the index of
        // each error still matches its point.
        for (const platform::Value& e : *v->array()) sigmas.push_back(e.isNumber() ? e.toDouble() : 0.0);
        setMeasurementErrors(std::make_shared<const std::vector<double>>(std::move(sigmas)));
    }
    // The derived lists are not archived: rebuilt here as far as they can be
    // (a drawn curve from its nodes; an automatic one is gone).
    calculateSmoothing();
    // calculateSmoothing returns early when there is nothing to smooth and then does not reach the
    // background, hence this call of its own.
    updateBackground();
}

VLObservedPattern::~VLObservedPattern() = default;

VLPattern::Ptr VLObservedPattern::clone() const {
    return std::make_shared<VLObservedPattern>(*this);
}

platform::ArchiveClass VLObservedPattern::archiveClass() {
    return {kClassName,
            [](const platform::KeyedUnarchiver& c) { return std::make_shared<VLObservedPattern>(c); }};
}

void VLObservedPattern::encodeWithCoder(platform::KeyedArchiver& c) const {
    VLPattern::encodeWithCoder(c);
    c.encodeBool("autoSetYScale", autoSetYScale_);
    c.encodeBool("smoothData", smoothData_);
    c.encodeInteger("smoothingRadius", smoothingRadius_);
    c.encodeBool("stripBackground", stripBackground_);
    if (Nodes nodes = backgroundNodes()) c.encodeObjects("backgroundNodes", *nodes);
    c.encodeColor("backgroundColor", backgroundColor_);
    c.encodeInteger("backgroundLineStyle", backgroundLineStyle_);
    c.encodeDouble("backgroundLineWidth", backgroundLineWidth_);
    c.encodeBool("useBackgroundShadow", useBackgroundShadow_);
    c.encodeInteger("numPeakPositionsRequested", numPeakPositionsRequested_);
    c.encodeInteger("minPeakSeparation", minPeakSeparation_);
    c.encodeDouble("peakPositionsThreshold", peakPositionsThreshold_);
    c.encodeDouble("phaseIDTolerance", phaseIDTolerance_);
    if (Peaks peaks = peakPositions()) c.encodeObjects("peakPositions", *peaks);
    c.encodeBool("showLabels", showLabels_);
    c.encodeBool("labelDSpacing", labelDSpacing_);
    c.encodeBool("labelTwoTheta", labelTwoTheta_);
    c.encodeBool("labelPhaseName", labelPhaseName_);
    c.encodeBool("labelRelativeIntensity", labelRelativeIntensity_);
    // The getter returns null once the points have been replaced, so errors that no longer belong
    // to the data are not saved.
    if (Uncertainties sigmas = measurementErrors()) {
        platform::Array a;
        a.reserve(sigmas->size());
        for (double s : *sigmas) a.push_back(platform::Value(s));
        c.encodeValue("measurementErrors", platform::Value(std::move(a)));
    }
}

// Errors are tied to their point list by identity, so replacing the points makes them lapse
// without anyone clearing them. The weak reference does not keep the old list alive, and once
// expired it cannot match a new list that happens to get the same address.
VLObservedPattern::Uncertainties VLObservedPattern::measurementErrors() const {
    const std::shared_ptr<const MeasurementErrors> e = measurementErrors_.load();
    if (!e) return nullptr;
    const Points current = points();
    return current && e->points.lock() == current ? e->sigmas : nullptr;
}

void VLObservedPattern::setMeasurementErrors(Uncertainties sigmas) {
    const Points current = points();
    // The number of errors must equal the number of points: 99 errors for 100 points clear the
    // stored ones instead of being matched in part.
    if (!sigmas || !current || sigmas->size() != current->size()) {
        measurementErrors_.store(nullptr);
        return;
    }
    measurementErrors_.store(
        std::make_shared<const MeasurementErrors>(MeasurementErrors{current, std::move(sigmas)}));
}

// ---- the lists --------------------------------------------------------------------------------

void VLObservedPattern::setBackgroundNodes(Nodes nodes) {
    // A list with holes is kept without them.
    if (nodes && std::any_of(nodes->begin(), nodes->end(), [](const auto& n) { return !n; })) {
        // The given list is constant, so a new one is built. getDataRange and updateBackground use
        // the nodes without a null test and rely on this.
        NodeList whole;
        for (const auto& n : *nodes)
            if (n) whole.push_back(n);
        nodes = std::make_shared<const NodeList>(std::move(whole));
    }
    // The store is enclosed by the two announcements so that observers hear of the change. This
    // and the setters below only exchange the list; recalculating what depends on it is left to
    // the caller.
    willChangeValueForKey("backgroundNodes");
    backgroundNodes_.store(std::move(nodes));
    didChangeValueForKey("backgroundNodes");
}

void VLObservedPattern::setBackgroundProfile(Points profile) {
    willChangeValueForKey("backgroundProfile");
    backgroundProfile_.store(std::move(profile));
    didChangeValueForKey("backgroundProfile");
}

void VLObservedPattern::setSmoothedPoints(Points points) {
    willChangeValueForKey("smoothedPoints");
    smoothedPoints_.store(std::move(points));
    didChangeValueForKey("smoothedPoints");
}

void VLObservedPattern::setStrippedPoints(Points points) {
    willChangeValueForKey("strippedPoints");
    strippedPoints_.store(std::move(points));
    didChangeValueForKey("strippedPoints");
}

void VLObservedPattern::setAuxProfile(Points profile) {
    willChangeValueForKey("auxProfile");
    auxProfile_.store(std::move(profile));
    didChangeValueForKey("auxProfile");
}

void VLObservedPattern::setPeakPositions(Peaks peaks) {
    willChangeValueForKey("peakPositions");
    peakPositions_.store(std::move(peaks));
    didChangeValueForKey("peakPositions");
}

// ---- what the graph reads -------------------------------------------------------------------------

VLPattern::Points VLObservedPattern::pointsToPlot() const {
    // Stripped points come first because subtractBackground already made them from the smoothed
    // ones when smoothing was on. A switch that is on without a filled list falls through to the
    // next choice.
    if (stripBackground()) {
        Points stripped = strippedPoints();
        if (holdsPoints(stripped)) return stripped;
    }
    if (smoothData()) {
        Points smoothed = smoothedPoints();
        if (holdsPoints(smoothed)) return smoothed;
    }
    return points();
}

// x is a displayed position, so the offset is taken off before the lookup. With a scale of 2, a
// fraction of 0.5 and a yOffset of 10, a stored height of 100 gives 10 + 0.5 * 200 = 110.
double VLObservedPattern::yValueAtX(double x) const {
    Points pts = pointsToPlot();
    double y = 0.0;
    // When no value can be interpolated the answer is plain 0, without yOffset.
    if (!pts || !velmora::interpolateByBisection(pts->data(), pts->size(), x - xOffset(), &y)) return 0.0;
    return yOffset() + mixtureFraction() * (relativeScale() * y);
}

// The range is that of the list being plotted, in data positions; callers add xOffset where they
// need displayed ones.
RangeRec VLObservedPattern::rawXRange() const {
    Points pts = pointsToPlot();
    if (!holdsPoints(pts)) return {0.0, 0.0};
    return {pts->front().x, pts->back().x};
}

bool VLObservedPattern::getDataRange(double* xMin, double* xMax) const {
    if (!VLPattern::getDataRange(xMin, xMax)) return false;
    Nodes nodes = backgroundNodes();
    // Nodes can lie outside the data, and the range is widened to reach them. Only the two end
    // nodes are looked at, so the nodes must stand in order of x.
    if (nodes && !nodes->empty()) {
        *xMin = std::min(*xMin, nodes->front()->x());
        *xMax = std::max(*xMax, nodes->back()->x());
    }
    return true;
}

RangeRec VLObservedPattern::dSpacingRangeForPlot(const VLPlotSpecs& plotSpecs) const {
    const RangeRec r = rawXRange();
    // Which end has the larger d depends on the axis, so the two are ordered afterwards. With 0.0
    // as the first argument, std::max also turns a NaN into 0.
    const double a = std::max(0.0, plotSpecs.dSpacingForX(r.minimum + xOffset()));
    const double b = std::max(0.0, plotSpecs.dSpacingForX(r.maximum + xOffset()));
    return {std::min(a, b), std::max(a, b)};
}

std::string VLObservedPattern::notes() const {
    Points raw = points();
    const RangeRec r = rawXRange();
    // The count is that of the measured points, the range that of the list being plotted.
    return platform::format("%ld data points from x = %.3f to %.3f",
                            raw ? static_cast<long>(raw->size()) : 0L, r.minimum, r.maximum);
}

std::string VLObservedPattern::titleForLegend() const {
    std::string text = VLPattern::titleForLegend();
    // The suffixes need the switch and a filled list, the same test as in pointsToPlot, so the
    // legend does not claim a treatment that has nothing to show.
    if (smoothData() && holdsPoints(smoothedPoints())) text += " + smoothing";
    if (stripBackground() && holdsPoints(strippedPoints())) text += " - background";
    return text;
}

std::string VLObservedPattern::description() const {
    std::string text = "VLObservedPattern object:";
    Points raw = points();
    if (!raw) return text;
    text += platform::format("\nTotal of %ld points:", static_cast<long>(raw->size()));
    text += platform::format("\nshowLabels: %d; d: %d; tth:%d phase: %d Irel: %d", showLabels_ ? 1 : 0,
                             labelDSpacing_ ? 1 : 0, labelTwoTheta_ ? 1 : 0, labelPhaseName_ ? 1 : 0,
                             labelRelativeIntensity_ ? 1 : 0);
    int index = 0;
    for (const Point& p : *raw) text += platform::format("\n%5d: {%10.4f, %10.4f}", index++, p.x, p.y);
    return text;
}

// ---- smoothing --------------------------------------------------------------------------------------

void VLObservedPattern::calculateSmoothing() {
    // Smooths whether or not smoothData is on; that switch only decides which list is used.
    Points raw = points();
    PointList smoothed;
    if (!raw || !velmora::triangularSmoothing(raw->data(), raw->size(), smoothingRadius(), smoothed)) {
        smoothedPoints_.store(nullptr); // silently: nothing to show for it
        return;
    }
    setSmoothedPoints(shared(std::move(smoothed)));
    // The resampled profile may stem from the former smoothed points, and the stripped points are
    // made from the smoothed ones when smoothing is on, so both are renewed in turn.
    setAuxProfile(nullptr);
    updateBackground();
}

// ---- sums and mixtures ------------------------------------------------------------------------------

void VLObservedPattern::auxProfileForPlot(const VLPlotSpecs& plotSpecs) {
    // Works from the list being plotted, so smoothing and background removal carry over into sums.
    Points pts = pointsToPlot();
    if (!pts || pts->size() < 2) return;
    std::optional<PointList> grid;
    PointList buffer;
    // Both large allocations stand in this block; when memory runs out the failure is logged and
    // the previous profile stays.
    try {
        buffer.assign(pts->begin(), pts->end());
        grid = emptyProfileForPlotSpecs(plotSpecs);
    } catch (const std::bad_alloc&) {
        grid.reset();
    }
    if (!grid) {
        std::fprintf(stderr, "malloc() failed at auxProfileForPlot:\n");
        return;
    }
    const double offset = xOffset();
    // The grid is in displayed positions, so a private copy of the points is shifted by the
    // offset; the shared list is constant.
    for (Point& p : buffer) p.x += offset;
    velmora::resampleOnGrid(buffer.data(), buffer.size(), grid->data(), grid->size());
    // The stamp is written before the profile is published: an observer of auxProfile that asks
    // for it at once would otherwise compare with the old stamp.
    auxProfileStamp_ = stampFor(plotSpecs);
    setAuxProfile(shared(std::move(*grid)));
}

// Holds what the resampled positions depend on besides the data. A shift of xOffset from 0 to
// 0.02, for instance, gives a different stamp and so a new profile.
VLObservedPattern::AuxProfileStamp VLObservedPattern::stampFor(const VLPlotSpecs& plotSpecs) const {
    return {xOffset(), plotSpecs.xMinLimit(), plotSpecs.xMaxLimit(), plotSpecs.numProfilePoints()};
}

VLPattern::Points VLObservedPattern::profileForMixturePlot(const VLPlotSpecs& plotSpecs) {
    // The profile holds displayed positions on one grid: a new offset or grid
    // needs a new one.
    Points aux = auxProfile();
    // The stamp does not see a change of the points themselves; replacePoints, updateBackground
    // and convertAxis drop the profile for that reason.
    if (aux && auxProfileStamp_ == stampFor(plotSpecs)) return aux;
    auxProfileForPlot(plotSpecs);
    // May still be null, when there were fewer than two points and no profile was made before.
    return auxProfile();
}

// ---- peaks ----------------------------------------------------------------------------------------

const Point* VLObservedPattern::offsetBuffer(const PointList& shown, PointList& storage) const {
    // The result points into one of the two arguments, so both must outlive its use. With an
    // offset of 0 the shown list is used directly and storage stays as it was.
    const double offset = xOffset();
    if (offset == 0.0) return shown.data();
    storage.assign(shown.begin(), shown.end());
    for (Point& p : storage) p.x += offset;
    return storage.data();
}

std::optional<VLPattern::PointList> VLObservedPattern::peakPoints() const {
    Points pts = pointsToPlot();
    // A peak needs a neighbour on either side, so three points are the least that make sense.
    if (!pts || pts->size() <= 2) return std::nullopt;
    PointList buffer(pts->begin(), pts->end());
    const double offset = xOffset();
    for (Point& p : buffer) p.x += offset;
    return buffer;
}

std::optional<VLObservedPattern::PeakList>
VLObservedPattern::findPeakPositionsWithPlotSpecs(const VLPlotSpecs& plotSpecs) const {
    // The displayed points with the offset (peakPoints), without a copy when there is none.
    Points shown = pointsToPlot();
    // Too few points give no result at all, while a search that finds nothing gives an empty list;
    // callers can tell the two apart. The local pointer keeps the shown list alive while the
    // search reads its buffer.
    if (!shown || shown->size() <= 2) return std::nullopt;
    PointList storage;
    const Point* buffer = offsetBuffer(*shown, storage);
    const velmora::Instrument instrument = plotSpecs.instrument();
    const int n = static_cast<int>(std::min<std::size_t>(shown->size(), INT_MAX));
    std::optional<std::vector<PeakCandidateRec>> candidates = findPeakCandidates(
        buffer, n, clampToInt(numPeakPositionsRequested()), clampToInt(minPeakSeparation()));
    PeakList found;
    if (!candidates) return found;

    found.reserve(candidates->size());
    double largest = 0.0;
    for (const PeakCandidateRec& c : *candidates) {
        auto peak = std::make_shared<VLPeakPosition>();
        // The candidate's own top and height are the starting values and stand if the fit fails.
        double x = c.peakPoint->x, y = c.height;
        VLDynamicMatrix fit = fitPseudoVoigtPeak(c);
        double x0, intensity, background, width, eta;
        if (fit && getPeakFitResult(fit.get(), &x0, &intensity, &background, &width, &eta)) {
            x = x0;
            // The height counts from the fitted background: a curve of 150 at its centre over a
            // background of 20 gives 130.
            y = pseudoVoigtPeakValue(fit.get(), x0) - background;
        }
        peak->setX(x);
        peak->setY(y);
        largest = std::max(largest, y);
        found.push_back(std::move(peak));
    }
    // Without a positive height no peak has a relative intensity to report.
    PeakList reported;
    // Dividing by largest needs a positive height; the negated test also refuses NaN.
    if (!(largest > 0.0)) return reported;
    const double threshold = peakPositionsThreshold();
    for (const auto& peak : found) {
        // Relative heights can be set only now, when the largest is known. With heights 200 and 10
        // the second gets 0.05 and is left out at a threshold of 0.1; a peak exactly on the
        // threshold is left out too.
        peak->setRelativeIntensity(peak->y() / largest);
        // x already contains the pattern's offset, so it goes to the instrument as it is.
        peak->setDSpacing(instrument.dSpacingForX(peak->x()));
        if (peak->relativeIntensity() > threshold) reported.push_back(peak);
    }
    return reported;
}

// Writes one line for each included peak, the d-spacing and the relative intensity in percent:
// 3.1355 and 0.253 become "3.1355    25.3".
bool VLObservedPattern::writePeakPositionsToURL(const std::string& path, std::string* error) const {
    std::string text;
    if (Peaks peaks = peakPositions()) {
        for (const auto& peak : *peaks)
            if (peak && peak->include())
                text +=
                    platform::format("%.4f    %.1f\n", peak->dSpacing(), peak->relativeIntensity() * 100.0);
    }
    // An empty text means that no peak is included; the method reports this and writes no file.
    // The error pointer may be null.
    if (text.empty()) {
        if (error) *error = "No peak positions to export";
        return false;
    }
    if (!platform::writeFileAtomically(path, text)) {
        if (error) *error = platform::format("Error opening file with path %s", path.c_str());
        return false;
    }
    return true;
}

std::vector<VLPatternLabel> VLObservedPattern::labelsInRange(double xMin, double xMax) {
    std::vector<VLPatternLabel> labels;
    Peaks peaks = peakPositions();
    // Null peaks, an empty list and labels switched off lead to the same empty answer.
    if (!showLabels() || !peaks || peaks->empty()) return labels;
    // Peak positions are displayed positions, as is the range.
    for (const auto& peak : *peaks)
        if (peak && peak->include() && peak->x() >= xMin && peak->x() <= xMax)
            labels.push_back(labelForPeakPosition(*peak));
    return labels;
}

VLPatternLabel VLObservedPattern::labelForPeakPosition(const VLPeakPosition& peak) const {
    VLPatternLabel label;
    // The peak's displayed position is passed on unchanged, since yValueAtX takes off the offset
    // itself. The label thus follows the list being plotted, not the height found by the search.
    label.setPt({peak.x(), yValueAtX(peak.x())});
    label.setIntensity(peak.relativeIntensity());
    label.setText(labelStringForPeakPosition(peak, labelPhaseName(), labelDSpacing(), labelTwoTheta(),
                                             labelRelativeIntensity()));
    label.setShowArrowhead(showLabelArrowhead());
    label.setUseOutline(showLabelOutline());
    label.setUseFrame(showLabelFrame());
    label.setUseShadow(showLabelShadow());
    label.setRotateText(rotateLabels());
    label.setAlignment(labelAlignment());
    label.setColor(labelColor());
    return label;
}

std::string VLObservedPattern::labelStringForPeakPosition(const VLPeakPosition& peak, bool includePhaseName,
                                                          bool includeDSpacing, bool includeTwoTheta,
                                                          bool includeRelativeIntensity) const {
    std::string text = includePhaseName ? title() : std::string();
    auto append = [&text](const std::string& part) {
        // The separator is added only after existing text, so a label without phase name, or with
        // an empty title, does not begin with a bullet.
        if (!text.empty()) text += kLabelSeparator;
        text += part;
    };
    if (includeDSpacing) append(peak.labelWithDSpacing());
    if (includeTwoTheta) append(peak.labelWithTwoTheta());
    if (includeRelativeIntensity) append(peak.labelWithRelativeIntensity());
    return text;
}

// ---- editing the data -------------------------------------------------------------------------------

void VLObservedPattern::replacePoints(Points replacement) {
    // The three derived lists below belong to the former points and go with them; nodes,
    // background curve and peaks stay. Nothing is recalculated here, and until that is done
    // pointsToPlot shows the new points.
    setPoints(nullptr);
    setPoints(std::move(replacement));
    setAuxProfile(nullptr);
    setSmoothedPoints(nullptr);
    setStrippedPoints(nullptr);
}

void VLObservedPattern::scaleXAxisWithFactor(double factor) {
    // A negative factor would reverse the order of the points and 0 would put them all in one
    // place; the negated comparison also stops NaN.
    if (!(factor > 0.0) || !std::isfinite(factor)) return;
    Points raw = points();
    Points scaled;
    if (raw) {
        PointList list(raw->begin(), raw->end());
        for (Point& p : list) p.x *= factor;
        scaled = shared(std::move(list));
    }
    // The points keep their order: their uncertainties stay theirs.
    const Uncertainties sigmas = measurementErrors();
    replacePoints(std::move(scaled));
    // The errors had to be fetched before replacePoints, after which the getter no longer
    // recognises them. Setting them again ties them to the new list, which has the same length.
    setMeasurementErrors(sigmas);
}

// Removes the points from xMin to xMax, both ends included, in data positions: of points at 1, 2,
// 3 and 4, a range of 2 to 3 leaves 1 and 4. Measurement errors lapse, since they were tied to the
// former list.
void VLObservedPattern::clearDataFromXMin(double xMin, double xMax) {
    if (!(xMin < xMax)) return;
    Points raw = points();
    Points kept;
    if (raw) {
        PointList list;
        list.reserve(raw->size());
        for (const Point& p : *raw)
            if (p.x < xMin || p.x > xMax) list.push_back(p);
        kept = shared(std::move(list));
    }
    replacePoints(std::move(kept));
}

bool VLObservedPattern::canConvertAxis(const VLPlotSpecs& plotSpecs) const {
    const velmora::Instrument in = plotSpecs.instrument();
    // Some axes need a constant of the instrument: an angle needs the wavelength, time of flight
    // and energy need their factor to be finite and not 0. The three axes based on d alone need
    // none.
    switch (in.axisType) {
    case VLAxisType::TwoTheta:
        return in.wavelength() > 0.0 && std::isfinite(in.wavelength());
    case VLAxisType::DSpacing:
    case VLAxisType::InverseDSpacing:
    case VLAxisType::Q:
        return true;
    case VLAxisType::TimeOfFlight:
        return in.dSpacingToTOF != 0.0 && std::isfinite(in.dSpacingToTOF);
    case VLAxisType::Energy:
        return in.invDSpacingToEnergy != 0.0 && std::isfinite(in.invDSpacingToEnergy);
    default:
        return false;
    }
}

bool VLObservedPattern::convertPointToDSpacing(Point& point, const VLPlotSpecs& plotSpecs) const {
    if (!canConvertAxis(plotSpecs)) return false;
    const velmora::Instrument in = plotSpecs.instrument();
    // The offset is included, so the result stands for the displayed position. On failure the
    // point is left untouched.
    const std::optional<double> d = in.definedDSpacingForX(point.x + xOffset(), in.axisType);
    if (!d) return false;
    point.x = *d;
    return true;
}

VLPattern::PointList VLObservedPattern::convertPointsToDSpacings(const PointList& points,
                                                                 const VLPlotSpecs& plotSpecs) const {
    PointList out;
    if (!canConvertAxis(plotSpecs)) return out;
    const velmora::Instrument in = plotSpecs.instrument();
    const double offset = xOffset();
    out.reserve(points.size());
    // Points without a defined d-spacing are left out, so the result can be shorter than the
    // input; convertAxis counts the difference.
    for (const Point& p : points)
        if (const std::optional<double> d = in.definedDSpacingForX(p.x + offset, in.axisType))
            out.push_back({*d, p.y});
    // d falls as the angle grows, so the converted points of such an axis come out in reverse and
    // must be sorted again.
    sortByX(out);
    return out;
}

VLPattern::PointList VLObservedPattern::convertPointsFromDSpacings(const PointList& points,
                                                                   const VLPlotSpecs& plotSpecs) const {
    PointList out;
    if (!canConvertAxis(plotSpecs)) return out;
    const velmora::Instrument in = plotSpecs.instrument();
    out.reserve(points.size());
    // No offset is added on the way back, because convertToDSpacingsForPlotSpecs has worked it
    // into the positions and set it to 0.
    for (const Point& p : points)
        if (const std::optional<double> x = in.definedXForDSpacing(p.x, in.axisType))
            out.push_back({*x, p.y});
    sortByX(out);
    return out;
}

VLPattern::PointList VLObservedPattern::arrayInAscendingOrderFromPoints(PointList& points) {
    // Sorts the caller's own list and returns a copy of it.
    sortByX(points);
    return points;
}

VLPattern::Points VLObservedPattern::converted(const Points& list,
                                               const std::function<PointList(const PointList&)>& convert) {
    // A list that is absent stays absent and does not become an empty one.
    return list ? shared(convert(*list)) : nullptr;
}

void VLObservedPattern::convertToDSpacingsForPlotSpecs(const VLPlotSpecs& plotSpecs) {
    // The axis is checked before anything is touched.
    if (!canConvertAxis(plotSpecs)) return;
    const velmora::Instrument in = plotSpecs.instrument();
    // Points get their offset inside convertPointsToDSpacings, whereas peak positions contain it
    // already and are converted directly.
    convertAxis([&](const PointList& l) { return convertPointsToDSpacings(l, plotSpecs); },
                [&](double x) { return in.definedDSpacingForX(x, in.axisType); }, "no d-spacing");
    // Must come last: the conversion reads xOffset for each list, and from here on the offset is
    // contained in the positions.
    setXOffset(0.0);
}

void VLObservedPattern::convertFromDSpacingsForPlotSpecs(const VLPlotSpecs& plotSpecs) {
    if (!canConvertAxis(plotSpecs)) return;
    // The axis type in these plot settings is the one to convert to, not the one the data come
    // from.
    const velmora::Instrument in = plotSpecs.instrument();
    convertAxis([&](const PointList& l) { return convertPointsFromDSpacings(l, plotSpecs); },
                [&](double d) { return in.definedXForDSpacing(d, in.axisType); },
                "no position on the new x axis");
}

void VLObservedPattern::convertAxis(const std::function<PointList(const PointList&)>& convert,
                                    const std::function<std::optional<double>(double)>& convertPeak,
                                    const char* why) {
    std::size_t pointsLeftOut = 0, peaksLeftOut = 0;
    if (Points raw = points()) {
        Points done = converted(raw, convert);
        // Positions that the new axis cannot express are missing from the converted list. The new
        // list also ends the validity of the measurement errors, which were tied to the old one.
        pointsLeftOut = raw->size() - done->size();
        setPoints(std::move(done));
    }
    // The resampled profile belongs to the old grid: it is made again on the new one.
    if (auxProfile()) setAuxProfile(nullptr);
    // The derived lists are converted like the data instead of being recalculated, so they keep
    // their shape on the new axis.
    if (Points smoothed = smoothedPoints()) setSmoothedPoints(converted(smoothed, convert));
    if (Points stripped = strippedPoints()) setStrippedPoints(converted(stripped, convert));
    // An automatic curve is a list of points like the data and goes with them;
    // a drawn curve is made again from its nodes.
    Nodes nodes = backgroundNodes();
    if (Points profile = backgroundProfile(); profile && (!nodes || nodes->empty()))
        setBackgroundProfile(converted(profile, convert));
    if (Peaks peaks = peakPositions()) {
        PeakList kept;
        kept.reserve(peaks->size());
        for (const auto& peak : *peaks) {
            if (!peak) continue;
            // The peak object itself receives the new position, so anyone else holding it sees the
            // change. One that cannot be converted keeps its old value and leaves the list.
            if (const std::optional<double> x = convertPeak(peak->x())) {
                peak->setX(*x);
                kept.push_back(peak);
            } else {
                ++peaksLeftOut;
            }
        }
        // The list is exchanged only when a peak dropped out; otherwise it already holds the
        // altered peaks.
        if (peaksLeftOut > 0) setPeakPositions(std::make_shared<const PeakList>(std::move(kept)));
    }
    if (pointsLeftOut > 0 || peaksLeftOut > 0) {
        auto counted = [](std::size_t n, const char* one, const char* many) {
            return platform::format("%ld %s", static_cast<long>(n), n == 1 ? one : many);
        };
        std::string what;
        if (pointsLeftOut > 0) what = counted(pointsLeftOut, "point", "points");
        if (peaksLeftOut > 0) what += (what.empty() ? "" : " and ") + counted(peaksLeftOut, "peak", "peaks");
        const bool one = pointsLeftOut + peaksLeftOut == 1;
        // With three points and one peak the text reads: 3 points and 1 peak of the pattern "A"
        // have no d-spacing and were left out. A single loss switches to "has" and "was".
        VLAppController::writeToLog(platform::format("%s of the pattern \"%s\" %s %s and %s left out.", what.c_str(),
                                                     title().c_str(), one ? "has" : "have", why,
                                                     one ? "was" : "were"));
    }
}

// Puts a usable number in place of a missing one and returns whether the key was handled. The
// values differ in part from the factory settings: 10 peaks instead of 20, a separation of 1
// instead of 10.
bool VLObservedPattern::setNilValueForKey(const std::string& key) {
    if (key == "numPeakPositionsRequested") {
        setNumPeakPositionsRequested(10);
        return true;
    }
    if (key == "peakPositionsThreshold") {
        setPeakPositionsThreshold(0.1);
        return true;
    }
    if (key == "minPeakSeparation") {
        setMinPeakSeparation(1);
        return true;
    }
    return false;
}

// ---- background -------------------------------------------------------------------------------------

void VLObservedPattern::addBackgroundWithNodes(long count) {
    Points raw = points();
    // The step divides by count - 1, so at least two nodes are needed.
    if (!raw || count < 2 || raw->size() < 2) return;
    const double first = raw->front().x, last = raw->back().x;
    if (first == last) return;
    const double start = std::max(0.0, first);
    const double length = last - start;
    // Data that lie wholly at x ≤ 0 leave no room for a curve from 0.
    if (!(length > 0.0) || !std::isfinite(length)) return;
    // For data from 10 to 110 and five nodes the length is 100 and the step 25: nodes at 10, 35,
    // 60, 85 and 110, each with radius 10.
    const double step = length / static_cast<double>(count - 1);
    const double radius = 0.1 * length;
    double lowest = raw->front().y;
    for (const Point& p : *raw) lowest = std::min(lowest, p.y);
    // The nodes start as a level line at the lowest measured height, though not below 0.
    const double y = std::max(0.0, lowest);
    NodeList nodes;
    nodes.reserve(static_cast<std::size_t>(count));
    double x = start;
    for (long k = 0; k < count; ++k) {
        nodes.push_back(std::make_shared<VLBackgroundNode>(Point{x, y}, radius));
        x += step;
    }
    setBackgroundNodes(std::make_shared<const NodeList>(std::move(nodes)));
    // Storing the nodes does not draw the curve; this call samples it and subtracts it.
    updateBackground();
}

void VLObservedPattern::addBackgroundNode() {
    Nodes nodes = backgroundNodes();
    if (!nodes || nodes->empty() || !backgroundProfile()) return;
    // Only the pointers are copied: moving a node further down changes the object that the stored
    // list also holds.
    NodeList list = *nodes;
    const std::size_t c = list.size();
    const double radius = 0.1 * (list.back()->x() - list.front()->x());
    // The value c stands for no selection. The first selected node wins, and a single node is not
    // examined.
    std::size_t selected = c;
    if (c >= 2) {
        for (std::size_t i = 0; i < c; ++i) {
            if (list[i]->hasSelection()) {
                selected = i;
                break;
            }
        }
    }
    auto midpoint = [&](std::size_t i) {
        const Point a = list[i]->anchorPoint(), b = list[i + 1]->anchorPoint();
        return Point{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
    };
    if (selected == c) {
        // Room at the end: nodes spaced L/(c − 1) apart move to L/c apart.
        const double firstX = list.front()->x();
        const Point former = list.back()->anchorPoint();
        if (c >= 2) {
            const double length = former.x - firstX;
            // Five nodes over a length of 100 stand 25 apart and are to stand 20 apart, so the
            // shift is 5 per step. Nodes at 10, 35, 60, 85 and 110 move to 10, 30, 50, 70 and 90,
            // and the new node takes 110.
            const double shift = length / static_cast<double>(c - 1) - length / static_cast<double>(c);
            for (std::size_t i = 1; i < c; ++i) {
                const Point a = list[i]->anchorPoint();
                const double moved = a.x - static_cast<double>(i) * shift;
                // Unevenly placed nodes could be carried past the first one; such a node stays
                // where it is.
                if (moved > firstX) list[i]->moveAnchorToPoint({moved, a.y});
            }
        }
        list.push_back(std::make_shared<VLBackgroundNode>(former, radius));
    } else if (selected + 1 < c) {
        // The new node goes halfway between the selected node and its right neighbour.
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(selected) + 1,
                    std::make_shared<VLBackgroundNode>(midpoint(selected), radius));
    } else {
        // The last node has no right neighbour, so the new one goes halfway between the last two
        // and the last node stays at the end.
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(c) - 1,
                    std::make_shared<VLBackgroundNode>(midpoint(c - 2), radius));
    }
    setBackgroundNodes(std::make_shared<const NodeList>(std::move(list)));
    updateBackground();
}

void VLObservedPattern::removeBackgroundNode() {
    Nodes nodes = backgroundNodes();
    if (!nodes || nodes->empty()) return;
    NodeList rest;
    for (const auto& node : *nodes)
        if (node && !node->hasSelection()) rest.push_back(node);
    // A curve takes at least two nodes. When fewer remain, the whole background goes, including
    // the stripped points and the switch.
    if (rest.size() > 1) {
        setBackgroundNodes(std::make_shared<const NodeList>(std::move(rest)));
        updateBackground();
    } else {
        clearBackground();
    }
}

void VLObservedPattern::deselectBackground() {
    if (Nodes nodes = backgroundNodes())
        for (const auto& node : *nodes)
            if (node) node->clearSelection();
}

// Besides the nodes and the curve, the stripped points and their switch must go, or pointsToPlot
// would go on showing data without the removed background.
void VLObservedPattern::clearBackground() {
    setBackgroundNodes(nullptr);
    setBackgroundProfile(nullptr);
    setStrippedPoints(nullptr);
    setStripBackground(false);
}

void VLObservedPattern::updateBackground() {
    Nodes nodes = backgroundNodes();
    // With fewer than two nodes the present curve is left alone, which keeps an automatic one; the
    // subtraction below serves both kinds.
    if (nodes && nodes->size() >= 2) {
        std::vector<velmora::BezierNodePoints> chain;
        chain.reserve(nodes->size());
        for (const auto& node : *nodes)
            chain.push_back({node->anchorPoint(), node->leftPoint(), node->rightPoint()});
        setBackgroundProfile(shared(velmora::sampleBezierBackground(chain.data(), chain.size())));
    }
    subtractBackground();
    // The resampled profile may have been made from the former stripped points.
    setAuxProfile(nullptr);
}

void VLObservedPattern::autoCalculateBackground() {
    // Clearing comes first for two reasons: pointsToPlot must not deliver points already stripped
    // of the old background, and leftover nodes would make subtractBackground treat the new curve
    // as a drawn one.
    clearBackground();
    // The displayed points with the offset (peakPoints), without a copy when there is none.
    Points shown = pointsToPlot();
    // The calculation takes its count as int, hence the upper limit.
    if (shown && shown->size() > 2 && shown->size() <= INT_MAX) {
        PointList storage;
        const Point* buffer = offsetBuffer(*shown, storage);
        velmora::AutoBackgroundReport report;
        std::optional<PointList> curve =
            autoBackgroundFromPoints(buffer, static_cast<int>(shown->size()), &report);
        if (report.outcome == velmora::AutoBackgroundOutcome::NotFinite)
            VLAppController::writeToLog(platform::format(
                "No automatic background for the pattern \"%s\": its data hold values that are not finite.",
                title().c_str()));
        if (curve) {
            // Held in data positions, like a drawn curve.
            for (std::size_t i = 0; i < curve->size(); ++i) (*curve)[i].x = (*shown)[i].x;
            setBackgroundProfile(shared(std::move(*curve)));
        }
    }
    // Only the curve is made here; stripped points do not exist until subtractBackground runs.
    setStripBackground(false);
}

void VLObservedPattern::subtractBackground() {
    Points profile = backgroundProfile();
    // Without a curve the present stripped points are left as they are.
    if (!holdsPoints(profile)) return;
    Points smoothed = smoothedPoints();
    // Subtracts from the same kind of list that pointsToPlot shows without stripping, and does so
    // whether or not stripBackground is on.
    Points source = smoothData() && holdsPoints(smoothed) ? smoothed : points();
    PointList stripped(source ? source->size() : 0);
    if (source && !source->empty()) {
        Nodes nodes = backgroundNodes();
        if (nodes && !nodes->empty()) {
            if (nodes->size() >= 2) {
                velmora::subtractBezierBackground(profile->data(), profile->size(), nodes->front()->x(),
                                                  nodes->back()->x(), source->data(), source->size(),
                                                  stripped.data());
            } else {
                // A single node spans no curve, so the data pass through unchanged.
                std::copy(source->begin(), source->end(), stripped.begin());
            }
        } else {
            // An automatic curve is interpolated at each point's x: the lists
            // need not line up once smoothing was switched since it was made.
            velmora::subtractCurveAtX(profile->data(), profile->size(), source->data(), source->size(),
                                      stripped.data());
        }
    }
    // Without source points this stores an empty list, which pointsToPlot passes over.
    setStrippedPoints(shared(std::move(stripped)));
}

// Answers for a drawn curve only, with x in data positions like the nodes; with an automatic
// background, or none, the result is 0.
double VLObservedPattern::backgroundValueAtX(double x) const {
    Nodes nodes = backgroundNodes();
    Points profile = backgroundProfile();
    if (!nodes || nodes->size() < 2 || !profile) return 0.0;
    return velmora::bezierBackgroundValueAtX(profile->data(), profile->size(), nodes->front()->x(),
                                             nodes->back()->x(), x);
}
