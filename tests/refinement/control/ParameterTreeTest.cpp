// The parameter tree built from the engine's records of converted crystals:
// groups, names, paths, bindings, the cell constraints of every crystal
// system, coordinate constraints of special positions, instrument lists,
// included parameters and the results log's per-phase lists.
#include "refinement/control/VLRefinementParametersController.h"
#include "refinement/control/RecordingHost.h"
#include "refinement/conversion/RefinementCrystalConversion.h"
#include "refinement/engine/VLRefinementProfile.h"
#include "support/CrystalFixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using velmora::test::Cell;
using velmora::test::makeSite;
using velmora::test::makeStructure;
using velmora::test::RecordingHost;

// Input for one converted crystal. The system name appears in failure messages; the crystal system
// code itself comes from the conversion and is not stored here.
struct Structure {
    const char* system;
    const char* symbol;
    Cell cell;
    std::vector<std::tuple<const char*, double, double, double, const char*>> sites; // label x y z element
};

// One structure per crystal system, first site on the position the test names.
const std::vector<Structure>& structures() {
    // Keep the order: entry i converts to crystal system code i + 1, which the cell test relies
    // on, and other tests pick entries by position, [0] for triclinic, [3] for rutile and back()
    // for the cubic salt.
    static const std::vector<Structure> list = {
        {"triclinic", "P -1", {5.1, 6.2, 7.3, 81, 97, 103}, {{"Si1", 0.12, 0.23, 0.31, "Si"}}},
        {"monoclinic", "P 1 21/c 1", {7.1, 8.3, 9.2, 90, 104.5, 90}, {{"Fe1", 0.11, 0.27, 0.39, "Fe"}}},
        {"orthorhombic", "P n m a", {5.4, 7.6, 5.3, 90, 90, 90}, {{"Ca1", 0.03, 0.25, 0.99, "Ca"}}},
        {"tetragonal", "P 42/m n m", {4.5937, 4.5937, 2.9587, 90, 90, 90},
         {{"O1", 0.3053, 0.3053, 0.0, "O"}, {"Ti1", 0.0, 0.0, 0.0, "Ti"}}},
        {"trigonal", "P -3 m 1", {5.0, 5.0, 7.0, 90, 90, 120}, {{"Cd1", 0.0, 0.0, 0.0, "Cd"}}},
        {"rhombohedral", "R -3 m", {5.0, 5.0, 5.0, 57.5, 57.5, 57.5}, {{"Bi1", 0.23, 0.23, 0.23, "Bi"}}},
        {"hexagonal", "P 63/m m c", {3.2, 3.2, 5.2, 90, 90, 120}, {{"Zn1", 1.0 / 3.0, 2.0 / 3.0, 0.25, "Zn"}}},
        {"cubic", "F m -3 m", {5.64, 5.64, 5.64, 90, 90, 90}, {{"Na1", 0, 0, 0, "Na"}, {"Cl1", 0.5, 0.5, 0.5, "Cl"}}},
    };
    return list;
}

// Builds a crystal, converts it and lets it go on return, so the record that comes back outlives
// the structure it was made from.
std::unique_ptr<VLRefinementCrystal> record(const Structure& s) {
    VLCrystal::SiteList sites;
    for (const auto& [label, x, y, z, element] : s.sites) sites.push_back(makeSite(label, x, y, z, element));
    auto crystal = makeStructure(s.symbol, s.cell, std::move(sites));
    return createRefinementCrystal(crystal.get());
}

std::unique_ptr<VLRefinementProfile> xrayProfile(int profileType = 0) {
    return createRefinementProfile(1, 2, profileType, 1.5406, 10, 120);
}

// Hands the records to the controller and then builds the tree from them; the order cannot be
// swapped. Since the phases are moved in, a test that wants a record's address must take it
// beforehand. names[i] belongs to phases[i].
void load(VLRefinementParametersController& controller, std::vector<std::unique_ptr<VLRefinementCrystal>> phases,
          std::vector<std::string> names, std::unique_ptr<VLRefinementProfile> profile = xrayProfile()) {
    controller.setRefinementRecords(std::move(profile), std::move(phases), std::move(names));
    controller.loadParameters();
}

// Returns null for an unknown path, so a test can assert on it with a message. The controller owns
// the node, and the pointer is good until its tree is replaced or cleared.
VLRefinementParameter* at(const VLRefinementParametersController& c, const std::string& path) {
    const auto found = c.parameterDictionary().find(path);
    return found == c.parameterDictionary().end() ? nullptr : found->second.get();
}

// A null node or one without children gives an empty list, which lets a missing group show up as a
// plain mismatch.
std::vector<std::string> childNames(const VLRefinementParameter* p) {
    std::vector<std::string> names;
    if (p && p->children())
        for (const auto& c : *p->children()) names.push_back(c->name());
    return names;
}

} // namespace

// Loads each structure as a single phase and compares mode, master, factor and limits of the six
// cell parameters with the row for its system.
TEST(ParameterTree, CellConstraintsOfEveryCrystalSystem) {
    // Modes of a, b, c, alpha, beta, gamma, and the master of each linked one.
    struct Expected {
        int code;
        std::array<std::int32_t, 6> modes;
        // Entries left out are null, meaning no master. {nullptr, "a"} therefore says that b
        // follows a and the other five follow nothing.
        std::array<const char*, 6> masters;
    };
    // Rows run parallel to structures(). In the rhombohedral row b and c follow a while beta and
    // gamma follow a free alpha; in the tetragonal, trigonal and hexagonal rows b follows a and
    // the angles are locked.
    const Expected expected[] = {
        {1, {3, 3, 3, 3, 3, 3}, {}},
        {2, {3, 3, 3, 0, 3, 0}, {}},
        {3, {3, 3, 3, 0, 0, 0}, {}},
        {4, {3, 1, 3, 0, 0, 0}, {nullptr, "a"}},
        {5, {3, 1, 3, 0, 0, 0}, {nullptr, "a"}},
        {6, {3, 1, 1, 3, 1, 1}, {nullptr, "a", "a", nullptr, "alpha", "alpha"}},
        {7, {3, 1, 3, 0, 0, 0}, {nullptr, "a"}},
        {8, {3, 1, 1, 0, 0, 0}, {nullptr, "a", "a"}},
    };
    const char* names[] = {"a", "b", "c", "alpha", "beta", "gamma"};
    for (std::size_t s = 0; s < structures().size(); ++s) {
        const Structure& structure = structures()[s];
        RecordingHost host;
        VLRefinementParametersController controller(&host);
        std::vector<std::unique_ptr<VLRefinementCrystal>> phases;
        phases.push_back(record(structure));
        ASSERT_TRUE(phases[0]) << structure.system;
        ASSERT_EQ(phases[0]->crystalSystem, expected[s].code) << structure.system;
        // Taken before the move. Moving the unique_ptr leaves the record at its address, so later
        // comparisons with it still hold.
        VLRefinementCrystal* phase = phases[0].get();
        load(controller, std::move(phases), {"Phase X"});
        EXPECT_TRUE(host.errors.empty()) << structure.system << ": " << (host.errors.empty() ? "" : host.errors[0]);
        for (int i = 0; i < 6; ++i) {
            // With one phase the path goes straight from the group to the parameter; a phase step
            // appears when there are several.
            VLRefinementParameter* p = at(controller, std::string("UnitCell.") + names[i]);
            ASSERT_TRUE(p) << structure.system << " " << names[i];
            EXPECT_EQ(p->mode(), expected[s].modes[static_cast<std::size_t>(i)]) << structure.system << " " << names[i];
            const char* master = expected[s].masters[static_cast<std::size_t>(i)];
            // Both sides are turned into text, with "-" for no master, so a missing or an
            // unexpected link prints readable names.
            EXPECT_EQ(p->master() ? p->master()->name().c_str() : "-", std::string(master ? master : "-"))
                << structure.system << " " << names[i];
            if (master) {
                EXPECT_EQ(p->linkFactor(), 1.0);
            }
            EXPECT_EQ(p->flags(), 3);
            EXPECT_EQ(p->type(), VLRefinementParameterType::UnitCell);
            EXPECT_EQ(p->crystal(), phase);
            EXPECT_TRUE(p->useLimit());
            // Lengths, the first three, may run from 0.01 to 1000 and angles from 1 to 179, which
            // keeps a refinement away from zero edges and flat angles.
            EXPECT_EQ(p->minValue(), i < 3 ? 0.01 : 1.0);
            EXPECT_EQ(p->maxValue(), i < 3 ? 1000.0 : 179.0);
        }
        // Comparing addresses shows that the parameter is bound to the record's own field and its
        // error to the matching entry in errors, not to copies.
        EXPECT_EQ(at(controller, "UnitCell.a")->valuePointer(), &phase->a);
        EXPECT_EQ(at(controller, "UnitCell.gamma")->errorPointer(), &phase->errors.gamma);
        EXPECT_EQ(at(controller, "UnitCell.alpha")->value(), phase->alpha);
    }
}

// Paths are the keys by which parameters are looked up, so a changed spelling breaks lookups
// elsewhere in these tests. Checks a fixed set for each system and then walks the whole tree.
TEST(ParameterTree, GoldenPathsOfOneStructurePerCrystalSystem) {
    for (const Structure& structure : structures()) {
        VLRefinementParametersController controller;
        std::vector<std::unique_ptr<VLRefinementCrystal>> phases;
        phases.push_back(record(structure));
        load(controller, std::move(phases), {"Phase X"});
        const std::string site = std::get<0>(structure.sites[0]);
        const std::string element = std::get<4>(structure.sites[0]);
        // Group names lose their spaces in a path, "Unit Cell" becoming UnitCell. The number is
        // the group's type, which its descendants share. Secondary and Ratio exist with a single
        // wavelength, and U1 to U6 exist while the site is isotropic.
        const std::pair<std::string, std::int32_t> paths[] = {
            {"Scale", 1}, {"Scale.Scale", 1}, {"Background", 2}, {"Background.B0", 2}, {"Background.B12", 2},
            {"Instrument", 3}, {"Instrument.Wavelength", 3}, {"Instrument.Wavelength.Primary", 3},
            {"Instrument.Wavelength.Secondary", 3}, {"Instrument.Wavelength.Ratio", 3}, {"Instrument.Zero", 3},
            {"UnitCell", 4}, {"UnitCell.alpha", 4}, {"FractionalCoordinates", 5},
            {"FractionalCoordinates." + site, 5}, {"FractionalCoordinates." + site + ".x", 5},
            {"DisplacementParameters", 6}, {"DisplacementParameters." + site, 6},
            {"DisplacementParameters." + site + ".U1", 6}, {"DisplacementParameters." + site + ".U6", 6},
            {"SiteOccupancies", 7}, {"SiteOccupancies." + site, 7}, {"SiteOccupancies." + site + "." + element, 7},
        };
        for (const auto& [path, type] : paths) {
            VLRefinementParameter* p = at(controller, path);
            ASSERT_TRUE(p) << structure.system << " " << path;
            EXPECT_EQ(p->prettyPath(), path);
            EXPECT_EQ(p->type(), type) << path;
        }
        // Every node is in the dictionary once, under its own path.
        std::size_t nodes = 0;
        // A walk with an explicit stack. It follows children() and not isLeaf(), so nodes under a
        // group that currently acts as a leaf are counted too.
        std::vector<VLRefinementParameter*> pending;
        for (const auto& top : controller.parameters()) pending.push_back(top.get());
        while (!pending.empty()) {
            VLRefinementParameter* p = pending.back();
            pending.pop_back();
            ++nodes;
            EXPECT_EQ(at(controller, p->prettyPath()), p);
            if (p->children())
                for (const auto& c : *p->children()) {
                    EXPECT_EQ(c->parent(), p);
                    pending.push_back(c.get());
                }
        }
        // Together with the lookup inside the loop, equal counts rule out both a node missing from
        // the dictionary and an entry without a node.
        EXPECT_EQ(nodes, controller.parameterDictionary().size());
        EXPECT_EQ(at(controller, "Scale")->parent(), nullptr);
        // Top-level groups and background terms belong to no single phase, so they carry no
        // crystal, whereas an occupancy leaf does.
        EXPECT_EQ(at(controller, "Scale")->crystal(), nullptr);
        EXPECT_EQ(at(controller, "Background.B0")->crystal(), nullptr);
        EXPECT_NE(at(controller, "SiteOccupancies." + site + "." + element)->crystal(), nullptr);
    }
}

// Checks the order of groups and children, the bindings of scale and background, limits, damping
// and starting values for the cubic salt.
TEST(ParameterTree, GroupsScaleAndInstrumentOfOnePhase) {
    VLRefinementParametersController controller;
    std::vector<std::unique_ptr<VLRefinementCrystal>> phases;
    phases.push_back(record(structures().back()));
    VLRefinementCrystal* phase = phases[0].get();
    auto profile = xrayProfile();
    // Kept because the profile is moved into load(), while its background array is compared by
    // address below.
    VLRefinementProfile* p = profile.get();
    load(controller, std::move(phases), {"Phase NaCl"}, std::move(profile));
    std::vector<std::string> tops;
    for (const auto& g : controller.parameters()) tops.push_back(g->name());
    EXPECT_EQ(tops, (std::vector<std::string>{"Scale", "Background", "Instrument", "Unit Cell", "Fractional Coordinates",
                                              "Displacement Parameters", "Site Occupancies"}));
    EXPECT_EQ(childNames(at(controller, "Instrument")),
              (std::vector<std::string>{"Wavelength", "Zero", "GU", "GV", "GW", "Asymmetry"}));
    // Cl1 comes first although the fixture lists Na1 first; the converted record already has this
    // order, as sites[0] is Cl1.
    EXPECT_EQ(childNames(at(controller, "FractionalCoordinates")), (std::vector<std::string>{"Cl1", "Na1"}));
    EXPECT_EQ(childNames(at(controller, "DisplacementParameters.Na1")),
              (std::vector<std::string>{"U1", "U2", "U3", "U4", "U5", "U6"}));

    VLRefinementParameter* scale = at(controller, "Scale.Scale");
    EXPECT_EQ(scale->valuePointer(), &phase->scale);
    EXPECT_EQ(scale->errorPointer(), &phase->errors.scale);
    EXPECT_EQ(scale->flags(), 3);
    EXPECT_EQ(scale->maxValue(), 1e10);
    EXPECT_EQ(at(controller, "Background.B7")->valuePointer(), &p->background[7]);
    // GV may run from -10 to 0, so a positive value lies outside its limits.
    EXPECT_EQ(at(controller, "Instrument.GV")->minValue(), -10.0);
    EXPECT_EQ(at(controller, "Instrument.GV")->maxValue(), 0.0);
    EXPECT_EQ(at(controller, "Instrument.GW")->damping(), 0.5);
    EXPECT_EQ(at(controller, "Instrument.Zero")->damping(), 0.0);
    EXPECT_EQ(at(controller, "Instrument.Wavelength")->value(), 1.5406);
    EXPECT_EQ(at(controller, "Instrument.GU")->value(), 0.002);
    // The group has children in the dictionary but reports itself as a leaf while a single
    // wavelength is in use.
    EXPECT_TRUE(at(controller, "Instrument.Wavelength")->isLeaf());
    // Nothing is included at first.
    for (const auto& [path, node] : controller.parameterDictionary()) EXPECT_EQ(node->include(), 0) << path;

    // A cubic cell: only a refines, and b and c take its new value.
    VLRefinementParameter* a = at(controller, "UnitCell.a");
    // 5.64 + 0.01 gives 5.65, and b and c follow with factor 1 in the same call.
    a->updateValueWithShift(0.01);
    EXPECT_DOUBLE_EQ(at(controller, "UnitCell.b")->value(), 5.65);
    EXPECT_DOUBLE_EQ(at(controller, "UnitCell.c")->value(), 5.65);
}

// The child list depends on simulation and profile type. An unknown type keeps the entries common
// to its simulation, wavelength and zero or the first four time-of-flight terms, and reports one
// error.
TEST(ParameterTree, InstrumentListsByProfile) {
    struct Case {
        int simulation, profile;
        std::vector<std::string> names;
        const char* error;
    };
    // Type 0 has the G widths, type 1 the L widths and type 2 both. For simulation 4, type 4 adds
    // the three gamma terms to the list of type 3. The bytes CE B8 are the UTF-8 form of the Greek
    // theta.
    const Case cases[] = {
        {1, 0, {"Wavelength", "Zero", "GU", "GV", "GW", "Asymmetry"}, nullptr},
        {1, 1, {"Wavelength", "Zero", "LX", "LY", "Asymmetry"}, nullptr},
        {2, 2, {"Wavelength", "Zero", "GU", "GV", "GW", "LX", "LY", "Asymmetry"}, nullptr},
        {1, 7, {"Wavelength", "Zero"}, "*** Error: unknown Constant Wavelength profile 7 ***"},
        {4, 3, {"2\xCE\xB8", "dtt1", "dtt2", "Zero", "sigma0", "sigma1", "sigma2", "alpha0", "beta0", "alpha1", "beta1"},
         nullptr},
        {4, 4, {"2\xCE\xB8", "dtt1", "dtt2", "Zero", "sigma0", "sigma1", "sigma2", "gamma0", "gamma1", "gamma2",
                "alpha0", "beta0", "alpha1", "beta1"},
         nullptr},
        {4, 0, {"2\xCE\xB8", "dtt1", "dtt2", "Zero"}, "*** Error: unknown Time-of-flight profile: 0 ***"},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        VLRefinementParametersController controller(&host);
        std::vector<std::unique_ptr<VLRefinementCrystal>> phases;
        phases.push_back(record(structures().back()));
        load(controller, std::move(phases), {"Phase NaCl"},
             createRefinementProfile(c.simulation, c.simulation == 4 ? 3 : 2, c.profile, 1.5406, 10, 120));
        EXPECT_EQ(childNames(at(controller, "Instrument")), c.names) << c.simulation << " " << c.profile;
        if (c.error)
            EXPECT_EQ(host.errors, std::vector<std::string>{c.error});
        else
            EXPECT_TRUE(host.errors.empty());
    }
    VLRefinementParametersController controller;
    std::vector<std::unique_ptr<VLRefinementCrystal>> phases;
    phases.push_back(record(structures().back()));
    load(controller, std::move(phases), {"Phase NaCl"}, createRefinementProfile(4, 3, 4, 1.0, 1, 20));
    // Expected attributes of one time-of-flight parameter. A null tip means that the parameter has
    // no tooltip at all.
    struct Leaf {
        const char* name;
        std::int32_t flags;
        bool limits;
        const char* tip;
    };
    const Leaf leaves[] = {
        {"2\xCE\xB8", 0, true, "Detector 2\xCE\xB8 angle."},
        {"dtt1", 0, false, "Linear d-spacing to TOF parameter."},
        {"dtt2", 7, false, "Quadratic d-spacing to TOF parameter."},
        {"Zero", 0, true, nullptr},
        {"sigma0", 0, false, "Variance of Gaussian component of TOF peak shape."},
        {"sigma2", 7, true, "Variance of Gaussian component of TOF peak shape."},
        {"gamma1", 7, true, "Variance of Lorentzian component of TOF peak shape."},
        {"alpha1", 0, false, "Fast decay parameter."},
        {"beta0", 0, false, "Slow decay parameter."},
    };
    for (const Leaf& l : leaves) {
        VLRefinementParameter* p = at(controller, std::string("Instrument.") + l.name);
        ASSERT_TRUE(p) << l.name;
        EXPECT_EQ(p->flags(), l.flags) << l.name;
        EXPECT_EQ(p->useLimit(), l.limits) << l.name;
        // A null tip maps to nullopt, which is different from an empty tooltip, so a parameter
        // that returned an empty string would fail.
        EXPECT_EQ(p->toolTip(), l.tip ? std::optional<std::string>(l.tip) : std::nullopt) << l.name;
    }
    EXPECT_EQ(at(controller, "Instrument.2\xCE\xB8")->value(), 90.0);
    EXPECT_EQ(at(controller, "Instrument.sigma1")->maxValue(), 10000.0);
}

TEST(ParameterTree, MonoclinicFreeAngleFollowsTheUniqueAxis) {
    // Cells given with right angles: the setting's unique axis decides, not
    // the angle farthest from 90°.
    struct Case {
        const char* symbol;
        Cell cell;
        // Name of the one angle that must remain editable; the other two have to be locked.
        const char* free;
    };
    // With three right angles the cell values say nothing about the axis, so beta, gamma or alpha
    // can come from the symbol alone. The rows with 104.5 and 98 show that an oblique cell gives
    // the same answer.
    const Case cases[] = {
        {"P 1 21/c 1", {7.1, 8.3, 9.2, 90, 90, 90}, "beta"},
        {"P 1 21/c 1", {7.1, 8.3, 9.2, 90, 104.5, 90}, "beta"},
        {"P 1 1 2/m", {5.0, 6.0, 7.0, 90, 90, 90}, "gamma"},
        {"P 1 1 2/m", {5.0, 6.0, 7.0, 90, 90, 98}, "gamma"},
        {"P 2/m 1 1", {5.0, 6.0, 7.0, 90, 90, 90}, "alpha"},
    };
    for (const Case& c : cases) {
        auto crystal = makeStructure(c.symbol, c.cell, {makeSite("Fe1", 0.11, 0.27, 0.39, "Fe")});
        std::vector<std::unique_ptr<VLRefinementCrystal>> phases;
        phases.push_back(createRefinementCrystal(crystal.get()));
        // Asserted first, because the locking rule checked below belongs to crystal system 2.
        ASSERT_EQ(phases[0]->crystalSystem, 2) << c.symbol;
        VLRefinementParametersController controller;
        load(controller, std::move(phases), {"Phase M"});
        for (const char* angle : {"alpha", "beta", "gamma"})
            EXPECT_EQ(at(controller, std::string("UnitCell.") + angle)->mode(),
                      std::string(angle) == c.free ? VLRefinementParameterMode::Editable
                                                   : VLRefinementParameterMode::Locked)
                << c.symbol << " " << c.cell.beta << " " << angle;
    }
}

TEST(ParameterTree, AnUnknownCrystalSystemIsReportedAndLeavesTheCellFree) {
    RecordingHost host;
    VLRefinementParametersController controller(&host);
    std::vector<std::unique_ptr<VLRefinementCrystal>> phases;
    phases.push_back(record(structures().back()));
    // Overwrites the code after conversion and before loading, since the tree builder reads it
    // from the record.
    phases[0]->crystalSystem = 9;
    load(controller, std::move(phases), {"Phase NaCl"});
    EXPECT_EQ(host.errors, std::vector<std::string>{"*** Error: unknown crystal system with code 9 ***"});
    // The salt's right angles and equal edges would normally be locked or linked; with an unknown
    // code the six parameters are left editable instead.
    for (const char* name : {"a", "b", "c", "alpha", "beta", "gamma"})
        EXPECT_EQ(at(controller, std::string("UnitCell.") + name)->mode(), VLRefinementParameterMode::Editable);
}

// Feeds constraint codes directly into a bare site, without loading anything, and checks the three
// coordinate parameters made from them.
TEST(ParameterTree, SiteCoordinatesByConstraintCode) {
    struct Case {
        // Constraint codes of the three coordinates, as the engine stores them in the site.
        int x, y, z;
        std::array<std::int32_t, 3> modes;
        std::array<double, 3> factors;
        // Names of the parameters that x passes its shifts to, in order.
        std::vector<const char*> linkedToLeader;
    };
    // Code 0 locks a coordinate, and the first 1 stays editable and leads. After it, 1, 2 and -1
    // follow its shift with factors 1, 0.5 and -1, so 1, -1, 1 describes x, -x, x. Codes 3, 4 and
    // 5 are independent of each other.
    const Case cases[] = {
        {1, 1, 3, {3, 2, 3}, {1, 1, 1}, {"y"}},
        {1, 2, 0, {3, 2, 0}, {1, 0.5, 1}, {"y"}},
        {1, -1, 1, {3, 2, 2}, {1, -1, 1}, {"y", "z"}},
        {0, 0, 0, {0, 0, 0}, {1, 1, 1}, {}},
        {3, 5, 4, {3, 3, 3}, {1, 1, 1}, {}},
        // A tie without a leading coordinate stays unlinked.
        {2, 0, 3, {2, 0, 3}, {0.5, 1, 1}, {}},
    };
    VLRefinementParametersController controller;
    for (const Case& c : cases) {
        VLRefinementSite site;
        site.constraints.x = c.x;
        site.constraints.y = c.y;
        site.constraints.z = c.z;
        const auto xyz = controller.siteCoordinateParameterForSite(&site);
        ASSERT_TRUE(xyz);
        std::vector<const char*> linked;
        for (int i = 0; i < 3; ++i) {
            const auto& p = (*xyz)[static_cast<std::size_t>(i)];
            EXPECT_EQ(p->mode(), c.modes[static_cast<std::size_t>(i)]) << c.x << c.y << c.z << " axis " << i;
            EXPECT_EQ(p->linkFactor(), c.factors[static_cast<std::size_t>(i)]) << c.x << c.y << c.z << " axis " << i;
        }
        // Links are read from x, the leader in the cases that have one; the last case expects none
        // there.
        for (VLRefinementParameter* l : (*xyz)[0]->linkedObjects()) linked.push_back(l->name().c_str());
        ASSERT_EQ(linked.size(), c.linkedToLeader.size()) << c.x << c.y << c.z;
        for (std::size_t i = 0; i < linked.size(); ++i) EXPECT_STREQ(linked[i], c.linkedToLeader[i]);
    }
    // A null site gives no result, so callers have to test it before taking the three parameters.
    EXPECT_FALSE(controller.siteCoordinateParameterForSite(nullptr));
}

// Takes ties from real symmetry rather than from hand-set codes: conversion derives them from the
// space group and the site's position.
TEST(ParameterTree, SpecialPositionTiesFromTheConvertedStructure) {
    // Rutile's O on (x, x, 0): y follows x's shift, z is fixed.
    VLRefinementParametersController controller;
    std::vector<std::unique_ptr<VLRefinementCrystal>> phases;
    phases.push_back(record(structures()[3]));
    load(controller, std::move(phases), {"Phase R"});
    VLRefinementParameter* x = at(controller, "FractionalCoordinates.O1.x");
    VLRefinementParameter* y = at(controller, "FractionalCoordinates.O1.y");
    VLRefinementParameter* z = at(controller, "FractionalCoordinates.O1.z");
    EXPECT_EQ(x->mode(), VLRefinementParameterMode::Editable);
    EXPECT_EQ(y->mode(), VLRefinementParameterMode::LinkedByShift);
    EXPECT_EQ(y->master(), x);
    EXPECT_EQ(z->mode(), VLRefinementParameterMode::Locked);
    // x goes from 0.3053 to 0.3073 and y, linked by shift with the same start, ends at the same
    // value.
    x->updateValueWithShift(0.002);
    EXPECT_DOUBLE_EQ(y->value(), x->value());
    // Ti on 4/mmm: U11 = U22, U33 free, the rest zero.
    VLRefinementParameter* ti = at(controller, "DisplacementParameters.Ti1");
    // The site is isotropic at this point, yet its six components already exist with their ties,
    // ready for a change to the anisotropic form.
    ASSERT_TRUE(ti->isUiso());
    EXPECT_EQ(at(controller, "DisplacementParameters.Ti1.U2")->master(), at(controller, "DisplacementParameters.Ti1.U1"));
    EXPECT_EQ(at(controller, "DisplacementParameters.Ti1.U4")->mode(), VLRefinementParameterMode::Locked);
    EXPECT_EQ(at(controller, "DisplacementParameters.Ti1.U3")->mode(), VLRefinementParameterMode::Editable);
}

// With two phases each group gets a child per phase, and that name becomes an extra step in the
// path, as in UnitCell.PhaseB.a.
TEST(ParameterTree, TwoPhasesGetGroupsAndPathsOfTheirOwn) {
    VLRefinementParametersController controller;
    std::vector<std::unique_ptr<VLRefinementCrystal>> phases;
    phases.push_back(record(structures().back()));
    phases.push_back(record(structures()[3]));
    // Needed to show that Phase B's parameters are bound to the second record and not to the
    // first.
    VLRefinementCrystal* second = phases[1].get();
    load(controller, std::move(phases), {"Phase A", "Phase B"});
    EXPECT_EQ(childNames(at(controller, "UnitCell")), (std::vector<std::string>{"Phase A", "Phase B"}));
    ASSERT_TRUE(at(controller, "UnitCell.PhaseA.a"));
    ASSERT_TRUE(at(controller, "UnitCell.PhaseB.a"));
    EXPECT_EQ(at(controller, "UnitCell.PhaseB.a")->valuePointer(), &second->a);
    EXPECT_TRUE(at(controller, "Scale.PhaseB.Scale"));
    EXPECT_TRUE(at(controller, "FractionalCoordinates.PhaseB.O1.x"));
    // The phase step is a grouping node without a crystal of its own; the parameters below it are
    // the ones tied to the record.
    EXPECT_EQ(at(controller, "UnitCell.PhaseB")->crystal(), nullptr);

    for (std::size_t i = 0; i < 2; ++i) {
        // Lists what the results log needs for one phase. With several phases this includes weight
        // and volume fractions after the scale, and the cell group ends with the volume.
        const auto list = controller.parametersForCrystalIndex(i);
        ASSERT_TRUE(list);
        std::vector<std::string> names;
        for (const auto& p : *list) names.push_back(p->name());
        EXPECT_EQ(names, (std::vector<std::string>{"Scale", "Weight Fraction", "Volume Fraction", "Unit Cell",
                                                   "Fractional Coordinates", "Displacement Parameters",
                                                   "Site Occupancies"}));
        EXPECT_EQ(childNames((*list)[3].get()).back(), "Volume");
    }
    // Looked up after both lists have been requested. The path uses PhaseWeight and PhaseVolume,
    // not the displayed "Weight Fraction" and "Volume Fraction", so the display name cannot serve
    // as a key.
    EXPECT_TRUE(at(controller, "PhaseWeight.PhaseB.PhaseWeight"));
    EXPECT_TRUE(at(controller, "PhaseVolume.PhaseA.PhaseVolume"));
    EXPECT_TRUE(at(controller, "UnitCell.PhaseB.Volume"));
    EXPECT_EQ(at(controller, "PhaseWeight.PhaseB.PhaseWeight")->crystal(), second);
    // Index 2 is one past the last phase and gives no list.
    EXPECT_FALSE(controller.parametersForCrystalIndex(2));
    // The extension is a dot and the phase name without its space, which is the step that goes
    // between group and parameter in a path. Without a name there is no extension.
    EXPECT_EQ(controller.keyExtensionForCrystalName("Phase B"), ".PhaseB");
    EXPECT_FALSE(controller.keyExtensionForCrystalName(std::nullopt));

    // Returns the site groups, not their x, y and z, phase by phase and in each phase's site
    // order.
    const auto groups = controller.siteFractionalCoordinatesForAllPhases();
    ASSERT_TRUE(groups);
    std::vector<std::string> paths;
    for (VLRefinementParameter* g : *groups) paths.push_back(g->prettyPath());
    EXPECT_EQ(paths, (std::vector<std::string>{"FractionalCoordinates.PhaseA.Cl1", "FractionalCoordinates.PhaseA.Na1",
                                               "FractionalCoordinates.PhaseB.O1", "FractionalCoordinates.PhaseB.Ti1"}));
}

TEST(ParameterTree, OnePhaseListsHaveNoFractions) {
    VLRefinementParametersController controller;
    std::vector<std::unique_ptr<VLRefinementCrystal>> phases;
    phases.push_back(record(structures().back()));
    load(controller, std::move(phases), {"Phase A"});
    const auto list = controller.parametersForCrystalIndex(0);
    ASSERT_TRUE(list);
    // Seven entries with several phases, less the two fractions, which say nothing about a single
    // phase. The cell volume is still there.
    EXPECT_EQ(list->size(), 5u);
    EXPECT_EQ((*list)[0]->prettyPath(), "Scale.Scale");
    EXPECT_TRUE(at(controller, "UnitCell.Volume"));
    EXPECT_EQ(controller.keyExtensionForCrystalName("Phase A"), "");
}

// Removing spaces makes the first two names equal, so the second needs a suffix. It gets _3
// because _2 would take the path of the fourth phase, whose name already reads that way. The dot
// in 1.5 turns into an underscore, as a dot separates path steps.
TEST(ParameterTree, PathsStayUniqueAndKeepTheirStructure) {
    // Names that differ only in spaces, or hold a ".", each get a path of
    // their own with as many steps as any other.
    VLRefinementParametersController controller;
    std::vector<std::unique_ptr<VLRefinementCrystal>> phases;
    for (int i = 0; i < 4; ++i) phases.push_back(record(structures().back()));
    // Kept in phase order, so that each path can be checked against the record it must lead to.
    std::vector<VLRefinementCrystal*> records;
    for (const auto& p : phases) records.push_back(p.get());
    load(controller, std::move(phases), {"Phase A2", "Phase A 2", "Phase 1.5", "Phase A2_2"});
    const char* expected[] = {"UnitCell.PhaseA2.a", "UnitCell.PhaseA2_3.a", "UnitCell.Phase1_5.a",
                              "UnitCell.PhaseA2_2.a"};
    for (std::size_t i = 0; i < 4; ++i) {
        VLRefinementParameter* a = at(controller, expected[i]);
        ASSERT_TRUE(a) << expected[i];
        // Four phases share one structure and equal values, so the address is what tells them
        // apart.
        EXPECT_EQ(a->valuePointer(), &records[i]->a) << expected[i];
    }
    std::size_t nodes = 0;
    std::vector<VLRefinementParameter*> pending;
    for (const auto& top : controller.parameters()) pending.push_back(top.get());
    while (!pending.empty()) {
        VLRefinementParameter* p = pending.back();
        pending.pop_back();
        ++nodes;
        if (p->children())
            for (const auto& c : *p->children()) pending.push_back(c.get());
    }
    // Two nodes under one path would leave the dictionary with fewer entries than the tree has
    // nodes.
    EXPECT_EQ(controller.parameterDictionary().size(), nodes);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto list = controller.parametersForCrystalIndex(i);
        ASSERT_TRUE(list) << i;
        EXPECT_EQ((*list)[0]->crystal(), records[i]) << i;
    }
}

TEST(ParameterTree, IncludedParametersAreTheIncludedRefinableLeaves) {
    VLRefinementParametersController controller;
    std::vector<std::unique_ptr<VLRefinementCrystal>> phases;
    phases.push_back(record(structures().back()));
    load(controller, std::move(phases), {"Phase NaCl"});
    // Setting the flag on a group reaches its children through includeChanged(), so both calls are
    // needed.
    for (const char* path : {"Scale", "UnitCell", "Instrument"}) {
        at(controller, path)->setInclude(1);
        at(controller, path)->includeChanged();
    }
    // Set on b, which is linked and does not enter the list, to show that the hit-limit mark is
    // cleared there as well.
    at(controller, "UnitCell.b")->setHitLimit(true);
    // Rebuilds the list from the flags in tree order, which is why Instrument comes before
    // UnitCell below although the loop above set UnitCell first.
    controller.setIncludeParameters();
    std::vector<std::string> included;
    for (VLRefinementParameter* p : controller.includedParameters()) included.push_back(p->prettyPath());
    // Locked angles, linked edges and the fixed wavelength stay out.
    EXPECT_EQ(included, (std::vector<std::string>{"Scale.Scale", "Instrument.Zero", "Instrument.GU", "Instrument.GV",
                                                  "Instrument.GW", "Instrument.Asymmetry", "UnitCell.a"}));
    // Being left out of the list does not reset the flag: b keeps its 1, and would still carry it
    // if its link went away.
    EXPECT_EQ(at(controller, "UnitCell.b")->include(), 1);
    EXPECT_FALSE(at(controller, "UnitCell.b")->hitLimit());
}

TEST(ParameterTree, OccupanciesOfThreeGetTheLastOthersAsMaster) {
    std::vector<std::unique_ptr<VLRefinementCrystal>> phases;
    phases.push_back(record(structures().back()));
    VLRefinementSite& site = *phases[0]->sites[0];
    // 0.5, 0.25 and 0.25 add up to one, so loading has nothing to correct and the shift below
    // starts from these numbers.
    site.occupants[0]->occupancy = 0.5;
    for (const char* symbol : {"K", "Li"}) {
        auto o = std::make_unique<VLRefinementSiteOccupant>();
        o->symbol = symbol;
        o->occupancy = 0.25;
        site.occupants.push_back(std::move(o));
    }
    VLRefinementParametersController controller;
    load(controller, std::move(phases), {"Phase NaCl"});
    const std::string group = "SiteOccupancies." + site.label;
    // With three occupants the tree builder makes the last one's master the occupant just before
    // it, K.
    EXPECT_EQ(at(controller, group + ".Li")->master(), at(controller, group + ".K"));
    // The first occupant goes from 0.5 to 0.6 and Li from 0.25 to 0.15. Li reacts although its
    // master is K, because each independent occupancy lists it among its linked objects.
    at(controller, group + "." + site.occupants[0]->symbol)->updateValueWithShift(0.1);
    EXPECT_DOUBLE_EQ(at(controller, group + ".Li")->value(), 0.15);
}

// Parameters hold raw pointers into the records, so the records must not move while a tree exists,
// and the tree has to go before they do.
TEST(ParameterTree, RecordsStayInPlaceWhileBoundAndTheTreeGoesFirst) {
    VLRefinementParametersController controller;
    std::vector<std::unique_ptr<VLRefinementCrystal>> phases;
    phases.push_back(record(structures().back()));
    VLRefinementCrystal* phase = phases[0].get();
    load(controller, std::move(phases), {"Phase NaCl"});
    EXPECT_EQ(controller.crystals(), std::vector<VLRefinementCrystal*>{phase});
    VLRefinementParameter* x = at(controller, "FractionalCoordinates.Cl1.x");
    // Do not use x after the second setRefinementRecords call below, since its tree is gone by
    // then.
    EXPECT_EQ(x->valuePointer(), &phase->sites[0]->x);
    // A new load drops the old tree before the old records go.
    std::vector<std::unique_ptr<VLRefinementCrystal>> next;
    next.push_back(record(structures()[0]));
    controller.setRefinementRecords(xrayProfile(), std::move(next), {"Phase P"});
    // Between setting records and loading, the tree, dictionary and included list are empty;
    // nothing still points to the old phase.
    EXPECT_TRUE(controller.parameters().empty());
    EXPECT_TRUE(controller.parameterDictionary().empty());
    EXPECT_TRUE(controller.includedParameters().empty());
    controller.loadParameters();
    EXPECT_EQ(at(controller, "UnitCell.a")->valuePointer(), &controller.crystals()[0]->a);
    // Clearing drops the tree and the profile, so code that runs afterwards must expect a null
    // profile.
    controller.clearRefinementRecords();
    EXPECT_TRUE(controller.parameters().empty());
    EXPECT_EQ(controller.profile(), nullptr);
}

TEST(ParameterTree, LookupsByPathAndName) {
    VLRefinementParametersController controller;
    std::vector<std::unique_ptr<VLRefinementCrystal>> phases;
    phases.push_back(record(structures().back()));
    load(controller, std::move(phases), {"Phase NaCl"});
    // Results follow the order of the request, and an unknown key is skipped without making the
    // call fail.
    const auto found = controller.parametersForDictionaryKeys({"UnitCell.c", "nowhere", "Scale"});
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (VLRefinementParameterRefs{at(controller, "UnitCell.c"), at(controller, "Scale")}));
    const auto leaves = controller.leafParametersForDictionaryKey("FractionalCoordinates.Na1");
    ASSERT_TRUE(leaves);
    // The site node expands to its three coordinates. An unknown key gives no list, which differs
    // from the lookup by several keys above.
    EXPECT_EQ(leaves->size(), 3u);
    EXPECT_FALSE(controller.leafParametersForDictionaryKey("nowhere"));
    // Matches a leaf's own name throughout the tree, so "x" finds the coordinate of both sites in
    // site order.
    const auto xs = VLRefinementParametersController::findLeafParameters(controller.parameters(), "x");
    ASSERT_TRUE(xs);
    EXPECT_EQ(*xs, (VLRefinementParameterRefs{at(controller, "FractionalCoordinates.Cl1.x"),
                                              at(controller, "FractionalCoordinates.Na1.x")}));
    // Searches below the given node by plain name, here without the leading "Instrument.".
    EXPECT_EQ(VLRefinementParametersController::searchRefinementParameter(at(controller, "Instrument"), "GW"),
              at(controller, "Instrument.GW"));
    EXPECT_FALSE(VLRefinementParametersController::findLeafChildren(nullptr, "x"));
}

TEST(ParameterTree, SelectionRunsFromTheHighestRowDown) {
    // A minimal table of rows. Both members can be changed after the controller has been given the
    // outline, and a row outside the range yields null.
    struct Outline : RefinementParameterOutline {
        std::vector<VLRefinementParameter*> rows;
        std::vector<int> selected;
        std::vector<int> selectedRows() const override { return selected; }
        VLRefinementParameter* parameterAtRow(int row) const override {
            return row >= 0 && row < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(row)] : nullptr;
        }
    };
    VLRefinementParametersController controller;
    std::vector<std::unique_ptr<VLRefinementCrystal>> phases;
    phases.push_back(record(structures().back()));
    load(controller, std::move(phases), {"Phase NaCl"});
    Outline outline;
    // Rows come in dictionary order, which has no meaning for the test; it needs distinct
    // parameters at known positions.
    for (const auto& [path, node] : controller.parameterDictionary()) outline.rows.push_back(node.get());
    outline.selected = {2, 5, 7};
    // The controller asks the outline at each call, so the changes to rows and selection below
    // take effect without setting it again.
    controller.setOutline(&outline);
    // Rows 2, 5 and 7 come back as 7, 5, 2, so code that removes rows while going through the list
    // does not shift those still to come.
    EXPECT_EQ(*controller.selectedParameters(), (VLRefinementParameterRefs{outline.rows[7], outline.rows[5], outline.rows[2]}));
    outline.selected.clear();
    // An empty selection gives no list rather than an empty one, so the pointer must be tested
    // before use.
    EXPECT_FALSE(controller.selectedParameters());

    // The equivalence option: the edited Uiso and another selected one.
    VLRefinementParameter* na = at(controller, "DisplacementParameters.Na1");
    VLRefinementParameter* cl = at(controller, "DisplacementParameters.Cl1");
    outline.rows = {na, cl};
    outline.selected = {0, 1};
    // The option looks at the edited parameter together with the selection, so both are set before
    // it is queried.
    controller.setParameterToEdit(na);
    EXPECT_TRUE(controller.constrainSelectedToBeEquivalentOptionIsEnabled());
    // The option is available but not switched on, as no equivalence has been declared between the
    // two sites.
    EXPECT_FALSE(controller.constrainSelectedToBeEquivalent());
    static_cast<VLRefinementDisplacementParameter*>(na)->addEquivalenceConstraintForParameters({na, cl});
    EXPECT_TRUE(controller.constrainSelectedToBeEquivalent());
    // While the equivalence holds, the edited site may not change between its isotropic and
    // anisotropic forms.
    EXPECT_FALSE(controller.canAdjustIsotropicOption());
    controller.setParameterToEdit(cl);
    // Cl1 is now the dependent one, and the option is not offered on it even though both rows are
    // still selected.
    EXPECT_FALSE(controller.constrainSelectedToBeEquivalentOptionIsEnabled());
    controller.setParameterToEdit(at(controller, "UnitCell.a"));
    // A cell length has no equivalence option either, while the isotropic query, which was false
    // for the tied site, returns true for it.
    EXPECT_FALSE(controller.constrainSelectedToBeEquivalentOptionIsEnabled());
    EXPECT_TRUE(controller.canAdjustIsotropicOption());
}
