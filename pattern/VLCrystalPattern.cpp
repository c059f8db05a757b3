/*
 * Turns a crystal's reflexions into a sampled profile and into the curves, labels and lookups
 * drawn around it. prepareForPlot diffracts the crystal first and then calls profileForPlot, which
 * refreshes the peak widths, copies the reflexions into plain peaks and stores the computed curve
 * with setPoints. The state the methods share is the atomic crystal pointer: a method that reads
 * the crystal loads it once into a local shared_ptr, so its reflexion list outlives the call even
 * if setCrystal swaps the crystal meanwhile. Reflexion positions are kept without the x offset, so
 * the label and pointer methods convert between those and displayed positions.
 */
#include "pattern/VLCrystalPattern.h"

#include "services/VLAppController.h"
#include "crystal/VLCrystal.h"
#include "core/PeakProfiles.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/ColorRoutines.h"
#include "platform/Dispatch.h"
#include "platform/NumberText.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr const char* kLabelSeparator = "  \xE2\x80\xA2  "; // two blanks, a bullet, two blanks

void reportUnknownProfileType() {
    std::fprintf(stderr, "unknown profile type detected at profileForPlot:\n");
}

// An absent profile becomes a null pointer, which callers test; a present one is moved, not
// copied, into an immutable shared list.
VLPattern::Points storedProfile(std::optional<VLPattern::PointList>&& profile) {
    if (!profile) return nullptr;
    return std::make_shared<const VLPattern::PointList>(std::move(*profile));
}

} // namespace

// ---- making -------------------------------------------------------------------------------

platform::Dictionary VLCrystalPattern::factoryDefaults() {
    platform::Dictionary d;
    addAppearanceDefaults(d, "CrystalPattern", "Crystal Pattern");
    d["CrystalPatternShowOverlay"] = false;
    // The colour is stored as archived data, the form the constructor reads back with colorForKey.
    d["CrystalPatternOverlayColor"] = platform::Value(platform::archivedColorData(platform::Color::black()));
    d["CrystalPatternOverlayStyle"] = 2;
    d["CrystalPatternOverlayWidth"] = 0.5;
    // The two flags turn the hkl label on and the phase name label off by default.
    addLabelDefaults(d, "CrystalPattern", true, false);
    d["CrystalPatternAllowFastParameterMode"] = true;
    return d;
}

// Every setting comes from the user defaults, under the keys factoryDefaults fills; only the
// overlay colour has a fallback here, black, when no colour can be read.
VLCrystalPattern::VLCrystalPattern() {
    setIsContainer(false);
    setIsCrystal(true);
    setIconImage(kIconImage);
    const platform::UserDefaults& d = platform::UserDefaults::standard();
    readAppearanceDefaults(d, "CrystalPattern");
    showOverlay_ = d.boolForKey("CrystalPatternShowOverlay");
    overlayColor_ = d.colorForKey("CrystalPatternOverlayColor").value_or(platform::Color::black());
    overlayStyle_ = static_cast<int>(d.integerForKey("CrystalPatternOverlayStyle"));
    overlayWidth_ = d.doubleForKey("CrystalPatternOverlayWidth");
    readLabelDefaults(d, "CrystalPattern");
}

// Delegates to the converting constructor, because the atomic crystal pointer cannot be copied
// member by member; a copy therefore gets its own crystal too.
VLCrystalPattern::VLCrystalPattern(const VLCrystalPattern& other)
    : VLCrystalPattern(static_cast<const VLPattern&>(other)) {}

VLCrystalPattern::VLCrystalPattern(const VLPattern& other) : VLLabelledPattern(other) {
    // A crystal pattern is never a container, whatever it was made from.
    setIsContainer(false);
    setIsCrystal(true);
    copySettings(other);
}

// Reads through the virtual getters, so any kind of pattern can be the source. The crystal is
// duplicated rather than shared, so diffracting one pattern leaves the reflexions of the other
// alone; a source without a crystal gives null.
void VLCrystalPattern::copySettings(const VLPattern& o) {
    std::shared_ptr<VLCrystal> c = o.crystal();
    crystal_.store(c ? c->copy() : nullptr);
    showOverlay_ = o.showOverlay();
    overlayColor_ = o.overlayColor();
    overlayStyle_ = o.overlayStyle();
    overlayWidth_ = o.overlayWidth();
}

// The keys must stay the same as in encodeWithCoder. The base constructor has already read the
// label settings at this point.
VLCrystalPattern::VLCrystalPattern(const platform::KeyedUnarchiver& c) : VLLabelledPattern(c) {
    crystal_.store(c.decodeObject<VLCrystal>("crystal"));
    showOverlay_ = c.decodeBool("showOverlay");
    overlayColor_ = c.decodeColor("overlayColor").value_or(platform::Color::black());
    overlayStyle_ = static_cast<int>(c.decodeInteger("overlayStyle"));
    overlayWidth_ = c.decodeDouble("overlayWidth");
}

VLCrystalPattern::~VLCrystalPattern() = default;

VLPattern::Ptr VLCrystalPattern::clone() const {
    return std::make_shared<VLCrystalPattern>(*this);
}

platform::ArchiveClass VLCrystalPattern::archiveClass() {
    return {kClassName,
            [](const platform::KeyedUnarchiver& c) { return std::make_shared<VLCrystalPattern>(c); }};
}

// The label settings are written last by encodeLabelSettings, since the call to VLPattern's
// encoder does not include them; dropping that line would lose them on the next load.
void VLCrystalPattern::encodeWithCoder(platform::KeyedArchiver& c) const {
    VLPattern::encodeWithCoder(c);
    std::shared_ptr<VLCrystal> cr = crystal();
    c.encodeObject("crystal", cr.get());
    c.encodeBool("showOverlay", showOverlay_);
    c.encodeColor("overlayColor", overlayColor_);
    c.encodeInteger("overlayStyle", overlayStyle_);
    c.encodeDouble("overlayWidth", overlayWidth_);
    encodeLabelSettings(c);
}

// The pointer is replaced in one atomic step between the two change notices, so a concurrent
// reader gets either the old crystal or the new one. The stored points are not touched: the
// profile stays that of the previous crystal until it is computed again.
void VLCrystalPattern::setCrystal(std::shared_ptr<VLCrystal> crystal) {
    willChangeValueForKey("crystal");
    crystal_.store(std::move(crystal));
    didChangeValueForKey("crystal");
}

// ---- profiles ---------------------------------------------------------------------------------

void VLCrystalPattern::prepareForPlot(const VLPlotSpecs& plotSpecs, bool fastMode) {
    std::shared_ptr<VLCrystal> cr = crystal();
    if (!cr) return;
    // Diffraction has to come first, because profileForPlot works on whatever reflexions the
    // crystal holds at that moment.
    cr->diffractForPlot(plotSpecs, fastMode, std::nullopt);
    profileForPlot(plotSpecs, fastMode);
}

// Without a crystal, without reflexions or with an unknown profile type this returns early and the
// points already stored remain.
void VLCrystalPattern::profileForPlot(const VLPlotSpecs& plotSpecs, bool fastMode) {
    std::shared_ptr<VLCrystal> cr = crystal();
    if (!cr || cr->refs().empty()) return;
    // Must run before the peaks are copied below, as they take over each reflexion's halfWidth by
    // value.
    cr->calculatePeakWidthsForPlot(plotSpecs);
    if (!isKnownProfileType(plotSpecs.profileType())) {
        reportUnknownProfileType();
        return;
    }
    const std::vector<VLReflexion>& refs = cr->refs();
    std::vector<ProfilePeak> peaks(refs.size());
    for (std::size_t i = 0; i < refs.size(); ++i)
        peaks[i] = {refs[i].twoTheta, refs[i].dSpacing, refs[i].intensity, refs[i].halfWidth};
    ProfileOptions options;
    options.fastMode = fastMode;
    options.minimumWindow = true;
    // A failed computation gives null and keeps the previous points instead of clearing them.
    if (Points profile = storedProfile(computePeakProfile(peaks, plotSpecs.instrument(), plotSpecs.profileGrid(), options)))
        setPoints(std::move(profile));
}

VLPattern::Points
VLCrystalPattern::profileForDatabaseReflexions(const std::vector<VLDatabaseReflexion>& reflexions,
                                               const VLPlotSpecs& plotSpecs) {
    const int type = plotSpecs.profileType();
    if (!isKnownProfileType(type)) {
        reportUnknownProfileType();
        return nullptr;
    }
    const velmora::Instrument instrument = plotSpecs.instrument();
    const bool twoTheta = instrument.axisType == VLAxisType::TwoTheta;
    // Bragg's law gives sin θ = λ / 2d, which has no solution for d below λ / 2. With λ = 1.54 the
    // limit is 0.77: d = 0.70 would need a sine of 1.1 and is skipped, while d = 0.77 itself is
    // kept. The limit applies to a two-theta axis only.
    const double halfLambda = instrument.wavelength() / 2.0;
    std::vector<ProfilePeak> peaks;
    peaks.reserve(reflexions.size());
    for (const VLDatabaseReflexion& r : reflexions) {
        const double d = r.dSpacing();
        // A d-spacing that has no position on the axis is left out, not drawn at 0.
        if (!(d > 0.0) || (twoTheta && d < halfLambda)) continue;
        ProfilePeak peak;
        peak.position = instrument.xForDSpacing(d);
        peak.dSpacing = d;
        peak.intensity = r.relativeIntensity();
        // The instrumental broadening is a full width, so it is halved: 0.10 gives a halfWidth of
        // 0.05. Reference reflexions carry no crystal, hence no size or strain broadening is
        // added.
        peak.halfWidth =
            type == VLProfileType::Delta ? 0.0 : instrument.instrumentalBroadeningAtX(peak.position) / 2.0;
        peaks.push_back(peak);
    }
    ProfileOptions options;
    options.fastMode = false;
    options.minimumWindow = false;
    return storedProfile(computePeakProfile(peaks, instrument, plotSpecs.profileGrid(), options));
}

// ---- overlays, heights, labels and tips ----------------------------------------------------------

std::vector<VLPattern::PointList> VLCrystalPattern::overlayForPlot(const VLPlotSpecs& plotSpecs,
                                                                   double xInterval) const {
    // An unknown type is reported here and gets factor 0; overlayForReflexion then returns an
    // empty curve for each reflexion still in range, so the result is empty.
    const int type = plotSpecs.profileType();
    double factor = profileWindowFactor(type);
    if (!isKnownProfileType(type)) {
        std::fprintf(stderr, "Unknown profile type '%d' detected at overlayForPlot\n", type);
        factor = 0.0;
    }
    std::vector<PointList> curves;
    std::shared_ptr<VLCrystal> cr = crystal();
    if (!cr) return curves;
    const double xMin = plotSpecs.xMin(), xMax = plotSpecs.xMax();
    // The visible range is widened at each end by the reach of a peak there, so that a reflexion
    // just outside still shows its tail. With xMin = 10, a factor of 5 and a broadening of 0.2,
    // reflexions above 9.0 are taken.
    const double lower = xMin - factor * cr->peakBroadeningForPlot(plotSpecs, xMin);
    const double upper = xMax + factor * cr->peakBroadeningForPlot(plotSpecs, xMax);
    std::vector<const VLReflexion*> near;
    for (const VLReflexion& r : cr->refs())
        if (r.twoTheta > lower && r.twoTheta < upper) near.push_back(&r);
    // Each parallel call writes only its own slot, so no lock is needed and the order of the
    // reflexion list survives whichever call ends first.
    std::vector<PointList> perReflexion(near.size());
    platform::concurrentPerform(near.size(), [&](std::size_t i) {
        perReflexion[i] = overlayForReflexion(*near[i], plotSpecs, xInterval);
    });
    // Empty curves are dropped, so an index into the result is not an index into the reflexion
    // list.
    for (PointList& c : perReflexion)
        if (!c.empty()) curves.push_back(std::move(c));
    return curves;
}

VLPattern::PointList VLCrystalPattern::overlayForReflexion(const VLReflexion& r, const VLPlotSpecs& plotSpecs,
                                                           double xInterval) const {
    const int type = plotSpecs.profileType();
    if (!isKnownProfileType(type)) {
        reportUnknownProfileType();
        return {};
    }
    // The lower bound keeps a zero or negative interval from dividing by zero or running
    // backwards.
    const double step = std::max(xInterval, 1e-6);
    double start = plotSpecs.xMin(), end = plotSpecs.xMax();
    // Delta and Gaussian curves are sampled only near the peak, at least 2.0 to each side; other
    // types cover the whole visible range. For a peak at 30 with a computed half window of 0.5,
    // the window is 28 to 32; a visible range of 29 to 60 cuts it to 29 to 32, and a step of 0.25
    // gives 12 samples.
    if (type == VLProfileType::Delta || type == VLProfileType::Gaussian) {
        const double half = std::max(2.0, profileWindowFactor(type) * r.halfWidth);
        start = std::max(start, r.twoTheta - half);
        end = std::min(end, r.twoTheta + half);
    }
    // A window lying wholly outside the visible range has end below start and counts as zero
    // samples. The negated test also rejects NaN.
    const double samples = std::trunc(std::max(0.0, end - start) / step);
    if (!(samples >= 1.0)) return {};
    // A delta peak has no width of its own, so the step of the plot grid stands in for it.
    const double width = type == VLProfileType::Delta ? plotSpecs.deltaX() : r.halfWidth;
    const ProfilePeak peak{r.twoTheta, r.dSpacing, r.intensity, r.halfWidth};
    return samplePeak(peak, width, plotSpecs.instrument(), start, step, static_cast<std::size_t>(samples));
}

double VLCrystalPattern::peakHeightForReflexion(const VLReflexion& r, const VLPlotSpecs& plotSpecs) const {
    const int type = plotSpecs.profileType();
    if (!isKnownProfileType(type)) {
        reportUnknownProfileType();
        return 0.0;
    }
    // The shape is evaluated at its own centre, with the same width choice as in
    // overlayForReflexion. A shape value of 2.0 and intensity 50 give 100; with scale 0.5, mixture
    // fraction 1 and y offset 10 the displayed height is 60.
    const double w = type == VLProfileType::Delta ? plotSpecs.deltaX() : r.halfWidth;
    const double height = profileShapeValue(type, r.twoTheta, r.twoTheta, w, plotSpecs.eta()) * r.intensity;
    return height * relativeScale() * mixtureFraction() + yOffset();
}

std::vector<VLPatternLabel> VLCrystalPattern::labelsInRange(double xMin, double xMax) {
    std::vector<VLPatternLabel> labels;
    std::shared_ptr<VLCrystal> cr = crystal();
    if (!showLabels() || !cr || cr->refs().empty()) return labels;
    // The range is given in displayed positions, so the offset is taken off before comparing: with
    // an offset of 0.5, 10 to 20 becomes 9.5 to 19.5, both ends included.
    const double lo = xMin - xOffset(), hi = xMax - xOffset();
    // The threshold setting is a percentage and relativeIntensity a fraction, so 10 becomes 0.10.
    // The comparison is strict: a reflexion at exactly 10 % gets no label.
    const double threshold = labelThreshold() / 100.0;
    for (const VLReflexion& r : cr->refs())
        if (r.twoTheta >= lo && r.twoTheta <= hi && r.relativeIntensity > threshold)
            labels.push_back(labelForReflexion(r));
    return labels;
}

VLPatternLabel VLCrystalPattern::labelForReflexion(const VLReflexion& r) const {
    VLPatternLabel label;
    // The label is anchored at the displayed position, and its height is asked for at that same
    // shifted x instead of being derived from the intensity.
    const double x = r.twoTheta + xOffset();
    label.setPt({x, yValueAtX(x)});
    label.setIntensity(r.intensity);
    label.setText(labelStringForReflexion(r, labelPhaseName(), labelHKL(), labelDSpacing(), labelTwoTheta(),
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

std::string VLCrystalPattern::labelStringForReflexion(const VLReflexion& r, bool includePhaseName,
                                                      bool includeHKL, bool includeDSpacing,
                                                      bool includeTwoTheta,
                                                      bool includeRelativeIntensity) const {
    std::string text = includePhaseName ? title() : std::string();
    // The separator goes in only when there is text before it, so the first part is never preceded
    // by a bullet, even when the phase name is wanted but the title is empty.
    auto append = [&text](const std::string& part) {
        if (!text.empty()) text += kLabelSeparator;
        text += part;
    };
    if (includeHKL) append(r.labelWithHKL());
    if (includeDSpacing) append(r.labelWithDSpacing());
    if (includeTwoTheta) append(r.labelWithTwoTheta());
    if (includeRelativeIntensity) append(r.labelWithRelativeIntensity());
    return text;
}

// The search starts from zero with a strict comparison, so a reflexion without intensity is never
// found and the earlier of two equal ones wins. The result points into the crystal's own list: it
// must not be used once that list is rebuilt or the crystal is gone.
const VLReflexion* VLCrystalPattern::reflexionForPeakTipAtX(double x, double tolerance) const {
    std::shared_ptr<VLCrystal> cr = crystal();
    if (!cr) return nullptr;
    const double xs = x - xOffset();
    const VLReflexion* best = nullptr;
    double strongest = 0.0;
    for (const VLReflexion& r : cr->refs()) {
        if (std::fabs(r.twoTheta - xs) < tolerance && r.intensity > strongest) {
            best = &r;
            strongest = r.intensity;
        }
    }
    return best;
}

// Compares addresses and never reads through the argument, so a reflexion with equal values from a
// copied crystal does not count.
bool VLCrystalPattern::containsReflexion(const VLReflexion* reflexion) const {
    std::shared_ptr<VLCrystal> cr = crystal();
    if (!cr || !reflexion) return false;
    for (const VLReflexion& r : cr->refs())
        if (&r == reflexion) return true;
    return false;
}

// Sorts pointers, so the crystal's list keeps its order; the stable sort leaves equally ranked
// reflexions in list order. A count beyond the list's size returns all of them. The pointers live
// only as long as the crystal's list.
std::vector<const VLReflexion*> VLCrystalPattern::strongestReflexionsWithCount(std::size_t count) const {
    std::vector<const VLReflexion*> out;
    std::shared_ptr<VLCrystal> cr = crystal();
    if (!cr) return out;
    for (const VLReflexion& r : cr->refs()) out.push_back(&r);
    std::stable_sort(out.begin(), out.end(), [](const VLReflexion* a, const VLReflexion* b) {
        return a->compareByIntensity(*b) < 0;
    });
    if (count > 0 && count < out.size()) out.resize(count);
    return out;
}

// Trims the flat parts at both ends but not gaps in between: heights 0, 0, 3, 0, 2, 0 at x = 10 to
// 15 give 12 to 14. The outputs are written only when true is returned.
bool VLCrystalPattern::getDataRange(double* xMin, double* xMax) const {
    Points pts = pointsToPlot();
    if (!pts || pts->empty()) return false;
    const platform::Point* first = nullptr;
    const platform::Point* last = nullptr;
    for (const platform::Point& p : *pts) {
        if (p.y > machineEpsilon) {
            if (!first) first = &p;
            last = &p;
        }
    }
    if (!first) return false;
    // The points may run towards falling x, so the ends are put in order.
    double a = first->x, b = last->x;
    if (b < a) std::swap(a, b);
    *xMin = a;
    *xMax = b;
    return true;
}

// ---- texts ----------------------------------------------------------------------------------

std::string VLCrystalPattern::notes() const {
    std::shared_ptr<VLCrystal> cr = crystal();
    if (!cr) return VLPattern::notes();
    std::string text = cr->formulaString();
    text += '\n';
    text += cr->spaceGroupSymbol();
    text += '\n';
    text += cr->unitCellString();
    text += platform::format("\n%ld sites/%ld atoms per cell)", static_cast<long>(cr->sites().size()),
                             cr->numAtomsInCell());
    // Dividing by 1000 takes kg/m³ to g/cm³: 2330 is shown as 2.330.
    text += platform::format("\n%.3f g/cm³", cr->calculateDensity() / 1000.0);
    if (!cr->notes().empty()) {
        text += "\n\nNotes\n";
        text += cr->notes();
    }
    return text;
}

std::string VLCrystalPattern::description() const {
    std::string text = "Crystal Pattern Object:";
    if (std::shared_ptr<VLCrystal> cr = crystal()) text += "\nCrystal: " + cr->description();
    text +=
        platform::format("\nShow Overlay: %d (color = %s; style = %d; width = %.1f)", showOverlay_ ? 1 : 0,
                         platform::colorDescription(overlayColor_).c_str(), overlayStyle_, overlayWidth_);
    text += labelSettingsDescription();
    return text;
}

double VLCrystalPattern::particleSize() const {
    std::shared_ptr<VLCrystal> cr = crystal();
    return cr ? cr->particleSize() : 0.0;
}

double VLCrystalPattern::strain() const {
    std::shared_ptr<VLCrystal> cr = crystal();
    return cr ? cr->strain() : 0.0;
}

// ---- sampled pseudo-Voigt peaks -------------------------------------------------------------------

VLPattern::PointList VLCrystalPattern::pseudoVoigtForPeakPosition(double position, double width,
                                                                  double intensity, double eta, double xMin,
                                                                  double xMax, double deltaX) {
    PointList out;
    // The fraction is cut off and xMax is not sampled: 10 to 11 in steps of 0.25 gives four
    // points, 10.00 to 10.75. The test below turns an empty or reversed range, and a deltaX of
    // zero, into an empty list before the count is converted to an integer.
    const double samples = std::trunc((xMax - xMin) / deltaX);
    if (!(samples >= 1.0) || !std::isfinite(samples)) return out;
    out.reserve(static_cast<std::size_t>(samples));
    double x = xMin;
    for (std::size_t k = 0; k < static_cast<std::size_t>(samples); ++k) {
        out.push_back(
            {x, profileShapeValue(VLProfileType::PseudoVoigt, x, position, width, eta) * intensity});
        // Adding the step each time lets rounding build up slightly; computing xMin + k · deltaX
        // instead would change the last digits of the positions.
        x += deltaX;
    }
    return out;
}

VLPattern::PointList VLCrystalPattern::pseudoVoigtForPeakPositionWithHeight(double position, double width,
                                                                            double height, double eta,
                                                                            double xMin, double xMax,
                                                                            double deltaX) {
    // The intensity whose peak, of the shape actually sampled, reaches the height.
    const double peak = profileShapeValue(VLProfileType::PseudoVoigt, position, position, width, eta);
    // A zero or non-finite peak value cannot be scaled to a height, so the list stays empty.
    // Otherwise a shape value of 4 and a height of 100 give intensity 25. The maximum lies at the
    // exact position, so samples that miss it stay a little lower.
    if (!(peak != 0.0) || !std::isfinite(peak)) return {};
    return pseudoVoigtForPeakPosition(position, width, height / peak, eta, xMin, xMax, deltaX);
}
