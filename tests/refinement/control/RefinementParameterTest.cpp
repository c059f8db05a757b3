// One refinement parameter: defaults, damping, limits, links, include states
// of groups, tree walks and saved states.
#include "refinement/control/VLRefinementParameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Value and last value start equal, so a reset before any update leaves the parameter unchanged.
VLRefinementParameterPtr leaf(const std::string& name, double value = 0.0) {
    auto p = std::make_shared<VLRefinementParameter>(name);
    p->setValue(value);
    p->setLastValue(value);
    return p;
}

VLRefinementParameterPtr group(const std::string& name, VLRefinementParameterList children) {
    auto g = VLRefinementParameter::parameterWithName(name);
    // The parent links have to be set before the list is moved into the group, since afterwards
    // there is nothing left to loop over. They are plain pointers, so the group must stay alive as
    // long as its children use them.
    for (const auto& c : children) c->setParent(g.get());
    g->setChildren(std::move(children));
    return g;
}

} // namespace

TEST(RefinementParameter, NewParameterHasTheDefaults) {
    double field = 4.5;
    VLRefinementParameter p("Zero", &field);
    EXPECT_EQ(p.mode(), VLRefinementParameterMode::Editable);
    EXPECT_EQ(p.flags(), 7);
    EXPECT_EQ(p.type(), 0);
    EXPECT_EQ(p.linkFactor(), 1.0);
    EXPECT_EQ(p.minValue(), -1000.0);
    EXPECT_EQ(p.maxValue(), 1000.0);
    EXPECT_FALSE(p.useLimit());
    EXPECT_EQ(p.include(), 0);
    EXPECT_EQ(p.damping(), 0.0);
    EXPECT_TRUE(p.shouldShowEditPopover());
    EXPECT_STREQ(p.utf8Name(), "Zero");
    EXPECT_TRUE(p.isLeaf());
    EXPECT_TRUE(p.isRefinable());
    // With limits off, the binding reports -1e99 and not the stored minimum of -1000.
    EXPECT_EQ(p.minValueBinding(), -1e99);
    // The constructor just takes the address. This call reads the 4.5 and sets both the value and
    // the last value, and updatePointedToValue later carries the value the other way.
    p.setInitialValueUsingPointedToValue();
    EXPECT_EQ(p.value(), 4.5);
    EXPECT_EQ(p.lastValue(), 4.5);
    p.setValue(2.0);
    p.updatePointedToValue();
    EXPECT_EQ(field, 2.0);
    EXPECT_EQ(p.description(), "Name: Zero\nInclude: 0\nValue: 2.00000\nType: 0");
}

TEST(RefinementParameter, DampingTable) {
    struct Case {
        std::int32_t mode;
        double damping, shift, damped, storedDamping;
    };
    // The mode 3 rows fit shift × (1 - 0.9 × damping): 0.5 turns 2.0 into 2.0 × 0.55 = 1.1, and
    // full damping still lets a tenth through. Damping is stored clamped to 0 to 1, so 3.0 acts as
    // 1.0 and -2.0 as none. In modes 1 and 2 the shift passes unchanged.
    const Case cases[] = {
        {3, 0.5, 2.0, 1.1, 0.5},  {3, 1.0, 2.0, 0.2, 1.0}, {3, 3.0, 2.0, 0.2, 1.0},
        {3, -2.0, 2.0, 2.0, 0.0}, {3, 0.0, 2.0, 2.0, 0.0}, {1, 0.5, 2.0, 2.0, 0.5},
        {2, 1.0, -3.0, -3.0, 1.0},
    };
    for (const Case& c : cases) {
        VLRefinementParameter p("p");
        p.setMode(c.mode);
        p.setDamping(c.damping);
        EXPECT_NEAR(p.calculateDampedShift(c.shift), c.damped, 1e-15) << c.mode << " " << c.damping;
        EXPECT_EQ(p.damping(), c.storedDamping) << c.mode << " " << c.damping;
    }
}

TEST(RefinementParameter, LimitTable) {
    struct Case {
        double min, max, value, shift;
        double expected, lastValue;
        bool hit;
    };
    // A shift that would cross a limit goes 99% of the way to it instead: from 0.5 towards 1 this
    // gives 0.5 + 0.99 × 0.5 = 0.995. The value thus stays strictly inside and can move again in
    // the next cycle. In the last row the range of 2000 counts as 100, so the nudge is 0.1.
    const Case cases[] = {
        {0, 1, 0.5, 2.0, 0.995, 0.5, true},
        {0, 1, 0.5, -2.0, 0.005, 0.5, true},
        {0, 1, 0.5, 0.25, 0.75, 0.5, false},
        // At the limit the value is first nudged off it (lastValue keeps the old value).
        {0, 1, 1.0, 0.0, 0.999, 1.0, false},
        {0, 1, 0.0, -1.0, 0.001 + 0.99 * (0.0 - 0.001), 0.0, true},
        // The nudge step is a thousandth of the range, the range capped at 100.
        {-1000, 1000, 1000, 0.0, 999.9, 1000, false},
    };
    for (const Case& c : cases) {
        VLRefinementParameter p("p");
        p.setValue(c.value);
        // Setting a valid pair of limits also switches them on. The value is set first, so it may
        // lie exactly on a limit when the update begins.
        p.setMinValue(c.min, c.max);
        ASSERT_TRUE(p.useLimit());
        p.updateValueWithShift(c.shift);
        EXPECT_NEAR(p.value(), c.expected, 1e-12) << c.value << " " << c.shift;
        EXPECT_EQ(p.lastValue(), c.lastValue) << c.value << " " << c.shift;
        EXPECT_EQ(p.hitLimit(), c.hit) << c.value << " " << c.shift;
        // The requested shift is kept in full even when a limit cut it short.
        EXPECT_EQ(p.undampedShift(), c.shift);
    }
    // Without limits the shift is added as it is.
    VLRefinementParameter free("free");
    free.setValue(5000);
    // The default maximum of 1000 has no effect while limits are off, so 5010 is accepted, and
    // there is no limit to nudge the value away from.
    free.updateValueWithShift(10);
    EXPECT_EQ(free.value(), 5010);
    EXPECT_FALSE(free.nudgeStartValue());
}

TEST(RefinementParameter, LimitsInTheWrongOrderOrOnALockedParameterAreIgnored) {
    VLRefinementParameter equal("p");
    // The minimum must be strictly below the maximum. A refused pair changes neither bound and
    // leaves limits off.
    equal.setMinValue(5, 5);
    EXPECT_FALSE(equal.useLimit());
    EXPECT_EQ(equal.minValue(), -1000.0);
    VLRefinementParameter locked("q");
    locked.setMode(VLRefinementParameterMode::Locked);
    locked.setMinValue(0, 1);
    EXPECT_FALSE(locked.useLimit());
    EXPECT_EQ(locked.maxValue(), 1000.0);
}

TEST(RefinementParameter, LinkedParametersFollowTheirMaster) {
    auto master = leaf("a", 5.0);
    auto byValue = leaf("b", 5.0);
    auto byShift = leaf("c", 1.0);
    byValue->setMode(VLRefinementParameterMode::LinkedByValue);
    byValue->setLinkFactor(2.0);
    byShift->setMode(VLRefinementParameterMode::LinkedByShift);
    byShift->setLinkFactor(-1.0);
    // The master holds plain pointers to its followers, and each follower's own mode decides how
    // it reacts.
    master->setLinkedObjects({byValue.get(), byShift.get()});
    double masterError = 0, followerError = 0;
    auto withError = std::make_shared<VLRefinementParameter>("e", nullptr, &masterError);
    auto followerWithError = std::make_shared<VLRefinementParameter>("f", nullptr, &followerError);
    followerWithError->setMode(VLRefinementParameterMode::LinkedByShift);
    followerWithError->setLinkFactor(-0.5);
    withError->setLinkedObjects({followerWithError.get()});

    // LinkedByValue sets the follower to master × factor, 5.25 × 2 = 10.5, whatever it held
    // before. LinkedByShift adds shift × factor to the follower's own value, 1.0 - 0.25 = 0.75.
    master->updateValueWithShift(0.25);
    EXPECT_DOUBLE_EQ(master->value(), 5.25);
    EXPECT_DOUBLE_EQ(byValue->value(), 10.5);
    EXPECT_DOUBLE_EQ(byShift->value(), 0.75); // down by exactly what the master went up
    // The reset exchanges value and last value, and the followers go along. The one linked by
    // shift returns to 1.0, but the one linked by value becomes 5.0 × 2 = 10.0, not the 5.0 it
    // started with.
    master->reset();
    EXPECT_DOUBLE_EQ(master->value(), 5.0);
    EXPECT_DOUBLE_EQ(master->lastValue(), 5.25);
    EXPECT_DOUBLE_EQ(byShift->value(), 1.0);
    EXPECT_DOUBLE_EQ(byValue->value(), 10.0);

    withError->setError(0.2);
    // errorChanged writes the error to the pointed-to variable and passes it to the followers. The
    // factor counts by its size, so 0.2 × |-0.5| gives a positive 0.1, which reaches the
    // follower's variable too.
    withError->errorChanged();
    EXPECT_EQ(masterError, 0.2);
    EXPECT_DOUBLE_EQ(followerWithError->error(), 0.1);
    EXPECT_DOUBLE_EQ(followerError, 0.1);
}

TEST(RefinementParameter, GroupIncludeSumsUpItsChildren) {
    // A mixed child means some node below is excluded: its group is mixed too.
    struct Case {
        std::int64_t first, second, nested;
        std::int64_t expected;
    };
    // A group is 1 when all its children are 1, 0 when all are 0, and -1 otherwise. In the row 0,
    // 0, -1 nothing outside the nested group is on, yet the top is mixed.
    const Case cases[] = {
        {1, 1, 1, 1}, {1, 1, -1, -1}, {1, 0, -1, -1}, {0, 0, 0, 0}, {0, 0, -1, -1}, {1, 0, 0, -1},
    };
    for (const Case& c : cases) {
        auto first = leaf("first"), second = leaf("second"), inner1 = leaf("inner1"), inner2 = leaf("inner2");
        auto nested = group("nested", {inner1, inner2});
        auto top = group("top", {first, second, nested});
        // The nested group's own state comes from its children.
        inner1->setInclude(c.nested != 0 ? 1 : 0);
        inner2->setInclude(c.nested == 1 ? 1 : 0);
        // Setting the state and announcing it are separate steps. One announcement is enough for
        // two leaves, because the group looks at all its children again.
        inner1->includeChanged();
        ASSERT_EQ(nested->include(), c.nested);
        // The second leaf is set silently before the first announces its change, so the top group
        // sees both new states at once.
        second->setInclude(c.second);
        first->setInclude(c.first);
        first->includeChanged();
        EXPECT_EQ(top->include(), c.expected) << c.first << " " << c.second << " " << c.nested;
    }
}

TEST(RefinementParameter, IncludeSpreadsToTheSubtreeAndAlongLinks) {
    auto a = leaf("a"), b = leaf("b"), x = leaf("x"), y = leaf("y");
    auto cell = group("cell", {a, b});
    auto site = group("site", {x, y});
    auto top = group("top", {cell, site});
    // The link is entered on both sides: the master's list carries changes down to the follower,
    // and the follower's master pointer carries them up.
    a->setLinkedObjects({b.get()});
    b->setMaster(a.get());
    b->setMode(VLRefinementParameterMode::LinkedByValue);
    y->setInclude(1);
    // One included leaf out of two makes its group mixed, and the change climbs through every
    // ancestor up to the top.
    y->includeChanged();
    EXPECT_EQ(site->include(), -1);
    EXPECT_EQ(top->include(), -1);

    // The follower hands its state to the master, which hands it on.
    b->setInclude(1);
    b->includeChanged();
    EXPECT_EQ(a->include(), 1);
    EXPECT_EQ(cell->include(), 1);

    top->setInclude(0);
    // A change on a group goes down through all levels, clearing mixed groups as well as leaves.
    top->includeChanged();
    for (const auto& p : {a, b, x, y, cell, site}) EXPECT_EQ(p->include(), 0) << p->name();

    int announced = 0;
    auto observation = x->addPropertyObserver({"include"}, &announced,
                                              [&](const platform::PropertyChange&) { ++announced; });
    site->setInclude(1);
    site->includeChanged();
    EXPECT_EQ(x->include(), 1);
    // The leaf is told once, although the change runs both down to the children and up to the
    // parents. The top stays mixed because the cell group is still excluded.
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(top->include(), -1);
}

TEST(RefinementParameter, FlattenReturnsTheLeavesDepthFirst) {
    auto scaleLeaf = leaf("Scale"), single = leaf("single");
    auto scale = group("Scale", {scaleLeaf});
    const auto leaves = VLRefinementParameter::flattenParameterTree({scale, single});
    ASSERT_TRUE(leaves);
    // Groups themselves are left out, and a leaf given directly in the list counts as its own
    // result. The pointers don't own anything, so the tree must outlive the list.
    EXPECT_EQ(*leaves, (VLRefinementParameterRefs{scaleLeaf.get(), single.get()}));
    EXPECT_FALSE(VLRefinementParameter::flattenParameterTree({}));

    auto a = leaf("a"), b = leaf("b"), c = leaf("c"), d = leaf("d");
    // The nested group i is opened before its later neighbour c, which puts b ahead of c in the
    // result.
    auto deep = group("g", {group("h", {a, group("i", {b})}), c, group("j", {d})});
    EXPECT_EQ(*VLRefinementParameter::flattenParameterTree({deep}),
              (VLRefinementParameterRefs{a.get(), b.get(), c.get(), d.get()}));
}

TEST(RefinementParameter, SavedStatesRestoreByPathAndSkipUnknownPaths) {
    auto a = leaf("a", 1.0), b = leaf("b", 2.0);
    auto g = group("g", {a, b});
    // States are stored under these paths, so they are filled in by hand here. Two parameters with
    // the same path would share one key.
    g->setPrettyPath("g");
    a->setPrettyPath("g.a");
    b->setPrettyPath("g.b");
    a->setMinValue(0, 10);
    a->setDamping(0.3);
    a->setInclude(1);
    const auto states = VLRefinementParameter::saveStatesForParameters({g});
    ASSERT_TRUE(states);
    // The group has a state of its own beside its two leaves. It records its children, whereas a
    // leaf's state has none.
    EXPECT_EQ(states->size(), 3u);
    EXPECT_TRUE(states->at("g").children);
    EXPECT_FALSE(states->at("g.a").children);
    EXPECT_EQ(states->at("g.a").parent, g.get());

    a->setValue(7.0);
    a->setDamping(0.9);
    a->setInclude(0);
    b->setValue(9.0);
    auto partial = *states;
    // Removing one key imitates a parameter that had no state when the others were saved. The
    // restore passes over it without touching its value.
    partial.erase("g.b");
    VLRefinementParameter::restoreParameters({g}, &partial);
    EXPECT_EQ(a->value(), 1.0);
    EXPECT_EQ(a->damping(), 0.3);
    EXPECT_EQ(a->include(), 1);
    EXPECT_TRUE(a->useLimit());
    EXPECT_EQ(b->value(), 9.0); // no state under its path: unchanged
    // A null set of states is accepted and does nothing.
    VLRefinementParameter::restoreParameters({g}, nullptr);
    EXPECT_FALSE(VLRefinementParameter::saveStatesForParameters({}));
}

TEST(RefinementParameter, NudgingAListReportsWhetherAnyMoved) {
    auto inside = leaf("in", 0.5), atLimit = leaf("at", 1.0);
    inside->setMinValue(0, 1);
    atLimit->setMinValue(0, 1);
    EXPECT_FALSE(VLRefinementParameter::nudgeStartValues({inside.get()}));
    // The result is true as soon as one parameter moved, even if others stayed. The one at its
    // limit of 1 steps in by a thousandth of the range, while its last value stays 1.0, which is
    // how the reset below brings it back.
    EXPECT_TRUE(VLRefinementParameter::nudgeStartValues({inside.get(), atLimit.get()}));
    EXPECT_DOUBLE_EQ(atLimit->value(), 0.999);
    VLRefinementParameter::resetToLastValues({atLimit.get()});
    EXPECT_EQ(atLimit->value(), 1.0);
}

TEST(RefinementParameter, AnEmptiedNumberFieldKeepsTheNumber) {
    VLRefinementParameter p("p");
    p.setValue(3.0);
    p.setDamping(0.4);
    // A nil for a number key is ignored, so the stored number isn't replaced by zero.
    for (const char* key : {"value", "damping", "minValue", "maxValue"}) p.setNilValueForKey(key);
    EXPECT_EQ(p.value(), 3.0);
    EXPECT_EQ(p.damping(), 0.4);
}

TEST(RefinementParameter, FormattedValueUsesTheUncertainty) {
    VLRefinementParameter p("a");
    p.setValue(1.23456);
    p.setError(0.00023);
    const auto text = p.formattedValue();
    ASSERT_TRUE(text);
    // The uncertainty is rounded to one digit, 0.0002, which fixes the number of decimals at four.
    // The value is rounded to match, and the digit follows in brackets.
    EXPECT_EQ(*text, "1.2346(2)");
}

TEST(RefinementParameter, TheLogShowsIncludedRefinableLeavesAndTheirFollowers) {
    auto a = leaf("a"), b = leaf("b"), c = leaf("c");
    auto g = group("g", {a, b, c});
    a->setInclude(1);
    // The follower's own include state stays 0. It is shown because its master is included, and
    // setting the master pointer is enough for this without an entry in the master's list.
    b->setMode(VLRefinementParameterMode::LinkedByValue);
    b->setMaster(a.get());
    c->setInclude(1);
    // Locking outweighs the include state: the leaf is marked 1 but is neither shown nor counted.
    c->setMode(VLRefinementParameterMode::Locked);
    EXPECT_TRUE(a->showParameterInLog());
    EXPECT_TRUE(b->showParameterInLog());
    EXPECT_FALSE(c->showParameterInLog());
    EXPECT_TRUE(g->showParameterInLog());
    EXPECT_EQ(g->countOfRefinedChildren(), 2u);
    EXPECT_EQ(g->refinedChildren(), (VLRefinementParameterRefs{a.get(), b.get()}));
    // The count covers what lies below a parameter, so an included leaf has none.
    EXPECT_EQ(a->countOfRefinedChildren(), 0u);
    EXPECT_TRUE(b->isImplicitlyRefinable());
    EXPECT_FALSE(c->allowInclude());
}

TEST(RefinementParameter, ACopyTakesOverTheFieldsAndCopiesParentAndMaster) {
    auto a = leaf("a", 3.0), b = leaf("b");
    auto g = group("g", {a, b});
    b->setMaster(a.get());
    b->setDamping(0.25);
    const auto copy = b->copy();
    EXPECT_EQ(copy->name(), "b");
    EXPECT_EQ(copy->damping(), 0.25);
    ASSERT_TRUE(copy->parent());
    // Parent and master are copied as new objects, so changing them through the copy doesn't reach
    // the originals. The copying stops there: the new parent shares the original children, and its
    // list doesn't contain the copy.
    EXPECT_NE(copy->parent(), g.get());
    EXPECT_EQ(copy->parent()->name(), "g");
    // The group's copy lists the same children.
    EXPECT_EQ(copy->parent()->children()->at(0), a);
    ASSERT_TRUE(copy->master());
    EXPECT_NE(copy->master(), a.get());
    EXPECT_EQ(copy->master()->value(), 3.0);
}
