/*
 * Checks the import of XRDML diffraction files, from the choice of importer to the points, titles
 * and messages that come out. Fixture files on disk go through VLFileImporter::importerForURL,
 * while small XML texts put together by scan, axis and file are handed to VLXRDMLFileImporter as
 * bytes. Results are read back through pointsOf. Messages arrive by three separate routes, the
 * console lines in console_, the log and the alerts, and the loops empty what they compare before
 * each import because the lines would otherwise pile up from case to case.
 */
#include "formats/ImporterTestSupport.h"
#include "formats/VLXRDMLFileImporter.h"
#include "pattern/VLObservedPattern.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

// Ends in a slash, so a bare file name can be appended to it.
const std::string kData = std::string(VELMORA_TEST_DATA_DIR) + "/xrdml/";

class XRDMLTest : public velmora::test::ImporterConsoleTest {};

// Gives a copy of the points of the single observed pattern. No pattern, more than one, another
// pattern class or missing points all give an empty list, so a caller must compare the size before
// it indexes; a wrong import then fails that comparison instead of reading past the end.
std::vector<platform::Point> pointsOf(const VLFileImporter& importer) {
    auto patterns = importer.patterns();
    if (!patterns || patterns->size() != 1) return {};
    auto* p = dynamic_cast<VLObservedPattern*>(patterns->front().get());
    return p && p->points() ? *p->points() : std::vector<platform::Point>{};
}

// x and y of the fixtures as an independent XML parse gives them
// (xml.etree, tools/make_import_fixtures.py --check).
struct Reference {
    const char* file;
    const char* title;
    std::vector<platform::Point> points;
};
// The intensities are whole numbers that a double holds exactly, which lets the test compare them
// without a tolerance. In the attenuated scans the fourth value is 1877 · 188 = 352876, so a
// factor that is skipped or applied twice shows at once.
const Reference kReferences[] = {
    {"ascending.xrdml",
     "Quarz–Probe é",
     {{10, 12},
      {11, 15},
      {12, 19},
      {13, 30},
      {14, 250},
      {15, 1200},
      {16, 240},
      {17, 31},
      {18, 18},
      {19, 16},
      {20, 13}}},
    {"descending.xrdml", "descending", {{20, 13}, {22.5, 11}, {25, 9}, {27.5, 7}, {30, 5}}},
    // Each value times its beam attenuation factor (the fourth was measured through a factor of 188).
    {"attenuated.xrdml",
     "Attenuated",
     {{28.0, 120}, {28.1, 2300}, {28.2, 14000}, {28.3, 352876}, {28.4, 13900}, {28.5, 2100}, {28.6, 110}}},
    // Listed 2θ positions, whatever the range of ω beside them.
    {"listed.xrdml", "listed", {{66.0, 15}, {66.5, 40}, {67.5, 900}, {68.0, 35}, {70.0, 12}}},
    // Cut short inside its second scan: the first scan, complete, is read.
    {"truncated.xrdml",
     "Cut short",
     {{28.0, 120}, {28.1, 2300}, {28.2, 14000}, {28.3, 352876}, {28.4, 13900}, {28.5, 2100}, {28.6, 110}}},
};

// The 2θ axis gives x though Omega comes first, intensities over three lines
// are read whole, a scan recorded downwards gives ascending x, the second scan
// is not read and the sample's name (UTF-8) titles the pattern.
TEST_F(XRDMLTest, FixturesAgreeWithAnIndependentParse) {
    for (const Reference& r : kReferences) {
        // The same assertions run for each fixture, so a failure would not tell which file it came
        // from without this trace.
        SCOPED_TRACE(r.file);
        // Asking for an importer by path, rather than constructing one, puts the choice of the
        // class under test too; the check of the kind below depends on it.
        auto importer = VLFileImporter::importerForURL(kData + r.file);
        ASSERT_TRUE(importer);
        EXPECT_EQ(importer->kind(), VLFileImporter::Kind::XRDML);
        // Has to succeed before the next line, which takes the front of the pattern list.
        ASSERT_TRUE(importer->importData());
        auto* pattern = dynamic_cast<VLObservedPattern*>(importer->patterns()->front().get());
        EXPECT_EQ(pattern->title(), r.title);
        EXPECT_TRUE(pattern->visible());
        EXPECT_TRUE(pattern->selected());
        const auto points = pointsOf(*importer);
        ASSERT_EQ(points.size(), r.points.size());
        for (std::size_t k = 0; k < points.size(); ++k) {
            // Positions may carry rounding from the step between start and end, hence the small
            // tolerance; intensities must match exactly.
            EXPECT_NEAR(points[k].x, r.points[k].x, 1e-12) << k;
            EXPECT_EQ(points[k].y, r.points[k].y) << k;
        }
    }
    // Stands after the loop and nothing clears console_ in between, so one check covers all the
    // fixtures: even the truncated file, which is read in part, prints nothing here.
    EXPECT_TRUE(console_.empty());
}

// What the log says of a file read: further scans left out, a text that ends
// early; and a scan of another axis than 2θ is refused by name.
TEST_F(XRDMLTest, FilesSayWhatIsLeftOutAndWhatCannotBeRead) {
    const struct {
        const char* file;
        bool read;
        // Compared as a whole and in order: for the truncated file the early end is logged before
        // the count of scans left out. An empty list demands silence, so a refusal belongs on the
        // console and not in the log.
        std::vector<std::string> log;
        // Null means that the console must stay empty.
        const char* console;
    } cases[] = {
        {"ascending.xrdml", true, {"\"ascending\" holds 2 scans; one is read and 1 is left out"}, nullptr},
        {"truncated.xrdml",
         true,
         {"\"truncated\" ends early, inside <intensities>; its complete scans are read",
          "\"truncated\" holds 2 scans; one is read and 1 is left out"},
         nullptr},
        {"attenuated.xrdml", true, {}, nullptr},
        {"omega_scan.xrdml",
         false,
         {},
         "No data points read from file \"omega_scan\": its scan moves Omega, not 2\u03b8, and gives no "
         "2\u03b8 "
         "positions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Cleared before the importer is made, so that lines written while the file is opened
        // count as well.
        velmora::test::clearLog();
        console_.clear();
        auto importer = VLFileImporter::importerForURL(kData + c.file);
        ASSERT_TRUE(importer);
        EXPECT_EQ(importer->importData(), c.read);
        EXPECT_EQ(velmora::test::logTexts(), c.log);
        if (c.console) {
            EXPECT_EQ(console_, std::vector<std::string>{c.console});
        } else {
            EXPECT_TRUE(console_.empty());
        }
    }
}

// Both strings go into the data points unchanged and in this order. A case that needs factors
// after the counts, or values with no positions before them, gets that by what it passes in.
std::string scan(const std::string& positions, const std::string& values) {
    return "<scan><dataPoints>" + positions + values + "</dataPoints></scan>";
}
// Describes a range by its two ends only; listed and common positions are written out in the
// cases. The line breaks put white space between the elements, which the reader has to pass over.
std::string axis(const char* name, const char* start, const char* end) {
    return std::string("<positions axis=\"") + name + "\" unit=\"deg\">\n<startPosition>" + start +
           "</startPosition>\n<endPosition>" + end + "</endPosition>\n</positions>\n";
}
std::string file(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<xrdMeasurements>" + body + "</xrdMeasurements>";
}

// Each case holds one rule on a minimal text. A scan without 2θ positions does not end the search:
// with Omega from 5 to 6 first and 2theta from 10 to 11 next, the points are (10, 3) and (11, 4),
// and the refusal is printed only when no later scan can be read. Factors multiply value by value
// wherever they stand, so counts 3 4 with factors 2 10.5 give 6 and 42.
TEST_F(XRDMLTest, ElementRules) {
    // The plain line for a file with nothing to plot, such as one with no scan, no values or a
    // start equal to its end. The other prefix is followed by the reason why existing data were
    // turned down.
    const std::string none = "No data points found in file \"t\"";
    const std::string refused = "No data points read from file \"t\": ";
    struct Case {
        const char* what;
        std::string text;
        // Looked at only after a successful import, so the refused cases leave it empty. A "t"
        // here is the file name, used when the sample has no name or a blank one.
        std::string title;
        std::vector<platform::Point> points; // none: no pattern
        // May be left out: on a case without points an empty string stands for the plain "No data
        // points found" line.
        std::string console = {};            // the console line of a file without a pattern
    } cases[] = {
        {"one value at the start",
         file(scan(axis("2Theta", "10", "20"), "<intensities>7</intensities>")),
         "t",
         {{10, 7}}},
        {"counts without intensities",
         file(scan(axis("2Theta", "1", "2"), "<counts unit=\"counts\">3 4</counts>")),
         "t",
         {{1, 3}, {2, 4}}},
        {"values before the positions: the next scan",
         file(scan("", "<intensities>1 2</intensities>") +
              scan(axis("2Theta", "5", "6"), "<counts>8 9</counts>")),
         "t",
         {{5, 8}, {6, 9}}},
        {"no 2θ axis: refused",
         file(scan(axis("Omega", "1", "3") + axis("Chi", "7", "9"), "<counts>1 2 3</counts>")),
         "",
         {},
         refused + "its scan moves Omega, not 2\u03b8, and gives no 2\u03b8 positions"},
        {"2θ fixed, ω listed: refused",
         file(scan("<positions axis=\"2Theta\"><commonPosition>40</commonPosition></positions>"
                   "<positions axis=\"Omega\"><listPositions>1 2</listPositions></positions>",
                   "<counts>1 2</counts>")),
         "",
         {},
         refused + "its scan moves Omega, not 2\u03b8, and gives no 2\u03b8 positions"},
        {"no positions at all",
         file(scan("", "<counts>1 2</counts>")),
         "",
         {},
         refused + "its scan gives no 2\u03b8 positions"},
        {"the coupled 2θ-ω axis",
         file(scan(axis("Omega", "5", "6") + axis("2Theta-Omega", "10", "12"), "<counts>1 2 3</counts>")),
         "t",
         {{10, 1}, {11, 2}, {12, 3}}},
        {"an omega scan before a 2θ scan",
         file(scan(axis("Omega", "5", "6"), "<counts>1 2</counts>") +
              scan(axis("2theta", "10", "11"), "<counts>3 4</counts>")),
         "t",
         {{10, 3}, {11, 4}}},
        {"listed positions out of order",
         file(scan("<positions axis=\"2Theta\"><listPositions>3 1 2</listPositions></positions>",
                   "<intensities>30 10 20</intensities>")),
         "t",
         {{1, 10}, {2, 20}, {3, 30}}},
        {"fewer listed positions than values",
         file(scan("<positions axis=\"2Theta\"><listPositions>1 2</listPositions></positions>",
                   "<intensities>1 2 3</intensities>")),
         "",
         {},
         refused + "its scan lists 2 2\u03b8 positions for 3 values"},
        {"a listed position that is no number",
         file(scan("<positions axis=\"2Theta\"><listPositions>1 x</listPositions></positions>",
                   "<intensities>1 2</intensities>")),
         "",
         {},
         refused + "a listed 2\u03b8 position is no number"},
        {"attenuation factors after the counts",
         file(scan(axis("2Theta", "1", "2"),
                   "<counts>3 4</counts><beamAttenuationFactors>2 10.5</beamAttenuationFactors>")),
         "t",
         {{1, 6}, {2, 42}}},
        {"fewer attenuation factors than values",
         file(scan(axis("2Theta", "1", "3"),
                   "<beamAttenuationFactors>1 2</beamAttenuationFactors><counts>3 4 5</counts>")),
         "",
         {},
         refused + "its scan gives 2 beam attenuation factors for 3 values"},
        {"an attenuation factor of 0",
         file(scan(axis("2Theta", "1", "2"),
                   "<beamAttenuationFactors>0 1</beamAttenuationFactors><counts>3 4</counts>")),
         "",
         {},
         refused + "a beam attenuation factor is not above 0"},
        {"name outside the sample",
         file("<name>Not this</name><sample><id>1</id><name>Si &amp; Ge</name></sample>" +
              scan(axis("2Theta", "1", "2"), "<counts>1 2</counts>")),
         "Si & Ge",
         {{1, 1}, {2, 2}}},
        {"Latin-1 text",
         file("<sample><name>Gr\xFCnerit</name></sample>" +
              scan(axis("2Theta", "1", "2"), "<counts>1 2</counts>")),
         "Grünerit",
         {{1, 1}, {2, 2}}},
        {"empty sample name",
         file("<sample><name> </name></sample>" + scan(axis("2Theta", "1", "2"), "<counts>1 2</counts>")),
         "t",
         {{1, 1}, {2, 2}}},
        {"namespace prefixes and comments",
         "<x:xrdMeasurements xmlns:x=\"u\"><!-- <scan> --><x:scan><x:dataPoints><x:positions axis='2Theta'>"
         "<x:startPosition>2</x:startPosition><x:endPosition>4</x:endPosition></x:positions>"
         "<x:intensities>5 6 7</x:intensities></x:dataPoints></x:scan></x:xrdMeasurements>",
         "t",
         {{2, 5}, {3, 6}, {4, 7}}},
        {"start equal to end", file(scan(axis("2Theta", "10", "10"), "<counts>1 2</counts>")), "", {}},
        {"no values", file(scan(axis("2Theta", "10", "20"), "<counts> </counts>")), "", {}},
        {"no scan", file("<sample><name>S</name></sample>"), "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        console_.clear();
        VLXRDMLFileImporter importer(platform::Bytes(c.text.begin(), c.text.end()));
        // Bytes carry no name of their own. It must be set before the import, since both the
        // fallback title and the console lines use it.
        importer.setFilename("t");
        const bool ok = importer.importData();
        // Success is expected exactly when the case lists points. A mismatch does not stop the
        // test, so the checks below still run and show the console line or the points that came
        // out instead.
        EXPECT_EQ(ok, !c.points.empty());
        if (!ok) {
            EXPECT_EQ(console_, std::vector<std::string>{c.console.empty() ? none : c.console});
            continue;
        }
        EXPECT_EQ(importer.patterns()->front()->title(), c.title);
        const auto points = pointsOf(importer);
        // Guards the indexing below; when it fails, the whole test ends and the remaining cases
        // are not run.
        ASSERT_EQ(points.size(), c.points.size());
        for (std::size_t k = 0; k < points.size(); ++k) {
            EXPECT_DOUBLE_EQ(points[k].x, c.points[k].x);
            EXPECT_EQ(points[k].y, c.points[k].y);
        }
    }
}

// Spread over 10..20 with 11 values the points lie on whole numbers, the last exactly on the end.
TEST_F(XRDMLTest, ValuesAreSpreadEvenly) {
    // Eleven values have ten gaps, so the step is (20 − 10) / 10 = 1.
    auto points = VLXRDMLFileImporter::dataPointsFromString("0 1 2 3 4 5 6 7 8 9 10", 10.0, 20.0);
    ASSERT_TRUE(points);
    ASSERT_EQ(points->size(), 11u);
    for (std::size_t k = 0; k < 11; ++k) EXPECT_DOUBLE_EQ((*points)[k].x, 10.0 + static_cast<double>(k));
    // Compared without tolerance, unlike the points in between: the last position must be the
    // given end itself, not a sum of steps that may miss it by a rounding error.
    EXPECT_EQ(points->back().x, 20.0);
    // A piece that is no number reads 0; the order of the values is kept for a falling scan.
    points = VLXRDMLFileImporter::dataPointsFromString("4\tx\n6", 3.0, 1.0);
    // Tab and line break both separate values, and the unreadable piece keeps its place, so the
    // positions are 3, 2 and 1. Turning a falling scan into ascending order, as an import does, is
    // not the work of this function.
    ASSERT_EQ(points->size(), 3u);
    EXPECT_EQ((*points)[1].y, 0.0);
    EXPECT_EQ((*points)[2].x, 1.0);
    // Without values there is no result at all, rather than an empty list.
    EXPECT_FALSE(VLXRDMLFileImporter::dataPointsFromString("", 1.0, 2.0));
    // A range of no width is refused as well, since its two values would fall on one position.
    EXPECT_FALSE(VLXRDMLFileImporter::dataPointsFromString("1 2", 1.0, 1.0));
}

TEST_F(XRDMLTest, TextThatIsNoXMLIsReported) {
    // The length is given because the text holds a zero byte: built from the pointer alone, the
    // string would stop there and be "<a>", which is merely an unfinished XML text.
    const std::string binary("<a>\0</a>", 8);
    VLXRDMLFileImporter importer(platform::Bytes(binary.begin(), binary.end()));
    EXPECT_FALSE(importer.importData());
    auto alerts = velmora::test::headlessBackend().alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Unable to read file!");
    EXPECT_EQ(*alerts[0].info,
              "This file does not appear to contain any readable data. (Velmora expects plain text, in UTF-8 "
              "or Latin-1.)");
    // The alert counted above has to be gone before the second import, whose check expects an
    // empty list.
    velmora::test::clearLog();
    VLXRDMLFileImporter quiet(platform::Bytes(binary.begin(), binary.end()));
    // Silences the alert only; the import must still return false.
    quiet.setShowErrors(false);
    EXPECT_FALSE(quiet.importData());
    EXPECT_TRUE(velmora::test::headlessBackend().alerts().empty());

    // These texts are readable but badly formed, and are reported on the console with a reason. In
    // the first one </a> arrives while <b> is the innermost open element, so it matches nothing
    // that it could close.
    struct Case {
        const char* text;
        const char* reason;
    } cases[] = {
        {"<a><b>1</a>", "</a> closes no open element"},   {"<a><b>", "the text ends inside <b>"},
        {"<a></a><b></b>", "more than one root element"}, {"<a><!-- x", "inside a comment"},
        {"plain text", "holds no XML element"},
    };
    for (const Case& c : cases) {
        console_.clear();
        const std::string text = c.text;
        VLXRDMLFileImporter broken(platform::Bytes(text.begin(), text.end()));
        EXPECT_FALSE(broken.importData());
        // Must hold before the line is indexed, and also shows that one fault gives one message.
        ASSERT_EQ(console_.size(), 1u);
        // Searches for the reason within the line, so the wording around it is not fixed by this
        // test.
        EXPECT_NE(console_[0].find(c.reason), std::string::npos) << console_[0];
    }
}

} // namespace
