#include "pattern/VLPeakPosition.h"
#include "pattern/VLPoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

TEST(VLPoint, ArchiveAndPasteboardKeepTheValueExactly) {
    VLPoint p(0.1, 123456.789012345);
    auto back = platform::KeyedUnarchiver::unarchivedObject<VLPoint>(platform::KeyedArchiver::archivedData(p),
                                                                     {VLPoint::archiveClass()});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->x(), 0.1); // not the nearest single-precision value
    EXPECT_EQ(back->y(), 123456.789012345);

    platform::Pasteboard board;
    p.writeToPasteboard(board);
    p.setX(5.0); // the pasteboard holds the point as it was written
    EXPECT_EQ(board.types(), VLPoint::writableTypes());
    auto pasted = VLPoint::readFromPasteboard(board);
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->x(), 0.1);
    platform::Pasteboard empty;
    EXPECT_EQ(VLPoint::readFromPasteboard(empty), nullptr);
}

TEST(VLPoint, TableEditingSortingAndText) {
    VLPoint p(3.0, 1.0);
    int changes = 0;
    const char context = 0;
    auto token = p.addPropertyObserver({"x"}, &context, [&](const platform::PropertyChange&) { ++changes; });
    EXPECT_TRUE(p.setNilValueForKey("x"));
    EXPECT_EQ(p.x(), 0.0);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(p.setNilValueForKey("y"));
    EXPECT_EQ(p.y(), 0.0);
    EXPECT_FALSE(p.setNilValueForKey("z"));

    std::vector<std::shared_ptr<VLPoint>> rows{
        std::make_shared<VLPoint>(3, 1), std::make_shared<VLPoint>(1, 2), std::make_shared<VLPoint>(2, 0)};
    std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a->compareByX(b.get()) < 0; });
    EXPECT_EQ(rows[0]->x(), 1.0);
    EXPECT_EQ(rows[1]->x(), 2.0);
    EXPECT_EQ(rows[2]->x(), 3.0);
    EXPECT_EQ(rows[0]->compareByX(rows[0].get()), 0);
    EXPECT_EQ(rows[0]->compareByX(nullptr), 1);
    EXPECT_EQ(VLPoint(1.5, -2.25).description(), "{1.5000, -2.2500}");
    EXPECT_EQ(VLPoint().description(), "{0.0000, 0.0000}");
}

TEST(VLPeakPosition, LabelsChooseTheirPrecisionBySize) {
    struct Case {
        double d, x, rel;
        const char *dText, *xText, *relText;
    };
    const Case cases[] = {
        {1.0, 1.0, 0.095, "1.0000 Å", "1.000<XAxisUnits>", "9.5%"},
        {10.0, 0.5, 0.1, "10.00 Å", "0.5000<XAxisUnits>", "10%"},
        {2.34567, 45.678, 0.4567, "2.346 Å", "45.68<XAxisUnits>", "46%"},
        {150.0, 100.0, 1.0, "150.0 Å", "100.0<XAxisUnits>", "100%"},
        {0.8, 9.9999, 0.0, "0.8000 Å", "10.000<XAxisUnits>", "0.0%"},
    };
    for (const Case& c : cases) {
        VLPeakPosition p;
        p.setDSpacing(c.d);
        p.setX(c.x);
        p.setRelativeIntensity(c.rel);
        EXPECT_EQ(p.labelWithDSpacing(), c.dText);
        EXPECT_EQ(p.labelWithTwoTheta(), c.xText);
        EXPECT_EQ(p.labelWithRelativeIntensity(), c.relText);
    }
}

TEST(VLPeakPosition, SortsCopiesAndArchives) {
    std::vector<std::shared_ptr<VLPeakPosition>> peaks;
    for (double r : {0.2, 1.0, 0.5}) {
        auto p = std::make_shared<VLPeakPosition>();
        EXPECT_TRUE(p->include());
        p->setRelativeIntensity(r);
        p->setDSpacing(10.0 * r);
        peaks.push_back(p);
    }
    std::sort(peaks.begin(), peaks.end(),
              [](auto& a, auto& b) { return a->compareByRelativeIntensity(b.get()) < 0; });
    EXPECT_EQ(peaks[0]->relativeIntensity(), 1.0);
    EXPECT_EQ(peaks[1]->relativeIntensity(), 0.5);
    EXPECT_EQ(peaks[2]->relativeIntensity(), 0.2);
    EXPECT_EQ(peaks[2]->compareByDSpacing(peaks[0].get()), 1); // the larger d first
    EXPECT_EQ(peaks[0]->compareByDSpacing(nullptr), 1);

    VLPeakPosition p;
    p.setX(28.4426);
    p.setY(1234.5);
    p.setDSpacing(3.1356);
    p.setRelativeIntensity(0.876);
    p.setInclude(false);
    EXPECT_EQ(p.description(),
              "x = 28.443; y = 1234.500; d-Spacing = 3.136 A; relative intensity = 87.6%; include = 0");
    auto copy = p.copy();
    EXPECT_EQ(copy->description(), p.description());
    auto back = platform::KeyedUnarchiver::unarchivedObject<VLPeakPosition>(
        platform::KeyedArchiver::archivedData(p), {VLPeakPosition::archiveClass()});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->description(), p.description());
    EXPECT_EQ(back->x(), 28.4426);

    // Missing keys read as 0 and NO.
    struct Empty : platform::Archivable {
        std::string archiveClassName() const override { return VLPeakPosition::kClassName; }
        void encodeWithCoder(platform::KeyedArchiver&) const override {}
    };
    auto blank = platform::KeyedUnarchiver::unarchivedObject<VLPeakPosition>(
        platform::KeyedArchiver::archivedData(Empty{}), {VLPeakPosition::archiveClass()});
    ASSERT_TRUE(blank);
    EXPECT_FALSE(blank->include());
    EXPECT_EQ(blank->dSpacing(), 0.0);
}
