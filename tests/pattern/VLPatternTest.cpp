/*
 * Exercises the pattern tree node: its displayed curve, its children, copying and archiving,
 * resampling onto a plot grid, list ordering and text export. Stored points stay as they were
 * given, and queries apply scale and offsets when they read them, so many expectations differ from
 * the input numbers. Grid functions take their x positions from the plot specs and shift data by
 * whole steps. Small helpers build shared point lists and leaf nodes, since a new pattern starts
 * out as a container.
 */
#include "pattern/VLPattern.h"

#include "pattern/VLPlotSpecs.h"
#include "support/ScratchDir.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

using platform::Point;

namespace {

// The list is const behind a shared pointer, so a pattern's points are replaced as a whole through
// setPoints and not edited in place.
VLPattern::Points makePoints(std::initializer_list<Point> pts) {
    return std::make_shared<const VLPattern::PointList>(pts);
}

std::shared_ptr<VLPattern> leaf(const std::string& title) {
    auto p = std::make_shared<VLPattern>();
    // Without this the node would stay a container and show up among the groups in the tree tests.
    p->setIsContainer(false);
    p->setTitle(title);
    return p;
}

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// alike here.
std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A small grid: 10 points from 1.0 in steps of 0.5.
void useSmallGrid(VLPlotSpecs& specs) {
    specs.setXMinLimit(1.0);
    specs.setXMaxLimit(6.0);
    // The step is (6 − 1) / 10 = 0.5. The last point lies at 5.5, one step short of the upper
    // limit.
    specs.setNumProfilePoints(10);
}

// Stands in for a measured pattern whose mixture profile already holds its
// displayed positions.
class PlacedProfilePattern : public VLPattern {
public:
    bool mixtureProfileIncludesXOffset() const override { return true; }
};

} // namespace

TEST(VLPattern, NewPatternIsAnInvisibleContainerWithTheFactoryStyle) {
    VLPattern p;
    EXPECT_TRUE(p.isContainer());
    EXPECT_FALSE(p.isLeaf());
    EXPECT_FALSE(p.visible());
    EXPECT_FALSE(p.selected());
    EXPECT_EQ(p.title(), "New Pattern");
    EXPECT_EQ(p.lineStyle(), 1);
    EXPECT_EQ(p.markerStyle(), 0);
    EXPECT_EQ(p.labelAlignment(), 3);
    EXPECT_EQ(p.opacity(), 0.1);
    EXPECT_TRUE(p.rotateLabels());
    EXPECT_TRUE(p.showLabelOutline());
    EXPECT_FALSE(p.showLabelFrame());
    EXPECT_EQ(p.labelColor(), platform::Color::black());
    EXPECT_FALSE(p.color().has_value());
    EXPECT_EQ(p.mixtureFraction(), 1.0);
    EXPECT_EQ(p.relativeScale(), 1.0);
    EXPECT_EQ(p.points(), nullptr);
    EXPECT_EQ(p.notes(), "(No notes)");
    EXPECT_EQ(p.ranking(), 0);
    // Adding or removing a factory default means changing this count too.
    EXPECT_EQ(VLPattern::factoryDefaults().size(), 15u);
    // Properties of the other kinds answer neutrally.
    EXPECT_EQ(p.crystal(), nullptr);
    EXPECT_EQ(p.backgroundLineWidth(), 1.0);
    EXPECT_EQ(p.backgroundLineStyle(), 1);
    EXPECT_EQ(p.overlayColor(), platform::Color::black());
}

TEST(VLPattern, DisplayedPointsAndLegendCarryScaleAndOffsets) {
    VLPattern p;
    p.setTitle("Quartz");
    p.setMixtureFraction(0.5);
    p.setRelativeScale(2.0);
    p.setYOffset(10.0);
    p.setXOffset(0.25);
    Point q{1.0, 3.0};
    p.applyOffsetAndScalingToPoint(q);
    EXPECT_EQ(q.x, 1.25);
    // The mixture fraction counts as well as the relative scale: 3 · 0.5 · 2 + 10 = 13.
    EXPECT_EQ(q.y, 13.0);
    // The fraction is put before the title with three decimals, and is left out when it is exactly
    // 1.
    EXPECT_EQ(p.titleForLegend(), "0.500  Quartz");
    p.setMixtureFraction(1.0);
    EXPECT_EQ(p.titleForLegend(), "Quartz");
}

TEST(VLPattern, RangeQueriesScaleTheExtremeStoredValue) {
    VLPattern p;
    // The values are all negative, so a maximum search that started from 0 would give a wrong
    // answer.
    p.setPoints(makePoints({{1, -4}, {2, -1}, {3, -7}, {4, -2}}));
    p.setRelativeScale(2.0);
    p.setYOffset(1.0);
    // Equal limits of 0 and 0 select the whole pattern.
    EXPECT_EQ(p.yMaxInRange(0, 0), -1.0);  // whole pattern: -1 · 2 + 1
    EXPECT_EQ(p.yMinInRange(0, 0), -13.0); // -7 · 2 + 1
    // Just the points at x = 3 and 4 lie in range. The larger, −2, becomes −2 · 2 + 1 = −3.
    EXPECT_EQ(p.yMaxInRange(2.5, 4.0), -3.0);
    // No point in range: 0 even though every y is negative.
    EXPECT_EQ(p.yMaxInRange(10, 20), 0.0);
    // The range is in displayed x.
    p.setXOffset(10.0);
    // Subtracting the offset of 10 gives the stored range 2.5 to 4, the same two points as before.
    EXPECT_EQ(p.yMaxInRange(12.5, 14.0), -3.0);
    double a = 0, b = 0;
    ASSERT_TRUE(p.getDataRange(&a, &b));
    // Unlike the y queries, the data range is given in stored x: the offset of 10 is still set and
    // does not show.
    EXPECT_EQ(a, 1.0);
    EXPECT_EQ(b, 4.0);
    VLPattern empty;
    EXPECT_FALSE(empty.getDataRange(&a, &b));
}

TEST(VLPattern, YValueInterpolatesOnTheDisplayedCurve) {
    VLPattern p;
    p.setPoints(makePoints({{0, 0}}));
    EXPECT_EQ(p.yValueAtX(0.0), 0.0); // a single point gives nothing
    p.setPoints(makePoints({{0, 0}, {1, 10}, {2, 30}, {3, 60}}));
    // Halfway between (1, 10) and (2, 30).
    EXPECT_DOUBLE_EQ(p.yValueAtX(1.5), 20.0);
    EXPECT_EQ(p.yValueAtX(3.0), 60.0); // the last point alone
    EXPECT_EQ(p.yValueAtX(3.5), 0.0);
    EXPECT_EQ(p.yValueAtX(-0.1), 0.0);
    p.setXOffset(1.0);
    p.setRelativeScale(0.5);
    p.setYOffset(2.0);
    // Displayed x = 2.5 is stored x = 1.5, where the curve is 20. Scale and offset are applied
    // after interpolation, giving 12.
    EXPECT_DOUBLE_EQ(p.yValueAtX(2.5), 20.0 * 0.5 + 2.0);
}

TEST(VLPattern, FlankingPointsAreFoundByBisectionAndDisplayed) {
    VLPattern p;
    EXPECT_TRUE(p.pointsFlankingXValue(1.0).empty());
    p.setPoints(makePoints({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}));
    p.setYOffset(100.0);
    // Left of the data only the first point comes back, and right of it only the last. Callers
    // must check the size before using a second point.
    auto before = p.pointsFlankingXValue(-1.0);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0], (Point{0, 101}));
    auto between = p.pointsFlankingXValue(2.5);
    ASSERT_EQ(between.size(), 2u);
    // The y offset of 100 is already included in the returned points.
    EXPECT_EQ(between[0], (Point{2, 103}));
    EXPECT_EQ(between[1], (Point{3, 104}));
    auto after = p.pointsFlankingXValue(9.0);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0], (Point{4, 105}));
}

TEST(VLPattern, TreeAccessorsActOnContainersOnlyAndAreObserved) {
    auto leafNode = leaf("leaf");
    // A leaf ignores the insertion, and asking it for a child gives null instead of failing.
    leafNode->insertObjectInChildrenAtIndex(leaf("x"), 0);
    EXPECT_EQ(leafNode->countOfChildren(), 0u);
    EXPECT_EQ(leafNode->objectInChildrenAtIndex(0), nullptr);

    auto root = std::make_shared<VLPattern>();
    std::vector<std::string> seen;
    auto token = root->addPropertyObserver(
        {"children"}, nullptr,
        [&](const platform::PropertyChange& c) {
            // The callback runs once before and once after each change, so one insertion adds two
            // entries.
            seen.push_back((c.prior ? "before " : "after ") + std::to_string(c.indexes.at(0)));
        },
        true);
    auto group = std::make_shared<VLPattern>();
    group->setTitle("group");
    root->insertObjectInChildrenAtIndex(leaf("a"), 0);
    root->insertObjectInChildrenAtIndex(group, 1);
    root->insertObjectInChildrenAtIndex(leaf("d"), 2);
    // Changes inside the group are not reported to the observer of the root, which is why the
    // expected list holds three insertions and not six.
    group->insertObjectInChildrenAtIndex(leaf("b"), 0);
    auto inner = std::make_shared<VLPattern>();
    inner->setTitle("inner");
    group->insertObjectInChildrenAtIndex(inner, 1);
    inner->insertObjectInChildrenAtIndex(leaf("c"), 0);
    root->insertObjectInChildrenAtIndex(leaf("z"), 9); // past the end: ignored
    EXPECT_EQ(seen, (std::vector<std::string>{"before 0", "after 0", "before 1", "after 1", "before 2",
                                              "after 2"}));

    auto titles = [](const VLPattern::PatternList& list) {
        std::vector<std::string> t;
        for (auto& p : list) t.push_back(p->title());
        return t;
    };
    // The order is depth first, with each group ahead of its own children. The root itself is not
    // in the list.
    EXPECT_EQ(titles(root->descendants()), (std::vector<std::string>{"a", "group", "b", "inner", "c", "d"}));
    EXPECT_EQ(titles(root->leafDescendants()), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(titles(root->groupDescendants()), (std::vector<std::string>{"group", "inner"}));

    // After the removal the former index 2 is index 1, so the next line replaces "d" and leaves
    // the group alone.
    root->removeObjectFromChildrenAtIndex(0);
    root->replaceObjectInChildrenAtIndex(1, leaf("e"));
    EXPECT_EQ(titles(root->children()), (std::vector<std::string>{"group", "e"}));
}

TEST(VLPattern, CopiesAreDeepAndArchivesKeepEveryField) {
    auto root = std::make_shared<VLPattern>();
    root->setTitle("Sample");
    root->setIsMixture(true);
    root->setAutoSetYScale(true);
    root->setColor(platform::Color{0.8, 0.0, 0.0, 1.0});
    root->setLabelColor(platform::Color{0.0, 0.0, 0.8, 1.0});
    root->setLineStyle(3);
    root->setMarkerStyle(9);
    root->setLineWidth(2.5);
    root->setXOffset(0.125);
    root->setYOffset(7.0);
    root->setMixtureFraction(0.25);
    root->setRelativeScale(3.0);
    root->setVisible(true);
    root->setIconImage("VLMixtureLoaded");
    root->setPoints(makePoints({{1, 2}, {3, 4}}));
    auto child = leaf("child");
    child->setPoints(makePoints({{5, 6}}));
    root->insertObjectInChildrenAtIndex(child, 0);

    auto copy = root->clone();
    // The mixture flag survives a copy but not the base class archive, as the decoding check
    // further down shows.
    EXPECT_TRUE(copy->isMixture());
    EXPECT_FALSE(copy->autoSetYScale()); // kept by the measured pattern alone
    ASSERT_EQ(copy->countOfChildren(), 1u);
    // This compares pointers: the copy must own a separate child, or editing one tree would change
    // the other. The points are compared by content instead.
    EXPECT_NE(copy->objectInChildrenAtIndex(0), child);
    EXPECT_EQ(copy->objectInChildrenAtIndex(0)->title(), "child");
    EXPECT_EQ(*copy->points(), *root->points());

    auto decoded = VLPattern::patternFromArchivedData(root->archivedData());
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->title(), "Sample");
    EXPECT_FALSE(decoded->isMixture()); // restored by the mixture's own decoder
    EXPECT_EQ(decoded->color(), root->color());
    EXPECT_EQ(decoded->labelColor(), root->labelColor());
    EXPECT_EQ(decoded->lineStyle(), 3);
    EXPECT_EQ(decoded->markerStyle(), 9);
    EXPECT_EQ(decoded->lineWidth(), 2.5);
    EXPECT_EQ(decoded->xOffset(), 0.125);
    EXPECT_EQ(decoded->yOffset(), 7.0);
    EXPECT_EQ(decoded->mixtureFraction(), 0.25);
    EXPECT_EQ(decoded->relativeScale(), 3.0);
    EXPECT_TRUE(decoded->visible());
    EXPECT_EQ(decoded->iconImage(), "VLMixtureLoaded");
    EXPECT_EQ(*decoded->points(), *root->points());
    ASSERT_EQ(decoded->countOfChildren(), 1u);
    EXPECT_EQ(*decoded->objectInChildrenAtIndex(0)->points(), *child->points());

    // On the pasteboard the archive is made only when asked for, from the pattern as it is then.
    platform::Pasteboard board;
    root->writeToPasteboard(board);
    EXPECT_EQ(board.types(), std::vector<std::string>{"velmora.pattern"});
    // The rename comes after the write and before the read, so finding the new title proves that
    // the archive was made late.
    root->setTitle("Renamed");
    auto pasted = VLPattern::readFromPasteboard(board);
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->title(), "Renamed");
}

TEST(VLPattern, DecodingRejectsValuesOfTheWrongKind) {
    // A forged archive: a number as title, a text among the points, an unknown child class.
    class Forged : public platform::Archivable {
    public:
        // Taking the real class name gets the forged object past the class lookup, so the field
        // checks are what is tested.
        std::string archiveClassName() const override { return "VLPattern"; }
        void encodeWithCoder(platform::KeyedArchiver& c) const override {
            c.encodeInteger("title", 7);
            // The first pair is valid, yet one bad element discards the whole list and leaves the
            // points null.
            c.encodeValue("points",
                          platform::Value(platform::Array{
                              platform::Value(platform::Array{platform::Value(1.0), platform::Value(2.0)}),
                              platform::Value("three")}));
            platform::Dictionary unknown;
            unknown["$class"] = "NotAPattern";
            // A child of unknown class is dropped, while the parent is still decoded.
            c.encodeValue("children", platform::Value(platform::Array{platform::Value(unknown)}));
            c.encodeBool("isContainer", true);
        }
    };
    auto decoded = VLPattern::patternFromArchivedData(platform::KeyedArchiver::archivedData(Forged{}));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->title(), "");
    EXPECT_EQ(decoded->points(), nullptr);
    EXPECT_EQ(decoded->countOfChildren(), 0u);
    // Bytes that form no archive give null, in contrast to an archive with bad fields, which still
    // gives a pattern.
    EXPECT_EQ(VLPattern::patternFromArchivedData({1, 2, 3}), nullptr);
}

TEST(VLPattern, GridResamplingShiftsByWholeStepsAndScales) {
    VLPlotSpecs specs;
    useSmallGrid(specs);
    auto grid = VLPattern::emptyProfileForPlotSpecs(specs);
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->size(), 10u);
    double x = 1.0;
    for (const Point& p : *grid) {
        // Exact comparison works because 0.5 and its sums have exact binary values. With a step
        // such as 0.1, a running sum and a product could differ in the last digits.
        EXPECT_EQ(p.x, x); // a running sum of the step
        EXPECT_EQ(p.y, 0.0);
        x += 0.5;
    }

    VLPattern::PointList data;
    for (int i = 0; i < 10; ++i) data.push_back({1.0 + 0.5 * i, double(i + 1)});
    VLPattern p;
    p.setPoints(std::make_shared<const VLPattern::PointList>(data));
    p.setRelativeScale(2.0);
    // Scale and fraction multiply to 1, so the y values keep their size and only the shift shows.
    p.setMixtureFraction(0.5);
    p.setYOffset(100.0); // not applied on the grid
    p.setXOffset(2.5 * 0.5);
    auto shifted = VLPattern::profileForPattern(p, specs);
    ASSERT_TRUE(shifted);
    // An offset of 2.5 steps is cut to 2. Two zeros enter on the left, and the values 9 and 10
    // leave the grid on the right.
    const double expectRight[10] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ((*shifted)[i].x, (*grid)[i].x);
        EXPECT_EQ((*shifted)[i].y, expectRight[i]) << i;
    }
    p.setXOffset(-2.5 * 0.5); // truncated toward zero: two steps to the left
    shifted = VLPattern::profileForPattern(p, specs);
    // Rounding down would have moved the data three steps and begun with 4. Truncation moves it
    // two and begins with 3.
    const double expectLeft[10] = {3, 4, 5, 6, 7, 8, 9, 10, 0, 0};
    for (int i = 0; i < 10; ++i) EXPECT_EQ((*shifted)[i].y, expectLeft[i]) << i;

    // A profile that already sits at its displayed positions moves once, not twice.
    PlacedProfilePattern placed;
    placed.setPoints(std::make_shared<const VLPattern::PointList>(data));
    placed.setXOffset(2.5 * 0.5);
    auto once = VLPattern::profileForPattern(placed, specs);
    // The offset is set, yet every value stays in its place, because this class reports that its
    // points already include it.
    for (int i = 0; i < 10; ++i) EXPECT_EQ((*once)[i].y, data[i].y) << i;
}

TEST(VLPattern, SumsAndDifferencesOnTheGrid) {
    VLPlotSpecs specs;
    useSmallGrid(specs);
    VLPattern::PointList data;
    for (int i = 0; i < 10; ++i) data.push_back({1.0 + 0.5 * i, double(i * i)});
    auto a = leaf("a");
    a->setPoints(std::make_shared<const VLPattern::PointList>(data));
    auto b = leaf("b");
    b->setPoints(std::make_shared<const VLPattern::PointList>(data));
    b->setMixtureFraction(0.25);
    auto none = leaf("none");

    auto diff = VLPattern::pointsBySubtractingPattern(*a, *a, specs);
    ASSERT_TRUE(diff);
    for (const Point& q : *diff) EXPECT_EQ(q.y, 0.0);
    // A first pattern without points makes the difference null, not a negated copy of the second.
    EXPECT_EQ(VLPattern::pointsBySubtractingPattern(*none, *a, specs), nullptr);

    // When no pattern in the list has points the sum is null. Mixed with others, as in the next
    // call, such a pattern is skipped.
    EXPECT_EQ(VLPattern::pointsByAddingPatterns({none}, specs), nullptr);
    auto sum = VLPattern::pointsByAddingPatterns({none, a, b}, specs);
    ASSERT_TRUE(sum);
    // Pattern a counts fully and b with its fraction of 0.25, so each value is (1 + 0.25) · i².
    for (int i = 0; i < 10; ++i) EXPECT_EQ((*sum)[i].y, 1.25 * i * i);
}

TEST(VLPattern, ComparisonsOrderPatternsForTheList) {
    auto a = leaf("alpha");
    auto b = leaf("Beta");
    // Case is ignored: a plain byte comparison would put "Beta" before "alpha", as capitals have
    // lower codes.
    EXPECT_EQ(a->compareByTitle(b.get()), -1);
    EXPECT_EQ(b->compareByTitle(a.get()), 1);
    // Compared with null the result is 1, here and for the mixture fraction below.
    EXPECT_EQ(a->compareByTitle(nullptr), 1);
    auto upper = leaf("ALPHA");
    EXPECT_EQ(a->compareByTitle(upper.get()), 0);

    a->setVisible(true);
    // Visible patterns sort ahead of hidden ones.
    EXPECT_EQ(a->compareByVisibility(b.get()), -1);
    EXPECT_EQ(b->compareByVisibility(a.get()), 1);

    a->setMixtureFraction(0.2);
    b->setMixtureFraction(0.7);
    // Fractions sort in ascending order, the smaller first.
    EXPECT_EQ(a->compareByMixtureFraction(b.get()), -1);
    EXPECT_EQ(a->compareByMixtureFraction(nullptr), 1);

    // The higher ranking first.
    class Ranked : public VLPattern {
    public:
        // Overriding the ranking allows the type order to be tested without building real patterns
        // of other kinds.
        explicit Ranked(int r) : r_(r) {}
        int ranking() const override { return r_; }
        int r_;
    };
    Ranked mixture(3), plain(0);
    EXPECT_EQ(mixture.compareByType(&plain), -1);
    EXPECT_EQ(plain.compareByType(&mixture), 1);

    // The larger hue comes first: green (1/3) before red (0).
    a->setColor(platform::Color{1, 0, 0, 1});
    b->setColor(platform::Color{0, 1, 0, 1});
    EXPECT_EQ(a->compareByColor(b.get()), 1);
    EXPECT_EQ(b->compareByColor(a.get()), -1);
}

TEST(VLPattern, ProfileExportWritesDisplayedPointsInRange) {
    const velmora::test::ScratchDir scratch("profile");
    const std::string dir = scratch.path();
    // With an empty directory name the path below would point into the root folder, so the test
    // stops here.
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/profile-export-test.xy";

    VLPattern p;
    std::string error;
    EXPECT_FALSE(p.saveProfile(0, 100, path, &error));
    EXPECT_EQ(error, "No data points to export");
    EXPECT_FALSE(platform::readFile(path)); // nothing was created

    // An existing file stays whole when there is nothing to write.
    ASSERT_TRUE(platform::writeFileAtomically(path, std::string_view("old contents\n")));
    // An empty list is refused just as a null one is, and the refusal comes before the existing
    // file is touched.
    p.setPoints(std::make_shared<const VLPattern::PointList>());
    EXPECT_FALSE(p.saveProfile(0, 100, path, &error));
    EXPECT_EQ(readAll(path), "old contents\n");

    p.setPoints(makePoints({{1, 1}, {2, 20}, {3, 300}, {4, 4000}, {5, 5}}));
    p.setXOffset(0.5);
    p.setRelativeScale(2.0);
    ASSERT_TRUE(p.saveProfile(2.0, 4.0, path, &error)) << error;
    // The range applies to displayed x. The points lie at 1.5, 2.5, 3.5, 4.5 and 5.5, so two are
    // written, with y doubled to 40 and 600. The columns are separated by a tab.
    EXPECT_EQ(readAll(path), "2.5000\t4.0000e+01\n3.5000\t6.0000e+02\n");

    // The export does not create missing folders. It fails and names the full path in the error
    // text.
    const std::string bad = dir + "/no-such-folder/profile.xy";
    EXPECT_FALSE(p.saveProfile(0, 100, bad, &error));
    EXPECT_EQ(error, "Error opening file with path " + bad);
    std::remove(path.c_str());
}
