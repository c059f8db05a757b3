// Instrument-parameter files: the exporter's lines, round trips, the names
// the reader accepts, and what it refuses.
#include "platform/Dispatch.h"
#include "refinement/control/InstrumentParameterFile.h"
#include "refinement/control/RefinementScene.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using velmora::test::experiment;
using velmora::test::flatPoints;
using velmora::test::makeStructure;
using velmora::test::RefinementScene;
using velmora::test::ScratchDir;
using velmora::test::siteWithUiso;

// Both loaders below use this crystal, so their scenes differ in experiment, measured points and
// profile but not in structure. The instrument tests read nothing from it.
std::shared_ptr<VLCrystal> rutile() {
    return makeStructure("P 42/m n m", {4.5937, 4.5937, 2.9587, 90, 90, 90},
                         {siteWithUiso("Ti1", 0, 0, 0, "Ti", 0.006), siteWithUiso("O1", 0.3053, 0.3053, 0, "O", 0.008)});
}

// Constant wavelength with every width term, or time of flight with the
// exponential pseudo-Voigt, which has every time-of-flight term.
void loadConstantWavelength(RefinementScene& s) {
    // The 1.5 is the wavelength that the export test expects back as 1.50000. ASSERT_TRUE returns
    // from the function it stands in and so needs a void one, which is why the helper fills a
    // scene passed to it.
    ASSERT_TRUE(s.load(experiment(2, 1.5), rutile(), flatPoints(20, 60, 0.1), "Pseudo-Voigt"));
}
void loadTimeOfFlight(RefinementScene& s) {
    ASSERT_TRUE(s.load(experiment(4), rutile(), flatPoints(3000, 12000, 20), "TOF Profile 2"));
}

// Opens in binary mode so that line ends arrive as they were written. A file that cannot be opened
// gives an empty string, which then fails the caller's comparison.
std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The result of at() is dereferenced unchecked, so the path must name a parameter of the loaded
// scene.
double valueOf(const RefinementScene& s, const std::string& path) { return s.at(path)->value(); }

} // namespace

// Zero and GU are set beforehand to cover a negative value and one that must be rounded; the
// wavelength comes from the loaded experiment.
TEST(InstrumentFile, ExportWritesTheHeaderAndOneAlignedLinePerParameter) {
    RefinementScene s;
    loadConstantWavelength(s);
    s.set("Instrument.Zero", -0.0125);
    s.set("Instrument.GU", 0.0123456);
    ScratchDir dir;
    ASSERT_TRUE(s.controller->exportInstrumentalParametersToURL(dir.path("cw.txt")));
    std::istringstream lines(read(dir.path("cw.txt")));
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line)) all.push_back(line);
    const std::vector<std::string> names{"Wavelength", "Zero", "GU", "GV", "GW", "LX", "LY", "Asymmetry"};
    // Must be fatal, because the checks below index up to all[8].
    ASSERT_EQ(all.size(), names.size() + 1);
    EXPECT_EQ(all[0], "# Velmora Instrumental Parameters");
    EXPECT_EQ(s.controller->proposedInstrumentalParametersFileName(), "Data Instrumental Parameters");
    // Name in 12 places, a space, the value right-aligned in 12 with 5 decimals.
    EXPECT_EQ(all[1], "Wavelength        1.50000");
    EXPECT_EQ(all[2], "Zero             -0.01250");
    // 0.0123456 has six at its seventh decimal, so the fifth rounds up and 0.01235 is written.
    EXPECT_EQ(all[3], "GU                0.01235");
    // A find() result of 0 means that the 12-character name field starts with the name, without
    // leading blanks.
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(all[i + 1].substr(0, 12).find(names[i]), 0u);
}

// Sets odd values, exports, overwrites them and imports again, once for constant wavelength and
// once for time of flight.
TEST(InstrumentFile, ARoundTripRestoresEveryValueToFiveDecimals) {
    for (bool timeOfFlight : {false, true}) {
        RefinementScene s;
        if (timeOfFlight)
            loadTimeOfFlight(s);
        else
            loadConstantWavelength(s);
        const VLRefinementParameter* group = s.controller->instrumentParameter();
        ASSERT_TRUE(group);
        std::map<std::string, double> saved;
        int k = 0;
        for (const auto& child : *group->children()) {
            const std::string path = child->prettyPath();
            // Values with more decimals than the file keeps, inside the limits.
            const double v = child->useLimit() ? child->minValue() + (child->maxValue() - child->minValue()) * 0.3123456
                                               : 1.234567 * ++k;
            // With limits 0 to 10 the value is 3.123456, which the file holds as 3.12346.
            // Parameters without limits get 1.234567, 2.469134 and so on, so two swapped lines
            // would show.
            s.set(path, v);
            saved[path] = v;
        }
        ScratchDir dir;
        ASSERT_TRUE(s.controller->exportInstrumentalParametersToURL(dir.path("i.txt")));
        // The tree's name for this angle holds a Greek letter, while the reader refuses text that
        // is not ASCII, so the file must use a spelled-out name. The newline and the blank around
        // it pin the whole name at the start of a line.
        if (timeOfFlight) {
            EXPECT_NE(read(dir.path("i.txt")).find("\nTwoTheta "), std::string::npos);
        }
        // Overwriting the values first proves that those compared below came from the file and
        // were not simply left in place.
        for (const auto& [path, v] : saved) s.set(path, 0.5);
        ASSERT_TRUE(s.controller->importInstrumentalParametersFromURL(dir.path("i.txt")));
        // Half a unit of the fifth decimal is the largest rounding error of the file; the relative
        // term allows for floating-point error in large values.
        for (const auto& [path, v] : saved) EXPECT_NEAR(valueOf(s, path), v, 5e-6 + 1e-12 * std::fabs(v)) << path;
        EXPECT_TRUE(s.host.alerts.empty());
    }
}

TEST(InstrumentFile, TheImportedWavelengthReachesTheRecordAndThePatternIsRecalculated) {
    RefinementScene s;
    loadConstantWavelength(s);
    ScratchDir dir;
    // Taken before the import, because loading the scene may already have replotted.
    const int replots = s.host.replots;
    ASSERT_TRUE(s.controller->importInstrumentalParametersFromURL(dir.file("w.txt", "Wavelength 1.54056\n")));
    // The primary wavelength, which the engine reads, follows the group.
    const auto* master = dynamic_cast<VLRefinementMasterWavelengthParameter*>(s.at("Instrument.Wavelength"));
    ASSERT_TRUE(master);
    EXPECT_EQ(master->primaryWavelength()->value(), 1.54056);
    // The recalculation comes through the main queue after the import has returned, so the queue
    // has to run before the new count and the profile's wavelength can be checked.
    platform::MainQueue::runUntil([&] { return s.host.replots > replots; });
    EXPECT_GT(s.host.replots, replots);
    EXPECT_EQ(s.controller->profile()->lambda, 1.54056);
    ASSERT_FALSE(s.host.log.empty());
    EXPECT_EQ(s.host.log.back(), "Imported 1 instrument parameter from w.txt");
}

// One file mixes spellings, separators and lines to be skipped. DIFC and difa reach dtt1 and dtt2,
// sig-1 reaches sigma1, and the unknown name in the last line does not stop the others from being
// applied.
TEST(InstrumentFile, NamesMatchWithoutCaseAndThroughTheAliases) {
    RefinementScene s;
    loadTimeOfFlight(s);
    ScratchDir dir;
    const double gamma0 = valueOf(s, "Instrument.gamma0");
    const std::string text = "# a comment line\r\n"
                             "DIFC 6000.5\r\n"
                             "difa\t-1.25 trailing words\r\n"
                             "sig-1 3.5\r\n"
                             "SIGMA2 4.5\r\n"
                             "alpha-0 0.01\r\n"
                             "twotheta 145\r\n"
                             "zero 0.01\r\n"
                             "Zero 0.02\r\n"
                             "  # 12\r\n"
                             "gamma0\r\n"
                             "nothing 1\r\n";
    ASSERT_TRUE(s.controller->importInstrumentalParametersFromURL(dir.file("tof.txt", text)));
    EXPECT_EQ(valueOf(s, "Instrument.dtt1"), 6000.5);
    EXPECT_EQ(valueOf(s, "Instrument.dtt2"), -1.25);
    EXPECT_EQ(valueOf(s, "Instrument.sigma1"), 3.5);
    EXPECT_EQ(valueOf(s, "Instrument.sigma2"), 4.5);
    EXPECT_EQ(valueOf(s, "Instrument.alpha0"), 0.01);
    EXPECT_EQ(valueOf(s, "Instrument.Zero"), 0.02); // the last of a name counts
    EXPECT_EQ(valueOf(s, "Instrument.gamma0"), gamma0); // a name alone is no line
    // Read by position, since the detector angle is the first child of a time-of-flight group and
    // its name in the tree is not the file's "twotheta".
    EXPECT_EQ(s.controller->instrumentParameter()->children()->front()->value(), 145.0);
}

TEST(InstrumentFile, ReaderRefusesWhatItCannotReadAndChangesNothing) {
    struct Case {
        const char* what;
        std::string text;
        const char* alert;
        bool timeOfFlight = false;
    };
    // Three outcomes: text that cannot be read, well-formed lines of which none can be applied,
    // and no line with a value. In the first case GU 0.5 is valid and precedes the bad line, so a
    // reader that applied values while reading would fail here.
    const Case cases[] = {
        {"bad number", "GU 0.5\nZero abc\n", "Unable to read file!"},
        {"number with trailing text", "Zero 0.5x\n", "Unable to read file!"},
        {"not a finite number", "Zero 1e999\n", "Unable to read file!"},
        {"number with a comma", "Zero 0,5\n", "Unable to read file!"},
        {"outside the limits", "Zero 20\n", "No instrument parameters were imported"},
        {"time-of-flight names only", "difc 6000\nsig-1 3\n", "No instrument parameters were imported"},
        {"unknown names only", "foo 1\nbar 2\n", "No instrument parameters were imported"},
        {"not ASCII", "Zero 0.5\nGU 0.1\xC2\xB0\n", "Unable to read file!"},
        {"no line with a value", "#only\n\r\nZero\n", "No data in file"},
        {"empty", "", "No data in file"},
    };
    for (const Case& c : cases) {
        // A new scene per case keeps the alert count at one and the starting values untouched by
        // the case before.
        RefinementScene s;
        loadConstantWavelength(s);
        const double zero = valueOf(s, "Instrument.Zero"), gu = valueOf(s, "Instrument.GU");
        ScratchDir dir;
        EXPECT_FALSE(s.controller->importInstrumentalParametersFromURL(dir.file("bad.txt", c.text))) << c.what;
        ASSERT_EQ(s.host.alerts.size(), 1u) << c.what;
        EXPECT_EQ(s.host.alerts[0], c.alert) << c.what;
        EXPECT_EQ(valueOf(s, "Instrument.Zero"), zero) << c.what;
        EXPECT_EQ(valueOf(s, "Instrument.GU"), gu) << c.what;
    }
}

// Of three lines one can be applied: GU is taken, GV is locked and GW's 50 exceeds its upper limit
// of 10. One applied value is enough for the import to return true.
TEST(InstrumentFile, LockedParametersAndValuesOutsideTheLimitsAreLeftAndNamed) {
    RefinementScene s;
    loadConstantWavelength(s);
    s.at("Instrument.GV")->setMode(VLRefinementParameterMode::Locked);
    const double gv = valueOf(s, "Instrument.GV");
    ScratchDir dir;
    ASSERT_TRUE(s.controller->importInstrumentalParametersFromURL(dir.file("i.txt", "GU 0.2\nGV -0.1\nGW 50\n")));
    EXPECT_EQ(valueOf(s, "Instrument.GU"), 0.2);
    EXPECT_EQ(valueOf(s, "Instrument.GV"), gv);
    EXPECT_NE(valueOf(s, "Instrument.GW"), 50.0);
    const std::vector<std::string> expected{"Instrument parameters of i.txt: GV is locked and keeps its value",
                                            "Instrument parameters of i.txt: GW: 50 lies outside its limits 0 to 10",
                                            "Imported 1 instrument parameter from i.txt"};
    // Guards end() - 3 below, which needs three entries. The log may hold earlier ones from
    // loading, so the last three are compared.
    ASSERT_GE(s.host.log.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(s.host.log.end() - 3, s.host.log.end()), expected);
}

// The controller never receives records here. Export and import both return false, and the two
// calls together raise a single alert.
TEST(InstrumentFile, WithoutARefinementNothingIsWrittenOrApplied) {
    velmora::test::RecordingHost host;
    VLRefinementParametersController controller(&host);
    ScratchDir dir;
    EXPECT_FALSE(controller.exportInstrumentalParametersToURL(dir.path("none.txt")));
    EXPECT_FALSE(std::filesystem::exists(dir.path("none.txt")));
    EXPECT_FALSE(controller.importInstrumentalParametersFromURL(dir.file("i.txt", "Zero 0.1\n")));
    ASSERT_EQ(host.alerts.size(), 1u);
    EXPECT_EQ(host.alertInformation[0], "No refinement is loaded.");
}

TEST(InstrumentFile, AFailedExportIsReportedAndLeavesTheOldFile) {
    RefinementScene s;
    loadConstantWavelength(s);
    ScratchDir dir;
    EXPECT_FALSE(s.controller->exportInstrumentalParametersToURL(dir.path("missing/i.txt")));
    ASSERT_EQ(s.host.alerts.size(), 1u);
    EXPECT_EQ(s.host.alerts[0], "The file could not be saved.");
    // A folder in the way of the file: the write fails, nothing is left behind.
    std::filesystem::create_directory(dir.path("taken"));
    EXPECT_FALSE(s.controller->exportInstrumentalParametersToURL(dir.path("taken")));
    EXPECT_EQ(s.host.alerts.size(), 2u);
    // The folder made above is the sole entry, so no partly written or temporary file remains
    // beside it.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"taken"});
}

// The whole text must be one finite decimal number. A leading plus or a missing leading zero is
// accepted, while a leading blank, hexadecimal, "nan" and "inf", which the C library's strtod
// would take, give no value.
TEST(InstrumentFile, StrictNumbers) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"1", 1.0},         {"-0.0125", -0.0125}, {"+2.5e3", 2500.0}, {".5", 0.5},         {"6000.5", 6000.5},
        {"abc", {}},        {"", {}},             {"1.5x", {}},       {"1e999", {}},       {"nan", {}},
        {"inf", {}},        {"-", {}},            {"1,5", {}},        {" 1", {}},          {"0x10", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(InstrumentParameterFile::strictNumber(text), expected) << text;
}
