/*
 * A site's occupants, label and coordinates live here, and the code's main work is to keep the
 * occupancies consistent. Each occupant holds a raw back pointer to the site watching it; an edit
 * of its occupancy reaches occupancyDidChange, which adjusts the other occupants and posts the
 * site notification. Edits of the list itself run between occupantListWillChange and
 * occupantListDidChange, which scale the whole list instead. Code that writes several occupancies
 * first stops watching and restarts it afterwards, so that its own writes do not call back into
 * the rule. The remainder compares, describes and archives sites.
 */
#include "crystal/VLSite.h"

#include "crystal/TWAnisotropicThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoidUij.h"
#include "core/TextUtilities.h"
#include "crystal/VLAtomicScatteringFactor.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <cmath>

VLSite::VLSite() {
    occupants_.push_back(std::make_shared<VLSiteOccupant>());
    startObservingContent();
    startObservingChildren();
}

VLSite::VLSite(double x_, double y_, double z_, std::string label, OccupantList occupants)
    : x(x_), y(y_), z(z_), occupants_(std::move(occupants)), label_(std::move(label)) {
    startObservingContent();
    startObservingChildren();
}

// Occupants are copied one by one rather than shared, because an occupant can point back to only
// one watching site. Null entries are dropped, so the copy's list may be shorter.
VLSite::VLSite(const VLSite& o)
    : platform::Archivable(o), platform::PropertyObservable(o), x(o.x), y(o.y), z(o.z), include(o.include),
      simIndex(o.simIndex), lockOccupancyTotal_(o.lockOccupancyTotal_), label_(o.label_), atoms_(o.atoms_),
      thermalEllipsoid_(o.thermalEllipsoid_ ? o.thermalEllipsoid_->copy() : nullptr) {
    occupants_.reserve(o.occupants_.size());
    for (const auto& occupant : o.occupants_)
        if (occupant) occupants_.push_back(occupant->copy());
    startObservingContent();
    startObservingChildren();
}

// The keys must match those written by encodeWithCoder. A missing label becomes an empty string.
VLSite::VLSite(const platform::KeyedUnarchiver& c)
    : x(c.decodeDouble("x")), y(c.decodeDouble("y")), z(c.decodeDouble("z")),
      include(c.decodeBool("include")), lockOccupancyTotal_(c.decodeBool("lockOccupancyTotal")),
      occupants_(c.decodeObjects<VLSiteOccupant>("occupants")), label_(c.decodeString("label").value_or("")),
      atoms_(c.decodeObjectValues<VLAtom>("atoms")),
      thermalEllipsoid_(c.decodeObject<TWThermalEllipsoid>("thermalEllipsoid")) {
    startObservingContent();
    startObservingChildren();
}

// Occupants are held by shared pointers and may outlive the site, so their raw back pointers to it
// must be cleared here.
VLSite::~VLSite() {
    stopObservingChildren();
    stopObservingContent();
}

// ---- properties ----------------------------------------------------------------------

void VLSite::setX(double value) {
    willChangeValueForKey("x");
    x = value;
    didChangeValueForKey("x");
}

void VLSite::setY(double value) {
    willChangeValueForKey("y");
    y = value;
    didChangeValueForKey("y");
}

void VLSite::setZ(double value) {
    willChangeValueForKey("z");
    z = value;
    didChangeValueForKey("z");
}

// Only the flag changes here; the occupancies are not raised to a total of 1 until the next
// occupancy edit passes through occupancyDidChange.
void VLSite::setLockOccupancyTotal(bool lock) {
    willChangeValueForKey("lockOccupancyTotal");
    lockOccupancyTotal_ = lock;
    didChangeValueForKey("lockOccupancyTotal");
}

void VLSite::setLabel(const std::string& label) {
    willChangeValueForKey("label");
    label_ = label;
    didChangeValueForKey("label");
}

void VLSite::setAtoms(std::vector<VLAtom> atoms) {
    willChangeValueForKey("atoms");
    atoms_ = std::move(atoms);
    didChangeValueForKey("atoms");
}

void VLSite::setThermalEllipsoid(std::shared_ptr<TWThermalEllipsoid> ellipsoid) {
    willChangeValueForKey("thermalEllipsoid");
    thermalEllipsoid_ = std::move(ellipsoid);
    didChangeValueForKey("thermalEllipsoid");
}

// ---- the occupant list ------------------------------------------------------------------

void VLSite::setOccupants(OccupantList occupants) {
    occupantListWillChange();
    willChangeValueForKey("occupants");
    // An occupant that leaves the site is no longer watched by it.
    for (const auto& old : occupants_)
        if (std::find(occupants.begin(), occupants.end(), old) == occupants.end()) releaseOccupant(old.get());
    // The departing occupants were released above because occupantListWillChange does so only
    // while content is observed; after this move the old list is gone.
    occupants_ = std::move(occupants);
    didChangeValueForKey("occupants");
    occupantListDidChange();
}

// A null occupant is ignored and an index past the end appends. The newcomer keeps its occupancy
// only if the total stays within 1: adding one at 1.0 to a site holding one at 1.0 leaves both at
// 0.5.
void VLSite::insertOccupant(std::shared_ptr<VLSiteOccupant> occupant, std::size_t index) {
    if (!occupant) return;
    index = std::min(index, occupants_.size());
    occupantListWillChange();
    willChange("occupants", platform::ChangeKind::Insertion, {index});
    occupants_.insert(occupants_.begin() + static_cast<std::ptrdiff_t>(index), std::move(occupant));
    didChange("occupants", platform::ChangeKind::Insertion, {index});
    occupantListDidChange();
}

// The remaining occupants are not raised to fill the gap, even with the total locked: removing one
// of two at 0.5 leaves the other at 0.5. An index out of range changes nothing.
void VLSite::removeOccupantAtIndex(std::size_t index) {
    if (index >= occupants_.size()) return;
    occupantListWillChange();
    willChange("occupants", platform::ChangeKind::Removal, {index});
    // Released before the erase, since the occupant may live on elsewhere and must not keep
    // pointing at this site.
    releaseOccupant(occupants_[index].get());
    occupants_.erase(occupants_.begin() + static_cast<std::ptrdiff_t>(index));
    didChange("occupants", platform::ChangeKind::Removal, {index});
    occupantListDidChange();
}

// Scales the old list to a total of at most 1 before the change, so the new list starts from
// consistent values. Watching stays off until occupantListDidChange, and the notification is
// posted both before and after the edit.
void VLSite::occupantListWillChange() {
    if (!observingContent_) return;
    stopObservingChildren();
    resetOccupancy();
    occupantsChanged();
}

void VLSite::occupantListDidChange() {
    if (!observingContent_) return;
    // One normalisation of the new list, not one occupancy rule per division,
    // so that the result does not depend on the order of the occupants.
    stopObservingChildren();
    resetOccupancy();
    startObservingChildren();
    occupantsChanged();
}

// ---- watching the occupants ---------------------------------------------------------------

// Each watched occupant points back to its site, which it tells of a new
// symbol or occupancy; nothing is allocated for it.
void VLSite::startObservingChildren() {
    // A second call returns at once, so an occupant added while watching is on would not be
    // reached; stopObservingChildren has to clear the flag first.
    if (observingChildren_) return;
    observingChildren_ = true;
    for (const auto& occupant : occupants_)
        if (occupant) occupant->watchingSite_ = this;
}

void VLSite::stopObservingChildren() {
    observingChildren_ = false;
    for (const auto& occupant : occupants_) releaseOccupant(occupant.get());
}

// Clears the pointer only if it still names this site. Starting to watch overwrites the pointer,
// so an occupant since taken over by another site must keep its new one.
void VLSite::releaseOccupant(VLSiteOccupant* occupant) {
    if (occupant && occupant->watchingSite_ == this) occupant->watchingSite_ = nullptr;
}

void VLSite::occupantsChanged() {
    platform::NotificationCenter::defaultCenter().post(kSiteChangedNotification, this);
}

// Keeps the changed occupant's new value and makes the others absorb the difference. A total above
// 1 is always cut back, but one below 1 is filled up only when locked. A lone occupant is left as
// it is, and the notification still goes out.
void VLSite::occupancyDidChange(const VLSiteOccupant* changed) {
    const std::size_t n = occupants_.size();
    if (n == 0) return;
    // Without this, each setOccupancy below would call back into this method and start another
    // round of adjustment.
    stopObservingChildren();
    if (n >= 2) {
        const double total = totalOccupancy();
        if (total > 1.0) {
            double excess = total - 1.0;
            // The other occupant gives up the whole excess, down to zero: after an edit to 0.7
            // beside 0.5, the excess of 0.2 leaves it at 0.3.
            if (n == 2) {
                for (const auto& o : occupants_)
                    if (o.get() != changed) o->setOccupancy(std::max(0.0, o->occupancy() - excess));
            } else {
                OccupantList others;
                for (const auto& o : occupants_)
                    if (o.get() != changed) others.push_back(o);
                // Smallest first, so that a shortfall is known before the larger occupants are
                // cut. With the edited one at 0.6 and others at 0.1 and 0.7, the excess is 0.4 and
                // the first share 0.2; the 0.1 drops to 0, the remaining 0.3 falls on the 0.7,
                // which becomes 0.4, and the total is 1.
                std::stable_sort(others.begin(), others.end(), [](const auto& a, const auto& b) {
                    return a->occupancy() < b->occupancy();
                });
                std::size_t remaining = n - 1;
                double share = excess / static_cast<double>(remaining);
                for (const auto& o : others) {
                    double before = o->occupancy();
                    if (before > 0.0) {
                        double after = std::max(0.0, before - share);
                        o->setOccupancy(after);
                        excess -= before - after;
                    }
                    // What a small occupant cannot give is carried to the larger ones.
                    if (remaining >= 2) share = excess / static_cast<double>(remaining - 1);
                    --remaining;
                }
            }
        } else if (total < 1.0 && lockOccupancyTotal_) {
            // The gap is split evenly, not in proportion: an edit to 0.2 beside 0.3 and 0.3 leaves
            // 0.2 missing, so each of the two gains 0.1.
            double add = (1.0 - total) / static_cast<double>(n - 1);
            for (const auto& o : occupants_)
                if (o.get() != changed) o->setOccupancy(o->occupancy() + add);
        }
    }
    startObservingChildren();
    occupantsChanged();
}

// ---- occupancy edits --------------------------------------------------------------------

void VLSite::resetOccupancy() {
    if (occupants_.empty()) return;
    const double total = totalOccupancy();
    if (!(total > 1.0)) return;
    for (const auto& o : occupants_)
        if (o) o->setOccupancy(o->occupancy() / total);
}

void VLSite::equalizeOccupancy() {
    if (occupants_.empty()) return;
    stopObservingChildren();
    const double each = std::min(totalOccupancy(), 1.0) / static_cast<double>(occupants_.size());
    for (const auto& o : occupants_) o->setOccupancy(each);
    startObservingChildren();
    occupantsChanged();
}

void VLSite::zeroOccupancy() {
    if (occupants_.empty()) return;
    stopObservingChildren();
    // With the lock left on, the first occupancy raised from zero would make occupancyDidChange
    // fill the others up to a total of 1.
    setLockOccupancyTotal(false);
    for (const auto& o : occupants_) o->setOccupancy(0.0);
    startObservingChildren();
    occupantsChanged();
}

// ---- queries ------------------------------------------------------------------------------

double VLSite::structureFactorForDSpacing(double d, int radiationType) const {
    double f = 0.0;
    for (const auto& o : occupants_) f += o->atomFactorForDSpacing(d, radiationType);
    return f;
}

double VLSite::totalOccupancy() const {
    double t = 0.0;
    for (const auto& o : occupants_) t += o->occupancy();
    return t;
}

// Takes the first occupant in list order, which is the one with the highest occupancy only after
// sortOccupants.
std::optional<std::string> VLSite::principalElementSymbol() const {
    if (occupants_.empty()) return std::nullopt;
    return occupants_.front()->symbol();
}

void VLSite::sortOccupants() {
    willChangeValueForKey("occupants");
    // One occupant is sorted already (and the sort's buffer is not made).
    if (occupants_.size() > 1)
        std::stable_sort(occupants_.begin(), occupants_.end(),
                         [](const auto& a, const auto& b) { return a->occupancy() > b->occupancy(); });
    didChangeValueForKey("occupants");
}

// The position in the list does not matter: each occupant is looked for anywhere in the other
// site's list.
bool VLSite::hasSameOccupancyAsSite(const VLSite* other) const {
    if (!other || other->occupants_.size() != occupants_.size()) return false;
    for (const auto& mine : occupants_) {
        bool found = std::any_of(other->occupants_.begin(), other->occupants_.end(),
                                 [&](const auto& theirs) { return mine->isEqualToOccupant(*theirs); });
        if (!found) return false;
    }
    return true;
}

// Gives text such as "Ca0.75 Sr0.25" in list order. compareByOccupancy relies on it, so
// occupancies that round to the same two decimals compare as equal there.
std::string VLSite::occupancyString() const {
    std::string out;
    for (std::size_t i = 0; i < occupants_.size(); ++i) {
        if (i) out += ' ';
        out += platform::format("%s%.2f", occupants_[i]->symbol().c_str(), occupants_[i]->occupancy());
    }
    return out;
}

namespace {
int compareStrings(const std::string& a, const std::string& b) {
    int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}
} // namespace

int VLSite::compareByOccupancy(const VLSite* other) const {
    if (!other) return 1;
    return compareStrings(occupancyString(), other->occupancyString());
}

// Labels of different length are padded first, so that "C2" comes before "C10"; plain text order
// would reverse them. A missing site sorts before this one.
int VLSite::compareByLabel(const VLSite* other) const {
    if (!other) return 1;
    if (label_.size() == other->label_.size()) return compareStrings(label_, other->label_);
    return compareStrings(adjustedLabel(), other->adjustedLabel());
}

// Pads to 79 characters by putting '#' between the stem and its trailing digits, which lines the
// digits up at the right. "C2" gets 77 of them and "C10" 76, so the first difference is '#'
// against '1', and '#' sorts below the digits. Longer labels are cut to 79.
std::string VLSite::adjustedLabel() const {
    constexpr std::size_t kKeyLength = 79;
    const std::size_t n = label_.size();
    if (n >= kKeyLength) return label_.substr(0, kKeyLength);
    std::size_t digitsStart = n;
    while (digitsStart > 0 && label_[digitsStart - 1] >= '0' && label_[digitsStart - 1] <= '9') --digitsStart;
    return label_.substr(0, digitsStart) + std::string(kKeyLength - n, '#') + label_.substr(digitsStart);
}

std::string VLSite::labelWithoutSpaces() const {
    std::string out = label_;
    std::replace(out.begin(), out.end(), ' ', '_');
    return out;
}

// Writes the members directly, not through setX, setY and setZ, so no key change is announced from
// here.
void VLSite::moveIntoCell() {
    x = wrapFraction(x);
    y = wrapFraction(y);
    z = wrapFraction(z);
}

VectorRec VLSite::fracCoordinates() const {
    VectorRec v;
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}

std::string VLSite::description() const {
    std::string s = platform::format("'%s' ", label_.c_str());
    s.append("(").append(occupancyString()).append(")");
    // The ellipsoid's temporary description lives until this whole expression ends, so its
    // character pointer stays valid during formatting.
    s += platform::format(" at {%8.5f,%8.5f,%8.5f} m=%ld; use=%d; adp=%s", x, y, z, numInCell(),
                          include ? 1 : 0,
                          thermalEllipsoid_ ? thermalEllipsoid_->description().c_str() : "(null)");
    s += platform::format("\n  Associated atoms (%ld): ", numInCell());
    for (const VLAtom& a : atoms_) s += "\n    " + a.description() + "; ";
    return s;
}

// ---- archiving and pasteboard ---------------------------------------------------------------

platform::ArchiveClass VLSite::archiveClass() {
    return {kClassName, [](const platform::KeyedUnarchiver& c) { return std::make_shared<VLSite>(c); }};
}

platform::ArchiveClasses VLSite::archiveClasses() {
    return {archiveClass(),
            VLSiteOccupant::archiveClass(),
            VLAtom::archiveClass(),
            TWThermalEllipsoid::archiveClass(),
            TWThermalEllipsoidUij::archiveClass(),
            TWAnisotropicThermalEllipsoid::archiveClass(),
            VLAtomicScatteringFactor::archiveClass()};
}

// simIndex is not written, although the copy constructor carries it over.
void VLSite::encodeWithCoder(platform::KeyedArchiver& c) const {
    c.encodeObjects("occupants", occupants_);
    c.encodeBool("lockOccupancyTotal", lockOccupancyTotal_);
    c.encodeString("label", label_);
    c.encodeDouble("x", x);
    c.encodeDouble("y", y);
    c.encodeDouble("z", z);
    c.encodeObjectValues("atoms", atoms_);
    c.encodeBool("include", include);
    c.encodeObject("thermalEllipsoid", thermalEllipsoid_.get());
}

void VLSite::writeToPasteboard(platform::Pasteboard& pasteboard) const {
    // The lambda archives this copy whenever it is run, so later edits of the site do not reach
    // the pasteboard, and the shared pointer keeps the copy alive until then.
    auto snapshot = copy();
    pasteboard.declare(
        {{kPasteboardType, [snapshot] { return platform::KeyedArchiver::archivedData(*snapshot); }}});
}

std::shared_ptr<VLSite> VLSite::readFromPasteboard(const platform::Pasteboard& pasteboard) {
    // Null when the pasteboard holds no data of the site type.
    auto data = pasteboard.dataForType(kPasteboardType);
    if (!data) return nullptr;
    return platform::KeyedUnarchiver::unarchivedObject<VLSite>(*data, archiveClasses());
}
