#include "crystal/VLScatteringFactorsController.h"

#include "services/VLAppController.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "support/ScratchDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

using velmora::test::clearLog;
using velmora::test::headlessBackend;
using velmora::test::logTexts;

namespace {

namespace fs = std::filesystem;
using Controller = VLScatteringFactorsController;

using Scratch = velmora::test::ScratchDir;

std::string readAll(const std::string& path) {
    return platform::readTextFile(path).value_or("");
}

std::shared_ptr<VLAtomicScatteringFactor> find(const VLScatteringFactorList& list,
                                               const std::string& symbol) {
    for (const auto& f : list)
        if (f->symbol() == symbol) return f;
    return nullptr;
}

// d for s = sin(theta)/lambda.
double dFor(double s) {
    return 0.5 / s;
}

// Keeps what a panel is told and answers the list in its own order.
class FakePanel : public VLScatteringFactorsPanel {
public:
    explicit FakePanel(Controller& c) : controller(c) {}
    VLScatteringFactorList arrangedScatteringFactors() const override {
        return controller.scatteringFactors();
    }
    std::vector<std::string> selectedSymbols() const override { return selection; }
    void clearTabulatedData() override { ++clears; }
    void scatteringFactorsDidChange() override { ++reloads; }
    void scatteringFactorTypeDidChange() override { ++typeChanges; }
    void updateGraph() override { ++redraws; }

    Controller& controller;
    std::vector<std::string> selection{"Fe", "O"};
    int clears = 0, reloads = 0, typeChanges = 0, redraws = 0;
};

// A controller on the factory list that leaves the user defaults as it found them.
class ControllerTest : public testing::Test {
protected:
    void SetUp() override {
        platform::UserDefaults::standard().removeObject("AtomicScatteringFactors");
        platform::UserDefaults::standard().removeObject("AtomicScatteringFactorsSelection");
        clearLog();
    }
    void TearDown() override {
        for (const char* key : {"AtomicScatteringFactors", "AtomicScatteringFactorsYAxis",
                                "AtomicScatteringFactorsXAxis", "AtomicScatteringFactorsSelection"})
            platform::UserDefaults::standard().removeObject(key);
        headlessBackend().setAlertHandler(nullptr);
        clearLog();
    }
    Scratch scratch;
};

} // namespace

// ---- the resource tables -------------------------------------------------------------

// Reference values from a second implementation of the published tables (gemmi:
// IT92 for Table 6.1.1.4, C4322 for Table 4.3.2.2, Neutron92 for Sears 1992), and
// for the 0-6 A^-1 electron table the Mott-Bethe formula applied to the
// Waasmaier-Kirfel X-ray factors.
TEST(ScatteringFactorTables, FactoryListMatchesIndependentValues) {
    VLScatteringFactorList* list = VLAppController::appController()->scatteringFactors();
    ASSERT_TRUE(list);
    ASSERT_GT(list->size(), 200u);
    EXPECT_EQ((*list)[0]->symbol(), "H"); // the X-ray table's order comes first

    struct Case {
        const char* symbol;
        double s;
        double expected;
    };
    for (const Case& c : {Case{"Fe", 0.5, 11.505687515802265}, Case{"O", 0.25, 4.807835368681269},
                          Case{"Cu", 1.0, 7.160733583158106}, Case{"Si", 2.0, 1.2728851768385339}}) {
        auto f = find(*list, c.symbol);
        ASSERT_TRUE(f && f->hasXLo()) << c.symbol;
        EXPECT_NEAR(f->xrayScatteringFactorForDSpacing(dFor(c.s)), c.expected, 1e-6) << c.symbol;
    }
    EXPECT_NEAR(find(*list, "H")->xrayScatteringFactorForDSpacing(std::numeric_limits<double>::infinity()),
                0.999953, 1e-6);
    EXPECT_NEAR(find(*list, "Fe2+")->xrayScatteringFactorForDSpacing(dFor(0.5)), 11.494775255888921, 1e-6);

    for (const Case& c : {Case{"Fe", 0.5, 1.3879712213302462}, Case{"C", 1.0, 0.11739269284236678},
                          Case{"Au", 0.25, 6.037587615366037}, Case{"O", 2.0, 0.04377043940638077}}) {
        auto f = find(*list, c.symbol);
        ASSERT_TRUE(f && f->hasELo()) << c.symbol;
        EXPECT_NEAR(f->electronScatteringAmplitudeForDSpacing(dFor(c.s)), c.expected, 1e-9) << c.symbol;
    }
    // Above 2 A^-1 the 0-6 A^-1 fit applies; it follows the Mott-Bethe tail to a
    // small fraction of f_e(0) (7.16 A for Fe, 5.83 A for Si).
    for (const Case& c : {Case{"Fe", 3.0, 0.06475176775873705}, Case{"Fe", 4.0, 0.037080744148365916},
                          Case{"Si", 3.0, 0.03490773713701178}, Case{"Si", 4.0, 0.02010774181837137}}) {
        auto f = find(*list, c.symbol);
        ASSERT_TRUE(f && f->hasEHi());
        EXPECT_NEAR(f->electronScatteringAmplitudeForDSpacing(dFor(c.s)), c.expected, 0.01)
            << c.symbol << c.s;
        EXPECT_NE(f->electronScatteringAmplitudeForDSpacing(dFor(c.s)),
                  f->electronScatteringAmplitudeForDSpacing(dFor(2.0)));
    }

    for (auto [symbol, b] :
         {std::pair{"Fe", 9.45}, {"O", 5.803}, {"Gd", 6.5}, {"H", -3.739}, {"V", -0.3824}, {"D", 6.671}}) {
        auto f = find(*list, symbol);
        ASSERT_TRUE(f && f->hasB()) << symbol;
        EXPECT_DOUBLE_EQ(f->neutronScatteringLength(), b) << symbol;
    }
    // Deuterium scatters X-rays as hydrogen does.
    auto d = find(*list, "D");
    EXPECT_EQ(d->xrayScatteringFactorForDSpacing(1.0),
              find(*list, "H")->xrayScatteringFactorForDSpacing(1.0));
}

// Above 2 A^-1 the X-ray factors follow the Waasmaier-Kirfel functions (Acta Cryst.
// A51 (1995) 416), valid to 6 A^-1. The reference values are those functions as
// cctbx's wk1995 table evaluates them; the copy of the coefficients in the Perl
// module Xray::Scattering gives the same values to 3e-5. Each entry's tolerance is
// the largest relative error of its cubic in ln f over 2-6 A^-1 (9.5 % for C, 1.7 %
// for Fe, 0.7 % for Pb, 1.8 % for O2-), rounded up. The four-Gaussian sum carried on
// beyond its range is off by 4 % (Fe at s = 2.5) to 18 times the value (C at s = 6)
// in all these cases but O2- at s = 2.5.
TEST(ScatteringFactorTables, HighAngleXRayFactorsFollowTheirSourceAndMeetTheLowAngleFit) {
    VLScatteringFactorList* list = VLAppController::appController()->scatteringFactors();
    ASSERT_TRUE(list);

    struct Case {
        const char* symbol;
        double s;
        double f;
        double tolerance; // relative
    };
    for (const Case& c :
         {Case{"C", 2.5, 0.21724392054447872, 0.10}, Case{"C", 4.0, 0.052377211706044355, 0.10},
          Case{"C", 6.0, 0.011915900331134724, 0.10}, Case{"Fe", 2.5, 2.2093914602542593, 0.02},
          Case{"Fe", 4.0, 1.2113350725388732, 0.02}, Case{"Fe", 6.0, 0.8101218413027839, 0.02},
          Case{"Pb", 2.5, 12.586460272310736, 0.01}, Case{"Pb", 4.0, 7.085670601023103, 0.01},
          Case{"Pb", 6.0, 4.417891258174272, 0.01}, Case{"O2-", 2.5, 0.4422038744249212, 0.02},
          Case{"O2-", 4.0, 0.13511530281081444, 0.02}, Case{"O2-", 6.0, 0.03765078010527161, 0.02}}) {
        auto f = find(*list, c.symbol);
        ASSERT_TRUE(f && f->hasXLo() && f->hasXHi()) << c.symbol;
        EXPECT_NEAR(f->xrayScatteringFactorForDSpacing(dFor(c.s)) / c.f, 1.0, c.tolerance)
            << c.symbol << " at s = " << c.s;
    }

    // At s = 2 the value steps from the four-Gaussian fit (which still applies at
    // exactly 2) to the cubic. The step is the cubic's error at the end of its range
    // (6 % for C, about 1 % for the others) plus the two sources' difference there
    // (about 1 %): below 5 % for C and 3 % for the others.
    for (auto [symbol, bound] : {std::pair{"C", 0.05}, {"Fe", 0.03}, {"Pb", 0.03}, {"O2-", 0.03}}) {
        auto f = find(*list, symbol);
        ASSERT_TRUE(f && f->hasXHi()) << symbol;
        const double low = f->xrayScatteringFactorForDSpacing(dFor(2.0));
        const double high = f->xrayScatteringFactorForDSpacing(dFor(2.0 * (1.0 + 1e-12)));
        EXPECT_NEAR(high / low, 1.0, bound) << symbol;
        EXPECT_NE(high, low) << symbol; // the cubic, not the Gaussians, just above 2
    }

    // The high-angle table only completes elements of the low-angle one and leaves
    // out what its source lacks: bonded hydrogen (and so deuterium).
    for (const char* symbol : {"H", "D"}) {
        auto f = find(*list, symbol);
        ASSERT_TRUE(f) << symbol;
        EXPECT_FALSE(f->hasXHi()) << symbol;
    }
    EXPECT_TRUE(
        std::all_of(list->begin(), list->end(), [](const auto& f) { return !f->hasXHi() || f->hasXLo(); }));
    EXPECT_GT(std::count_if(list->begin(), list->end(), [](const auto& f) { return f->hasXHi(); }), 200);
}

TEST(ScatteringFactorTables, ElementTables) {
    EXPECT_DOUBLE_EQ(Controller::massForElementSymbol("Fe"), 55.845);
    EXPECT_DOUBLE_EQ(Controller::massForElementSymbol("Lr"), 262.0); // spelt as in the symbol table
    EXPECT_EQ(Controller::massForElementSymbol("Lw"), 0.0);
    EXPECT_EQ(Controller::massForElementSymbol("fe"), 0.0);
    EXPECT_EQ(Controller::massForElementSymbol(std::nullopt), 0.0);
    EXPECT_NEAR(Controller::massForElementSymbol("HO"), 2 * 1.00794 + 15.9994, 1e-9); // water
    EXPECT_NEAR(Controller::massForElementSymbol("D"), 2.014102, 1e-9);

    EXPECT_EQ(Controller::atomicNumberForSymbol("Mt"), 109);
    EXPECT_EQ(Controller::atomicNumberForSymbol("D"), 1);
    EXPECT_EQ(Controller::atomicNumberForSymbol("OH"), 9);
    EXPECT_EQ(Controller::atomicNumberForSymbol("H2O"), 10);
    EXPECT_EQ(Controller::atomicNumberForSymbol("Wa"), 0);
    EXPECT_EQ(Controller::symbolForAtomicNumber(26), "Fe");
    EXPECT_FALSE(Controller::symbolForAtomicNumber(0));
    EXPECT_FALSE(Controller::symbolForAtomicNumber(110));
    // Every symbol with a mass row has the atomic number of its place.
    for (int z = 1; z <= 103; ++z)
        EXPECT_GT(Controller::massForElementSymbol(*Controller::symbolForAtomicNumber(z)), 0.0) << z;

    const auto& allowed = Controller::allowedElementSymbols();
    ASSERT_EQ(allowed.size(), 111u);
    EXPECT_EQ(allowed[102], "Lr");
    EXPECT_EQ(allowed[109], "D");
    EXPECT_EQ(allowed[110], "Wa");
}

// ---- reading table files -------------------------------------------------------------

TEST_F(ControllerTest, LowAngleReaderLineRules) {
    std::string path = scratch.file("x.txt", "! comment\r\n"
                                             "   ! indented comment\r\n"
                                             "/ slash comment\r\n"
                                             "\r\n"
                                             "  Xx 1 2 3 4 5 6 7 8 9 \"test\" trailing\r\n"
                                             "Yy\t1 2 3 4 5 6 7 8\r\n"
                                             "Zz 1 2 3 4 5 6 7 8 9 10 11 \"only opening\r\n"
                                             "Ww 9 8 7 6 5 4 3 2 1 \"\"\r\n"
                                             "Xx 1 1 1 1 1 1 1 1 1\n"
                                             "Vv 1 2 3 4 5 6 7 8 9 \"Δ Fe–O “quoted”\"\n" +
                                                 std::string(40, 'S') + " 1 2 3 4 5 6 7 8 9\n");
    testing::internal::CaptureStderr();
    auto list = Controller::appendLowAngleScatteringDataOfType(Controller::kXRay, path, nullptr);
    std::string console = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(list);
    // Absent from the given list: the second Xx becomes a factor of its own.
    ASSERT_EQ(list->size(), 5u);
    const auto& xx = (*list)[0];
    EXPECT_EQ(xx->symbol(), "Xx");
    EXPECT_TRUE(xx->hasXLo());
    EXPECT_FALSE(xx->hasELo() || xx->hasB());
    for (int i = 0; i < 9; ++i) EXPECT_EQ(xx->xLo(i), i + 1.0);
    EXPECT_EQ(*xx->xNote(), "test");
    EXPECT_EQ(*(*list)[1]->xNote(), "only opening");
    EXPECT_FALSE((*list)[2]->xNote()); // an empty pair of quotes
    EXPECT_EQ((*list)[3]->symbol(), "Xx");
    EXPECT_EQ(*(*list)[4]->xNote(), "Δ Fe–O “quoted”"); // UTF-8 text is read
    EXPECT_NE(console.find("Read 9 data from line 'Yy\t1 2 3 4 5 6 7 8' (expected 10)"), std::string::npos);
    EXPECT_NE(console.find("Symbol longer than 31 characters"), std::string::npos);

    // Present in the given list: changed in place, the second line wins, nothing appended.
    auto again = Controller::appendLowAngleScatteringDataOfType(Controller::kXRay, path, &*list);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), 5u);
    EXPECT_EQ((*again)[0], xx);
    EXPECT_EQ(xx->xLo(0), 1.0);
    EXPECT_EQ(xx->xLo(8), 1.0);
    EXPECT_FALSE(xx->xNote());

    // Read as electron data, the same lines lack fields; an unknown type gives none.
    testing::internal::CaptureStderr();
    auto electron = Controller::appendLowAngleScatteringDataOfType(Controller::kElectron, path, nullptr);
    EXPECT_EQ(electron->size(), 1u); // only Zz has eleven fields
    EXPECT_FALSE(Controller::appendLowAngleScatteringDataOfType(4, path, nullptr));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("unknown atomic scattering factor type '4'"),
              std::string::npos);
}

TEST_F(ControllerTest, LongNotesAreCutOnACharacterBoundary) {
    std::string note;
    for (int i = 0; i < 600; ++i) note += "\u00E9"; // two bytes each
    auto list = Controller::appendLowAngleScatteringDataOfType(
        Controller::kNeutron, scratch.file("n.txt", "Fe 9.45 \"" + note + "\"\n"), nullptr);
    ASSERT_TRUE(list && list->size() == 1);
    EXPECT_EQ(*(*list)[0]->nNote(), note.substr(0, 1022));
}

TEST_F(ControllerTest, NumbersTooLargeForADoubleAreRefused) {
    // A number beyond the double range is not data: its line has too few
    // numbers and is refused with the usual console line; the factor keeps its values.
    auto fe = std::make_shared<VLAtomicScatteringFactor>();
    fe->setSymbol("Fe");
    fe->setHasB(true);
    fe->setB(9.45);
    const VLScatteringFactorList given{fe};
    struct Case {
        int type;
        const char* line;
        const char* console;
    };
    const Case cases[] = {
        {Controller::kNeutron, "Fe 1e999", "Read 1 data from line 'Fe 1e999' (expected 2)"},
        {Controller::kNeutron, "Fe -1e400 \"note\"",
         "Read 1 data from line 'Fe -1e400 \"note\"' (expected 2)"},
        {Controller::kXRay, "Fe 1 2 3 1e999 5 6 7 8 9", "Read 4 data from line 'Fe 1 2 3 1e999 5 6 7 8 9'"},
        {Controller::kElectron, "Fe 1 2 3 4 5 6 7 8 9 1E309", "Read 10 data from line"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        auto list = Controller::appendLowAngleScatteringDataOfType(
            c.type, scratch.file("big.txt", std::string(c.line) + "\n"), &given);
        const std::string console = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(list) << c.line;
        ASSERT_EQ(list->size(), 1u) << c.line;
        EXPECT_EQ(fe->b(), 9.45);
        EXPECT_FALSE(fe->hasXLo() || fe->hasELo()) << c.line;
        EXPECT_NE(console.find(c.console), std::string::npos) << console;
    }

    // Imported, a file whose only data line is refused changes nothing and says so.
    Controller controller;
    auto factor = find(controller.scatteringFactors(), "Fe");
    ASSERT_TRUE(factor);
    const double b = factor->b();
    const std::size_t count = controller.scatteringFactors().size();
    headlessBackend().clear();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(
        controller.importDataFile(scratch.file("n.txt", "! neutron scattering lengths\nFe 1e999\n")));
    EXPECT_FALSE(controller.importDataFile(scratch.file("n2.txt", "Fe 1e999\n")));
    testing::internal::GetCapturedStderr();
    const auto alerts = headlessBackend().alerts();
    ASSERT_EQ(alerts.size(), 2u);
    for (const auto& alert : alerts) EXPECT_EQ(alert.message, "Error reading data from file");
    EXPECT_EQ(factor->b(), b);
    EXPECT_TRUE(std::isfinite(factor->b()));
    EXPECT_EQ(controller.scatteringFactors().size(), count);
}

TEST_F(ControllerTest, UnreadableFilesGiveNone) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Controller::linesFromFileWithPath(scratch.path("missing.txt")));
    EXPECT_FALSE(Controller::linesFromFileWithPath(scratch.file("empty.txt", "")));
    EXPECT_FALSE(Controller::linesFromFileWithPath(scratch.file("latin1.txt", "Fe 1 2 \"caf\xE9\"\n")));
    EXPECT_FALSE(Controller::linesFromFileWithPath(scratch.file("nul.txt", std::string("Fe 1\0 2\n", 8))));
    std::string console = testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("Error loading atomic scattering factors..."), std::string::npos);
    EXPECT_NE(console.find("Error: data structure has zero length"), std::string::npos);
    EXPECT_NE(console.find("Null atomic scattering factors"), std::string::npos);

    auto lines = Controller::linesFromFileWithPath(scratch.file("crlf.txt", "a\r\nb\rc\n"));
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, (std::vector<std::string>{"a", "", "b", "c", ""}));
}

TEST_F(ControllerTest, HighAngleReaderOnlyCompletes) {
    VLScatteringFactorList list{std::make_shared<VLAtomicScatteringFactor>()};
    list[0]->setSymbol("Fe");
    std::string path =
        scratch.file("hi.txt", "! high\nFe 1.5 -0.2 0.01 -0.001 \"ignored\"\nQq 1 2 3 4\nFe 1 2 3\n");
    testing::internal::CaptureStderr();
    Controller::appendHighAngleScatteringDataOfType(Controller::kXRay, path, list);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Read 4 data from line 'Fe 1 2 3' (expected 5)"),
              std::string::npos);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0]->hasXHi());
    EXPECT_EQ(list[0]->xHi(0), 1.5);
    EXPECT_EQ(list[0]->xHi(3), -0.001);
    EXPECT_FALSE(list[0]->xNote());
    Controller::appendHighAngleScatteringDataOfType(3, path, list); // no high-angle neutron table
    EXPECT_FALSE(list[0]->hasB());
}

TEST(ScatteringFactorTables, KindOfTableFile) {
    auto kind = [](const std::string& text) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= text.size(); ++i)
            if (i == text.size() || text[i] == '\n')
                lines.push_back(text.substr(start, i - start)), start = i + 1;
        return Controller::scatteringFactorTypeOfLines(lines);
    };
    EXPECT_EQ(kind("! Low-angle x-ray scattering factors\nFe 1 2 3 4 5 6 7 8 9 10\n"), 1);
    EXPECT_EQ(kind("! Low-angle electron scattering factors\nFe 1 2 3 4 5 6 7 8 9\n"), 2);
    EXPECT_EQ(kind("! Neutron Scattering Lengths\nFe 9.45 0.4\n"), 3);
    EXPECT_EQ(kind("! High-angle x-ray scattering factors\nFe 1 2 3 4\n"), 0);
    // Without a header the count of numbers decides.
    EXPECT_EQ(kind("Fe 1 2 3 4 5 6 7 8 9 \"n\"\nO 1 2 3 4 5 6 7 8 9\n"), 1);
    EXPECT_EQ(kind("Fe 1 2 3 4 5 6 7 8 9 10\n"), 2);
    EXPECT_EQ(kind("! my own table\nFe 9.45\nO 5.803 \"x\"\n"), 3);
    EXPECT_EQ(kind("Fe 1 2 3 4\n"), 0);
    EXPECT_EQ(kind("Fe 1\nO 1 2 3 4 5 6 7 8 9\n"), 0);
}

// ---- the controller ------------------------------------------------------------------

TEST_F(ControllerTest, LoadsTheFactoryListAndLogsIt) {
    Controller c;
    EXPECT_EQ(c.scatteringFactorType(), 1);
    EXPECT_EQ(c.scatteringFactorXAxisType(), 2);
    const auto* shared = VLAppController::appController()->scatteringFactors();
    ASSERT_EQ(c.scatteringFactors().size(), shared->size());
    EXPECT_NE(c.scatteringFactors()[0], (*shared)[0]); // its own objects
    auto log = logTexts();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Loaded " + std::to_string(shared->size()) + " atomic scattering factors"),
              log.end());

    // The user's stored list wins over the factory list; damaged data empties the list.
    platform::UserDefaults::standard().set("AtomicScatteringFactors",
                                           platform::Value(platform::Bytes{1, 2, 3}));
    clearLog();
    c.loadDefaultScatteringFactors();
    EXPECT_TRUE(c.scatteringFactors().empty());
    log = logTexts();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("Error: failed to load default scattering factors! ('", 0), 0u);
}

TEST_F(ControllerTest, ServiceObjectHandsOutTheControllersList) {
    VLAppController* app = VLAppController::appController();
    ASSERT_TRUE(app->scatteringFactorsController());
    EXPECT_EQ(app->scatteringFactors(), &app->scatteringFactorsController()->scatteringFactors());
    // The log lines of the controller made in the constructor reach that object's log.
    auto backend = std::make_shared<VLHeadlessBackend>();
    VLAppController other(backend, VLScatteringFactorsController::attachTo);
    bool loaded = false;
    for (const auto& line : backend->logLines()) loaded |= line.text.rfind("Loaded ", 0) == 0;
    EXPECT_TRUE(loaded);
    EXPECT_EQ(other.scatteringFactors(), &other.scatteringFactorsController()->scatteringFactors());

    // Without the model's part the service object has no table, and says so.
    VLAppController none(std::make_shared<VLHeadlessBackend>());
    clearLog();
    EXPECT_EQ(none.scatteringFactors(), nullptr);
    EXPECT_EQ(logTexts(), std::vector<std::string>{"Error: scatteringFactorsController has not been initialized"});
}

TEST_F(ControllerTest, RecordingNeedsThePanel) {
    Controller c;
    c.recordDefaults();
    EXPECT_FALSE(platform::UserDefaults::standard().hasStoredValue("AtomicScatteringFactors"));

    FakePanel panel(c);
    c.setPanel(&panel);
    auto fe = find(c.scatteringFactors(), "Fe");
    fe->setXLo0(12.0); // a shown coefficient: redraw and record
    EXPECT_EQ(panel.redraws, 1);
    EXPECT_TRUE(platform::UserDefaults::standard().hasStoredValue("AtomicScatteringFactors"));
    fe->setXNote(std::string("edited")); // a note: record only
    EXPECT_EQ(panel.redraws, 1);
    fe->setXHi0(1.0); // not shown: neither
    EXPECT_EQ(panel.redraws, 1);
    auto selection = platform::UserDefaults::standard().arrayForKey("AtomicScatteringFactorsSelection");
    ASSERT_TRUE(selection && selection->size() == 2);
    EXPECT_EQ(*(*selection)[1].string(), "O");

    // A second controller starts from the user's list.
    Controller second;
    EXPECT_EQ(find(second.scatteringFactors(), "Fe")->xLo0(), 12.0);
    EXPECT_EQ(*find(second.scatteringFactors(), "Fe")->xNote(), "edited");

    // Reset: back to the factory list, and recorded again.
    c.resetScatteringFactors();
    EXPECT_NEAR(find(c.scatteringFactors(), "Fe")->xLo0(), 11.7695, 1e-12);
    EXPECT_GE(panel.clears, 1);
    Controller third;
    EXPECT_NEAR(find(third.scatteringFactors(), "Fe")->xLo0(), 11.7695, 1e-12);

    // Removed factors are no longer watched.
    std::size_t index = 0;
    while (c.scatteringFactors()[index]->symbol() != "Fe") ++index;
    auto removed = c.scatteringFactors()[index];
    EXPECT_TRUE(c.removeObjectFromScatteringFactorsAtIndex(index));
    EXPECT_FALSE(c.removeObjectFromScatteringFactorsAtIndex(c.scatteringFactors().size()));
    int before = panel.redraws;
    removed->setXLo0(1.0);
    EXPECT_EQ(panel.redraws, before);
    c.setPanel(nullptr);
}

TEST_F(ControllerTest, ImportGoesIntoTheTableOfTheFilesKind) {
    Controller c;
    FakePanel panel(c);
    c.setPanel(&panel);
    c.setScatteringFactorType(Controller::kElectron); // the electron table is shown
    const std::size_t before = c.scatteringFactors().size();
    auto fe = find(c.scatteringFactors(), "Fe");
    const double electronBefore = fe->eLo(0);

    std::string xray = scratch.file("mine.dat", "Fe 1 2 3 4 5 6 7 8 9 \"mine\"\nQq 9 8 7 6 5 4 3 2 1\n");
    ASSERT_TRUE(c.importDataFile(xray));
    EXPECT_EQ(c.scatteringFactorType(), Controller::kXRay);
    EXPECT_EQ(panel.typeChanges, 1);
    EXPECT_EQ(find(c.scatteringFactors(), "Fe"), fe); // same object, new X-ray values only
    EXPECT_EQ(fe->xLo(0), 1.0);
    EXPECT_EQ(*fe->xNote(), "mine");
    EXPECT_EQ(fe->eLo(0), electronBefore);
    ASSERT_EQ(c.scatteringFactors().size(), before + 1);
    auto qq = c.scatteringFactors().back();
    EXPECT_EQ(qq->symbol(), "Qq");
    EXPECT_TRUE(qq->hasXLo());
    EXPECT_FALSE(qq->hasELo() || qq->hasB());

    // A file whose kind cannot be told is refused with an alert; nothing changes.
    std::string unknown = scratch.file("odd.txt", "Fe 1 2 3 4 5\n");
    headlessBackend().clear();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.importDataFile(unknown));
    EXPECT_FALSE(c.importDataFile(scratch.path("none.txt")));
    testing::internal::GetCapturedStderr();
    auto alerts = headlessBackend().alerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].message, "Error reading data from file");
    EXPECT_EQ(alerts[1].message, "Error reading data from file");
    EXPECT_EQ(alerts[1].info, std::optional<std::string>(""));
    EXPECT_EQ(fe->xLo(0), 1.0);
    EXPECT_EQ(c.scatteringFactors().size(), before + 1);
    c.setPanel(nullptr);
}

TEST_F(ControllerTest, ExportThenImportGivesTheSamePresentData) {
    Controller source;
    VLScatteringFactorList list;
    auto add = [&](const std::string& symbol) {
        auto f = std::make_shared<VLAtomicScatteringFactor>();
        f->setSymbol(symbol);
        list.push_back(f);
        return f;
    };
    auto a = add("Aa");              // all three kinds, with notes
    auto b = add("Bb");              // X-ray only
    auto n = add("Nn");              // neutron only, coefficients left in the absent sets
    add("has blank")->setHasB(true); // cannot be written as one word
    a->setHasXLo(true);
    a->setHasELo(true);
    a->setHasB(true);
    b->setHasXLo(true);
    n->setHasB(true);
    for (int i = 0; i < 9; ++i) {
        a->setXLo(i, 1.2345678 * (i + 1));
        b->setXLo(i, -0.5 * i);
        n->setXLo(i, 99.0);
    }
    for (int i = 0; i < 10; ++i) {
        a->setELo(i, 0.01234 * (i + 1));
        n->setELo(i, 77.0);
    }
    a->setB(-3.7391);
    n->setB(6.671);
    a->setXNote(std::string("Δ – “x” \"quoted\""));
    a->setENote(std::string("électron"));
    a->setNNote(std::string("two\nlines"));
    source.setScatteringFactors(list);

    std::string xp = scratch.path("x.txt"), ep = scratch.path("e.txt"), np = scratch.path("n.txt");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(source.exportXRayScatteringFactorsToFile(xp));
    ASSERT_TRUE(source.exportElectronScatteringFactorsToFile(ep));
    ASSERT_TRUE(source.exportNeutronScatteringLengthsToFile(np));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("'has blank'"), std::string::npos);

    // Only present sets are written.
    EXPECT_EQ(readAll(xp).find("Nn"), std::string::npos);
    EXPECT_EQ(readAll(ep).find("Bb"), std::string::npos);
    EXPECT_EQ(readAll(np).find("Bb"), std::string::npos);

    Controller target;
    target.setScatteringFactors({});
    ASSERT_TRUE(target.importDataFile(xp));
    ASSERT_TRUE(target.importDataFile(ep));
    ASSERT_TRUE(target.importDataFile(np));
    const auto& got = target.scatteringFactors();
    ASSERT_EQ(got.size(), 3u);
    for (const auto& orig : {a, b, n}) {
        auto f = find(got, orig->symbol());
        ASSERT_TRUE(f) << orig->symbol();
        EXPECT_EQ(f->hasXLo(), orig->hasXLo()) << orig->symbol();
        EXPECT_EQ(f->hasELo(), orig->hasELo()) << orig->symbol();
        EXPECT_EQ(f->hasB(), orig->hasB()) << orig->symbol();
        for (int i = 0; i < 9 && orig->hasXLo(); ++i) EXPECT_NEAR(f->xLo(i), orig->xLo(i), 5e-7);
        for (int i = 0; i < 10 && orig->hasELo(); ++i) EXPECT_NEAR(f->eLo(i), orig->eLo(i), 5e-5);
        if (orig->hasB()) {
            EXPECT_NEAR(f->b(), orig->b(), 5e-5);
        }
        for (double d : {1.0, 0.3})
            EXPECT_NEAR(f->xrayScatteringFactorForDSpacing(d), orig->xrayScatteringFactorForDSpacing(d),
                        1e-5);
    }
    auto fa = find(got, "Aa");
    EXPECT_EQ(*fa->xNote(), "Δ – “x” 'quoted'");
    EXPECT_EQ(*fa->eNote(), "électron");
    EXPECT_EQ(*fa->nNote(), "two lines");
    EXPECT_FALSE(find(got, "Bb")->xNote());
}

TEST_F(ControllerTest, ExportHeadersAndFailures) {
    Controller c;
    std::string xp = scratch.path("x.txt"), ep = scratch.path("e.txt"), np = scratch.path("n.txt");
    ASSERT_TRUE(c.exportXRayScatteringFactorsToFile(xp));
    ASSERT_TRUE(c.exportElectronScatteringFactorsToFile(ep));
    ASSERT_TRUE(c.exportNeutronScatteringLengthsToFile(np));
    auto lines = [](const std::string& path) {
        std::vector<std::string> out;
        std::ifstream in(path);
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    };
    auto x = lines(xp), e = lines(ep), n = lines(np);
    ASSERT_GT(x.size(), 18u);
    for (int i : {0, 1, 2, 12, 14}) EXPECT_EQ(x[static_cast<std::size_t>(i)].size(), 80u) << i;
    EXPECT_EQ(x[13].size(), 78u);
    EXPECT_EQ(x[13].rfind("!             quotation marks, like \"this note here\".  ", 0), 0u);
    EXPECT_EQ(x[15], "!" + std::string(136, '-'));
    EXPECT_EQ(x[16].size(), 137u);
    EXPECT_EQ(x[17], x[15]);
    EXPECT_EQ(x[18].rfind("H         0.493002   10.510900", 0), 0u) << x[18];
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(e[i].size(), 95u) << i;
    EXPECT_EQ(e[13], "!" + std::string(94, '-'));
    EXPECT_EQ(
        e[14],
        "!           a1       b1       a2       b2       a3       b3       a4       b4       a5       b5");
    EXPECT_EQ(e[16].rfind("H       0.0349   0.5347   0.1201", 0), 0u) << e[16];
    EXPECT_EQ(n[3].size(), 77u);
    EXPECT_EQ(n[4].size(), 71u);
    EXPECT_EQ(n[6].size(), 71u);
    EXPECT_EQ(n[8], "!" + std::string(79, '-'));
    EXPECT_EQ(n[9], "!       b");
    EXPECT_EQ(n[11], "H      -3.7390");

    // Every exported table comes back as the kind it is.
    for (const auto& [path, type] : {std::pair{xp, 1}, {ep, 2}, {np, 3}})
        EXPECT_EQ(Controller::scatteringFactorTypeOfLines(*Controller::linesFromFileWithPath(path)), type);

    headlessBackend().clear();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.exportNeutronScatteringLengthsToFile(scratch.path("no/such/folder/n.txt")));
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(headlessBackend().alerts().size(), 1u);
    EXPECT_EQ(headlessBackend().alerts()[0].message, "Error opening file");
}

TEST(ScatteringFactorTables, MissingResourceTablesAreSkipped) {
    Scratch scratch;
    std::string folder = scratch.path("res");
    fs::create_directories(folder + "/Scattering Factors");
    std::ofstream(folder + "/Scattering Factors/NSL.txt") << "! Neutron\nFe 9.45\nO 5.803\n";
    Controller::setResourcesDirectory(folder);
    platform::Dictionary d = Controller::factoryDefaults();
    Controller::setResourcesDirectory({});
    ASSERT_TRUE(d["AtomicScatteringFactors"].data());
    EXPECT_EQ(d["AtomicScatteringFactorsYAxis"].toInt(), 1);
    EXPECT_EQ(d["AtomicScatteringFactorsXAxis"].toInt(), 2);
    EXPECT_EQ(*(*d["AtomicScatteringFactorsSelection"].array())[0].string(), "H");

    platform::UserDefaults::standard().set("AtomicScatteringFactors", d["AtomicScatteringFactors"]);
    Controller c;
    platform::UserDefaults::standard().removeObject("AtomicScatteringFactors");
    ASSERT_EQ(c.scatteringFactors().size(), 2u);
    EXPECT_TRUE(c.scatteringFactors()[0]->hasB());
    EXPECT_FALSE(c.scatteringFactors()[0]->hasXLo());
}
