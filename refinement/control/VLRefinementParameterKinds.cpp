/*
 * Builds and steers the refinement parameters that need more than one number and one pointer: site
 * axes, a wavelength group, site occupancies and atomic displacements. The factories point leaves
 * at fields of the engine records, then set modes, link factors, masters and linked lists so that
 * the physical rule already holds at the start: occupancies sum to one, tensor components obey the
 * site symmetry. A quantity lives both in the parameter and in its record, so values are read
 * first, adjusted in the parameter and then pushed with updatePointedToValue. The wavelength and
 * displacement groups can also switch form at run time, which changes the tree, a flag in the
 * record and an announced property together.
 */
#include "refinement/control/VLRefinementParameterKinds.h"

#include "platform/NumberText.h"
#include "refinement/control/DisplacementMetric.h"
#include "refinement/control/RefinementHost.h"
#include "refinement/engine/VLRefinementProfile.h"

#include <algorithm>

namespace {

// A null host is accepted and the text is dropped, so a tree can be built with no log attached.
void logLine(RefinementHost* host, const std::string& text) {
    if (host) host->writeToLog(text);
}

void logError(RefinementHost* host, const std::string& text) {
    if (host) host->writeErrorToLog(text);
}

} // namespace

// ---- site coordinate --------------------------------------------------------------------

VLRefinementSiteParameter::VLRefinementSiteParameter(std::string name, double* valuePointer, VLRefinementSite* site)
    : VLRefinementParameter(std::move(name), valuePointer), site_(site) {
    // The argument has been moved into the base by now, so the name is read back through the
    // accessor.
    const std::string& n = this->name();
    // The axis comes from the first character alone: "x1" gives 0, "y1" gives 1, and anything
    // else, an empty name included, gives 2. Displacement parameters pass through here too, so
    // "U4" gets 2.
    siteAxis_ = !n.empty() && n[0] == 'x' ? 0 : !n.empty() && n[0] == 'y' ? 1 : 2;
}

// Overridden by each kind here so that a copy made through a base pointer keeps its kind and its
// extra fields instead of becoming a plain parameter.
VLRefinementParameterPtr VLRefinementSiteParameter::copy() const {
    return VLRefinementParameterPtr(new VLRefinementSiteParameter(*this));
}

// ---- wavelength -----------------------------------------------------------------------------

VLRefinementParameterPtr VLRefinementWavelengthParameter::copy() const {
    return VLRefinementParameterPtr(new VLRefinementWavelengthParameter(*this));
}

VLRefinementMasterWavelengthParameter::VLRefinementMasterWavelengthParameter(std::string name)
    : VLRefinementWavelengthParameter(std::move(name)) {}

VLRefinementParameterPtr VLRefinementMasterWavelengthParameter::copy() const {
    return VLRefinementParameterPtr(new VLRefinementMasterWavelengthParameter(*this));
}

// Returns null without a profile. The three children point straight at fields of the profile, so
// the profile has to outlive the group.
std::shared_ptr<VLRefinementMasterWavelengthParameter>
VLRefinementMasterWavelengthParameter::masterWavelength(const std::string& name, VLRefinementProfile* profile) {
    if (!profile) return nullptr;
    auto master = std::make_shared<VLRefinementMasterWavelengthParameter>(name);
    master->profile_ = profile;
    master->primary_ = std::make_shared<VLRefinementWavelengthParameter>("Primary", &profile->lambda);
    master->secondary_ = std::make_shared<VLRefinementWavelengthParameter>("Secondary", &profile->lambda2);
    master->ratio_ = std::make_shared<VLRefinementWavelengthParameter>("Ratio", &profile->lambdaRatio);
    master->setChildren(VLRefinementParameterList{master->primary_, master->secondary_, master->ratio_});
    // Limits are accepted only by an editable parameter, so they are set while all four still have
    // the default mode; the monochromatic conversion below turns the primary into a linked one.
    for (VLRefinementParameter* p : {static_cast<VLRefinementParameter*>(master.get()),
                                     static_cast<VLRefinementParameter*>(master->primary_.get()),
                                     static_cast<VLRefinementParameter*>(master->secondary_.get()),
                                     static_cast<VLRefinementParameter*>(master->ratio_.get())})
        p->setMinValue(0.01, 100.0);
    // New parameters start with flags 7. Clearing them here leaves the ratio as the one member
    // that can be refined; it gets 1 | 2 = 3, which still withholds limit editing.
    master->secondary_->setFlags(0);
    master->primary_->setFlags(0);
    master->setFlags(0);
    master->ratio_->setFlags(VLRefinementParameterFlags::Refinable | VLRefinementParameterFlags::IncludeAllowed);
    // The conversion comes after the flags because it switches the group's IncludeAllowed bit,
    // which setFlags(0) would otherwise wipe out again.
    if (profile->isDualWavelength)
        master->convertToDualWavelength();
    else
        master->convertToMonochromaticWavelength();
    return master;
}

bool VLRefinementMasterWavelengthParameter::allowDualWavelength() const {
    return profile_ && profile_->radiationType == 2;
}

// Undoes the monochromatic tie: the primary stops following the group and becomes editable. Does
// nothing at all when the profile's radiation type does not allow two wavelengths.
void VLRefinementMasterWavelengthParameter::convertToDualWavelength() {
    if (!allowDualWavelength()) return;
    setFlags(flags() | VLRefinementParameterFlags::IncludeAllowed);
    for (VLRefinementParameter* p : linkedObjects()) {
        if (!p) continue;
        p->setMaster(nullptr);
        p->setMode(VLRefinementParameterMode::Editable);
    }
    // Cleared only after the loop, which walks this same list by reference.
    setLinkedObjects({});
    // The flag has to change before wavelengthModeChanged, which copies it into the profile.
    setUseDualWavelengthForKey(true);
    wavelengthModeChanged();
}

// Makes the group stand for the single wavelength: it takes over the primary's value, and the
// primary then follows it with factor 1. Secondary and ratio keep their values and modes.
void VLRefinementMasterWavelengthParameter::convertToMonochromaticWavelength() {
    setFlags(flags() & ~VLRefinementParameterFlags::IncludeAllowed);
    if (primary_) {
        // Taken before the link is made, so that tying the primary to the group does not alter its
        // wavelength.
        setValue(primary_->value());
        primary_->setMode(VLRefinementParameterMode::LinkedByValue);
        primary_->setLinkFactor(1.0);
        primary_->setMaster(this);
        setLinkedObjects({primary_.get()});
    }
    setUseDualWavelengthForKey(false);
    wavelengthModeChanged();
}

// Keeps the engine's flag equal to the group's. Whatever sets useDualWavelength_ must call this
// afterwards, as both conversions and restoreState do.
void VLRefinementMasterWavelengthParameter::wavelengthModeChanged() {
    if (profile_) profile_->isDualWavelength = useDualWavelength_;
}

void VLRefinementMasterWavelengthParameter::setUseDualWavelengthForKey(bool dual) {
    setProperty(useDualWavelength_, dual, "useDualWavelength");
}

// The group is made without a value pointer, so writing it out means writing its three children.
void VLRefinementMasterWavelengthParameter::updatePointedToValue() {
    for (const auto& child : {primary_, secondary_, ratio_})
        if (child) child->updatePointedToValue();
}

// The children read the record first; a monochromatic group then copies the primary's fresh value.
// In dual mode the group's own value is left alone.
void VLRefinementMasterWavelengthParameter::setInitialValueUsingPointedToValue() {
    for (const auto& child : {primary_, secondary_, ratio_})
        if (child) child->setInitialValueUsingPointedToValue();
    if (!useDualWavelength_ && primary_) setValue(primary_->value());
}

VLRefinementParameterState VLRefinementMasterWavelengthParameter::saveState() const {
    VLRefinementParameterState state = VLRefinementParameter::saveState();
    state.useDualWavelength = useDualWavelength_;
    return state;
}

// The conversions are not run here, because flags, mode and links are already part of the saved
// state. A state without the wavelength flag counts as monochromatic, and the profile is brought
// into line last.
void VLRefinementMasterWavelengthParameter::restoreState(const VLRefinementParameterState& state) {
    restoreBaseState(state);
    setUseDualWavelengthForKey(state.useDualWavelength.value_or(false));
    wavelengthModeChanged();
}

// ---- occupancies ----------------------------------------------------------------------------

VLRefinementOccupancyParameter::VLRefinementOccupancyParameter(std::string name, double* valuePointer,
                                                               VLRefinementSite* site,
                                                               VLRefinementSiteOccupant* occupant)
    : VLRefinementParameter(std::move(name), valuePointer), site_(site), occupant_(occupant) {}

VLRefinementParameterPtr VLRefinementOccupancyParameter::copy() const {
    return VLRefinementParameterPtr(new VLRefinementOccupancyParameter(*this));
}

// Makes one leaf per occupant, pointing at that occupant's occupancy. Null occupants are skipped,
// and the result is none rather than an empty list, which withSite relies on to refuse a site with
// nothing to refine.
std::optional<VLRefinementParameterList>
VLRefinementOccupancyParameter::createOccupantParametersForSite(VLRefinementSite* site) {
    if (!site || site->occupants.empty()) return std::nullopt;
    VLRefinementParameterList leaves;
    for (const auto& occupant : site->occupants) {
        if (!occupant) continue;
        auto leaf = std::make_shared<VLRefinementOccupancyParameter>(occupant->symbol, &occupant->occupancy, site,
                                                                     occupant.get());
        // Read at once, because setupOccupancyParameters starts from the leaves' values and not
        // from the record.
        leaf->setInitialValueUsingPointedToValue();
        leaves.push_back(std::move(leaf));
    }
    if (leaves.empty()) return std::nullopt;
    return leaves;
}

std::shared_ptr<VLRefinementOccupancyParameter> VLRefinementOccupancyParameter::withSite(VLRefinementSite* site) {
    if (!site) return nullptr;
    auto leaves = createOccupantParametersForSite(site);
    if (!leaves) return nullptr;
    // The group itself refers to no occupant and no number; it only carries the site and its
    // label.
    auto group = std::make_shared<VLRefinementOccupancyParameter>(site->label, nullptr, site, nullptr);
    group->setChildren(std::move(leaves));
    group->setupOccupancyParameters();
    return group;
}

// Makes the occupancies of one site sum to one when there are two or more occupants, by giving the
// last one whatever the others leave. Values are corrected in both the parameters and the record.
// A single occupant has no partner and may vary freely between 0 and 1.
void VLRefinementOccupancyParameter::setupOccupancyParameters() {
    if (!children() || children()->empty()) return;
    const VLRefinementParameterList& leaves = *children();
    auto clamp = [](double v, double high) { return v < 0.0 ? 0.0 : v > high ? high : v; };
    if (leaves.size() == 1) {
        VLRefinementParameter& only = *leaves[0];
        only.setValue(clamp(only.value(), 1.0));
        only.setMode(VLRefinementParameterMode::Editable);
        only.setMinValue(0.0, 1.0);
        only.updatePointedToValue();
        return;
    }
    VLRefinementParameter& last = *leaves.back();
    if (leaves.size() == 2) {
        VLRefinementParameter& first = *leaves[0];
        first.setValue(clamp(first.value(), 1.0));
        first.setMinValue(0.0, 1.0);
        // Computed from the clamped first value, so stored occupancies of 0.7 and 0.5 become 0.7
        // and 0.3.
        last.setValue(1.0 - first.value());
        first.updatePointedToValue();
        last.updatePointedToValue();
        first.setMode(VLRefinementParameterMode::Editable);
        first.setLinkedObjects({&last});
        // With factor -1 on a shift link, a change of +0.05 in the first, from 0.7 to 0.75, takes
        // 0.05 from the last, from 0.3 to 0.25, and the sum stays one.
        last.setLinkFactor(-1.0);
        last.setMode(VLRefinementParameterMode::LinkedByShift);
        last.setMaster(&first);
        return;
    }
    double sum = 0.0;
    for (std::size_t i = 0; i + 1 < leaves.size(); ++i) {
        VLRefinementParameter& p = *leaves[i];
        // Each occupant may take at most what the earlier ones left. Stored values of 0.5, 0.7 and
        // 0.2 become 0.5, 0.5 and 0, because only 0.5 remains for the second and nothing for the
        // last.
        p.setValue(clamp(p.value(), 1.0 - sum));
        sum += p.value();
        p.setMinValue(0.0, 1.0);
        p.updatePointedToValue();
        p.setMode(VLRefinementParameterMode::Editable);
        p.setLinkedObjects({&last});
    }
    last.setValue(1.0 - sum);
    last.setLinkFactor(-1.0);
    last.setMode(VLRefinementParameterMode::LinkedByShift);
    // Several leaders shift this one and there is room for a single master, so none is named; the
    // tie is recorded only in the leaders' linked lists. Code that looks for ties through master()
    // will not find this one.
    last.setMaster(nullptr);
    last.updatePointedToValue();
}

// An empty list is returned as it is, since end() - 1 would be undefined. The result shares the
// same parameter objects.
VLRefinementParameterList VLRefinementOccupancyParameter::arrayByRemovingLast(const VLRefinementParameterList& list) {
    if (list.empty()) return list;
    return VLRefinementParameterList(list.begin(), list.end() - 1);
}

// ---- displacement ---------------------------------------------------------------------------

namespace {

// U11, U22, U33, U23, U13, U12 as (row, column) of the tensor.
constexpr int kRow[6] = {0, 1, 2, 1, 0, 0};
// Both tables are indexed by displacement type minus one: type 4 gives row 1, column 2, which is
// U23. All entries lie on or above the diagonal, so the mirrored element has to be written
// separately.
constexpr int kColumn[6] = {0, 1, 2, 2, 2, 1};

// A type outside 1 to 6 selects the isotropic value; no ellipsoid gives null.
double* componentPointer(VLRefinementThermalEllipsoidUij* e, int type) {
    if (!e || type < 1 || type > 6) return e ? &e->uIso : nullptr;
    return &e->uAni.m[kRow[type - 1]][kColumn[type - 1]];
}

} // namespace

// The ellipsoid stays the site's property; this is a plain pointer to it, and null when there is
// no site or the site has none.
VLRefinementDisplacementParameter::VLRefinementDisplacementParameter(std::string name, std::int32_t displacementType,
                                                                     double* valuePointer, VLRefinementSite* site)
    : VLRefinementSiteParameter(std::move(name), valuePointer, site), displacementType_(displacementType),
      thermalEllipsoid_(site ? site->thermalEllipsoid.get() : nullptr) {}

VLRefinementParameterPtr VLRefinementDisplacementParameter::copy() const {
    return VLRefinementParameterPtr(new VLRefinementDisplacementParameter(*this));
}

// Builds the Uiso parameter, which has its own number, with the six tensor components as its
// children. The group always comes out isotropic, and an anisotropic site is marked isotropic in
// the record as well; convertToUij is the way back.
std::shared_ptr<VLRefinementDisplacementParameter>
VLRefinementDisplacementParameter::displacementParameters(const std::string& name, VLRefinementCrystal* crystal,
                                                          VLRefinementSite* site, RefinementHost* host) {
    VLRefinementThermalEllipsoidUij* e = site ? site->thermalEllipsoid.get() : nullptr;
    auto uiso = std::make_shared<VLRefinementDisplacementParameter>(name, 0, e ? &e->uIso : nullptr, site);
    uiso->setCrystal(crystal);
    VLRefinementParameterList components;
    for (int type = 1; type <= 6; ++type) {
        // The digit is the displacement type, not a tensor index: "U4" is the U23 component.
        auto u = std::make_shared<VLRefinementDisplacementParameter>(std::string("U").append(std::to_string(type)), type,
                                                                     e ? componentPointer(e, type) : nullptr, site);
        u->setCrystal(crystal);
        components.push_back(std::move(u));
    }
    uiso->setChildren(components);
    // Runs before convertToUiso so that an equivalent value is taken from a tensor that already
    // obeys the site symmetry.
    addUijConstraints(components, crystal, site, host);
    uiso->isIsotropic_ = true;
    uiso->convertToUiso();
    return uiso;
}

// Returns false, with the components untouched, when an argument is missing, the list is not six
// long or the engine cannot supply the constraints. The relations are asked for only once the
// codes have been found.
bool VLRefinementDisplacementParameter::addUijConstraints(const VLRefinementParameterList& components,
                                                          VLRefinementCrystal* crystal, VLRefinementSite* site,
                                                          RefinementHost* host) {
    if (components.size() != 6 || !crystal || !site) return false;
    std::array<int, 6> codes{};
    UijConstraints relations{};
    if (!uijSymmetryConstraintsForSite(*crystal, *site, codes) || !uijConstraintsForSite(*crystal, *site, relations)) {
        logError(host, platform::format("*** Error: could not generate Uij constraints for site %s ***",
                                        site->label.c_str()));
        return false;
    }
    logLine(host, platform::format("Atomic displacement constraints for site %-4s: [U11 = %2d, U22 = %2d, U33 = %2d, "
                                   "U23 = %2d, U13 = %2d, U12 = %2d]",
                                   site->label.c_str(), codes[0], codes[1], codes[2], codes[3], codes[4], codes[5]));
    applyUijConstraintCodes(components, codes, &relations, host);
    return true;
}

void VLRefinementDisplacementParameter::applyUijConstraintCodes(const VLRefinementParameterList& components,
                                                                const std::array<int, 6>& codes,
                                                                const UijConstraints* relations,
                                                                RefinementHost* host) {
    if (components.size() != 6) return;
    auto at = [&](int i) -> VLRefinementParameter& { return *components[static_cast<std::size_t>(i)]; };
    auto code = [&](int i) { return codes[static_cast<std::size_t>(i)]; };
    bool valid[6];
    for (int i = 0; i < 6; ++i) {
        // An unknown code is logged, not fatal: that component gets no mode or master from here
        // and keeps the value read from the record.
        valid[i] = code(i) == -1 || code(i) == 0 || code(i) == 1 || code(i) == 2 || code(i) == 3 || code(i) == 6;
        if (!valid[i]) logError(host, platform::format("*** Error: invalid constraint (%d) detected ***", code(i)));
    }
    // All six are read, because the last loop writes all six back and an unread one would put a
    // stale number in the record.
    for (int i = 0; i < 6; ++i) at(i).setInitialValueUsingPointedToValue();

    // The first component with code 1 or 3 leads its group. If a group has halves but no such
    // member, the leader stays -1, and a half without a usable relation ends up independent.
    int leaderA = -1, leaderB = -1;
    for (int i = 0; i < 6; ++i) {
        if (code(i) == 1 && leaderA < 0) leaderA = i;
        if (code(i) == 3 && leaderB < 0) leaderB = i;
    }
    // Each tied component: the component it follows and the factor.
    int masterOf[6];
    double factorOf[6];
    for (int i = 0; i < 6; ++i) {
        masterOf[i] = -1;
        factorOf[i] = 1.0;
        if (!valid[i]) continue;
        switch (code(i)) {
        case -1:
            at(i).setMode(VLRefinementParameterMode::Editable);
            break;
        case 0:
            at(i).setValue(0.0);
            at(i).setMode(VLRefinementParameterMode::Locked);
            at(i).updatePointedToValue();
            break;
        case 1:
        case 3: {
            const int leader = code(i) == 1 ? leaderA : leaderB;
            if (i != leader) masterOf[i] = leader;
            break;
        }
        default: // 2 and 6: half of the group's first member
            masterOf[i] = code(i) == 2 ? leaderA : leaderB;
            factorOf[i] = 0.5;
            break;
        }
        // The engine names the exact component and factor (sign and size) of
        // every tie; its word decides where it has one.
        if (relations && code(i) != -1 && code(i) != 0) {
            const UijConstraint& r = (*relations)[static_cast<std::size_t>(i)];
            // A zero factor or a source outside 0 to 5 means there is no relation to use, and the
            // choice made from the code stands. A component that is its own source leads. A source
            // of 0 with factor -1 for U22 makes U22 = -U11, a sign the codes cannot express.
            if (r.factor != 0.0 && r.source >= 0 && r.source < 6) {
                masterOf[i] = r.source == i ? -1 : r.source;
                factorOf[i] = r.source == i ? 1.0 : r.factor;
            }
        }
    }
    for (int i = 0; i < 6; ++i) {
        if (!valid[i] || code(i) == -1 || code(i) == 0) continue;
        if (masterOf[i] < 0) {
            // A leading member re-reads its value from the record.
            at(i).setInitialValueUsingPointedToValue();
            at(i).setMode(VLRefinementParameterMode::Editable);
            at(i).setMaster(nullptr);
        }
    }
    for (int i = 0; i < 6; ++i) {
        // Inverts masterOf, so that a leader's linked list and its followers' masters describe the
        // same ties.
        VLRefinementParameterRefs followers;
        // Equal members first, then the halves.
        for (int pass = 0; pass < 2; ++pass)
            for (int j = 0; j < 6; ++j)
                if (masterOf[j] == i && ((code(j) == 1 || code(j) == 3) == (pass == 0))) followers.push_back(&at(j));
        if (!followers.empty()) at(i).setLinkedObjects(followers);
    }
    // Follower values are worked out only after the leaders have re-read theirs, since they are
    // computed from the master's current value.
    for (int i = 0; i < 6; ++i) {
        if (masterOf[i] < 0) continue;
        VLRefinementParameter& m = at(masterOf[i]);
        at(i).setLinkFactor(factorOf[i]);
        at(i).setValue(factorOf[i] * m.value());
        at(i).setMode(VLRefinementParameterMode::LinkedByValue);
        at(i).setMaster(&m);
    }
    // Brings the record into line with the ties. For displacement parameters the override also
    // fills the mirrored half of the tensor.
    for (int i = 0; i < 6; ++i) at(i).updatePointedToValue();
}

namespace {

DisplacementCell cellOf(const VLRefinementCrystal& c) {
    return {c.a, c.b, c.c, c.alpha, c.beta, c.gamma};
}

// The metric needs a complete cell. With any length or angle at zero or below, the callers fall
// back to formulas that do not use the cell.
bool hasCell(const VLRefinementCrystal* c) {
    return c && c->a > 0.0 && c->b > 0.0 && c->c > 0.0 && c->alpha > 0.0 && c->beta > 0.0 && c->gamma > 0.0;
}

} // namespace

void VLRefinementDisplacementParameter::convertToUiso() {
    // With no ellipsoid there is nothing to average or write, so only the flag changes and the
    // value is kept.
    if (!thermalEllipsoid_) {
        setProperty(isIsotropic_, true, "isIsotropic");
        return;
    }
    // A site refined isotropically keeps its Uiso (its tensor is only a
    // placeholder); an anisotropic one gets Ueq through the metric, the same
    // displacement on average over directions whatever the angles between the axes.
    double ueq = thermalEllipsoid_->uIso;
    if (thermalEllipsoid_->isAnisotropic)
        ueq = hasCell(crystal()) ? equivalentIsotropicDisplacement(cellOf(*crystal()), thermalEllipsoid_->uAni)
                                 : refinementThermalEllipsoidUeq(*thermalEllipsoid_);
    setValue(ueq);
    // Cleared after the tensor has been used. A second call then finds an isotropic site and keeps
    // its uIso instead of averaging the tensor again.
    thermalEllipsoid_->isAnisotropic = false;
    updatePointedToValue();
    setIsIsotropicForKey(true);
}

// Spreads the current Uiso over the tensor components so that the atom starts with the same
// isotropic displacement in its anisotropic form. The value comes from the parameter, not from the
// record.
void VLRefinementDisplacementParameter::convertToUij() {
    if (thermalEllipsoid_) thermalEllipsoid_->isAnisotropic = true;
    const double uiso = value();
    MatrixRec tensor{};
    if (hasCell(crystal())) {
        tensor = anisotropicDisplacementForIsotropic(cellOf(*crystal()), uiso);
    } else {
        // Without a usable cell the axes are treated as perpendicular: a Uiso of 0.02 gives 0.02
        // on the diagonal and zero elsewhere.
        tensor.m11 = tensor.m22 = tensor.m33 = uiso;
    }
    if (children()) {
        for (const VLRefinementParameterPtr& child : *children()) {
            // A tied component is not given a tensor element, which could break its factor. Its
            // record is written in the inner loop, after valueChanged has run on the component it
            // follows.
            if (child->master()) continue;
            const int type = child->displacementType();
            // A component locked at zero by symmetry stays zero (the metric agrees).
            if (type >= 1 && type <= 6 && !child->isLocked())
                child->setValue(tensor.m[kRow[type - 1]][kColumn[type - 1]]);
            child->valueChanged();
            child->updatePointedToValue();
            for (VLRefinementParameter* follower : child->linkedObjects())
                if (follower) follower->updatePointedToValue();
        }
    }
    // Announced last, so that observers find the components already filled in.
    setIsIsotropicForKey(false);
}

// The value pointer reaches only the upper element of the symmetric tensor, so U23, U13 and U12
// are copied to the lower one too: type 4 points at row 1, column 2 and is mirrored to row 2,
// column 1. Types 1 to 3 lie on the diagonal and need no mirror.
void VLRefinementDisplacementParameter::updatePointedToValue() {
    VLRefinementParameter::updatePointedToValue();
    if (!thermalEllipsoid_ || displacementType_ < 4 || displacementType_ > 6 || !valuePointer()) return;
    const int r = kRow[displacementType_ - 1], c = kColumn[displacementType_ - 1];
    thermalEllipsoid_->uAni.m[c][r] = value();
}

void VLRefinementDisplacementParameter::setIsIsotropicForKey(bool isotropic) {
    setProperty(isIsotropic_, isotropic, "isIsotropic");
}

// The leading side of an equivalence: an isotropic, editable Uiso that has followers. The
// following side is recognised by its link mode and master instead.
bool VLRefinementDisplacementParameter::isIndependentEquivalenceParameter() const {
    return isUiso() && isIsotropic_ && mode() == VLRefinementParameterMode::Editable && !linkedObjects().empty();
}

bool VLRefinementDisplacementParameter::isDependentEquivalenceParameter() const {
    return isUiso() && isIsotropic_ && mode() == VLRefinementParameterMode::LinkedByValue && master() != nullptr;
}

bool VLRefinementDisplacementParameter::hasEquivalenceConstraint() const {
    return isIndependentEquivalenceParameter() || isDependentEquivalenceParameter();
}

// Makes the given displacements share this one's value. Null entries, this parameter itself and
// parameters already in an equivalence are passed over, which keeps a follower from being tied
// twice.
void VLRefinementDisplacementParameter::addEquivalenceConstraintForParameters(const VLRefinementParameterRefs& parameters) {
    VLRefinementParameterRefs taken;
    for (VLRefinementParameter* p : parameters) {
        if (!p || p == this || p->hasEquivalenceConstraint()) continue;
        auto* d = dynamic_cast<VLRefinementDisplacementParameter*>(p);
        // An anisotropic follower is converted first, because a parameter counts as dependent only
        // while it is isotropic.
        if (d && !d->isIsotropic()) d->convertToUiso();
        p->setMode(VLRefinementParameterMode::LinkedByValue);
        p->setLinkFactor(1.0);
        p->setMaster(this);
        taken.push_back(p);
    }
    // When nothing was taken, the existing links stay as they are.
    if (taken.empty()) return;
    setLinkedObjects(taken);
    // Called only once the links are in place on both sides, so the change is raised with the new
    // followers already listed.
    valueChanged();
}

// Works from the leading side only; on a follower it does nothing. The freed parameters keep their
// present values and become independent.
void VLRefinementDisplacementParameter::removeEquivalenceConstraint() {
    if (!isIndependentEquivalenceParameter()) return;
    for (VLRefinementParameter* p : linkedObjects()) {
        if (!p) continue;
        p->setMode(VLRefinementParameterMode::Editable);
        p->setMaster(nullptr);
    }
    setLinkedObjects({});
}

VLRefinementParameterState VLRefinementDisplacementParameter::saveState() const {
    VLRefinementParameterState state = VLRefinementParameter::saveState();
    state.isIsotropic = isIsotropic_;
    return state;
}

// The base fields come first, so the announced change finds them restored. A state without the
// isotropic flag is restored as not isotropic.
void VLRefinementDisplacementParameter::restoreState(const VLRefinementParameterState& state) {
    restoreBaseState(state);
    setIsIsotropicForKey(state.isIsotropic.value_or(false));
}
