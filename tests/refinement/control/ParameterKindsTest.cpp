// The parameter kinds: occupancies that add up to one, displacement
// components tied by site symmetry, isotropic and anisotropic forms, Uiso
// declared equal between sites, and the wavelength group.
#include "refinement/control/VLRefinementParameterKinds.h"
#include "refinement/engine/VLRefinementProfile.h"
#include "refinement/control/RecordingHost.h"
#include "refinement/control/TriclinicPhase.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

using velmora::test::RecordingHost;

// Takes up to four occupancies, one for each symbol in the table. Parameters made from the site
// keep pointers into this record, so the caller must hold it for as long as it uses them.
std::unique_ptr<VLRefinementSite> siteWithOccupancies(const std::vector<double>& occupancies) {
    auto site = std::make_unique<VLRefinementSite>();
    site->label = "M1";
    const char* symbols[] = {"Fe", "Mg", "Mn", "Ni"};
    for (std::size_t i = 0; i < occupancies.size(); ++i) {
        auto o = std::make_unique<VLRefinementSiteOccupant>();
        o->symbol = symbols[i];
        o->occupancy = occupancies[i];
        site->occupants.push_back(std::move(o));
    }
    // The displacement tests write to the ellipsoid and bind parameters to its fields, so it has
    // to exist even where occupancies alone are tested.
    site->thermalEllipsoid = std::make_unique<VLRefinementThermalEllipsoidUij>();
    return site;
}

// Component t runs from 1 to 6 in the order U11, U22, U33, U23, U13, U12, and fields[t - 1] is its
// place in the record. Code arrays and tie indices in the tests below use the same order counted
// from 0.
VLRefinementParameterList sixComponents(VLRefinementSite* site) {
    VLRefinementParameterList list;
    double* fields[] = {&site->thermalEllipsoid->uAni.m11, &site->thermalEllipsoid->uAni.m22,
                        &site->thermalEllipsoid->uAni.m33, &site->thermalEllipsoid->uAni.m23,
                        &site->thermalEllipsoid->uAni.m13, &site->thermalEllipsoid->uAni.m12};
    for (int t = 1; t <= 6; ++t)
        list.push_back(std::make_shared<VLRefinementDisplacementParameter>("U" + std::to_string(t), t,
                                                                           fields[t - 1], site));
    return list;
}

} // namespace

// Going through the occupants in order, each but the last is cut to what is left of one, and the
// last gets the remainder: 0.5, 0.6, 0.2 become 0.5, 0.5, 0.0, and 0.2, 0.3, 0.1, 0.9 end with
// 0.4. A lone occupant is merely clamped to 0 to 1.
TEST(ParameterKinds, OccupanciesAddUpToOne) {
    struct Case {
        std::vector<double> start, expected;
    };
    const Case cases[] = {
        {{1.3}, {1.0}},
        {{-0.2}, {0.0}},
        {{0.7, 0.3}, {0.7, 0.3}},
        {{1.2, 0.4}, {1.0, 0.0}},
        {{0.5, 0.6, 0.2}, {0.5, 0.5, 0.0}},
        {{0.2, 0.3, 0.1, 0.9}, {0.2, 0.3, 0.1, 0.4}},
    };
    for (const Case& c : cases) {
        auto site = siteWithOccupancies(c.start);
        auto group = VLRefinementOccupancyParameter::withSite(site.get());
        ASSERT_TRUE(group);
        EXPECT_EQ(group->name(), "M1");
        // The group node stands for the site and has no occupant of its own; the occupancies are
        // its children.
        EXPECT_FALSE(group->occupant());
        const auto& leaves = *group->children();
        ASSERT_EQ(leaves.size(), c.expected.size());
        for (std::size_t i = 0; i < leaves.size(); ++i) {
            EXPECT_NEAR(leaves[i]->value(), c.expected[i], 1e-15) << i;
            // The corrected value must also reach the record, not just the parameter.
            EXPECT_NEAR(site->occupants[i]->occupancy, c.expected[i], 1e-15) << "record " << i;
        }
        const std::size_t n = leaves.size();
        // Visits the independent occupancies, meaning all but the last, or the single one when n
        // is 1. The last of several is checked separately below.
        for (std::size_t i = 0; i + 1 < n || (n == 1 && i == 0); ++i) {
            EXPECT_EQ(leaves[i]->mode(), VLRefinementParameterMode::Editable);
            EXPECT_TRUE(leaves[i]->useLimit());
            EXPECT_EQ(leaves[i]->minValue(), 0.0);
            EXPECT_EQ(leaves[i]->maxValue(), 1.0);
            if (n > 1) {
                // Each independent occupancy points to the last one, so a shift of any of them is
                // passed on to it.
                EXPECT_EQ(leaves[i]->linkedObjects(), VLRefinementParameterRefs{leaves.back().get()});
            }
        }
        if (n > 1) {
            const auto& last = leaves.back();
            EXPECT_EQ(last->mode(), VLRefinementParameterMode::LinkedByShift);
            // The factor -1 lets the last occupancy fall by as much as another rises, which keeps
            // the sum at one.
            EXPECT_EQ(last->linkFactor(), -1.0);
            // With two the first is the master; with more the tree builder names one.
            EXPECT_EQ(last->master(), n == 2 ? leaves[0].get() : nullptr);
        }
    }
}

TEST(ParameterKinds, AnOccupancyShiftMovesTheDependentTheOtherWay) {
    auto site = siteWithOccupancies({0.7, 0.3});
    auto group = VLRefinementOccupancyParameter::withSite(site.get());
    auto& first = *(*group->children())[0];
    auto& second = *(*group->children())[1];
    // 0.7 rises to 0.8 and the linked occupancy drops from 0.3 to 0.2 in the same call; nothing
    // else has to be updated by the caller.
    first.updateValueWithShift(0.1);
    EXPECT_DOUBLE_EQ(first.value(), 0.8);
    EXPECT_DOUBLE_EQ(second.value(), 0.2);
    EXPECT_NEAR(first.value() + second.value(), 1.0, 1e-15);

    // A site without occupants, like a null site, yields no group at all, so callers must test the
    // result.
    auto empty = siteWithOccupancies({});
    EXPECT_FALSE(VLRefinementOccupancyParameter::withSite(empty.get()));
    EXPECT_FALSE(VLRefinementOccupancyParameter::withSite(nullptr));
    EXPECT_EQ(VLRefinementOccupancyParameter::arrayByRemovingLast(*group->children()).size(), 1u);
}

// Code -1 leaves a component free and 0 locks it at zero. Codes 1 and 2 form one tied group, 3 and
// 6 another: the first component with 1 or 3 stays free as master, later ones equal it, and 2 or 6
// takes half of it.
TEST(ParameterKinds, UijCodeTable) {
    // Per component: mode, index of the master (-1 none), link factor.
    struct Tie {
        std::int32_t mode;
        int master;
        double factor;
    };
    struct Case {
        std::array<int, 6> codes;
        std::array<Tie, 6> ties;
    };
    // Mode 3 is editable and 0 is locked. Mode 1, used in the table, follows the master's value
    // times the factor.
    const Tie free{3, -1, 1}, zero{0, -1, 1};
    const Case cases[] = {
        {{-1, -1, -1, -1, -1, -1}, {free, free, free, free, free, free}},
        {{1, 1, -1, 0, 0, 2}, {free, Tie{1, 0, 1}, free, zero, zero, Tie{1, 0, 0.5}}},
        {{1, 1, 1, 3, 3, 3}, {free, Tie{1, 0, 1}, Tie{1, 0, 1}, free, Tie{1, 3, 1}, Tie{1, 3, 1}}},
        {{-1, -1, -1, 3, 6, 0}, {free, free, free, free, Tie{1, 3, 0.5}, zero}},
        {{-1, -1, -1, 0, -1, 0}, {free, free, free, zero, free, zero}},
    };
    for (const Case& c : cases) {
        auto site = siteWithOccupancies({1.0});
        // Nonzero starts make the checks tell something: U12 begins at 0.007 and has to become 0
        // where its code is 0, or 0.01 where it is half of U11.
        site->thermalEllipsoid->uAni.m11 = 0.02;
        site->thermalEllipsoid->uAni.m23 = 0.004;
        site->thermalEllipsoid->uAni.m12 = 0.007;
        const auto u = sixComponents(site.get());
        // Without relations from the engine the codes alone decide master and factor; the second
        // null leaves out the host that would receive errors.
        VLRefinementDisplacementParameter::applyUijConstraintCodes(u, c.codes, nullptr, nullptr);
        for (int i = 0; i < 6; ++i) {
            const Tie& t = c.ties[static_cast<std::size_t>(i)];
            EXPECT_EQ(u[i]->mode(), t.mode) << "U" << i + 1;
            EXPECT_EQ(u[i]->master(), t.master < 0 ? nullptr : u[static_cast<std::size_t>(t.master)].get())
                << "U" << i + 1;
            if (t.master >= 0) {
                EXPECT_EQ(u[i]->linkFactor(), t.factor) << "U" << i + 1;
                EXPECT_DOUBLE_EQ(u[i]->value(), t.factor * u[static_cast<std::size_t>(t.master)]->value());
            }
            if (t.mode == 0) {
                EXPECT_EQ(u[i]->value(), 0.0);
            }
        }
    }
    // (1, 1, -1, 0, 0, 2): U22 equal to U11 and U12 at half of it, written to the record.
    auto site = siteWithOccupancies({1.0});
    site->thermalEllipsoid->uAni.m11 = 0.02;
    // Code 0 must clear this value, in the record as well as in the parameter.
    site->thermalEllipsoid->uAni.m13 = 0.5;
    const auto u = sixComponents(site.get());
    VLRefinementDisplacementParameter::applyUijConstraintCodes(u, {1, 1, -1, 0, 0, 2}, nullptr, nullptr);
    // The master lists its followers in component order, U22 before U12.
    EXPECT_EQ(u[0]->linkedObjects(), (VLRefinementParameterRefs{u[1].get(), u[5].get()}));
    EXPECT_EQ(site->thermalEllipsoid->uAni.m22, 0.02);
    EXPECT_EQ(site->thermalEllipsoid->uAni.m12, 0.01);
    // The record holds the full symmetric matrix, so writing U12 has to set m21 too, and likewise
    // m31 for U13. A reader of the other triangle would otherwise see stale values.
    EXPECT_EQ(site->thermalEllipsoid->uAni.m21, 0.01);
    EXPECT_EQ(site->thermalEllipsoid->uAni.m13, 0.0);
    EXPECT_EQ(site->thermalEllipsoid->uAni.m31, 0.0);
    // U11 goes from 0.02 to 0.024; U22 takes the same value and U12 half of it, 0.012.
    u[0]->updateValueWithShift(0.004);
    EXPECT_DOUBLE_EQ(u[1]->value(), 0.024);
    EXPECT_DOUBLE_EQ(u[5]->value(), 0.012);
}

// Code 7 belongs to no known group. It is reported with its number, and the component stays
// editable without a master instead of being locked or tied by guess.
TEST(ParameterKinds, AnInvalidUijCodeIsReportedAndLeavesTheComponentFree) {
    RecordingHost host;
    auto site = siteWithOccupancies({1.0});
    const auto u = sixComponents(site.get());
    VLRefinementDisplacementParameter::applyUijConstraintCodes(u, {-1, -1, -1, 7, -1, -1}, nullptr, &host);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], "*** Error: invalid constraint (7) detected ***");
    EXPECT_EQ(u[3]->mode(), VLRefinementParameterMode::Editable);
    EXPECT_FALSE(u[3]->master());
}

TEST(ParameterKinds, TiesFollowTheEnginesComponentAndFactor) {
    // The codes say "with group B"; the engine says which component and by
    // what factor, sign included: U13 = -U23, and U23 = 2 U13 where the first
    // group-B member in order is U13.
    struct Case {
        std::array<int, 6> codes;
        // Entry i holds the 0-based component that i follows and the factor. An entry naming
        // itself with factor 1 marks an independent component.
        UijConstraints relations;
        int follower, master;
        double factor;
    };
    // In the second case the codes put the full value on U13 and the half on U23, yet the relation
    // makes U13 follow U23 with 0.5, and the relation wins. With the starting values below, the
    // followers become -0.006, 0.003 and 0.015.
    const Case cases[] = {
        {{-1, -1, -1, 3, 3, -1}, {{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {3, -1}, {5, 1}}}, 4, 3, -1.0},
        {{-1, -1, -1, 6, 3, -1}, {{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {3, 0.5}, {5, 1}}}, 4, 3, 0.5},
        {{-1, 1, -1, -1, -1, 2}, {{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {1, 0.5}}}, 5, 1, 0.5},
    };
    for (const Case& c : cases) {
        auto site = siteWithOccupancies({1.0});
        site->thermalEllipsoid->uAni.m23 = 0.006;
        site->thermalEllipsoid->uAni.m22 = 0.03;
        const auto u = sixComponents(site.get());
        VLRefinementDisplacementParameter::applyUijConstraintCodes(u, c.codes, &c.relations, nullptr);
        // Components other than the follower must stay free, including the master, whose own code
        // also names a group.
        for (int i = 0; i < 6; ++i) {
            if (i == c.follower) continue;
            EXPECT_EQ(u[i]->mode(), VLRefinementParameterMode::Editable) << "U" << i + 1;
            EXPECT_FALSE(u[i]->master()) << "U" << i + 1;
        }
        const auto& f = u[static_cast<std::size_t>(c.follower)];
        EXPECT_EQ(f->master(), u[static_cast<std::size_t>(c.master)].get());
        EXPECT_EQ(f->linkFactor(), c.factor);
        EXPECT_DOUBLE_EQ(f->value(), c.factor * u[static_cast<std::size_t>(c.master)]->value());
        EXPECT_EQ(u[static_cast<std::size_t>(c.master)]->linkedObjects(), VLRefinementParameterRefs{f.get()});
    }
}

// The record starts anisotropic, but the new parameter comes out isotropic with the mean of the
// diagonal, (0.01 + 0.02 + 0.03) / 3 = 0.02, and the record is changed to match. The earlier
// anisotropy is not kept.
TEST(ParameterKinds, IsotropicAndAnisotropicFormsOnAnOrthogonalCell) {
    RecordingHost host;
    auto phase = velmora::test::phaseWithCell(5, 6, 7, 90, 90, 90);
    auto site = siteWithOccupancies({1.0});
    site->label = "O1";
    site->thermalEllipsoid->uAni.m11 = 0.01;
    site->thermalEllipsoid->uAni.m22 = 0.02;
    site->thermalEllipsoid->uAni.m33 = 0.03;
    site->thermalEllipsoid->isAnisotropic = true;
    auto uiso = VLRefinementDisplacementParameter::displacementParameters("O1", phase.get(), site.get(), &host);
    ASSERT_TRUE(uiso);
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_EQ(host.log[0], "Atomic displacement constraints for site O1  : [U11 = -1, U22 = -1, U33 = -1, "
                           "U23 = -1, U13 = -1, U12 = -1]");
    EXPECT_TRUE(uiso->isIsotropic());
    EXPECT_TRUE(uiso->isLeaf());
    EXPECT_TRUE(uiso->isUiso());
    EXPECT_DOUBLE_EQ(uiso->value(), 0.02);
    EXPECT_DOUBLE_EQ(site->thermalEllipsoid->uIso, 0.02);
    EXPECT_FALSE(site->thermalEllipsoid->isAnisotropic);

    // With right angles the isotropic value goes to the three diagonal components and the others
    // are zero. The starting 0.01 and 0.03 do not return.
    uiso->convertToUij();
    EXPECT_FALSE(uiso->isIsotropic());
    EXPECT_FALSE(uiso->isLeaf());
    EXPECT_TRUE(site->thermalEllipsoid->isAnisotropic);
    const double expected[] = {0.02, 0.02, 0.02, 0, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR((*uiso->children())[i]->value(), expected[i], 1e-17) << i;
    EXPECT_DOUBLE_EQ(site->thermalEllipsoid->uAni.m22, 0.02);

    // Saved and restored, the form comes back.
    const auto state = uiso->saveState();
    // Changing the form after saving makes sure that the restore, and not the state left behind,
    // brings the components back.
    uiso->convertToUiso();
    uiso->restoreState(state);
    EXPECT_FALSE(uiso->isIsotropic());
}

// The parameter the method is called on becomes the independent one; the others in the list take
// its value and follow it.
TEST(ParameterKinds, UisoIsDeclaredEqualBetweenSites) {
    auto phase = velmora::test::phaseWithCell(5, 5, 5, 90, 90, 90);
    auto s1 = siteWithOccupancies({1.0}), s2 = siteWithOccupancies({1.0}), s3 = siteWithOccupancies({1.0});
    s1->thermalEllipsoid->uIso = 0.01;
    auto u1 = VLRefinementDisplacementParameter::displacementParameters("A", phase.get(), s1.get(), nullptr);
    auto u2 = VLRefinementDisplacementParameter::displacementParameters("B", phase.get(), s2.get(), nullptr);
    auto u3 = VLRefinementDisplacementParameter::displacementParameters("C", phase.get(), s3.get(), nullptr);
    // Differs from the 0.01 in the record at creation, so the followers must copy the current
    // value.
    u1->setValue(0.015);
    u3->convertToUij();

    // A list holding just the parameter itself declares nothing, since there is no second site to
    // tie.
    u1->addEquivalenceConstraintForParameters({u1.get()});
    EXPECT_FALSE(u1->hasEquivalenceConstraint());

    u1->addEquivalenceConstraintForParameters({u1.get(), u2.get(), u3.get()});
    EXPECT_TRUE(u1->isIndependentEquivalenceParameter());
    EXPECT_TRUE(u2->isDependentEquivalenceParameter());
    EXPECT_TRUE(u3->isIsotropic()); // converted first
    EXPECT_TRUE(u3->isDependentEquivalenceParameter());
    EXPECT_EQ(u2->value(), 0.015);
    EXPECT_EQ(u3->value(), 0.015);
    EXPECT_EQ(u1->linkedObjects(), (VLRefinementParameterRefs{u2.get(), u3.get()}));

    // Called on the independent parameter, this also frees its followers, which become editable
    // and lose their master.
    u1->removeEquivalenceConstraint();
    EXPECT_FALSE(u1->hasEquivalenceConstraint());
    EXPECT_EQ(u2->mode(), VLRefinementParameterMode::Editable);
    EXPECT_FALSE(u2->master());
}

TEST(ParameterKinds, WavelengthGroupFollowsTheProfile) {
    auto xrays = createRefinementProfile(1, 2, 0, 1.5406, 10, 100);
    xrays->lambda2 = 1.5444;
    xrays->lambdaRatio = 2.0;
    auto mono = VLRefinementMasterWavelengthParameter::masterWavelength("Wavelength", xrays.get());
    ASSERT_TRUE(mono);
    // Loads the value from the profile record, so that the 1.5406 checked below comes from there.
    mono->setInitialValueUsingPointedToValue();
    EXPECT_TRUE(mono->isLeaf());
    EXPECT_TRUE(mono->isWavelengthParameter());
    EXPECT_EQ(mono->value(), 1.5406);
    // A single wavelength cannot be included in a refinement; the group allows it once it is dual.
    EXPECT_FALSE(mono->allowInclude());
    EXPECT_EQ(mono->primaryWavelength()->master(), mono.get());
    EXPECT_EQ(mono->primaryWavelength()->mode(), VLRefinementParameterMode::LinkedByValue);
    // The master's shift reaches Primary, which the engine reads.
    mono->setValue(1.6);
    mono->valueChanged();
    // Three steps in this order: set the group, pass the value to the linked Primary, then write
    // it to the record.
    mono->updatePointedToValue();
    EXPECT_EQ(xrays->lambda, 1.6);

    mono->convertToDualWavelength();
    EXPECT_TRUE(xrays->isDualWavelength);
    EXPECT_FALSE(mono->isLeaf());
    EXPECT_TRUE(mono->allowInclude());
    const auto leaves = VLRefinementParameter::flattenParameterTree({mono});
    ASSERT_EQ(leaves->size(), 3u);
    std::vector<std::string> refinable;
    for (VLRefinementParameter* p : *leaves)
        if (p->isRefinable()) refinable.push_back(p->name());
    // Three leaves exist in dual form, yet the ratio alone may be refined; both wavelengths stay
    // fixed.
    EXPECT_EQ(refinable, std::vector<std::string>{"Ratio"});

    const auto dualState = mono->saveState();
    mono->convertToMonochromaticWavelength();
    EXPECT_FALSE(xrays->isDualWavelength);
    // Restoring must reset the record's dual flag along with the group, or engine and tree would
    // disagree.
    mono->restoreState(dualState);
    EXPECT_TRUE(mono->useDualWavelength());
    EXPECT_TRUE(xrays->isDualWavelength);

    auto neutrons = createRefinementProfile(2, 3, 0, 1.2, 10, 100);
    auto n = VLRefinementMasterWavelengthParameter::masterWavelength("Wavelength", neutrons.get());
    // For the neutron profile the conversion does nothing, and the flag stays off in the group and
    // in the record.
    n->convertToDualWavelength();
    EXPECT_FALSE(n->useDualWavelength());
    EXPECT_FALSE(neutrons->isDualWavelength);
    EXPECT_FALSE(VLRefinementMasterWavelengthParameter::masterWavelength("Wavelength", nullptr));
}

// "x" gives 0 and "y" gives 1, while the unrelated name "q" shows that other names end up at 2,
// the axis of z. A null value pointer is accepted here.
TEST(ParameterKinds, SiteCoordinateAxisComesFromTheName) {
    VLRefinementSite site;
    EXPECT_EQ(VLRefinementSiteParameter("x", &site.x, &site).siteAxis(), 0);
    EXPECT_EQ(VLRefinementSiteParameter("y", &site.y, &site).siteAxis(), 1);
    EXPECT_EQ(VLRefinementSiteParameter("z", &site.z, &site).siteAxis(), 2);
    EXPECT_EQ(VLRefinementSiteParameter("q", nullptr, &site).siteAxis(), 2);
}
