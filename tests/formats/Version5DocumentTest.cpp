/*
 * Builds version 5 documents in memory, reads them back through VL5DocumentImporter and compares
 * the result with what was written. Well-formed documents come from a Version5Contents passed to
 * version5Document; where a test sets the records itself, crystalSection or a bare Version5Stream
 * writes them entry by entry. importData has to succeed before patterns, plotSpecs and winState
 * are dereferenced, because a refused document leaves them empty. Alerts and log lines outlive a
 * single import, so loops that count alerts clear the log before each case. The closing block
 * saves a few of the same documents as fuzz seeds.
 */
#include "formats/ImporterTestSupport.h"
#include "formats/LegacyDocumentWriters.h"

#include "formats/VL5DocumentImporter.h"
#include "formats/VLFileImporter.h"

#include "core/PlotCodes.h"
#include "crystal/TWAnisotropicThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoid.h"
#include "crystal/VLCrystal.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLMixturePattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "pattern/VLWindowState.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "support/CrystalFixtures.h"
#include "support/FuzzSeeds.h"
#include "support/ScratchDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

using platform::Bytes;
using velmora::test::Cell;
using velmora::test::cubicCell;
using velmora::test::makeSite;
using velmora::test::makeStructure;
using velmora::test::Version5Contents;
using velmora::test::Version5Pattern;
using velmora::test::Version5Stream;
using velmora::test::version5Document;

// Rounds a value the way a 32-bit field does. 5.64 comes back from the document as the nearest
// float, so the expected value must be f(5.64); values such as 0.5 or 80.0 are exact in single
// precision and are compared directly.
double f(double v) {
    return static_cast<double>(static_cast<float>(v));
}

using velmora::test::ConsoleLines;

class Version5Document : public velmora::test::DocumentReaderTest {};

// Visibility is set here and not left at the constructor's value, so tests that compare it start
// from a known state.
std::shared_ptr<VLCrystalPattern> crystalPattern(const std::string& title, std::shared_ptr<VLCrystal> crystal) {
    auto p = std::make_shared<VLCrystalPattern>();
    p->setTitle(title);
    p->setCrystal(std::move(crystal));
    p->setVisible(true);
    return p;
}

// Both sites lie on special positions of F m -3 m with four atoms each: the point itself and its
// three face-centring copies. Each call makes a new crystal, so patterns built from it share no
// state.
std::shared_ptr<VLCrystal> rockSalt() {
    return makeStructure("F m -3 m", cubicCell(5.64),
                         {makeSite("Na1", 0, 0, 0, "Na"), makeSite("Cl1", 0.5, 0.5, 0.5, "Cl")});
}

// x rises from 10.0 in steps of 0.25 and y runs through 50 to 56 and starts again, so i = 9 gives
// (12.25, 52). Quarters and small whole numbers survive storage as 32-bit floats, which lets the
// round trip compare the points with ==; a step of 0.1 would break that.
std::shared_ptr<VLObservedPattern> measured(const std::string& title, std::size_t n) {
    auto pts = std::make_shared<VLPattern::PointList>();
    for (std::size_t i = 0; i < n; ++i) {
        const double x = 10.0 + 0.25 * static_cast<double>(i);
        pts->push_back({x, 50.0 + static_cast<double>(i % 7)});
    }
    auto p = std::make_shared<VLObservedPattern>(std::move(pts), title);
    p->setVisible(true);
    return p;
}

// Apart from the two wavelengths the numbers here are exact in single precision. The plot title
// and the axis and radiation codes are not set here: they are fields of Version5Contents.
std::shared_ptr<VLPlotSpecs> plotSettings() {
    auto p = std::make_shared<VLPlotSpecs>();
    p->setShowLegend(true);
    p->setShowGrid(true);
    p->setGridColor({1.0, 0.0, 0.0, 1.0});
    p->setMonochromatic(true);
    p->setEta(0.5);
    p->setXMin(5.0);
    p->setXMax(80.0);
    p->setYMin(0.0);
    p->setYMax(1000.0);
    p->setXMinLimit(2.0);
    p->setXMaxLimit(120.0);
    p->setLambda(1.5406);
    p->setLambda2(1.5444);
    p->setLambdaRatio(0.5);
    p->setDMin(0.75);
    p->setProfileType(2);
    return p;
}

std::shared_ptr<VLWindowState> window() {
    auto w = std::make_shared<VLWindowState>();
    w->setShowSidebar(true);
    w->setShowInspector(true);
    w->setWindowFrame({{100, 50}, {800, 600}});
    return w;
}

// ---- round trip ---------------------------------------------------------------------------------

TEST_F(Version5Document, OpensIntoThePatternsSettingsAndLayoutItWasWrittenFrom) {
    Version5Contents doc;
    doc.window = window();
    doc.sessionTitle = "Session 12";
    doc.plot = plotSettings();
    // The overlay is one value for the whole document, not a property set on the pattern. After
    // reading it shows up on the crystal pattern as style 1, with the pattern's own colour and a
    // width of 1.0.
    doc.overlayCode = 3;
    auto salt = crystalPattern("NaCl", rockSalt());
    // 0.5019607843137255 is 128/255, a step of an 8-bit colour channel. The colour is later
    // compared with ==, so a value that rounds in storage would fail.
    salt->setColor(platform::Color{0.0, 0.5019607843137255, 1.0, 1.0});
    salt->setLineWidth(1.5);
    salt->setMarkerSize(6.0);
    salt->setXOffset(0.5);
    salt->setYOffset(250.0);
    salt->setShowLabels(true);
    salt->setLabelThreshold(5);
    salt->setLabelHKL(true);
    salt->setLabelTwoTheta(true);
    salt->setMixtureFraction(0.25);
    // The two escaped bytes are one accented letter in UTF-8, so the title also checks text
    // outside ASCII.
    auto data = measured("Data \xC3\xA9", 40);
    data->setColor(platform::Color{1.0, 0.0, 0.0, 1.0});
    data->setRelativeScale(500.0);
    // The two numbers after each pattern are its legacy plot style and legacy line style. They
    // decide the line and marker read back: 6 with 1 gives a dashed line with filled circles, 2
    // with 0 gives filled circles and no line.
    doc.patterns = {{salt, 6, 1}, {data, 2, 0}};
    VL5DocumentImporter in(version5Document(doc));
    ASSERT_TRUE(in.importData()) << in.damage();
    EXPECT_TRUE(alerts().empty());

    const VLWindowState& w = *in.winState();
    EXPECT_TRUE(w.showSidebar() && w.showInspector());
    // Taken from a fresh window state, so the test follows the default width instead of fixing it.
    // Only the frame's width grows by it; origin and height stay as written.
    const double listWidth = VLWindowState().patternsListWidth();
    EXPECT_EQ(w.windowFrame(), (platform::Rect{{100, 50}, {800 + listWidth, 600}})) << "the list beside it is added";
    EXPECT_FALSE(w.useVerticalReflexionsList());

    const VLPlotSpecs& p = *in.plotSpecs();
    EXPECT_TRUE(p.showPlotTitle());
    EXPECT_EQ(p.plotTitle(), "Session 12");
    EXPECT_TRUE(p.showLegend() && p.showGrid() && p.monochromatic());
    EXPECT_EQ(p.gridColor(), (platform::Color{1.0, 0.0, 0.0, 1.0}));
    // Neither axisCode nor radiationCode was set above, so this and the simulation type below are
    // what the defaults of Version5Contents lead to.
    EXPECT_EQ(p.axisType(), 1);
    EXPECT_EQ(p.simulationType(), VLSimulationType::ConstantWavelengthXRay);
    EXPECT_EQ(p.profileType(), 2);
    EXPECT_EQ(p.eta(), 0.5);
    EXPECT_EQ(p.xMax(), 80.0);
    EXPECT_EQ(p.yMax(), 1000.0);
    EXPECT_EQ(p.xMaxLimit(), 120.0);
    EXPECT_EQ(p.lambda(), f(1.5406));
    EXPECT_EQ(p.lambda2(), f(1.5444));
    EXPECT_EQ(p.lambdaRatio(), 0.5);
    EXPECT_EQ(p.dMin(), 0.75);
    EXPECT_EQ(p.filmType(), 1);
    EXPECT_FALSE(p.showRuler() || p.showLoupe() || p.logarithmicYAxis());

    const VLPattern::PatternList got = *in.patterns();
    ASSERT_EQ(got.size(), 2u);
    auto readSalt = std::dynamic_pointer_cast<VLCrystalPattern>(got[0]);
    ASSERT_TRUE(readSalt && readSalt->crystal());
    EXPECT_EQ(readSalt->title(), "NaCl");
    EXPECT_EQ(readSalt->color(), salt->color());
    EXPECT_EQ(readSalt->lineWidth(), 1.5);
    EXPECT_EQ(readSalt->markerSize(), 6.0);
    EXPECT_EQ(readSalt->lineStyle(), VLLineStyle::Dashed) << "legacy style 6 with line style 1";
    EXPECT_EQ(readSalt->markerStyle(), VLMarkerStyle::FilledCircle);
    EXPECT_EQ(readSalt->xOffset(), 0.5);
    EXPECT_EQ(readSalt->yOffset(), 250.0);
    EXPECT_TRUE(readSalt->showLabels());
    EXPECT_EQ(readSalt->labelThreshold(), 5.0);
    EXPECT_TRUE(readSalt->labelHKL() && readSalt->labelTwoTheta());
    EXPECT_FALSE(readSalt->labelDSpacing() || readSalt->labelPhaseName());
    EXPECT_EQ(readSalt->mixtureFraction(), 0.25);
    EXPECT_TRUE(readSalt->showOverlay());
    EXPECT_EQ(readSalt->overlayStyle(), 1) << "overlay code 3";
    EXPECT_EQ(readSalt->overlayColor(), *salt->color());
    EXPECT_EQ(readSalt->overlayWidth(), 1.0);
    const VLCrystal& x = *readSalt->crystal();
    EXPECT_EQ(x.spaceGroupSymbol(), "F m -3 m");
    EXPECT_EQ(x.a(), f(5.64));
    // The reciprocal cell is read from its own stored values. The expected number is therefore the
    // full-precision a* rounded once, not a value worked out again from the already rounded a.
    EXPECT_EQ(x.aStar(), f(rockSalt()->aStar()));
    ASSERT_EQ(x.sites().size(), 2u);
    EXPECT_EQ(x.sites()[1]->label(), "Cl1");
    EXPECT_EQ(x.sites()[1]->occupants()[0]->symbol(), "Cl");
    EXPECT_EQ(x.sites()[1]->atoms().size(), 4u);

    auto readData = std::dynamic_pointer_cast<VLObservedPattern>(got[1]);
    ASSERT_TRUE(readData);
    EXPECT_EQ(readData->title(), "Data \xC3\xA9");
    EXPECT_EQ(*readData->points(), *data->points()) << "values exact in single precision";
    EXPECT_EQ(readData->relativeScale(), 500.0);
    EXPECT_FALSE(readData->autoSetYScale());
    EXPECT_EQ(readData->markerStyle(), VLMarkerStyle::FilledCircle);
    EXPECT_EQ(readData->lineStyle(), VLLineStyle::None);
    EXPECT_TRUE(readData->visible() && readSalt->visible()) << "no visibility list: all visible";
}

// Six patterns go in, crystals and data sets in turn, and three come out. The crystals become
// children of a simulated mixture, the two listed data sets become children of an observed
// mixture, and the unlisted data set follows as a pattern of its own.
TEST_F(Version5Document, AMixtureDocumentOpensIntoItsMixtures) {
    Version5Contents doc;
    doc.plot = plotSettings();
    doc.isMixture = true;
    // After the colour come the legacy style, the legacy line style and the line width. They pass
    // through the same conversion as a single pattern's styles: 5 with 1 gives a dashed line with
    // plus markers.
    doc.crystalMix = {{0.0, 0.0, 1.0, 1.0}, 5, 1, 2.0, 3.0};
    // Style 9 fills the curve from zero and brings the alpha from 1.0 to 0.5, which is why the
    // colour read back differs from the one given here.
    doc.datasetMix = {{0.0, 1.0, 0.0, 1.0}, 9, 0, 1.0, 4.0};
    auto hidden = measured("hidden", 5);
    doc.patterns = {{crystalPattern("A", rockSalt())}, {measured("m1", 5)}, {crystalPattern("B", rockSalt())},
                    {hidden},                          {crystalPattern("C", rockSalt())}, {measured("m2", 5)}};
    // The numbers are positions in doc.patterns counted from zero. Position 3, the data set called
    // hidden, is left out and so stays outside the observed mixture.
    doc.visibleList = std::vector<std::uint32_t>{0, 1, 2, 4, 5};
    // The document holds a shared pointer to this pattern, so the change still reaches it,
    // provided it is made before version5Document writes the bytes.
    hidden->setVisible(false);
    VL5DocumentImporter in(version5Document(doc));
    ASSERT_TRUE(in.importData()) << in.damage();
    const VLPattern::PatternList got = *in.patterns();
    ASSERT_EQ(got.size(), 3u);
    auto simulated = std::dynamic_pointer_cast<VLMixturePattern>(got[0]);
    auto observed = std::dynamic_pointer_cast<VLMixturePattern>(got[1]);
    ASSERT_TRUE(simulated && observed);
    EXPECT_EQ(simulated->title(), "Simulated Mixture");
    ASSERT_EQ(simulated->children().size(), 3u);
    EXPECT_EQ(simulated->children()[2]->title(), "C");
    EXPECT_FALSE(simulated->children()[0]->visible()) << "the members are drawn through their mixture";
    EXPECT_TRUE(simulated->visible());
    EXPECT_EQ(simulated->color(), (platform::Color{0.0, 0.0, 1.0, 1.0}));
    EXPECT_EQ(simulated->lineWidth(), 2.0);
    EXPECT_EQ(simulated->lineStyle(), VLLineStyle::Dashed);
    EXPECT_EQ(simulated->markerStyle(), VLMarkerStyle::Plus);
    EXPECT_TRUE(simulated->isObservingChildren());
    EXPECT_EQ(observed->title(), "Observed Mixture");
    ASSERT_EQ(observed->children().size(), 2u);
    EXPECT_EQ(observed->children()[1]->title(), "m2");
    EXPECT_TRUE(observed->fillFromZero()) << "legacy style 9";
    EXPECT_EQ(observed->color(), (platform::Color{0.0, 1.0, 0.0, 0.5}));
    EXPECT_EQ(got[2]->title(), "hidden");
    EXPECT_FALSE(got[2]->visible());
}

// One structure per crystal system, written with its symbol and origin
// choice; the reader finds the same setting from the stored atoms.
TEST_F(Version5Document, TheSpaceGroupOfEachCrystalSystemIsFoundAgain) {
    struct Case {
        const char* system;
        const char* symbol;
        // 0 for the groups written without an origin choice; the two groups here that have one, I
        // 41/a m d and F d -3 m, use the second.
        int originChoice;
        Cell cell;
        std::vector<std::array<double, 3>> sites;
    };
    const Case cases[] = {
        {"triclinic", "P -1", 0, {5, 6, 7, 80, 95, 100}, {{0.1, 0.2, 0.3}}},
        {"monoclinic", "P 21/c", 0, velmora::test::kMonoclinic, {{0.12, 0.23, 0.34}, {0, 0, 0}}},
        {"orthorhombic", "P n m a", 0, velmora::test::kOrthorhombic, {{0.1, 0.25, 0.3}, {0.2, 0.05, 0.4}}},
        {"tetragonal", "I 41/a m d", 2, {4, 4, 9, 90, 90, 90}, {{0.1, 0.2, 0.3}, {0, 0.75, 0.125}}},
        {"trigonal", "R -3 m", 0, {4, 4, 20, 90, 90, 120}, {{0.1, 0.3, 0.05}, {0, 0, 0.25}}},
        {"hexagonal", "P 63/m m c", 0, velmora::test::kHexagonal, {{0.1, 0.3, 0.05}, {1.0 / 3, 2.0 / 3, 0.25}}},
        {"cubic", "F d -3 m", 2, cubicCell(8.4), {{0.26, 0.26, 0.26}, {0.5, 0.5, 0.5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system);
        VLCrystal::SiteList sites;
        for (std::size_t i = 0; i < c.sites.size(); ++i)
            sites.push_back(makeSite("S" + std::to_string(i), c.sites[i][0], c.sites[i][1], c.sites[i][2], "Fe"));
        auto crystal = makeStructure(c.symbol, c.cell, sites, c.originChoice);
        // Checks the fixture before anything is written: the structure's crystal system must agree
        // with the one derived from symbol and angles. Otherwise a mismatch after reading could
        // not be blamed on the reader.
        ASSERT_EQ(crystal->crystalSystemString(), VLCrystal::crystalSystemStringForSpacegroupSymbol(
                                                      c.symbol, c.cell.alpha, c.cell.beta, c.cell.gamma));
        Version5Contents doc;
        doc.patterns = {{crystalPattern(c.system, crystal)}};
        VL5DocumentImporter in(version5Document(doc));
        // Created before the import, because the last check of the loop asks about lines printed
        // during it.
        ConsoleLines console;
        ASSERT_TRUE(in.importData()) << in.damage();
        const VLCrystal& x = *(*in.patterns())[0]->crystal();
        EXPECT_EQ(x.spaceGroupSymbol(), c.symbol);
        EXPECT_EQ(x.originChoice(), c.originChoice);
        // The lattice letter is the first character of the symbol, for example R for R -3 m.
        EXPECT_EQ(x.ltyp(), c.symbol[0]);
        // A failed match would turn each stored atom into a site of its own, so an unchanged site
        // count shows that the group was really found.
        EXPECT_EQ(x.sites().size(), c.sites.size()) << "no expansion to P 1";
        EXPECT_FALSE(console.contains("Failed to match spacegroup symmetry"));
    }

}

// Calls the reconstruction directly. The two flags tell it whether it may go by the stored symbol
// and by the lattice letter; in either case it compares the atoms a setting would make with those
// already on the sites. It changes the crystal in place, and returns false once it has had to fall
// back to P 1.
TEST_F(Version5Document, ReconstructionChoosesBySymbolLetterOrAtomsAlone) {
    // The atoms of the second origin choice with the symbol stored.
    auto spinel = makeStructure("F d -3 m", cubicCell(8.4), {makeSite("O1", 0.26, 0.26, 0.26, "O")}, 2);
    auto copy = spinel->copy();
    // Changes only the recorded choice. The atoms still belong to choice 2, so the reconstruction
    // has to put the number back to match them.
    copy->setOriginChoice(1);
    EXPECT_TRUE(VL5DocumentImporter::reconstructSpacegroupForCrystal(*copy, true, false));
    EXPECT_EQ(copy->originChoice(), 2);

    // Neither symbol nor letter: the first setting in table order whose
    // operators give the stored atoms (two general atoms: P -1, not P 1).
    auto triclinic = makeStructure("P -1", {5, 6, 7, 80, 95, 100}, {makeSite("A", 0.1, 0.2, 0.3)});
    // The symbol is now wrong on purpose, while the site keeps its two atoms related by inversion.
    // With both flags false the symbol must not influence the result.
    triclinic->setSpaceGroupSymbol("P 1");
    EXPECT_TRUE(VL5DocumentImporter::reconstructSpacegroupForCrystal(*triclinic, false, false));
    EXPECT_EQ(triclinic->spaceGroupSymbol(), "P -1");

    // Only the letter: rows of other letters are not tried.
    auto body = makeStructure("I 2 3", cubicCell(6.0), {makeSite("A", 0.1, 0.2, 0.3)});
    body->setSpaceGroupSymbol("");
    EXPECT_TRUE(VL5DocumentImporter::reconstructSpacegroupForCrystal(*body, false, true));
    EXPECT_EQ(body->spaceGroupSymbol().front(), 'I');
    // I 2 3 has 12 rotations and two lattice points per cell, so a general position has 24 atoms.
    // Finding them all on one site shows that the site was not split.
    EXPECT_EQ(body->sites()[0]->atoms().size(), 24u);

    // Atoms that no setting of the stored symbol makes: P 1 from the atoms.
    ConsoleLines console;
    auto wrong = makeStructure("P -1", {5, 6, 7, 80, 95, 100}, {makeSite("A", 0.1, 0.2, 0.3)});
    // A general position in P 21/c has four atoms, but this site holds the two of P -1, so no
    // setting of the symbol fits. The fallback then makes two sites of one atom each.
    wrong->setSpaceGroupSymbol("P 21/c");
    EXPECT_FALSE(VL5DocumentImporter::reconstructSpacegroupForCrystal(*wrong, true, false));
    EXPECT_EQ(wrong->spaceGroupSymbol(), "P 1");
    EXPECT_EQ(wrong->sites().size(), 2u);
    EXPECT_TRUE(console.contains(
        "Velmora File Importer Error: Failed to match spacegroup symmetry for legacy session file"));

    // Atoms no setting makes, with neither symbol nor letter: every row is
    // tried, and each names a setting the operator tables know.
    velmora::test::clearLog();
    auto odd = makeStructure("P 1", {5, 6, 7, 80, 95, 100}, {makeSite("A", 0.1, 0.2, 0.3)});
    // Three unrelated atoms on one site defeat even P 1, which makes just one atom per site. The
    // fallback splits them into three sites.
    odd->sites()[0]->setAtoms({{0.1, 0.2, 0.3}, {0.4, 0.1, 0.9}, {0.7, 0.7, 0.2}});
    EXPECT_FALSE(VL5DocumentImporter::reconstructSpacegroupForCrystal(*odd, false, false));
    EXPECT_EQ(odd->sites().size(), 3u);
    for (const std::string& line : velmora::test::logTexts())
        EXPECT_EQ(line.find("is not known"), std::string::npos) << line;

    // Sites stored without atoms leave nothing to compare: the stored symbol stays.
    auto bare = makeStructure("P 21/c", velmora::test::kMonoclinic, {makeSite("A", 0.1, 0.2, 0.3)});
    bare->sites()[0]->setAtoms({});
    EXPECT_TRUE(VL5DocumentImporter::reconstructSpacegroupForCrystal(*bare, true, false));
    EXPECT_EQ(bare->spaceGroupSymbol(), "P 21/c");
}

// ---- reading rules ---------------------------------------------------------------------------------

TEST_F(Version5Document, OldVersionsAreRefusedWithAnAlertThatObeysShowErrors) {
    struct Case {
        const char* version;
        bool reads;
    };
    // The limit lies inside 5.0.0: an alpha such as 5.0.0a99 is refused and 5.0.0b1 is read. The
    // short form 5.1 shows that a version need not have three parts.
    for (const Case c : {Case{"5.0.0a99", false}, Case{"4.9.1", false}, Case{"5.0.0b1", true}, Case{"5.1", true}}) {
        // Without this, the alert of a refused version would still be counted for the next case.
        velmora::test::clearLog();
        Version5Contents doc;
        doc.version = c.version;
        doc.patterns = {{measured("m", 3)}};
        VL5DocumentImporter in(version5Document(doc));
        EXPECT_EQ(in.importData(), c.reads) << c.version;
        const auto a = alerts();
        ASSERT_EQ(a.size(), c.reads ? 0u : 1u) << c.version;
        if (!c.reads) {
            EXPECT_EQ(a[0].message, "File format not supported.");
            EXPECT_EQ(*a[0].info, "Sorry, this file was created in an unsupported version of Velmora.");
            EXPECT_FALSE(in.patterns());
        }
    }
    Version5Contents old;
    old.version = "4.0";
    VL5DocumentImporter silent(version5Document(old));
    silent.setShowErrors(false);
    // Starts as true, so the false expected below can only have been written by the worker.
    bool answer = true;
    // A worker does not wait for the main thread, which is not pumping here.
    std::thread worker([&] { answer = silent.importData(); });
    // The worker uses silent and answer by reference. Joining keeps both alive while it runs and
    // makes its write to answer visible here.
    worker.join();
    EXPECT_FALSE(answer);
    EXPECT_TRUE(alerts().empty());
}

TEST_F(Version5Document, PatternCountAndVisibilityListRules) {
    Version5Contents doc;
    // Both are hidden before writing, so a pattern that reads back as visible owes it to the list.
    auto first = measured("first", 3), second = measured("second", 3);
    first->setVisible(false);
    second->setVisible(false);
    doc.patterns = {{first}, {second}};
    // Overrides the count written to the document: three are announced and two are present. The
    // mismatch refuses the whole document, so the window state is dropped along with the patterns.
    doc.storedCount = 3;
    ConsoleLines console;
    VL5DocumentImporter wrongCount(version5Document(doc));
    wrongCount.setShowErrors(false);
    EXPECT_FALSE(wrongCount.importData());
    EXPECT_TRUE(console.contains("Error reading session file: expected 3 patterns, but read 2"));
    EXPECT_TRUE(!wrongCount.patterns() && !wrongCount.winState());

    doc.storedCount.reset();
    // Position 7 lies beyond the two patterns. It is passed over and the import still succeeds.
    doc.visibleList = std::vector<std::uint32_t>{1, 7};
    VL5DocumentImporter listed(version5Document(doc));
    ASSERT_TRUE(listed.importData());
    const bool initial = VLObservedPattern().visible();
    EXPECT_EQ((*listed.patterns())[0]->visible(), initial) << "not listed: keeps its initial visibility";
    EXPECT_TRUE((*listed.patterns())[1]->visible());
}

TEST_F(Version5Document, PlotSectionCodesFollowTheirTables) {
    struct Case {
        int axis, radiation;
        int axisType, simulationType;
    };
    const int defaultSimulation = VLPlotSpecs().simulationType();
    // In each row the axis type is the axis code plus one. The radiation code normally gives the
    // simulation type directly, but axis code 3 turns radiation 2 into type 4, and axis code 4
    // gives type 3 for both codes. The unknown radiation code 7 leaves the default simulation type
    // and does not disturb the axis.
    const Case cases[] = {{0, 1, 1, 1}, {0, 2, 1, 2}, {1, 2, 2, 2}, {2, 1, 3, 1}, {3, 2, 4, 4},
                          {3, 1, 4, 2}, {4, 1, 5, 3}, {4, 2, 5, 3}, {2, 7, 3, defaultSimulation}};
    for (const Case& c : cases) {
        Version5Contents doc;
        doc.plot = plotSettings();
        doc.axisCode = c.axis;
        doc.radiationCode = c.radiation;
        VL5DocumentImporter in(version5Document(doc));
        ASSERT_TRUE(in.importData());
        EXPECT_EQ(in.plotSpecs()->axisType(), c.axisType) << c.axis << " " << c.radiation;
        EXPECT_EQ(in.plotSpecs()->simulationType(), c.simulationType) << c.axis << " " << c.radiation;
    }
    // Overlay codes: 1 or 2 style 2, 3 or 4 style 1, 0 none.
    for (auto [code, shown, style] : {std::tuple{1, true, 2}, std::tuple{4, true, 1}, std::tuple{0, false, 2}}) {
        Version5Contents doc;
        doc.plot = plotSettings();
        doc.overlayCode = code;
        doc.patterns = {{crystalPattern("c", rockSalt())}};
        VL5DocumentImporter in(version5Document(doc));
        ASSERT_TRUE(in.importData());
        const VLPattern& p = *(*in.patterns())[0];
        EXPECT_EQ(p.showOverlay(), shown) << code;
        // Compared for code 0 as well, where no overlay is shown and the style still reads 2.
        EXPECT_EQ(p.overlayStyle(), style) << code;
    }
}

TEST_F(Version5Document, LegacyPlotStylesBecomeLineAndMarkerStyles) {
    struct Case {
        int style, lineStyle;
        int line, marker;
        bool fill;
    };
    const Case cases[] = {{0, 0, 0, 0, false},  {1, 0, 0, 1, false},  {2, 0, 0, 12, false}, {3, 0, 0, 11, false},
                          {4, 1, 2, 0, false},  {4, 0, 1, 0, false},  {5, 1, 2, 1, false},  {6, 3, 1, 12, false},
                          {7, 1, 2, 11, false}, {7, 0, 1, 11, false}, {8, 0, 0, 0, true},   {9, 0, 0, 0, true}};
    for (const Case& c : cases) {
        VLObservedPattern p;
        p.setColor(platform::Color{0.2, 0.4, 0.6, 1.0});
        // Set beforehand so that a false read back proves the conversion clears the fill for
        // styles other than 8 and 9.
        p.setFillFromZero(true);
        VL5DocumentImporter::convertLegacyPlotStyle(c.style, c.lineStyle, p);
        EXPECT_EQ(p.lineStyle(), c.line) << c.style << "/" << c.lineStyle;
        EXPECT_EQ(p.markerStyle(), c.marker) << c.style << "/" << c.lineStyle;
        EXPECT_EQ(p.fillFromZero(), c.fill) << c.style;
        EXPECT_EQ(p.color()->alpha, c.style == 9 ? 0.5 : 1.0) << c.style;
    }
    // Style 10 is above the table. The values 3 and 7 are set first to show that the conversion
    // leaves line and marker alone.
    VLObservedPattern above;
    above.setLineStyle(3);
    above.setMarkerStyle(7);
    VL5DocumentImporter::convertLegacyPlotStyle(10, 0, above);
    EXPECT_EQ(above.lineStyle(), 3);
    EXPECT_EQ(above.markerStyle(), 7);
}

// A crystal section whose records are written by hand.
Bytes crystalSection(const std::function<void(Version5Stream&)>& body) {
    // Wraps body in a complete document: version, one pattern section, pattern count and end tag.
    // body runs after both cells are written, so the entries it adds can rely on the reciprocal
    // cell.
    Version5Stream s;
    s.entry("VERS", [&] {
        for (char c : std::string("5.0.2")) s.u8(static_cast<std::uint8_t>(c));
        s.u8(0);
    });
    s.section("PAT_", "_PAT", [&] {
        for (int i = 0; i < 8; ++i) s.u8(0);
        // This number is 1 for a section holding a crystal; the section with a Data entry further
        // down uses 2.
        s.u16(1);
        s.entry("Cell", [&] {
            for (double v : {5.0, 5.0, 5.0, 90.0, 90.0, 90.0}) s.f32(v);
        });
        s.entry("RCEL", [&] {
            // For a cell with right angles the reciprocal length is 1/a, here 1/5 = 0.2.
            for (double v : {0.2, 0.2, 0.2, 90.0, 90.0, 90.0}) s.f32(v);
        });
        body(s);
    });
    // Has to equal the number of pattern sections, since a different count makes the import fail.
    s.entry("nPAT", [&] { s.u32(1); });
    s.tag("STOP");
    return s.bytes;
}

// Two sites: iron (code "Fe") and carbon (code "C "), the second without a label.
void twoSites(Version5Stream& s) {
    s.entry("AUni", [&] {
        s.u32(2);
        s.u16(1);
        // The first letter goes into the high byte, so Fe is 0x4665. A one-letter element fills
        // the low byte with a blank: C is 0x4320.
        s.u16(static_cast<std::uint16_t>('F' << 8 | 'e'));
        s.f32(1.0);
        // The length counts the closing zero byte: three letters plus one. A length of 0, as for
        // the second site, is followed by no bytes at all, not even the zero.
        s.u8(4);
        for (char c : std::string("Fe1")) s.u8(static_cast<std::uint8_t>(c));
        s.u8(0);
        for (double v : {0.0, 0.0, 0.0}) s.f32(v);
        s.u32(0);
        s.u32(0);
        // The number of atoms that belong to this site in the Atom entry. The byte after it is the
        // include flag, 1 for this site and 0 for the carbon.
        s.u32(1);
        s.u8(1);
        s.u16(1);
        s.u16(static_cast<std::uint16_t>('C' << 8 | ' '));
        s.f32(0.5);
        s.u8(0);
        for (double v : {0.25, 0.5, 0.75}) s.f32(v);
        s.u32(0);
        s.u32(0);
        s.u32(1);
        s.u8(0);
    });
}

void atomsOfTwoSites(Version5Stream& s) {
    // The positions stand in one run with nothing to say whose they are. The reader divides them
    // by the atom counts of the site records, so AUni must come first: the first triple goes to
    // the iron, the second to the carbon.
    s.entry("Atom", [&] {
        s.u32(2);
        for (double v : {0.0, 0.0, 0.0, 0.25, 0.5, 0.75}) s.f32(v);
    });
}

TEST_F(Version5Document, SiteRecordsFollowTheirLayout) {
    VL5DocumentImporter in(crystalSection([](Version5Stream& s) {
        s.entry("Spgr", [&] {
            for (char c : std::string("P 1")) s.u8(static_cast<std::uint8_t>(c));
            s.u8(0);
        });
        twoSites(s);
        // The records follow the order of the sites, and each begins with its kind. Kind 1 has a
        // single isotropic value; kind 2 has that value too, followed by six tensor components.
        s.entry("AUEL", [&] {
            s.u32(2);
            s.u16(1);
            // 1/64 is exact in single precision, so it can be compared with == after reading.
            s.f32(0.015625);
            s.u16(2); // U, made into beta with the stored reciprocal cell
            s.f32(0.0);
            for (double v : {0.01, 0.01, 0.01, 0.0, 0.0, 0.0}) s.f32(v);
        });
        atomsOfTwoSites(s);
    }));
    ASSERT_TRUE(in.importData()) << in.damage();
    const VLCrystal& x = *(*in.patterns())[0]->crystal();
    ASSERT_EQ(x.sites().size(), 2u);
    EXPECT_EQ(x.sites()[0]->occupants()[0]->symbol(), "Fe");
    EXPECT_EQ(x.sites()[0]->label(), "Fe1");
    EXPECT_TRUE(x.sites()[0]->include);
    EXPECT_EQ(x.sites()[1]->occupants()[0]->symbol(), "C") << "a blank second letter";
    EXPECT_EQ(x.sites()[1]->occupants()[0]->occupancy(), 0.5);
    EXPECT_EQ(x.sites()[1]->label(), "") << "label length 0: no text read";
    EXPECT_EQ(x.sites()[1]->z, 0.75);
    EXPECT_FALSE(x.sites()[1]->include);
    ASSERT_TRUE(x.sites()[0]->thermalEllipsoid());
    EXPECT_EQ(x.sites()[0]->thermalEllipsoid()->uIso(), 0.015625);
    const auto* beta = dynamic_cast<const TWAnisotropicThermalEllipsoid*>(x.sites()[1]->thermalEllipsoid().get());
    ASSERT_TRUE(beta);
    // beta11 = 2π² U11 a*² (hand calculation: 2 × 9.8696 × 0.01 × 0.04).
    EXPECT_NEAR(beta->bAni().m11, 2.0 * M_PI * M_PI * f(0.01) * f(0.2) * f(0.2), 1e-9);
    EXPECT_EQ(x.sites()[1]->atoms().size(), 1u);
    EXPECT_EQ(x.spaceGroupSymbol(), "P 1");
}

TEST_F(Version5Document, ADisplacementListOfTheWrongCountIsPassedOverByItsLength) {
    ConsoleLines console;
    VL5DocumentImporter in(crystalSection([](Version5Stream& s) {
        twoSites(s);
        s.entry("AUEL", [&] {
            s.u32(3); // three records for two sites
            for (int i = 0; i < 3; ++i) {
                s.u16(1);
                s.f32(0.02);
            }
        });
        atomsOfTwoSites(s);
        // Placed after the skipped list and the atoms, so a skip that ended at the wrong byte
        // would also spoil this value.
        s.entry("Size", [&] { s.f32(750.0); });
    }));
    ASSERT_TRUE(in.importData()) << in.damage();
    EXPECT_TRUE(console.contains("Number of saved temperature factors does not match number of sites!"));
    const VLCrystal& x = *(*in.patterns())[0]->crystal();
    EXPECT_FALSE(x.sites()[0]->thermalEllipsoid()) << "its records are not applied";
    EXPECT_EQ(x.sites()[1]->atoms().size(), 1u) << "the atom list after it is read";
    EXPECT_EQ(x.sites()[1]->atoms()[0].y, 0.5);
    EXPECT_EQ(x.particleSize(), 750.0);
}

TEST_F(Version5Document, InvalidTensorsAreDroppedWithOneAlertAndAtomCountsAreChecked) {
    ConsoleLines console;
    VL5DocumentImporter in(crystalSection([](Version5Stream& s) {
        twoSites(s);
        s.entry("AUEL", [&] {
            s.u32(2);
            for (int i = 0; i < 2; ++i) {
                s.u16(3);
                s.f32(0.01);
                // A negative first diagonal component cannot describe an ellipsoid, so the tensor
                // is dropped and the site is left without one.
                for (double v : {-0.01, 0.01, 0.01, 0.0, 0.0, 0.0}) s.f32(v);
            }
        });
        s.entry("Atom", [&] {
            // Five are announced but two positions follow. The reader goes by the per-site counts,
            // 1 + 1, and reports the difference on the console without refusing the document.
            s.u32(5); // not the sum of the counts
            for (double v : {0.0, 0.0, 0.0, 0.25, 0.5, 0.75}) s.f32(v);
        });
    }));
    ASSERT_TRUE(in.importData()) << in.damage();
    const VLCrystal& x = *(*in.patterns())[0]->crystal();
    EXPECT_FALSE(x.sites()[0]->thermalEllipsoid());
    EXPECT_FALSE(x.sites()[1]->thermalEllipsoid());
    const auto a = alerts();
    // Both sites have a bad tensor, yet the user sees a single alert for the import.
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].message, "Error in atomic displacement parameters!");
    EXPECT_TRUE(console.contains("Number of saved atoms does not match number recorded"));
    EXPECT_EQ(x.sites()[1]->atoms().size(), 1u) << "atoms read by the per-site counts stay";
}

// ---- damage ----------------------------------------------------------------------------------------

Version5Contents smallDocument() {
    // Includes a window, plot settings, a crystal, a data set and a visibility list, but stays
    // small: the cut test imports it once for every byte it contains.
    Version5Contents doc;
    doc.window = window();
    doc.sessionTitle = "T";
    doc.plot = plotSettings();
    doc.patterns = {{crystalPattern("c", makeStructure("P m -3 m", cubicCell(4.0), {makeSite("Cs1", 0, 0, 0, "Cs")}))},
                    {measured("m", 4)}};
    doc.visibleList = std::vector<std::uint32_t>{0, 1};
    return doc;
}

TEST_F(Version5Document, ADamagedStreamIsRefusedWholeWithOneAlert) {
    const Bytes good = version5Document(smallDocument());
    // The last four bytes are the end tag, so the rest of the document is intact.
    Bytes noEnd(good.begin(), good.end() - 4);
    Bytes overrun = good;
    overrun.resize(overrun.size() - 4);
    // Replaces the end tag with an entry whose length is 4096 or 1048576, depending on byte order.
    // No bytes follow it, so either reading runs past the end.
    overrun.insert(overrun.end(), {'J', 'U', 'N', 'K', 0, 0, 0x10, 0});
    Bytes longVersion;
    {
        Version5Stream s;
        s.entry("VERS", [&] {
            // Thirteen characters and no closing zero byte.
            for (char c : std::string("5.0.2.0.0.0.0")) s.u8(static_cast<std::uint8_t>(c));
        });
        s.tag("STOP");
        longVersion = s.bytes;
    }
    // Adds a second Cell entry of 4 bytes to the section, where the six numbers of a cell take 24.
    const Bytes shortCell = crystalSection([](Version5Stream& s) { s.entry("Cell", [&] { s.f32(1.0); }); });
    // The entry ends right after its count, so a million sites are claimed with no bytes behind
    // them.
    const Bytes manySites = crystalSection([](Version5Stream& s) { s.entry("AUni", [&] { s.u32(1000000); }); });
    const Bytes manyPoints = [] {
        Version5Stream s;
        s.section("PAT_", "_PAT", [&] {
            for (int i = 0; i < 8; ++i) s.u8(0);
            s.u16(2);
            s.entry("Data", [&] {
                // 0x40000000 points of 4 bytes each come to exactly 2^32, which wraps to 0 in
                // 32-bit arithmetic. The size check must not multiply in 32 bits, or this count
                // would seem to fit.
                s.u32(0x40000000);
                s.f32(1.0);
            });
        });
        s.entry("nPAT", [&] { s.u32(1); });
        s.tag("STOP");
        return s.bytes;
    }();
    struct Case {
        const char* name;
        // Refers to the byte arrays above without copying them, so they must outlive the table.
        const Bytes& data;
    };
    const Case cases[] = {{"no end mark", noEnd},       {"an entry runs past the end", overrun},
                          {"a long version text", longVersion}, {"a cell entry cut short", shortCell},
                          {"more sites than bytes", manySites}, {"more points than bytes", manyPoints}};
    for (const Case& c : cases) {
        velmora::test::clearLog();
        VL5DocumentImporter in(c.data);
        EXPECT_FALSE(in.importData()) << c.name;
        EXPECT_FALSE(in.damage().empty()) << c.name;
        EXPECT_TRUE(!in.patterns() && !in.plotSpecs() && !in.winState()) << c.name;
        const auto a = alerts();
        ASSERT_EQ(a.size(), 1u) << c.name;
        EXPECT_EQ(a[0].message, "The document is damaged") << c.name;
    }
}

TEST_F(Version5Document, EveryCutOfADocumentFails) {
    const Bytes data = version5Document(smallDocument());
    {
        // The full document has to open first; only then does a failure in the loop below come
        // from the cut.
        VL5DocumentImporter whole(data);
        ASSERT_TRUE(whole.importData()) << whole.damage();
    }
    // Runs from an empty stream to one missing just its last byte. Even a cut behind the last
    // pattern must fail, because the end tag is then incomplete.
    for (std::size_t n = 0; n < data.size(); ++n) {
        VL5DocumentImporter in(Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n)));
        in.setShowErrors(false);
        EXPECT_FALSE(in.importData()) << "cut after " << n << " bytes";
        EXPECT_TRUE(!in.patterns() && !in.plotSpecs() && !in.winState()) << n;
    }
    EXPECT_TRUE(alerts().empty()) << "no alert when errors are not shown";
}

TEST_F(Version5Document, TheFactoryChoosesTheReaderForBothExtensions) {
    const velmora::test::ScratchDir scratch("version5-document");
    const Bytes bytes = version5Document(smallDocument());
    // The same bytes are saved under both names, so the extension is the only difference between
    // the two runs.
    for (const char* name : {"old.vmr5", "old.vmrf"}) {
        const std::string path = scratch.path(name);
        ASSERT_TRUE(platform::writeFileAtomically(path, bytes));
        VLFileImporter::Ptr in = VLFileImporter::importerForURL(path);
        ASSERT_TRUE(in) << name;
        EXPECT_EQ(in->kind(), VLFileImporter::Kind::Version5Document);
        EXPECT_TRUE(in->fileLoader().flipBytes());
        EXPECT_EQ(in->iconImage(), "doc-vmr5");
        ASSERT_TRUE(in->importData());
        EXPECT_EQ(in->patterns()->size(), 2u);
    }
}

// Seeds of the reader's fuzz target (`make fuzz-seeds`).
VELMORA_FUZZ_SEEDS(version5_document) {
    save("document-small.vmr5", version5Document(smallDocument()));
    Version5Contents mixture = smallDocument();
    mixture.isMixture = true;
    mixture.overlayCode = 2;
    // Becomes position 2, which the visibility list below omits, so the seed also reaches the
    // handling of a data set left outside the mixtures.
    mixture.patterns.push_back({measured("hidden", 3)});
    mixture.visibleList = std::vector<std::uint32_t>{0, 1};
    save("document-mixture.vmr5", version5Document(mixture));
    auto anisotropic = makeSite("O1", 0.1, 0.2, 0.3, "O");
    // The braces set all components to zero, so the off-diagonal ones stay 0 and three equal
    // positive diagonal values make a valid tensor.
    MatrixRec beta{};
    beta.m11 = beta.m22 = beta.m33 = 0.002;
    anisotropic->setThermalEllipsoid(TWAnisotropicThermalEllipsoid::initWithBetaij(beta));
    auto iso = makeSite("Fe1", 0.5, 0.5, 0.5, "Fe");
    iso->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(0.01));
    Version5Contents crystal;
    // Without a stored symbol the reader must find P -1 from the atoms. The oxygen supplies a pair
    // related by inversion, while the iron sits on an inversion centre and has one atom.
    crystal.storeSymbol = false;
    crystal.patterns = {{crystalPattern("x", makeStructure("P -1", {5, 6, 7, 80, 95, 100}, {anisotropic, iso}))}};
    save("document-crystal-no-symbol.vmr5", version5Document(crystal));
}

} // namespace
