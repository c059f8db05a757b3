/*
 * Checks how a pattern label turns its anchor point, text and alignment into an arrow, an optional
 * frame and a covering rectangle. Layout works from the label's own state plus arrow metrics
 * shared by the whole class, so the fixture clears that shared state around each test. Tests that
 * need rendered text first set the markup, then build the attributed string, then lay out. A
 * fixed-width text measure keeps the expected coordinates computable by hand. Sorting, archiving
 * and the text description are covered as well.
 */
#include "pattern/VLPatternLabel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using platform::Point;
using platform::Rect;

namespace {

platform::TextAttributes fontOfSize(double size) {
    platform::TextAttributes f;
    f.fontName = "Helvetica";
    f.fontSize = size;
    return f;
}

// A text measure that gives every byte 5 points.
double fivePerByte(const platform::AttributedString& s) {
    return 5.0 * static_cast<double>(s.length());
}

// The y axis points up: 300 is the top edge that the anchors at 280, 290 and 400 are tested
// against.
const Rect kBounds{{0, 0}, {500, 300}};

// Metrics and shadow are static, so a font set in one test would change the geometry expected in
// the next. Resetting in TearDown too keeps the state from leaking into other suites in the same
// program.
class VLPatternLabelTest : public testing::Test {
protected:
    void SetUp() override { VLPatternLabel::resetClassWideState(); }
    void TearDown() override { VLPatternLabel::resetClassWideState(); }
};

} // namespace

TEST_F(VLPatternLabelTest, NewLabelAndCopies) {
    VLPatternLabel l;
    EXPECT_TRUE(l.showArrowhead());
    EXPECT_TRUE(l.useOutline());
    EXPECT_FALSE(l.useFrame());
    EXPECT_EQ(l.alignment(), 3);
    EXPECT_EQ(l.color(), platform::Color::black());
    EXPECT_EQ(l.rect(), Rect{});
    l.setText("<b>100</b>");
    l.createAttributedStringWithFont(fontOfSize(10), 1.0, "°");
    ASSERT_FALSE(l.aText().empty());
    VLPatternLabel copy(l);
    EXPECT_EQ(copy.text(), "<b>100</b>");
    EXPECT_TRUE(copy.aText().empty()); // the rendered text is not copied
}

TEST_F(VLPatternLabelTest, MetricsFollowTheFontAboveTwelvePoints) {
    EXPECT_EQ(VLPatternLabel::metrics(), VLPatternLabel::Metrics{});
    EXPECT_EQ(VLPatternLabel::metrics().stemLength(), 12.0);
    // Above twelve points the stem equals the font size and the outline and arrowhead half width
    // are a quarter of it: 24 / 4 = 6. The 9-point font below falls back to the defaults instead
    // of shrinking them.
    VLPatternLabel::resetMetricsWithFont(fontOfSize(24), 1.0);
    const auto m = VLPatternLabel::metrics();
    EXPECT_EQ(m.stemLength(), 24.0);
    EXPECT_EQ(m.outlineWidth, 6.0);
    EXPECT_EQ(m.arrowheadHalfWidth, 6.0);
    VLPatternLabel::resetMetricsWithFont(fontOfSize(9), 1.0);
    EXPECT_EQ(VLPatternLabel::metrics(), VLPatternLabel::Metrics{});
}

TEST_F(VLPatternLabelTest, LabelWithoutTextCoversItsArrow) {
    VLPatternLabel l;
    l.setPt({100, 50});
    auto layout = l.layoutInRect(kBounds, fivePerByte);
    EXPECT_FALSE(layout.hasText);
    EXPECT_EQ(layout.direction, 1);
    // The tip stands 5 above the anchor (50 + 5) and the stem adds 12, ending at 67. The arrowhead
    // reaches 3 to either side, which gives the covering rectangle its width of 6.
    EXPECT_EQ(layout.tip, (Point{100, 55}));
    EXPECT_EQ(layout.stemEnd, (Point{100, 67}));
    EXPECT_EQ(layout.arrowheadLeft, (Point{97, 60}));
    EXPECT_EQ(l.rect(), (Rect{{97, 55}, {6, 12}}));
    l.setShowArrowhead(false);
    l.layoutInRect(kBounds, fivePerByte);
    // With no arrowhead just the stem is covered, 1 wide and centred on x = 100.
    EXPECT_EQ(l.rect(), (Rect{{99.5, 55}, {1, 12}}));
}

TEST_F(VLPatternLabelTest, LabelNearTheTopHangsBelowItsAnchor) {
    VLPatternLabel l;
    l.setText("abcd"); // 20 points wide with the test measure
    l.createAttributedStringWithFont(fontOfSize(10), 1.0, "");
    l.setPt({100, 280});
    auto layout = l.layoutInRect(kBounds, fivePerByte);
    EXPECT_EQ(layout.direction, -1); // the arrow points up to the peak
    EXPECT_EQ(layout.tip, (Point{100, 275}));
    // Going down from the anchor: gap 5, stem 12, frame padding 5, line height 12, which gives
    // 246.
    EXPECT_EQ(layout.textBaseline, 280 - 5 - 12 - 5 - 12);
    EXPECT_EQ(layout.textOrigin, (Point{90, 246}));
    // Frame box 30 × 22 with its bottom at yt − 5, stretched up to the tip.
    EXPECT_EQ(l.rect(), (Rect{{85, 241}, {30, 34}}));
    EXPECT_FALSE(layout.frame.has_value());

    // An anchor above the plot is first lowered to its top.
    l.setPt({100, 400});
    l.setUseFrame(true);
    layout = l.layoutInRect(kBounds, fivePerByte);
    // Layout writes the lowered anchor back into the label, so the call changes pt() as well as
    // rect().
    EXPECT_EQ(l.pt().y, 300.0);
    EXPECT_EQ(layout.tip, (Point{100, 295}));
    ASSERT_TRUE(layout.frame.has_value());
    // With a frame, the box alone is reported: 20 + 2 · 5 wide, 12 + 2 · 5 high, its top one stem
    // length below the tip at 295.
    EXPECT_EQ(*layout.frame, (Rect{{85, 261}, {30, 22}}));

    // Alignment 2 stands on its anchor with the arrow above, pointing up.
    l.setUseFrame(false);
    l.setAlignment(2);
    l.setPt({100, 0});
    layout = l.layoutInRect(kBounds, fivePerByte);
    EXPECT_EQ(layout.direction, -1);
    EXPECT_EQ(layout.tip, (Point{100, 5 + 17 + 12}));
    EXPECT_EQ(l.rect(), (Rect{{85, 0}, {30, 34}}));
}

TEST_F(VLPatternLabelTest, UnitsPlaceholderIsReplacedForGood) {
    VLPatternLabel l;
    l.setText("2θ = 30.000<XAxisUnits> or <XAxisUnits>");
    l.createAttributedStringWithFont(fontOfSize(10), 1.0, "°");
    // The replacement changes the stored markup as well as the rendered string, so a later call
    // with other units finds no placeholder left.
    EXPECT_EQ(l.text(), "2θ = 30.000° or °");
    EXPECT_EQ(l.aText().string(), "2θ = 30.000° or °");
    EXPECT_TRUE(VLPatternLabel::labelShadow().has_value());
    EXPECT_EQ(VLPatternLabel::labelShadow()->offset, (Point{0, -2.5}));
}

TEST_F(VLPatternLabelTest, EstimatedRectangleForOverlapTests) {
    VLPatternLabel l;
    l.setText("<i>abcdefghij</i>");
    l.setPt({100, 50});
    EXPECT_EQ(l.rectForPlotBounds(kBounds, fivePerByte), Rect{}); // no label font yet
    VLPatternLabel::resetMetricsWithFont(fontOfSize(10), 1.0);
    // 10 characters at 10 points: 40 points of text, 12 of line height.
    EXPECT_EQ(l.rectForPlotBounds(kBounds, fivePerByte), (Rect{{75, 55}, {50, 34}}));
    EXPECT_EQ(l.rect(), (Rect{{75, 55}, {50, 34}}));
    l.setRotateText(true);
    // Rotation swaps the text box sides before the stem is added: 12 + 10 wide, 40 + 10 + 12 high.
    EXPECT_EQ(l.rectForPlotBounds(kBounds, fivePerByte), (Rect{{89, 55}, {22, 62}}));
    l.setRotateText(false);
    l.setPt({100, 290}); // would pass the top: placed below the anchor
    // Upward the box would end at 295 + 34 = 329, past 300, so it goes below: 290 − 5 − 34 = 251.
    EXPECT_EQ(l.rectForPlotBounds(kBounds, fivePerByte), (Rect{{75, 251}, {50, 34}}));
    l.setPt({100, 400}); // anchor above the plot: hangs from its top
    // Here no gap of 5 is taken off: 300 − 34 = 266.
    EXPECT_EQ(l.rectForPlotBounds(kBounds, fivePerByte), (Rect{{75, 266}, {50, 34}}));
    VLPatternLabel bare;
    bare.setPt({10, 10});
    EXPECT_EQ(bare.rectForPlotBounds(kBounds, fivePerByte), (Rect{{7, 15}, {6, 12}}));
}

TEST_F(VLPatternLabelTest, SortingByIntensityPutsTheStrongestFirst) {
    std::vector<VLPatternLabel> labels(3);
    labels[0].setIntensity(5);
    labels[1].setIntensity(50);
    labels[2].setIntensity(20);
    std::sort(labels.begin(), labels.end(),
              [](const VLPatternLabel& a, const VLPatternLabel& b) { return a.compareByIntensity(b) < 0; });
    EXPECT_EQ(labels[0].intensity(), 50);
    EXPECT_EQ(labels[1].intensity(), 20);
    EXPECT_EQ(labels[2].intensity(), 5);
}

TEST_F(VLPatternLabelTest, ArchiveAndDescription) {
    VLPatternLabel l;
    l.setText("(1 0 0)");
    l.setPt({12.5, 3.25});
    l.setIntensity(42);
    l.setUseFrame(true);
    l.setRotateText(true);
    l.setAlignment(1);
    l.setColor({0, 0.5, 0, 1});
    l.setRect({{1, 2}, {3, 4}});
    // The decoder receives the label class as its list of permitted classes.
    const auto data = platform::KeyedArchiver::archivedData(l);
    auto decoded =
        platform::KeyedUnarchiver::unarchivedObject<VLPatternLabel>(data, {VLPatternLabel::archiveClass()});
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->text(), "(1 0 0)");
    EXPECT_EQ(decoded->pt(), l.pt());
    EXPECT_EQ(decoded->intensity(), 42);
    EXPECT_TRUE(decoded->useFrame());
    EXPECT_TRUE(decoded->rotateText());
    EXPECT_EQ(decoded->alignment(), 1);
    EXPECT_EQ(decoded->color(), l.color());
    EXPECT_EQ(decoded->rect(), l.rect());
    EXPECT_FALSE(decoded->backColor().has_value());
    EXPECT_EQ(l.description(),
              "Pattern Label: '(1 0 0)' at x=12.50, y=3.250. Arrowhead: 1; outline: 1; frame: 1; "
              "shadow: 0; rotate: 1; alignment: 1; color: RGBA(0, 0.5, 0, 1)");
}
