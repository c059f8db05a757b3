#include "formats/VLDocumentExporter.h"

#include "services/VLAppController.h"
#include "crystal/TWAnisotropicThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoid.h"
#include "crystal/VLCrystal.h"
#include "formats/VLFileImporter.h"
#include "pattern/DocumentModel.h"
#include "pattern/VLBackgroundNode.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLMixturePattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPeakPosition.h"
#include "pattern/VLPlotSpecs.h"
#include "pattern/VLWindowState.h"
#include "platform/Dispatch.h"
#include "platform/NumberText.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr const char* kBanner = "Velmora document, file version 7, by the Velmora developers\n";
constexpr std::size_t kMaxShortText = 127;
constexpr std::size_t kMaxOccupants = 127;
constexpr std::size_t kMaxOperators = 255;

// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::size_t utf8Prefix(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    std::size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

template <class T>
T clampTo(long long v, long long& clamped) {
    const long long lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    if (v < lo || v > hi) ++clamped;
    return static_cast<T>(std::clamp(v, lo, hi));
}

} // namespace

// ---- class operations ----------------------------------------------------------------------

std::optional<platform::Bytes> VLDocumentExporter::dataForDocument(const velmora::DocumentModel& document,
                                                                   Options options) {
    document.saveWindowState();
    velmora::DocumentSnapshot content;
    content.notes = document.notes();
    content.winState = document.winState();
    content.plotSpecs = document.plotSpecs();
    content.patterns = document.contents();
    content.preview = document.createDocumentThumbnail();
    content.refinement = document.refinementRecord();
    return dataForSnapshot(content, options);
}

std::optional<platform::Bytes> VLDocumentExporter::dataForDocument(const velmora::DocumentModel& document,
                                                                   const VLPattern::PatternList& include,
                                                                   Options options) {
    return dataForSnapshot(snapshotOfDocument(document, include), options);
}

velmora::DocumentSnapshot VLDocumentExporter::snapshotOfDocument(const velmora::DocumentModel& document,
                                                                 const VLPattern::PatternList& include) {
    document.saveWindowState();
    velmora::DocumentSnapshot s;
    s.notes = document.notes();
    if (std::shared_ptr<VLWindowState> w = document.winState()) s.winState = w->copy();
    if (std::shared_ptr<VLPlotSpecs> p = document.plotSpecs())
        s.plotSpecs = std::make_shared<VLPlotSpecs>(*p);
    const VLPattern::PatternList contents = document.contents();
    std::vector<std::int32_t> indices;
    for (const VLPattern::Ptr& pattern : include) {
        if (!pattern) continue;
        s.patterns.push_back(pattern->clone());
        auto it = std::find(contents.begin(), contents.end(), pattern);
        indices.push_back(it == contents.end() ? -1 : static_cast<std::int32_t>(it - contents.begin()));
    }
    s.patternsListIndices = std::move(indices);
    return s;
}

std::optional<platform::Bytes> VLDocumentExporter::dataForSnapshot(const velmora::DocumentSnapshot& snapshot,
                                                                   Options options) {
    VLDocumentExporter writer(snapshot, options);
    return writer.exportDocument();
}

VLDocumentExporter::VLDocumentExporter(const velmora::DocumentSnapshot& content, Options options)
    : content_(content), options_(options) {}

std::optional<platform::Bytes> VLDocumentExporter::exportDocument() {
    exportHeader();
    exportDocumentPreview();
    exportWindowState();
    exportPlotSpecs();
    if (content_.patternsListIndices) exportPatternsListIndices(*content_.patternsListIndices);
    exportPatternsInArray(content_.patterns);
    exportRefinementRecord(content_.refinement.get());
    if (failed()) {
        VLAppController::writeErrorToLog("The document cannot be written: " + failure());
        return std::nullopt;
    }
    return takeData();
}

// ---- steps ------------------------------------------------------------------------------------

void VLDocumentExporter::exportHeader() {
    exportString(kBanner, "VMRX");
    exportString(VLAppController::appVersionString() + " for Linux", "VERS");
    exportString("Linux", "PLAT");
    exportInt(kCurrentFileVersion, "FVER");
    exportAttributedString(content_.notes, "NOTE");
}

void VLDocumentExporter::exportDocumentPreview() {
    exportImage(content_.preview, "PREV");
}

void VLDocumentExporter::exportWindowState() {
    const VLWindowState fallback(nullptr);
    const VLWindowState& w = content_.winState ? *content_.winState : fallback;
    const Container c = newContainer(Key("WINS"));
    exportBool(w.showSidebar(), "*PAT");
    exportBool(w.showInspector(), "*PRM");
    exportBool(w.showReflexionsList(), "*REF");
    exportBool(w.useVerticalReflexionsList(), "VTL?");
    exportDouble(w.patternsListWidth(), "PATW");
    exportDouble(w.reflexionsListRelativeHeight(), "REFH");
    exportInt(w.inspectorTabChoice(), "ITab");
    exportBool(w.showNotes(), "*NOT");
    exportBool(w.showToolstrip(), "*TLS");
    const std::vector<std::string> panes = w.visibleInspectorPanes();
    if (!panes.empty()) exportArrayOfStrings(panes, "VPAN");
    exportCGRect(w.windowFrame(), "RECT");
    addContainerToParent(c);
}

void VLDocumentExporter::exportPlotSpecs() {
    const Container c = newContainer(Key("PLOT"));
    if (const VLPlotSpecs* p = content_.plotSpecs.get()) {
        const platform::TextAttributes text = p->textAttributes();
        exportColor(text.color, "TXCL");
        exportString(text.fontName, "TXNM");
        exportDouble(text.fontSize, "TXSZ");
        exportString(p->xAxisLabel(), "XLBL");
        exportString(p->xAxisUnits(), "XUni");
        exportString(p->yAxisLabel(), "YLBL");
        exportString(p->plotTitle(), "TITL");
        exportColor(p->gridColor(), "GRCL");
        exportColor(p->rulerColor(), "RUCL");
        exportColor(p->graphBackgroundColor(), "GBCL");
        exportBool(p->showPeakTips(), "*TIP");
        exportBool(p->showCursor(), "*CUR");
        exportBool(p->showRuler(), "*RUL");
        exportBool(p->showLoupe(), "*LOU");
        exportBool(p->showGrid(), "*GRD");
        exportBool(p->showLegend(), "*LGD");
        exportBool(p->showPlotTitle(), "*TIT");
        exportBool(p->showGraphBackground(), "*GBk");
        exportBool(p->logarithmicYAxis(), "LOG?");
        exportBool(p->filmMode(), "FLM?");
        exportCode(p->filmType(), "FLM#", "film type");
        exportDouble(p->filmGamma(), "FLMG");
        exportCode(p->simulationType(), "SIM#", "simulation type");
        exportCode(p->profileType(), "PRO#", "profile type");
        exportCode(p->axisType(), "AXS#", "axis type");
        exportDouble(p->xCursor(), "XCUR");
        exportPoint(p->rulerMinPos(), "RMIN");
        exportPoint(p->rulerMaxPos(), "RMAX");
        exportPoint(p->loupePos(), "LUPt");
        exportSize(p->loupeSize(), "LUSz");
        exportDouble(p->loupeMagnification(), "LUMg");
        exportDouble(p->xMin(), "XMIN");
        exportDouble(p->xMax(), "XMAX");
        exportDouble(p->yMin(), "YMIN");
        exportDouble(p->yMax(), "YMAX");
        exportDouble(p->xMinLimit(), "LMIN");
        exportDouble(p->xMaxLimit(), "LMAX");
        exportDouble(p->peakWidthTTH(), "FTTH");
        exportBool(p->monochromatic(), "MON?");
        exportDouble(p->lambda(), "LAM1");
        exportDouble(p->lambda2(), "LAM2");
        exportDouble(p->lambdaRatio(), "LAMR");
        exportDouble(p->lambdaTEM(), "eLAM");
        exportDouble(p->peakWidthTEM(), "FTEM");
        exportDouble(p->dMin(), "DMIN");
        exportBool(p->restrictNumRefs(), "MAX?");
        exportUInt32(p->maxNumRefs(), "MAXR");
        exportUInt32(p->numProfilePoints(), "NPTS");
        exportDouble(p->thetaEDX(), "TEDX");
        exportDouble(p->peakWidthEDX(), "FEDX");
        exportDouble(p->thetaTOF(), "TTOF");
        exportDouble(p->distanceTOF(), "DTOF");
        exportDouble(p->resolutionTOF(), "RTOF");
        exportDouble(p->eta(), "PETA");
        exportBool(p->hideOverlappingLabels(), "!OVL");
    }
    addContainerToParent(c);
}

void VLDocumentExporter::exportPatternsListIndices(const std::vector<std::int32_t>& indices) {
    if (indices.empty()) return;
    if (indices.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        fail("The snapshot holds more patterns than a 32-bit count can state");
        return;
    }
    const Container c = newContainer(Key("PATI"));
    exportInt(static_cast<std::int32_t>(indices.size()));
    for (std::int32_t i : indices) exportInt(i);
    addContainerToParent(c);
}

void VLDocumentExporter::exportPatternsInArray(const VLPattern::PatternList& patterns) {
    VLPattern::PatternList present;
    for (const VLPattern::Ptr& p : patterns)
        if (p) present.push_back(p);
    if (present.empty()) return;
    const Container c = newContainer(Key("PATS"));
    if (present.size() == 1 || !options_.parallel || counting()) {
        for (const VLPattern::Ptr& p : present) exportPattern(*p);
    } else {
        // Each pattern's size is counted first; then every pattern is written
        // in place into its own slice of this writer's buffer, one writer and
        // one task per pattern, so that nothing is copied and the bytes are
        // those of writing one pattern after the other.
        const std::size_t n = present.size();
        std::vector<std::size_t> sizes(n);
        std::vector<std::string> failures(n);
        platform::concurrentPerform(n, [&](std::size_t i) {
            VLDocumentExporter counter(content_, options_);
            counter.countOnly();
            counter.exportPatternContent(*present[i]);
            sizes[i] = counter.size();
            if (counter.failed()) failures[i] = counter.failure();
        });
        std::size_t total = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (!failures[i].empty()) fail(failures[i]);
            if (sizes[i] > velmora::kMaxChunkPayload) fail("A pattern would hold more than 4 GiB");
            total += 4 + sizes[i];
        }
        if (failed()) return;
        if (std::uint8_t* base = appendRegion(total)) {
            std::vector<std::size_t> offsets(n);
            for (std::size_t i = 0, at = 0; i < n; at += 4 + sizes[i], ++i) {
                offsets[i] = at;
                velmora::storeLittleEndian(base + at, static_cast<std::uint32_t>(sizes[i]));
            }
            platform::concurrentPerform(n, [&](std::size_t i) {
                VLDocumentExporter writer(content_, options_);
                writer.writeInto(base + offsets[i] + 4, sizes[i]);
                writer.exportPatternContent(*present[i]);
                if (writer.failed())
                    failures[i] = writer.failure();
                else if (writer.size() != sizes[i])
                    failures[i] = "A pattern changed while it was written";
            });
            for (const std::string& f : failures)
                if (!f.empty()) fail(f);
        }
    }
    addContainerToParent(c);
}

void VLDocumentExporter::exportRefinementRecord(const velmora::RefinementRecord* r) {
    if (!r) return;
    const Container c = newContainer(Key("RFNE"));
    exportString(r->profile, "PROF");
    exportDouble(r->minX, "FMIN");
    exportDouble(r->maxX, "FMAX");
    exportString(r->measuredTitle, "OBST");
    if (r->hasResults) {
        exportDouble(r->goodnessOfFit, "GOFT");
        exportDouble(r->weightedProfileResidual, "RWP%");
        exportDouble(r->expectedProfileResidual, "REX%");
        // u32 count; per row: depth (u8), value flag (u8), name and path (each
        // a u16 length and UTF-8), value and esd (doubles).
        const Container rows = newContainer(Key("ROWS"));
        exportUInt32(static_cast<std::uint32_t>(r->rows.size()));
        for (const velmora::RefinementResultRow& row : r->rows) {
            exportUInt8(static_cast<std::uint8_t>(std::clamp(row.depth, 0, 255)));
            exportUInt8(row.hasValue ? 1 : 0);
            exportMediumText(row.name, "parameter name");
            exportMediumText(row.path, "parameter path");
            exportDouble(row.value);
            exportDouble(row.error);
        }
        addContainerToParent(rows);
    }
    addContainerToParent(c);
}

// ---- patterns ---------------------------------------------------------------------------------

platform::Bytes VLDocumentExporter::dataForPattern(const VLPattern& pattern) {
    // Called on a writer of its own, whose buffer then holds just this pattern.
    exportPatternContent(pattern);
    return takeData();
}

void VLDocumentExporter::exportPattern(const VLPattern& pattern) {
    const Container c = newContainer(std::nullopt);
    exportPatternContent(pattern);
    addContainerToParent(c);
}

void VLDocumentExporter::exportPatternContent(const VLPattern& pattern) {
    if (const auto* mixture = dynamic_cast<const VLMixturePattern*>(&pattern))
        exportMixturePattern(*mixture);
    else if (const auto* crystal = dynamic_cast<const VLCrystalPattern*>(&pattern))
        exportCrystalPattern(*crystal);
    else if (const auto* observed = dynamic_cast<const VLObservedPattern*>(&pattern))
        exportObservedPattern(*observed);
    else if (!counting())
        VLFileImporter::writeToConsole("unknown pattern type " + pattern.archiveClassName() + " detected");
}

void VLDocumentExporter::exportBasePattern(const VLPattern& p) {
    const Container c = newContainer(Key("BASE"));
    exportBool(p.isContainer(), "CON?");
    exportBool(p.isCrystal(), "CRY?");
    exportString(p.title(), "TITL");
    exportBool(p.selected(), "SEL?");
    exportBool(p.visible(), "VIS?");
    exportColor(p.color(), "COLR");
    exportCode(p.lineStyle(), "LIN#", "line style");
    exportCode(p.markerStyle(), "MRK#", "marker style");
    exportDouble(p.lineWidth(), "LNSZ");
    exportDouble(p.markerSize(), "MKSZ");
    exportBool(p.useShadow(), "SHD?");
    exportBool(p.fillFromZero(), "FLL?");
    exportDouble(p.opacity(), "OPAC");
    exportCode(p.labelAlignment(), "LBA#", "label alignment");
    exportColor(p.labelColor(), "LBCL");
    exportBool(p.rotateLabels(), "ROL?");
    exportBool(p.showLabelArrowhead(), "*LAH");
    exportBool(p.showLabelOutline(), "*LOU");
    exportBool(p.showLabelFrame(), "*LFR");
    exportBool(p.showLabelShadow(), "*LSH");
    exportDouble(p.xOffset(), "XOFF");
    exportDouble(p.yOffset(), "YOFF");
    exportDouble(p.mixtureFraction(), "XMIX");
    exportDouble(p.relativeScale(), "RELS");
    // Only on a refinement's curves and phases, so that other patterns are written as before.
    if (p.refinementRole() != RefinementRole::None) exportCode(p.refinementRole(), "RFN#", "refinement role");
    const VLPattern::PatternList children = p.children();
    if (std::any_of(children.begin(), children.end(),
                    [](const VLPattern::Ptr& ch) { return ch != nullptr; })) {
        const Container list = newContainer(Key("CHLD"));
        for (const VLPattern::Ptr& child : children)
            if (child) exportPattern(*child);
        addContainerToParent(list);
    }
    addContainerToParent(c);
}

void VLDocumentExporter::exportObservedPattern(const VLObservedPattern& p) {
    exportString("Obs", "TYPE");
    exportBasePattern(p);
    exportPoints(p.points(), "PNTS");
    exportDoubles(p.measurementErrors(), "ESDS");
    exportBool(p.autoSetYScale(), "ASYS");
    exportBool(p.smoothData(), "SMTH");
    exportClampedInt(p.smoothingRadius(), "SMRD", "smoothing radius");
    exportBool(p.stripBackground(), "RMBK");
    const VLObservedPattern::Nodes nodes = p.backgroundNodes();
    exportBackgroundNodes(nodes.get(), "BNOD");
    exportColor(p.backgroundColor(), "BKCL");
    exportCode(p.backgroundLineStyle(), "BKL#", "background line style");
    exportDouble(p.backgroundLineWidth(), "BKLW");
    exportBool(p.useBackgroundShadow(), "*BkS");
    exportPoints(p.backgroundProfile(), "BPRO");
    const VLObservedPattern::Peaks peaks = p.peakPositions();
    exportPeakPositions(peaks.get(), "PEAK");
    exportClampedInt(p.numPeakPositionsRequested(), "#PKS", "number of peaks requested");
    exportClampedInt(p.minPeakSeparation(), "SMIN", "minimum peak separation");
    exportDouble(p.peakPositionsThreshold(), "PMIN");
    exportDouble(p.phaseIDTolerance(), "PIDT");
    exportBool(p.showLabels(), "*LBL");
    exportBool(p.labelDSpacing(), "DSP?");
    exportBool(p.labelTwoTheta(), "TTH?");
    exportBool(p.labelPhaseName(), "NAM?");
    exportBool(p.labelRelativeIntensity(), "INT?");
}

void VLDocumentExporter::exportCrystalPattern(const VLCrystalPattern& p) {
    exportString("Sim", "TYPE");
    exportBasePattern(p);
    if (std::shared_ptr<VLCrystal> crystal = p.crystal()) exportCrystal(*crystal, "CRYS");
    exportBool(p.showOverlay(), "*OVL");
    exportColor(p.overlayColor(), "OVCL");
    exportCode(p.overlayStyle(), "OVL#", "overlay style");
    exportDouble(p.overlayWidth(), "OVLW");
    exportBool(p.showLabels(), "*LBL");
    exportDouble(p.labelThreshold(), "LMIN");
    exportBool(p.labelHKL(), "HKL?");
    exportBool(p.labelDSpacing(), "DSP?");
    exportBool(p.labelTwoTheta(), "TTH?");
    exportBool(p.labelPhaseName(), "NAM?");
    exportBool(p.labelRelativeIntensity(), "INT?");
}

void VLDocumentExporter::exportMixturePattern(const VLMixturePattern& p) {
    exportString("Mix", "TYPE");
    exportBasePattern(p);
    exportBool(p.lockMixtureTotal(), "=TOT");
    exportBool(p.isExpanded(), "EXP?");
    exportBool(p.showLabels(), "*LBL");
    exportDouble(p.labelThreshold(), "XLBL");
    exportBool(p.labelHKL(), "HKL?");
    exportBool(p.labelDSpacing(), "DSP?");
    exportBool(p.labelTwoTheta(), "TTH?");
    exportBool(p.labelPhaseName(), "NAM?");
    exportBool(p.labelRelativeIntensity(), "INT?");
}

void VLDocumentExporter::exportCrystal(const VLCrystal& x, Key key) {
    const Container c = newContainer(key);
    const Container cell = newContainer(Key("DCEL"));
    for (double v : {x.a(), x.b(), x.c(), x.alpha(), x.beta(), x.gamma()}) exportDouble(v);
    addContainerToParent(cell);
    exportDouble(x.volume(), "DVOL");
    exportString(x.spaceGroupSymbol(), "SPGR");
    exportString(x.notes(), "NOTE");
    exportChar(x.ltyp(), "LTYP");
    exportVector(x.originShift(), "OSHF");
    exportCode(x.originChoice(), "ORG#", "origin choice");
    exportSymmetryOperators(x.geps(), "GEPS");
    exportBool(x.hasEllipsoids(), "ELL?");
    exportSites(x, "AUNI");
    exportReflexions(x.refs(), "REFS");
    exportDouble(x.maxIntensity(), "IMAX");
    exportDouble(x.particleSize(), "SIZE");
    exportDouble(x.strain(), "STRN");
    exportBool(x.isCentrosymmetric(), "CEN?");
    exportBool(x.usePreferredOrientation(), "POC?");
    exportInt(x.preferredOrientationType(), "POC#");
    exportInt(x.preferredOrientationVectorType(), "POV#");
    exportVector(x.preferredOrientationVector(), "POVe");
    exportDouble(x.preferredOrientationAmount(), "POAm");
    addContainerToParent(c);
}

// ---- record lists -------------------------------------------------------------------------------

void VLDocumentExporter::exportPoints(const VLPattern::Points& points, Key key) {
    if (!points || points->empty()) return;
    if (points->size() > std::numeric_limits<std::uint32_t>::max()) {
        fail("A point list holds more points than a 32-bit count can state");
        return;
    }
    const Container c = newContainer(key);
    exportUInt32(static_cast<std::uint32_t>(points->size()));
    TWFileExporter::exportPoints(*points);
    addContainerToParent(c);
}

void VLDocumentExporter::exportDoubles(const std::shared_ptr<const std::vector<double>>& values, Key key) {
    if (!values || values->empty()) return;
    if (values->size() > std::numeric_limits<std::uint32_t>::max()) {
        fail("A list holds more values than a 32-bit count can state");
        return;
    }
    const Container c = newContainer(key);
    exportUInt32(static_cast<std::uint32_t>(values->size()));
    for (double v : *values) exportDouble(v);
    addContainerToParent(c);
}

void VLDocumentExporter::exportBackgroundNodes(const std::vector<std::shared_ptr<VLBackgroundNode>>* nodes,
                                               Key key) {
    if (!nodes) return;
    const auto count =
        std::count_if(nodes->begin(), nodes->end(), [](const auto& n) { return n != nullptr; });
    if (count == 0) return;
    const Container c = newContainer(key);
    exportUInt32(static_cast<std::uint32_t>(count));
    for (const auto& n : *nodes) {
        if (!n) continue;
        exportPoint(n->anchorPoint());
        exportPoint(n->leftPoint());
        exportPoint(n->rightPoint());
    }
    addContainerToParent(c);
}

void VLDocumentExporter::exportPeakPositions(const std::vector<std::shared_ptr<VLPeakPosition>>* peaks,
                                             Key key) {
    if (!peaks) return;
    const auto count =
        std::count_if(peaks->begin(), peaks->end(), [](const auto& p) { return p != nullptr; });
    if (count == 0) return;
    const Container c = newContainer(key);
    exportUInt32(static_cast<std::uint32_t>(count));
    for (const auto& p : *peaks) {
        if (!p) continue;
        exportDouble(p->x());
        exportDouble(p->y());
        exportDouble(p->dSpacing());
        exportDouble(p->relativeIntensity());
        exportBool(p->include());
    }
    addContainerToParent(c);
}

void VLDocumentExporter::exportSymmetryOperators(
    const std::vector<std::shared_ptr<TWSymmetryOperator>>& operators, Key key) {
    std::vector<const TWSymmetryOperator*> present;
    for (const auto& op : operators)
        if (op) present.push_back(op.get());
    if (present.size() > kMaxOperators) {
        logClamp(platform::format("Only the first %zu of %zu symmetry operators are written: the file counts "
                                  "them in one byte",
                                  kMaxOperators, present.size()));
        present.resize(kMaxOperators);
    }
    const Container c = newContainer(key);
    exportUInt8(static_cast<std::uint8_t>(present.size()));
    for (const TWSymmetryOperator* op : present) {
        exportIntMatrix(op->rot());
        exportVector(op->trans());
    }
    addContainerToParent(c);
}

void VLDocumentExporter::exportSites(const VLCrystal& crystal, Key key) {
    std::vector<const VLSite*> present;
    for (const auto& s : crystal.sites())
        if (s) present.push_back(s.get());
    const Container c = newContainer(key);
    exportUInt32(static_cast<std::uint32_t>(std::min<std::size_t>(present.size(), 0xFFFFFFFFu)));
    for (const VLSite* site : present) exportSite(*site, crystal);
    addContainerToParent(c);
}

void VLDocumentExporter::exportShortText(const std::string& text, const char* what) {
    const std::size_t n = utf8Prefix(text, kMaxShortText);
    if (n < text.size())
        logClamp(platform::format("The %s '%s' is longer than %zu bytes and is cut to '%s'", what,
                                  text.c_str(), kMaxShortText, text.substr(0, n).c_str()));
    exportUInt8(static_cast<std::uint8_t>(n));
    exportBytes(text.data(), n);
}

void VLDocumentExporter::exportMediumText(const std::string& text, const char* what) {
    constexpr std::size_t kMaxMediumText = 65535;
    const std::size_t n = utf8Prefix(text, kMaxMediumText);
    if (n < text.size())
        logClamp(platform::format("The %s of %zu bytes is cut to its first %zu", what, text.size(), n));
    exportUInt16(static_cast<std::uint16_t>(n));
    exportBytes(text.data(), n);
}

void VLDocumentExporter::exportSite(const VLSite& site, const VLCrystal& crystal) {
    std::vector<const VLSiteOccupant*> occupants;
    for (const auto& o : site.occupants())
        if (o) occupants.push_back(o.get());
    if (occupants.size() > kMaxOccupants) {
        logClamp(platform::format("Only the first %zu of the %zu occupants of site '%s' are written",
                                  kMaxOccupants, occupants.size(), site.label().c_str()));
        occupants.resize(kMaxOccupants);
    }
    exportUInt8(static_cast<std::uint8_t>(occupants.size()));
    for (const VLSiteOccupant* o : occupants) {
        exportShortText(o->symbol(), "element symbol");
        exportDouble(o->occupancy());
    }
    exportBool(site.lockOccupancyTotal());
    exportShortText(site.label(), "site label");
    exportDouble(site.x);
    exportDouble(site.y);
    exportDouble(site.z);
    const std::vector<VLAtom>& atoms = site.atoms();
    exportUInt32(static_cast<std::uint32_t>(std::min<std::size_t>(atoms.size(), 0xFFFFFFFFu)));
    for (const VLAtom& a : atoms) {
        exportDouble(a.x);
        exportDouble(a.y);
        exportDouble(a.z);
    }
    exportBool(site.include);
    const std::shared_ptr<TWThermalEllipsoid>& e = site.thermalEllipsoid();
    exportBool(e != nullptr);
    if (!e) return;
    exportDouble(e->uIso());
    exportBool(e->isAnisotropic());
    if (!e->isAnisotropic()) return;
    if (const auto* beta = dynamic_cast<const TWAnisotropicThermalEllipsoid*>(e.get()))
        exportMatrix(beta->bAni());
    else // the U form: the file holds beta
        exportMatrix(TWThermalEllipsoid::betaijWithUij(e->matrixRec(), crystal.aStar(), crystal.bStar(),
                                                       crystal.cStar()));
}

void VLDocumentExporter::exportReflexions(const std::vector<VLReflexion>& refs, Key key) {
    const Container c = newContainer(key);
    exportUInt32(static_cast<std::uint32_t>(std::min<std::size_t>(refs.size(), 0xFFFFFFFFu)));
    long long indexClamps = 0, multiplicityClamps = 0;
    for (const VLReflexion& r : refs) {
        exportSInt16(clampTo<std::int16_t>(r.h, indexClamps));
        exportSInt16(clampTo<std::int16_t>(r.k, indexClamps));
        exportSInt16(clampTo<std::int16_t>(r.l, indexClamps));
        exportUInt8(clampTo<std::uint8_t>(r.multiplicity, multiplicityClamps));
        exportDouble(r.dSpacing);
        exportDouble(r.twoTheta);
        exportDouble(r.intensity);
        exportDouble(r.relativeIntensity);
        exportDouble(r.phaseAngle);
        exportDouble(r.fReal);
        exportDouble(r.fImag);
        exportDouble(r.lorentzPol);
        exportDouble(r.halfWidth);
    }
    if (indexClamps)
        logClamp(platform::format("%lld Miller indices lie outside -32768 to 32767 and are written clamped",
                                  indexClamps));
    if (multiplicityClamps)
        logClamp(platform::format("%lld multiplicities lie outside 0 to 255 and are written clamped",
                                  multiplicityClamps));
    addContainerToParent(c);
}

// ---- checked widths ------------------------------------------------------------------------------

void VLDocumentExporter::logClamp(const std::string& text) const {
    if (!counting()) VLAppController::writeErrorToLog(text);
}

void VLDocumentExporter::exportCode(int value, Key key, const char* what) {
    if (value < 0 || value > 255)
        logClamp(platform::format("The %s %d does not fit in one byte and is written as %d", what, value,
                                  std::clamp(value, 0, 255)));
    exportChar(static_cast<char>(static_cast<std::uint8_t>(std::clamp(value, 0, 255))), key);
}

void VLDocumentExporter::exportClampedInt(long long value, Key key, const char* what) {
    long long clamped = 0;
    const std::int32_t v = clampTo<std::int32_t>(value, clamped);
    if (clamped) logClamp(platform::format("The %s %lld is written as %d", what, value, v));
    exportInt(v, key);
}
