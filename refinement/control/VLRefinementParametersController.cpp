/*
 * Builds the tree of refinable parameters from the profile and crystal records, then answers
 * lookups and selection questions about it. Records come in through setRefinementRecords, and
 * loadParameters builds seven named groups whose leaves hold the addresses of the record fields,
 * so the tree must be dropped before the records it points into. Finishing passes then give the
 * nodes types, paths, parents and masters, and index them by path in parameterDictionary_. The
 * finders work from that dictionary or from the flattened tree, so they find nothing until
 * loadParameters has run. With one crystal a group holds its parameters directly; with several it
 * gets one subgroup per phase, and lookup keys have to follow the same rule.
 */
#include "refinement/control/VLRefinementParametersController.h"

#include "pattern/VLCrystalPattern.h"
#include "pattern/VLObservedPattern.h"
#include "platform/Dispatch.h"
#include "platform/NumberText.h"
#include "refinement/control/RefinementEngineState.h"
#include "refinement/engine/VLRefinementMatrices.h"
#include "refinement/control/RefinementHost.h"
#include "refinement/control/VLStack.h"
#include "refinement/engine/VLRefinementCrystal.h"
#include "refinement/engine/VLRefinementProfile.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <thread>
#include <typeinfo>

VLRefinementParametersController::VLRefinementParametersController(RefinementHost* host)
    : engine_(std::make_unique<Engine>()), host_(host),
      queue_(std::make_unique<platform::SerialQueue>("Refinement")) {}

VLRefinementParametersController::~VLRefinementParametersController() {
    // The worker's tasks refer to the controller: they finish first (a task
    // may wait for the main thread, which is pumped meanwhile).
    while (engine_->pendingTasks.load() > 0) {
        // A task waiting for the main thread can finish only if that thread keeps serving its
        // queue, so blocking here without draining would hang. On another thread the loop merely
        // yields until the count reaches zero.
        if (platform::MainQueue::isMainThread()) platform::MainQueue::drain();
        std::this_thread::yield();
    }
    // The tree goes before the records it points into.
    dropParameters();
}

// The host is optional; without one the message is dropped and the caller carries on.
void VLRefinementParametersController::logError(const std::string& text) const {
    if (host_) host_->writeErrorToLog(text);
}

// ---- records ------------------------------------------------------------------------------

void VLRefinementParametersController::setRefinementRecords(std::unique_ptr<VLRefinementProfile> profile,
                                                            std::vector<std::unique_ptr<VLRefinementCrystal>> crystals,
                                                            std::vector<std::string> uniqueCrystalNames) {
    // The old leaves hold addresses inside the old profile and crystals, so they go before the
    // assignments below destroy those records. No new tree is built here: until loadParameters
    // runs, the dictionary stays empty and key lookups find nothing.
    dropParameters();
    profile_ = std::move(profile);
    crystals_ = std::move(crystals);
    uniqueCrystalNames_ = std::move(uniqueCrystalNames);
}

void VLRefinementParametersController::clearRefinementRecords() {
    dropParameters();
    crystals_.clear();
    profile_.reset();
    uniqueCrystalNames_.clear();
}

// Empties what depends on the tree before the tree itself: the edited parameter and the included
// list are plain pointers to nodes they do not own, while the dictionary shares ownership, so a
// node would outlive parameters_ if its entry stayed. Whoever kept a raw parameter pointer from an
// earlier lookup must discard it after this call.
void VLRefinementParametersController::dropParameters() {
    parameterToEdit_ = nullptr;
    includedParameters_.clear();
    parameterDictionary_.clear();
    logParameters_.reset();
    logPhaseGroups_.clear();
    parameters_.clear();
}

// The pointers are borrowed: the controller keeps ownership, and they go stale once the records
// are replaced or cleared. The order is that of crystals_, the same index that
// parametersForCrystalIndex takes.
std::vector<VLRefinementCrystal*> VLRefinementParametersController::crystals() const {
    std::vector<VLRefinementCrystal*> list;
    for (const auto& c : crystals_) list.push_back(c.get());
    return list;
}

// ---- building -------------------------------------------------------------------------------

const VLRefinementParameterList& VLRefinementParametersController::loadParameters() {
    // Dropping first also clears the dictionary and the included list, so nothing refers to nodes
    // of the earlier tree while the new one is built. The returned reference is to the member list
    // and changes with the next load.
    dropParameters();
    parameters_ = createAllParameters();
    return parameters_;
}

// The group names serve as identifiers as well as titles: classifyParameterType matches them
// exactly, and their forms without spaces, such as "UnitCell", are the dictionary keys used by
// parametersForCrystalIndex. A renamed group has to be changed in those places too.
VLRefinementParameterList VLRefinementParametersController::createAllParameters() {
    const std::pair<const char*, std::optional<VLRefinementParameterList> (VLRefinementParametersController::*)()>
        groups[] = {
            {"Scale", &VLRefinementParametersController::createScaleParameters},
            {"Background", &VLRefinementParametersController::createBackgroundParameters},
            {"Instrument", &VLRefinementParametersController::createInstrumentParameters},
            {"Unit Cell", &VLRefinementParametersController::createUnitCellParameters},
            {"Fractional Coordinates", &VLRefinementParametersController::createAtomicCoordinates},
            {"Displacement Parameters", &VLRefinementParametersController::createAtomicDisplacements},
            {"Site Occupancies", &VLRefinementParametersController::createSiteOccupancies},
        };
    VLRefinementParameterList list;
    for (const auto& [name, make] : groups) {
        auto group = VLRefinementParameter::parameterWithName(name);
        // A builder that returns none, for instance because there is no profile or no crystal,
        // still leaves its group in the list, so the seven top-level groups are present whatever
        // the records hold.
        group->setChildren((this->*make)());
        list.push_back(std::move(group));
    }
    // The passes run on the finished tree, and some depend on others. Paths must exist before the
    // dictionary is made, since they are its keys, and the masters can be set only once the
    // builders have filled in the linked objects.
    VLRefinementParameter::setInitialValuesForParameters(list);
    setAllParameterTypes(list);
    generatePrettyPathNames(list, std::nullopt);
    setParent(nullptr, list);
    setMasterForLinkedParameters(list);
    parameterDictionary_ = generateParameterDictionary(list).value_or(ParameterDictionary{});
    return list;
}

// Applies one crystal's builder across the phases and decides the depth of the tree. One crystal
// gives "Scale.Scale"; with a second phase the same leaf of a phase named NaCl becomes
// "Scale.NaCl.Scale". Code that makes keys by hand has to follow this, as
// keyExtensionForCrystalName does. No crystals gives none, not an empty list.
template <class Make>
std::optional<VLRefinementParameterList> VLRefinementParametersController::perPhase(Make make) {
    if (crystals_.empty()) return std::nullopt;
    if (crystals_.size() == 1) return make(crystals_[0].get());
    VLRefinementParameterList groups;
    for (std::size_t i = 0; i < crystals_.size(); ++i) {
        // A crystal beyond the end of the name list gets an empty name. phasePathComponents pads
        // its names in the same way, which keeps its components equal to those in the tree.
        const std::string name = i < uniqueCrystalNames_.size() ? uniqueCrystalNames_[i] : std::string();
        auto group = VLRefinementParameter::parameterWithName(name);
        group->setChildren(make(crystals_[i].get()));
        groups.push_back(std::move(group));
    }
    return groups;
}

std::optional<VLRefinementParameterList> VLRefinementParametersController::createScaleParameters() {
    return perPhase([this](VLRefinementCrystal* c) { return createScaleParametersForCrystal(c); });
}

std::optional<VLRefinementParameterList>
VLRefinementParametersController::createScaleParametersForCrystal(VLRefinementCrystal* crystal) {
    if (!crystal) return std::nullopt;
    auto scale = std::make_shared<VLRefinementParameter>("Scale", &crystal->scale, &crystal->errors.scale);
    // setMinValue takes both limits, lower then upper, so this keeps the scale from going below
    // zero.
    scale->setMinValue(0.0, 1e10);
    scale->setFlags(VLRefinementParameterFlags::Refinable | VLRefinementParameterFlags::IncludeAllowed);
    pointCrystalParameter(scale.get(), crystal);
    return VLRefinementParameterList{scale};
}

std::optional<VLRefinementParameterList> VLRefinementParametersController::createBackgroundParameters() {
    if (!profile_) return std::nullopt;
    VLRefinementParameterList list;
    // The leaves B0, B1 and so on keep the addresses of the coefficients, so the background
    // storage must not move or change its size while the tree exists. An empty background gives an
    // empty list, whereas a missing profile gives none.
    for (std::size_t i = 0; i < profile_->background.size(); ++i)
        list.push_back(std::make_shared<VLRefinementParameter>(std::string("B").append(std::to_string(i)), &profile_->background[i]));
    return list;
}

std::optional<VLRefinementParameterList> VLRefinementParametersController::createInstrumentParameters() {
    if (!profile_) return std::nullopt;
    // Simulation type 4 selects the time-of-flight set; any other value gets the
    // constant-wavelength set. The two builders accept different profile types, so the simulation
    // type and the profile type have to be set consistently.
    return profile_->simulationType == 4 ? createTimeOfFlightInstrumentParameters()
                                         : createConstantWavelengthInstrumentParameters();
}

std::optional<VLRefinementParameterList> VLRefinementParametersController::createConstantWavelengthInstrumentParameters() {
    if (!profile_) return std::nullopt;
    VLRefinementProfile& p = *profile_;
    // Binds a leaf directly to a field of the profile, with its limits and damping. The field
    // pointer has to refer to the record owned by profile_, which is why p is a reference and not
    // a copy.
    auto leaf = [](const char* name, double* field, double low, double high, double damping) {
        auto parameter = std::make_shared<VLRefinementParameter>(name, field);
        parameter->setMinValue(low, high);
        parameter->setDamping(damping);
        return parameter;
    };
    VLRefinementParameterList list;
    if (auto wavelength = VLRefinementMasterWavelengthParameter::masterWavelength("Wavelength", &p))
        list.push_back(wavelength);
    list.push_back(leaf("Zero", &p.Zero, -10.0, 10.0, 0.0));
    // The limits carry the sign of the terms: GU and GW stay at or above zero while GV stays at or
    // below it, within 10 in size. These three and the Lorentzian pair get a damping of 0.5; the
    // zero shift and the asymmetry get 0.
    auto gaussian = [&] {
        list.push_back(leaf("GU", &p.GU, 0.0, 10.0, 0.5));
        list.push_back(leaf("GV", &p.GV, -10.0, 0.0, 0.5));
        list.push_back(leaf("GW", &p.GW, 0.0, 10.0, 0.5));
    };
    auto lorentzian = [&] {
        list.push_back(leaf("LX", &p.LX, 0.0, 10.0, 0.5));
        list.push_back(leaf("LY", &p.LY, 0.0, 10.0, 0.5));
    };
    auto asymmetry = [&] { list.push_back(leaf("Asymmetry", &p.Asymmetry, 0.0, 10.0, 0.0)); };
    // The profile type decides which fields become parameters, and the order of the calls is the
    // order of the rows. A pseudo-Voigt takes both width sets, a pure shape only its own;
    // asymmetry comes last in the three known cases.
    switch (p.profileType) {
    case VLRefinementProfileType::Gaussian:
        gaussian();
        asymmetry();
        break;
    case VLRefinementProfileType::Lorentzian:
        lorentzian();
        asymmetry();
        break;
    case VLRefinementProfileType::PseudoVoigt:
        gaussian();
        lorentzian();
        asymmetry();
        break;
    // An unknown type is logged but does not fail the build: the wavelength and zero parameters
    // already in the list are still returned.
    default:
        logError(platform::format("*** Error: unknown Constant Wavelength profile %d ***", p.profileType));
        break;
    }
    return list;
}

std::optional<VLRefinementParameterList> VLRefinementParametersController::createTimeOfFlightInstrumentParameters() {
    if (!profile_) return std::nullopt;
    VLRefinementProfile& p = *profile_;
    const std::string gaussianTip = "Variance of Gaussian component of TOF peak shape.";
    const std::string lorentzianTip = "Variance of Lorentzian component of TOF peak shape.";
    // Like the constant-wavelength helper, but the limits are optional: with none the parameter
    // keeps those it was constructed with. The flags are set outright, so 0 leaves no flag on,
    // whatever the default was.
    auto leaf = [](const char* name, double* field, std::optional<std::pair<double, double>> limits,
                   std::int32_t flags, std::optional<std::string> tip) {
        auto parameter = std::make_shared<VLRefinementParameter>(name, field);
        if (limits) parameter->setMinValue(limits->first, limits->second);
        parameter->setFlags(flags);
        parameter->setToolTip(std::move(tip));
        return parameter;
    };
    const auto none = std::nullopt;
    VLRefinementParameterList list{
        leaf("2\xCE\xB8", &p.twoTheta, std::pair{0.0, 180.0}, 0, "Detector 2\xCE\xB8 angle."),
        leaf("dtt1", &p.dtt1, none, 0, "Linear d-spacing to TOF parameter."),
        leaf("dtt2", &p.dtt2, none, 7, "Quadratic d-spacing to TOF parameter."),
        leaf("Zero", &p.Zero, std::pair{-10.0, 10.0}, 0, std::nullopt),
    };
    auto sigmas = [&] {
        list.push_back(leaf("sigma0", &p.sigma0, none, 0, gaussianTip));
        list.push_back(leaf("sigma1", &p.sigma1, std::pair{0.0, 10000.0}, 7, gaussianTip));
        list.push_back(leaf("sigma2", &p.sigma2, std::pair{0.0, 10000.0}, 7, gaussianTip));
    };
    auto decays = [&] {
        list.push_back(leaf("alpha0", &p.alpha0, none, 0, "Fast decay parameter."));
        list.push_back(leaf("beta0", &p.beta0, none, 0, "Slow decay parameter."));
        list.push_back(leaf("alpha1", &p.alpha1, none, 0, "Fast decay parameter."));
        list.push_back(leaf("beta1", &p.beta1, none, 0, "Slow decay parameter."));
    };
    // Both known shapes start with the sigmas and end with the decays; the pseudo-Voigt puts its
    // three gammas between them. Any other type is logged and returns just the four leading
    // parameters.
    switch (p.profileType) {
    case VLRefinementProfileType::TOFExponentialGaussian:
        sigmas();
        decays();
        break;
    case VLRefinementProfileType::TOFExponentialPseudoVoigt:
        sigmas();
        list.push_back(leaf("gamma0", &p.gamma0, none, 0, lorentzianTip));
        list.push_back(leaf("gamma1", &p.gamma1, std::pair{0.0, 10000.0}, 7, lorentzianTip));
        list.push_back(leaf("gamma2", &p.gamma2, std::pair{0.0, 10000.0}, 7, lorentzianTip));
        decays();
        break;
    default:
        logError(platform::format("*** Error: unknown Time-of-flight profile: %d ***", p.profileType));
        break;
    }
    return list;
}

std::optional<VLRefinementParameterList> VLRefinementParametersController::createUnitCellParameters() {
    return perPhase([this](VLRefinementCrystal* c) { return createUnitCellParametersForCrystal(c); });
}

namespace {

// The cell angle a monoclinic setting leaves free (0 alpha, 1 beta, 2 gamma):
// the one about its unique axis, which every operator but the identity and
// the inversion maps onto itself (±1 on that diagonal, the opposite sign on
// the other two). Without such an operator the angle farthest from 90° wins,
// ties going to beta, the usual setting.
int monoclinicFreeAngle(const VLRefinementCrystal& crystal) {
    for (const auto& op : crystal.operators) {
        if (!op) continue;
        const IntMatrixRec& r = op->rotation;
        // An operator with an off-diagonal element is skipped, because the test below reads
        // nothing but the diagonal.
        bool diagonal = true;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (i != j && r.m[i][j] != 0) diagonal = false;
        if (!diagonal) continue;
        for (int axis = 0; axis < 3; ++axis) {
            // Looks for an axis whose sign differs from the two others, which must agree. A
            // twofold axis along b has the diagonal (-1, 1, -1): for axis 1 the others are both -1
            // and its own element is 1, so beta is free. The mirror (1, -1, 1) gives beta too. The
            // identity and the inversion have three equal signs and never match.
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            if (r.m[u][u] == r.m[v][v] && r.m[axis][axis] == -r.m[u][u] && std::abs(r.m[axis][axis]) == 1)
                return axis;
        }
    }
    const double offset[3] = {std::fabs(crystal.alpha - 90.0), std::fabs(crystal.beta - 90.0),
                              std::fabs(crystal.gamma - 90.0)};
    // Starting from beta with a strict comparison is what lets it win ties. Angles of 90, 100 and
    // 100 give offsets 0, 10 and 10, so gamma does not replace beta; with 100, 90 and 100 alpha
    // wins first and gamma, merely equal, does not replace it.
    int best = 1;
    for (int axis : {0, 2})
        if (offset[axis] > offset[best]) best = axis;
    return best;
}

} // namespace

std::optional<VLRefinementParameterList>
VLRefinementParametersController::createUnitCellParametersForCrystal(VLRefinementCrystal* crystal) {
    if (!crystal) return std::nullopt;
    VLRefinementCrystal& x = *crystal;
    auto a = std::make_shared<VLRefinementParameter>("a", &x.a, &x.errors.a);
    auto b = std::make_shared<VLRefinementParameter>("b", &x.b, &x.errors.b);
    auto c = std::make_shared<VLRefinementParameter>("c", &x.c, &x.errors.c);
    auto alpha = std::make_shared<VLRefinementParameter>("alpha", &x.alpha, &x.errors.alpha);
    auto beta = std::make_shared<VLRefinementParameter>("beta", &x.beta, &x.errors.beta);
    auto gamma = std::make_shared<VLRefinementParameter>("gamma", &x.gamma, &x.errors.gamma);
    const VLRefinementParameterList edges{a, b, c}, angles{alpha, beta, gamma};
    for (const auto& p : edges) p->setMinValue(0.01, 1000.0);
    for (const auto& p : angles) p->setMinValue(1.0, 179.0);
    VLRefinementParameterList all{a, b, c, alpha, beta, gamma};
    // Removes one flag and keeps the rest, so the limits set just above cannot be edited while the
    // other abilities stay as the constructor gave them.
    for (const auto& p : all) p->setFlags(p->flags() & ~VLRefinementParameterFlags::LimitEditingAllowed);

    // Ties followers to a master with factor 1 and records the link on the master's side only. The
    // way back, from follower to master, is filled in later by setMasterForLinkedParameters. The
    // linked list holds plain pointers; the nodes are kept alive by the list this function
    // returns.
    auto follow = [](const VLRefinementParameterPtr& master, const VLRefinementParameterList& followers) {
        master->setMode(VLRefinementParameterMode::Editable);
        VLRefinementParameterRefs linked;
        for (const auto& f : followers) {
            f->setMode(VLRefinementParameterMode::LinkedByValue);
            f->setLinkFactor(1.0);
            linked.push_back(f.get());
        }
        master->setLinkedObjects(linked);
    };
    // Turns the crystal system into modes. Code 1 leaves the six values as constructed and code 3
    // only locks the angles. Codes 4, 5 and 7 tie b to a, leave c alone and lock the angles. Code
    // 6 ties the three edges together and likewise the three angles, and code 8 ties the edges and
    // locks the angles.
    switch (x.crystalSystem) {
    case 1:
        break;
    case 2:
        // The three angles are locked first and the free one is reopened after; in the reverse
        // order the locking would close it again.
        setMode(VLRefinementParameterMode::Locked, angles);
        angles[static_cast<std::size_t>(monoclinicFreeAngle(x))]->setMode(VLRefinementParameterMode::Editable);
        break;
    case 3:
        setMode(VLRefinementParameterMode::Locked, angles);
        break;
    case 4:
    case 5:
    case 7:
        follow(a, {b});
        setMode(VLRefinementParameterMode::Locked, angles);
        break;
    case 6:
        follow(a, {b, c});
        follow(alpha, {beta, gamma});
        break;
    case 8:
        follow(a, {b, c});
        setMode(VLRefinementParameterMode::Locked, angles);
        break;
    // An unknown code is logged and adds no ties or locks, so the six parameters are still
    // returned with the modes they were constructed with.
    default:
        logError(platform::format("*** Error: unknown crystal system with code %d ***", x.crystalSystem));
        break;
    }
    // Done once the six are complete, followers included, so that a locked or tied value can also
    // lead back to its crystal.
    pointCrystalParameters(all, crystal);
    return all;
}

std::optional<VLRefinementParameterList>
VLRefinementParametersController::siteCoordinateParameterForSite(VLRefinementSite* site) {
    if (!site) return std::nullopt;
    auto x = std::make_shared<VLRefinementSiteParameter>("x", &site->x, site);
    auto y = std::make_shared<VLRefinementSiteParameter>("y", &site->y, site);
    auto z = std::make_shared<VLRefinementSiteParameter>("z", &site->z, site);
    const VLRefinementParameterList coordinates{x, y, z};
    // The first coordinate with code 1 leads and the others are tied to it. Codes 1, 1, 3 make x
    // the leader, y a follower with factor 1, and z independent. Codes 1, 2, 0 give y the factor
    // 0.5 and lock z, and code -1 gives the factor -1. Any other code leaves the mode as
    // constructed.
    VLRefinementParameter* leading = nullptr;
    VLRefinementParameterRefs byShift;
    for (int axis = 0; axis < 3; ++axis) {
        VLRefinementParameter& p = *coordinates[static_cast<std::size_t>(axis)];
        switch (site->constraints.xyz[axis]) {
        case 0:
            p.setMode(VLRefinementParameterMode::Locked);
            break;
        case 1:
            if (!leading) {
                p.setMode(VLRefinementParameterMode::Editable);
                leading = &p;
            } else {
                p.setMode(VLRefinementParameterMode::LinkedByShift);
                p.setLinkFactor(1.0);
            }
            break;
        case 2:
            p.setMode(VLRefinementParameterMode::LinkedByShift);
            p.setLinkFactor(0.5);
            break;
        case -1:
            p.setMode(VLRefinementParameterMode::LinkedByShift);
            p.setLinkFactor(-1.0);
            break;
        case 3:
        case 5:
            p.setMode(VLRefinementParameterMode::Editable);
            break;
        default:
            break;
        }
        if (p.mode() == VLRefinementParameterMode::LinkedByShift) byShift.push_back(&p);
    }
    // Linking waits until the loop is over because a follower may come before its leader: with
    // codes 2, 1, 0 x is tied with factor 0.5 before y is known to lead.
    if (leading && !byShift.empty()) leading->setLinkedObjects(byShift);
    return coordinates;
}

std::optional<VLRefinementParameterList>
VLRefinementParametersController::createSiteParametersForCrystal(VLRefinementCrystal* crystal, std::int32_t type) {
    using namespace VLRefinementParameterType;
    // Only the three site-based types are accepted. A crystal without sites gives none, so its
    // group has no child list at all, which differs from an empty list.
    if (!crystal || (type != FractionalCoordinates && type != DisplacementParameters && type != SiteOccupancies) ||
        crystal->sites.empty())
        return std::nullopt;
    VLRefinementParameterList list;
    for (const auto& owned : crystal->sites) {
        VLRefinementSite* site = owned.get();
        if (!site) continue;
        if (type == FractionalCoordinates) {
            auto group = VLRefinementParameter::parameterWithName(site->label);
            group->setChildren(siteCoordinateParameterForSite(site));
            list.push_back(std::move(group));
        } else if (type == DisplacementParameters) {
            list.push_back(VLRefinementDisplacementParameter::displacementParameters(site->label, crystal, site, host_));
        } else if (auto occupancies = VLRefinementOccupancyParameter::withSite(site)) {
            list.push_back(std::move(occupancies));
        }
    }
    pointCrystalParameters(list, crystal);
    return list;
}

std::optional<VLRefinementParameterList> VLRefinementParametersController::createAtomicCoordinates() {
    return perPhase([this](VLRefinementCrystal* c) {
        return createSiteParametersForCrystal(c, VLRefinementParameterType::FractionalCoordinates);
    });
}

std::optional<VLRefinementParameterList> VLRefinementParametersController::createAtomicDisplacements() {
    return perPhase([this](VLRefinementCrystal* c) {
        return createSiteParametersForCrystal(c, VLRefinementParameterType::DisplacementParameters);
    });
}

std::optional<VLRefinementParameterList> VLRefinementParametersController::createSiteOccupancies() {
    return perPhase([this](VLRefinementCrystal* c) {
        return createSiteParametersForCrystal(c, VLRefinementParameterType::SiteOccupancies);
    });
}

void VLRefinementParametersController::setMode(std::int32_t mode, const VLRefinementParameterList& parameters) {
    for (const auto& p : parameters)
        if (p) p->setMode(mode);
}

// Together with pointCrystalParameter this walks a whole subtree: the list function calls the node
// function, which calls back for the children. Null entries are passed over there, and a null
// crystal changes nothing, so an earlier pointer is not erased.
void VLRefinementParametersController::pointCrystalParameters(const VLRefinementParameterList& parameters,
                                                              VLRefinementCrystal* crystal) {
    if (!crystal) return;
    for (const auto& p : parameters) pointCrystalParameter(p.get(), crystal);
}

void VLRefinementParametersController::pointCrystalParameter(VLRefinementParameter* parameter,
                                                             VLRefinementCrystal* crystal) {
    if (!parameter || !crystal) return;
    parameter->setCrystal(crystal);
    if (parameter->children()) pointCrystalParameters(*parameter->children(), crystal);
}

// ---- finishing passes -----------------------------------------------------------------------

namespace {

// A name as one component of a path: no spaces, and no "." that would read
// as a step into a group.
std::string pathComponent(const std::string& name) {
    // "Fractional Coordinates" becomes "FractionalCoordinates" and a label "O1.a" becomes "O1_a".
    // Different names can therefore end up equal, "O 1" and "O1" for example, which is why
    // uniqueComponents compares the results and not the names.
    std::string component;
    for (char ch : name) {
        if (ch == ' ') continue;
        component += ch == '.' ? '_' : ch;
    }
    return component;
}

// The components of sibling names, each distinct: a component taken before
// gets "_2", "_3" … (the first free one).
std::vector<std::string> uniqueComponents(const std::vector<std::string>& names) {
    std::vector<std::string> bases;
    for (const auto& name : names) bases.push_back(pathComponent(name));
    std::set<std::string> taken;
    std::vector<std::string> components;
    for (const auto& base : bases) {
        std::string candidate = base;
        // A numbered candidate must avoid the components already taken and also the plain names of
        // siblings still to come. For O1, O1, O1_2 the second O1 cannot become O1_2, since the
        // third sibling bears that name, so it becomes O1_3 and the result is O1, O1_3, O1_2.
        // Without the search in bases an original name would be renumbered because of a duplicate.
        for (int k = 2; taken.count(candidate) ||
                        (candidate != base && std::find(bases.begin(), bases.end(), candidate) != bases.end());
             ++k)
            candidate = base + "_" + std::to_string(k);
        taken.insert(candidate);
        components.push_back(candidate);
    }
    return components;
}

} // namespace

// Sets the paths from the top down, each made of the parent's path, a dot and the node's own
// component, such as "FractionalCoordinates.O1.x". Components hold no dots and siblings differ, so
// no two nodes share a path and the dictionary can use it as its key.
void VLRefinementParametersController::generatePrettyPathNames(const VLRefinementParameterList& parameters,
                                                               const std::optional<std::string>& prefix) {
    std::vector<std::string> names;
    // A null entry takes part with an empty name so that components keeps the same indices as
    // parameters in the loop below.
    for (const auto& p : parameters) names.push_back(p ? p->name() : std::string());
    const std::vector<std::string> components = uniqueComponents(names);
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        VLRefinementParameter* p = parameters[i].get();
        if (!p) continue;
        p->setPrettyPath(prefix ? *prefix + "." + components[i] : components[i]);
        // Named whether or not the node answers isLeaf.
        if (p->children()) generatePrettyPathNames(*p->children(), p->prettyPath());
    }
}

// The parent is a plain pointer to the node that owns the child list. The top groups receive null,
// which is how an upward walk knows where to stop.
void VLRefinementParametersController::setParent(VLRefinementParameter* parent,
                                                 const VLRefinementParameterList& children) {
    for (const auto& child : children) {
        if (!child) continue;
        child->setParent(parent);
        if (child->children()) setParent(child.get(), *child->children());
    }
}

// Adds the way back for the links the builders made: each object linked to a leaf gets that leaf
// as its master. The pass sees links held by leaves only, and if two leaves named the same object
// the later one in the flattened order would stay.
void VLRefinementParametersController::setMasterForLinkedParameters(const VLRefinementParameterList& parameters) {
    const auto leaves = VLRefinementParameter::flattenParameterTree(parameters);
    if (!leaves) return;
    for (VLRefinementParameter* leaf : *leaves)
        for (VLRefinementParameter* linked : leaf->linkedObjects())
            if (linked) linked->setMaster(leaf);
}

std::int32_t VLRefinementParametersController::classifyParameterType(const VLRefinementParameter& group) {
    static const std::pair<const char*, std::int32_t> kTypes[] = {
        {"Scale", 1}, {"Background", 2}, {"Instrument", 3}, {"Unit Cell", 4},
        {"Fractional Coordinates", 5}, {"Displacement Parameters", 6}, {"Site Occupancies", 7},
    };
    // The match is exact and includes the spaces. A return of 0 means no match, and
    // setAllParameterTypes then leaves that whole group's types untouched.
    for (const auto& [name, type] : kTypes)
        if (group.name() == name) return type;
    logError(platform::format("*** Error classifying parameter with path %s ***", group.prettyPath().c_str()));
    return 0;
}

void VLRefinementParametersController::recursivelySetParameters(const VLRefinementParameterList& parameters,
                                                                std::int32_t type) {
    // Visits groups as well as leaves, so an inner node such as a site or a phase answers with the
    // same type as the values below it.
    VLRefinementParameter::visitEveryNode(parameters, [type](VLRefinementParameter& p) { p.setType(type); });
}

void VLRefinementParametersController::setAllParameterTypes(const VLRefinementParameterList& parameters) {
    for (const auto& group : parameters) {
        if (!group) continue;
        const std::int32_t type = classifyParameterType(*group);
        if (type == 0) continue;
        group->setType(type);
        if (group->children()) recursivelySetParameters(*group->children(), type);
    }
}

std::optional<VLRefinementParametersController::ParameterDictionary>
VLRefinementParametersController::generateParameterDictionary(const VLRefinementParameterList& parameters) {
    // An empty tree gives none, which createAllParameters turns into an empty dictionary.
    if (parameters.empty()) return std::nullopt;
    ParameterDictionary dictionary;
    // Walks the tree with its own stack instead of recursion. Siblings are pushed in reverse so
    // that they are popped in their listed order, and the loop ends when pop has nothing to
    // return. Groups are entered as well as leaves, so a key may name either kind.
    VLStack<VLRefinementParameterPtr> pending;
    for (auto it = parameters.rbegin(); it != parameters.rend(); ++it)
        if (*it) pending.push(*it);
    while (auto node = pending.pop()) {
        dictionary[(*node)->prettyPath()] = *node;
        if (const auto& children = (*node)->children())
            for (auto it = children->rbegin(); it != children->rend(); ++it)
                if (*it) pending.push(*it);
    }
    return dictionary;
}

// Has to be called again after an include setting changes, since the list is a snapshot of plain
// pointers. It follows the order of the flattened tree.
void VLRefinementParametersController::setIncludeParameters() {
    includedParameters_.clear();
    const auto leaves = VLRefinementParameter::flattenParameterTree(parameters_);
    if (!leaves) return;
    // The limit marks are cleared on the leaves that are not included as well, so no mark from an
    // earlier run stays on a parameter that has since been switched off.
    for (VLRefinementParameter* leaf : *leaves) leaf->setHitLimit(false);
    for (VLRefinementParameter* leaf : *leaves)
        if (leaf->include() == 1 && leaf->isRefinable()) includedParameters_.push_back(leaf);
}

// ---- finding ------------------------------------------------------------------------------

std::vector<std::string> VLRefinementParametersController::phasePathComponents() const {
    std::vector<std::string> names = uniqueCrystalNames_;
    // Cuts or pads the names to one per crystal, as perPhase does when it names the groups.
    // Numbering depends on the full set of siblings, so a different count could give other
    // suffixes than the tree has.
    names.resize(crystals_.size());
    return uniqueComponents(names);
}

// Gives the text to put after a group's key to reach one phase: for a phase "Phase 1" among
// several it is ".Phase1", making "Scale.Phase1". With a single crystal it is empty whatever name
// is asked for, because the tree then has no phase level. Equal names resolve to the first, and an
// unknown name gives none.
std::optional<std::string>
VLRefinementParametersController::keyExtensionForCrystalName(const std::optional<std::string>& name) const {
    if (!name) return std::nullopt;
    if (crystals_.size() == 1) return std::string();
    const std::vector<std::string> components = phasePathComponents();
    for (std::size_t i = 0; i < components.size() && i < uniqueCrystalNames_.size(); ++i)
        if (uniqueCrystalNames_[i] == *name) return "." + components[i];
    return std::nullopt;
}

// Assembles the parameters of one phase as a list of its own: the scale leaf, the fractions when
// there are several phases, then the four groups. It reads the dictionary, so loadParameters must
// have run, and it also adds entries to it.
std::optional<VLRefinementParameterList> VLRefinementParametersController::parametersForCrystalIndex(std::size_t index) {
    if (index >= crystals_.size()) return std::nullopt;
    const std::string phaseName = index < uniqueCrystalNames_.size() ? uniqueCrystalNames_[index] : std::string();
    std::string extension;
    if (crystals_.size() > 1) extension = "." + phasePathComponents()[index];
    auto find = [&](const char* group) -> VLRefinementParameterPtr {
        const auto found = parameterDictionary_.find(group + extension);
        return found == parameterDictionary_.end() ? nullptr : found->second;
    };
    const auto scale = find("Scale"), cell = find("UnitCell"), coordinates = find("FractionalCoordinates"),
               displacements = find("DisplacementParameters"), occupancies = find("SiteOccupancies");
    // The five groups must all be present and the scale must have exactly one child, since that
    // child is taken by index just below. Otherwise the phase name is logged and nothing is added
    // to the dictionary.
    if (!scale || !cell || !coordinates || !displacements || !occupancies || scale->countOfChildren() != 1) {
        logError(platform::format("*** Error: unable to find all parameters for phase %s ***", phaseName.c_str()));
        return std::nullopt;
    }
    VLRefinementCrystal* crystal = crystals_[index].get();
    // Makes a parameter that is not bound to a record field and enters it in the dictionary under
    // its own path, so it can be found by key although parameters_ does not contain it. A second
    // call for the same phase replaces the entry, so raw pointers to the earlier one should not be
    // kept.
    auto derived = [&](const char* name, const std::string& path) {
        auto p = std::make_shared<VLRefinementParameter>(name);
        p->setPrettyPath(path);
        parameterDictionary_[path] = p;
        return p;
    };
    VLRefinementParameterList list{(*scale->children())[0]};
    // The fractions compare phases, so they are made only when there is more than one. For a phase
    // NaCl the weight gets the key "PhaseWeight.NaCl.PhaseWeight".
    if (crystals_.size() > 1) {
        auto weight = derived("Weight Fraction", "PhaseWeight" + extension + ".PhaseWeight");
        auto volume = derived("Volume Fraction", "PhaseVolume" + extension + ".PhaseVolume");
        weight->setCrystal(crystal);
        volume->setCrystal(crystal);
        list.push_back(weight);
        list.push_back(volume);
    }
    auto cellVolume = derived("Volume", cell->prettyPath() + ".Volume");
    auto regroup = [](const char* name, const VLRefinementParameterPtr& source,
                      std::optional<VLRefinementParameterPtr> extra) {
        auto group = VLRefinementParameter::parameterWithName(name);
        // The child list is copied but the nodes in it are shared: a value changed through this
        // group is changed in the main tree too. Thanks to the copy, the extra Volume entry does
        // not appear in the tree's own Unit Cell group.
        VLRefinementParameterList children = source->children().value_or(VLRefinementParameterList{});
        if (extra) children.push_back(*extra);
        group->setChildren(std::move(children));
        return group;
    };
    list.push_back(regroup("Unit Cell", cell, cellVolume));
    list.push_back(regroup("Fractional Coordinates", coordinates, std::nullopt));
    list.push_back(regroup("Displacement Parameters", displacements, std::nullopt));
    list.push_back(regroup("Site Occupancies", occupancies, std::nullopt));
    return list;
}

// Looks at direct children only and returns the first with that name, whereas findLeafChildren
// searches the leaves at any depth.
VLRefinementParameter* VLRefinementParametersController::searchRefinementParameter(const VLRefinementParameter* parameter,
                                                                                  const std::string& name) {
    if (!parameter || !parameter->children()) return nullptr;
    for (const auto& child : *parameter->children())
        if (child && child->name() == name) return child.get();
    return nullptr;
}

// Returns the nodes exactly as named, groups included. Unknown keys are skipped without a message,
// so the result may be shorter than the list of keys, or even empty, and must not be matched to it
// by position.
std::optional<VLRefinementParameterRefs>
VLRefinementParametersController::parametersForDictionaryKeys(const std::vector<std::string>& keys) const {
    if (keys.empty() || parameterDictionary_.empty()) return std::nullopt;
    VLRefinementParameterRefs found;
    for (const auto& key : keys) {
        const auto it = parameterDictionary_.find(key);
        if (it != parameterDictionary_.end()) found.push_back(it->second.get());
    }
    return found;
}

// Unlike parametersForDictionaryKeys, a key naming a group stands for the leaves beneath it, and
// finding no leaf gives none instead of an empty list. The returned pointers stay valid while the
// tree does, since the dictionary and the tree own the nodes, not the local roots.
std::optional<VLRefinementParameterRefs>
VLRefinementParametersController::leafParametersForDictionaryKeys(const std::vector<std::string>& keys) const {
    if (keys.empty()) return std::nullopt;
    VLRefinementParameterList roots;
    for (const auto& key : keys) {
        const auto it = parameterDictionary_.find(key);
        if (it != parameterDictionary_.end()) roots.push_back(it->second);
    }
    auto leaves = VLRefinementParameter::flattenParameterTree(roots);
    if (!leaves || leaves->empty()) return std::nullopt;
    return leaves;
}

std::optional<VLRefinementParameterRefs>
VLRefinementParametersController::leafParametersForDictionaryKey(const std::string& key) const {
    return leafParametersForDictionaryKeys({key});
}

// Names repeat across the tree, so several leaves can match: "x" below the fractional coordinates
// finds one per site. A list without a match comes back empty; none means the tree could not be
// flattened.
std::optional<VLRefinementParameterRefs>
VLRefinementParametersController::findLeafParameters(const VLRefinementParameterList& parameters,
                                                     const std::string& name) {
    const auto leaves = VLRefinementParameter::flattenParameterTree(parameters);
    if (!leaves) return std::nullopt;
    VLRefinementParameterRefs matching;
    for (VLRefinementParameter* leaf : *leaves)
        if (leaf->name() == name) matching.push_back(leaf);
    return matching;
}

std::optional<VLRefinementParameterRefs> VLRefinementParametersController::findLeafChildren(
    const VLRefinementParameter* parameter, const std::string& name) {
    if (!parameter || !parameter->children()) return std::nullopt;
    return findLeafParameters(*parameter->children(), name);
}

// Collects the site groups without needing to know whether there is a phase level: it goes down to
// the coordinates and back up to their parents, so setParent must have run. Three coordinates
// share a site, hence the check that a parent is listed just once. A leaf directly below the top
// group is passed over, as its parent is not a site.
std::optional<VLRefinementParameterRefs> VLRefinementParametersController::siteFractionalCoordinatesForAllPhases() const {
    if (crystals_.empty()) return std::nullopt;
    const auto found = parameterDictionary_.find("FractionalCoordinates");
    if (found == parameterDictionary_.end()) return std::nullopt;
    const auto leaves = VLRefinementParameter::flattenParameterTree({found->second});
    VLRefinementParameterRefs groups;
    if (leaves)
        for (VLRefinementParameter* leaf : *leaves)
            if (leaf->parent() && leaf->parent() != found->second.get() &&
                std::find(groups.begin(), groups.end(), leaf->parent()) == groups.end())
                groups.push_back(leaf->parent());
    return groups;
}

// ---- selection ----------------------------------------------------------------------------

std::optional<VLRefinementParameterRefs> VLRefinementParametersController::selectedParameters() const {
    if (!outline_) return std::nullopt;
    std::vector<int> rows = outline_->selectedRows();
    if (rows.empty()) return std::nullopt;
    // The rows are put in descending order, so the parameters come out from the bottom of the
    // outline to the top. Rows without a parameter are skipped, and if that leaves nothing the
    // answer is none, the same as for no selection.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    VLRefinementParameterRefs selected;
    for (int row : rows)
        if (VLRefinementParameter* p = outline_->parameterAtRow(row)) selected.push_back(p);
    if (selected.empty()) return std::nullopt;
    return selected;
}

// None means nothing is selected; an empty list means the selection holds no Uiso parameter. A
// Uiso node counts here even when it is currently refined as six components, because isUiso tells
// the kind of node and not its mode.
std::optional<VLRefinementParameterRefs> VLRefinementParametersController::selectedIsotropicParameters() const {
    const auto selected = selectedParameters();
    if (!selected) return std::nullopt;
    VLRefinementParameterRefs isotropic;
    for (VLRefinementParameter* p : *selected)
        if (p->isUiso()) isotropic.push_back(p);
    return isotropic;
}

namespace {

// The parameter exactly as a displacement parameter (not a kind derived from it).
VLRefinementDisplacementParameter* asDisplacement(VLRefinementParameter* p) {
    auto* d = dynamic_cast<VLRefinementDisplacementParameter*>(p);
    return d && typeid(*d) == typeid(VLRefinementDisplacementParameter) ? d : nullptr;
}

} // namespace

// Decides whether the edited parameter may start or end an equivalence. It must be a Uiso that is
// currently isotropic. One that others already follow is enabled whatever the selection, and one
// that follows another is not.
bool VLRefinementParametersController::constrainSelectedToBeEquivalentOptionIsEnabled() const {
    VLRefinementDisplacementParameter* edited = asDisplacement(parameterToEdit_);
    if (!edited || !edited->isUiso() || !edited->isIsotropic()) return false;
    if (edited->isIndependentEquivalenceParameter()) return true;
    if (edited->isDependentEquivalenceParameter()) return false;
    const auto selected = selectedIsotropicParameters();
    if (!selected) return false;
    // For a new equivalence the selection must hold the edited parameter and at least one other
    // Uiso that is not yet constrained. The edited one alone gives false, and so does a selection
    // in which the others are already tied.
    bool containsEdited = false, containsOther = false;
    for (VLRefinementParameter* p : *selected) {
        if (p == edited)
            containsEdited = true;
        else if (!p->hasEquivalenceConstraint())
            containsOther = true;
    }
    return containsEdited && containsOther;
}

// Gives the state of the option, while the function above tells whether it can be changed. It is
// on only for the independent side, so a parameter that follows another reads as off although it
// is constrained.
bool VLRefinementParametersController::constrainSelectedToBeEquivalent() const {
    VLRefinementDisplacementParameter* edited = asDisplacement(parameterToEdit_);
    return edited && edited->isIndependentEquivalenceParameter();
}

// A parameter on either side of an equivalence keeps its isotropic setting fixed. With nothing
// being edited the answer is true.
bool VLRefinementParametersController::canAdjustIsotropicOption() const {
    return !parameterToEdit_ || !parameterToEdit_->hasEquivalenceConstraint();
}
