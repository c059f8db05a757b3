// The CIF reader: scanner, numbers, markup, symbols, and crystals built from
// hand-written fixtures. Expected cells, sites, multiplicities and U values
// were checked against two independent CIF readers at development time.
#include "core/SpacegroupTables.h"
#include "crystal/TWAnisotropicThermalEllipsoid.h"
#include "crystal/VLReflexion.h"
#include "formats/ImporterTestSupport.h"
#include "formats/StructureTextWriters.h"
#include "formats/VLCIFFileImporter.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/NumberText.h"
#include "support/CrystalFixtures.h"
#include "support/ScratchDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <tuple>

namespace {

// Ends in a slash, so the tests form a path by appending a bare fixture name, as in kData +
// "cartesian.cif". VELMORA_TEST_DATA_DIR has to be defined by the build as a string.
const std::string kData = std::string(VELMORA_TEST_DATA_DIR) + "/cif/";
// 8π², the factor between the two displacement conventions, B = 8π²·U. Fixtures that give B are
// compared after dividing by it: B 0.19 becomes U 0.19 / 78.9568 = 0.002406.
constexpr double kEightPiSquared = 78.95683520871486;

// What one read leaves behind, whether it worked or not. A default-constructed value stands for a
// failed read: ok is false, no patterns, and crystal is null, so a test must assert crystal before
// it dereferences it.
struct Read {
    bool ok = false;
    std::vector<std::shared_ptr<VLCrystalPattern>> patterns;
    std::shared_ptr<VLCrystal> crystal; // of the first pattern
};

// Runs importData() first and collects the patterns whatever it returned, so a test can check ok
// and the patterns separately, for instance that a refused file leaves none. Patterns of other
// types fail the cast and are dropped. The shared pointers keep the results alive after the
// importer is gone, which readText relies on because its importer is a local.
Read readImporter(VLFileImporter& importer) {
    Read r;
    r.ok = importer.importData();
    if (auto list = importer.patterns())
        for (const auto& p : *list)
            if (auto cp = std::dynamic_pointer_cast<VLCrystalPattern>(p)) r.patterns.push_back(cp);
    if (!r.patterns.empty()) r.crystal = r.patterns.front()->crystal();
    return r;
}

// Goes through the factory that picks an importer by path, so it also checks that the fixture is
// recognised as CIF. The checks are EXPECT, since ASSERT can't be used in a function that returns
// a value. When no importer is found the default Read comes back, and the caller's own ASSERT on
// crystal stops the test.
Read readFixture(const std::string& name) {
    auto importer = VLFileImporter::importerForURL(kData + name);
    EXPECT_TRUE(importer) << name;
    if (!importer) return {};
    EXPECT_EQ(importer->kind(), VLFileImporter::Kind::CIF);
    return readImporter(*importer);
}

// Reads CIF text from memory without going through a file. There is then no file name, and
// messages that name the file say 'New Pattern', as UnreadableCoordinatesAreMissing expects.
Read readText(const std::string& text) {
    VLCIFFileImporter importer(platform::Bytes(text.begin(), text.end()));
    return readImporter(importer);
}

// Returns the first site with exactly this label, or null when there is none; with repeated labels
// the later ones can't be reached this way. The pointer belongs to the crystal, so the Read that
// holds the crystal must outlive it.
const VLSite* siteLabelled(const VLCrystal& crystal, const std::string& label) {
    for (const auto& site : crystal.sites())
        if (site->label() == label) return site.get();
    return nullptr;
}

// Looks the crystal's own symbol and origin choice up in the space-group tables and returns the
// group's number. It returns 0 when the tables don't know the symbol, and
// TheSymbolNamesTheOperatorsInUse uses that 0 as the expected value for settings that have no
// table entry.
int spacegroupNumber(const VLCrystal& crystal) {
    std::string text = crystal.spaceGroupSymbol(), schoenflies, full;
    int number = 0, system = 0, count = 0;
    if (!spacegroupInfoForSymbol(text, schoenflies, full, crystal.originChoice(), 0, number, system, count)) return 0;
    return number;
}

// The headings of the alerts in the order they were raised. Most tests compare the whole vector,
// so an extra, missing or reordered alert fails them too. Alerts pile up over several reads in one
// test until clearLog() empties them along with the log.
std::vector<std::string> alertMessages() {
    std::vector<std::string> out;
    for (const auto& a : velmora::test::headlessBackend().alerts()) out.push_back(a.message);
    return out;
}

// Looks for the text inside a single log entry, never across two. An entry may itself hold line
// breaks, so a search text such as "Item: '_cell_length_b'\nDatum: 'abc'" can match.
bool logHas(const std::string& text) {
    for (const std::string& line : velmora::test::logTexts())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// Turns the stored tensor back into Uij, which needs the reciprocal edge lengths of the crystal
// the ellipsoid belongs to; those of another crystal would scale the result wrongly. Only for
// anisotropic ellipsoids, as the result of the cast is used at once. Where the kind is in
// question, callers ask isAnisotropic() first.
MatrixRec uOf(const VLCrystal& crystal, const TWThermalEllipsoid& e) {
    auto* b = dynamic_cast<const TWAnisotropicThermalEllipsoid*>(&e);
    return b->uijWithAStar(crystal.aStar(), crystal.bStar(), crystal.cStar());
}

// A 4 Å cube without any symmetry item, for tests that bring their own symmetry. Several tests
// depend on its exact beginning: substr(7) cuts off "data_t\n" to put another heading in front,
// and BlocksTitlesAndNotes replaces the six characters "data_t".
const std::string kCubicCell = "data_t\n_cell_length_a 4\n_cell_length_b 4\n_cell_length_c 4\n"
                               "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n";
// The same cell in P 1, where each site stands for one atom and the symmetry raises no alert. It
// has to be defined after kCubicCell, because strings at namespace scope in one source file are
// constructed in the order of their definitions.
const std::string kCubicHead = kCubicCell + "_symmetry_space_group_name_H-M 'P 1'\n";

// Adds nothing to the shared importer fixture except a suite name. The tests that build crystals
// and look at alerts or the log run on it; the number, markup and symbol tests call static
// functions and use plain TEST.
class CIFReaderTest : public velmora::test::ImporterConsoleTest {};

} // namespace

// ---- tokens ---------------------------------------------------------------------------------

TEST(CIFNumbers, ValuesWithStandardUncertainties) {
    // The digits in parentheses count in units of the last place written, and an exponent scales
    // them too. For "1.25(3)" that is 3 × 0.01 = 0.03, for "1.5E-4(2)" it is 2 × 0.1 × 1e-4 =
    // 2e-5, and ".5(12)" gives 12 × 0.1 = 1.2, which may exceed the value. A number too large for
    // a double, such as "1e999", is refused like a word or an empty text.
    struct Case {
        const char* text;
        bool ok;
        double value, sigma;
        bool hasSigma;
    };
    const Case cases[] = {
        {"1.25(3)", true, 1.25, 0.03, true},   {"1.5E-4(2)", true, 1.5e-4, 2e-5, true},
        {"12(3)", true, 12, 3, true},          {"0.5", true, 0.5, 0, false},
        {"-0.0005(1)", true, -0.0005, 1e-4, true}, {"3.2e2", true, 320, 0, false},
        {".5(12)", true, 0.5, 1.2, true},      {"abc", false, 0, 0, false},
        {"", false, 0, 0, false},              {"1e999", false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each output starts with a value that is wrong for the good cases, so a success that
        // forgets to write one is noticed. In particular has starts as true, and a number without
        // parentheses must set it to false.
        double v = -1, s = -1;
        bool has = true;
        EXPECT_EQ(VLCIFFileImporter::parseCIFNumber(c.text, v, s, has), c.ok);
        if (!c.ok) {
            EXPECT_EQ(v, -1); // nothing written
            continue;
        }
        // The tolerance is absolute up to 1 and relative above it, so for 320 it is 3.2e-10.
        EXPECT_NEAR(v, c.value, 1e-12 * std::max(1.0, std::fabs(c.value)));
        EXPECT_NEAR(s, c.sigma, 1e-12);
        EXPECT_EQ(has, c.hasSigma);
    }
}

// Every number, short or long, as the C library converts its decimal text
// (correctly rounded): the value from the digits before the parenthesis, the
// uncertainty as its digits times ten to the minus the places of the value.
TEST(CIFNumbers, ValuesAreTheCorrectlyRoundedDecimals) {
    // The expected numbers are kept as text and converted with strtod in the loop, so no rounding
    // by hand enters the table. The sigma text carries the scaling as an exponent: "-.5(12)" has
    // one decimal place, hence "12e-1".
    struct Case {
        const char* text;
        const char* value;
        const char* sigma; // nullptr: none given
    };
    // The integers around 2^53 are here because 9007199254740993 has no double of its own: it lies
    // halfway between two neighbours and rounds to the even one, 9007199254740992. The last two
    // rows give uncertainties of 18 and 19 digits, and other rows have more digits than a double
    // can hold, so reading digits into an integer and scaling afterwards must not lose the correct
    // rounding.
    const Case cases[] = {
        {"0.0120(3)", "0.0120", "3e-4"},
        {"-0.0002(2)", "-0.0002", "2e-4"},
        {"+3", "3", nullptr},
        {"5.", "5", nullptr},
        {"-.5(12)", "-.5", "12e-1"},
        {"007", "7", nullptr},
        {"0.1", "0.1", nullptr},
        {"2.675", "2.675", nullptr},
        {"1234567890123.456", "1234567890123.456", nullptr},
        {"9007199254740992", "9007199254740992", nullptr},
        {"9007199254740993", "9007199254740993", nullptr},
        {"123456789012345.67", "123456789012345.67", nullptr},
        {"0.1234567890123456789", "0.1234567890123456789", nullptr},
        {"1.00000000000000000000000001", "1.00000000000000000000000001", nullptr},
        {"0.0000000000000000000001", "0.0000000000000000000001", nullptr},
        {"0.00000000000000000000001", "0.00000000000000000000001", nullptr},
        {"1.23456789012(5)", "1.23456789012", "5e-11"},
        {"1.234567890123(5)", "1.234567890123", "5e-12"},
        {"0.5(123456789012345678)", "0.5", "123456789012345678e-1"},
        {"0.5(1234567890123456789)", "0.5", "1234567890123456789e-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // s starts at -1 because a number without an uncertainty must set it to 0, which the last
        // check of the loop compares.
        double v = 0, s = -1;
        bool has = false;
        ASSERT_TRUE(VLCIFFileImporter::parseCIFNumber(c.text, v, s, has));
        // The value has to agree exactly, while EXPECT_DOUBLE_EQ allows the uncertainty four units
        // in the last place.
        EXPECT_EQ(v, std::strtod(c.value, nullptr));
        EXPECT_EQ(has, c.sigma != nullptr);
        EXPECT_DOUBLE_EQ(s, c.sigma ? std::strtod(c.sigma, nullptr) : 0.0);
    }
    // Random runs of digits on both sides of the point, up to and past
    // eight and nineteen digits, signs, uncertainties and a character after
    // the digits that is almost a digit ('/' and ':' border '0' and '9').
    std::mt19937 random(5);
    // Draws straight from the generator with % instead of a standard distribution. The output of
    // mt19937 for a given seed is fixed by the standard, while distributions differ between
    // libraries, so a failing round comes back the same elsewhere. A count of 0 gives an empty
    // string, and leading zeros do occur.
    auto digitsOf = [&](unsigned count) {
        std::string d;
        for (unsigned k = 0; k < count; ++k) d += static_cast<char>('0' + random() % 10);
        return d;
    };
    for (int round = 0; round < 20000; ++round) {
        // Every fifth round is negative, and of the rest every seventh has a plus sign; round 35
        // fits both and gets the minus.
        std::string number = round % 5 == 0 ? "-" : (round % 7 == 0 ? "+" : "");
        // Long runs are kept to one side of the point at a time. When round % 3 is 0 there are up
        // to 21 digits before the point, otherwise up to 9. A point follows in three cases of
        // four, with up to 23 digits behind it when round % 3 is 1 and up to 10 otherwise.
        number += digitsOf(random() % (round % 3 == 0 ? 22 : 10));
        if (random() % 4 != 0) number += "." + digitsOf(random() % (round % 3 == 1 ? 24 : 11));
        // Both parts may come out empty, which leaves texts such as "", "-" or "." that hold no
        // number. The checks of the value apply only to texts with at least one digit.
        const bool anyDigit = number.find_first_of("0123456789") != std::string::npos;
        std::string text = number;
        // Chooses what follows the digits: 1 appends an uncertainty of one to three digits, 2
        // appends '/' or ':', and 0 and 3 leave the number as it is, so half the rounds test plain
        // numbers.
        const int tail = static_cast<int>(random() % 4);
        std::string su;
        if (tail == 1) {
            su = digitsOf(1 + random() % 3);
            text += "(" + su + ")";
        } else if (tail == 2) {
            text += random() % 2 ? "/" : ":";
        }
        SCOPED_TRACE(text);
        double v = 0, s = -1;
        bool has = false;
        const bool ok = VLCIFFileImporter::parseCIFNumber(text, v, s, has);
        // These texts are judged apart, before the ASSERT on ok below, because refusing them is
        // allowed. What isn't allowed is to accept one with a wrong value, as would happen if '/'
        // or ':' were counted as a digit.
        if (tail == 2) {
            // Read or refused as the reader's rules have it; a value read is the right one.
            if (ok && anyDigit) {
                EXPECT_EQ(v, std::strtod(number.c_str(), nullptr));
            }
            continue;
        }
        if (!anyDigit) continue;
        ASSERT_TRUE(ok);
        EXPECT_EQ(v, std::strtod(number.c_str(), nullptr));
        EXPECT_EQ(has, tail == 1);
        if (tail == 1) {
            // Counts the decimal places to build the expected uncertainty. For "12.345(7)" the
            // size is 6 and the point is at index 2, so there are 6 - 2 - 1 = 3 places and the
            // expected text is "7e-3". Numbers without a point have 0 places.
            const std::size_t point = number.find('.');
            const std::size_t places = point == std::string::npos ? 0 : number.size() - point - 1;
            // From twelve places on only the value and the has flag are checked here. The fixed
            // table above has one row on each side of this limit, with 11 and 12 places.
            if (places < 12) {
                EXPECT_DOUBLE_EQ(s, std::strtod((su + "e-" + std::to_string(places)).c_str(), nullptr));
            }
        }
    }
}

TEST(CIFScanner, ValuesQuotesTextFieldsAndMarkers) {
    // Each text is scanned from its start, and successive getDatum() calls must return the values
    // in this order. An empty string stands for "no value": for ? and ., also when they are
    // quoted, and for a name or a data heading found where a value was asked for.
    struct Case {
        const char* text;
        std::vector<std::string> values;
    };
    // A quote closes only when a blank or the end of the text follows it, which is why 'it's' is
    // one value. In "a "b" c" the quote before b is kept and the one after b closes, so the value
    // is a "b and the rest, c", is a bare word. A quote left open ends with its line. A text field
    // runs between semicolons that begin a line, so the one in "second; line" is ordinary text. A
    // # starts a comment only at the start of a word.
    const Case cases[] = {
        {"  bare   next", {"bare", "next"}},
        {"'it's' \"a \"b\" c\" \"a\"b c\"", {"it's", "a \"b", "c\"", "a\"b c"}},
        {"? . '?' \".\"", {"", "", "", ""}},
        {"\n;\n  first line\n second; line\n;\nafter", {"first line\n second; line", "after"}},
        {"a;b", {"a;b"}},
        {"# a comment\nvalue#not", {"value#not"}},
        {"Fe\\% \\%Angstr\\\"om \\\\sim5 \\\\simeq", {"Fe°", "Ångström", "~5", "≃"}},
        {"'end of text'", {"end of text"}},
        {"'open\nnext", {"open", "next"}},
        {"_name", {""}},
        {"data_x", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The importer needs some bytes to be built from, but they play no part: setScanText()
        // supplies the text that getDatum() then works through.
        VLCIFFileImporter importer(platform::Bytes{'x'});
        importer.setScanText(c.text);
        for (const std::string& expected : c.values) EXPECT_EQ(importer.getDatum(), expected);
    }
    // Bare words of every length between runs of the four blanks, with
    // backslashes, control characters that are no blanks, '#' and UTF-8
    // bytes inside: each word as it is (its markup translated).
    std::mt19937 random(3);
    // Pieces for the inside of a word. \x0B, \x0C and \x01 are control characters that must not
    // split it, # and the single quote lose their special meaning after the first character, and
    // \xC3\xA9 is é as two UTF-8 bytes.
    const std::string inner[] = {"a", "Z", "7", ".", "\\", "#", "\x0B", "\x0C", "\x01", "\xC3\xA9", "(", "'", "~"};
    const char blanks[] = {' ', '\t', '\n', '\r'};
    for (int round = 0; round < 300; ++round) {
        std::string text;
        std::vector<std::string> words;
        for (int w = 0; w < 12; ++w) {
            // A word starts with a letter, so it can't be taken for a quoted value, a comment, a
            // lone '.' or, after a line break, a text field. None of the six letters is a d or an
            // l, which keeps the words clear of data_ and loop_.
            std::string word(1, "AbcXyz"[random() % 6]);
            for (unsigned k = random() % (round % 2 ? 30 : 12); k > 0; --k) word += inner[random() % std::size(inner)];
            // The expected value comes from translateMarkup() itself, so this loop tests only
            // where words begin and end. What the markup turns into is checked by
            // MarkupKeysLongestFirst.
            words.push_back(word.find('\\') == std::string::npos ? word : VLCIFFileImporter::translateMarkup(word));
            text += word;
            for (unsigned k = 1 + random() % 3; k > 0; --k) text += blanks[random() % 4];
        }
        if (round % 3 == 0) text.pop_back(); // the last word ends the text
        VLCIFFileImporter importer(platform::Bytes{'x'});
        importer.setScanText(text);
        // ASSERT rather than EXPECT, because one word split or joined wrongly shifts every later
        // one and would bury the first difference.
        for (const std::string& expected : words) ASSERT_EQ(importer.getDatum(), expected) << "round " << round;
    }
}

TEST(CIFScanner, MarkupKeysLongestFirst) {
    // In the file, names such as \\times carry two backslashes and single-letter keys carry one;
    // C++ doubles both. Blanks between the keys are kept.
    EXPECT_EQ(VLCIFFileImporter::translateMarkup("\\\\rightarrow \\\\times \\\\neq \\\\infty"), "→ × ≠ ∞");
    // Shows why longer keys go first: \%A is Å, while \% alone is the degree sign. Were the short
    // key tried first, the text would give °A. Accent keys stand before the letter they modify.
    EXPECT_EQ(VLCIFFileImporter::translateMarkup("\\a\\b\\g \\D\\W \\'e\\`a\\^o\\<c\\,c\\/o\\%A\\%u"),
              "αβγ ΔΩ éàôčçøÅů");
    EXPECT_EQ(VLCIFFileImporter::translateMarkup("\\E"), "E");
    // Keys next to stray backslashes, repeated keys, a key cut by the end
    // (each checked against the keys replaced one after another in table order).
    const std::pair<const char*, const char*> cases[] = {
        {"\\\\\\sim", "\\~"},  {"a\\\\b", "a\\\u03B2"}, {"\\q\\q", "\u03B8\u03B8"},
        {"\\%A\\%", "\u00C5\u00B0"}, {"x\\", "x\\"},         {"\\\\sim\\s", "~\u03C3"},
        {"\\\\si", "\\\u03C3i"},      {"no keys", "no keys"},  {"\\'", "\\'"},
        // \E stands for E, which then takes the accent written before it.
        {"\\'\\E", "\u00C9"},         {"\\\"\\E\\`\\E", "\u00CB\u00C8"}, {"\\'\\\\E", "\\'\\E"},
    };
    // In the row with two backslashes and "si", the key for ~ lacks its m, so the first backslash
    // stays and \s is read as σ, followed by a plain i. In the row with three backslashes the
    // first one stays in the same way, and the remaining two belong to the full key. A backslash
    // at the end of the text, or an accent with no letter after it, is left as it was.
    for (const auto& [in, out] : cases) EXPECT_EQ(VLCIFFileImporter::translateMarkup(in), out) << in;
}

TEST(CIFSymbols, ElementsFromTypeSymbolsAndLabels) {
    // Capitals are put right and the charge is dropped, so "FE3+" gives Fe. "OH-" keeps its two
    // letters here; it becomes oxygen only when a site is built, as
    // SitesOutsideLoopsAndWithoutNames checks. A text without letters gives "?".
    const std::pair<const char*, const char*> types[] = {
        {"FE3+", "Fe"}, {"O2-", "O"}, {"OH-", "OH"}, {"si", "Si"}, {"1", "?"}, {"C", "C"}};
    for (const auto& [in, out] : types) EXPECT_EQ(VLCIFFileImporter::validateElementSymbol(in), out) << in;
    // Labels carry numbers and remarks behind the element. In "OW2" the W is not part of a symbol,
    // so the result is O, and in "Si1a" what follows the digit is ignored. Letters that begin with
    // no element, as in "Xq", come back unchanged and not as an error.
    const std::pair<const char*, const char*> labels[] = {
        {"Ca1", "Ca"}, {"C12", "C"}, {"OW2", "O"}, {"Si1a", "Si"}, {"Na", "Na"}, {"H", "H"}, {"Xq", "Xq"}};
    for (const auto& [in, out] : labels) EXPECT_EQ(VLCIFFileImporter::elementSymbolWithSiteLabel(in), out) << in;
}

// ---- crystals from the fixtures ------------------------------------------------------------------

TEST_F(CIFReaderTest, FixturesAgreeWithIndependentReaders) {
    // One expected site. The rows are compared with the crystal's sites by index, so they must
    // stand in the order in which the crystal holds its sites.
    struct SiteRow {
        const char* label;
        const char* element;
        double occupancy, x, y, z;
        std::size_t atoms; // positions in the unit cell
        double uIso;       // 0: no isotropic value expected
    };
    // A fixture with its expected cell (edges in Å, then angles in degrees), table number and
    // sites.
    struct Case {
        const char* file;
        double cell[6];
        int number;
        std::vector<SiteRow> sites;
    };
    // Shared by the four rutile fixtures, so each of them has to lead to exactly the same crystal.
    // Four O and two Ti atoms make two formula units of TiO2 in the cell.
    const std::vector<SiteRow> rutile = {{"O1", "O", 1, 0.30478, 0.30478, 0, 4, 0.0072},
                                         {"Ti1", "Ti", 1, 0, 0, 0, 2, 0.006}};
    const double rutileCell[6] = {4.5937, 4.5937, 2.9587, 90, 90, 90};
    // Coordinates in the setting with the origin at the centre of symmetry. The counts 16 + 8 + 32
    // make eight units of MgAl2O4. The zeros in the last column mean that no displacement value is
    // checked.
    const std::vector<SiteRow> spinel = {{"Al1", "Al", 1, 0.5, 0.5, 0.5, 16, 0},
                                         {"Mg1", "Mg", 1, 0.125, 0.125, 0.125, 8, 0},
                                         {"O1", "O", 1, 0.2624, 0.2624, 0.2624, 32, 0}};
    const Case cases[] = {
        {"rutile_hm.cif", {4.5937, 4.5937, 2.9587, 90, 90, 90}, 136, rutile},
        {"rutile_ops.cif", {4.5937, 4.5937, 2.9587, 90, 90, 90}, 136, rutile},
        {"rutile_hall.cif", {4.5937, 4.5937, 2.9587, 90, 90, 90}, 136, rutile},
        {"rutile_number.cif", {4.5937, 4.5937, 2.9587, 90, 90, 90}, 136, rutile},
        {"corundum_hex.cif",
         {4.7589, 4.7589, 12.991, 90, 90, 120},
         167,
         {{"Al1", "Al", 1, 0, 0, 0.35216, 12, 0.19 / kEightPiSquared},
          {"O1", "O", 1, 0.30624, 0, 0.25, 18, 0.25 / kEightPiSquared}}},
        {"spinel_origin2.cif", {8.0832, 8.0832, 8.0832, 90, 90, 90}, 227, spinel},
        {"spinel_hall.cif", {8.0832, 8.0832, 8.0832, 90, 90, 90}, 227, spinel},
        {"monoclinic_p21n.cif",
         {5.512, 7.301, 9.044, 90, 97.35, 90},
         14,
         {{"Cl1", "Cl", 1, 0, 0, 0, 2, 0.02},
          {"OH1", "O", 1, 0.4, 0.1, 0.2, 4, 0.015},
          {"Zn1", "Zn", 1, 0.1234, 0.2345, 0.3456, 4, 0.011}}},
    };
    (void)rutileCell;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Read r = readFixture(c.file);
        ASSERT_TRUE(r.ok);
        ASSERT_TRUE(r.crystal);
        const VLCrystal& x = *r.crystal;
        const double got[6] = {x.a(), x.b(), x.c(), x.alpha(), x.beta(), x.gamma()};
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(got[k], c.cell[k], 1e-9);
        EXPECT_EQ(spacegroupNumber(x), c.number) << x.spaceGroupSymbol();
        // Has to be an ASSERT, since the loop below indexes the crystal's sites with the expected
        // count.
        ASSERT_EQ(x.sites().size(), c.sites.size());
        for (std::size_t k = 0; k < c.sites.size(); ++k) {
            const SiteRow& want = c.sites[k];
            const VLSite& s = *x.sites()[k];
            SCOPED_TRACE(want.label);
            EXPECT_EQ(s.label(), want.label);
            ASSERT_EQ(s.occupants().size(), 1u);
            EXPECT_EQ(s.occupants()[0]->symbol(), want.element);
            EXPECT_NEAR(s.occupants()[0]->occupancy(), want.occupancy, 1e-12);
            EXPECT_NEAR(s.x, want.x, 1e-9);
            EXPECT_NEAR(s.y, want.y, 1e-9);
            EXPECT_NEAR(s.z, want.z, 1e-9);
            // atoms() holds the positions the operators generate from the site within one cell.
            // Checking their number catches missing or surplus operators, and duplicates left in
            // on special positions, which the number of the group alone would not show.
            EXPECT_EQ(s.atoms().size(), want.atoms);
            if (want.uIso > 0) {
                ASSERT_TRUE(s.thermalEllipsoid());
                EXPECT_NEAR(s.thermalEllipsoid()->uIso(), want.uIso, 1e-12);
            }
        }
    }
    // Nothing clears the alerts during the loop, so this one check covers all the fixtures.
    EXPECT_TRUE(alertMessages().empty());
}

TEST_F(CIFReaderTest, SymbolThenOperatorsTakesOnlyTheLatticeLetterFromTheSymbol) {
    // Names a body-centred group but lists only the eight operators of the primitive one, with no
    // centring translation among them.
    const std::string ops = "_symmetry_space_group_name_H-M 'I m m m'\nloop_\n_symmetry_equiv_pos_as_xyz\n"
                            "x,y,z\n-x,-y,z\n-x,y,-z\nx,-y,-z\n-x,-y,-z\nx,y,-z\nx,-y,z\n-x,y,z\n"
                            "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n"
                            "Fe1 0.1 0.2 0.3\n";
    const Read r = readText(std::string(kCubicHead) + ops);
    ASSERT_TRUE(r.crystal);
    EXPECT_EQ(spacegroupNumber(*r.crystal), 47); // P m m m, from the operators
    EXPECT_EQ(r.crystal->ltyp(), 'P');
    EXPECT_EQ(r.crystal->sites()[0]->atoms().size(), 8u);
}

TEST_F(CIFReaderTest, HallSymbolsGiveTheGroupInAnySetting) {
    // The cell is part of each case because the same group can be described on different axes; the
    // two rhombohedral groups below come once with hexagonal and once with rhombohedral axes.
    struct Case {
        const char* hall;
        const char* cell;
        int number;
        std::size_t atoms; // of a general position
    };
    // Numbers and orders from an independent Hall-symbol reader.
    const Case cases[] = {
        {"-P 2yn", "5 6 7 90 97 90", 14, 4},
        {"P 61 2 (0 0 -1)", "4 4 9 90 90 120", 178, 12},
        {"-R 3 2\"c", "4.76 4.76 12.99 90 90 120", 167, 36},
        {"-P 3* 2", "5 5 5 57.5 57.5 57.5", 166, 12},
        {"-F 4vw 2vw 3", "8 8 8 90 90 90", 227, 192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hall);
        double v[6];
        std::sscanf(c.cell, "%lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
        // Every item stands outside a loop and several share a line, so the text also relies on
        // line breaks meaning nothing between items.
        const std::string text = platform::format(
            "data_h\n_cell_length_a %g _cell_length_b %g _cell_length_c %g\n_cell_angle_alpha %g "
            "_cell_angle_beta %g _cell_angle_gamma %g\n_space_group_name_Hall '%s'\n"
            "_atom_site_label X1 _atom_site_type_symbol Fe\n"
            "_atom_site_fract_x 0.1123 _atom_site_fract_y 0.2234 _atom_site_fract_z 0.3345\n",
            v[0], v[1], v[2], v[3], v[4], v[5], c.hall);
        const Read r = readText(text);
        ASSERT_TRUE(r.crystal);
        EXPECT_EQ(spacegroupNumber(*r.crystal), c.number) << r.crystal->spaceGroupSymbol();
        // The site lies on no symmetry element, so the number of atoms equals the number of
        // operators in the cell. No. 167 on hexagonal axes has 12 × 3 = 36 because of its
        // centring, No. 166 on rhombohedral axes only 12, and No. 227 has 48 × 4 = 192.
        EXPECT_EQ(r.crystal->sites()[0]->atoms().size(), c.atoms);
    }
    EXPECT_TRUE(alertMessages().empty());
}

TEST_F(CIFReaderTest, CartesianCoordinatesThroughTheTransformationMatrix) {
    const Read r = readFixture("cartesian.cif");
    ASSERT_TRUE(r.crystal);
    // Hand calculation: M c + t with M = diag(0.2, 1/6, 1/7), t = (0, 0, 0.1).
    const VLSite* si = siteLabelled(*r.crystal, "Si1");
    const VLSite* o = siteLabelled(*r.crystal, "O1");
    ASSERT_TRUE(si && o);
    // Followed backwards through the formula above, x = 0.2 · 1, y = 1.5 / 6 and z = 3.5 / 7 +
    // 0.1, so Si1 has the Cartesian position (1, 1.5, 3.5). The shift must be added after the
    // multiplication, or z would come out as 0.5 plus a fraction of 0.1.
    EXPECT_NEAR(si->x, 0.2, 1e-7);
    EXPECT_NEAR(si->y, 0.25, 1e-7);
    EXPECT_NEAR(si->z, 0.6, 1e-7);
    EXPECT_NEAR(o->x, 0.5, 1e-7);
    EXPECT_NEAR(o->z, 0.2, 1e-7);

    // Without the full matrix the block is refused.
    std::ifstream in(kData + "cartesian.cif");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 35 is the length of the removed line with its line break. The fixture must hold that line
    // exactly as written here: if find() doesn't meet it, replace() throws std::out_of_range.
    text.replace(text.find("_atom_sites_fract_tran_matrix_32 0\n"), 35, "");
    // Empties the alerts as well as the log, so the comparison below sees only what the cut text
    // raises.
    velmora::test::clearLog();
    const Read cut = readText(text);
    EXPECT_FALSE(cut.ok); // nothing to open
    EXPECT_TRUE(cut.patterns.empty());
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"Missing or incomplete transformation matrix!"});
}

TEST_F(CIFReaderTest, DisplacementParametersOfEveryKind) {
    const Read r = readFixture("displacement.cif");
    ASSERT_TRUE(r.crystal);
    const VLCrystal& x = *r.crystal;
    EXPECT_TRUE(x.hasEllipsoids());
    ASSERT_EQ(x.sites().size(), 6u);

    // Fe1: Uij of the anisotropic loop (the loop came first), upper triangle mirrored.
    const VLSite* fe = siteLabelled(x, "Fe1");
    ASSERT_TRUE(fe && fe->thermalEllipsoid() && fe->thermalEllipsoid()->isAnisotropic());
    // The crystal stores the tensor in another form, so the comparison goes through uOf(). It
    // covers all nine elements, which shows that the lower triangle was filled from the upper one.
    const MatrixRec u = uOf(x, *fe->thermalEllipsoid());
    const double want[3][3] = {{0.01, 0.001, 0}, {0.001, 0.012, -0.0005}, {0, -0.0005, 0.008}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(u.m[i][j], want[i][j], 1e-12) << i << j;
    EXPECT_EQ(fe->occupants()[0]->symbol(), "Fe");

    // Part1: Bij / 8π².
    const VLSite* mn = siteLabelled(x, "Part1");
    ASSERT_TRUE(mn && mn->thermalEllipsoid());
    // B22 is 0.9 in the file, hence U22 = 0.9 / 78.9568 = 0.0114.
    EXPECT_NEAR(uOf(x, *mn->thermalEllipsoid()).m22, 0.9 / kEightPiSquared, 1e-12);
    EXPECT_NEAR(mn->occupants()[0]->occupancy(), 0.5, 1e-12);

    // Isotropic U and B.
    EXPECT_NEAR(siteLabelled(x, "Iso1")->thermalEllipsoid()->uIso(), 0.015, 1e-12);
    // A B of 1.5 gives U = 1.5 / 78.9568 = 0.0190.
    EXPECT_NEAR(siteLabelled(x, "Biso1")->thermalEllipsoid()->uIso(), 1.5 / kEightPiSquared, 1e-12);

    // Inc1 lacks U23: logged, no ellipsoid, not counted as invalid.
    EXPECT_FALSE(siteLabelled(x, "Inc1")->thermalEllipsoid());
    EXPECT_TRUE(logHas("Incomplete set of Uij temperature factors for site 'Inc1'; discarding data"));

    // Bad1 is not positive definite: no ellipsoid, listed in the alert.
    EXPECT_FALSE(siteLabelled(x, "Bad1")->thermalEllipsoid());
    const auto alerts = velmora::test::headlessBackend().alerts();
    // Just one alert for the whole file: the incomplete tensor of Inc1 goes to the log alone,
    // while the tensor of Bad1, complete but impossible, goes to the alert.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Invalid data detected!");
    EXPECT_NE(alerts[0].info->find("detected for 1 sites"), std::string::npos);
    // The list of labels follows an empty line, and two blanks come after each label. Searching
    // with both keeps the label from being found in the sentence before the list.
    EXPECT_NE(alerts[0].info->find("\n\nBad1  "), std::string::npos);
}

TEST_F(CIFReaderTest, ElevenInvalidSitesListNineLabels) {
    std::string text = std::string(kCubicHead) + "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n"
                                                 "_atom_site_fract_z\n_atom_site_aniso_U_11\n_atom_site_aniso_U_22\n"
                                                 "_atom_site_aniso_U_33\n_atom_site_aniso_U_12\n_atom_site_aniso_U_13\n"
                                                 "_atom_site_aniso_U_23\n";
    // Diagonal elements of -0.01 with zeros beside them can't form a positive definite tensor, so
    // each row is invalid. C11 gets the coordinates of C1 again, since 11 % 10 = 1, and must still
    // be counted.
    for (int k = 1; k <= 11; ++k) text += "C" + std::to_string(k) + " 0.01 0.02 0.0" + std::to_string(k % 10) + " -0.01 -0.01 -0.01 0 0 0\n";
    const Read r = readText(text);
    // Bad displacement data costs the sites their ellipsoids, not the file its pattern.
    ASSERT_EQ(r.patterns.size(), 1u);
    const auto alerts = velmora::test::headlessBackend().alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].info->find("for 11 sites"), std::string::npos);
    // The count in the message is complete, but the list stops after nine labels and shows "..."
    // for the rest, so C10 must not appear.
    EXPECT_NE(alerts[0].info->find("C1  C2  C3  C4  C5  C6  C7  C8  C9  ..."), std::string::npos);
    EXPECT_EQ(alerts[0].info->find("C10"), std::string::npos);
}

TEST_F(CIFReaderTest, BlocksTitlesAndNotes) {
    const Read r = readFixture("multiblock.cif");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.patterns.size(), 2u); // the global and the cell-only blocks make none
    EXPECT_EQ(r.patterns[0]->title(), "Sodium chloride");
    EXPECT_EQ(r.patterns[1]->title(), "CsCl");
    const VLCrystal& nacl = *r.patterns[0]->crystal();
    EXPECT_EQ(spacegroupNumber(nacl), 225);
    EXPECT_EQ(nacl.notes(), "Crystal structure data from: O''Brien, K., Müller, A. (1999) Rock salt at 10 °C, "
                            "measured in Ångström  resolution. Acta Cryst. 12:3 - 9.\n<codcode>9008678</codcode>");
    ASSERT_EQ(nacl.sites().size(), 2u);
    EXPECT_EQ(nacl.sites()[0]->label(), "Cl1");
    EXPECT_EQ(nacl.sites()[0]->atoms().size(), 4u);
    // A tolerance of 0 asks for equality; 0.5 has an exact binary form.
    EXPECT_NEAR(nacl.sites()[0]->z, 0.5, 0);
    // A code that is not seven digits is not kept.
    const VLCrystal& cscl = *r.patterns[1]->crystal();
    EXPECT_EQ(cscl.notes(), "");
    EXPECT_TRUE(logHas("Database code '12345' is not a seven-digit number"));
    // Columns in any order.
    EXPECT_EQ(cscl.sites()[1]->label(), "Cs1");
    EXPECT_EQ(cscl.sites()[1]->occupants()[0]->symbol(), "Cs");
    EXPECT_NEAR(cscl.sites()[0]->x, 0.5, 0);

    // Notes without a year; a block named global takes the file's name.
    const std::string text = std::string(kCubicHead) + "loop_ _publ_author_name A B\n_publ_section_title T\n"
                                                       "_journal_name_full J\n_journal_volume 12\n_journal_page_first 3\n"
                                                       "_journal_page_last 9\n_atom_site_label Fe1\n"
                                                       "_atom_site_fract_x 0 _atom_site_fract_y 0 _atom_site_fract_z 0\n";
    const Read notes = readText(text);
    ASSERT_TRUE(notes.crystal);
    // The author loop has one column, so the unquoted A B are two rows and thus two authors,
    // joined by a comma. Without a year the parentheses are dropped, and without a database code
    // the note ends right after its line break.
    EXPECT_EQ(notes.crystal->notes(), "Crystal structure data from: A, B T. J 12:3 - 9.\n");
    velmora::test::ScratchDir dir;
    std::string global = text;
    // Swaps "data_t" for the new heading. The old line break stays behind the new one, which only
    // leaves an empty line.
    global.replace(0, 6, "data_GLOBAL\n");
    const std::string path = dir.path() + "/my structure.cif";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the importer opens it.
    std::ofstream(path) << global;
    const Read named = readImporter(*VLFileImporter::importerForURL(path));
    ASSERT_EQ(named.patterns.size(), 1u);
    EXPECT_EQ(named.patterns[0]->title(), "my structure");
}

TEST_F(CIFReaderTest, CellItems) {
    // Wraps the given cell items in a block whose group number 1 settles the symmetry and whose
    // single site is valid, so any alert comes from the cell.
    auto read = [](const std::string& items) {
        return readText("data_c\n_space_group_IT_number 1\n" + items +
                        "\n_atom_site_label Fe1\n_atom_site_fract_x 0 _atom_site_fract_y 0 _atom_site_fract_z 0\n");
    };
    // Edges may be given in other units by the ending of the name: 512 pm is 5.12 Å and 0.6 nm is
    // 6 Å. The (1) behind 7 is an uncertainty and doesn't change the value. An angle given as ?
    // counts as not given and stays at 90 degrees without an alert.
    const Read units = read("_cell_length_a_pm 512 _cell_length_b_nm 0.6 _cell_length_c 7(1) _cell_angle_beta ?");
    ASSERT_TRUE(units.crystal);
    EXPECT_NEAR(units.crystal->a(), 5.12, 1e-12);
    EXPECT_NEAR(units.crystal->b(), 6.0, 1e-12);
    EXPECT_NEAR(units.crystal->c(), 7.0, 1e-12);
    EXPECT_EQ(units.crystal->beta(), 90.0);
    EXPECT_TRUE(alertMessages().empty());

    // Edges that are no numbers leave no crystal of the default cell's 8 and 9 Å.
    const Read missing = read("_cell_length_a ? _cell_length_b abc");
    EXPECT_FALSE(missing.crystal);
    EXPECT_EQ(alertMessages(), (std::vector<std::string>{"Error reading CIF File", "Error reading CIF File",
                                                         "Error reading CIF file:"}));
    EXPECT_TRUE(logHas("Item: '_cell_length_b'\nDatum: 'abc'"));

    velmora::test::clearLog();
    // No cell has these angles, because gamma must be smaller than alpha + beta = 120. The squared
    // volume factor 1 - 0.25 - 0.25 - 0.970 - 0.492 is about -0.96. No edges are given either. The
    // block must be refused with a single alert.
    const Read flat = read("_cell_angle_alpha 60 _cell_angle_beta 60 _cell_angle_gamma 170");
    EXPECT_TRUE(flat.patterns.empty());
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"Error reading CIF file:"});
}

// ---- faults mended ------------------------------------------------------------------------------

TEST_F(CIFReaderTest, FailedDetectionKeepsTheOperatorsOfTheFile) {
    const Read r = readFixture("custom_setting.cif");
    ASSERT_TRUE(r.crystal);
    const VLCrystal& x = *r.crystal;
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"Spacegroup detection failed!"});
    // Detection found no table symbol, but the four operators of the file stay in force. Falling
    // back to P 1 here would silently leave a quarter of the atoms on a general position.
    EXPECT_EQ(x.geps().size(), 4u);
    EXPECT_EQ(x.ltyp(), 'P');
    EXPECT_EQ(x.spaceGroupSymbol(), "P 1 1 2/m [110]");
    // Multiplicities as the operators give them (checked with an independent reader).
    EXPECT_EQ(siteLabelled(x, "Na1")->atoms().size(), 4u);
    EXPECT_EQ(siteLabelled(x, "Cl1")->atoms().size(), 1u);
    EXPECT_EQ(siteLabelled(x, "Cl2")->atoms().size(), 2u);
    // The crystal keeps them when it recomputes what derives from its symbol.
    auto copy = x.copy();
    // Works on a copy, so x stays as it was read. The recomputation must not rebuild the operators
    // from the symbol, because the tables don't know "P 1 1 2/m [110]".
    copy->updateDerivedState();
    EXPECT_EQ(copy->geps().size(), 4u);
    EXPECT_EQ(copy->sites()[2]->atoms().size(), 4u);
}

TEST_F(CIFReaderTest, UnreadableCoordinatesAreMissing) {
    const Read r = readText(std::string(kCubicHead) + "_symmetry_space_group_name_H-M 'P 1'\nloop_\n"
                                                      "_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n"
                                                      "_atom_site_fract_z\nFe1 0.1 0.2 0.3\nO1 0.5 x 0.5\n");
    // One unreadable coordinate refuses the whole block and not just O1, although Fe1 is complete.
    // A structure with an atom quietly missing would look valid.
    EXPECT_TRUE(r.patterns.empty());
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"Error reading CIF file:"});
    EXPECT_EQ(velmora::test::headlessBackend().alerts()[0].info,
              "Missing or invalid fractional coordinates for site label: 'O1' (data block 't' of the file "
              "'New Pattern')");
    EXPECT_TRUE(logHas("Error loading crystal site: O1"));
}

TEST_F(CIFReaderTest, SitesOutsideLoopsAndWithoutNames) {
    // A site given by single items is filed at the end of its block.
    const Read single = readText(std::string(kCubicHead) +
                                 "_atom_site_label Fe1\n_atom_site_fract_x 0.25\n_atom_site_fract_y 0.5\n"
                                 "_atom_site_fract_z 0.75\n_atom_site_occupancy 0.5\n");
    ASSERT_TRUE(single.crystal);
    ASSERT_EQ(single.crystal->sites().size(), 1u);
    // These values have exact binary forms, so plain equality is right.
    EXPECT_EQ(single.crystal->sites()[0]->z, 0.75);
    EXPECT_EQ(single.crystal->sites()[0]->occupants()[0]->occupancy(), 0.5);

    // A row with neither label nor type symbol is reported and left out.
    const Read nameless = readText(std::string(kCubicHead) +
                                   "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n"
                                   "_atom_site_fract_y\n_atom_site_fract_z\nFe1 Fe 0 0 0\n? ? 0.5 0.5 0.5\n"
                                   ". OH- 0.3 0.3 0.3\n");
    ASSERT_TRUE(nameless.crystal);
    // Fe1 and the hydroxide remain. The third row has no label but does have a type symbol, and
    // that is enough to keep it.
    ASSERT_EQ(nameless.crystal->sites().size(), 2u);
    EXPECT_TRUE(logHas("A CIF site without label or type symbol at (0.5000, 0.5000, 0.5000) is left out"));
    // An unnamed site is given the label 'blank', which begins with B. No element may be taken
    // from that word, or the row would turn into boron.
    for (const auto& site : nameless.crystal->sites()) EXPECT_NE(site->occupants()[0]->symbol(), "B");
    // The hydroxide pseudo-atom scatters as oxygen.
    const VLSite* oh = siteLabelled(*nameless.crystal, "blank");
    ASSERT_TRUE(oh);
    EXPECT_EQ(oh->occupants()[0]->symbol(), "O");
    EXPECT_TRUE(logHas("Type symbol 'OH-' of site 'blank' is read as O"));
}

TEST_F(CIFReaderTest, RowsOfASecondAtomSiteLoopMergeByLabel) {
    // Lists O1 before Si1, while the displacement loop below lists Si1 first. Pairing the rows by
    // position instead of by label would exchange the values 0.01 and 0.02.
    const std::string main = "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n"
                             "_atom_site_fract_y\n_atom_site_fract_z\nO1 O 0.1 0.2 0.3\nSi1 Si 0.5 0.5 0.5\n";
    const std::string aniso = "loop_\n_atom_site_aniso_label\n_atom_site_aniso_U_11\n_atom_site_aniso_U_22\n"
                              "_atom_site_aniso_U_33\n_atom_site_aniso_U_12\n_atom_site_aniso_U_13\n"
                              "_atom_site_aniso_U_23\nSi1 0.02 0.02 0.02 0 0 0\nO1 0.01 0.01 0.01 0 0 0\n";
    // A file may bring the displacements before the coordinates, so both orders must give the same
    // crystal.
    for (const std::string& loops : {main + aniso, aniso + main}) {
        const Read r = readText(kCubicHead + loops);
        ASSERT_TRUE(r.crystal);
        ASSERT_EQ(r.crystal->sites().size(), 2u);
        const VLSite* si = siteLabelled(*r.crystal, "Si1");
        ASSERT_TRUE(si && si->thermalEllipsoid());
        EXPECT_EQ(si->occupants()[0]->symbol(), "Si");
        EXPECT_NEAR(uOf(*r.crystal, *si->thermalEllipsoid()).m11, 0.02, 1e-12);
        EXPECT_NEAR(uOf(*r.crystal, *siteLabelled(*r.crystal, "O1")->thermalEllipsoid()).m11, 0.01, 1e-12);
    }
    // Rows without labels take the labelled rows of the other loop in order.
    const std::string unlabelled = "loop_\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
                                   "_atom_site_fract_z\nFe 0 0 0\nO 0.5 0.5 0.5\n";
    const Read r = readText(kCubicHead + unlabelled + aniso);
    ASSERT_TRUE(r.crystal);
    ASSERT_EQ(r.crystal->sites().size(), 2u);
    // The first unlabelled row, Fe, meets the first labelled one, Si1. The site takes its label
    // from there but its element from the type symbol, so a label that suggests silicon doesn't
    // override Fe.
    EXPECT_EQ(siteLabelled(*r.crystal, "Si1")->occupants()[0]->symbol(), "Fe");
    EXPECT_EQ(siteLabelled(*r.crystal, "O1")->occupants()[0]->symbol(), "O");
}

TEST_F(CIFReaderTest, AColumnGivenTwiceStartsTheNextRecordInTheRow) {
    // The second U_iso of a row is a datum the record already holds: the
    // record is kept and the value begins a record of its own, which has
    // neither label nor symbol and is left out. Enough rows for the records
    // to outgrow their first storage while a row is read.
    std::string text = std::string(kCubicHead) +
                       "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
                       "_atom_site_fract_z\n_atom_site_U_iso_or_equiv\n_atom_site_U_iso_or_equiv\n";
    constexpr int kRows = 300;
    // The x coordinate encodes the row number, 0.007 for Si7, so each site can later be checked
    // against its own row.
    for (int k = 1; k <= kRows; ++k)
        text += platform::format("Si%d Si 0.%03d 0.25 0.5 0.01 0.02\n", k, k);
    const Read r = readText(text);
    ASSERT_TRUE(r.crystal);
    // 300 and not 600: the records begun by the second U_iso column must not turn into sites.
    ASSERT_EQ(r.crystal->sites().size(), static_cast<std::size_t>(kRows));
    // Samples the beginning, the first row past 128 and the end, so records that were moved when
    // their storage grew are looked at as well.
    for (const int k : {1, 2, 129, kRows}) {
        const VLSite* site = siteLabelled(*r.crystal, platform::format("Si%d", k));
        ASSERT_TRUE(site && site->thermalEllipsoid()) << k;
        // Can be compared exactly: k / 1000.0 is the double nearest to the quotient, and so is the
        // correctly read decimal "0.129".
        EXPECT_EQ(site->x, k / 1000.0) << k;
        EXPECT_EQ(site->z, 0.5) << k;
        // 0.01 is the value of the first column. A reader that let the second one overwrite it
        // would give 0.02.
        EXPECT_NEAR(site->thermalEllipsoid()->uIso(), 0.01, 1e-12) << k;
    }
    // The extra records hold nothing but a displacement value, so the message shows their
    // coordinates as zeros.
    EXPECT_TRUE(logHas("A CIF site without label or type symbol at (0.0000, 0.0000, 0.0000) is left out"));
}

TEST_F(CIFReaderTest, RowsTakeTheFirstFittingRecordOfTheirLabelInFileOrder) {
    // Records A1 (0.1), unlabelled (0.2) and A1 (0.3); the type symbols then go
    // to the first record of label A1 or of none that has no symbol yet, in
    // file order: the unlabelled record takes the label A1 from the second.
    const std::string text = std::string(kCubicHead) +
                             "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n"
                             "A1 0.1 0.1 0.1\n"
                             "loop_\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n0.2 0.2 0.2\n"
                             "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n"
                             "A1 0.3 0.3 0.3\n"
                             "loop_\n_atom_site_label\n_atom_site_type_symbol\nA1 Fe\nA1 Ni\nA1 Co\n";
    const Read r = readText(text);
    ASSERT_TRUE(r.crystal);
    ASSERT_EQ(r.crystal->sites().size(), 3u);
    // Pairs each site's x with its element, because the labels are all A1 and can't tell the sites
    // apart. Sorting by x takes the order of the crystal's sites out of the comparison.
    std::vector<std::pair<double, std::string>> found;
    for (const auto& site : r.crystal->sites()) {
        EXPECT_EQ(site->label(), "A1");
        found.emplace_back(site->x, site->occupants()[0]->symbol());
    }
    std::sort(found.begin(), found.end());
    // Fe goes to the first record. Ni takes the unlabelled one, which comes before the second A1
    // in the file. Co is left with 0.3. A search that preferred equal labels over file order would
    // give 0.2 to Co and 0.3 to Ni.
    const std::vector<std::pair<double, std::string>> expected = {{0.1, "Fe"}, {0.2, "Ni"}, {0.3, "Co"}};
    EXPECT_EQ(found, expected);
}

TEST_F(CIFReaderTest, LongItemNamesAndALoneUnderscore) {
    // The name begins like _cell_length_a, so a reader that compared only the start, or cut the
    // name to a fixed length, could take 99 for the edge or read the remaining x's as a value.
    const std::string longName = "_cell_length_a_" + std::string(300, 'x');
    const Read r = readText(std::string(kCubicHead) + longName + " 99\n" + "_atom_site_label Fe1\n"
                            "_atom_site_fract_x 0 _atom_site_fract_y 0 _atom_site_fract_z 0\n");
    ASSERT_TRUE(r.crystal);
    EXPECT_EQ(r.crystal->a(), 4.0); // the long name is ignored whole; its tail is no value
    EXPECT_TRUE(alertMessages().empty());

    // After the blank there is no name to attach the 5 to. The reader treats this as a syntax
    // error that ends the read, unlike a name it merely doesn't know, which it passes over.
    const Read lone = readText(std::string(kCubicHead) + "_ 5\n");
    EXPECT_FALSE(lone.ok);
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"Syntax error in CIF File"});
    EXPECT_TRUE(logHas("An item name is missing after the underscore"));
}

TEST_F(CIFReaderTest, TextInUTF8OrLatin1) {
    const std::string body = std::string(kCubicHead) + "_atom_site_label Fe1\n"
                             "_atom_site_fract_x 0 _atom_site_fract_y 0 _atom_site_fract_z 0\n";
    // substr(7) drops the heading "data_t\n" from the body, so the mineral's name can be placed
    // right after a heading of its own.
    const Read utf8 = readText("data_t\n_chemical_name_mineral 'Ångströmite'\n" + body.substr(7));
    ASSERT_TRUE(utf8.crystal);
    EXPECT_EQ(utf8.patterns[0]->title(), "Ångströmite");
    // The byte FC is ü in Latin-1 and can't occur in UTF-8, so the text has to be recognised as
    // Latin-1. The C++ escape ends at the n, which is no hexadecimal digit.
    std::string latin1 = "data_t\n_chemical_name_mineral 'Gr\xFCnerit'\n" + body.substr(7);
    const Read l1 = readText(latin1);
    ASSERT_TRUE(l1.crystal);
    EXPECT_EQ(l1.patterns[0]->title(), "Grünerit");

    // The length 8 is needed because the text holds a zero byte; built from the literal alone, the
    // string would end after "data_t".
    const std::string nul("data_t\0x", 8);
    const Read bad = readText(nul);
    EXPECT_FALSE(bad.ok);
    // The alerts haven't been cleared since the test began, so a count of one also shows that the
    // two readable texts raised none.
    ASSERT_EQ(velmora::test::headlessBackend().alerts().size(), 1u);
    EXPECT_EQ(
        *velmora::test::headlessBackend().alerts()[0].info,
        "The file 'New Pattern' does not appear to contain any readable data. (Velmora expects plain text, "
        "in UTF-8 or Latin-1.)");
    EXPECT_FALSE(readText("").ok);
}

// ---- loops and blocks ----------------------------------------------------------------------------

TEST_F(CIFReaderTest, LoopEdges) {
    // A loop header running into the end of the text.
    velmora::test::clearLog();
    // The names _a and _b are complete, but no value follows before the text ends. This is an
    // error, while the empty loops below, which end at another loop or block, are accepted.
    EXPECT_FALSE(readText("data_x\nloop_\n_a\n_b").ok);
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"Syntax error in CIF File"});
    // Empty loops; values beginning with d and l keep their first letter.
    velmora::test::clearLog();
    // The first block holds only empty loops and no atoms, so it makes no pattern and the single
    // one comes from block y. The labels La1, Dy1 and li2 check that a word is taken for loop_ or
    // data_ only when it matches in full, and not by its first letter.
    const Read r = readText(std::string(kCubicHead) + "loop_ _x_a loop_ _x_b\ndata_y\n" + std::string(kCubicHead).substr(7) +
                            "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n"
                            "La1 0 0 0\nDy1 0.5 0.5 0.5\nli2 0.25 0.25 0.25\n");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.patterns.size(), 1u);
    std::set<std::string> labels;
    // Joins label and element, so one set comparison covers both. "li2" keeps its spelling as a
    // label while its element is written Li.
    for (const auto& s : r.crystal->sites()) labels.insert(s->label() + ":" + s->occupants()[0]->symbol());
    EXPECT_EQ(labels, (std::set<std::string>{"La1:La", "Dy1:Dy", "li2:Li"}));
    EXPECT_TRUE(alertMessages().empty() || alertMessages() == std::vector<std::string>{"Missing, or unrecognized spacegroup!"});
    // A short last row reads empty values; a stray word at top level is logged.
    velmora::test::clearLog();
    // The loop has four columns, but its last row ends after two values, so y and z of Fe2 are
    // read as empty and the block is refused for them. The words "dummy line" begin with d like a
    // heading; they are skipped together as one line.
    const Read shortRow = readText(std::string(kCubicHead) + "_space_group_IT_number 1\ndummy line\nloop_\n"
                                   "_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n"
                                   "Fe1 0 0 0\nFe2 0.5\n");
    EXPECT_TRUE(shortRow.patterns.empty()); // Fe2 has no y, z
    EXPECT_TRUE(logHas("Error processing CIF file; skipping line: 'dummy line'"));
    // A heading with words after the name is named by its first word.
    const Read words = readText("data_First second\n" + std::string(kCubicHead).substr(7) +
                                "_atom_site_label Fe1 _atom_site_fract_x 0 _atom_site_fract_y 0 _atom_site_fract_z 0\n");
    ASSERT_EQ(words.patterns.size(), 1u);
    EXPECT_EQ(words.patterns[0]->title(), "First");
}

TEST_F(CIFReaderTest, MissingSymmetryFallsBackToP1) {
    // 'Q 9' has no lattice letter that exists. The crystal is built in P 1 all the same, and the
    // alert tells the user that the symmetry is a stand-by.
    const Read r = readText(kCubicCell + "_symmetry_space_group_name_H-M 'Q 9'\n"
                                                      "_atom_site_label Fe1 _atom_site_fract_x 0.1 "
                                                      "_atom_site_fract_y 0 _atom_site_fract_z 0\n");
    ASSERT_TRUE(r.crystal);
    EXPECT_EQ(r.crystal->spaceGroupSymbol(), "P 1");
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"Missing, or unrecognized spacegroup!"});
    velmora::test::clearLog();
    // The value is readable as a number but is no symbol. It raises two alerts, first for the item
    // and then for the fallback to P 1.
    const Read digit = readText(kCubicCell + "_symmetry_space_group_name_H-M 1\n"
                                                          "_atom_site_label Fe1 _atom_site_fract_x 0.1 "
                                                          "_atom_site_fract_y 0 _atom_site_fract_z 0\n");
    EXPECT_EQ(alertMessages(),
              (std::vector<std::string>{"Error reading CIF File", "Missing, or unrecognized spacegroup!"}));
}

// ---- round trip and intensities ------------------------------------------------------------------

TEST_F(CIFReaderTest, WrittenCIFReadsBackIdentically) {
    // A structure to write and read again. originChoice matters for groups that the tables hold
    // with two origins; 0 is used where no choice is made.
    struct SystemCase {
        const char* symbol;
        velmora::test::Cell cell;
        int originChoice;
    };
    // One case or more for each crystal system except the trigonal groups without R. R -3 m comes
    // on hexagonal and on rhombohedral axes, and the reader has to bring back the right one from
    // the text.
    const SystemCase cases[] = {
        {"P -1", {5.1, 6.2, 7.3, 81, 95, 102}, 0},  {"P 21/c", velmora::test::kMonoclinic, 0},
        {"P n m a", velmora::test::kOrthorhombic, 0}, {"I 41/a m d", {4, 4, 9, 90, 90, 90}, 2},
        {"R -3 m", velmora::test::kHexagonal, 0},     {"R -3 m", velmora::test::kRhombohedral, 0},
        {"P 63/m m c", velmora::test::kHexagonal, 0}, {"F m -3 m", velmora::test::kCubic, 0},
    };
    for (const SystemCase& sc : cases) {
        // The edge a is added because R -3 m occurs twice and the symbol alone wouldn't say which
        // case failed.
        SCOPED_TRACE(std::string(sc.symbol) + " a=" + std::to_string(sc.cell.a));
        // Fe1 lies on a general position and O2 on a special one at half occupancy, so the
        // comparison of atom counts covers both kinds.
        VLCrystal::SiteList sites{velmora::test::makeSite("Fe1", 0.1234, 0.2345, 0.3456, "Fe"),
                                  velmora::test::makeSite("O2", 0.5, 0.5, 0.5, "O", 0.5)};
        sites[0]->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(0.0123));
        auto written = velmora::test::makeStructure(sc.symbol, sc.cell, sites, sc.originChoice);
        written->setHasEllipsoids(true);
        // The anisotropic loop follows the main one.
        MatrixRec u{};
        u.m11 = 0.011;
        u.m22 = 0.012;
        u.m33 = 0.013;
        u.m12 = u.m21 = 0.001;
        // Can be done only after the crystal is built, because converting Uij to the stored form
        // needs its reciprocal edges. The elements u13 and u23 stay 0 from the initialisation of
        // u.
        written->sites()[1]->setThermalEllipsoid(
            TWAnisotropicThermalEllipsoid::initWithUij(u, written->aStar(), written->bStar(), written->cStar()));
        const std::string text = velmora::cifTextForCrystal(*written, "round trip");
        // Drops whatever building and writing raised, so the check for no alerts speaks for the
        // reader alone.
        velmora::test::clearLog();
        const Read r = readText(text);
        ASSERT_TRUE(r.crystal);
        EXPECT_TRUE(alertMessages().empty());
        const VLCrystal& c = *r.crystal;
        // 1e-4 is the loss allowed for passing through decimal text; the fixtures, whose numbers
        // are read directly, are held to much tighter limits.
        EXPECT_NEAR(c.a(), written->a(), 1e-4);
        EXPECT_NEAR(c.gamma(), written->gamma(), 1e-4);
        EXPECT_EQ(spacegroupNumber(c), spacegroupNumber(*written));
        ASSERT_EQ(c.sites().size(), written->sites().size());
        // Compares by index, so writer and reader together must also keep the order of the sites.
        for (std::size_t k = 0; k < c.sites().size(); ++k) {
            const VLSite& a = *written->sites()[k];
            const VLSite& b = *c.sites()[k];
            EXPECT_EQ(b.label(), a.label());
            EXPECT_NEAR(b.x, a.x, 1e-4);
            EXPECT_NEAR(b.y, a.y, 1e-4);
            EXPECT_NEAR(b.z, a.z, 1e-4);
            EXPECT_EQ(b.atoms().size(), a.atoms().size());
            EXPECT_EQ(b.occupants()[0]->symbol(), a.occupants()[0]->symbol());
            EXPECT_NEAR(b.occupants()[0]->occupancy(), a.occupants()[0]->occupancy(), 1e-4);
        }
        ASSERT_TRUE(c.sites()[0]->thermalEllipsoid());
        EXPECT_NEAR(c.sites()[0]->thermalEllipsoid()->uIso(), 0.0123, 1e-4);
        ASSERT_TRUE(c.sites()[1]->thermalEllipsoid() && c.sites()[1]->thermalEllipsoid()->isAnisotropic());
        // Uses the reciprocal edges of the crystal that was read, not of the one written, since
        // the stored form belongs to that cell.
        const MatrixRec back = uOf(c, *c.sites()[1]->thermalEllipsoid());
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(back.m[i][j], u.m[i][j], 1e-4) << i << j;
    }
}

TEST_F(CIFReaderTest, RutileGivesTheIntensitiesOfTheCrystalBuiltInCode) {
    const Read r = readFixture("rutile_hm.cif");
    ASSERT_TRUE(r.crystal);
    VLCrystal::SiteList sites{velmora::test::makeSite("Ti1", 0, 0, 0, "Ti"),
                              velmora::test::makeSite("O1", 0.30478, 0.30478, 0, "O")};
    sites[0]->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(0.006));
    sites[1]->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(0.0072));
    // The values are those of the fixture, but here titanium comes first, while the crystal read
    // from the file lists O1 first. The intensities must not depend on that order.
    auto built = velmora::test::makeStructure("P 42/m n m", {4.5937, 4.5937, 2.9587, 90, 90, 90}, sites);
    built->setHasEllipsoids(true);
    VLPlotSpecs plot;
    // Both crystals get the same plot settings and arguments, so a difference can only come from
    // the structures.
    ASSERT_TRUE(r.crystal->diffractForPlot(plot, false, std::nullopt));
    ASSERT_TRUE(built->diffractForPlot(plot, false, std::nullopt));
    ASSERT_EQ(r.crystal->refs().size(), built->refs().size());
    // Without a lower bound two empty lists would agree and the loop below would check nothing.
    ASSERT_GT(r.crystal->refs().size(), 20u);
    for (std::size_t k = 0; k < built->refs().size(); ++k) {
        const VLReflexion& a = r.crystal->refs()[k];
        const VLReflexion& b = built->refs()[k];
        EXPECT_NEAR(a.dSpacing, b.dSpacing, 1e-9);
        EXPECT_NEAR(a.relativeIntensity, b.relativeIntensity, 1e-9) << b.h << b.k << b.l;
    }
}

// ---- wrong structures that earlier readings gave without a word ----------------------------------

namespace {

// The explanations below the alert headings, one entry for each alert. An alert without one gives
// an empty string, so the entries stay in step with those of alertMessages().
std::vector<std::string> alertInfos() {
    std::vector<std::string> out;
    for (const auto& a : velmora::test::headlessBackend().alerts()) out.push_back(a.info.value_or(""));
    return out;
}

// True when a single text contains all the parts, in any order. Parts scattered over several
// alerts don't count, so a test can demand that the block, the problem and the file are named
// together.
bool anyHas(const std::vector<std::string>& texts, const std::vector<std::string>& parts) {
    for (const std::string& t : texts) {
        bool all = true;
        for (const std::string& p : parts) all = all && t.find(p) != std::string::npos;
        if (all) return true;
    }
    return false;
}

} // namespace

TEST_F(CIFReaderTest, BlocksWithoutACompleteCellAreRefusedByName) {
    const Read r = readFixture("incomplete_cells.cif");
    // One good block is enough for success; the refused ones show up only in the alerts.
    EXPECT_TRUE(r.ok);
    ASSERT_EQ(r.patterns.size(), 1u); // the other blocks still read
    EXPECT_EQ(r.patterns[0]->title(), "complete");
    EXPECT_NEAR(r.crystal->a(), 4.2, 1e-12);
    // The block names are searched for with their quotes, so they can't match inside a longer
    // name.
    const struct {
        const char* block;
        const char* problem;
    } refused[] = {
        {"'no_b'", "_cell_length_b is missing"},
        {"'fraction_a'", "_cell_length_a is not a positive number"}, // "1/4 #17.633(4)" is no number
        {"'fraction_beta'", "_cell_angle_beta is not a number"},     // "1/4" read as 1 degree
        {"'word_gamma'", "_cell_angle_gamma is not a number"},       // a word read as 90 degrees
    };
    for (const auto& c : refused)
        EXPECT_TRUE(anyHas(alertInfos(), {c.block, c.problem, "'incomplete_cells.cif'"})) << c.block;
    EXPECT_TRUE(logHas("Item: '_cell_length_a'\nDatum: '1/4'"));
    EXPECT_TRUE(logHas("Item: '_cell_angle_beta'\nDatum: '1/4'"));

    // A file whose atoms come first and whose cell was cut off gives nothing.
    velmora::test::clearLog();
    const Read cut = readFixture("truncated_atoms_first.cif");
    EXPECT_FALSE(cut.ok);
    EXPECT_TRUE(cut.patterns.empty());
    // Both missing edges must be named in one alert, so the user sees at once everything the block
    // lacks.
    EXPECT_TRUE(
        anyHas(alertInfos(), {"'atoms_first'", "_cell_length_b is missing", "_cell_length_c is missing"}));
}

TEST_F(CIFReaderTest, AnisotropicRowsOfNoAtomSiteAreLeftOutByLabel) {
    const Read r = readFixture("aniso_unmatched.cif");
    ASSERT_TRUE(r.crystal);
    ASSERT_EQ(r.crystal->sites().size(), 3u);
    // The displacement loop calls the second site OH3, while the atom site is O-H3. Labels have to
    // match exactly, so that row is left out and the site keeps its isotropic value 0.021.
    const struct {
        const char* label;
        bool anisotropic;
        double u11; // of U, or Uiso
    } rows[] = {{"O1", true, 0.010}, {"O-H3", false, 0.021}, {"Si1", true, 0.007}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const VLSite* site = siteLabelled(*r.crystal, row.label);
        ASSERT_TRUE(site && site->thermalEllipsoid());
        EXPECT_EQ(site->thermalEllipsoid()->isAnisotropic(), row.anisotropic);
        const double u = row.anisotropic ? uOf(*r.crystal, *site->thermalEllipsoid()).m11
                                         : site->thermalEllipsoid()->uIso();
        EXPECT_NEAR(u, row.u11, 1e-12);
    }
    EXPECT_TRUE(logHas("whose label names no atom site are left out: OH3"));
    // Rows without a site are worth a log line but no alert.
    EXPECT_TRUE(alertMessages().empty());
}

TEST_F(CIFReaderTest, DisplacementsThatEarlierReadingsLost) {
    const Read r = readFixture("displacement_forms.cif");
    ASSERT_TRUE(r.crystal);
    const VLCrystal& x = *r.crystal;
    // Np1: a tensor that is not positive definite leaves the file's Uiso.
    const VLSite* np = siteLabelled(x, "Np1");
    ASSERT_TRUE(np && np->thermalEllipsoid());
    // The fallback to Uiso applies only when the file has one: Bad1 in
    // DisplacementParametersOfEveryKind ends without any ellipsoid.
    EXPECT_FALSE(np->thermalEllipsoid()->isAnisotropic());
    EXPECT_NEAR(np->thermalEllipsoid()->uIso(), 0.025, 1e-12);
    EXPECT_TRUE(anyHas(alertInfos(), {"\n\nNp1  "})); // still listed as discarded anisotropic data

    // Be1: beta read through the reciprocal metric, U_ij = beta_ij / (2 pi^2 a*_i a*_j),
    // with a*, b*, c* of the monoclinic cell worked out by hand from its metric tensor.
    const VLSite* be = siteLabelled(x, "Be1");
    ASSERT_TRUE(be && be->thermalEllipsoid() && be->thermalEllipsoid()->isAnisotropic());
    // Worked out in full because a* and c* of a monoclinic cell depend on beta: a* is 1 / (a sin
    // beta), not 1 / a. A reader that used the plain reciprocals would miss the 11, 13 and 33
    // elements.
    const double want[3][3] = {{0.00982659761202, 0.00149672830793, 0.000859827291051},
                               {0.00149672830793, 0.0109426878334, -0.000628625889331},
                               {0.000859827291051, -0.000628625889331, 0.00963006565978}};
    const MatrixRec u = uOf(x, *be->thermalEllipsoid());
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(u.m[i][j], want[i][j], 1e-12) << i << j;

    // Inc2: U11 U22 U33 U12 alone are reported like any incomplete tensor; Uiso stays.
    EXPECT_TRUE(logHas("Incomplete set of Uij temperature factors for site 'Inc2'; discarding data"));
    const VLSite* inc = siteLabelled(x, "Inc2");
    ASSERT_TRUE(inc && inc->thermalEllipsoid());
    // Unlike Inc1 in the earlier test, this site has an isotropic value in the file, and that
    // survives when the tensor is discarded.
    EXPECT_NEAR(inc->thermalEllipsoid()->uIso(), 0.018, 1e-12);
}

TEST_F(CIFReaderTest, PointsThatAreNoAtomsAreLeftOutInOneLine) {
    const Read r = readFixture("dummy_sites.cif");
    ASSERT_TRUE(r.crystal);
    std::vector<std::string> labels;
    for (const auto& s : r.crystal->sites()) labels.push_back(s->label());
    EXPECT_EQ(labels, (std::vector<std::string>{"C1", "H1"}));
    // The dummy at (-1, -1, -1) with occupancy 5 gave five hydrogens at the origin.
    EXPECT_NEAR(r.crystal->formulaDictionary()["H"], 1.0, 1e-12);
    // Counts the lines because logHas() couldn't tell one from four: the points are to be reported
    // together, not one by one.
    int lines = 0;
    for (const std::string& line : velmora::test::logTexts())
        if (line.find("Dummy sites of data block 'dummies'") != std::string::npos) {
            ++lines;
            EXPECT_NE(line.find("Dum1, Cg1, M1, Q1"), std::string::npos) << line;
        }
    EXPECT_EQ(lines, 1);
}

TEST_F(CIFReaderTest, MergedPartialSitesNameDifferingDisplacements) {
    const Read r = readFixture("partial_sites.cif");
    ASSERT_TRUE(r.crystal);
    ASSERT_EQ(r.crystal->sites().size(), 2u); // the one-site model stays
    const VLSite* n = siteLabelled(*r.crystal, "N6");
    ASSERT_TRUE(n);
    // The two records have become one site with two occupants. A site holds only one ellipsoid, so
    // one of the two displacements is given up, and the log must say which.
    EXPECT_EQ(n->occupants().size(), 2u);
    EXPECT_TRUE(logHas("Sites 'N6' and 'C59' share one position"));
    EXPECT_TRUE(logHas("keeps the displacement of 'N6' (Uiso 0.3200), not that of 'C59' (Uiso 0.0580)"));
    EXPECT_FALSE(logHas("'Fe1' and 'Co1'")); // the same displacement: nothing to say
}

TEST_F(CIFReaderTest, TheSymbolNamesTheOperatorsInUse) {
    // One block of a fixture and what must hold for its symmetry. In symbol, null and "" differ:
    // null skips the check, "" demands that the crystal carries no symbol at all. operators counts
    // the centring translations too, so No. 42 has 4 × 4 = 16.
    const struct {
        const char* file;
        const char* block;
        const char* symbol; // nullptr: any symbol of the number
        int number;         // 0: no table group
        std::size_t operators;
        bool misfitLogged;
    } cases[] = {
        // The newer number item wins in either order.
        {"symmetry_numbers.cif", "old_first", nullptr, 2, 2, false},
        {"symmetry_numbers.cif", "new_first", nullptr, 2, 2, false},
        // A symbol whose operators change the cell's metric is applied, and logged.
        {"symmetry_numbers.cif", "misfit", nullptr, 42, 16, true},
        // Operators that detection cannot name keep no table symbol and are no P 1.
        {"unnamed_operators.cif", "no_symbol", "", 0, 4, false},
        {"unnamed_operators.cif", "table_symbol", "", 0, 4, false},
        {"custom_setting.cif", "diagonal", "P 1 1 2/m [110]", 0, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.block);
        velmora::test::clearLog();
        // Each case reads its whole file again and picks one block by title. The log then holds
        // messages about the other blocks as well, so the check further down searches with the
        // block's name.
        const Read r = readFixture(c.file);
        const VLCrystalPattern* pattern = nullptr;
        for (const auto& p : r.patterns)
            if (p->title() == c.block) pattern = p.get();
        // The pointer stays null when the block was refused. It points into r, which lives to the
        // end of the pass.
        ASSERT_TRUE(pattern);
        const VLCrystal& x = *pattern->crystal();
        if (c.symbol) {
            EXPECT_EQ(x.spaceGroupSymbol(), c.symbol);
        }
        EXPECT_EQ(spacegroupNumber(x), c.number) << x.spaceGroupSymbol();
        EXPECT_EQ(x.geps().size(), c.operators);
        // Compares two truth values, so a misfit message fails the cases that don't expect one
        // just as a missing message fails the one that does.
        EXPECT_EQ(logHas(std::string("The symmetry of data block '") + c.block + "'"), c.misfitLogged);
        // The crystal keeps its operators when it recomputes what derives from its symbol.
        auto copy = x.copy();
        copy->updateDerivedState();
        EXPECT_EQ(copy->geps().size(), c.operators);
    }
}

TEST_F(CIFReaderTest, CutFilesSaySo) {
    const Read loop = readFixture("truncated_atom_loop.cif");
    // The message has to give enough to find the damage: the file, the first item of the loop, and
    // how many values the last row has.
    EXPECT_TRUE(
        anyHas(alertInfos(), {"The file 'truncated_atom_loop.cif' ends inside the loop that begins with "
                              "the item '_atom_site_label': its last row has 5 of its 6 values."}));
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"Syntax error in CIF File"});

    velmora::test::clearLog();
    // The cut comes before anything is wrong in the syntax, so there is no error to report, only a
    // log line that nothing usable was found.
    const Read header = readFixture("truncated_before_cell.cif");
    EXPECT_FALSE(header.ok); // no empty window
    EXPECT_TRUE(header.patterns.empty());
    EXPECT_TRUE(
        logHas("The CIF file 'truncated_before_cell.cif' holds no data block with atom sites and a cell."));
}

TEST_F(CIFReaderTest, EveryRefusalNamesTheFile) {
    velmora::test::ScratchDir dir;
    const std::string binary = dir.path() + "/picture.cif";
    // The signature of a PNG image and the start of its first chunk. The length 16 carries the
    // zero bytes into the string, and binary mode keeps the line breaks from being changed on
    // platforms that translate them.
    std::ofstream(binary, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    const Read r = readImporter(*VLFileImporter::importerForURL(binary));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"Unable to read file!"});
    EXPECT_TRUE(anyHas(alertInfos(), {"'picture.cif'"}));
    EXPECT_TRUE(logHas("The file 'picture.cif' is not text in UTF-8 or Latin-1"));

    // Blocks given up, and files whose reading stops, name the file in the
    // log and in every alert.
    const std::string atoms =
        "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n";
    // Each case ends the read in another way. The first four give up a block, for a bad
    // coordinate, impossible angles, a missing matrix or a missing cell; the last three stop the
    // file, the last of them because a symbol that has one value stands in a loop.
    const struct {
        const char* name;
        std::string text;
        const char* line;
    } cases[] = {
        {"coordinates.cif", kCubicHead + atoms + "Fe1 0.1 0.2 0.3\nO1 0.5 x 0.5\n",
         "The data block 't' of the file 'coordinates.cif' is not read."},
        {"flat.cif",
         "data_f\n_cell_length_a 4 _cell_length_b 4 _cell_length_c 4\n_cell_angle_alpha 60 _cell_angle_beta "
         "60 "
         "_cell_angle_gamma 170\n" +
             atoms + "Fe1 0.1 0.2 0.3\n",
         "The data block 'f' of the file 'flat.cif' is not read."},
        {"cartesian.cif",
         kCubicHead + "loop_\n_atom_site_label\n_atom_site_Cartn_x\n_atom_site_Cartn_y\n"
                      "_atom_site_Cartn_z\nFe1 1 2 3\n",
         "The data block 't' of the file 'cartesian.cif' is not read."},
        {"nocell.cif", "data_n\n" + atoms + "Fe1 0.1 0.2 0.3\n",
         "The data block 'n' of the file 'nocell.cif' has no complete cell"},
        {"underscore.cif", kCubicHead + "_ 5\n",
         "Reading the CIF file 'underscore.cif' stopped at the error above."},
        {"header.cif", "data_h\nloop_\n_atom_site_label", "Reading the CIF file 'header.cif' stopped"},
        {"looped_symbol.cif",
         kCubicCell + "loop_\n_symmetry_space_group_name_H-M\n'-P 1'\n" + atoms + "Fe1 0 0 0\n",
         "Reading the CIF file 'looped_symbol.cif' stopped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        velmora::test::clearLog();
        std::ofstream(dir.path() + "/" + c.name) << c.text;
        const Read refused = readImporter(*VLFileImporter::importerForURL(dir.path() + "/" + c.name));
        EXPECT_FALSE(refused.ok);
        EXPECT_TRUE(logHas(c.line));
        // Needed before the loop, which would pass without checking anything if there were no
        // alerts.
        EXPECT_FALSE(alertInfos().empty());
        for (const std::string& info : alertInfos())
            EXPECT_NE(info.find(std::string("'") + c.name + "'"), std::string::npos) << info;
    }
}

TEST_F(CIFReaderTest, OperatorTextsGoThroughTheCheckedReader) {
    const Read r = readFixture("operator_texts.cif");
    ASSERT_TRUE(r.crystal);
    // x,0y+1/2,0z+1/2 was read as x,y+1/2,z+1/2 and doubled the atoms.
    EXPECT_EQ(r.crystal->geps().size(), 1u);
    // The faulty operators are dropped and the identity is left, so the site has a single atom. A
    // row such as '0y+1/2' must be refused as a whole, because ignoring the 0 changes the
    // structure without notice.
    EXPECT_EQ(r.crystal->sites()[0]->atoms().size(), 1u);
    // Each reason quotes the row or part at fault, so the user can find it in a long operator
    // list.
    const char* reasons[] = {"the y row '0y+1/2' has only coefficients 0",
                             "a fourth part 'x' follows the z row",
                             "the y row '-y*1' holds the character '*'"};
    for (const char* reason : reasons) EXPECT_TRUE(logHas(reason)) << reason;
}

// Blocks that repeat a symbol or an operator text read it as the first block
// did, and an operator text that cannot be read is reported in every block.
TEST_F(CIFReaderTest, BlocksRepeatingSymmetryTextsReadAlike) {
    const std::string cell = "_cell_length_a 5.1\n_cell_length_b 6.2\n_cell_length_c 7.3\n"
                             "_cell_angle_alpha 90\n_cell_angle_beta 101.5\n_cell_angle_gamma 90\n";
    const std::string sites = "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n"
                              "_atom_site_fract_z\nFe1 0.1 0.2 0.3\nO1 0 0 0\n";
    // The four operators of P 21/c and a fifth that can't be read. The q spoils only its own line,
    // and the group must still be found from the other four.
    const std::string operators = "loop_\n_symmetry_equiv_pos_as_xyz\n'x, y, z'\n'-x, y+1/2, -z+1/2'\n"
                                  "'-x, -y, -z'\n'x, -y+1/2, z+1/2'\n'x, y, q'\n";
    std::string text;
    for (const char* block : {"first", "second"})
        text += std::string("data_") + block + "\n" + cell + operators + sites;
    // The same group given by its symbol, so all four blocks can be compared with each other
    // whichever way they state it.
    for (const char* block : {"symbol1", "symbol2"})
        text += std::string("data_") + block + "\n" + cell + "_symmetry_space_group_name_H-M 'P 1 21/c 1'\n" + sites;
    velmora::test::clearLog();
    const Read r = readText(text);
    ASSERT_EQ(r.patterns.size(), 4u);
    for (const auto& p : r.patterns) {
        SCOPED_TRACE(p->title());
        const VLCrystal& x = *p->crystal();
        EXPECT_EQ(spacegroupNumber(x), 14) << x.spaceGroupSymbol();
        EXPECT_EQ(x.spaceGroupSymbol(), r.crystal->spaceGroupSymbol());
        // A multiset ignores the order of the operators, which may differ between a list and a
        // symbol, but still notices one that occurs twice.
        auto texts = [](const VLCrystal& c) {
            std::multiset<std::string> out;
            for (const auto& op : c.geps()) out.insert(op->string());
            return out;
        };
        EXPECT_EQ(x.geps().size(), 4u);
        EXPECT_EQ(texts(x), texts(*r.crystal));
        EXPECT_EQ(x.sites()[0]->atoms().size(), 4u);
    }
    long reported = 0;
    for (const std::string& line : velmora::test::logTexts())
        if (line.find("Symmetry operator 'x, y, q' in CIF file ignored") != std::string::npos) ++reported;
    // One report for each of the two blocks with a list. A reader that remembers texts already
    // seen must remember that this one failed and say so again.
    EXPECT_EQ(reported, 2);
}

// A block whose operator list an earlier block of the file already gave, with
// another list in between, reads as it does alone: the operators found from
// the list as the file gives it, found with an origin shift, and not found.
TEST_F(CIFReaderTest, BlocksRepeatingAnOperatorListReadAsAlone) {
    const std::string cell = "_cell_length_a 5.1\n_cell_length_b 6.2\n_cell_length_c 7.3\n"
                             "_cell_angle_alpha 90\n_cell_angle_beta 101.5\n_cell_angle_gamma 90\n";
    // O2 at 1/4, 1/4, 1/4 lies on the inversion centre of the shifted case, while Fe1 lies on no
    // symmetry element, so the atom counts react to a shift that is lost or applied twice.
    const std::string sites = "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n"
                              "_atom_site_fract_z\nFe1 0.1 0.2 0.3\nO1 0 0 0\nO2 0.25 0.25 0.25\n";
    auto block = [&](const std::string& name, const std::string& operators) {
        return "data_" + name + "\n" + cell + "loop_\n_symmetry_equiv_pos_as_xyz\n" + operators + sites;
    };
    // shifted says whether detection had to move the origin, named whether it found a table
    // symbol. '-x+1/2, -y+1/2, -z+1/2' inverts through x = 1/4, since -1/4 + 1/2 = 1/4, so the
    // origin must move there. The last list has twofold axes along a face diagonal, which no table
    // symbol describes in this cell.
    const struct {
        const char* name;
        const char* operators;
        bool shifted, named;
    } cases[] = {
        {"as given", "'x, y, z'\n'-x, y+1/2, -z+1/2'\n'-x, -y, -z'\n'x, -y+1/2, z+1/2'\n", false, true},
        {"origin shifted", "'x, y, z'\n'-x+1/2, -y+1/2, -z+1/2'\n", true, true},
        {"not named", "'x,y,z'\n'y,x,-z'\n'-x,-y,-z'\n'-y,-x,z'\n", false, false},
    };
    // A different list stands between the two equal ones, so the second can't pass merely because
    // the state of the block just before it was left over.
    const std::string between = block("between", "'x, y, z'\n'-x, -y, -z'\n");
    // Writes out rotation and translation in full. %.17g gives different texts for any two
    // different doubles, so the comparison is exact and a translation off by rounding would show.
    auto operatorTexts = [](const VLCrystal& c) {
        std::multiset<std::string> out;
        for (const auto& op : c.geps()) {
            const IntMatrixRec r = op->rot();
            const VectorRec t = op->trans();
            std::string text;
            for (const auto& row : r.m)
                for (const int v : row) text += std::to_string(v) + " ";
            text += platform::format("%.17g %.17g %.17g", t.x, t.y, t.z);
            out.insert(text);
        }
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Alerts add up over all cases, so the test works with differences of the count and never
        // clears them.
        std::size_t alertsBefore = alertMessages().size();
        const Read alone = readText(block("alone", c.operators));
        const std::size_t aloneAlerts = alertMessages().size() - alertsBefore;
        ASSERT_TRUE(alone.crystal);
        const VectorRec shift = alone.crystal->originShift();
        // A shift along one axis is enough to count as shifted.
        EXPECT_EQ(shift.x != 0.0 || shift.y != 0.0 || shift.z != 0.0, c.shifted);
        // An alert is raised exactly when the operators can't be named.
        EXPECT_EQ(aloneAlerts == 0, c.named);
        alertsBefore = alertMessages().size();
        const Read r = readText(block("first", c.operators) + between + block("again", c.operators));
        ASSERT_EQ(r.patterns.size(), 3u);
        // Each block that reads its list alerts as the block alone does.
        EXPECT_EQ(alertMessages().size() - alertsBefore, 2 * aloneAlerts);
        // The first and the last block, which share the list. Each is compared with the block read
        // alone, so the two can't agree with each other and both be wrong.
        for (const std::size_t k : {std::size_t{0}, std::size_t{2}}) {
            const VLCrystal& x = *r.patterns[k]->crystal();
            const VLCrystal& want = *alone.crystal;
            EXPECT_EQ(x.spaceGroupSymbol(), want.spaceGroupSymbol());
            EXPECT_EQ(x.originChoice(), want.originChoice());
            EXPECT_EQ(x.ltyp(), want.ltyp());
            const VectorRec s = x.originShift(), w = want.originShift();
            EXPECT_EQ(std::make_tuple(s.x, s.y, s.z), std::make_tuple(w.x, w.y, w.z));
            EXPECT_EQ(operatorTexts(x), operatorTexts(want));
            // Whether the operators are those of the symbol has to be carried over as well, not
            // just the symbol and the operators themselves.
            EXPECT_EQ(x.operatorsMatchSymbol(), want.operatorsMatchSymbol());
            ASSERT_EQ(x.sites().size(), want.sites().size());
            for (std::size_t i = 0; i < x.sites().size(); ++i)
                EXPECT_EQ(x.sites()[i]->atoms().size(), want.sites()[i]->atoms().size()) << i;
            // The crystals do not share operators: editing one leaves the other.
            EXPECT_NE(x.geps().front().get(), r.patterns[2 - k]->crystal()->geps().front().get());
        }
    }
}
