// The pattern tree as the pattern list sees it: positions, moves, titles of
// duplicates and imports, delete, grouping, sorting and the z-order commands.
#include "document/PatternTree.h"

#include "pattern/DocumentModel.h"
#include "pattern/VLMixturePattern.h"
#include "pattern/VLObservedPattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using velmora::IndexPath;
using velmora::PatternTree;

namespace {

// Only the title is set; everything else keeps the class defaults. Each call makes a new object,
// so two leaves of one title are still different patterns, and tests that compare pointers can
// tell them apart.
VLPattern::Ptr leaf(const std::string& title) {
    auto p = std::make_shared<VLObservedPattern>();
    p->setTitle(title);
    return p;
}

// The children are new leaves handed over in one setChildren call. An empty list gives an empty
// mixture, which the grouping test starts from.
std::shared_ptr<VLMixturePattern> mixture(const std::string& title, const std::vector<std::string>& children) {
    auto m = std::make_shared<VLMixturePattern>();
    m->setTitle(title);
    VLPattern::PatternList kids;
    for (const std::string& c : children) kids.push_back(leaf(c));
    m->setChildren(kids);
    return m;
}

// The titles of the tree: top-level titles, a mixture's children in brackets.
std::string shape(const velmora::DocumentModel& document) {
    std::string out;
    for (const VLPattern::Ptr& p : document.contents()) {
        if (!out.empty()) out += ' ';
        out += p->title();
        // A leaf ends here without brackets, so an empty mixture, printed as "G[]", never looks
        // like a leaf "G".
        if (!p->isContainer()) continue;
        out += '[';
        bool first = true;
        for (const VLPattern::Ptr& c : p->children()) {
            // The separator hangs on a flag and not on the emptiness of the text, because the text
            // already holds the opening bracket before the first child.
            if (!first) out += ' ';
            out += c->title();
            first = false;
        }
        out += ']';
    }
    return out;
}

// The tests build a PatternTree on the spot for nearly every call. A selection made through one
// tree must therefore be seen by the next, which works only if contents and selection live in the
// document and its patterns, not in the tree object.
class PatternTreeTest : public testing::Test {
protected:
    // A B M[c d] E
    void SetUp() override {
        // Builds new patterns on every call, so the loops below call it again to undo the previous
        // case. Pointers taken before such a call no longer belong to the document.
        document.setContents({leaf("A"), leaf("B"), mixture("M", {"c", "d"}), leaf("E")});
    }
    // A path is resolved against the contents as they are now. After a move or a delete the same
    // path can name another pattern, or none, and then the result is null.
    VLPattern::Ptr at(const IndexPath& path) { return PatternTree(document).patternAt(path); }
    void select(const std::vector<IndexPath>& paths) {
        VLPattern::PatternList chosen;
        // All paths become patterns before the selection is set. An empty list reaches
        // setSelection as well; the tests use that to have nothing selected.
        for (const IndexPath& p : paths) chosen.push_back(at(p));
        PatternTree(document).setSelection(chosen);
    }
    std::vector<std::string> selectedTitles() {
        std::vector<std::string> out;
        for (const VLPattern::Ptr& p : PatternTree(document).selectedPatterns()) out.push_back(p->title());
        return out;
    }

    velmora::DocumentModel document;
};

TEST(PatternTitlesTest, UniqueAndDuplicateTitles) {
    struct Case {
        std::string title;
        std::vector<std::string> taken;
        std::string unique;
    } cases[] = {
        {"X", {}, "X"},
        {"X", {"X"}, "X 2"},
        {"X", {"X", "X 2", "X 3"}, "X 4"},
        {"X", {"X 2"}, "X"},
    };
    // Numbering begins at 2 and takes the first free number: with "X", "X 2" and "X 3" taken the
    // answer is "X 4". The bare title wins whenever it is free, even if "X 2" exists.
    for (const Case& c : cases) EXPECT_EQ(velmora::uniqueTitle(c.title, c.taken), c.unique) << c.title;
    // The base drops a number after "copy" and adds "copy" only where the title does not already
    // end that way, so a copy of a copy does not become "copy copy". In the last case "copy"
    // stands in the middle and does not count.
    EXPECT_EQ(velmora::duplicateTitleBase("Quartz"), "Quartz copy");
    EXPECT_EQ(velmora::duplicateTitleBase("Quartz copy"), "Quartz copy");
    EXPECT_EQ(velmora::duplicateTitleBase("Quartz copy 3"), "Quartz copy");
    EXPECT_EQ(velmora::duplicateTitleBase("Quartz copy of x"), "Quartz copy of x copy");
    // Two new patterns of one title do not end up alike.
    EXPECT_EQ(velmora::uniqueTitles({"X", "X", "Y"}, {"X"}), (std::vector<std::string>{"X 2", "X 3", "Y"}));
}

TEST_F(PatternTreeTest, PositionsAndFlatList) {
    PatternTree tree(document);
    // Paths count from zero, top level first: {2, 1} is the second child of the third item.
    EXPECT_EQ(tree.patternAt({2, 1})->title(), "d");
    EXPECT_EQ(tree.patternAt({2, 2}), nullptr);
    EXPECT_EQ(tree.patternAt({0, 0}), nullptr); // a leaf has no children
    EXPECT_EQ(tree.indexPathOf(at({2, 0}).get()), (IndexPath{2, 0}));
    // This leaf was never put in the document, so no path comes back. The temporary pointer lives
    // until the end of the full expression, which keeps the raw pointer valid during the call.
    EXPECT_FALSE(tree.indexPathOf(leaf("Z").get()));
    std::string flat;
    for (const VLPattern::Ptr& p : tree.flatList()) flat += p->title();
    // A mixture comes directly before its own children, and those before the next top-level item.
    EXPECT_EQ(flat, "ABMcdE");
}

// The target is read in the tree as it was before anything is taken out. Moving A from {0} to {2}
// names M, so A lands before M, at index 1 once its old place has closed up. An index one past the
// last item, here {4}, means the end.
TEST_F(PatternTreeTest, MovesStandBeforeTheItemTheTargetNamedBefore) {
    struct Case {
        std::vector<IndexPath> moved;
        IndexPath target;
        std::string result;
    } cases[] = {
        {{{0}}, {2}, "B A M[c d] E"},        // beyond its own place: one place lower
        {{{3}}, {0}, "E A B M[c d]"},
        {{{0}, {1}}, {4}, "M[c d] E A B"},   // to the end, order kept
        {{{1}}, {2, 1}, "A M[c B d] E"},     // into a mixture
        {{{2, 0}}, {0}, "c A B M[d] E"},     // out of it
        {{{2, 1}}, {2, 0}, "A B M[d c] E"},  // within it
    };
    for (const Case& c : cases) {
        SetUp();
        VLPattern::PatternList nodes;
        // The paths are turned into patterns before the move, because the move itself shifts the
        // positions they name.
        for (const IndexPath& p : c.moved) nodes.push_back(at(p));
        EXPECT_TRUE(PatternTree(document).moveNodes(nodes, c.target));
        EXPECT_EQ(shape(document), c.result);
    }
    // Mixtures do not nest.
    SetUp();
    // The target lies inside the mixture being moved. The shape is compared afterwards because a
    // refused move must also leave the tree as it was.
    EXPECT_FALSE(PatternTree(document).moveNodes({at({2})}, {2, 0}));
    EXPECT_EQ(shape(document), "A B M[c d] E");
}

TEST_F(PatternTreeTest, AddingGoesBeforeTheFirstSelectedRowsTopLevelItem) {
    // With nothing selected a new pattern goes to the top of the list.
    EXPECT_EQ(PatternTree(document).insertionIndexForAdd(), 0u);
    // A selected child counts as its mixture: {2, 1} gives 2, the place of M, so the new pattern
    // does not end up inside it.
    select({{2, 1}});
    EXPECT_EQ(PatternTree(document).insertionIndexForAdd(), 2u);
    // The selection is given as 3 and then 1, and the answer is still 1: the order in the tree
    // decides, not the order of choosing.
    select({{3}, {1}});
    EXPECT_EQ(PatternTree(document).insertionIndexForAdd(), 1u);
}

TEST_F(PatternTreeTest, DuplicatesAreTitledOneCopyAtATime) {
    document.setContents({leaf("X"), leaf("X copy")});
    select({{0}, {1}});
    // Both titles come down to the base "X copy", which is taken. The first copy becomes "X copy
    // 2", and the second has to see that title too before it can become "X copy 3".
    const VLPattern::PatternList copies = PatternTree(document).duplicatesOfSelection();
    ASSERT_EQ(copies.size(), 2u);
    // Titled all against the document alone, both would be "X copy 2".
    EXPECT_EQ(copies[0]->title(), "X copy 2");
    EXPECT_EQ(copies[1]->title(), "X copy 3");
    // The sources are selected at this moment, so this shows that the selection is not carried
    // over to a copy.
    EXPECT_FALSE(copies[0]->selected());
    EXPECT_EQ(document.contents().size(), 2u); // nothing inserted yet
}

TEST_F(PatternTreeTest, DeleteTakesAMixtureWithItsChildrenAndAChildOutOfItsMixture) {
    select({{2, 0}, {3}});
    VLPattern::PatternList removed = PatternTree(document).deleteSelection();
    EXPECT_EQ(removed.size(), 2u);
    EXPECT_EQ(shape(document), "A B M[d]");
    // M now holds only d, and both are selected. The child leaves with its mixture and is not
    // reported separately, so one pattern is returned, not two.
    select({{2}, {2, 0}});
    removed = PatternTree(document).deleteSelection();
    EXPECT_EQ(removed.size(), 1u);
    EXPECT_EQ(shape(document), "A B");
}

TEST_F(PatternTreeTest, GroupingNeedsTopLevelLeavesAndMovesThemHiddenIntoTheMixture) {
    // Three selections that cannot be grouped: a mixture, a child of a mixture, and nothing at
    // all.
    select({{2}});
    EXPECT_FALSE(PatternTree(document).canGroupSelection());
    select({{2, 0}});
    EXPECT_FALSE(PatternTree(document).canGroupSelection());
    select({});
    EXPECT_FALSE(PatternTree(document).canGroupSelection());
    select({{0}, {1}, {3}});
    EXPECT_TRUE(PatternTree(document).canGroupSelection());
    // The members are made visible first; otherwise the check that grouping hides them could pass
    // without grouping having done anything.
    for (const IndexPath& p : {IndexPath{0}, IndexPath{1}, IndexPath{3}}) at(p)->setVisible(true);

    PatternTree tree(document);
    // The members are collected before the group goes in, while the selection is still the three
    // leaves.
    const VLPattern::PatternList members = tree.selectedPatterns();
    auto group = mixture("G", {});
    // The empty mixture is put in the tree before it is filled. It takes the place of the first
    // selected row, here index 0, and so stands where A stood.
    tree.insert(group, {tree.insertionIndexForAdd()});
    ASSERT_TRUE(tree.groupIntoMixture(members, group));
    EXPECT_EQ(shape(document), "G[A B E] M[c d]");
    for (const VLPattern::Ptr& p : group->children()) {
        EXPECT_FALSE(p->visible());
        // The members get equal shares: three of them, so one third each.
        EXPECT_NEAR(p->mixtureFraction(), 1.0 / 3.0, 1e-12);
    }
    // The selection passes from the members to the new mixture alone.
    EXPECT_EQ(selectedTitles(), std::vector<std::string>{"G"});
}

TEST_F(PatternTreeTest, DescendingSortIsTheAscendingOneReversed) {
    // The two leaves titled "a" are the point of this test. A stable sort with the comparison
    // merely turned round would leave them in the same order both ways, and the reversed list
    // would then differ from the ascending one.
    document.setContents({leaf("b"), leaf("a"), mixture("c", {"z", "y"}), leaf("a")});
    PatternTree tree(document);
    tree.sort(PatternTree::SortKey::Title, true);
    const VLPattern::PatternList ascending = document.contents();
    EXPECT_EQ(shape(document), "a a b c[z y]"); // children keep their order
    tree.sort(PatternTree::SortKey::Title, false);
    VLPattern::PatternList descending = document.contents();
    std::reverse(descending.begin(), descending.end());
    // This compares the patterns themselves and not their titles, so swapped equals are noticed.
    EXPECT_EQ(descending, ascending);
}

// The front is the start of the list. A child moves within its mixture first: bringing d to the
// front gives M[d c], and M goes to the front as well. A single step forward on the first child,
// or backward on the last, has no room inside and moves the whole mixture by one place instead.
TEST_F(PatternTreeTest, ZOrderCommands) {
    struct Case {
        const char* name;
        // The commands share one signature, so a table of member pointers can run them all. The
        // result tells whether anything moved, and is false for an item already at its end of the
        // list.
        bool (PatternTree::*command)();
        std::vector<IndexPath> selection;
        bool moved;
        std::string result;
    } cases[] = {
        {"front", &PatternTree::bringSelectionToFront, {{3}}, true, "E A B M[c d]"},
        {"front child", &PatternTree::bringSelectionToFront, {{2, 1}}, true, "M[d c] A B E"},
        {"forward", &PatternTree::bringSelectionForward, {{3}}, true, "A B E M[c d]"},
        {"forward at top", &PatternTree::bringSelectionForward, {{0}}, false, "A B M[c d] E"},
        {"forward first child", &PatternTree::bringSelectionForward, {{2, 0}}, true, "A M[c d] B E"},
        {"forward child", &PatternTree::bringSelectionForward, {{2, 1}}, true, "A B M[d c] E"},
        {"backward", &PatternTree::sendSelectionBackward, {{0}}, true, "B A M[c d] E"},
        {"backward at end", &PatternTree::sendSelectionBackward, {{3}}, false, "A B M[c d] E"},
        {"backward child", &PatternTree::sendSelectionBackward, {{2, 0}}, true, "A B M[d c] E"},
        {"backward last child", &PatternTree::sendSelectionBackward, {{2, 1}}, true, "A B E M[c d]"},
        {"back", &PatternTree::sendSelectionToBack, {{0}}, true, "B M[c d] E A"},
        {"back child", &PatternTree::sendSelectionToBack, {{2, 0}}, true, "A B E M[d c]"},
    };
    for (const Case& c : cases) {
        SetUp();
        select(c.selection);
        // The outer parentheses are needed because a call binds tighter than the member pointer
        // operator.
        EXPECT_EQ((PatternTree(document).*c.command)(), c.moved) << c.name;
        EXPECT_EQ(shape(document), c.result) << c.name;
    }
    SetUp();
    select({});
    EXPECT_FALSE(PatternTree(document).bringSelectionToFront());
}

TEST(PatternTreeJoin, ImportedPatternsJoinAtTheIndexOrAtTheEnd) {
    const VLPattern::PatternList contents{leaf("A"), leaf("B")};
    const VLPattern::PatternList added{leaf("x"), leaf("y")};
    // Titles are joined without a separator, which stays readable because each is a single letter.
    auto titles = [](const VLPattern::PatternList& list) {
        std::string out;
        for (const VLPattern::Ptr& p : list) out += p->title();
        return out;
    };
    EXPECT_EQ(titles(PatternTree::joinedContents(contents, 1, added)), "AxyB");
    EXPECT_EQ(titles(PatternTree::joinedContents(contents, 2, added)), "ABxy");
    // An index past the end is taken as the end: 9 gives the same list as 2, the size of the
    // contents.
    EXPECT_EQ(titles(PatternTree::joinedContents(contents, 9, added)), "ABxy");
    EXPECT_EQ(titles(PatternTree::joinedContents({}, 0, added)), "xy");
}

} // namespace
