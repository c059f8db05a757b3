#include "formats/ImporterTestSupport.h"
#include "formats/TWDecoder.h"
#include "formats/VLDocumentExporter.h"
#include "formats/VLDocumentImporter.h"
#include "formats/VLFileImporter.h"

#include "crystal/TWAnisotropicThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoid.h"
#include "crystal/VLCrystal.h"
#include "pattern/DocumentModel.h"
#include "pattern/VLBackgroundNode.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLMixturePattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPeakPosition.h"
#include "pattern/VLPlotSpecs.h"
#include "pattern/VLWindowState.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "support/CrystalFixtures.h"
#include "support/FuzzSeeds.h"
#include "support/ScratchDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace {

using platform::Bytes;
using velmora::DocumentModel;
using velmora::test::cubicCell;
using velmora::test::makeSite;
using velmora::test::makeStructure;

// ---- building documents ---------------------------------------------------------------------

std::shared_ptr<VLPlotSpecs> smallGridSettings() {
    auto p = std::make_shared<VLPlotSpecs>();
    p->setXMinLimit(0.0);
    p->setXMaxLimit(120.0);
    p->setNumProfilePoints(4000);
    p->setDMin(0.9);
    return p;
}

std::shared_ptr<VLCrystal> rockSalt() {
    auto c = makeStructure("F m -3 m", cubicCell(5.64),
                           {makeSite("Na1", 0, 0, 0, "Na"), makeSite("Cl1", 0.5, 0.5, 0.5, "Cl")});
    c->setNotes("Rock salt\n<codcode>9008678</codcode>");
    return c;
}

std::shared_ptr<VLCrystal> spinelLike() {
    return velmora::test::spinelLikeCrystal(0.0123, 0.008, 0.8);
}

std::shared_ptr<VLCrystalPattern> crystalPattern(const std::string& title, std::shared_ptr<VLCrystal> crystal,
                                                 const VLPlotSpecs& plot) {
    auto p = std::make_shared<VLCrystalPattern>();
    p->setTitle(title);
    p->setCrystal(std::move(crystal));
    p->prepareForPlot(plot, false);
    return p;
}

std::shared_ptr<VLObservedPattern> measured(const std::string& title, std::size_t n) {
    auto pts = std::make_shared<VLPattern::PointList>();
    for (std::size_t i = 0; i < n; ++i) {
        const double x = 5.0 + 0.02 * static_cast<double>(i);
        pts->push_back({x, 100.0 + 50.0 * std::exp(-std::pow((x - 30.0) / 0.2, 2)) + std::sin(x)});
    }
    auto p = std::make_shared<VLObservedPattern>(std::move(pts), title);
    return p;
}

std::shared_ptr<VLObservedPattern> measuredWithEverything(const std::string& title, std::size_t points = 1200,
                                                          std::vector<double> nodeXs = {6.0, 15.0, 28.0}) {
    auto p = measured(title, points);
    auto nodes = std::make_shared<VLObservedPattern::NodeList>();
    for (double x : nodeXs)
        nodes->push_back(std::make_shared<VLBackgroundNode>(platform::Point{x, 90.0 + x}, 1.5));
    p->setBackgroundNodes(nodes);
    p->updateBackground();
    auto peaks = std::make_shared<VLObservedPattern::PeakList>();
    for (int i = 0; i < 3; ++i) {
        auto peak = std::make_shared<VLPeakPosition>();
        peak->setX(20.0 + i);
        peak->setY(150.0 - i);
        peak->setDSpacing(4.4 - 0.2 * i);
        peak->setRelativeIntensity(1.0 - 0.3 * i);
        peak->setInclude(i != 1);
        peaks->push_back(peak);
    }
    p->setPeakPositions(peaks);
    p->setSmoothData(true);
    p->setSmoothingRadius(5);
    p->setStripBackground(true);
    p->setColor(platform::Color{0.2, 0.4, 0.6, 1.0});
    p->setXOffset(0.05);
    p->setYOffset(-3.0);
    p->setLineStyle(3);
    p->setMarkerStyle(12);
    p->setNumPeakPositionsRequested(25);
    p->setShowLabels(true);
    p->setLabelTwoTheta(true);
    p->calculateSmoothing();
    return p;
}

platform::AttributedString styledNotes() {
    platform::AttributedString s;
    platform::TextAttributes title;
    title.fontName = "Helvetica";
    title.fontSize = 14;
    title.bold = true;
    s.append("Sample 17 \xE2\x80\x93 Fe\xE2\x82\x83O\xE2\x82\x84\n", title);
    platform::TextAttributes body;
    body.fontName = "Helvetica";
    body.color = platform::Color{0.0, 0.4, 0.0, 1.0};
    s.append("a = 8.396 \xC3\x85, ", body);
    body.superscript = 1;
    s.append("57", body);
    body.superscript = 0;
    body.italic = true;
    s.append("Fe M\xC3\xB6ssbauer {pending}", body);
    return s;
}

// Every pattern kind, a mixture of crystal patterns, a mixture holding a
// measured pattern and another mixture, every record list and styled notes.
std::unique_ptr<DocumentModel> fullDocument() {
    auto doc = std::make_unique<DocumentModel>();
    auto plot = smallGridSettings();
    doc->setPlotSpecs(plot);
    auto w = std::make_shared<VLWindowState>();
    w->setShowSidebar(true);
    w->setShowReflexionsList(true);
    w->setInspectorTabChoice(2);
    w->setVisibleInspectorPanes({"Simulation", "Sample \xC3\xA9"});
    w->setWindowFrame({{12, 34}, {1024, 768}});
    doc->setWinState(w);
    doc->setNotes(styledNotes());

    auto salt = crystalPattern("NaCl", rockSalt(), *plot);
    salt->setVisible(true);
    salt->setSelected(true);
    salt->setShowOverlay(true);
    salt->setOverlayStyle(4);

    auto spinel = crystalPattern("Spinel \xE2\x80\x94 test", spinelLike(), *plot);

    auto inner = std::make_shared<VLMixturePattern>();
    inner->setTitle("Inner mixture");
    inner->setChildren({measured("Inner measured", 300), crystalPattern("Inner salt", rockSalt(), *plot)});
    auto outer = std::make_shared<VLMixturePattern>();
    outer->setTitle("Outer mixture");
    outer->setChildren({crystalPattern("Salt A", rockSalt(), *plot),
                        crystalPattern("Spinel B", spinelLike(), *plot), inner});
    outer->children()[0]->setMixtureFraction(0.3);
    outer->children()[1]->setMixtureFraction(0.7);
    outer->setIsExpanded(false);
    outer->setLabelThreshold(12.5);

    doc->setContents(
        {measuredWithEverything("Measured \xCE\xB1-Fe"), salt, spinel, outer, measured("Plain", 50)});
    return doc;
}

// A document read back into a model of its own.
std::unique_ptr<DocumentModel> modelFrom(const VLDocumentImporter& in) {
    auto doc = std::make_unique<DocumentModel>();
    if (in.plotSpecs()) doc->setPlotSpecs(in.plotSpecs());
    if (in.winState()) doc->setWinState(in.winState());
    doc->setNotes(in.documentNotes());
    doc->setContents(in.patterns().value_or(VLPattern::PatternList{}));
    doc->setRefinementRecord(in.refinementRecord());
    return doc;
}

Bytes write(const DocumentModel& doc, bool parallel = true) {
    std::optional<Bytes> bytes =
        VLDocumentExporter::dataForDocument(doc, VLDocumentExporter::Options{parallel});
    EXPECT_TRUE(bytes);
    return bytes.value_or(Bytes{});
}

std::vector<std::string> topLevelKeys(const Bytes& data) {
    std::vector<std::string> keys;
    std::size_t p = 0;
    while (p + 8 <= data.size()) {
        keys.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(p),
                          data.begin() + static_cast<std::ptrdiff_t>(p + 4));
        p += 8 + velmora::loadLittleEndian<std::uint32_t>(data.data() + p + 4);
    }
    return keys;
}

// A document whose top level holds the file version and whatever `body` writes.
Bytes documentWith(const std::function<void(TWFileExporter&)>& body, std::int32_t version = 7) {
    TWFileExporter w;
    w.exportInt(version, "FVER");
    body(w);
    return w.takeData();
}

// One pattern block inside "PATS", written by `body`.
Bytes documentWithPattern(const std::function<void(TWFileExporter&)>& body) {
    return documentWith([&](TWFileExporter& w) {
        auto pats = w.newContainer(TWFileExporter::Key("PATS"));
        auto block = w.newContainer(std::nullopt);
        body(w);
        w.addContainerToParent(block);
        w.addContainerToParent(pats);
    });
}

using velmora::test::ConsoleLines;

bool logContains(const std::string& text) {
    for (const std::string& line : velmora::test::logTexts())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

class DocumentFormat : public velmora::test::DocumentReaderTest {};

// ---- round trips ---------------------------------------------------------------------------

TEST_F(DocumentFormat, WriteReadWriteGivesTheSameBytes) {
    std::unique_ptr<DocumentModel> doc = fullDocument();
    const Bytes first = write(*doc);
    VLDocumentImporter in(first);
    ASSERT_TRUE(in.importData()) << in.damage();
    const Bytes second = write(*modelFrom(in));
    ASSERT_EQ(first.size(), second.size());
    EXPECT_TRUE(first == second);
    EXPECT_TRUE(alerts().empty());
}

TEST_F(DocumentFormat, ParallelAndSerialWritingGiveTheSameBytes) {
    std::unique_ptr<DocumentModel> doc = fullDocument();
    EXPECT_TRUE(write(*doc, true) == write(*doc, false));
}

TEST_F(DocumentFormat, AReadDocumentHoldsWhatWasWritten) {
    std::unique_ptr<DocumentModel> doc = fullDocument();
    VLDocumentImporter in(write(*doc));
    ASSERT_TRUE(in.importData());
    const VLPattern::PatternList p = *in.patterns();
    ASSERT_EQ(p.size(), 5u);

    auto obs = std::dynamic_pointer_cast<VLObservedPattern>(p[0]);
    auto original = std::dynamic_pointer_cast<VLObservedPattern>(doc->contents()[0]);
    ASSERT_TRUE(obs);
    EXPECT_EQ(obs->title(), "Measured \xCE\xB1-Fe");
    EXPECT_EQ(*obs->points(), *original->points());
    EXPECT_EQ(*obs->backgroundProfile(), *original->backgroundProfile());
    ASSERT_EQ(obs->peakPositions()->size(), 3u);
    EXPECT_FALSE((*obs->peakPositions())[1]->include());
    EXPECT_EQ((*obs->backgroundNodes())[2]->rightPoint(), (*original->backgroundNodes())[2]->rightPoint());
    EXPECT_EQ(obs->color(), original->color());
    EXPECT_EQ(obs->numPeakPositionsRequested(), 25);
    EXPECT_TRUE(obs->smoothedPoints()) << "derived curves are made again";

    auto salt = std::dynamic_pointer_cast<VLCrystalPattern>(p[1]);
    ASSERT_TRUE(salt && salt->crystal());
    EXPECT_TRUE(salt->points()) << "a crystal pattern comes with its profile";
    EXPECT_EQ(*salt->points(), *doc->contents()[1]->points());
    EXPECT_EQ(salt->crystal()->refs().size(), doc->contents()[1]->crystal()->refs().size());
    EXPECT_EQ(salt->crystal()->geps().size(), 192u);
    EXPECT_TRUE(salt->crystal()->hasInversionOperator());

    const std::shared_ptr<VLCrystal> spinel = p[2]->crystal();
    ASSERT_TRUE(spinel);
    ASSERT_EQ(spinel->sites().size(), 4u);
    const VLSite& mixed = *spinel->sites()[0];
    EXPECT_EQ(mixed.label(), "Fe\xCE\xB1");
    EXPECT_FALSE(mixed.lockOccupancyTotal());
    ASSERT_EQ(mixed.occupants().size(), 2u);
    EXPECT_EQ(mixed.occupants()[1]->symbol(), "Ni");
    EXPECT_EQ(mixed.occupants()[1]->occupancy(), 0.25);
    EXPECT_TRUE(mixed.occupants()[0]->asf()) << "occupants are linked to their scattering factors";
    const auto* beta =
        dynamic_cast<const TWAnisotropicThermalEllipsoid*>(spinel->sites()[1]->thermalEllipsoid().get());
    ASSERT_TRUE(beta);
    EXPECT_EQ(beta->uIso(), 0.0123);
    EXPECT_EQ(beta->bAni().m21, 0.0004);
    ASSERT_TRUE(spinel->sites()[2]->thermalEllipsoid());
    EXPECT_FALSE(spinel->sites()[2]->thermalEllipsoid()->isAnisotropic());
    EXPECT_FALSE(spinel->sites()[3]->include);
    EXPECT_EQ(spinel->originChoice(), 2);
    EXPECT_EQ(spinel->preferredOrientationType(), 2);
    EXPECT_EQ(spinel->preferredOrientationVector().y, 1.0);

    auto outer = std::dynamic_pointer_cast<VLMixturePattern>(p[3]);
    ASSERT_TRUE(outer);
    ASSERT_EQ(outer->children().size(), 3u);
    EXPECT_EQ(outer->children()[1]->mixtureFraction(), 0.7);
    EXPECT_FALSE(outer->isExpanded());
    EXPECT_EQ(outer->labelThreshold(), 12.5);
    auto inner = std::dynamic_pointer_cast<VLMixturePattern>(outer->children()[2]);
    ASSERT_TRUE(inner);
    ASSERT_EQ(inner->children().size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<VLObservedPattern>(inner->children()[0]));
    EXPECT_TRUE(outer->isObservingChildren()) << "the mixture follows its components again";

    ASSERT_TRUE(in.documentNotes());
    EXPECT_EQ(in.documentNotes()->string(), styledNotes().string());
    EXPECT_EQ(in.documentNotes()->runs(), styledNotes().runs());
    ASSERT_TRUE(in.winState());
    EXPECT_EQ(in.winState()->visibleInspectorPanes(),
              (std::vector<std::string>{"Simulation", "Sample \xC3\xA9"}));
    EXPECT_EQ(in.winState()->windowFrame(), (platform::Rect{{12, 34}, {1024, 768}}));
    EXPECT_EQ(in.winState()->inspectorTabChoice(), 2);
    ASSERT_TRUE(in.plotSpecs());
    EXPECT_EQ(in.plotSpecs()->numProfilePoints(), 4000u);
    EXPECT_FALSE(in.patternsListIndices());
}

TEST_F(DocumentFormat, SavesAndOpensThroughAFile) {
    std::unique_ptr<DocumentModel> doc = fullDocument();
    const velmora::test::ScratchDir scratch("document-format");
    const std::string path = scratch.path("saved.vmrx");
    ASSERT_TRUE(platform::writeFileAtomically(path, write(*doc)));
    VLFileImporter::Ptr in = VLFileImporter::importerForURL(path);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->kind(), VLFileImporter::Kind::Document) << "the factory chooses the document reader";
    EXPECT_TRUE(in->isNativeFormat());
    EXPECT_TRUE(in->importData());
    EXPECT_EQ(in->patterns()->size(), 5u);
    std::remove(path.c_str());
    ConsoleLines console;
    EXPECT_FALSE(VLFileImporter::importerForURL(path));
    EXPECT_TRUE(console.contains("error creating file importer object"));
}

// ---- layout ------------------------------------------------------------------------------------

TEST_F(DocumentFormat, TopLevelChunksComeInTheirOrder) {
    std::unique_ptr<DocumentModel> doc = fullDocument();
    doc->setThumbnailHandler([] { return Bytes{0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3}; });
    int layoutCopies = 0;
    doc->setSaveWindowStateHandler([&] { ++layoutCopies; });
    const Bytes data = write(*doc);
    EXPECT_EQ(layoutCopies, 1) << "the window is asked for its layout";
    EXPECT_EQ(topLevelKeys(data), (std::vector<std::string>{"VMRX", "VERS", "PLAT", "FVER", "NOTE", "PREV",
                                                            "WINS", "PLOT", "PATS"}));
    const TWDecoder top(data);
    EXPECT_EQ(top.decodeIntForKey("FVER"), 7);
    EXPECT_EQ(top.decodeStringForKey("VERS"), VLAppController::appVersionString() + " for Linux");
    EXPECT_EQ(top.decodeStringForKey("VMRX")->back(), '\n');
    VLDocumentImporter in(data);
    EXPECT_EQ(in.previewImage(), (Bytes{0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3}));

    doc->setThumbnailHandler([] { return Bytes{'n', 'o', 't', 'a', 'n', 'i', 'm', 'g'}; });
    ConsoleLines console;
    const Bytes withoutPicture = write(*doc);
    EXPECT_FALSE(TWDecoder(withoutPicture).hasKey("PREV")) << "bytes that are no picture are left out";
    EXPECT_TRUE(console.contains("Invalid image detected in TWFileExporter"));
}

TEST_F(DocumentFormat, AbsentNotesAndPatternsLeaveTheirKeysOut) {
    DocumentModel empty;
    const Bytes data = write(empty);
    EXPECT_EQ(topLevelKeys(data), (std::vector<std::string>{"VMRX", "VERS", "PLAT", "FVER", "WINS", "PLOT"}));
    VLDocumentImporter in(data);
    ASSERT_TRUE(in.importData());
    EXPECT_TRUE(in.patterns()->empty());
    EXPECT_FALSE(in.documentNotes());

    empty.setNotes(platform::AttributedString());
    VLDocumentImporter withNotes(write(empty));
    ASSERT_TRUE(withNotes.importData());
    ASSERT_TRUE(withNotes.documentNotes()) << "empty notes are notes";
    EXPECT_TRUE(withNotes.documentNotes()->empty());
}

TEST_F(DocumentFormat, PatternListsAreBlocksInOrder) {
    auto plot = smallGridSettings();
    DocumentModel doc;
    auto mixture = std::make_shared<VLMixturePattern>();
    mixture->setChildren({crystalPattern("A", rockSalt(), *plot), crystalPattern("B", rockSalt(), *plot)});
    doc.setContents({mixture});
    const Bytes data = write(doc);
    const TWDecoder top(data);
    const TWDecoder::Bytes pats = *top.dataForKey("PATS");
    const std::uint32_t block = velmora::loadLittleEndian<std::uint32_t>(pats.data());
    ASSERT_EQ(block + 4u, pats.size()) << "one pattern: one block";
    const TWDecoder pattern(pats.subspan(4));
    EXPECT_EQ(pattern.decodeStringForKey("TYPE"), "Mix");
    const TWDecoder base(*pattern.dataForKey("BASE"));
    EXPECT_TRUE(base.decodeBoolForKey("CON?"));
    const TWDecoder::Bytes children = *base.dataForKey("CHLD");
    const std::uint32_t first = velmora::loadLittleEndian<std::uint32_t>(children.data());
    const std::uint32_t second = velmora::loadLittleEndian<std::uint32_t>(children.data() + 4 + first);
    EXPECT_EQ(4u + first + 4u + second, children.size()) << "two components: two blocks";
    EXPECT_EQ(TWDecoder(children.subspan(4, first)).decodeStringForKey("TYPE"), "Sim");
    const TWDecoder childBase(*TWDecoder(children.subspan(4, first)).dataForKey("BASE"));
    EXPECT_FALSE(childBase.hasKey("CHLD")) << "no children, no list";
}

TEST_F(DocumentFormat, CodesAreOneByteAndAbsentListsHaveNoKey) {
    DocumentModel doc;
    doc.plotSpecs()->setAxisType(VLAxisType::Energy);
    auto crystal = rockSalt();
    crystal->setSites({});
    auto p = std::make_shared<VLCrystalPattern>();
    p->setCrystal(crystal);
    doc.setContents({measured("bare", 10), p});
    const Bytes data = write(doc);
    const TWDecoder top(data);
    const TWDecoder plot(*top.dataForKey("PLOT"));
    EXPECT_EQ(plot.dataForKey("AXS#")->size(), 1u);
    EXPECT_EQ(plot.decodeCharForKey("AXS#"), VLAxisType::Energy);
    const TWDecoder::Bytes pats = *top.dataForKey("PATS");
    const std::uint32_t first = velmora::loadLittleEndian<std::uint32_t>(pats.data());
    const TWDecoder obs(pats.subspan(4, first));
    EXPECT_TRUE(obs.hasKey("PNTS"));
    EXPECT_FALSE(obs.hasKey("BNOD"));
    EXPECT_FALSE(obs.hasKey("PEAK"));
    EXPECT_FALSE(obs.hasKey("BPRO"));
    const TWDecoder sim(pats.subspan(8 + first));
    const TWDecoder crys(*sim.dataForKey("CRYS"));
    EXPECT_EQ(*crys.copyDataForKey("AUNI"), (Bytes{0, 0, 0, 0})) << "no sites: the count 0";
    EXPECT_TRUE(crys.hasKey("GEPS"));
    EXPECT_TRUE(crys.hasKey("REFS"));
}

// ---- the worked records ---------------------------------------------------------------------------

Bytes sitesPayload(const VLCrystal& crystal) {
    const velmora::DocumentSnapshot nothing;
    VLDocumentExporter w(nothing);
    w.exportSites(crystal, "AUNI");
    return Bytes(w.data().begin() + 8, w.data().end());
}

void appendDouble(Bytes& b, double v) {
    std::uint8_t raw[8];
    velmora::storeLittleEndian(raw, v);
    b.insert(b.end(), raw, raw + 8);
}

TEST_F(DocumentFormat, SiteRecordsAreLaidOutByteForByte) {
    auto crystal = std::make_shared<VLCrystal>();
    auto site = makeSite("Fe1", 0.1, 0.2, 0.3, "Fe", 1.0);
    site->setLockOccupancyTotal(false);
    crystal->setSites({site});
    Bytes expected = {1, 0, 0, 0, 0x01, 0x02, 0x46, 0x65};
    appendDouble(expected, 1.0);
    expected.insert(expected.end(), {0x00, 0x03, 0x46, 0x65, 0x31});
    for (double v : {0.1, 0.2, 0.3}) appendDouble(expected, v);
    expected.insert(expected.end(), {0x00, 0x00, 0x00, 0x00, 0x01, 0x00});
    EXPECT_EQ(sitesPayload(*crystal), expected);

    site->setLabel("O\xCE\xB1");
    EXPECT_EQ(sitesPayload(*crystal)[4 + 1 + 1 + 2 + 8 + 1], 3) << "the label's length counts UTF-8 bytes";
}

TEST_F(DocumentFormat, ReflexionRecordsAreLaidOutByteForByte) {
    VLReflexion r;
    r.h = 1;
    r.k = -1;
    r.l = 0;
    r.multiplicity = 12;
    r.dSpacing = 2.5;
    const velmora::DocumentSnapshot nothing;
    VLDocumentExporter w(nothing);
    w.exportReflexions({r}, "REFS");
    const Bytes& d = w.data();
    ASSERT_EQ(d.size(), 8u + 4u + 79u);
    EXPECT_EQ(Bytes(d.begin() + 12, d.begin() + 19), (Bytes{0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00, 12}));
    EXPECT_EQ(velmora::loadLittleEndian<double>(d.data() + 19), 2.5);
}

TEST_F(DocumentFormat, FieldsWiderThanTheFormatAreCutOrClampedAndLogged) {
    auto crystal = std::make_shared<VLCrystal>();
    std::string label;
    for (int i = 0; i < 100; ++i) label += "\xC3\xA9"; // 200 bytes; byte 127 is inside a character
    VLSite::OccupantList many;
    for (int i = 0; i < 130; ++i) many.push_back(std::make_shared<VLSiteOccupant>("C", 1.0 / 130));
    crystal->setSites({std::make_shared<VLSite>(0, 0, 0, label, many)});
    const Bytes payload = sitesPayload(*crystal);
    EXPECT_EQ(payload[4], 127) << "at most 127 occupants";
    const std::size_t labelAt = 4 + 1 + 127 * (1 + 1 + 8) + 1;
    EXPECT_EQ(payload[labelAt], 126) << "cut at a character boundary";
    EXPECT_TRUE(logContains("site label"));
    EXPECT_TRUE(logContains("occupants of site"));

    // The record that follows the cut label still reads back.
    crystal->setSites({std::make_shared<VLSite>(0.5, 0.25, 0.0, label, VLSite::OccupantList{})});
    DocumentModel doc;
    auto p = std::make_shared<VLCrystalPattern>();
    crystal->setRefs({});
    p->setCrystal(crystal);
    p->setLineStyle(300);
    p->setMarkerStyle(-4);
    doc.setContents({p});
    VLDocumentImporter in(write(doc));
    ASSERT_TRUE(in.importData());
    const VLSite& site = *(*in.patterns())[0]->crystal()->sites()[0];
    EXPECT_EQ(site.label().size(), 126u);
    EXPECT_EQ(site.y, 0.25);
    EXPECT_EQ((*in.patterns())[0]->lineStyle(), 255);
    EXPECT_EQ((*in.patterns())[0]->markerStyle(), 0);
    EXPECT_TRUE(logContains("line style 300"));

    VLReflexion big;
    big.h = 40000;
    big.k = -40000;
    big.multiplicity = 300;
    const velmora::DocumentSnapshot nothing;
    VLDocumentExporter w(nothing);
    w.exportReflexions({big}, "REFS");
    EXPECT_EQ(velmora::loadLittleEndian<std::int16_t>(w.data().data() + 12), 32767);
    EXPECT_EQ(velmora::loadLittleEndian<std::int16_t>(w.data().data() + 14), -32768);
    EXPECT_EQ(w.data()[18], 255);
    EXPECT_TRUE(logContains("Miller indices"));

    std::vector<std::shared_ptr<TWSymmetryOperator>> ops(300, std::make_shared<TWSymmetryOperator>());
    VLDocumentExporter o(nothing);
    o.exportSymmetryOperators(ops, "GEPS");
    EXPECT_EQ(o.data()[8], 255);
    EXPECT_EQ(o.data().size(), 8u + 1u + 255u * 60u);
}

// ---- snapshots -----------------------------------------------------------------------------------

TEST_F(DocumentFormat, ASnapshotStoresPatternsWithTheirListPositions) {
    auto plot = smallGridSettings();
    DocumentModel doc;
    doc.setPlotSpecs(plot);
    auto a = measured("a", 20), b = measured("b", 30);
    auto c = crystalPattern("c", rockSalt(), *plot);
    doc.setContents({a, b, c});
    doc.setThumbnailHandler([] { return Bytes{0xFF, 0xD8, 0xFF, 0xE0}; });

    velmora::DocumentSnapshot snap = VLDocumentExporter::snapshotOfDocument(doc, {b, c});
    // The main thread edits on while the snapshot is written.
    b->setTitle("edited");
    c->crystal()->setA(6.0);
    std::optional<Bytes> data;
    std::atomic<bool> done{false};
    platform::globalAsync(platform::QueuePriority::Default, [&] {
        data = VLDocumentExporter::dataForSnapshot(snap);
        done = true;
    });
    ASSERT_TRUE(platform::MainQueue::runUntil([&] { return done.load(); }));
    ASSERT_TRUE(data);
    EXPECT_EQ(topLevelKeys(*data),
              (std::vector<std::string>{"VMRX", "VERS", "PLAT", "FVER", "WINS", "PLOT", "PATI", "PATS"}));
    EXPECT_EQ(*TWDecoder(*data).copyDataForKey("PATI"), (Bytes{2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}));

    VLDocumentImporter in(*data);
    ASSERT_TRUE(in.importData());
    EXPECT_EQ(in.patternsListIndices(), (std::vector<std::int32_t>{1, 2}));
    ASSERT_EQ(in.patterns()->size(), 2u);
    EXPECT_EQ((*in.patterns())[0]->title(), "b") << "written from the copy";
    EXPECT_EQ((*in.patterns())[1]->crystal()->a(), 5.64);

    auto loose = measured("not in the list", 5);
    const Bytes other = *VLDocumentExporter::dataForDocument(doc, {loose});
    EXPECT_EQ(*TWDecoder(other).copyDataForKey("PATI"), (Bytes{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    const Bytes none = *VLDocumentExporter::dataForDocument(doc, VLPattern::PatternList{});
    EXPECT_FALSE(TWDecoder(none).hasKey("PATI"));
    EXPECT_FALSE(TWDecoder(none).hasKey("PATS"));
}

// ---- reading: versions and defaults -----------------------------------------------------------------

TEST_F(DocumentFormat, OtherVersionsAreRefusedWithTheirAlerts) {
    VLDocumentImporter newer(documentWith([](TWFileExporter&) {}, 8));
    EXPECT_FALSE(newer.importData());
    VLDocumentImporter older(documentWith([](TWFileExporter&) {}, 6));
    EXPECT_FALSE(older.importData());
    const auto a = alerts();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].message, "Unknown file format");
    EXPECT_NE(a[0].info->find("newer file format (8)"), std::string::npos);
    EXPECT_EQ(a[1].message, "Unexpected file format");
    EXPECT_NE(a[1].info->find("older file format (6) than expected (7)"), std::string::npos);

    velmora::test::clearLog();
    TWFileExporter noVersion;
    noVersion.exportString("x", "VMRX");
    VLDocumentImporter none(noVersion.data());
    EXPECT_FALSE(none.importData());
    EXPECT_TRUE(alerts().empty()) << "a file without a version is not a document: no alert";

    VLDocumentImporter bare(documentWith([](TWFileExporter&) {}));
    EXPECT_TRUE(bare.importData());
    EXPECT_TRUE(bare.patterns()->empty());
}

TEST_F(DocumentFormat, PlotSettingsFollowTheReadingRules) {
    const VLPlotSpecs fresh;
    struct Case {
        const char* name;
        std::function<void(TWFileExporter&)> body;
        std::function<void(const VLPlotSpecs&)> check;
    };
    const Case cases[] = {
        {"no gamma", [](TWFileExporter&) {}, [](const VLPlotSpecs& p) { EXPECT_EQ(p.filmGamma(), 1.0); }},
        {"gamma 0", [](TWFileExporter& w) { w.exportDouble(0.0, "FLMG"); },
         [](const VLPlotSpecs& p) { EXPECT_EQ(p.filmGamma(), 1.0); }},
        {"film 2", [](TWFileExporter& w) { w.exportChar(2, "FLM#"); },
         [](const VLPlotSpecs& p) { EXPECT_EQ(p.filmType(), 1); }},
        {"codes absent", [](TWFileExporter&) {},
         [&](const VLPlotSpecs& p) {
             EXPECT_EQ(p.axisType(), fresh.axisType()) << "never the character 0";
             EXPECT_EQ(p.profileType(), fresh.profileType());
             EXPECT_EQ(p.simulationType(), fresh.simulationType());
         }},
        {"FWHM alone",
         [](TWFileExporter& w) {
             w.exportChar(1, "AXS#");
             w.exportDouble(0.1, "FWHM");
         },
         [](const VLPlotSpecs& p) { EXPECT_NEAR(p.peakWidthTTH(), p.convertPeakWidth(0.1, 1, 1), 1e-15); }},
        {"FWHM and FTTH",
         [](TWFileExporter& w) {
             w.exportChar(1, "AXS#");
             w.exportDouble(0.1, "FWHM");
             w.exportDouble(0.05, "FTTH");
         },
         [](const VLPlotSpecs& p) { EXPECT_EQ(p.peakWidthTTH(), 0.05); }},
        {"FTTH 0", [](TWFileExporter& w) { w.exportDouble(0.0, "FTTH"); },
         [&](const VLPlotSpecs& p) { EXPECT_EQ(p.peakWidthTTH(), fresh.peakWidthTTH()); }},
        {"huge grid", [](TWFileExporter& w) { w.exportUInt32(4000000000u, "NPTS"); },
         [](const VLPlotSpecs& p) {
             EXPECT_EQ(p.numProfilePoints(), VLDocumentImporter::kMaxProfilePoints);
         }},
    };
    for (const Case& c : cases) {
        const Bytes doc = documentWith([&](TWFileExporter& w) {
            auto plot = w.newContainer(TWFileExporter::Key("PLOT"));
            c.body(w);
            w.addContainerToParent(plot);
        });
        VLDocumentImporter in(doc);
        ASSERT_TRUE(in.importData()) << c.name;
        ASSERT_TRUE(in.plotSpecs()) << c.name;
        SCOPED_TRACE(c.name);
        c.check(*in.plotSpecs());
    }
    VLDocumentImporter noLayout(documentWith([](TWFileExporter& w) {
        auto wins = w.newContainer(TWFileExporter::Key("WINS"));
        w.addContainerToParent(wins);
    }));
    ASSERT_TRUE(noLayout.importData());
    EXPECT_TRUE(noLayout.winState()->showToolstrip()) << "the tool strip shows unless stored otherwise";
}

// The headless backend knows of no installed font: the document's font is
// kept with its size and colour, without a word, and written back unchanged.
TEST_F(DocumentFormat, TheGraphFontIsKeptWhenTheSystemLacksIt) {
    DocumentModel doc;
    for (const char* name : {"NoSuchFont", "Helvetica"}) {
        SCOPED_TRACE(name);
        const platform::TextAttributes font = VLPlotSpecs::textAttributes(name, 13.0, {0.5, 0.0, 0.0, 1.0});
        doc.plotSpecs()->setTextAttributes(font);
        const Bytes first = write(doc);
        ConsoleLines console;
        VLDocumentImporter in(first);
        ASSERT_TRUE(in.importData());
        EXPECT_EQ(in.plotSpecs()->textAttributes(), font);
        EXPECT_FALSE(console.contains("Unable to match font"));
        EXPECT_TRUE(write(*modelFrom(in)) == first);
    }
}

TEST_F(DocumentFormat, MeasuredPatternsTakeTheirDefaultsAndSortReversedPoints) {
    const Bytes doc = documentWithPattern([](TWFileExporter& w) {
        w.exportString("Obs", "TYPE");
        auto points = w.newContainer(TWFileExporter::Key("PNTS"));
        w.exportUInt32(5);
        for (double x : {50.0, 40.0, 30.0, 20.0, 10.0}) w.exportPoint({x, x / 10});
        w.addContainerToParent(points);
        auto peaks = w.newContainer(TWFileExporter::Key("PEAK"));
        w.exportUInt32(0);
        w.addContainerToParent(peaks);
    });
    VLDocumentImporter in(doc);
    ASSERT_TRUE(in.importData());
    auto p = std::dynamic_pointer_cast<VLObservedPattern>(in.patterns()->at(0));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->numPeakPositionsRequested(), 10);
    EXPECT_EQ(p->minPeakSeparation(), 10);
    EXPECT_EQ(p->peakPositionsThreshold(), 0.15);
    EXPECT_EQ(p->phaseIDTolerance(), 0.01);
    EXPECT_FALSE(p->peakPositions()) << "no peaks for a count of 0";
    EXPECT_EQ(p->lineStyle(), VLObservedPattern().lineStyle()) << "an absent code keeps the pattern's own";
    ASSERT_EQ(p->points()->size(), 5u);
    EXPECT_EQ(p->points()->front().x, 10.0);
    EXPECT_EQ(p->points()->back().y, 5.0);
    EXPECT_TRUE(logContains("Observed dataset saved in reverse order"));
}

// The uncertainties of measured y weigh a refinement: kept with their points,
// in their order; a document without them (every earlier one) reads as before.
TEST_F(DocumentFormat, MeasuredUncertaintiesAreKeptWithTheirPoints) {
    auto withSigmas = measured("With uncertainties", 40);
    auto sigmas = std::make_shared<std::vector<double>>();
    for (const platform::Point& p : *withSigmas->points()) sigmas->push_back(std::sqrt(p.y) + 0.125);
    withSigmas->setMeasurementErrors(sigmas);
    DocumentModel doc;
    doc.setPlotSpecs(smallGridSettings());
    doc.setContents({withSigmas, measured("Without", 40)});
    VLDocumentImporter in(write(doc));
    ASSERT_TRUE(in.importData());
    auto read = std::dynamic_pointer_cast<VLObservedPattern>(in.patterns()->at(0));
    auto plain = std::dynamic_pointer_cast<VLObservedPattern>(in.patterns()->at(1));
    ASSERT_TRUE(read && plain);
    ASSERT_TRUE(read->measurementErrors());
    EXPECT_EQ(*read->measurementErrors(), *sigmas);
    EXPECT_EQ(*read->points(), *withSigmas->points());
    EXPECT_FALSE(plain->measurementErrors());

    // Stored with falling x they follow their points; a list that is not
    // one per point is dropped, the points stay.
    const struct {
        std::uint32_t count;
        std::vector<double> expected;
    } cases[] = {{5, {1.0, 2.0, 3.0, 4.0, 5.0}}, {4, {}}};
    for (const auto& c : cases) {
        const Bytes bytes = documentWithPattern([&](TWFileExporter& w) {
            w.exportString("Obs", "TYPE");
            auto points = w.newContainer(TWFileExporter::Key("PNTS"));
            w.exportUInt32(5);
            for (double x : {50.0, 40.0, 30.0, 20.0, 10.0}) w.exportPoint({x, x / 10});
            w.addContainerToParent(points);
            auto esds = w.newContainer(TWFileExporter::Key("ESDS"));
            w.exportUInt32(c.count);
            for (std::uint32_t i = 0; i < c.count; ++i) w.exportDouble(5.0 - i);
            w.addContainerToParent(esds);
        });
        VLDocumentImporter reversed(bytes);
        ASSERT_TRUE(reversed.importData()) << c.count;
        auto p = std::dynamic_pointer_cast<VLObservedPattern>(reversed.patterns()->at(0));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->points()->front().x, 10.0);
        if (c.expected.empty()) {
            EXPECT_FALSE(p->measurementErrors()) << c.count;
        } else {
            ASSERT_TRUE(p->measurementErrors());
            EXPECT_EQ(*p->measurementErrors(), c.expected);
        }
    }
}

// What a document keeps of its refinement: the setup and the last results
// (a top-level "RFNE") and which patterns are the refinement's curves and
// phases ("RFN#" in their settings). Both are written only when there is
// something to keep, so every other document is written byte for byte as
// before; read back they are what was written, and written again the same
// bytes. An older reader passes over both keys.
velmora::RefinementRecord refinementRecord(bool results) {
    velmora::RefinementRecord r;
    r.profile = "Pseudo-Voigt";
    r.minX = 12.5;
    r.maxX = 110.025;
    r.measuredTitle = "Measured \xCE\xB1-Fe";
    if (!results) return r;
    r.hasResults = true;
    r.goodnessOfFit = 3.446;
    r.weightedProfileResidual = 9.152;
    r.expectedProfileResidual = 4.931;
    r.rows = {{0, "Background", "Background", false, 0.0, 0.0},
              {1, "B0", "Background.B0", true, 151.25, 0.75},
              {0, "Instrument", "Instrument", false, 0.0, 0.0},
              {1, "GV", "Instrument.GV", true, -5.08951e-19, 0.0},
              {0, "Phase \xCE\xB1-Fe, 2", "Phase\xCE\xB1-Fe,2", false, 0.0, 0.0},
              {1, "Unit Cell", "Phase\xCE\xB1-Fe,2.UnitCell", false, 0.0, 0.0},
              {2, "a", "Phase\xCE\xB1-Fe,2.UnitCell.a", true, 8.48099, 6e-5},
              {2, "Volume", "Phase\xCE\xB1-Fe,2.UnitCell.Volume", true, 318.726, 0.004},
              {1, "Scale", "Phase\xCE\xB1-Fe,2.Scale", true, 2.5e-5, 1e-8}};
    return r;
}

std::vector<int> rolesOf(const VLPattern::PatternList& patterns) {
    std::vector<int> roles;
    for (const VLPattern::Ptr& p : patterns) roles.push_back(p->refinementRole());
    return roles;
}

bool anyPatternHasKey(const Bytes& data, TWDecoder::Key key) {
    const std::optional<TWDecoder::Bytes> pats = TWDecoder(data).dataForKey("PATS");
    if (!pats) return false;
    for (std::size_t p = 0; p + 4 <= pats->size();) {
        const std::size_t length = velmora::loadLittleEndian<std::uint32_t>(pats->data() + p);
        const TWDecoder pattern(pats->subspan(p + 4, length));
        if (const auto base = pattern.dataForKey("BASE"); base && TWDecoder(*base).hasKey(key)) return true;
        p += 4 + length;
    }
    return false;
}

TEST_F(DocumentFormat, ARefinementsSetupResultsAndCurvesAreKeptOnlyWhenThereAreAny) {
    std::unique_ptr<DocumentModel> doc = fullDocument();
    const Bytes plain = write(*doc);
    const std::vector<std::string> plainKeys = topLevelKeys(plain);
    EXPECT_EQ(std::count(plainKeys.begin(), plainKeys.end(), "RFNE"), 0);
    EXPECT_FALSE(anyPatternHasKey(plain, "RFN#"));
    VLDocumentImporter plainIn(plain);
    ASSERT_TRUE(plainIn.importData());
    EXPECT_FALSE(plainIn.refinementRecord());
    EXPECT_EQ(rolesOf(*plainIn.patterns()), (std::vector<int>{0, 0, 0, 0, 0}));

    // The last pattern a calculated curve, the second a refined phase.
    doc->contents()[4]->setRefinementRole(RefinementRole::Calculated);
    doc->contents()[1]->setRefinementRole(RefinementRole::RefinedPhase);
    for (bool results : {false, true}) {
        const auto record = std::make_shared<velmora::RefinementRecord>(refinementRecord(results));
        doc->setRefinementRecord(record);
        const Bytes data = write(*doc);
        const std::vector<std::string> keys = topLevelKeys(data);
        EXPECT_EQ(keys.back(), "RFNE") << "after the patterns";
        EXPECT_EQ(TWDecoder(*TWDecoder(data).dataForKey("RFNE")).hasKey("ROWS"), results);
        VLDocumentImporter in(data);
        ASSERT_TRUE(in.importData()) << in.damage();
        ASSERT_TRUE(in.refinementRecord());
        EXPECT_EQ(*in.refinementRecord(), *record) << results;
        EXPECT_EQ(rolesOf(*in.patterns()), (std::vector<int>{0, 4, 0, 0, 1}));
        EXPECT_TRUE(write(*modelFrom(in)) == data) << "the same bytes again";
    }
    // Copies keep the role, so that an undo snapshot does.
    EXPECT_EQ(doc->contents()[4]->clone()->refinementRole(), RefinementRole::Calculated);

    // A role this reader does not know makes an ordinary pattern.
    const Bytes unknownRole = documentWithPattern([](TWFileExporter& w) {
        w.exportString("Obs", "TYPE");
        auto base = w.newContainer(TWFileExporter::Key("BASE"));
        w.exportChar(9, "RFN#");
        w.addContainerToParent(base);
    });
    VLDocumentImporter unknown(unknownRole);
    ASSERT_TRUE(unknown.importData());
    EXPECT_EQ(unknown.patterns()->at(0)->refinementRole(), RefinementRole::None);
}

TEST_F(DocumentFormat, RefinementResultsThatDoNotFitTogetherAreDamage) {
    auto rows = [](std::uint32_t count, const std::vector<std::uint8_t>& depths) {
        return documentWith([&](TWFileExporter& w) {
            auto r = w.newContainer(TWFileExporter::Key("RFNE"));
            w.exportString("Gaussian", "PROF");
            auto list = w.newContainer(TWFileExporter::Key("ROWS"));
            w.exportUInt32(count);
            for (std::uint8_t depth : depths) {
                w.exportUInt8(depth);
                w.exportUInt8(1);
                w.exportUInt16(1);
                w.exportString("a");
                w.exportUInt16(0);
                w.exportDouble(1.0);
                w.exportDouble(0.1);
            }
            w.addContainerToParent(list);
            w.addContainerToParent(r);
        });
    };
    const struct {
        const char* name;
        Bytes data;
        bool reads;
    } cases[] = {{"rows as counted", rows(2, {0, 1}), true},
                 {"more rows counted than stored", rows(3, {0, 1}), false},
                 {"fewer rows counted than stored", rows(1, {0, 1}), false},
                 {"a row below no group", rows(2, {0, 2}), false},
                 {"a first row not at the top", rows(1, {1}), false}};
    for (const auto& c : cases) {
        velmora::test::clearLog();
        VLDocumentImporter in(c.data);
        EXPECT_EQ(in.importData(), c.reads) << c.name;
        if (c.reads) {
            ASSERT_TRUE(in.refinementRecord());
            EXPECT_TRUE(in.refinementRecord()->hasResults);
            EXPECT_EQ(in.refinementRecord()->rows.size(), 2u);
        } else {
            EXPECT_FALSE(in.damage().empty()) << c.name;
            EXPECT_FALSE(in.refinementRecord()) << c.name;
        }
    }
}

TEST_F(DocumentFormat, UnknownPatternsAndCrystalsWithoutCellAreSkipped) {
    ConsoleLines console;
    const Bytes doc = documentWith([](TWFileExporter& w) {
        auto pats = w.newContainer(TWFileExporter::Key("PATS"));
        auto a = w.newContainer(std::nullopt);
        w.exportString("Abc", "TYPE");
        w.addContainerToParent(a);
        auto empty = w.newContainer(std::nullopt);
        w.addContainerToParent(empty);
        auto b = w.newContainer(std::nullopt);
        w.exportString("Sim", "TYPE");
        auto crys = w.newContainer(TWFileExporter::Key("CRYS"));
        w.exportString("P 1", "SPGR");
        w.addContainerToParent(crys);
        w.addContainerToParent(b);
        w.addContainerToParent(pats);
    });
    VLDocumentImporter in(doc);
    ASSERT_TRUE(in.importData());
    ASSERT_EQ(in.patterns()->size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<VLCrystalPattern>((*in.patterns())[0]));
    EXPECT_FALSE((*in.patterns())[0]->crystal());
    EXPECT_TRUE(console.contains("Unknown pattern type 'Abc' detected"));
    EXPECT_TRUE(console.contains("No pattern type detected when reading pattern data."));
    EXPECT_TRUE(console.contains("Invalid or missing unit cell data"));
}

TEST_F(DocumentFormat, CountBytesAreReadUnsigned) {
    // No writer of this format puts more than 127 into a length byte, but a
    // reader that took 200 as -56 would misread everything after it.
    const std::string label(200, 'L');
    const Bytes doc = documentWithPattern([&](TWFileExporter& w) {
        w.exportString("Sim", "TYPE");
        auto crys = w.newContainer(TWFileExporter::Key("CRYS"));
        auto cell = w.newContainer(TWFileExporter::Key("DCEL"));
        for (int i = 0; i < 6; ++i) w.exportDouble(i < 3 ? 4.0 : 90.0);
        w.addContainerToParent(cell);
        auto sites = w.newContainer(TWFileExporter::Key("AUNI"));
        w.exportUInt32(1);
        w.exportUInt8(0);   // no occupants
        w.exportBool(true); // lock
        w.exportUInt8(200); // label length
        w.exportString(label);
        for (double v : {0.5, 0.25, 0.125}) w.exportDouble(v);
        w.exportUInt32(0);   // no atoms
        w.exportBool(true);  // included
        w.exportBool(false); // no ellipsoid
        w.addContainerToParent(sites);
        w.addContainerToParent(crys);
    });
    VLDocumentImporter in(doc);
    ASSERT_TRUE(in.importData()) << in.damage();
    const VLSite& site = *in.patterns()->at(0)->crystal()->sites().at(0);
    EXPECT_EQ(site.label(), label);
    EXPECT_EQ(site.z, 0.125);
}

TEST_F(DocumentFormat, ANaNIntensityReadsAsZero) {
    auto crystal = rockSalt();
    std::vector<VLReflexion> refs(1);
    refs[0].intensity = std::numeric_limits<double>::quiet_NaN();
    refs[0].dSpacing = 2.0;
    crystal->setRefs(refs);
    auto p = std::make_shared<VLCrystalPattern>();
    p->setCrystal(crystal);
    DocumentModel doc;
    doc.setContents({p});
    VLDocumentImporter in(write(doc));
    ASSERT_TRUE(in.importData());
    EXPECT_EQ((*in.patterns())[0]->crystal()->refs().at(0).intensity, 0.0);
}

// ---- damaged files -------------------------------------------------------------------------------------

TEST_F(DocumentFormat, ADamagedDocumentIsRefusedWhole) {
    std::unique_ptr<DocumentModel> doc = fullDocument();
    const Bytes good = write(*doc);
    struct Case {
        const char* name;
        Bytes data;
    };
    Bytes overrun = good;
    overrun.insert(overrun.end(), {'J', 'U', 'N', 'K', 0xFF, 0, 0, 0, 1, 2});
    Bytes cut(good.begin(), good.end() - 3);
    const Bytes badCount = documentWithPattern([](TWFileExporter& w) {
        w.exportString("Obs", "TYPE");
        auto points = w.newContainer(TWFileExporter::Key("PNTS"));
        w.exportUInt32(10);
        w.exportPoint({1, 2});
        w.addContainerToParent(points);
    });
    const Bytes badBlock = documentWith([](TWFileExporter& w) {
        auto pats = w.newContainer(TWFileExporter::Key("PATS"));
        w.exportUInt32(1000);
        w.exportString("short");
        w.addContainerToParent(pats);
    });
    const Bytes badSites = documentWithPattern([](TWFileExporter& w) {
        w.exportString("Sim", "TYPE");
        auto crys = w.newContainer(TWFileExporter::Key("CRYS"));
        auto cell = w.newContainer(TWFileExporter::Key("DCEL"));
        for (int i = 0; i < 6; ++i) w.exportDouble(5.0);
        w.addContainerToParent(cell);
        auto sites = w.newContainer(TWFileExporter::Key("AUNI"));
        w.exportUInt32(1);
        w.exportUInt8(3); // three occupants promised, none follow
        w.addContainerToParent(sites);
        w.addContainerToParent(crys);
    });
    const Case cases[] = {{"overrun at the top", overrun},
                          {"cut short", cut},
                          {"point count", badCount},
                          {"pattern block", badBlock},
                          {"site record", badSites}};
    for (const Case& c : cases) {
        velmora::test::clearLog();
        VLDocumentImporter in(c.data);
        EXPECT_FALSE(in.importData()) << c.name;
        EXPECT_FALSE(in.damage().empty()) << c.name;
        EXPECT_TRUE(!in.patterns() && !in.plotSpecs() && !in.winState() && !in.documentNotes()) << c.name;
        const auto a = alerts();
        ASSERT_EQ(a.size(), 1u) << c.name;
        EXPECT_EQ(a[0].message, "The document is damaged") << c.name;
        EXPECT_NE(a[0].info->find("damaged"), std::string::npos) << c.name;
    }
}

// A document file of no bytes is refused by the reader with its own alert
// and log line, which say that the file is empty.
TEST_F(DocumentFormat, AnEmptyFileIsRefusedAsEmpty) {
    const velmora::test::ScratchDir scratch("document-format");
    const std::string path = scratch.file("empty.vmrx", "");
    VLFileImporter::Ptr in = VLFileImporter::importerForURL(path);
    ASSERT_TRUE(in) << "the factory makes the reader for an empty file";
    ASSERT_EQ(in->kind(), VLFileImporter::Kind::Document);
    EXPECT_FALSE(in->importData());
    EXPECT_TRUE(!in->patterns() && !in->plotSpecs() && !in->winState());
    const auto a = alerts();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].message, "The document is empty");
    ASSERT_TRUE(a[0].info);
    EXPECT_NE(a[0].info->find("empty (0 bytes)"), std::string::npos) << *a[0].info;
    EXPECT_TRUE(velmora::test::logContains("Empty document: " + path));

    // Quiet readers (previews, thumbnails) show nothing.
    velmora::test::clearLog();
    VLDocumentImporter quiet{Bytes{}};
    quiet.setShowErrors(false);
    EXPECT_FALSE(quiet.importData());
    EXPECT_TRUE(alerts().empty());
}

TEST_F(DocumentFormat, NestingIsReadToALimit) {
    VLPattern::Ptr deepest = measured("leaf", 3);
    for (int i = 0; i < VLDocumentImporter::kMaxPatternDepth + 5; ++i) {
        auto m = std::make_shared<VLMixturePattern>();
        m->setChildren({deepest});
        deepest = m;
    }
    DocumentModel doc;
    doc.setContents({deepest});
    VLDocumentImporter in(write(doc));
    EXPECT_FALSE(in.importData());
    EXPECT_NE(in.damage().find("nested"), std::string::npos);
}

TEST_F(DocumentFormat, EveryCutOfASmallDocumentFailsOrEndsAtAChunk) {
    auto plot = smallGridSettings();
    plot->setNumProfilePoints(300);
    DocumentModel doc;
    doc.setPlotSpecs(plot);
    auto mixture = std::make_shared<VLMixturePattern>();
    mixture->setChildren({measured("m", 6), crystalPattern("c", rockSalt(), *plot)});
    doc.setContents({measured("a", 4), mixture});
    doc.setNotes(platform::AttributedString("n"));
    const Bytes data = write(doc);
    std::vector<std::size_t> boundaries;
    for (std::size_t p = 0; p + 8 <= data.size();
         p += 8 + velmora::loadLittleEndian<std::uint32_t>(data.data() + p + 4))
        boundaries.push_back(p);
    platform::HeadlessMessages& messages = velmora::test::headlessBackend();
    for (std::size_t n = 0; n < data.size(); ++n) {
        VLDocumentImporter in(Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n)));
        in.setShowErrors(false);
        const bool read = in.importData();
        const bool atBoundary = std::find(boundaries.begin(), boundaries.end(), n) != boundaries.end();
        EXPECT_TRUE(!read || atBoundary) << "cut after " << n << " bytes";
    }
    platform::MainQueue::drain();
    EXPECT_TRUE(messages.alerts().empty()) << "no alert when errors are not shown";
}

// Seeds of the document reader's fuzz target, a few kilobytes each (`make fuzz-seeds`).
VELMORA_FUZZ_SEEDS(document_reader) {
    auto plot = smallGridSettings();
    plot->setNumProfilePoints(200);
    plot->setDMin(3.0);
    auto crystal = velmora::test::triclinicCrystal("P 1");
    DocumentModel crystalDocument;
    crystalDocument.setPlotSpecs(plot);
    auto mixture = std::make_shared<VLMixturePattern>();
    mixture->setChildren({crystalPattern("c", crystal, *plot)});
    crystalDocument.setContents({mixture});
    const Bytes crystalBytes = write(crystalDocument);
    save("document-crystal.vmrx", crystalBytes);
    save("snapshot.vmrx", *VLDocumentExporter::dataForDocument(crystalDocument, {mixture}));

    // Nodes and peaks; the background curve is made again when read.
    DocumentModel measuredDocument;
    measuredDocument.setPlotSpecs(plot);
    auto withNodes = measuredWithEverything("m", 10, {5.0, 5.1, 5.2});
    withNodes->setBackgroundProfile(nullptr);
    measuredDocument.setContents({measured("a", 4), withNodes});
    measuredDocument.setNotes(platform::AttributedString("Notes \xC3\xA9", {}));
    save("document-measured.vmrx", write(measuredDocument));

    // Inputs that once broke the round trip of the fuzz target.
    Bytes noPlot = crystalBytes;
    for (std::size_t p = 0; p + 8 <= noPlot.size();
         p += 8 + velmora::loadLittleEndian<std::uint32_t>(noPlot.data() + p + 4))
        if (std::equal(noPlot.begin() + p, noPlot.begin() + p + 4, "PLOT")) noPlot[p + 2] = 'M';
    save("regression-no-plot-settings.vmrx", noPlot);
    DocumentModel zeros;
    zeros.setContents({measured(std::string("ab\0\0", 4), 3)});
    save("regression-text-with-zero-bytes.vmrx", write(zeros));

    DocumentModel refined;
    refined.setPlotSpecs(plot);
    auto curve = measured("Calculated", 4);
    curve->setRefinementRole(RefinementRole::Calculated);
    refined.setContents({measured("a", 4), curve});
    refined.setRefinementRecord(std::make_shared<velmora::RefinementRecord>(refinementRecord(true)));
    save("document-refinement.vmrx", write(refined));

    DocumentModel empty;
    save("document-empty.vmrx", write(empty));
    DocumentModel nested;
    nested.setThumbnailHandler(
        [] { return Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 0xFF, 0xD9}; });
    auto outer = std::make_shared<VLMixturePattern>();
    outer->setChildren({std::make_shared<VLMixturePattern>(), measured("x", 3)});
    nested.setContents({outer});
    save("document-nested.vmrx", write(nested));
}

} // namespace
