/*
 * Checks how VL6DocumentImporter reads version 6 documents that the tests build in memory.
 * Document bytes come either from version6Document, which writes whole window, plot and pattern
 * objects, or from a Version6Writer driven chunk by chunk where a test needs a layout the objects
 * would not give. A test hands the bytes to an importer, calls importData, and looks at
 * patterns(), plotSpecs() and winState() after it succeeds, or at damage() and the fixture's
 * alerts after it fails. Containers nest, so each one opened has to be added to its parent before
 * the one around it is. The end of the code saves a few such documents as fuzz seeds.
 */
#include "formats/ImporterTestSupport.h"
#include "formats/LegacyDocumentWriters.h"

#include "formats/TWDecoder.h"
#include "formats/VL6DocumentImporter.h"
#include "formats/VLFileImporter.h"

#include "core/PlotCodes.h"
#include "crystal/TWAnisotropicThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoid.h"
#include "crystal/VLCrystal.h"
#include "pattern/VLBackgroundNode.h"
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
#include <limits>
#include <mutex>
#include <thread>

namespace {

using platform::Bytes;
using velmora::test::cubicCell;
using velmora::test::makeSite;
using velmora::test::makeStructure;
using velmora::test::version6Document;
using velmora::test::Version6Writer;

// Gives the value a double has after a trip through single precision, so that a field stored as a
// float can be compared with EXPECT_EQ. 1.5406 and 5.64 change on the way and need it; binary
// fractions such as 0.375 or 0.25 come back unchanged and are compared directly.
double f(double v) {
    return static_cast<double>(static_cast<float>(v));
}

// Makes a new object on each call, so a test may lower the number of points or raise the smallest
// spacing without touching another test. The numbers are exact in single precision apart from the
// wavelength, and the title holds UTF-8 subscripts so that multi-byte text is covered too.
std::shared_ptr<VLPlotSpecs> smallGrid() {
    auto p = std::make_shared<VLPlotSpecs>();
    p->setXMinLimit(5.0);
    p->setXMaxLimit(90.0);
    p->setNumProfilePoints(600);
    p->setDMin(1.0);
    p->setShowGrid(true);
    p->setGridColor({0.25, 0.5, 0.75, 1.0});
    p->setPlotTitle("Fe\xE2\x82\x83O\xE2\x82\x84 run 4");
    p->setEta(0.375);
    p->setLambda(1.5406);
    return p;
}

// The vertical reflexions list is switched on here although the reader has to give it back as off;
// with the flag left off, the round trip could not tell a dropped setting from one that was read.
// One pane name has a non-ASCII letter.
std::shared_ptr<VLWindowState> windowState() {
    auto w = std::make_shared<VLWindowState>();
    w->setShowSidebar(true);
    w->setShowInspector(true);
    w->setShowReflexionsList(true);
    w->setUseVerticalReflexionsList(true);
    w->setPatternsListWidth(212.0);
    w->setReflexionsListRelativeHeight(0.25);
    w->setWindowFrame({{12, 34}, {1024, 768}});
    w->setInspectorTabChoice(3);
    w->setVisibleInspectorPanes({"Simulation", "Sample \xC3\xA9"});
    return w;
}

// The spinel-like crystal with values exact in single precision.
std::shared_ptr<VLCrystal> spinel() {
    auto c = velmora::test::spinelLikeCrystal(0.015625, 0.0078125, 0.75);
    c->setNotes("Spinel \xE2\x80\x94 synthetic");
    return c;
}

// The crystal has to be in place before prepareForPlot, since the profile is computed from it. The
// round trip dereferences the points of a pattern made here, so the preparation cannot be left
// out.
std::shared_ptr<VLCrystalPattern> crystalPattern(const std::string& title, std::shared_ptr<VLCrystal> crystal,
                                                 const VLPlotSpecs& plot) {
    auto p = std::make_shared<VLCrystalPattern>();
    p->setTitle(title);
    p->setCrystal(std::move(crystal));
    p->prepareForPlot(plot, false);
    return p;
}

// Makes n points 0.05 apart in rising x, with a Gaussian of height 40 centred at x = 30 on a level
// of 100. With the default start, 400 points run from 5.0 to 24.95. The rising order matters
// because the reader may turn round points stored in falling order.
std::shared_ptr<VLObservedPattern> measured(const std::string& title, std::size_t n, double x0 = 5.0) {
    auto pts = std::make_shared<VLPattern::PointList>();
    for (std::size_t i = 0; i < n; ++i) {
        const double x = x0 + 0.05 * static_cast<double>(i);
        pts->push_back({x, 100.0 + 40.0 * std::exp(-std::pow((x - 30.0) / 0.3, 2))});
    }
    return std::make_shared<VLObservedPattern>(std::move(pts), title);
}

using velmora::test::ConsoleLines;

class Version6Document : public velmora::test::DocumentReaderTest {};

// One pattern block whose chunks `body` writes.
Bytes documentWithPattern(const std::function<void(Version6Writer&)>& body, bool withPlot = false) {
    // The body runs while the pattern block is the innermost open container, so whatever it writes
    // lands in that block. It must close the containers it opens itself, otherwise the two closing
    // calls after it would act on the wrong ones. The block is opened without a key, unlike the
    // list around it.
    Version6Writer v;
    v.w.exportInt(6, "FVER");
    if (withPlot) v.plotSpecs(*smallGrid());
    auto pats = v.w.newContainer(TWFileExporter::Key("PATS"));
    auto block = v.w.newContainer(std::nullopt);
    body(v);
    v.w.addContainerToParent(block);
    v.w.addContainerToParent(pats);
    return v.w.takeData();
}

// ---- round trip --------------------------------------------------------------------------------

TEST_F(Version6Document, OpensIntoThePatternsSettingsAndLayoutItWasWrittenFrom) {
    auto plot = smallGrid();
    auto window = windowState();
    // Two sites in a face-centred cubic cell. The edge of 5.64 has no exact single precision form,
    // which is why the check on it further down goes through f().
    auto salt = crystalPattern("NaCl", makeStructure("F m -3 m", cubicCell(5.64),
                                                     {makeSite("Na1", 0, 0, 0, "Na"), makeSite("Cl1", 0.5, 0.5, 0.5, "Cl")}),
                               *plot);
    salt->setVisible(true);
    salt->setColor(platform::Color{0.5, 0.25, 0.125, 1.0});
    salt->setShowOverlay(true);
    salt->setOverlayStyle(3);
    salt->setLabelThreshold(7.5);
    salt->setLabelHKL(true);
    auto data = measured("Measured \xCE\xB1-Fe", 400);
    auto nodes = std::make_shared<VLObservedPattern::NodeList>();
    // The nodes lie at x = 6, 15 and 24, inside the measured range of 5.0 to 24.95, with heights
    // 96, 105 and 114. Three different positions make a swapped or repeated node visible.
    for (double x : {6.0, 15.0, 24.0}) nodes->push_back(std::make_shared<VLBackgroundNode>(platform::Point{x, 90.0 + x}, 1.5));
    data->setBackgroundNodes(nodes);
    data->setSmoothData(true);
    data->setSmoothingRadius(5);
    data->setXOffset(0.5);
    data->setYOffset(-3.0);
    data->setLineStyle(2);
    data->setMarkerStyle(12);
    auto mixture = std::make_shared<VLMixturePattern>();
    mixture->setTitle("Mixture");
    // The children are one measured and one crystal pattern, so the reader has to recurse into a
    // mixture and tell both kinds apart there as well. Their fractions are set through children(),
    // once the mixture holds them.
    mixture->setChildren({measured("Inner measured", 50), crystalPattern("Spinel", spinel(), *plot)});
    mixture->children()[0]->setMixtureFraction(0.25);
    mixture->children()[1]->setMixtureFraction(0.75);
    mixture->setIsExpanded(true);
    mixture->setLabelThreshold(12.5);

    // The order in this list is the order expected back: got[0] is the salt, got[1] the measured
    // data and got[2] the mixture.
    const VLPattern::PatternList written{salt, data, mixture};
    VL6DocumentImporter in(version6Document(window.get(), plot.get(), written));
    // Stops the test on failure, since the lines below dereference winState(), plotSpecs() and
    // patterns(), which are null after a refused document.
    ASSERT_TRUE(in.importData()) << in.damage();
    EXPECT_TRUE(alerts().empty());
    EXPECT_FALSE(in.isNativeFormat());
    EXPECT_TRUE(in.isLegacyFormat());

    const VLWindowState& w = *in.winState();
    EXPECT_TRUE(w.showSidebar() && w.showInspector() && w.showReflexionsList());
    EXPECT_FALSE(w.useVerticalReflexionsList()) << "older documents had no vertical list";
    EXPECT_EQ(w.patternsListWidth(), 212.0);
    EXPECT_EQ(w.reflexionsListRelativeHeight(), 0.25);
    EXPECT_EQ(w.windowFrame(), window->windowFrame());
    EXPECT_EQ(w.inspectorTabChoice(), 3);
    EXPECT_EQ(w.visibleInspectorPanes(), window->visibleInspectorPanes());

    const VLPlotSpecs& p = *in.plotSpecs();
    EXPECT_EQ(p.numProfilePoints(), 600u);
    EXPECT_EQ(p.xMaxLimit(), 90.0);
    EXPECT_EQ(p.dMin(), 1.0);
    EXPECT_EQ(p.eta(), 0.375);
    // The wavelength returns as the float nearest to 1.5406 widened to a double, so a comparison
    // with the plain literal would fail.
    EXPECT_EQ(p.lambda(), f(1.5406));
    EXPECT_EQ(p.plotTitle(), plot->plotTitle());
    EXPECT_TRUE(p.showGrid());
    EXPECT_EQ(p.gridColor(), plot->gridColor());
    EXPECT_EQ(p.axisType(), plot->axisType());
    EXPECT_EQ(p.simulationType(), plot->simulationType());

    const VLPattern::PatternList got = *in.patterns();
    ASSERT_EQ(got.size(), 3u);
    auto readSalt = std::dynamic_pointer_cast<VLCrystalPattern>(got[0]);
    ASSERT_TRUE(readSalt && readSalt->crystal());
    EXPECT_EQ(readSalt->title(), "NaCl");
    EXPECT_EQ(readSalt->color(), salt->color());
    EXPECT_TRUE(readSalt->showOverlay());
    EXPECT_EQ(readSalt->overlayStyle(), 3);
    EXPECT_EQ(readSalt->labelThreshold(), 7.5);
    EXPECT_TRUE(readSalt->labelHKL());
    const VLCrystal& nacl = *readSalt->crystal();
    EXPECT_EQ(nacl.a(), f(5.64));
    EXPECT_EQ(nacl.spaceGroupSymbol(), "F m -3 m");
    // F m -3 m has 48 point operations and 4 lattice centrings, which makes 48 x 4 = 192
    // operators.
    EXPECT_EQ(nacl.geps().size(), 192u);
    EXPECT_TRUE(nacl.hasInversionOperator()) << "asked once the operators are read";
    EXPECT_EQ(nacl.refs().size(), salt->crystal()->refs().size());
    ASSERT_TRUE(readSalt->points()) << "profiled with the document's settings";
    // The count is compared rather than the points themselves: the cell edge was rounded to single
    // precision in the document, so a profile computed again from it need not agree to the last
    // bit.
    ASSERT_EQ(readSalt->points()->size(), salt->points()->size());

    auto readData = std::dynamic_pointer_cast<VLObservedPattern>(got[1]);
    ASSERT_TRUE(readData);
    EXPECT_EQ(*readData->points(), *data->points()) << "points are stored as doubles";
    ASSERT_TRUE(readData->backgroundNodes());
    ASSERT_EQ(readData->backgroundNodes()->size(), 3u);
    // The last node is checked by its anchor and the middle one by its handle, so both parts of a
    // node record have to survive, each at its right place in the list.
    EXPECT_EQ((*readData->backgroundNodes())[2]->anchor(), (*nodes)[2]->anchor());
    EXPECT_EQ((*readData->backgroundNodes())[1]->rightHandle(), (*nodes)[1]->rightHandle());
    EXPECT_TRUE(readData->backgroundProfile()) << "the background curve is made again";
    EXPECT_TRUE(readData->smoothedPoints()) << "the smoothed curve is made again";
    EXPECT_EQ(readData->smoothingRadius(), 5);
    EXPECT_EQ(readData->xOffset(), 0.5);
    EXPECT_EQ(readData->yOffset(), -3.0);
    EXPECT_EQ(readData->lineStyle(), 2);
    EXPECT_EQ(readData->markerStyle(), 12);

    auto readMix = std::dynamic_pointer_cast<VLMixturePattern>(got[2]);
    ASSERT_TRUE(readMix);
    ASSERT_EQ(readMix->children().size(), 2u);
    EXPECT_EQ(readMix->children()[1]->mixtureFraction(), 0.75);
    EXPECT_TRUE(readMix->isExpanded());
    EXPECT_EQ(readMix->labelThreshold(), 12.5);
    EXPECT_TRUE(readMix->isObservingChildren());
    EXPECT_TRUE(readMix->points()) << "the mixture is profiled";

    // The spinel is the mixture's second child, so this also shows that a crystal inside a nested
    // pattern is read in full. The reference stays valid because readMix keeps the child, and with
    // it the crystal, alive.
    const VLCrystal& sp = *readMix->children()[1]->crystal();
    ASSERT_EQ(sp.sites().size(), 4u);
    const VLSite& mixed = *sp.sites()[0];
    EXPECT_EQ(mixed.label(), "Fe\xCE\xB1");
    EXPECT_FALSE(mixed.lockOccupancyTotal());
    ASSERT_EQ(mixed.occupants().size(), 2u);
    EXPECT_EQ(mixed.occupants()[1]->symbol(), "Ni");
    EXPECT_EQ(mixed.occupants()[1]->occupancy(), 0.25);
    // A fresh copy of the fixture crystal supplies the expected number of atoms, so the test holds
    // no count that would have to follow a change of the fixture.
    EXPECT_EQ(mixed.atoms().size(), spinel()->sites()[0]->atoms().size());
    // The cast gives null for an isotropic ellipsoid, so the assertion after it checks the kind
    // that was read as well as guarding the accesses below.
    const auto* beta = dynamic_cast<const TWAnisotropicThermalEllipsoid*>(sp.sites()[1]->thermalEllipsoid().get());
    ASSERT_TRUE(beta);
    EXPECT_EQ(beta->uIso(), 0.015625);
    // 0.0004 is not exact in single precision and is compared here without f(), so this term must
    // come through the document in double precision. The isotropic value beside it is exact either
    // way.
    EXPECT_EQ(beta->bAni().m21, 0.0004);
    ASSERT_TRUE(sp.sites()[2]->thermalEllipsoid());
    EXPECT_FALSE(sp.sites()[2]->thermalEllipsoid()->isAnisotropic());
    EXPECT_EQ(sp.sites()[2]->thermalEllipsoid()->uIso(), 0.0078125);
    EXPECT_FALSE(sp.sites()[3]->include);
    EXPECT_EQ(sp.originChoice(), 2);
    EXPECT_EQ(sp.ltyp(), 'F');
    EXPECT_EQ(sp.preferredOrientationType(), 2);
    EXPECT_EQ(sp.preferredOrientationVector().y, 1.0);
    EXPECT_EQ(sp.preferredOrientationAmount(), 0.75);
    EXPECT_EQ(sp.notes(), "Spinel \xE2\x80\x94 synthetic");
    EXPECT_TRUE(sp.hasInversionOperator());
}

TEST_F(Version6Document, TheFactoryChoosesTheReaderForEachExtension) {
    const velmora::test::ScratchDir scratch("version6-document");
    // The same bytes are saved under each of the three names, so the extension is the sole
    // difference between the passes. The document has neither window state nor plot settings and
    // must still import.
    const Bytes bytes = version6Document(nullptr, nullptr, {measured("m", 5)});
    for (const char* name : {"old.vmr6", "old.velmora", "old.diffract"}) {
        const std::string path = scratch.path(name);
        ASSERT_TRUE(platform::writeFileAtomically(path, bytes));
        VLFileImporter::Ptr in = VLFileImporter::importerForURL(path);
        ASSERT_TRUE(in) << name;
        EXPECT_EQ(in->kind(), VLFileImporter::Kind::Version6Document) << name;
        EXPECT_FALSE(in->isNativeFormat());
        EXPECT_EQ(in->iconImage(), "doc-vmr6");
        ASSERT_TRUE(in->importData()) << name;
        EXPECT_EQ(in->patterns()->size(), 1u);
        // The filename is expected without directory and extension, hence the same answer for the
        // three paths.
        EXPECT_EQ(in->filename(), "old");
    }
}

// ---- reading rules ---------------------------------------------------------------------------------

TEST_F(Version6Document, OtherVersionsAreRefusedAndAnAbsentVersionIsAccepted) {
    // The document holds a window state and a pattern besides the wrong version number, so the
    // null checks below show that nothing of an otherwise readable document is handed out.
    const Bytes seven = version6Document(windowState().get(), nullptr, {measured("m", 5)}, 7);
    VL6DocumentImporter in(seven);
    EXPECT_FALSE(in.importData());
    EXPECT_TRUE(!in.patterns() && !in.winState() && !in.plotSpecs());
    auto a = alerts();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].message, "Unexpected file format encountered");
    EXPECT_EQ(*a[0].info, "Sorry, this file was saved in a different file format (7) than expected (6).");

    // The alert from the first importer has to be forgotten first, or the check for no alerts
    // would find it and fail.
    velmora::test::clearLog();
    VL6DocumentImporter silent(seven);
    silent.setShowErrors(false);
    EXPECT_FALSE(silent.importData());
    EXPECT_TRUE(alerts().empty()) << "the version alert obeys showErrors";

    // With nullopt the document carries no version number at all. That is accepted, unlike a
    // number other than 6.
    VL6DocumentImporter none(version6Document(nullptr, nullptr, {measured("m", 5)}, std::nullopt));
    EXPECT_TRUE(none.importData());
    EXPECT_EQ(none.patterns()->size(), 1u);
}

TEST_F(Version6Document, TheVersionAlertDoesNotHoldUpAWorker) {
    // An empty pattern list is enough, as the wrong version alone makes the import fail and raise
    // the alert.
    const Bytes seven = version6Document(nullptr, nullptr, {}, 7);
    VL6DocumentImporter in(seven);
    // Starts as true so that the false expected below can only have come from the worker's call.
    bool answer = true;
    // The main thread (this one) is not pumping: a worker that waited for it would never end.
    std::thread worker([&] { answer = in.importData(); });
    // The join has to come before answer is read: it ends the worker's use of the two captured
    // locals and makes its write visible to this thread. If importData waited for the main thread,
    // the test would hang here.
    worker.join();
    EXPECT_FALSE(answer);
    EXPECT_EQ(alerts().size(), 1u) << "the alert is shown once the main thread runs";
}

TEST_F(Version6Document, PlotSettingsFollowTheReadingRules) {
    // Each case writes the contents of one plot container and then inspects the settings read from
    // it. The name is used in failure messages.
    struct Case {
        const char* name;
        std::function<void(TWFileExporter&)> body;
        std::function<void(const VLPlotSpecs&)> expect;
    };
    // Two of the expectations capture this object by reference, so it has to outlive the table.
    // Comparing with it keeps the cases right if a default value changes.
    const VLPlotSpecs defaults;
    // The values are chosen to sit just outside what the reader takes as it is. For the profile
    // grid, the bits of -5 read as an unsigned 32-bit number are 4294967291, which fits the
    // expected result being the upper limit and not a small number.
    const Case cases[] = {
        {"film type 2 reads as 1", [](TWFileExporter& w) { w.exportChar(2, "FLM#"); },
         [](const VLPlotSpecs& p) { EXPECT_EQ(p.filmType(), 1); }},
        {"film gamma 0 reads as 1", [](TWFileExporter& w) { w.exportFloat(0.0f, "FLMG"); },
         [](const VLPlotSpecs& p) { EXPECT_EQ(p.filmGamma(), 1.0); }},
        {"absent film gamma is 1", [](TWFileExporter&) {}, [](const VLPlotSpecs& p) { EXPECT_EQ(p.filmGamma(), 1.0); }},
        {"single width on the 2θ axis",
         [](TWFileExporter& w) {
             // The axis comes before the width on purpose: the single width belongs to the axis
             // type known at that moment, and the widths for the other two axes are converted from
             // it. With the two chunks swapped the outcome would rest on the default axis.
             w.exportChar(1, "AXS#");
             w.exportFloat(0.1f, "FWHM");
         },
         [](const VLPlotSpecs& p) {
             // Converted with the instrument as it stands when the width is read.
             VLPlotSpecs reading;
             // Apart from the axis these are default settings, matching a document that holds
             // nothing else. The expected widths start from f(0.1), since the conversion works on
             // the value already rounded by the document.
             reading.setAxisType(1);
             EXPECT_EQ(p.peakWidthTTH(), f(0.1));
             EXPECT_EQ(p.peakWidthEDX(), reading.convertPeakWidth(f(0.1), 1, VLAxisType::Energy));
             EXPECT_EQ(p.peakWidthTEM(), reading.convertPeakWidth(f(0.1), 1, VLAxisType::InverseDSpacing));
         }},
        {"a later 2θ width replaces it",
         [](TWFileExporter& w) {
             w.exportChar(1, "AXS#");
             w.exportFloat(0.1f, "FWHM");
             // Comes after the general width and so has the last word for the 2θ axis. The value
             // 0.25 is exact in single precision and differs from 0.1, so it is plain which chunk
             // won.
             w.exportFloat(0.25f, "FTTH");
         },
         [](const VLPlotSpecs& p) { EXPECT_EQ(p.peakWidthTTH(), 0.25); }},
        {"widths of 0 keep the defaults", [](TWFileExporter& w) { w.exportFloat(0.0f, "FEDX"); },
         [&](const VLPlotSpecs& p) { EXPECT_EQ(p.peakWidthEDX(), defaults.peakWidthEDX()); }},
        {"absent codes keep the defaults", [](TWFileExporter&) {},
         [&](const VLPlotSpecs& p) {
             EXPECT_EQ(p.axisType(), defaults.axisType());
             EXPECT_EQ(p.simulationType(), defaults.simulationType());
         }},
        {"a profile grid beyond reason is limited", [](TWFileExporter& w) { w.exportInt(-5, "NPTS"); },
         [](const VLPlotSpecs& p) { EXPECT_EQ(p.numProfilePoints(), VL6DocumentImporter::kMaxProfilePoints); }},
    };
    for (const Case& c : cases) {
        // The document consists of the plot container alone, without version or patterns, and the
        // reader accepts that.
        Version6Writer v;
        auto plot = v.w.newContainer(TWFileExporter::Key("PLOT"));
        c.body(v.w);
        v.w.addContainerToParent(plot);
        VL6DocumentImporter in(v.w.takeData());
        ASSERT_TRUE(in.importData()) << c.name;
        // Adds the case name to failures raised inside the expectation functions, which do not
        // mention it themselves.
        SCOPED_TRACE(c.name);
        c.expect(*in.plotSpecs());
    }
}

TEST_F(Version6Document, MeasuredPointsAndNodesFollowTheReadingRules) {
    // The count is written independently of the records, so a test can promise more points than it
    // supplies. With y = 2x a pair that was torn apart while reordering would show at once. The
    // node container is always there, with a count of 0.
    auto pointsBlock = [](std::uint32_t count, std::vector<double> xs) {
        return documentWithPattern([=](Version6Writer& v) {
            v.w.exportString("Obs", "TYPE");
            auto c = v.w.newContainer(TWFileExporter::Key("PNTS"));
            v.w.exportUInt32(count);
            for (double x : xs) v.w.exportPoint({x, 2 * x});
            v.w.addContainerToParent(c);
            auto n = v.w.newContainer(TWFileExporter::Key("BNOD"));
            v.w.exportUInt32(0);
            v.w.addContainerToParent(n);
        });
    };
    // Three points in falling x come back in rising order, each y still with its x, and the reader
    // leaves a line about it in the log.
    VL6DocumentImporter reversed(pointsBlock(3, {30, 20, 10}));
    ASSERT_TRUE(reversed.importData());
    auto obs = std::dynamic_pointer_cast<VLObservedPattern>((*reversed.patterns())[0]);
    ASSERT_TRUE(obs);
    EXPECT_EQ(*obs->points(), (VLPattern::PointList{{10, 20}, {20, 40}, {30, 60}}));
    EXPECT_FALSE(obs->backgroundNodes()) << "a node count of 0 gives no node list";
    bool logged = false;
    for (const std::string& l : velmora::test::logTexts()) logged = logged || l.find("reverse order") != std::string::npos;
    EXPECT_TRUE(logged);

    // Two points in falling order stay as they are, so the turning round does not apply to a list
    // this short.
    VL6DocumentImporter two(pointsBlock(2, {20, 10}));
    ASSERT_TRUE(two.importData());
    EXPECT_EQ(*(*two.patterns())[0]->points(), (VLPattern::PointList{{20, 40}, {10, 20}}));

    // Five points are promised and two whole records follow, which is accepted. A record that
    // breaks off in the middle is a different matter and counts as damage in the test further
    // down.
    VL6DocumentImporter fewer(pointsBlock(5, {1, 2}));
    ASSERT_TRUE(fewer.importData()) << "records are read while the count lasts and bytes remain";
    EXPECT_EQ((*fewer.patterns())[0]->points()->size(), 2u);
}

TEST_F(Version6Document, UnknownPatternsAndCrystalsWithoutCellAreSkippedWithTheirLines) {
    ConsoleLines console;
    Version6Writer v;
    // Four blocks go into the list: a good one, one of unknown type, one with no type and a
    // crystal pattern whose crystal is unusable. The second and third are dropped, so the crystal
    // pattern ends up at index 1 of 2.
    auto pats = v.w.newContainer(TWFileExporter::Key("PATS"));
    v.pattern(*measured("first", 3));
    auto odd = v.w.newContainer(std::nullopt);
    v.w.exportString("Odd", "TYPE");
    v.w.addContainerToParent(odd);
    auto untyped = v.w.newContainer(std::nullopt);
    v.w.exportBool(true, "SEL?");
    v.w.addContainerToParent(untyped);
    auto sim = v.w.newContainer(std::nullopt);
    v.w.exportString("Sim", "TYPE");
    // The crystal has a space group but no cell container. This costs the pattern its crystal and
    // does not make the document fail.
    auto crys = v.w.newContainer(TWFileExporter::Key("CRYS"));
    v.w.exportString("P 1", "SPGR");
    v.w.addContainerToParent(crys);
    v.w.addContainerToParent(sim);
    v.w.addContainerToParent(pats);
    VL6DocumentImporter in(v.w.takeData());
    ASSERT_TRUE(in.importData());
    ASSERT_EQ(in.patterns()->size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<VLCrystalPattern>((*in.patterns())[1]));
    EXPECT_FALSE((*in.patterns())[1]->crystal()) << "the pattern stays without its crystal";
    EXPECT_TRUE(console.contains("Unknown pattern type 'Odd' detected"));
    EXPECT_TRUE(console.contains("No pattern type detected when reading pattern data."));
    EXPECT_TRUE(console.contains("Invalid or missing unit cell data"));
}

TEST_F(Version6Document, SiteAndReflexionRecordsFollowTheirLayouts) {
    // One site whose occupant count byte has its top bit set, then a
    // reflexion whose intensity is NaN and whose unused word is anything.
    const Bytes bytes = documentWithPattern([](Version6Writer& v) {
        v.w.exportString("Sim", "TYPE");
        auto crys = v.w.newContainer(TWFileExporter::Key("CRYS"));
        auto cell = v.w.newContainer(TWFileExporter::Key("DCEL"));
        // Three edges followed by three angles. The fifth value, 100, differs from its neighbours,
        // so reading beta as 100 confirms the order.
        for (float x : {4.0f, 5.0f, 6.0f, 90.0f, 100.0f, 90.0f}) v.w.exportFloat(x);
        v.w.addContainerToParent(cell);
        auto sites = v.w.newContainer(TWFileExporter::Key("AUNI"));
        v.w.exportUInt32(1);
        // As a signed byte 0x80 is -128, so there is no occupant to read and the very next byte
        // must be taken as the lock flag. Were 128 occupants expected, the rest of the record
        // would be consumed as their data.
        v.w.exportUInt8(0x80);
        v.w.exportBool(true); // lock
        v.text("A");
        for (float x : {0.25f, 0.5f, 0.75f}) v.w.exportFloat(x);
        v.w.exportUInt32(0);
        v.w.exportBool(false); // include
        v.w.exportBool(false); // no ellipsoid
        v.w.addContainerToParent(sites);
        auto refs = v.w.newContainer(TWFileExporter::Key("REFS"));
        v.w.exportUInt32(1);
        // The first four words are h, k, l and the multiplicity, so the checks below expect k = -2
        // and a multiplicity of 4; the fifth is the unused one. The floats follow in the order
        // they are stored, starting with the spacing of 2.5.
        for (std::int32_t x : {1, -2, 3, 4, 0x7FFFFFFF}) v.w.exportInt(x);
        v.w.exportFloat(2.5f);
        v.w.exportFloat(35.0f);
        // The reader must replace this with 0.0. The check for 0.0 could not pass with NaN left in
        // place, because NaN compares unequal to everything.
        v.w.exportFloat(std::numeric_limits<float>::quiet_NaN());
        for (int i = 0; i < 6; ++i) v.w.exportFloat(0.5f);
        v.w.addContainerToParent(refs);
        v.w.addContainerToParent(crys);
    });
    VL6DocumentImporter in(bytes);
    ASSERT_TRUE(in.importData()) << in.damage();
    const VLCrystal& x = *(*in.patterns())[0]->crystal();
    EXPECT_EQ(x.beta(), 100.0);
    ASSERT_EQ(x.sites().size(), 1u);
    EXPECT_TRUE(x.sites()[0]->occupants().empty());
    EXPECT_TRUE(x.sites()[0]->lockOccupancyTotal()) << "reading goes on with the lock flag";
    EXPECT_EQ(x.sites()[0]->label(), "A");
    EXPECT_EQ(x.sites()[0]->y, 0.5);
    EXPECT_FALSE(x.sites()[0]->include);
    EXPECT_FALSE(x.sites()[0]->thermalEllipsoid());
    ASSERT_EQ(x.refs().size(), 1u);
    EXPECT_EQ(x.refs()[0].k, -2);
    EXPECT_EQ(x.refs()[0].multiplicity, 4);
    EXPECT_EQ(x.refs()[0].dSpacing, 2.5);
    EXPECT_EQ(x.refs()[0].intensity, 0.0);
    EXPECT_EQ(x.refs()[0].halfWidth, 0.5);
    EXPECT_FALSE(x.hasInversionOperator()) << "no operators stored";
}

// ---- damage --------------------------------------------------------------------------------------

TEST_F(Version6Document, ADamagedDocumentIsRefusedWholeWithOneAlert) {
    auto plot = smallGrid();
    // A sound document with window, settings, measured data and a crystal. The first two cases
    // damage it near its end, so a reader that kept what it had gathered by then would be caught
    // by the null checks.
    const Bytes good = version6Document(windowState().get(), plot.get(),
                                        {measured("m", 20), crystalPattern("s", spinel(), *plot)});
    Bytes overrun = good;
    // A chunk header of four name bytes and a little-endian length of 255, with only two bytes of
    // payload after it.
    overrun.insert(overrun.end(), {'J', 'U', 'N', 'K', 0xFF, 0, 0, 0, 1, 2});
    struct Case {
        const char* name;
        Bytes data;
    };
    // Wraps the given chunks in a crystal that already has a cell of six values. Without the cell
    // the crystal would merely be skipped, and the case would not show how the reader treats the
    // chunks under test. The body is called before documentWithPattern returns, so capturing it by
    // reference is enough.
    auto sitePayload = [](const std::function<void(Version6Writer&)>& body) {
        return documentWithPattern([&](Version6Writer& v) {
            v.w.exportString("Sim", "TYPE");
            auto crys = v.w.newContainer(TWFileExporter::Key("CRYS"));
            auto cell = v.w.newContainer(TWFileExporter::Key("DCEL"));
            for (int i = 0; i < 6; ++i) v.w.exportFloat(5.0f);
            v.w.addContainerToParent(cell);
            body(v);
            v.w.addContainerToParent(crys);
        });
    };
    const Case cases[] = {
        {"a top-level chunk runs past the end", overrun},
        {"cut inside the last chunk", Bytes(good.begin(), good.end() - 3)},
        {"a point record cut short", documentWithPattern([](Version6Writer& v) {
             v.w.exportString("Obs", "TYPE");
             auto c = v.w.newContainer(TWFileExporter::Key("PNTS"));
             // Two points are announced, but after the first there is just one double, half of a
             // record. Having bytes left over that do not fill a record is what makes this damage.
             v.w.exportUInt32(2);
             v.w.exportPoint({1, 2});
             v.w.exportDouble(3);
             v.w.addContainerToParent(c);
         })},
        {"a pattern block runs past its list", [] {
             Version6Writer v;
             auto pats = v.w.newContainer(TWFileExporter::Key("PATS"));
             // Stands where the length of a pattern block is expected and claims 1000 bytes, far
             // more than the short text after it provides.
             v.w.exportUInt32(1000);
             v.w.exportString("short");
             v.w.addContainerToParent(pats);
             return v.w.takeData();
         }()},
        {"a site promises occupants that do not follow", sitePayload([](Version6Writer& v) {
             auto s = v.w.newContainer(TWFileExporter::Key("AUNI"));
             v.w.exportUInt32(1);
             // Three occupants are announced and 20 filler bytes follow, too few for them and the
             // rest of the site.
             v.w.exportUInt8(3);
             for (int i = 0; i < 20; ++i) v.w.exportUInt8(1);
             v.w.addContainerToParent(s);
         })},
        {"a negative label length", sitePayload([](Version6Writer& v) {
             auto s = v.w.newContainer(TWFileExporter::Key("AUNI"));
             v.w.exportUInt32(1);
             v.w.exportUInt8(0);
             v.w.exportBool(true);
             // The length byte of the label: 0xF0 is -16 as a signed byte. The zeros after it give
             // the record further bytes, so it does not simply end at this point.
             v.w.exportUInt8(0xF0);
             for (int i = 0; i < 40; ++i) v.w.exportUInt8(0);
             v.w.addContainerToParent(s);
         })},
        {"more operators than bytes", sitePayload([](Version6Writer& v) {
             auto g = v.w.newContainer(TWFileExporter::Key("GEPS"));
             // Two operators are announced, while one matrix and one vector are written.
             v.w.exportUInt8(2);
             IntMatrixRec identity{};
             identity.m11 = identity.m22 = identity.m33 = 1;
             v.w.exportIntMatrix(identity);
             v.w.exportVector(VectorRec{});
             v.w.addContainerToParent(g);
         })},
        {"a crystal nested chunk runs past its container", sitePayload([](Version6Writer& v) {
             // A chunk header made by hand: the name, then a length of 400 with nothing behind it,
             // so the chunk reaches beyond the crystal that contains it.
             v.w.exportString("DVOL");
             v.w.exportUInt32(400);
         })},
    };
    for (const Case& c : cases) {
        // Clears the alert of the case before, so that exactly one is expected each time round.
        velmora::test::clearLog();
        VL6DocumentImporter in(c.data);
        EXPECT_FALSE(in.importData()) << c.name;
        EXPECT_FALSE(in.damage().empty()) << c.name;
        EXPECT_TRUE(!in.patterns() && !in.plotSpecs() && !in.winState()) << c.name;
        const auto a = alerts();
        ASSERT_EQ(a.size(), 1u) << c.name;
        EXPECT_EQ(a[0].message, "The document is damaged") << c.name;
    }
}

TEST_F(Version6Document, NestingIsReadToALimit) {
    VLPattern::Ptr deepest = measured("leaf", 3);
    // Each pass wraps the pattern so far in one more mixture, which gives three levels more than
    // the limit. The measured leaf sits at the very bottom.
    for (int i = 0; i < VL6DocumentImporter::kMaxPatternDepth + 3; ++i) {
        auto m = std::make_shared<VLMixturePattern>();
        m->setChildren({deepest});
        deepest = m;
    }
    VL6DocumentImporter in(version6Document(nullptr, nullptr, {deepest}));
    in.setShowErrors(false);
    EXPECT_FALSE(in.importData());
    // Looks for the word in the damage text to make sure the document was refused for its depth
    // and not for some other reason.
    EXPECT_NE(in.damage().find("nested"), std::string::npos);
}

TEST_F(Version6Document, EveryCutOfADocumentFailsOrEndsAtAChunk) {
    auto plot = smallGrid();
    // The import below runs once for every byte of the document, so the profile is kept to 100
    // points and the patterns small.
    plot->setNumProfilePoints(100);
    auto salt = crystalPattern("c", makeStructure("P m -3 m", cubicCell(4.0), {makeSite("Cs1", 0, 0, 0, "Cs")}), *plot);
    auto mixture = std::make_shared<VLMixturePattern>();
    mixture->setChildren({measured("m", 4), salt});
    const Bytes data = version6Document(windowState().get(), plot.get(), {measured("a", 3), mixture});
    std::vector<std::size_t> boundaries;
    // Steps over the top-level chunks: 8 bytes of header, with the payload length in the last 4,
    // and then the payload. A chunk at 0 with a 4-byte payload puts the next boundary at 12. The
    // loop condition keeps the length from being read past the end. Offset 0 is a boundary too, so
    // an empty document has to import.
    for (std::size_t p = 0; p + 8 <= data.size(); p += 8 + velmora::loadLittleEndian<std::uint32_t>(data.data() + p + 4))
        boundaries.push_back(p);
    for (std::size_t n = 0; n < data.size(); ++n) {
        VL6DocumentImporter in(Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n)));
        in.setShowErrors(false);
        const bool read = in.importData();
        const bool atBoundary = std::find(boundaries.begin(), boundaries.end(), n) != boundaries.end();
        // The comparison works both ways: a cut between two chunks must be accepted as a shorter
        // document, and any other cut, even one inside a header, must be refused. The uncut
        // document is not tried, as n stays below the size.
        EXPECT_EQ(read, atBoundary) << "cut after " << n << " bytes";
        if (!read) {
            EXPECT_TRUE(!in.patterns() && !in.plotSpecs() && !in.winState()) << n;
        }
    }
    EXPECT_TRUE(alerts().empty()) << "no alert when errors are not shown";
}

// Seeds of the reader's fuzz target (`make fuzz-seeds`).
VELMORA_FUZZ_SEEDS(version6_document) {
    // Fewer profile points and a larger smallest spacing than in the tests, which leaves fewer
    // reflexions to store and keeps the seeds small.
    auto plot = smallGrid();
    plot->setNumProfilePoints(200);
    plot->setDMin(3.0);
    auto crystal = velmora::test::triclinicCrystal("P -1");
    auto mixture = std::make_shared<VLMixturePattern>();
    mixture->setChildren({crystalPattern("c", crystal, *plot), measured("m", 6)});
    auto data = measured("a", 8);
    auto nodes = std::make_shared<VLObservedPattern::NodeList>();
    // The nodes fall within the eight measured points, which run from 5.0 to 5.35, and their
    // spacing of 0.1 leaves room for handles of 0.05.
    for (double x : {5.0, 5.1, 5.2}) nodes->push_back(std::make_shared<VLBackgroundNode>(platform::Point{x, 90.0}, 0.05));
    data->setBackgroundNodes(nodes);
    // The four seeds differ in which top-level parts are there: window and settings with a
    // mixture, settings with measured data and nodes, a window with a lone crystal pattern, and
    // finally neither of the two with an empty pattern list.
    save("document-crystal.vmr6", version6Document(windowState().get(), plot.get(), {mixture}));
    save("document-measured.vmr6", version6Document(nullptr, plot.get(), {data}));
    save("document-no-settings.vmr6", version6Document(windowState().get(), nullptr, {crystalPattern("c", crystal, *plot)}));
    save("document-empty.vmr6", version6Document(nullptr, nullptr, {}));
}

} // namespace
