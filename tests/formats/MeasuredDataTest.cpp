#include "formats/ImporterTestSupport.h"
#include "formats/MeasuredDataText.h"
#include "formats/VLASCFileImporter.h"
#include "formats/VLObservedFileImporter.h"
#include "pattern/VLObservedPattern.h"
#include "support/ScratchDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

using velmora::MeasuredPoint;
using Points = std::vector<MeasuredPoint>;

const std::string kData = std::string(VELMORA_TEST_DATA_DIR) + "/measured/";

class MeasuredDataTest : public velmora::test::ImporterConsoleTest {};

// The files of tests/data/measured as numpy.loadtxt (comments "#", "!", "/";
// CSV with delimiter "," after its heading; rows sorted by x) and xylib's
// text and CSV readers (xyconv, rows in file order) read them: both agree.
TEST_F(MeasuredDataTest, FilesReadAsNumpyAndXylibReadThem) {
    struct Case {
        const char* file;
        Points points;
    };
    const Case cases[] = {
        {"scan.xye", {{10.0, 100.0, 10.0}, {10.02, 121.5, 11.02}, {10.04, 144.0, 12.0}, {10.06, 169.0, 13.0}}},
        {"scan.csv", {{20.5, 250.0, 0}, {20.6, 260.25, 0}, {20.7, 270.0, 0}}},
        {"descending.dat", {{29.8, 2.5, 0}, {30.0, 3.0, 0}, {30.2, 4.0, 0}, {30.4, 5.0, 0}}},
    };
    for (const Case& c : cases) {
        auto importer = std::dynamic_pointer_cast<VLObservedFileImporter>(VLFileImporter::importerForURL(kData + c.file));
        ASSERT_TRUE(importer) << c.file;
        ASSERT_TRUE(importer->importData()) << c.file;
        EXPECT_EQ(importer->measuredPoints(), c.points) << c.file;
        // One measured pattern of the points, titled after the file.
        const auto patterns = importer->patterns();
        ASSERT_TRUE(patterns && patterns->size() == 1u);
        auto* pattern = dynamic_cast<VLObservedPattern*>(patterns->front().get());
        ASSERT_TRUE(pattern);
        EXPECT_EQ(pattern->title(), std::string(c.file).substr(0, std::string(c.file).find('.')));
        EXPECT_TRUE(pattern->visible());
        EXPECT_TRUE(pattern->selected());
        ASSERT_TRUE(pattern->points());
        ASSERT_EQ(pattern->points()->size(), c.points.size());
        for (std::size_t k = 0; k < c.points.size(); ++k) {
            EXPECT_EQ((*pattern->points())[k].x, c.points[k].x);
            EXPECT_EQ((*pattern->points())[k].y, c.points[k].y);
        }
    }
    EXPECT_TRUE(console_.empty());
}

TEST_F(MeasuredDataTest, TwoColumnLines) {
    // A comma stops the scan of a txt line; in CSV it separates.
    EXPECT_EQ(velmora::twoColumnPointsFromText("10.5,250\n", true), (Points{{10.5, 250, 0}}));
    EXPECT_TRUE(velmora::twoColumnPointsFromText("10.5,250\n", false).empty());
    // Comments after blanks, headings, single columns and trailing words.
    const Points p = velmora::twoColumnPointsFromText(
        "  ! comment 1 2\n\t/ 3 4\nangle counts\n7\n5 6 words\n1e1 -2.5E-1\r\n+3 .5\n", false);
    EXPECT_EQ(p, (Points{{3, 0.5, 0}, {5, 6, 0}, {10, -0.25, 0}}));
    // Numbers that are not finite give no point.
    EXPECT_TRUE(velmora::twoColumnPointsFromText("1 1e999\nnan 2\ninf 3\n", false).empty());
    // Equal x keep their order.
    EXPECT_EQ(velmora::twoColumnPointsFromText("2 1\n1 9\n2 0\n", false),
              (Points{{1, 9, 0}, {2, 1, 0}, {2, 0, 0}}));
}

// Files with decimal commas, as Python's csv module with delimiter ";" (or
// the tab) and "," read as "." gives them.
TEST_F(MeasuredDataTest, DecimalCommaFiles) {
    const struct {
        const char* file;
        Points points;
    } cases[] = {
        {"decimal_comma.csv",
         {{10, 120, 0},
          {10.5, 131.5, 0},
          {11, 150, 0},
          {11.5, 180.25, 0},
          {12, 1250, 0},
          {12.5, 3400.5, 0},
          {13, 1100, 0},
          {13.5, 240, 0},
          {14, 160.75, 0},
          {14.5, 130, 0}}},
        {"decimal_comma.txt", {{20.0, 100, 10}, {20.02, 121.5, 11.02}, {20.04, 144, 12}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        velmora::test::clearLog();
        auto importer =
            std::dynamic_pointer_cast<VLObservedFileImporter>(VLFileImporter::importerForURL(kData + c.file));
        ASSERT_TRUE(importer);
        ASSERT_TRUE(importer->importData());
        EXPECT_EQ(importer->measuredPoints(), c.points);
        EXPECT_TRUE(velmora::test::logTexts().empty());
    }
}

// The layout of the rows decides how a row is read; a row that cannot be
// read like the others is left out and the log says so, never read in part.
TEST_F(MeasuredDataTest, RowsAreReadLikeTheFilesOtherRows) {
    const std::string one =
        "Line 2 of \"t\" holds no two numbers read like the file's other lines and is left out";
    const struct {
        const char* what;
        const char* text;
        bool csv;
        Points points;
        std::vector<std::string> log;
    } cases[] = {
        {"semicolons and decimal commas in CSV", "1,3;2,9\n2;4\n", true, {{1.3, 2.9, 0}, {2, 4, 0}}, {}},
        {"semicolons and decimal commas in text",
         "x;y\n1,3 ; 2,9 ; 0,1\n2;4;\n",
         false,
         {{1.3, 2.9, 0.1}, {2, 4, 0}},
         {}},
        {"tabs and decimal commas", "1,3\t2,9\n2\t4\n", false, {{1.3, 2.9, 0}, {2, 4, 0}}, {}},
        {"tabs and decimal commas in CSV", "1,3\t2,9\t0,5\n", true, {{1.3, 2.9, 0.5}}, {}},
        {"blanks and decimal commas in text", "1,3 2,9\n2 4,5\n", false, {{1.3, 2.9, 0}, {2, 4.5, 0}}, {}},
        {"commas part CSV rows", "1.5,2.5\n3 , 4\n", true, {{1.5, 2.5, 0}, {3, 4, 0}}, {}},
        {"a heading that begins with a digit", "2Theta;Counts\n1,5;2\n", true, {{1.5, 2, 0}}, {}},
        {"a heading with a semicolon over rows of blanks",
         "2theta; counts\n10 120\n10.5 130,5\n",
         false,
         {{10, 120, 0}, {10.5, 130.5, 0}},
         {}},
        {"a row with a word for y", "1;2\n3;x\n5;6\n", true, {{1, 2, 0}, {5, 6, 0}}, {one}},
        {"a number followed by letters", "1 2\n3 4abc\n5 6 words\n", false, {{1, 2, 0}, {5, 6, 0}}, {one}},
        {"a point and a comma in one number", "1;2\n1,5.2;3\n", true, {{1, 2, 0}}, {one}},
        {"line numbers count CR LF once",
         "! c\r\n1;2\r\n\r\n3;x\r\n4\r\n",
         false,
         {{1, 2, 0}},
         {"2 lines of \"t\" hold no two numbers read like the file's other lines and are left out (the first "
          "is "
          "line 4)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        velmora::test::clearLog();
        const std::string text = c.text;
        VLObservedFileImporter importer(platform::Bytes(text.begin(), text.end()));
        importer.setFilename("t");
        importer.setIsCSVFile(c.csv);
        EXPECT_EQ(importer.importData(), !c.points.empty());
        EXPECT_EQ(importer.measuredPoints(), c.points);
        EXPECT_EQ(velmora::test::logTexts(), c.log);
    }
}

TEST_F(MeasuredDataTest, StepScanHeaderAndValues) {
    auto importer = std::dynamic_pointer_cast<VLASCFileImporter>(VLFileImporter::importerForURL(kData + "step.asc"));
    ASSERT_TRUE(importer);
    ASSERT_TRUE(importer->importData());
    EXPECT_EQ(importer->measuredPoints(), (Points{{10.0, 100, 0}, {10.5, 200, 0}, {11.0, 300, 0}}));
    ASSERT_TRUE(importer->patterns() && importer->patterns()->size() == 1u);
    EXPECT_EQ(importer->patterns()->front()->title(), "step");
    EXPECT_TRUE(dynamic_cast<VLObservedPattern*>(importer->patterns()->front().get()));

    struct Case {
        const char* text;
        Points points;
    };
    const Case cases[] = {
        // Numbers before all four keywords are passed over; values past the count are not read.
        {"1 2\n*START = 5\n*STOP = 6\n*STEP = 0.25\n*COUNT = 2\n7 8 9\n10\n", {{5, 7, 0}, {5.25, 8, 0}}},
        // *END ends the data before the count.
        {"*START 0\n*STOP 1\n*STEP 1\n*COUNT 5\n4\n*END\n5\n", {{0, 4, 0}}},
        // Blank-surrounded commas separate; a joined pair is one token of its first number.
        {"*START 0\n*STOP 1\n*STEP 1\n*COUNT 9\n1 , 2 = 3\n4,5 x\n",
         {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {3, 4, 0}, {4, 0, 0}}},
        // The step is 0.01 until given; a keyword without a value is passed over.
        {"*START 1\n*STOP\n*STEP\n*COUNT 2\n*STEP 0.5\n1 2\n", {{1, 1, 0}, {1.5, 2, 0}}},
    };
    for (const Case& c : cases) EXPECT_EQ(velmora::stepScanPointsFromText(c.text), c.points) << c.text;
    EXPECT_EQ(VLASCFileImporter::arrayFromString("a = b , c\td"), (std::vector<std::string>{"a", "b", "c", "d"}));
}

// The count holds within a line too; values past it are left out, and the
// reader says so.
TEST_F(MeasuredDataTest, StepScanKeepsToItsCount) {
    const std::string head = "*START 10\n*STOP 11\n*STEP 0.5\n*COUNT 3\n";
    const std::string past =
        "\"t\" holds more values than its count of 3; the values past the count are left out";
    std::string longLine;
    for (int k = 0; k < 100000; ++k) longLine += "5 ";
    const struct {
        const char* what;
        std::string text;
        Points points;
        std::vector<std::string> log;
    } cases[] = {
        {"one line of ten values",
         head + "1 2 3 4 5 6 7 8 9 10\n",
         {{10, 1, 0}, {10.5, 2, 0}, {11, 3, 0}},
         {past}},
        {"the count across lines", head + "1 2\n3 4\n", {{10, 1, 0}, {10.5, 2, 0}, {11, 3, 0}}, {past}},
        {"a line after the count", head + "1 2 3\n4\n", {{10, 1, 0}, {10.5, 2, 0}, {11, 3, 0}}, {past}},
        {"exactly the count", head + "1 2 3\n*END\n", {{10, 1, 0}, {10.5, 2, 0}, {11, 3, 0}}, {}},
        {"a hundred thousand values on a line",
         head + longLine,
         {{10, 5, 0}, {10.5, 5, 0}, {11, 5, 0}},
         {past}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        velmora::test::clearLog();
        VLASCFileImporter importer(platform::Bytes(c.text.begin(), c.text.end()));
        importer.setFilename("t");
        ASSERT_TRUE(importer.importData());
        EXPECT_EQ(importer.measuredPoints(), c.points);
        EXPECT_EQ(velmora::test::logTexts(), c.log);
    }
}

TEST_F(MeasuredDataTest, FilesWithoutPoints) {
    // An empty file: nothing said.
    VLObservedFileImporter empty(platform::Bytes{});
    EXPECT_FALSE(empty.importData());
    EXPECT_FALSE(empty.patterns());
    EXPECT_TRUE(console_.empty());
    EXPECT_TRUE(velmora::test::headlessBackend().alerts().empty());
    // Only comments: the console line.
    const std::string comments = "! one\n! two\n";
    VLObservedFileImporter onlyComments(platform::Bytes(comments.begin(), comments.end()));
    EXPECT_FALSE(onlyComments.importData());
    EXPECT_EQ(console_, std::vector<std::string>{"No data points found in file \"New Pattern\""});
    VLASCFileImporter asc(platform::Bytes(comments.begin(), comments.end()));
    EXPECT_FALSE(asc.importData());
    // Bytes that are no text: the alert, unless alerts are off.
    VLASCFileImporter binary(platform::Bytes{'1', 0, '2'});
    binary.setShowErrors(false);
    EXPECT_FALSE(binary.importData());
    EXPECT_TRUE(velmora::test::headlessBackend().alerts().empty());
    binary.setShowErrors(true);
    EXPECT_FALSE(binary.importData());
    ASSERT_EQ(velmora::test::headlessBackend().alerts().size(), 1u);
    EXPECT_EQ(velmora::test::headlessBackend().alerts()[0].message, "Unable to read file!");
    // Both readers take UTF-8 and Latin-1 text (see Latin1TextIsRead), and say so.
    EXPECT_EQ(*velmora::test::headlessBackend().alerts()[0].info,
              "This file does not appear to contain any readable data. (Velmora expects plain text, in UTF-8 "
              "or Latin-1.)");
}

// A diffractometer's plain two-column export saved as .ASC, without the
// step-scan header, reads as the same bytes read as an xy file, with a log
// line; files with a header, or whose rows are not all two numbers, read as
// before.
TEST_F(MeasuredDataTest, AscFileWithoutHeaderReadsAsTwoColumns) {
    const velmora::test::ScratchDir scratch("asc");
    const std::string columns = "10.0100 125\r\n10.0300 131\r\n10.0500 128.5\r\n10.0700 140\r\n";
    auto asc = VLFileImporter::importerForURL(scratch.file("scan.ASC", columns));
    ASSERT_TRUE(asc);
    ASSERT_EQ(asc->kind(), VLFileImporter::Kind::StepScanText);
    ASSERT_TRUE(asc->importData());
    const Points expected{{10.01, 125, 0}, {10.03, 131, 0}, {10.05, 128.5, 0}, {10.07, 140, 0}};
    EXPECT_EQ(std::dynamic_pointer_cast<VLASCFileImporter>(asc)->measuredPoints(), expected);
    ASSERT_TRUE(asc->patterns() && asc->patterns()->size() == 1u);
    EXPECT_EQ(asc->patterns()->front()->title(), "scan");
    EXPECT_EQ(velmora::test::logTexts(),
              std::vector<std::string>{"\"scan\" has no step-scan header; its 4 lines of two numbers are read as x and y"});
    auto xy = std::dynamic_pointer_cast<VLObservedFileImporter>(
        VLFileImporter::importerForURL(scratch.file("scan.xy", columns)));
    ASSERT_TRUE(xy && xy->importData());
    EXPECT_EQ(xy->measuredPoints(), expected) << "the same bytes as an xy file";

    struct Case {
        const char* what;
        std::string text;
        bool read;
        Points points;
    };
    const Case cases[] = {
        {"a comment and a heading before the rows", "! Cu\n2Theta Counts\n20 5\n20.5 6\n", true,
         {{20, 5, 0}, {20.5, 6, 0}}},
        {"a step-scan file", "*START 10\n*STOP 11\n*STEP 0.5\n*COUNT 3\n1 2 3\n", true,
         {{10, 1, 0}, {10.5, 2, 0}, {11, 3, 0}}},
        {"a header that is not whole", "*START 10\n20 5\n20.5 6\n", false, {}},
        {"intensities without their header", "100 120 130 90\n95 97 99 101\n", false, {}},
        {"one intensity a line", "100\n120\n130\n", false, {}},
        {"a row that is no two numbers", "20 5\n20.5 x6\n21 7\n", false, {}},
        {"a third column", "20 5 1\n20.5 6 1\n", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        velmora::test::clearLog();
        VLASCFileImporter importer(platform::Bytes(c.text.begin(), c.text.end()));
        EXPECT_EQ(importer.importData(), c.read);
        EXPECT_EQ(importer.measuredPoints(), c.points);
        const bool readAsColumns = velmora::test::logContains("has no step-scan header");
        EXPECT_EQ(readAsColumns, c.read && c.text[0] != '*');
    }
}

TEST_F(MeasuredDataTest, Latin1TextIsRead) {
    const std::string latin1 = "! 2\xB8 Cu K\xE1\n1 2\n";
    VLObservedFileImporter importer(platform::Bytes(latin1.begin(), latin1.end()));
    ASSERT_TRUE(importer.importData());
    EXPECT_EQ(importer.measuredPoints(), (Points{{1, 2, 0}}));
}

} // namespace
