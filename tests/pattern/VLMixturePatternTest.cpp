/*
 * Tests a container whose profile is the weighted sum of its children's profiles and which watches
 * those children. A change of a child's fraction makes the mixture balance the other fractions and
 * post "MixtureFractionsChanged", while other watched changes drop the summed points and, if the
 * mixture is visible, post "MixtureChanged". After a fraction change the children stay unobserved
 * until profileDone is called, which the window's observer does once it has recomputed. A test
 * without such an observer has to call profileDone itself if later child changes are to be
 * noticed.
 */
#include "pattern/VLMixturePattern.h"

#include "crystal/VLCrystal.h"
#include "pattern/VLMixtureObserver.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/NotificationCenter.h"
#include "support/CrystalFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;

// A plain pattern without a crystal is enough where only fractions, notifications and observation
// are tested.
std::shared_ptr<VLPattern> leaf(const std::string& title) {
    auto p = std::make_shared<VLPattern>();
    p->setIsContainer(false);
    p->setTitle(title);
    return p;
}

// Leaves the relative intensity open, because it depends on the strongest reflexion of the whole
// list. crystalChild fills it in.
VLReflexion reflexion(int h, double d, double intensity) {
    VLReflexion r;
    r.h = h;
    r.dSpacing = d;
    r.twoTheta = 2.0 * std::asin(1.5405 / (2.0 * d)) * 180.0 / kPi;
    r.intensity = intensity;
    return r;
}

// Takes two passes, since the maximum must be known before the first division: intensities of 100
// and 20 become 1 and 0.2. An empty list divides nothing, but a list with only zero intensities
// would produce NaN, so at least one has to be positive.
std::shared_ptr<VLCrystalPattern> crystalChild(const std::string& title, std::vector<VLReflexion> refs) {
    auto crystal = std::make_shared<VLCrystal>();
    double top = 0.0;
    for (auto& r : refs) top = std::max(top, r.intensity);
    for (auto& r : refs) r.relativeIntensity = r.intensity / top;
    crystal->setRefs(std::move(refs));
    crystal->setMaxIntensity(top);
    auto p = std::make_shared<VLCrystalPattern>();
    p->setTitle(title);
    p->setCrystal(crystal);
    return p;
}

// A crystal pattern of a real structure, which computes its own reflexions.
std::shared_ptr<VLCrystalPattern> structureChild(const std::string& title, const std::string& symbol,
                                                 double a, VLCrystal::SiteList sites) {
    auto p = std::make_shared<VLCrystalPattern>();
    p->setTitle(title);
    p->setCrystal(velmora::test::makeStructure(symbol, velmora::test::cubicCell(a), std::move(sites)));
    return p;
}

std::shared_ptr<VLCrystalPattern> rockSalt() {
    return structureChild(
        "NaCl", "F m -3 m", 5.6402,
        {velmora::test::makeSite("Na1", 0, 0, 0, "Na"), velmora::test::makeSite("Cl1", 0.5, 0.5, 0.5, "Cl")});
}

std::shared_ptr<VLCrystalPattern> caesiumChloride() {
    return structureChild(
        "CsCl", "P m -3 m", 4.12,
        {velmora::test::makeSite("Cs", 0, 0, 0, "Cs"), velmora::test::makeSite("Cl", 0.5, 0.5, 0.5, "Cl")});
}

// Counts the mixture notifications of one mixture.
struct Posts {
    // The callbacks hold this object's address, so it must stay where it was built and not be
    // copied or moved. The counters are declared before the observations, so they are initialised
    // before a callback can fire and are destroyed after the observations.
    explicit Posts(const VLMixturePattern& m)
        : changed(platform::NotificationCenter::defaultCenter().addObserver(
              "MixtureChanged", &m, [this](const platform::Notification&) { ++changes; })),
          fractions(platform::NotificationCenter::defaultCenter().addObserver(
              "MixtureFractionsChanged", &m, [this](const platform::Notification&) { ++fractionChanges; })) {}
    int changes = 0, fractionChanges = 0;
    platform::Observation changed, fractions;
};

std::shared_ptr<VLMixturePattern> mixtureOf(std::vector<double> fractions) {
    auto m = std::make_shared<VLMixturePattern>();
    for (std::size_t i = 0; i < fractions.size(); ++i)
        m->insertObjectInChildrenAtIndex(leaf("c" + std::to_string(i)), i);
    // Observation is off while the fractions are written. Otherwise the first assignment would
    // make the mixture balance the other children, and the starting values would not be the ones
    // asked for. They need not add up to 1.
    m->stopObservingChildren();
    for (std::size_t i = 0; i < fractions.size(); ++i)
        m->objectInChildrenAtIndex(i)->setMixtureFraction(fractions[i]);
    m->startObservingChildren();
    return m;
}

std::vector<double> fractionsOf(const VLMixturePattern& m) {
    std::vector<double> f;
    for (auto& c : m.children()) f.push_back(c->mixtureFraction());
    return f;
}

// A failed size check returns from this helper, which keeps the loop from reading past the shorter
// list. The small tolerance absorbs the rounding of the balancing arithmetic.
void expectFractions(const VLMixturePattern& m, std::vector<double> expected) {
    auto f = fractionsOf(m);
    ASSERT_EQ(f.size(), expected.size());
    for (std::size_t i = 0; i < f.size(); ++i) EXPECT_NEAR(f[i], expected[i], 1e-12) << i;
}

} // namespace

TEST(VLMixturePattern, NewMixtureIsAnObservingContainer) {
    VLMixturePattern m;
    EXPECT_TRUE(m.isContainer());
    EXPECT_TRUE(m.isMixture());
    EXPECT_EQ(m.ranking(), 3);
    EXPECT_EQ(m.title(), "Mixture Pattern");
    EXPECT_EQ(m.iconImage(), "VLMixtureLoaded");
    EXPECT_TRUE(m.lockMixtureTotal());
    EXPECT_TRUE(m.isExpanded());
    EXPECT_TRUE(m.labelPhaseName());
    EXPECT_EQ(m.crystal(), nullptr);
    EXPECT_EQ(m.backgroundLineStyle(), 1);
    EXPECT_EQ(m.phaseTotal(), 0.0);
    EXPECT_EQ(VLMixturePattern::factoryDefaults().size(), 15u);
    // A mixture has no particle size of its own: asking for one yields 0 and a message on standard
    // error.
    testing::internal::CaptureStderr();
    EXPECT_EQ(m.particleSize(), 0.0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "particleSize called on VLMixturePattern\n");
}

TEST(VLMixturePattern, AddingAndRemovingChildrenEqualisesTheFractions) {
    auto m = std::make_shared<VLMixturePattern>();
    m->setVisible(true);
    // What the mixture looks like at each "MixtureChanged": one post per change
    // of the children, once it is complete, never with the fractions reset.
    std::vector<std::vector<double>> seen;
    // The state is recorded inside the callback, because an intermediate state would no longer be
    // visible once the insertion or removal has returned.
    platform::Observation recorder = platform::NotificationCenter::defaultCenter().addObserver(
        "MixtureChanged", m.get(), [&](const platform::Notification&) {
            seen.push_back(fractionsOf(*m));
            EXPECT_EQ(m->points(), nullptr);
        });
    m->insertObjectInChildrenAtIndex(leaf("a"), 0);
    m->insertObjectInChildrenAtIndex(leaf("b"), 1);
    expectFractions(*m, {0.5, 0.5});
    m->insertObjectInChildrenAtIndex(leaf("c"), 2);
    expectFractions(*m, {1.0 / 3, 1.0 / 3, 1.0 / 3});
    // Holding the child keeps it alive after its removal, so its reset fraction and its observer
    // count can still be read.
    auto leaving = m->objectInChildrenAtIndex(1);
    m->removeObjectFromChildrenAtIndex(1);
    expectFractions(*m, {0.5, 0.5});
    EXPECT_EQ(leaving->mixtureFraction(), 1.0);
    // A child that left is no longer watched.
    EXPECT_EQ(leaving->propertyObserverCount(), 0u);
    EXPECT_EQ(m->objectInChildrenAtIndex(0)->propertyObserverCount(), 1u);
    // The last children leaving are announced as well: the old sum must go.
    m->removeObjectFromChildrenAtIndex(1);
    m->removeObjectFromChildrenAtIndex(0);
    // There is one entry for each of the three insertions and three removals, the last with no
    // children left.
    const std::vector<std::vector<double>> expected = {{1.0},      {0.5, 0.5}, {1.0 / 3, 1.0 / 3, 1.0 / 3},
                                                       {0.5, 0.5}, {1.0},      {}};
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        ASSERT_EQ(seen[i].size(), expected[i].size()) << i;
        for (std::size_t k = 0; k < seen[i].size(); ++k) EXPECT_NEAR(seen[i][k], expected[i][k], 1e-12) << i;
    }

    // A hidden mixture clears its profile but announces nothing.
    auto hidden = std::make_shared<VLMixturePattern>();
    hidden->setVisible(false);
    Posts posts(*hidden);
    hidden->insertObjectInChildrenAtIndex(leaf("a"), 0);
    // The points are set between the two insertions so that the second one has something to clear.
    hidden->setPoints(std::make_shared<const VLPattern::PointList>(VLPattern::PointList{{1, 1}}));
    hidden->insertObjectInChildrenAtIndex(leaf("b"), 1);
    EXPECT_EQ(hidden->points(), nullptr);
    hidden->removeObjectFromChildrenAtIndex(0);
    // Index 0 again, because the remaining child has moved down to it.
    hidden->removeObjectFromChildrenAtIndex(0);
    EXPECT_EQ(posts.changes, 0);
}

TEST(VLMixturePattern, ChangedFractionIsBalancedByTheOthers) {
    // With the lock on, the difference is shared equally among the other children. Raising 0.5 to
    // 0.7 takes 0.1 from each of 0.3 and 0.2. In the second case the excess of 0.3 asks 0.15 from
    // each, but the smallest has only 0.05, so the remaining 0.25 comes from 0.45 and leaves 0.2.
    // Lowering 0.5 to 0.2 adds 0.15 to each. With the lock off the others stay put.
    struct Case {
        std::vector<double> start;
        std::size_t changed;
        double value;
        bool lock;
        std::vector<double> expected;
    } cases[] = {
        {{0.5, 0.3, 0.2}, 0, 0.7, true, {0.7, 0.2, 0.1}},
        // The smallest gives what it has; the rest comes from the next.
        {{0.05, 0.45, 0.5}, 2, 0.8, true, {0.0, 0.2, 0.8}},
        {{0.5, 0.3, 0.2}, 0, 0.2, true, {0.2, 0.45, 0.35}},
        {{0.5, 0.3, 0.2}, 0, 0.2, false, {0.2, 0.3, 0.2}},
        // Above 1 on its own: the other goes to 0, the total stays above 1.
        {{0.6, 0.4}, 0, 1.5, true, {1.5, 0.0}},
        {{0.25, 0.25, 0.25, 0.25}, 3, 0.55, true, {0.15, 0.15, 0.15, 0.55}},
    };
    for (const Case& c : cases) {
        auto m = mixtureOf(c.start);
        m->setLockMixtureTotal(c.lock);
        Posts posts(*m);
        m->objectInChildrenAtIndex(c.changed)->setMixtureFraction(c.value);
        expectFractions(*m, c.expected);
        // One post is expected even where several fractions moved, so the mixture's own
        // corrections must not come back to it as further changes.
        EXPECT_EQ(posts.fractionChanges, 1);
    }
    // One child: the change is announced and nothing else moves.
    auto single = mixtureOf({0.4});
    Posts posts(*single);
    single->objectInChildrenAtIndex(0)->setMixtureFraction(0.9);
    expectFractions(*single, {0.9});
    EXPECT_EQ(posts.fractionChanges, 1);
    // No children: nothing is announced.
    VLMixturePattern empty;
    Posts none(empty);
    auto outsider = leaf("x");
    // The handler is called directly, since without children there is no observation that could
    // trigger it.
    empty.mixtureFractionChangedForComponent(*outsider);
    EXPECT_EQ(none.fractionChanges, 0);
}

TEST(VLMixturePattern, ObservationStaysBalancedInAnyOrder) {
    auto m = mixtureOf({0.5, 0.5});
    // These references keep the children alive beyond the mixture, so their observer counts can be
    // read after it is destroyed.
    auto a = m->objectInChildrenAtIndex(0);
    auto b = m->objectInChildrenAtIndex(1);
    // One observation per child covers all the watched properties, so the count is 1 and not one
    // per property.
    EXPECT_EQ(a->propertyObserverCount(), 1u);
    // A fraction change leaves the children unobserved until profileDone.
    a->setMixtureFraction(0.8);
    EXPECT_FALSE(m->isObservingChildren());
    EXPECT_EQ(a->propertyObserverCount(), 0u);
    // The children change before profileDone came: stopping again is harmless,
    // and the new children are observed once.
    m->insertObjectInChildrenAtIndex(leaf("c"), 2);
    EXPECT_TRUE(m->isObservingChildren());
    for (auto& child : m->children()) EXPECT_EQ(child->propertyObserverCount(), 1u);
    // The late profileDone, and repeated starts and stops, keep one observation per child.
    m->profileDone();
    m->profileDone();
    m->startObservingChildren();
    for (auto& child : m->children()) EXPECT_EQ(child->propertyObserverCount(), 1u);
    m->stopObservingChildren();
    m->stopObservingChildren();
    EXPECT_EQ(b->propertyObserverCount(), 0u);
    m->startObservingChildren();
    EXPECT_EQ(b->propertyObserverCount(), 1u);
    // Destroying the mixture ends its observations.
    m.reset();
    EXPECT_EQ(b->propertyObserverCount(), 0u);
}

TEST(VLMixturePattern, ChildChangesDropTheProfileAndNotifyWhenVisible) {
    auto m = mixtureOf({0.5, 0.5});
    Posts posts(*m);
    auto pts = std::make_shared<const VLPattern::PointList>(VLPattern::PointList{{1, 1}});
    m->setPoints(pts);
    m->objectInChildrenAtIndex(0)->setXOffset(0.3);
    EXPECT_EQ(m->points(), nullptr); // hidden: cleared, not announced
    EXPECT_EQ(posts.changes, 0);
    m->setVisible(true);
    m->objectInChildrenAtIndex(0)->setRelativeScale(2.0);
    m->objectInChildrenAtIndex(1)->setPoints(pts);
    // The two posts come from the relative scale of one child and the points of the other.
    EXPECT_EQ(posts.changes, 2);
    m->objectInChildrenAtIndex(1)->setTitle("not watched");
    EXPECT_EQ(posts.changes, 2);

    m->zeroPhaseProportions();
    expectFractions(*m, {0.0, 0.0});
    // Zeroing the fractions also switches the lock off, as a total of 0 does not fit a locked
    // total.
    EXPECT_FALSE(m->lockMixtureTotal());
    m->equalizePhaseProportions();
    expectFractions(*m, {0.5, 0.5});
    m->resetPhaseProportions();
    // Resetting does not normalise: two children give a total of 2, where equalising gave 1.
    EXPECT_EQ(m->phaseTotal(), 2.0);
}

TEST(VLMixturePattern, ProfileIsTheWeightedSumOfTheChildren) {
    VLPlotSpecs settings;
    settings.setXMinLimit(0.0);
    settings.setXMaxLimit(60.0);
    settings.setNumProfilePoints(30000);
    settings.setProfileType(VLProfileType::PseudoVoigt);
    auto a = rockSalt();
    auto b = caesiumChloride();
    auto m = std::make_shared<VLMixturePattern>();
    m->insertObjectInChildrenAtIndex(a, 0);
    m->insertObjectInChildrenAtIndex(b, 1);
    a->setMixtureFraction(0.3); // b balances to 0.7
    // No window observer exists here, so the test ends the pause begun by the fraction change.
    // Without this call the new scale of b would go unnoticed.
    m->profileDone();
    b->setRelativeScale(2.0);
    ASSERT_NEAR(b->mixtureFraction(), 0.7, 1e-12);
    m->prepareForPlot(settings, false);
    ASSERT_NE(m->points(), nullptr);

    ASSERT_FALSE(a->crystal()->refs().empty());
    ASSERT_FALSE(b->crystal()->refs().empty());
    // Each child profiled on its own.
    auto alone = [&](const std::shared_ptr<VLCrystalPattern>& p) {
        // Profiling a clone keeps the children untouched: new points on an observed child would
        // clear the sum under test. It has to follow prepareForPlot on the mixture, because
        // profileForPlot needs reflexions that are already computed.
        auto copy = std::dynamic_pointer_cast<VLCrystalPattern>(p->clone());
        copy->profileForPlot(settings, false);
        return copy->points();
    };
    auto pa = alone(a), pb = alone(b);
    const auto& sum = *m->points();
    ASSERT_EQ(sum.size(), 30000u);
    for (std::size_t i = 0; i < sum.size(); ++i) {
        // Each child counts with its fraction times its relative scale, so b weighs 0.7 · 2.0 =
        // 1.4.
        const double expected = 0.3 * (*pa)[i].y + 0.7 * 2.0 * (*pb)[i].y;
        // The tolerance grows with the value but does not shrink to nothing between the peaks. A
        // failure stops the test at the first bad sample instead of reporting thousands.
        ASSERT_NEAR(sum[i].y, expected, 1e-12 * (1.0 + expected)) << i;
    }
}

TEST(VLMixturePattern, DocumentWindowRecomputesAfterNotifications) {
    VLPlotSpecs settings;
    settings.setXMinLimit(0.0);
    settings.setXMaxLimit(60.0);
    settings.setNumProfilePoints(6000);
    auto a = rockSalt();
    auto b = caesiumChloride();
    auto m = std::make_shared<VLMixturePattern>();
    m->setVisible(true);
    auto other = std::make_shared<VLMixturePattern>();
    other->setVisible(true);
    int replots = 0;
    // The window gets three functions: one maps the sender of a notification to a mixture, or to
    // null if it belongs elsewhere, one supplies the plot settings and one redraws. They capture
    // local variables by reference, so those are declared before the window and outlive it.
    VLMixtureObserver window({[&](const void* object) -> std::shared_ptr<VLMixturePattern> {
                                  return object == m.get() ? m : nullptr;
                              },
                              [&]() -> const VLPlotSpecs& { return settings; }, [&] { ++replots; }});

    m->insertObjectInChildrenAtIndex(a, 0);
    m->insertObjectInChildrenAtIndex(b, 1);
    // "MixtureChanged" made the window prepare the mixture once per insertion:
    // children and sum have profiles, the sum with the equalised fractions.
    EXPECT_EQ(replots, 2);
    ASSERT_NE(a->points(), nullptr);
    ASSERT_NE(m->points(), nullptr);
    // Exact equality shows that the stored sum matches a fresh one made from the children's
    // present points and fractions.
    EXPECT_EQ(*m->points(), *VLPattern::pointsByAddingPatterns({a, b}, settings));

    replots = 0;
    a->setMixtureFraction(0.25);
    // Both fractions change, and points are a watched property too, yet there is one redraw: the
    // children stay unobserved from the fraction change until profileDone.
    EXPECT_EQ(replots, 1);
    ASSERT_NE(m->points(), nullptr);
    EXPECT_TRUE(m->isObservingChildren()); // profileDone came
    auto expected = VLPattern::pointsByAddingPatterns({a, b}, settings);
    EXPECT_EQ(*m->points(), *expected);

    // A mixture of another document is left alone.
    other->insertObjectInChildrenAtIndex(rockSalt(), 0);
    // The lookup returns null for this sender, so nothing is recomputed although the mixture is
    // visible and does post.
    EXPECT_EQ(replots, 1);
    EXPECT_EQ(other->points(), nullptr);
}

TEST(VLMixturePattern, LabelsWeighTheComponentsIntensities) {
    auto a = crystalChild("A", {reflexion(1, 3.2, 100.0), reflexion(2, 2.8, 20.0)});
    auto b = crystalChild("B", {reflexion(3, 3.0, 100.0)});
    auto m = std::make_shared<VLMixturePattern>();
    m->insertObjectInChildrenAtIndex(a, 0);
    m->insertObjectInChildrenAtIndex(b, 1);
    // Weighted by fraction, the strongest reflexions reach 0.8 · 100 = 80 for A and 0.2 · 100 = 20
    // for B. The larger, 80, is the reference for the threshold.
    a->setMixtureFraction(0.8); // b becomes 0.2
    ASSERT_NEAR(b->mixtureFraction(), 0.2, 1e-12);
    EXPECT_TRUE(m->labelsInRange(0, 90).empty()); // labels are off
    m->setShowLabels(true);
    m->setLabelThreshold(20.0);
    // A's second at 0.8 · 20 / 80 = 0.2 is not above 20 %; B's strongest at 0.25 is.
    auto labels = m->labelsInRange(0, 90);
    ASSERT_EQ(labels.size(), 2u);
    // Mixtures label the phase name by default, so the texts are the titles of the children.
    EXPECT_EQ(labels[0].text(), "A");
    EXPECT_EQ(labels[1].text(), "B");
    // The label keeps the component's own intensity, not the weighted 20.
    EXPECT_EQ(labels[1].intensity(), 100.0);
    m->setLabelThreshold(25.0);
    // B's 20 / 80 is 25 %, which does not exceed the new threshold, so only A's strongest is left.
    EXPECT_EQ(m->labelsInRange(0, 90).size(), 1u);

    // On the d axis positions fall along the list; every reflexion in range counts.
    m->setLabelThreshold(1.0);
    for (auto& c : {a, b})
        for (auto& r : c->crystal()->mutableRefs()) r.twoTheta = r.dSpacing;
    m->setXOffset(0.25);
    // The offset moves 3.2, 2.8 and 3.0 to 3.45, 3.05 and 3.25, all within the range, whose end is
    // inclusive. The labels come child by child, not sorted by position.
    labels = m->labelsInRange(3.0, 3.45);
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0].pt().x, 3.45);
    EXPECT_EQ(labels[1].pt().x, 3.05);
    EXPECT_EQ(labels[2].pt().x, 3.25);
    // Starting at 3.1 drops A's second reflexion at 3.05 but keeps B's at 3.25, which comes later.
    EXPECT_EQ(m->labelsInRange(3.1, 3.45).size(), 2u);
}

TEST(VLMixturePattern, CopiesAndArchivesAreMixturesOfCopies) {
    auto m = std::make_shared<VLMixturePattern>();
    m->insertObjectInChildrenAtIndex(crystalChild("A", {reflexion(1, 3.2, 10.0)}), 0);
    m->insertObjectInChildrenAtIndex(leaf("plain"), 1);
    // New mixtures are expanded, so a copy or archive that lost this flag would show up as
    // expanded again.
    m->setIsExpanded(false);
    m->setLabelThreshold(42.0);
    m->setLabelHKL(true);

    auto copy = std::dynamic_pointer_cast<VLMixturePattern>(m->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isMixture());
    EXPECT_FALSE(copy->isExpanded());
    ASSERT_EQ(copy->countOfChildren(), 2u);
    EXPECT_NE(copy->objectInChildrenAtIndex(0), m->objectInChildrenAtIndex(0));
    // The copied child is watched once, by the copy. The observation held by the original mixture
    // does not travel with it.
    EXPECT_EQ(copy->objectInChildrenAtIndex(0)->propertyObserverCount(), 1u);

    auto decoded =
        std::dynamic_pointer_cast<VLMixturePattern>(VLPattern::patternFromArchivedData(m->archivedData()));
    ASSERT_NE(decoded, nullptr);
    EXPECT_TRUE(decoded->isMixture());
    EXPECT_FALSE(decoded->isExpanded());
    EXPECT_EQ(decoded->labelThreshold(), 42.0);
    EXPECT_TRUE(decoded->labelHKL());
    // Only children that are crystal patterns are listed here, so the plain one is left out
    // although it was decoded too.
    ASSERT_EQ(decoded->crystalPatterns().size(), 1u);
    EXPECT_NE(decoded->crystalPatterns()[0]->crystal(), nullptr);
    EXPECT_EQ(decoded->objectInChildrenAtIndex(1)->propertyObserverCount(), 1u);
    // The description numbers the children from 1, and the search from position 0 makes this a
    // test of how the text begins.
    EXPECT_EQ(
        decoded->description().rfind("Mixture Pattern Object:\n   1. A\n   2. plain\nlockMixtureTotal: 1", 0),
        0u);
}
