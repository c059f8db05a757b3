/*
 * Exercises a node made of an anchor and two handles that lie opposite each other about it. The
 * usual path is a hit test, which flags one point as selected, followed by a move call, which acts
 * on the flagged point and then places the others. Moving a handle mirrors the opposite one
 * through the anchor, while moving the anchor carries both handles along. Later expectations in a
 * test build on the positions left by earlier moves, so the order of the calls matters.
 */
#include "pattern/VLBackgroundNode.h"

#include <gtest/gtest.h>

using platform::Point;
using platform::Rect;

namespace {

Rect rect(double x, double y, double w, double h) {
    return Rect{{x, y}, {w, h}};
}

void expectPoint(Point p, double x, double y) {
    EXPECT_DOUBLE_EQ(p.x, x);
    EXPECT_DOUBLE_EQ(p.y, y);
}

} // namespace

TEST(VLBackgroundNode, NewNodesHaveMirroredLevelHandles) {
    VLBackgroundNode plain;
    expectPoint(plain.anchorPoint(), 0, 0);
    expectPoint(plain.rightPoint(), 100, 0);
    expectPoint(plain.leftPoint(), -100, 0);
    EXPECT_FALSE(plain.hasSelection());

    VLBackgroundNode n({10, 5}, 8);
    EXPECT_EQ(n.x(), 10.0);
    expectPoint(n.rightPoint(), 18, 5);
    expectPoint(n.leftPoint(), 2, 5);
    // Mirroring takes twice the anchor minus the point: 2 · 10 − 13 = 7 and 2 · 5 − 9 = 1.
    expectPoint(n.invertHandlePoint({13, 9}), 7, 1);
}

TEST(VLBackgroundNode, DraggingKeepsTheHandlesMirrored) {
    VLBackgroundNode n({10, 5}, 8);
    ASSERT_TRUE(n.hitRect(rect(17.5, 4.5, 1, 1))); // the right handle
    EXPECT_TRUE(n.rightHandle().selected);
    n.moveSelectionToPoint({20, 9});
    expectPoint(n.rightPoint(), 20, 9);
    expectPoint(n.leftPoint(), 0, 1);
    // The amounts are added to the selected right handle, giving (21, 8), and the left one follows
    // at (20 − 21, 10 − 8) = (−1, 2).
    n.moveSelectionByXAmount(1, -1);
    expectPoint(n.rightPoint(), 21, 8);
    expectPoint(n.leftPoint(), -1, 2);
    expectPoint(n.anchorPoint(), 10, 5);

    // The left handle mirrors the right one the same way.
    ASSERT_TRUE(n.hitRect(rect(-1.5, 1.5, 1, 1)));
    n.moveSelectionToPoint({4, 5});
    expectPoint(n.rightPoint(), 16, 5);

    VLBackgroundNode m({10, 5}, 8);
    m.moveAnchorToPoint({12, 6});
    expectPoint(m.rightPoint(), 20, 6);
    expectPoint(m.leftPoint(), 4, 6);
    // The handles are 8 away from the anchor, so this small square around (12, 6) can only pick
    // the anchor.
    ASSERT_TRUE(m.hitRect(rect(11.5, 5.5, 1, 1)));
    m.moveSelectionByXAmount(-2, -1);
    expectPoint(m.anchorPoint(), 10, 5);
    expectPoint(m.rightPoint(), 18, 5);
}

TEST(VLBackgroundNode, HitTestsPreferTheAnchorThenTheRightHandle) {
    VLBackgroundNode n({10, 5}, 8);
    // Anchor and right handle in the rectangle: the anchor only.
    EXPECT_TRUE(n.hitRect(rect(9, 4, 10, 2)));
    EXPECT_TRUE(n.anchor().selected);
    EXPECT_FALSE(n.rightHandle().selected);
    // Nothing inside: the selection is cleared.
    EXPECT_FALSE(n.hitRect(rect(50, 50, 1, 1)));
    EXPECT_FALSE(n.hasSelection());
    // Radius 0: the handles lie on the anchor, which is grabbed.
    VLBackgroundNode flat({3, 3}, 0);
    EXPECT_TRUE(flat.hitRect(rect(2, 2, 2, 2)));
    EXPECT_TRUE(flat.anchor().selected);
    EXPECT_FALSE(flat.leftHandle().selected);

    // inRect looks without selecting.
    EXPECT_TRUE(n.inRect(rect(1, 4, 2, 2))); // only the left handle
    EXPECT_FALSE(n.hasSelection());
    // Minimum edges included, maximum edges excluded; negative sizes normalised.
    EXPECT_TRUE(n.inRect(rect(10, 5, 0.5, 0.5)));
    // The right edge is 9.5 + 0.5 = 10, so the anchor at x = 10 is just outside.
    EXPECT_FALSE(n.inRect(rect(9.5, 4.5, 0.5, 0.5)));
    // Normalised, this covers 9.5 to 10.5 in x and 4.5 to 5.5 in y.
    EXPECT_TRUE(n.inRect(rect(10.5, 5.5, -1, -1)));
    EXPECT_FALSE(n.inRect(rect(10, 5, 0, 0)));

    // Several flags set through the properties: the anchor wins, then the right handle.
    VLBackgroundNode both({10, 5}, 8);
    both.setRightHandle({{18, 5}, true});
    both.setLeftHandle({{2, 5}, true});
    // Had the left handle led the move, the right one would have been mirrored to (0, 5) instead.
    both.moveSelectionToPoint({20, 5});
    expectPoint(both.rightPoint(), 20, 5);
    expectPoint(both.leftPoint(), 0, 5);
    both.setAnchor({{10, 5}, true});
    both.moveSelectionToPoint({11, 5});
    expectPoint(both.anchorPoint(), 11, 5);
    expectPoint(both.rightPoint(), 21, 5);
    both.clearSelection();
    EXPECT_FALSE(both.hasSelection());
    both.moveSelectionByXAmount(3, 3); // nothing selected: nothing moves
    expectPoint(both.anchorPoint(), 11, 5);
    expectPoint(both.leftPoint(), 1, 5);
}

TEST(VLBackgroundNode, CopiesArchivesAndDescription) {
    VLBackgroundNode n({10, 5}, 8);
    // Setting a handle as a property does not mirror the other one: the description below still
    // has the right handle at (18, 5).
    n.setLeftHandle({{1.25, 4.5}, true});
    auto copy = n.copy();
    EXPECT_EQ(copy->leftHandle(), n.leftHandle());
    auto back = platform::KeyedUnarchiver::unarchivedObject<VLBackgroundNode>(
        platform::KeyedArchiver::archivedData(n), {VLBackgroundNode::archiveClass()});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->anchor(), n.anchor());
    EXPECT_EQ(back->leftHandle(), n.leftHandle());
    EXPECT_EQ(back->rightHandle(), n.rightHandle());
    EXPECT_EQ(n.description(),
              "Background node:\n...anchor at {10.000, 5.000} [0]\n"
              "...left handle at {1.250, 4.500} [1]\n...right handle at {18.000, 5.000} [0]");
}
