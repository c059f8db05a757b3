// The plot kit's series and labels: queries, value at x, export texts,
// archives and copies, and the label layout against hand-worked geometry.
#include "views/plot/TWPlot.h"
#include "views/plot/TWPlotLabel.h"

#include "platform/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using platform::Point;
using platform::Rect;

namespace {

// Returns the series by value and leaves it invisible, which does not matter to the queries and
// exports tested here.
TWPlot series(std::vector<Point> points) {
    TWPlot p;
    p.setPoints(std::move(points));
    return p;
}

std::string freshFolder() {
    // mkdtemp() writes the unique suffix over the six X characters in place, so it needs a
    // modifiable string. It also creates the folder, which keeps runs apart; the test that asked
    // for it has to remove it.
    std::string templ = (std::filesystem::temp_directory_path() / "plotkit-XXXXXX").string();
    return ::mkdtemp(templ.data());
}

// A file that cannot be opened reads as empty text too, so an empty result alone does not prove
// that the file exists.
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(PlotSeries, NewSeriesHasTheDocumentedDefaults) {
    const TWPlot p;
    EXPECT_FALSE(p.visible());
    EXPECT_EQ(p.lineStyle(), 1);
    EXPECT_EQ(p.markerStyle(), 0);
    EXPECT_EQ(p.lineWidth(), 1.0);
    EXPECT_EQ(p.markerSize(), 4.0);
    EXPECT_EQ(p.opacity(), 1.0);
}

TEST(PlotSeries, YRangeInWindows) {
    const TWPlot p = series({{0, 2}, {1, 5}, {2, 3}});
    EXPECT_EQ(p.yMax(), 5.0);
    EXPECT_EQ(p.yMin(), 2.0);
    // Both ends of the window are inclusive: 1.5 to 2 still finds the point at x = 2. The pair 0,
    // 0 stands for no window and gives the maximum of the whole series, 5, not the 2 found at x =
    // 0. A window without points, or with its ends swapped, gives 0.
    struct Case { double lo, hi, max; } cases[] = {{0, 0, 5}, {1.5, 2, 3}, {3, 4, 0}, {0, 1, 5}, {2, 1, 0}};
    for (const Case& c : cases) EXPECT_EQ(p.yMaxInRange(c.lo, c.hi), c.max) << c.lo << " " << c.hi;
    EXPECT_EQ(series({}).yMax(), 0.0);
}

// The search starts from an index estimated as if the points were evenly spaced: for x = 5 between
// 0 and 10 with three points, 5 / 10 · 2 = 1. From there it steps to the pair that encloses x.
// Outside the data the nearest end value is returned, and a series of one point gives 0 even at
// its own x.
TEST(PlotSeries, ValueAtXInterpolatesBetweenNeighboursInEitherOrder) {
    struct Case { std::vector<Point> points; double x, y; } cases[] = {
        {{{0, 0}, {1, 10}, {2, 20}}, -1, 0},  {{{0, 0}, {1, 10}, {2, 20}}, 0.5, 5},
        {{{0, 0}, {1, 10}, {2, 20}}, 2, 20},  {{{0, 0}, {1, 10}, {2, 20}}, 3, 20},
        {{{2, 20}, {1, 10}, {0, 0}}, 0.5, 5}, {{{2, 20}, {1, 10}, {0, 0}}, -1, 0},
        {{{2, 20}, {1, 10}, {0, 0}}, 3, 20},
        // The first guess at index 1, then one step up and one step down.
        {{{0, 0}, {1, 10}, {10, 100}}, 5, 50}, {{{0, 0}, {9, 90}, {10, 100}}, 5, 50},
        {{{10, 100}, {1, 10}, {0, 0}}, 5, 50}, {{{10, 100}, {9, 90}, {0, 0}}, 5, 50},
        {{{3, 7}}, 3, 0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(series(c.points).yValueAtX(c.x), c.y) << c.x;
}

TEST(PlotSeries, ValueAtTheXOfEqualEndsIsTheFirstValue) {
    // First and last x equal: no division 0/0, the first point's value.
    const TWPlot p = series({{2, 7}, {2, 9}, {2, 11}});
    const double v = p.yValueAtX(2.0);
    EXPECT_EQ(v, 7.0);
}

TEST(PlotSeries, DataRangeIsOrdered) {
    double lo = -1, hi = -1;
    EXPECT_FALSE(series({}).getDataRange(lo, hi));
    // On failure the output arguments keep what the caller put in them.
    EXPECT_EQ(lo, -1.0);
    std::vector<Point> down;
    // Points in descending order, so the first x is the larger one and the ends have to be
    // swapped.
    for (int x = 9; x >= 1; --x) down.push_back({double(x), 0});
    ASSERT_TRUE(series(down).getDataRange(lo, hi));
    EXPECT_EQ(lo, 1.0);
    EXPECT_EQ(hi, 9.0);
}

TEST(PlotSeries, ProfileExportWritesTheWindow) {
    const std::string dir = freshFolder();
    const TWPlot p = series({{1, 10}, {2, 0.5}, {3, 30}});
    std::string message;
    // The window includes both ends, so 2 to 2 still writes one row: x with four decimals, a tab,
    // and y in exponent form. A window that meets no point counts as success and leaves an empty
    // file.
    ASSERT_TRUE(p.saveProfile(2, 2, dir + "/one.txt", &message));
    EXPECT_EQ(fileText(dir + "/one.txt"), "2.0000\t5.0000e-01\n");
    ASSERT_TRUE(p.saveProfile(5, 6, dir + "/none.txt", &message));
    EXPECT_EQ(fileText(dir + "/none.txt"), "");
    // The file is opened before the series is checked, so a failed export of an empty series still
    // leaves a file behind. Callers must go by the result and the message, not by the file's
    // presence.
    EXPECT_FALSE(series({}).saveProfile(0, 1, dir + "/empty.txt", &message));
    EXPECT_EQ(message, "No data points to export");
    EXPECT_TRUE(std::filesystem::exists(dir + "/empty.txt"));
    EXPECT_FALSE(p.saveProfile(0, 5, dir + "/no/such/folder.txt", &message));
    EXPECT_EQ(message, "Error opening file with path " + dir + "/no/such/folder.txt");
    std::filesystem::remove_all(dir);
}

TEST(PlotSeries, ProfileExportReportsAFailedWrite) {
    // /dev/full opens but refuses every byte: the export fails, not succeeds.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::string message;
    // Two short rows fit into a stream's buffer, so the error appears only when the buffer is
    // flushed. An export that checked its stream before flushing would report success here.
    EXPECT_FALSE(series({{1, 1}, {2, 2}}).saveProfile(0, 5, "/dev/full", &message));
    EXPECT_EQ(message, "Error writing file with path /dev/full");
}

TEST(PlotSeries, DescriptionListsThePoints) {
    EXPECT_EQ(series({}).description(), "TWPlot object:");
    EXPECT_EQ(series({{1, 2}}).description(),
              "TWPlot object:\nTotal of 1 points:\n    0: {    1.0000,     2.0000}");
}

TEST(PlotSeries, CopiesAndArchivesKeepEverything) {
    // Each property below gets a value other than its default, such as line style 3 instead of 1,
    // so one that is forgotten in the copy or the archive makes the comparison fail.
    TWPlot p = series({{1, 2}, {3, 4.5}});
    p.setTitle("χ²");
    p.setVisible(true);
    p.setSelected(true);
    p.setColor(platform::Color{0.2, 0.4, 0.6, 1.0});
    p.setLineStyle(3);
    p.setMarkerStyle(9);
    p.setLineWidth(2.5);
    p.setMarkerSize(6);
    p.setUseShadow(true);
    p.setFillFromZero(true);
    p.setOpacity(0.5);
    TWPlotLabel l;
    l.setText("peak <b>1</b>");
    l.setX(1);
    l.setY(2);
    l.setAlignment(2);
    l.setRotateText(true);
    p.setLabels({l});

    TWPlot copy = p;
    EXPECT_EQ(copy, p);
    // Labels are held by value: changing the copy's label must not reach the original.
    copy.labels()[0].setText("other");
    EXPECT_EQ(p.labels()[0].text(), "peak <b>1</b>");

    const auto back = TWPlot::fromArchivedData(p.archivedData());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, p);
    // The label comes back with its plain text but without an attributed string, which
    // createAttributedStringWithFont() makes from a font.
    EXPECT_FALSE(back->labels()[0].aText().has_value());
    // Bytes that are no archive give nothing.
    EXPECT_FALSE(TWPlot::fromArchivedData(platform::Bytes{1, 2, 3}).has_value());
}

TEST(PlotLabels, MetricsFollowTheFont) {
    platform::TextAttributes big;
    big.fontSize = 24;
    // The metrics are static and so shared by all labels, and they stay in force until the next
    // reset. The second argument becomes the stem's line width, and the outline is three times
    // that, 6 and then 3. The text outline is 3 in both cases.
    TWPlotLabel::resetMetricsWithFont(big, 2.0);
    auto m = TWPlotLabel::metrics();
    EXPECT_EQ(m.arrowHalfWidth, 6);
    EXPECT_EQ(m.arrowLength, 10);
    EXPECT_EQ(m.stemLength, 14);
    EXPECT_EQ(m.stemLineWidth, 2);
    EXPECT_EQ(m.outlineWidth, 6);
    EXPECT_EQ(m.textOutlineWidth, 3);
    platform::TextAttributes small;
    small.fontSize = 10;
    TWPlotLabel::resetMetricsWithFont(small, 1.0);
    m = TWPlotLabel::metrics();
    EXPECT_EQ(m.arrowHalfWidth, 3);
    EXPECT_EQ(m.arrowLength, 5);
    EXPECT_EQ(m.stemLength, 7);
    EXPECT_EQ(m.stemLineWidth, 1);
    EXPECT_EQ(m.outlineWidth, 3);
    EXPECT_EQ(m.textOutlineWidth, 3);
}

TEST(PlotLabels, LayoutAboveAndFlippedBelow) {
    platform::TextAttributes font;
    font.fontSize = 10;
    // The text width is injected as a fixed 20, so the geometry does not depend on installed
    // fonts.
    const auto twenty = [](const platform::AttributedString&) { return 20.0; };
    const Rect bounds{{0, 0}, {200, 200}};

    TWPlotLabel bare;
    bare.setPt({100, 50});
    bare.createAttributedStringWithFont(font, 1.0, "deg", twenty);
    auto l = bare.layoutInBounds(bounds);
    ASSERT_TRUE(l);
    // The tip keeps 5 above the point. Arrow and stem add 5 + 7 = 12 in height, and twice the half
    // width of 3 gives a width of 6, centred on x = 100.
    EXPECT_EQ(l->tip, (Point{100, 55}));
    EXPECT_EQ(l->direction, 1);
    EXPECT_EQ(l->rect, (Rect{{97, 55}, {6, 12}}));

    TWPlotLabel text;
    text.setText("a<XAxisUnits>b");
    text.setPt({100, 50});
    text.createAttributedStringWithFont(font, 1.0, "deg", twenty);
    EXPECT_EQ(text.text(), "adegb");
    // The first call replaced the placeholder in the stored text itself. Nothing is left to
    // replace, so a later call with other units changes nothing.
    text.createAttributedStringWithFont(font, 1.0, "other", twenty);
    EXPECT_EQ(text.text(), "adegb");
    l = text.layoutInBounds(bounds);
    ASSERT_TRUE(l);
    // The box is 20 + 2 · 5 = 30 wide, centred on x = 100, and sits on the stem at 55 + 12 = 67.
    // The text starts 5 inside it, and the full rectangle spans stem and box, 12 + 22 = 34.
    EXPECT_EQ(l->box, (Rect{{85, 67}, {30, 22}}));
    EXPECT_EQ(l->rect, (Rect{{85, 55}, {30, 34}}));
    EXPECT_EQ(l->textOrigin, (Point{90, 72}));

    // Above the point the label would reach 55 + 34 = 89, beyond the height of 80, so it is
    // mirrored: the tip goes to 50 − 5 = 45, the stem down to 33 and the box from there to 11.
    l = text.layoutInBounds(Rect{{0, 0}, {200, 80}});
    ASSERT_TRUE(l);
    EXPECT_EQ(l->tip.y, 45);
    EXPECT_EQ(l->direction, -1);
    EXPECT_EQ(l->box.origin.y, 11);
    EXPECT_EQ(l->box.origin.y + l->box.size.height, 33);
    EXPECT_EQ(l->textOrigin.y, 16);

    const Rect before = text.rect();
    text.setPt({300, 50});
    // A point outside the bounds gives no layout, and the rectangle stored by the last successful
    // one stays.
    EXPECT_FALSE(text.layoutInBounds(bounds));
    EXPECT_EQ(text.rect(), before);
}

TEST(PlotLabels, ExpectedSpace) {
    // Resetting the shared metrics keeps this test independent of whichever test ran before it.
    TWPlotLabel::resetMetricsWithFont(std::nullopt, 1.0);
    TWPlotLabel withText;
    withText.setText("abc");
    EXPECT_EQ(withText.rectForPlotBounds(Rect{{0, 0}, {200, 200}}), Rect{});
    TWPlotLabel bare;
    bare.setPt({100, 50});
    EXPECT_EQ(bare.rectForPlotBounds(Rect{{0, 0}, {200, 200}}), (Rect{{97, 55}, {6, 12}}));
    // Upwards the arrow would end at 55 + 12 = 67, above the limit of 60, so its space is mirrored
    // to 33 to 45.
    EXPECT_EQ(bare.rectForPlotBounds(Rect{{0, 0}, {200, 60}}), (Rect{{97, 33}, {6, 12}}));
}

TEST(PlotLabels, SortByYPutsTheLargestFirst) {
    std::vector<TWPlotLabel> labels(3);
    labels[0].setY(1);
    labels[1].setY(5);
    labels[2].setY(3);
    // compareByYValue() is negative when its own y is the larger, so the usual "less than zero"
    // predicate sorts in descending order. The stable sort leaves labels that compare equal in
    // their given order.
    std::stable_sort(labels.begin(), labels.end(),
                     [](const TWPlotLabel& a, const TWPlotLabel& b) { return a.compareByYValue(b) < 0; });
    EXPECT_EQ(labels[0].y(), 5);
    EXPECT_EQ(labels[1].y(), 3);
    EXPECT_EQ(labels[2].y(), 1);
    EXPECT_EQ(TWPlotLabel::outlineColorForTextColor(platform::Color::white()), platform::Color::black());
    EXPECT_EQ(TWPlotLabel::outlineColorForTextColor(platform::Color::black()), platform::Color::white());
}
