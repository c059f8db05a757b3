#include "pattern/VLPattern.h"

#include "crystal/VLCrystal.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLMixturePattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/ColorRoutines.h"
#include "platform/Files.h"
#include "platform/NumberText.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <strings.h>

using platform::Point;
using platform::Value;

namespace {

Value pointsValue(const VLPattern::PointList& points) {
    platform::Array a;
    a.reserve(points.size());
    for (const Point& p : points) a.push_back(Value(platform::Array{Value(p.x), Value(p.y)}));
    return Value(std::move(a));
}

// Only a list of (x, y) number pairs is accepted; anything else gives none.
VLPattern::Points pointsFromValue(const Value* v) {
    if (!v || !v->array()) return nullptr;
    auto points = std::make_shared<VLPattern::PointList>();
    points->reserve(v->array()->size());
    for (const Value& e : *v->array()) {
        const platform::Array* pair = e.array();
        if (!pair || pair->size() != 2 || !(*pair)[0].isNumber() || !(*pair)[1].isNumber()) return nullptr;
        points->push_back({(*pair)[0].toDouble(), (*pair)[1].toDouble()});
    }
    return points;
}

int compareNumbers(double a, double b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

// ---- making -------------------------------------------------------------------------------

void VLPattern::addAppearanceDefaults(platform::Dictionary& d, const std::string& prefix,
                                      const std::string& title) {
    d[prefix + "Title"] = title;
    d[prefix + "LineStyle"] = 1;
    d[prefix + "MarkerStyle"] = 0;
    d[prefix + "LineWidth"] = 1.0;
    d[prefix + "MarkerSize"] = 4.0;
    d[prefix + "UseShadow"] = false;
}

void VLPattern::readAppearanceDefaults(const platform::UserDefaults& d, const std::string& prefix) {
    platform::PrefixedKey key(prefix);
    setTitle(d.stringForKey(key("Title")).value_or(""));
    setLineStyle(static_cast<int>(d.integerForKey(key("LineStyle"))));
    setMarkerStyle(static_cast<int>(d.integerForKey(key("MarkerStyle"))));
    setLineWidth(d.doubleForKey(key("LineWidth")));
    setMarkerSize(d.doubleForKey(key("MarkerSize")));
    setUseShadow(d.boolForKey(key("UseShadow")));
}

platform::Dictionary VLPattern::factoryDefaults() {
    platform::Dictionary d;
    addAppearanceDefaults(d, "Pattern", "New Pattern");
    d["PatternFillFromZero"] = false;
    d["PatternOpacity"] = 0.1;
    d["PatternLabelAlignment"] = 3;
    d["PatternLabelColor"] = Value(platform::archivedColorData(platform::Color::black()));
    d["PatternRotateLabels"] = true;
    d["PatternShowLabelArrowhead"] = true;
    d["PatternShowLabelOutline"] = true;
    d["PatternShowLabelFrame"] = false;
    d["PatternShowLabelShadow"] = false;
    return d;
}

VLPattern::VLPattern() {
    const platform::UserDefaults& d = platform::UserDefaults::standard();
    readAppearanceDefaults(d, "Pattern");
    fillFromZero_ = d.boolForKey("PatternFillFromZero");
    opacity_ = d.doubleForKey("PatternOpacity");
    labelAlignment_ = static_cast<int>(d.integerForKey("PatternLabelAlignment"));
    labelColor_ = d.colorForKey("PatternLabelColor").value_or(platform::Color::black());
    rotateLabels_ = d.boolForKey("PatternRotateLabels");
    showLabelArrowhead_ = d.boolForKey("PatternShowLabelArrowhead");
    showLabelOutline_ = d.boolForKey("PatternShowLabelOutline");
    showLabelFrame_ = d.boolForKey("PatternShowLabelFrame");
    showLabelShadow_ = d.boolForKey("PatternShowLabelShadow");
}

VLPattern::VLPattern(const VLPattern& o)
    : platform::PropertyObservable(o), platform::Archivable(o), std::enable_shared_from_this<VLPattern>(),
      isContainer_(o.isContainer_), selected_(o.selected_), visible_(o.visible_), isCrystal_(o.isCrystal_),
      isMixture_(o.isMixture_), useShadow_(o.useShadow_), fillFromZero_(o.fillFromZero_),
      rotateLabels_(o.rotateLabels_), showLabelArrowhead_(o.showLabelArrowhead_),
      showLabelOutline_(o.showLabelOutline_), showLabelFrame_(o.showLabelFrame_),
      showLabelShadow_(o.showLabelShadow_), lineStyle_(o.lineStyle_), markerStyle_(o.markerStyle_),
      labelAlignment_(o.labelAlignment_), title_(o.title_), iconImage_(o.iconImage_), color_(o.color_),
      lineWidth_(o.lineWidth_), markerSize_(o.markerSize_), opacity_(o.opacity_), labelColor_(o.labelColor_),
      xOffset_(o.xOffset_), yOffset_(o.yOffset_), mixtureFraction_(o.mixtureFraction_),
      relativeScale_(o.relativeScale_), refinementRole_(o.refinementRole_), points_(o.points()) {
    // The points are immutable and may be shared; the children are copied.
    children_.reserve(o.children_.size());
    for (const Ptr& child : o.children_)
        if (child) children_.push_back(child->clone());
}

VLPattern::VLPattern(const platform::KeyedUnarchiver& c) {
    isContainer_ = c.decodeBool("isContainer");
    isCrystal_ = c.decodeBool("isCrystal");
    title_ = c.decodeString("title").value_or("");
    selected_ = c.decodeBool("selected");
    visible_ = c.decodeBool("visible");
    iconImage_ = c.decodeString("iconImage").value_or("");
    color_ = c.decodeColor("color");
    lineStyle_ = static_cast<int>(c.decodeInteger("lineStyle"));
    markerStyle_ = static_cast<int>(c.decodeInteger("markerStyle"));
    lineWidth_ = c.decodeDouble("lineWidth");
    markerSize_ = c.decodeDouble("markerSize");
    useShadow_ = c.decodeBool("useShadow");
    fillFromZero_ = c.decodeBool("fillFromZero");
    opacity_ = c.decodeDouble("opacity");
    labelAlignment_ = static_cast<int>(c.decodeInteger("labelAlignment"));
    labelColor_ = c.decodeColor("labelColor").value_or(platform::Color::black());
    rotateLabels_ = c.decodeBool("rotateLabels");
    showLabelArrowhead_ = c.decodeBool("showLabelArrowhead");
    showLabelOutline_ = c.decodeBool("showLabelOutline");
    showLabelFrame_ = c.decodeBool("showLabelFrame");
    showLabelShadow_ = c.decodeBool("showLabelShadow");
    xOffset_ = c.decodeDouble("xOffset");
    yOffset_ = c.decodeDouble("yOffset");
    mixtureFraction_ = c.decodeDouble("mixtureFraction");
    relativeScale_ = c.decodeDouble("relativeScale");
    children_ = c.decodeObjects<VLPattern>("children");
    points_.store(pointsFromValue(c.decodeValue("points")));
}

VLPattern::~VLPattern() = default;

VLPattern::Ptr VLPattern::clone() const {
    return std::make_shared<VLPattern>(*this);
}

// ---- archiving and pasteboard ------------------------------------------------------------------

platform::ArchiveClass VLPattern::archiveClass() {
    return {kClassName, [](const platform::KeyedUnarchiver& c) { return std::make_shared<VLPattern>(c); }};
}

void VLPattern::encodeWithCoder(platform::KeyedArchiver& c) const {
    c.encodeBool("isContainer", isContainer_);
    c.encodeBool("isCrystal", isCrystal_);
    c.encodeString("title", title_);
    c.encodeBool("selected", selected_);
    c.encodeBool("visible", visible_);
    if (!iconImage_.empty()) c.encodeString("iconImage", iconImage_);
    if (color_) c.encodeColor("color", *color_);
    c.encodeInteger("lineStyle", lineStyle_);
    c.encodeInteger("markerStyle", markerStyle_);
    c.encodeDouble("lineWidth", lineWidth_);
    c.encodeDouble("markerSize", markerSize_);
    c.encodeBool("useShadow", useShadow_);
    c.encodeBool("fillFromZero", fillFromZero_);
    c.encodeDouble("opacity", opacity_);
    c.encodeInteger("labelAlignment", labelAlignment_);
    c.encodeColor("labelColor", labelColor_);
    c.encodeBool("rotateLabels", rotateLabels_);
    c.encodeBool("showLabelArrowhead", showLabelArrowhead_);
    c.encodeBool("showLabelOutline", showLabelOutline_);
    c.encodeBool("showLabelFrame", showLabelFrame_);
    c.encodeBool("showLabelShadow", showLabelShadow_);
    c.encodeDouble("xOffset", xOffset_);
    c.encodeDouble("yOffset", yOffset_);
    c.encodeDouble("mixtureFraction", mixtureFraction_);
    c.encodeDouble("relativeScale", relativeScale_);
    c.encodeObjects("children", children_);
    if (Points p = points()) c.encodeValue("points", pointsValue(*p));
}

platform::Bytes VLPattern::archivedData() const {
    return platform::KeyedArchiver::archivedData(*this);
}

VLPattern::Ptr VLPattern::patternFromArchivedData(const platform::Bytes& data) {
    return platform::KeyedUnarchiver::unarchivedObject<VLPattern>(data, archiveClasses());
}

void VLPattern::writeToPasteboard(platform::Pasteboard& pasteboard) const {
    std::shared_ptr<const VLPattern> self = weak_from_this().lock();
    if (!self) self = clone();
    pasteboard.declare({{kPasteboardType, [self] { return self->archivedData(); }}});
}

VLPattern::Ptr VLPattern::readFromPasteboard(const platform::Pasteboard& pasteboard) {
    std::optional<platform::Bytes> data = pasteboard.dataForType(kPasteboardType);
    return data ? patternFromArchivedData(*data) : nullptr;
}

// ---- operations of the kinds ------------------------------------------------------------------

void VLPattern::prepareForPlot(const VLPlotSpecs&, bool) {}

void VLPattern::profileForPlot(const VLPlotSpecs&, bool) {}

VLPattern::Points VLPattern::profileForMixturePlot(const VLPlotSpecs&) {
    return points();
}

double VLPattern::yValueAtX(double x) const {
    Points pts = points();
    if (!pts || pts->size() < 2) return 0.0;
    const PointList& p = *pts;
    const std::size_t n = p.size();
    const double xs = x - xOffset();
    const double first = p.front().x, last = p.back().x;
    if (!(xs >= first && xs <= last)) return 0.0;
    const double step = (last - first) / static_cast<double>(n - 1);
    double q = step > 0.0 ? std::floor((xs - first) / step) : 0.0;
    q = std::clamp(q, 0.0, static_cast<double>(n - 1));
    const std::size_t i = static_cast<std::size_t>(q);
    double y = p[i].y;
    if (i + 1 < n) {
        const double dx = p[i + 1].x - p[i].x;
        if (dx != 0.0) y += (p[i + 1].y - p[i].y) * (xs - p[i].x) / dx;
    }
    return y * relativeScale() * mixtureFraction() + yOffset();
}

std::string VLPattern::titleForLegend() const {
    if (mixtureFraction() < 1.0) return platform::format("%.3f  %s", mixtureFraction(), title().c_str());
    return title();
}

std::vector<VLPatternLabel> VLPattern::labelsInRange(double, double) {
    return {};
}

bool VLPattern::getDataRange(double* xMin, double* xMax) const {
    Points pts = pointsToPlot();
    if (!pts || pts->empty()) return false;
    double a = pts->front().x, b = pts->back().x;
    if (b < a) std::swap(a, b);
    *xMin = a;
    *xMax = b;
    return true;
}

std::string VLPattern::description() const {
    Points pts = points();
    return platform::format("Pattern Object: '%s'; %zu points; %zu children", title().c_str(),
                            pts ? pts->size() : std::size_t{0}, children_.size());
}

void VLPattern::setPoints(Points p) {
    willChangeValueForKey("points");
    points_.store(std::move(p));
    didChangeValueForKey("points");
}

// ---- displayed points and range queries -----------------------------------------------------------

void VLPattern::applyOffsetAndScalingToPoint(Point& p) const {
    p.x += xOffset();
    p.y = p.y * relativeScale() * mixtureFraction() + yOffset();
}

namespace {

template <class Better>
double extremeYInRange(const VLPattern& pattern, double xMin, double xMax, Better better) {
    VLPattern::Points pts = pattern.pointsToPlot();
    if (!pts) return 0.0;
    if (xMin == 0.0 && xMax == 0.0) {
        xMin = -9.99e99;
        xMax = 9.99e99;
    }
    const double off = pattern.xOffset();
    bool found = false;
    double best = 0.0;
    for (const Point& p : *pts) {
        const double x = p.x + off;
        if (x < xMin || x > xMax) continue;
        if (!found || better(p.y, best)) best = p.y;
        found = true;
    }
    if (!found) return 0.0;
    Point q{0.0, best};
    pattern.applyOffsetAndScalingToPoint(q);
    return q.y;
}

} // namespace

double VLPattern::yMaxInRange(double xMin, double xMax) const {
    return extremeYInRange(*this, xMin, xMax, [](double a, double b) { return a > b; });
}

double VLPattern::yMinInRange(double xMin, double xMax) const {
    return extremeYInRange(*this, xMin, xMax, [](double a, double b) { return a < b; });
}

VLPattern::PointList VLPattern::pointsFlankingXValue(double x) const {
    Points pts = pointsToPlot();
    PointList out;
    if (!pts || pts->empty()) return out;
    const PointList& p = *pts;
    const double xs = x - xOffset();
    if (p.size() == 1 || xs < p.front().x) {
        out.push_back(p.front());
    } else if (xs > p.back().x) {
        out.push_back(p.back());
    } else {
        std::size_t lo = 0, hi = p.size() - 1;
        while (hi - lo > 1) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (p[mid].x > xs)
                hi = mid;
            else
                lo = mid;
        }
        out.push_back(p[lo]);
        out.push_back(p[hi]);
    }
    for (Point& q : out) applyOffsetAndScalingToPoint(q);
    return out;
}

// ---- tree -------------------------------------------------------------------------------------

void VLPattern::announceChildren(platform::ChangeKind kind, std::size_t index, bool prior) {
    if (prior)
        willChange("children", kind, {index});
    else
        didChange("children", kind, {index});
}

void VLPattern::setChildren(PatternList children) {
    willChangeValueForKey("children");
    children_ = std::move(children);
    didChangeValueForKey("children");
}

std::size_t VLPattern::countOfChildren() const {
    return isContainer() ? children_.size() : 0;
}

VLPattern::Ptr VLPattern::objectInChildrenAtIndex(std::size_t index) const {
    if (!isContainer() || index >= children_.size()) return nullptr;
    return children_[index];
}

void VLPattern::insertObjectInChildrenAtIndex(Ptr child, std::size_t index) {
    if (!isContainer() || !child || index > children_.size()) return;
    announceChildren(platform::ChangeKind::Insertion, index, true);
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), std::move(child));
    announceChildren(platform::ChangeKind::Insertion, index, false);
}

void VLPattern::removeObjectFromChildrenAtIndex(std::size_t index) {
    if (!isContainer() || index >= children_.size()) return;
    announceChildren(platform::ChangeKind::Removal, index, true);
    Ptr leaving = children_[index]; // kept alive until the observers have heard of it
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(index));
    announceChildren(platform::ChangeKind::Removal, index, false);
}

void VLPattern::replaceObjectInChildrenAtIndex(std::size_t index, Ptr child) {
    if (!isContainer() || !child || index >= children_.size()) return;
    announceChildren(platform::ChangeKind::Replacement, index, true);
    Ptr leaving = children_[index];
    children_[index] = std::move(child);
    announceChildren(platform::ChangeKind::Replacement, index, false);
}

VLPattern::PatternList VLPattern::descendants() const {
    PatternList out;
    for (const Ptr& child : children_) {
        if (!child) continue;
        out.push_back(child);
        if (child->isContainer()) {
            PatternList below = child->descendants();
            out.insert(out.end(), below.begin(), below.end());
        }
    }
    return out;
}

VLPattern::PatternList VLPattern::leafDescendants() const {
    PatternList out;
    for (const Ptr& p : descendants())
        if (!p->isContainer()) out.push_back(p);
    return out;
}

VLPattern::PatternList VLPattern::groupDescendants() const {
    PatternList out;
    for (const Ptr& p : descendants())
        if (p->isContainer()) out.push_back(p);
    return out;
}

// ---- profile arithmetic -------------------------------------------------------------------------

std::optional<VLPattern::PointList> VLPattern::emptyProfileForPlotSpecs(const VLPlotSpecs& plotSpecs) {
    const std::size_t n = plotSpecs.numProfilePoints();
    const double dx = plotSpecs.deltaX();
    try {
        PointList grid(n);
        double x = plotSpecs.xMinLimit();
        for (std::size_t i = 0; i < n; ++i) {
            grid[i] = {x, 0.0};
            x += dx;
        }
        return grid;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<VLPattern::PointList> VLPattern::profileForPattern(VLPattern& pattern,
                                                                 const VLPlotSpecs& plotSpecs) {
    std::optional<PointList> grid = emptyProfileForPlotSpecs(plotSpecs);
    if (!grid) return std::nullopt;
    Points source = pattern.profileForMixturePlot(plotSpecs);
    if (!source) {
        std::fprintf(stderr, "Pattern '%s' returned a nil profile for a mixture plot\n",
                     pattern.title().c_str());
        return std::nullopt;
    }
    const long n = static_cast<long>(grid->size());
    // The shift in whole grid steps, truncated toward zero; a profile that
    // already sits at its displayed positions is not shifted again.
    long k = 0;
    if (!pattern.mixtureProfileIncludesXOffset()) {
        const double q = pattern.xOffset() / plotSpecs.deltaX();
        if (std::isfinite(q))
            k = static_cast<long>(std::clamp(std::trunc(q), -double(n) - 1.0, double(n) + 1.0));
    }
    const double scale = pattern.relativeScale() * pattern.mixtureFraction();
    const long available = static_cast<long>(source->size());
    for (long l = 0; l < n; ++l) {
        const long j = l - k;
        if (j >= 0 && j < n && j < available) (*grid)[l].y = scale * (*source)[j].y;
    }
    return grid;
}

VLPattern::Points VLPattern::pointsByAddingPatterns(const PatternList& patterns,
                                                    const VLPlotSpecs& plotSpecs) {
    std::optional<PointList> sum;
    for (const Ptr& p : patterns) {
        if (!p) continue;
        std::optional<PointList> profile = profileForPattern(*p, plotSpecs);
        if (!profile) continue;
        if (!sum) {
            sum = std::move(profile);
            continue;
        }
        for (std::size_t i = 0; i < sum->size() && i < profile->size(); ++i) (*sum)[i].y += (*profile)[i].y;
    }
    if (!sum) return nullptr;
    return arrayOfValuesFromPoints(std::move(*sum));
}

VLPattern::Points VLPattern::pointsBySubtractingPattern(VLPattern& a, VLPattern& b,
                                                        const VLPlotSpecs& plotSpecs) {
    std::optional<PointList> pa = profileForPattern(a, plotSpecs);
    if (!pa) return nullptr;
    std::optional<PointList> pb = profileForPattern(b, plotSpecs);
    if (!pb) return nullptr;
    for (std::size_t i = 0; i < pb->size() && i < pa->size(); ++i) (*pb)[i].y -= (*pa)[i].y;
    return arrayOfValuesFromPoints(std::move(*pb));
}

VLPattern::Points VLPattern::arrayOfValuesFromPoints(PointList&& points) {
    if (points.empty()) return nullptr;
    return std::make_shared<const PointList>(std::move(points));
}

// ---- sorting ------------------------------------------------------------------------------------

int VLPattern::compareByTitle(const VLPattern* other) const {
    if (!other) return 1;
    const int c = ::strcasecmp(title().c_str(), other->title().c_str());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int VLPattern::compareByVisibility(const VLPattern* other) const {
    if (!other) return 1;
    if (visible() == other->visible()) return 0;
    return visible() ? -1 : 1;
}

int VLPattern::compareByColor(const VLPattern* other) const {
    // The other's colour compared with the receiver's: the larger hue first.
    if (!other || !other->color()) return 0;
    return platform::compareByHSB(*other->color(), color());
}

int VLPattern::compareByType(const VLPattern* other) const {
    if (!other) return 1;
    return compareNumbers(other->ranking(), ranking());
}

int VLPattern::compareByMixtureFraction(const VLPattern* other) const {
    if (!other) return 1;
    return compareNumbers(mixtureFraction(), other->mixtureFraction());
}

// ---- export -------------------------------------------------------------------------------------

bool VLPattern::saveProfile(double xMin, double xMax, const std::string& path, std::string* error) const {
    Points raw = points();
    Points pts = pointsToPlot();
    std::string text;
    if (raw && !raw->empty() && pts) {
        for (Point p : *pts) {
            applyOffsetAndScalingToPoint(p);
            if (p.x < xMin) continue;
            if (p.x > xMax) break;
            text += platform::format("%.4f\t%10.4e\n", p.x, p.y);
        }
    }
    if (text.empty()) {
        if (error) *error = "No data points to export";
        return false;
    }
    if (!platform::writeFileAtomically(path, text)) {
        if (error) *error = platform::format("Error opening file with path %s", path.c_str());
        return false;
    }
    return true;
}

// ---- the classes a pattern archive may hold -------------------------------------------------------

platform::ArchiveClasses VLPattern::archiveClasses() {
    platform::ArchiveClasses classes = VLCrystal::archiveClasses();
    classes.push_back(VLPattern::archiveClass());
    classes.push_back(VLCrystalPattern::archiveClass());
    classes.push_back(VLMixturePattern::archiveClass());
    classes.push_back(VLObservedPattern::archiveClass());
    classes.push_back(VLBackgroundNode::archiveClass());
    classes.push_back(VLPeakPosition::archiveClass());
    return classes;
}
