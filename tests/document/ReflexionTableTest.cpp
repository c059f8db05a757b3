// The reflexions pane's rules: the rows of a list, the reading of typed
// Miller indices, the search of the displayed rows and the table's text file.
#include "document/ReflexionTable.h"

#include "crystal/VLReflexion.h"
#include "platform/Files.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Kind = velmora::MillerIndexText::Kind;

// Three whole numbers are used where the text holds them, a minus sign also starting a new one:
// "1-1-1" is 1, -1, -1. Otherwise each index is a single digit with an optional sign: "1-20" holds
// only the numbers 1 and -20, so it reads as 1, -2, 0. A value too large for an index makes the
// text invalid.
TEST(ReflexionTableTest, MillerIndexTexts) {
    struct Case {
        const char* text;
        Kind kind;
        int h, k, l;
    } cases[] = {
        {"", Kind::Empty, 0, 0, 0},
        {"1 1 1", Kind::Indices, 1, 1, 1},
        {" 1 1 1", Kind::Indices, 1, 1, 1},
        {"-1-1-1", Kind::Indices, -1, -1, -1},
        {"1-1-1", Kind::Indices, 1, -1, -1},
        {"1 2 3 and more", Kind::Indices, 1, 2, 3},
        {"10 0 -12", Kind::Indices, 10, 0, -12},
        {"111", Kind::Indices, 1, 1, 1},
        {"110", Kind::Indices, 1, 1, 0},
        {"1-20", Kind::Indices, 1, -2, 0},
        {"1234", Kind::Indices, 1, 2, 3},    // digits after the third are ignored
        {"12", Kind::Invalid, 0, 0, 0},      // two characters
        {"1 2", Kind::Invalid, 0, 0, 0},     // three characters, not all digits
        {"1-2", Kind::Invalid, 0, 0, 0},
        {"12a4", Kind::Invalid, 0, 0, 0},
        {"1--2", Kind::Invalid, 0, 0, 0},    // two digits: an index would have no value
        {"----", Kind::Invalid, 0, 0, 0},
        {"99999999999 1 1", Kind::Invalid, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const velmora::MillerIndexText read = velmora::readMillerIndices(c.text);
        EXPECT_EQ(read.kind, c.kind) << '"' << c.text << '"';
        // The indices mean something only for this kind; the zeros in the other cases just fill
        // the table and are not compared.
        if (c.kind != Kind::Indices) continue;
        EXPECT_EQ(read.hkl.h, c.h) << c.text;
        EXPECT_EQ(read.hkl.k, c.k) << c.text;
        EXPECT_EQ(read.hkl.l, c.l) << c.text;
    }
}

TEST(ReflexionTableTest, TheFirstDisplayedRowOfAnyPlaneWins) {
    const std::vector<IntVectorRec> rows = {{{2, 0, 0}}, {{-1, 1, 1}}, {{1, 1, 1}}};
    // The rows are scanned in order; each row tries every plane.
    const std::vector<IntVectorRec> planes = {{{1, 1, 1}}, {{-1, 1, 1}}};
    // Row 1 matches the second plane, while the first plane would match only row 2. Trying the
    // planes one after another over all rows would give 2, so the expected 1 pins the order of the
    // two loops.
    EXPECT_EQ(velmora::findRowWithPlanes(rows, planes), 1u);
    const std::vector<IntVectorRec> exact = {{{1, 1, 1}}};
    EXPECT_EQ(velmora::findRowWithPlanes(rows, exact), 2u);
    const std::vector<IntVectorRec> absent = {{{0, 1, 0}}};
    EXPECT_FALSE(velmora::findRowWithPlanes(rows, absent));
}

TEST(ReflexionTableTest, RowsCopyTheReflexions) {
    // The values differ from field to field, so a field copied into the wrong column shows up.
    VLReflexion r;
    r.h = 2;
    r.k = -1;
    r.l = 3;
    r.dSpacing = 1.25;
    r.twoTheta = 75.5;
    r.fReal = 3.0;
    r.fImag = -4.0;
    r.intensity = 10.0;
    r.relativeIntensity = 0.5;
    r.multiplicity = 24;
    r.lorentzPol = 2.5;
    const std::vector<velmora::ReflexionRow> rows = velmora::reflexionRows({r});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].h, 2);
    EXPECT_EQ(rows[0].k, -1);
    EXPECT_EQ(rows[0].l, 3);
    EXPECT_DOUBLE_EQ(rows[0].structureFactor, 5.0); // |3 − 4i|
    EXPECT_EQ(rows[0].nValue, 14);                  // 4 + 1 + 9
    EXPECT_EQ(rows[0].multiplicity, 24);
    // The row's x is the position on the plot axis, here the 2θ value set above.
    EXPECT_DOUBLE_EQ(rows[0].x, 75.5);
}

// Both the text test and the saving test use these rows. The first has plain values; the second
// has a negative and a two-digit index, an angle of three digits before the point and an intensity
// with a negative exponent. The N values are set by hand to agree with the indices: 3 for 1 1 1,
// and 4 + 0 + 100 = 104 for -2 0 10.
std::vector<velmora::ReflexionRow> twoRows() {
    velmora::ReflexionRow a;
    a.h = a.k = a.l = 1;
    a.dSpacing = 3.25629;
    a.x = 27.3715;
    a.intensity = 1234.5;
    a.relativeIntensity = 1.0;
    a.multiplicity = 8;
    a.nValue = 3;
    a.lorentzPol = 33.123;
    velmora::ReflexionRow b;
    b.h = -2;
    b.k = 0;
    b.l = 10;
    b.dSpacing = 1.0;
    b.x = 140.0;
    b.intensity = 0.000123;
    b.relativeIntensity = 0.055;
    b.multiplicity = 24;
    b.nValue = 104;
    b.lorentzPol = 1.5;
    return {a, b};
}

TEST(ReflexionTableTest, TextFileOfTwoRows) {
    const std::string text = velmora::reflexionTableText(twoRows());
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], std::string(72, '*'));
    EXPECT_EQ(lines[1].size(), 72u);
    EXPECT_NE(lines[1].find("Velmora"), std::string::npos);
    EXPECT_EQ(lines[2].size(), 72u);
    EXPECT_EQ(lines[3], std::string(72, '*'));
    EXPECT_EQ(lines[4], "This file looks best in a non-proportional font, e.g., Courier");
    EXPECT_EQ(lines[5], "");
    // Each header word ends where its column ends.
    const std::string& header = lines[6];
    ASSERT_EQ(header.size(), 73u);
    std::vector<std::size_t> ends;
    // A word ends at a character followed by a blank or by the end of the line. Storing i + 1
    // gives the column counted from one, so the last end equals the header's length of 73.
    for (std::size_t i = 0; i < header.size(); ++i)
        if (header[i] != ' ' && (i + 1 == header.size() || header[i + 1] == ' ')) ends.push_back(i + 1);
    EXPECT_EQ(ends, (std::vector<std::size_t>{3, 7, 11, 20, 31, 45, 53, 57, 63, 73}));
    EXPECT_EQ(lines[7], "");
    // Written out by hand from the C formats.
    EXPECT_EQ(lines[8], "  1   1   1   3.25629   27.3715   1.23450e+03  100.0%   8     3    33.123");
    // The relative intensity is kept as a fraction and printed as a percentage: 0.055 becomes
    // 5.5%. The minus sign uses up one of the padding blanks, so the columns stay in line with the
    // row above.
    EXPECT_EQ(lines[9], " -2   0  10   1.00000  140.0000   1.23000e-04    5.5%  24   104     1.500");
}

TEST(ReflexionTableTest, SavingReportsEveryFailure) {
    velmora::test::ScratchDir dir("reflexion-table");
    std::string message;
    // This path could be written, so the failure comes from the empty list alone.
    EXPECT_FALSE(velmora::saveReflexionTable({}, dir.path() + "/none.txt", &message));
    EXPECT_EQ(message, "No data to export");
    const std::vector<velmora::ReflexionRow> rows = twoRows();
    // The folders on the way do not exist. Saving does not create them but fails, and the message
    // names the full path.
    const std::string missing = dir.path() + "/no/such/folder/table.txt";
    EXPECT_FALSE(velmora::saveReflexionTable(rows, missing, &message));
    EXPECT_EQ(message, "Error opening file with path " + missing);
    // A folder in the file's place: nothing is written, and that is said.
    std::filesystem::create_directories(dir.path() + "/taken");
    EXPECT_FALSE(velmora::saveReflexionTable(rows, dir.path() + "/taken", &message));
    EXPECT_EQ(message, "Error opening file with path " + dir.path() + "/taken");
    const std::string path = dir.path() + "/table.txt";
    ASSERT_TRUE(velmora::saveReflexionTable(rows, path, &message));
    // A file that cannot be read counts as empty text here, which cannot equal the table, so a
    // failed read fails the test too.
    EXPECT_EQ(platform::readTextFile(path).value_or(""), velmora::reflexionTableText(rows));
}

} // namespace
