/*
 * Holds child patterns weighted by a fraction each and keeps their summed profile in step with
 * them through property observers. A change of the child list arrives in two halves,
 * childrenWillChange and childrenDidChange; a change inside one child arrives at childChanged,
 * which routes it either to the balancing of fractions or to mixtureChanged. Methods that write to
 * several children end the child observations first, so that their own writes do not come back as
 * changes. After a balancing the observations stay ended until profileDone, or another method that
 * restarts them, is called. The tokens in childObservations_ and the flag observingChildren_ are
 * therefore the state to watch when the order of calls is altered.
 */
#include "pattern/VLMixturePattern.h"

#include "crystal/VLCrystal.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/NotificationCenter.h"
#include "platform/NumberText.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <cstdio>

namespace {

// The context of the mixture's own observations.
const char kObservationContext = 0;

} // namespace

// ---- making -------------------------------------------------------------------------------

platform::Dictionary VLMixturePattern::factoryDefaults() {
    platform::Dictionary d;
    addAppearanceDefaults(d, "MixturePattern", "Mixture Pattern");
    // This key and the next are read back by name in the default constructor, so a change of
    // spelling has to be made in both places.
    d["MixturePatternLockTotal"] = true;
    d["MixturePatternIsExpanded"] = true;
    addLabelDefaults(d, "MixturePattern", false, true);
    return d;
}

// Settings are read before the observers start. With no children yet, startObservingChildren makes
// no token but still sets observingChildren_, which later methods save and restore.
VLMixturePattern::VLMixturePattern() {
    setIsContainer(true);
    setIsMixture(true);
    setIconImage(kIconImage);
    const platform::UserDefaults& d = platform::UserDefaults::standard();
    readAppearanceDefaults(d, "MixturePattern");
    lockMixtureTotal_ = d.boolForKey("MixturePatternLockTotal");
    isExpanded_ = d.boolForKey("MixturePatternIsExpanded");
    readLabelDefaults(d, "MixturePattern");
    startObservingContent();
    startObservingChildren();
}

// The cast selects the constructor for a pattern of any kind instead of this one again. The
// observation tokens are not copied: their callbacks hold the other mixture's this, so the new
// object starts its own.
VLMixturePattern::VLMixturePattern(const VLMixturePattern& other)
    : VLMixturePattern(static_cast<const VLPattern&>(other)) {}

VLMixturePattern::VLMixturePattern(const VLPattern& o) : VLLabelledPattern(o) {
    setIsContainer(true);
    setIsMixture(true);
    lockMixtureTotal_ = o.lockMixtureTotal();
    // isExpanded_ exists only in a mixture, so a source of another kind gives a collapsed one,
    // while lockMixtureTotal can be asked of any pattern.
    const auto* mixture = dynamic_cast<const VLMixturePattern*>(&o);
    isExpanded_ = mixture ? mixture->isExpanded_ : false;
    startObservingContent();
    startObservingChildren();
}

// The observers start last, when the base constructor has restored what it reads and the two flags
// are in place. The keys must match those in encodeWithCoder.
VLMixturePattern::VLMixturePattern(const platform::KeyedUnarchiver& c) : VLLabelledPattern(c) {
    setIsMixture(true);
    lockMixtureTotal_ = c.decodeBool("lockMixtureTotal");
    isExpanded_ = c.decodeBool("isExpanded");
    startObservingContent();
    startObservingChildren();
}

// Children are held by shared pointers and may outlive the mixture, while their callbacks hold a
// bare this; the observations must end before the members go.
VLMixturePattern::~VLMixturePattern() {
    stopObservingChildren();
    stopObservingContent();
}

VLPattern::Ptr VLMixturePattern::clone() const {
    return std::make_shared<VLMixturePattern>(*this);
}

platform::ArchiveClass VLMixturePattern::archiveClass() {
    return {kClassName,
            [](const platform::KeyedUnarchiver& c) { return std::make_shared<VLMixturePattern>(c); }};
}

void VLMixturePattern::encodeWithCoder(platform::KeyedArchiver& c) const {
    VLPattern::encodeWithCoder(c);
    c.encodeBool("lockMixtureTotal", lockMixtureTotal_);
    c.encodeBool("isExpanded", isExpanded_);
    // The base call above goes straight to VLPattern, so the label settings are written by this
    // separate step.
    encodeLabelSettings(c);
}

// ---- observation ------------------------------------------------------------------------------

void VLMixturePattern::startObservingContent() {
    // The callback serves both halves of a change: the prior half still sees the old children and
    // lets go of them, the second half takes up the new list.
    contentObservation_ = addPropertyObserver(
        {"children"}, &kObservationContext,
        [this](const platform::PropertyChange& change) {
            // The context is compared by address; the value of the constant plays no part.
            if (change.context != &kObservationContext) return;
            if (change.prior)
                childrenWillChange();
            else
                childrenDidChange();
        },
        true);
}

void VLMixturePattern::stopObservingContent() {
    contentObservation_.reset();
}

void VLMixturePattern::startObservingChildren() {
    // Dropping the old tokens first makes a repeated call harmless: there is still one observation
    // per child, not two.
    stopObservingChildren();
    for (const Ptr& child : children()) {
        if (!child) continue;
        // The callback is kept on the child's side, so a shared pointer in it would have the child
        // hold itself alive.
        std::weak_ptr<VLPattern> weak = child;
        childObservations_.push_back(child->addPropertyObserver(
            {child->profileKeyPathForMixture(), "mixtureFraction", "xOffset", "relativeScale"},
            &kObservationContext, [this, weak](const platform::PropertyChange& change) {
                if (change.context == &kObservationContext) childChanged(weak, change.key);
            }));
    }
    // The flag says that observing is switched on, not that tokens exist: it is also true for an
    // empty mixture.
    observingChildren_ = true;
}

void VLMixturePattern::stopObservingChildren() {
    childObservations_.clear(); // each token ends its own observation
    observingChildren_ = false;
}

// A change of the children is announced once, when it is complete: an
// announcement before it would have the window compute the old children with
// every fraction reset to 1, only to compute again afterwards.
void VLMixturePattern::childrenWillChange() {
    // This must precede the reset below, which writes mixtureFraction: a live observer would
    // answer each write with a balancing and a notification.
    stopObservingChildren();
    resetPhaseProportions(); // a child that leaves takes its full weight with it
    setPoints(nullptr);
    // Counted while the old list still stands, because childrenDidChange can no longer tell
    // whether there was a child before.
    childrenBeforeChange_ = countOfChildren();
}

void VLMixturePattern::childrenDidChange() {
    startObservingChildren();
    // The fractions are shared out anew after each change of the list: a fourth child brings every
    // fraction to 0.25, whatever the user had set.
    equalizeFractions();
    setPoints(nullptr);
    // The last child leaving is announced too, so that the window drops the old sum.
    const bool hadChildren = childrenBeforeChange_ > 0;
    childrenBeforeChange_ = 0;
    // Going from one child to none is posted because hadChildren is true; a change from none to
    // none is not.
    if (visible() && (countOfChildren() > 0 || hadChildren))
        platform::NotificationCenter::defaultCenter().post(kMixtureChangedNotification, this);
}

void VLMixturePattern::childChanged(const std::weak_ptr<VLPattern>& weak, const std::string& key) {
    // A child that has died since the observation began yields null here and its change is
    // ignored.
    Ptr child = weak.lock();
    if (!child) return;
    if (key == "mixtureFraction")
        mixtureFractionChangedForComponent(*child);
    else
        mixtureChanged();
}

// ---- profile ----------------------------------------------------------------------------------

void VLMixturePattern::prepareForPlot(const VLPlotSpecs& plotSpecs, bool fastMode) {
    // The children's new profiles are the mixture's own work: not reported back to it.
    const bool wasObserving = observingChildren_;
    stopObservingChildren();
    // Children that already have points keep them, so only the missing profiles cost time.
    for (const Ptr& child : children())
        if (child && !child->points()) child->prepareForPlot(plotSpecs, fastMode);
    // Observing resumes only if it was on. Between a fractions notification and profileDone it is
    // off and has to stay so.
    if (wasObserving) startObservingChildren();
    profileForPlot(plotSpecs, fastMode);
}

void VLMixturePattern::profileForPlot(const VLPlotSpecs& plotSpecs, bool) {
    // Sums the children as they stand. A child with an outdated profile is not recomputed here, so
    // callers do that first; the fast mode flag has no effect on the sum.
    setPoints(pointsByAddingPatterns(children(), plotSpecs));
}

void VLMixturePattern::mixtureChanged() {
    // The profile goes even when no notification is posted, so a hidden mixture keeps no sum from
    // before the change.
    setPoints(nullptr);
    if (countOfChildren() > 0 && visible())
        platform::NotificationCenter::defaultCenter().post(kMixtureChangedNotification, this);
}

// ---- fractions --------------------------------------------------------------------------------

void VLMixturePattern::mixtureFractionChangedForComponent(VLPattern& changed) {
    const PatternList kids = children();
    const std::size_t n = kids.size();
    if (n == 0) return;
    stopObservingChildren(); // until profileDone
    if (n >= 2) {
        double total = 0.0;
        // The child that was changed keeps its new fraction in each branch below; only the others
        // give way.
        for (const Ptr& child : kids) total += child->mixtureFraction();
        if (total > 1.0) {
            // The excess comes from the others, never below 0, the smallest first.
            double excess = total - 1.0;
            // With two children the other one carries the whole excess: 0.8 set against 0.5 makes
            // 1.3, and the 0.5 falls to 0.2.
            if (n == 2) {
                for (const Ptr& child : kids)
                    if (child.get() != &changed)
                        child->setMixtureFraction(std::max(0.0, child->mixtureFraction() - excess));
            } else {
                // A sorted copy leaves the order of the children themselves alone. Taking the
                // smallest first lets a child that reaches 0 pass the rest of its share on to
                // larger ones.
                PatternList ascending = kids;
                std::stable_sort(ascending.begin(), ascending.end(), [](const Ptr& a, const Ptr& b) {
                    return a->compareByMixtureFraction(b.get()) < 0;
                });
                std::size_t m = n - 1;
                // For 0.8 changed against 0.05 and 0.45 the excess is 0.3 and the share 0.15. The
                // 0.05 drops to 0 and leaves 0.25, which becomes the next share, so 0.45 falls to
                // 0.2 and the total is 1.
                double share = excess / static_cast<double>(m);
                for (const Ptr& child : ascending) {
                    if (child.get() == &changed) continue;
                    const double f = child->mixtureFraction();
                    if (f > 0.0) {
                        const double next = std::max(0.0, f - share);
                        excess -= f - next;
                        child->setMixtureFraction(next);
                    }
                    // m counts the other children not yet finished, this one included. For the
                    // last of them m is 1, and the test avoids a division by zero.
                    if (m >= 2) share = excess / static_cast<double>(m - 1);
                    --m;
                }
            }
        } else if (total < 1.0 && lockMixtureTotal()) {
            // A locked total is filled up in equal parts: 0.2 changed beside 0.3 and 0.3 lacks
            // 0.2, so each of the others rises to 0.4. Without the lock a total below 1 is left as
            // it is.
            const double gain = (1.0 - total) / static_cast<double>(n - 1);
            for (const Ptr& child : kids)
                if (child.get() != &changed) child->setMixtureFraction(child->mixtureFraction() + gain);
        }
    }
    // Posted without asking whether the mixture is visible, and also for a single child, because
    // the observations ended above come back through the receiver's call to profileDone.
    platform::NotificationCenter::defaultCenter().post(kMixtureFractionsChangedNotification, this);
}

// Ends the pause begun in mixtureFractionChangedForComponent. The tokens are rebuilt from the
// present children, so a second call does no harm.
void VLMixturePattern::profileDone() {
    startObservingChildren();
}

void VLMixturePattern::setEveryFraction(double fraction) {
    // The observations are not ended here; childrenWillChange and zeroPhaseProportions do that
    // before they come to this loop.
    for (const Ptr& child : children())
        if (child) child->setMixtureFraction(fraction);
}

void VLMixturePattern::resetPhaseProportions() {
    setEveryFraction(1.0);
}

void VLMixturePattern::equalizeFractions() {
    const PatternList kids = children();
    if (kids.empty()) return;
    const bool wasObserving = observingChildren_;
    stopObservingChildren();
    const double share = 1.0 / static_cast<double>(kids.size());
    for (const Ptr& child : kids) {
        if (!child) continue;
        child->setMixtureFraction(share);
        child->setAutoSetYScale(false); // a measured child keeps its scale
    }
    // Leaves observing as it was found, so that the method can be used inside a larger change.
    if (wasObserving) startObservingChildren();
}

void VLMixturePattern::equalizePhaseProportions() {
    if (countOfChildren() == 0) return;
    equalizeFractions();
    // equalizeFractions works silently and may leave observing off, so it is switched on here and
    // the result announced once.
    startObservingChildren();
    mixtureChanged();
}

void VLMixturePattern::zeroPhaseProportions() {
    // With the lock left on, the next fraction entered would be filled up to 1: setting one of
    // three to 0.2 would push the other two to 0.4 each.
    setLockMixtureTotal(false);
    stopObservingChildren();
    setEveryFraction(0.0);
    startObservingChildren();
    mixtureChanged();
}

// The total need not be 1: it is 0 after zeroPhaseProportions and may be below 1 when the total is
// not locked.
double VLMixturePattern::phaseTotal() const {
    double total = 0.0;
    for (const Ptr& child : children())
        if (child) total += child->mixtureFraction();
    return total;
}

std::vector<std::shared_ptr<VLCrystalPattern>> VLMixturePattern::crystalPatterns() const {
    std::vector<std::shared_ptr<VLCrystalPattern>> out;
    // The cast gives null both for a child of another kind and for an empty pointer, so both are
    // passed over; the rest keep their order.
    for (const Ptr& child : children())
        if (auto c = std::dynamic_pointer_cast<VLCrystalPattern>(child)) out.push_back(std::move(c));
    return out;
}

// ---- labels and texts ---------------------------------------------------------------------------

std::vector<VLPatternLabel> VLMixturePattern::labelsInRange(double xMin, double xMax) {
    std::vector<VLPatternLabel> labels;
    const auto components = crystalPatterns();
    if (!showLabels() || components.empty()) return labels;
    double top = 0.0;
    // The reference height is the strongest line after weighting, taken over the crystals
    // together. With fractions 0.5 and 0.2 and a maximum of 100 in each, top is 50, and a line of
    // 40 in the second counts as 8 / 50 = 0.16.
    for (const auto& c : components)
        if (auto cr = c->crystal()) top = std::max(top, c->mixtureFraction() * cr->maxIntensity());
    // Guards the division below; with all fractions at 0 there are no labels.
    if (!(top > 0.0)) return labels;
    const double threshold = labelThreshold() / 100.0;
    // The range is in displayed positions, reflexions are not: with an offset of 0.1 the range 20
    // to 30 is searched as 19.9 to 29.9, and the offset is added again for the label.
    const double lo = xMin - xOffset(), hi = xMax - xOffset();
    for (const auto& c : components) {
        std::shared_ptr<VLCrystal> cr = c->crystal();
        if (!cr) continue;
        for (const VLReflexion& r : cr->refs()) {
            if (r.twoTheta < lo || r.twoTheta > hi) continue;
            if (!(c->mixtureFraction() * r.intensity / top > threshold)) continue;
            VLPatternLabel label;
            const double x = r.twoTheta + xOffset();
            // The height is read from the mixture's own curve, so the label sits on the sum and
            // not on the component's peak.
            label.setPt({x, yValueAtX(x)});
            label.setIntensity(r.intensity);
            label.setText(c->labelStringForReflexion(r, labelPhaseName(), labelHKL(), labelDSpacing(),
                                                     labelTwoTheta(), labelRelativeIntensity()));
            label.setShowArrowhead(showLabelArrowhead());
            label.setUseOutline(showLabelOutline());
            label.setUseFrame(showLabelFrame());
            label.setUseShadow(showLabelShadow());
            label.setRotateText(rotateLabels());
            label.setAlignment(labelAlignment());
            label.setColor(labelColor());
            labels.push_back(std::move(label));
        }
    }
    return labels;
}

std::string VLMixturePattern::description() const {
    std::string text = "Mixture Pattern Object:";
    int number = 1;
    for (const Ptr& child : children())
        if (child) text += platform::format("\n%4d. %s", number++, child->title().c_str());
    text += platform::format("\nlockMixtureTotal: %d; isExpanded: %d", lockMixtureTotal_ ? 1 : 0,
                             isExpanded_ ? 1 : 0);
    text += labelSettingsDescription();
    return text;
}

// A mixture has no single value to give for this or for strain; the call is reported on stderr and
// answered with 0.
double VLMixturePattern::particleSize() const {
    std::fprintf(stderr, "particleSize called on VLMixturePattern\n");
    return 0.0;
}

double VLMixturePattern::strain() const {
    std::fprintf(stderr, "strain called on VLMixturePattern\n");
    return 0.0;
}
