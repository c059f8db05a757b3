#include "crystal/VLSite.h"
#include "services/VLAppController.h"
#include "crystal/TWThermalEllipsoid.h"
#include "crystal/VLAtomicScatteringFactor.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

std::shared_ptr<VLSite> siteWith(std::initializer_list<std::pair<const char*, double>> occupants,
                                 bool lock = true) {
    VLSite::OccupantList list;
    for (auto& [symbol, occupancy] : occupants)
        list.push_back(std::make_shared<VLSiteOccupant>(symbol, occupancy));
    auto site = std::make_shared<VLSite>(0.1, 0.2, 0.3, "Fe1", list);
    site->setLockOccupancyTotal(lock);
    return site;
}

std::vector<double> occupancies(const VLSite& s) {
    std::vector<double> v;
    for (const auto& o : s.occupants()) v.push_back(o->occupancy());
    return v;
}

void expectOccupancies(const VLSite& s, std::vector<double> expected) {
    auto got = occupancies(s);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-12) << "occupant " << i;
}

// Counts "Site Changed" from one site.
struct ChangeCounter {
    explicit ChangeCounter(const VLSite* site)
        : observation(platform::NotificationCenter::defaultCenter().addObserver(
              VLSite::kSiteChangedNotification, site, [this](const platform::Notification&) { ++count; })) {}
    int count = 0;
    platform::Observation observation;
};

} // namespace

TEST(VLSite, OccupancyRuleRebalancesTheOthers) {
    struct Case {
        std::vector<double> start;
        std::size_t changed;
        double value;
        bool lock;
        std::vector<double> end;
    } cases[] = {
        {{0.6, 0.4}, 0, 0.8, true, {0.8, 0.2}},
        {{0.6, 0.4}, 0, 1.5, true, {1.5, 0.0}},
        {{0.1, 0.4, 0.5}, 2, 0.8, true, {0.0, 0.2, 0.8}}, // the small one gives what it has
        {{0.6, 0.4}, 0, 0.3, true, {0.3, 0.7}},
        {{0.6, 0.4}, 0, 0.3, false, {0.3, 0.4}},
        {{0.5, 0.25, 0.25}, 0, 0.2, true, {0.2, 0.4, 0.4}},
    };
    for (const Case& c : cases) {
        VLSite::OccupantList list;
        for (double o : c.start) list.push_back(std::make_shared<VLSiteOccupant>("Fe", o));
        VLSite site(0, 0, 0, "A", list);
        site.setLockOccupancyTotal(c.lock);
        ChangeCounter changes(&site);
        site.occupants()[c.changed]->setOccupancy(c.value);
        expectOccupancies(site, c.end);
        EXPECT_EQ(changes.count, 1);
    }
}

TEST(VLSite, AddingAnOccupantNormalisesOnce) {
    // The list change divides by the total once, whatever the lock: running the
    // occupancy rule per division would end at 0.75 and 0.25 with the lock and
    // at 0.5 and 0.25 without it. A total at or below 1 is left alone, and the
    // lock does not fill it up. Afterwards the new occupant is watched: raising
    // it takes from the other either way, lowering it gives the other the
    // shortfall only with the lock.
    struct Case {
        bool lock;
        double first, added;
        std::vector<double> afterAdding, afterRaising, afterLowering;
    } cases[] = {
        {true, 1.0, 1.0, {0.5, 0.5}, {0.25, 0.75}, {0.75, 0.25}},
        {false, 1.0, 1.0, {0.5, 0.5}, {0.25, 0.75}, {0.25, 0.25}},
        {true, 0.5, 0.2, {0.5, 0.2}, {0.25, 0.75}, {0.75, 0.25}},
        {false, 0.5, 0.2, {0.5, 0.2}, {0.25, 0.75}, {0.25, 0.25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lock ? "locked " : "unlocked ") + std::to_string(c.first) + " + " +
                     std::to_string(c.added));
        auto site = siteWith({{"Fe", c.first}}, c.lock);
        ChangeCounter changes(site.get());
        site->addOccupant(std::make_shared<VLSiteOccupant>("Ni", c.added));
        expectOccupancies(*site, c.afterAdding);
        EXPECT_EQ(changes.count, 2); // before and after the list change
        site->occupants()[1]->setOccupancy(0.75);
        expectOccupancies(*site, c.afterRaising);
        site->occupants()[1]->setOccupancy(0.25);
        expectOccupancies(*site, c.afterLowering);
        EXPECT_EQ(changes.count, 4);
    }
    auto site = siteWith({{"Fe", 0.5}, {"Ni", 0.5}});
    site->removeOccupantAtIndex(0);
    expectOccupancies(*site, {0.5});
    site->occupants()[0]->setSymbol("Co");
    EXPECT_EQ(site->occupancyString(), "Co0.50");
}

TEST(VLSite, OccupantsAreWatchedOnlyWhileTheyBelongToTheSite) {
    // The occupant's own observers hear of a new occupancy after the site has
    // given the others their shares.
    auto site = siteWith({{"Fe", 0.5}, {"Ni", 0.5}});
    std::vector<double> seen;
    const platform::Observation watch = site->occupants()[0]->addPropertyObserver(
        {"occupancy"}, nullptr, [&](const platform::PropertyChange&) { seen = occupancies(*site); });
    site->occupants()[0]->setOccupancy(0.8);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NEAR(seen[1], 0.2, 1e-12);

    // An occupant taken out of a site (with the list rule off, as readers
    // build sites) is no longer the site's concern, nor after the site is gone.
    std::shared_ptr<VLSiteOccupant> removed, replaced;
    {
        auto s = siteWith({{"Fe", 0.5}, {"Ni", 0.3}, {"Co", 0.2}});
        s->stopObservingContent();
        removed = s->occupants()[1];
        s->removeOccupantAtIndex(1);
        replaced = s->occupants()[1];
        s->setOccupants({s->occupants()[0]});
        ChangeCounter changes(s.get());
        removed->setOccupancy(0.9);
        replaced->setSymbol("Mn");
        expectOccupancies(*s, {0.5});
        EXPECT_EQ(changes.count, 0);
        s->occupants()[0]->setSymbol("Cr"); // the one that stays is still watched
        EXPECT_EQ(changes.count, 1);
    }
    removed->setOccupancy(0.3);
    replaced->setOccupancy(0.4);
    EXPECT_DOUBLE_EQ(removed->occupancy(), 0.3);
}

TEST(VLSite, EqualizeAndZero) {
    auto three = siteWith({{"A", 0.2}, {"B", 0.3}, {"C", 0.4}});
    three->equalizeOccupancy();
    expectOccupancies(*three, {0.3, 0.3, 0.3});
    auto two = siteWith({{"A", 0.7}, {"B", 0.7}}, false);
    two->equalizeOccupancy();
    expectOccupancies(*two, {0.5, 0.5});
    two->zeroOccupancy();
    expectOccupancies(*two, {0, 0});
    EXPECT_FALSE(two->lockOccupancyTotal());
    two->occupants()[0]->setOccupancy(0.6); // the lock is off: the other stays
    expectOccupancies(*two, {0.6, 0.0});
    VLSite empty(0, 0, 0, "E", {});
    ChangeCounter changes(&empty);
    empty.equalizeOccupancy();
    empty.zeroOccupancy();
    EXPECT_EQ(changes.count, 0);
}

TEST(VLSite, LabelsSortNaturally) {
    std::vector<std::shared_ptr<VLSite>> sites;
    for (const char* label : {"O10", "O2", "Fe1"}) {
        auto s = std::make_shared<VLSite>();
        s->setLabel(label);
        sites.push_back(s);
    }
    std::sort(sites.begin(), sites.end(),
              [](const auto& a, const auto& b) { return a->compareByLabel(b.get()) < 0; });
    EXPECT_EQ(sites[0]->label(), "Fe1");
    EXPECT_EQ(sites[1]->label(), "O2");
    EXPECT_EQ(sites[2]->label(), "O10");
    EXPECT_EQ(sites[1]->adjustedLabel().size(), 79u);
    EXPECT_EQ(sites[0]->compareByLabel(nullptr), 1);
    VLSite spaced;
    spaced.setLabel("O 1 a");
    EXPECT_EQ(spaced.labelWithoutSpaces(), "O_1_a");
    std::string longLabel(100, 'x');
    spaced.setLabel(longLabel);
    EXPECT_EQ(spaced.adjustedLabel(), longLabel.substr(0, 79));
}

TEST(VLSite, MoveIntoCell) {
    VLSite s;
    s.x = -0.25;
    s.y = 2.3;
    s.z = 0.999995;
    s.moveIntoCell();
    EXPECT_DOUBLE_EQ(s.x, 0.75);
    EXPECT_NEAR(s.y, 0.3, 1e-12);
    EXPECT_EQ(s.z, 0.0);
}

TEST(VLSite, AmplitudesByRadiation) {
    auto* factors = VLAppController::appController()->scatteringFactors();
    ASSERT_TRUE(factors);
    auto fe =
        std::find_if(factors->begin(), factors->end(), [](const auto& f) { return f->symbol() == "Fe"; });
    ASSERT_NE(fe, factors->end());
    VLSiteOccupant occupant("Fe", 0.5);
    occupant.setAsf(*fe);
    EXPECT_DOUBLE_EQ(occupant.atomFactorForDSpacing(2.0, 2),
                     0.5 * (*fe)->xrayScatteringFactorForDSpacing(2.0));
    EXPECT_DOUBLE_EQ(occupant.atomFactorForDSpacing(2.0, 3), 0.5 * (*fe)->neutronScatteringLength());
    EXPECT_EQ(occupant.atomFactorForDSpacing(2.0, 4), 0.0);
    occupant.setOccupancy(0.0);
    EXPECT_EQ(occupant.atomFactorForDSpacing(2.0, 2), 0.0);
    VLSiteOccupant unlinked("Fe", 0.25);
    EXPECT_EQ(unlinked.atomFactorForDSpacing(2.0, 2), 0.25);
}

TEST(VLSite, CopiesArchivesAndPasteboardAreIndependent) {
    auto site = siteWith({{"Fe", 0.5}, {"Ni", 0.5}});
    site->setAtoms({VLAtom(0.1, 0.2, 0.3), VLAtom(0.9, 0.8, 0.7)});
    site->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(0.02));
    site->simIndex = 7;
    site->include = false;
    auto copy = site->copy();
    copy->occupants()[0]->setSymbol("Co");
    EXPECT_EQ(site->occupants()[0]->symbol(), "Fe");
    EXPECT_NE(copy->thermalEllipsoid().get(), site->thermalEllipsoid().get());
    EXPECT_EQ(copy->simIndex, 7u);

    platform::Pasteboard pasteboard;
    site->writeToPasteboard(pasteboard);
    EXPECT_EQ(pasteboard.types(), std::vector<std::string>{"velmora.site"});
    auto back = VLSite::readFromPasteboard(pasteboard);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->label(), "Fe1");
    EXPECT_EQ(back->occupancyString(), "Fe0.50 Ni0.50");
    EXPECT_EQ(back->numInCell(), 2);
    EXPECT_DOUBLE_EQ(back->atoms()[1].y, 0.8);
    EXPECT_DOUBLE_EQ(back->thermalEllipsoid()->uIso(), 0.02);
    EXPECT_EQ(back->simIndex, 0u);
    EXPECT_FALSE(back->include);
    EXPECT_FALSE(back->occupants()[0]->asf());
    // The decoded site watches its occupants.
    back->occupants()[0]->setOccupancy(0.9);
    expectOccupancies(*back, {0.9, 0.1});
    EXPECT_FALSE(platform::KeyedUnarchiver::unarchivedObject<VLSite>(platform::Bytes{1, 2, 3},
                                                                     VLSite::archiveClasses()));
}

TEST(VLSite, SameOccupancy) {
    auto a = siteWith({{"Fe", 0.5}, {"Ni", 0.5}});
    auto b = siteWith({{"Ni", 0.5}, {"Fe", 0.5}});
    auto c = siteWith({{"Fe", 0.6}, {"Ni", 0.4}});
    EXPECT_TRUE(a->hasSameOccupancyAsSite(b.get()));
    EXPECT_FALSE(a->hasSameOccupancyAsSite(c.get()));
    EXPECT_FALSE(a->hasSameOccupancyAsSite(nullptr));
    c->sortOccupants();
    EXPECT_EQ(c->principalElementSymbol().value(), "Fe");
}
