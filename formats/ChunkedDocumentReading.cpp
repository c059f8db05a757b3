#include "formats/ChunkedDocumentReading.h"

#include "services/VLAppController.h"
#include "core/PlotCodes.h"
#include "crystal/VLAtom.h"
#include "crystal/VLCrystal.h"
#include "formats/TWDataLoader.h"
#include "formats/VLDocumentImporter.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLMixturePattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "pattern/VLWindowState.h"
#include "platform/NumberText.h"

#include <algorithm>

namespace velmora {

void damagedDocument(const std::string& what) {
    throw DamagedDocument(what);
}

void reportDamagedDocument(const VLFileImporter& importer, const std::string& damage) {
    VLAppController::writeErrorToLog("Damaged document: " + damage);
    importer.showErrorAlertWithMessage("The document is damaged",
                                       "This file is damaged and cannot be opened (" + damage +
                                           "). Nothing of it has been read.");
}

TWDecoder nestedContainer(TWDecoder::Bytes payload, const char* what) {
    TWDecoder d(payload);
    if (!d.isComplete()) damagedDocument(platform::format("%s holds a chunk that runs past its end", what));
    return d;
}

int chunkCode(const TWDecoder& d, ChunkKey key, int current) {
    if (!d.hasKey(key)) return current;
    return static_cast<std::uint8_t>(d.decodeCharForKey(key));
}

double DocumentChunk::real(ChunkKey key, double def) const {
    if (precision_ == Precision::Single)
        return static_cast<double>(d_.decodeFloatForKey(key, static_cast<float>(def)));
    return d_.decodeDoubleForKey(key, def);
}

std::optional<platform::Color> DocumentChunk::color(ChunkKey key) const {
    if (precision_ == Precision::Single) return d_.legacyDecodeColorForKey(key);
    return d_.decodeColorForKey(key);
}

// ---- window layout and plot settings ---------------------------------------------------------

void readWindowLayout(VLWindowState& w, const DocumentChunk& c) {
    const TWDecoder& d = c.decoder();
    w.setShowSidebar(d.decodeBoolForKey("*PAT"));
    w.setShowInspector(d.decodeBoolForKey("*PRM"));
    w.setShowReflexionsList(d.decodeBoolForKey("*REF"));
    w.setPatternsListWidth(c.real("PATW"));
    w.setReflexionsListRelativeHeight(c.real("REFH"));
    w.setInspectorTabChoice(d.decodeIntForKey("ITab"));
    w.setWindowFrame(d.decodeCGRectForKey("RECT"));
}

void readPlotAppearance(VLPlotSpecs& p, const DocumentChunk& c) {
    const TWDecoder& d = c.decoder();
    std::optional<platform::Color> textColor = c.color("TXCL");
    std::optional<std::string> fontName = d.decodeStringForKey("TXNM");
    // A font that this system lacks keeps its name: the graph draws its texts
    // in the system's sans-serif, and the document is written back unchanged.
    if (textColor && fontName) p.setTextAttributes(VLPlotSpecs::textAttributes(*fontName, c.real("TXSZ"), *textColor));
    p.setXAxisLabel(d.decodeStringForKey("XLBL").value_or(""));
    p.setXAxisUnits(d.decodeStringForKey("XUni").value_or(""));
    p.setYAxisLabel(d.decodeStringForKey("YLBL").value_or(""));
    p.setPlotTitle(d.decodeStringForKey("TITL").value_or(""));
    // The model's colours are never "none": an absent grid or ruler colour keeps the default.
    if (auto col = c.color("GRCL")) p.setGridColor(*col);
    if (auto col = c.color("RUCL")) p.setRulerColor(*col);
    if (auto col = c.color("GBCL")) p.setGraphBackgroundColor(*col);
    p.setShowPeakTips(d.decodeBoolForKey("*TIP"));
    p.setShowCursor(d.decodeBoolForKey("*CUR"));
    p.setShowRuler(d.decodeBoolForKey("*RUL"));
    p.setShowLoupe(d.decodeBoolForKey("*LOU"));
    p.setShowGrid(d.decodeBoolForKey("*GRD"));
    p.setShowLegend(d.decodeBoolForKey("*LGD"));
    p.setShowPlotTitle(d.decodeBoolForKey("*TIT"));
    p.setShowGraphBackground(d.decodeBoolForKey("*GBk"));
    p.setLogarithmicYAxis(d.decodeBoolForKey("LOG?"));
    p.setFilmMode(d.decodeBoolForKey("FLM?"));
    // Film type 2 is no longer offered.
    const int filmType = c.code("FLM#", p.filmType());
    p.setFilmType(filmType == 2 ? 1 : filmType);
    const double gamma = c.real("FLMG", 1.0);
    p.setFilmGamma(gamma == 0.0 ? 1.0 : gamma);
    p.setSimulationType(c.code("SIM#", p.simulationType()));
    p.setProfileType(c.code("PRO#", p.profileType()));
    p.setAxisType(c.code("AXS#", p.axisType()));
    p.setXCursor(c.real("XCUR"));
    p.setRulerMinPos(d.decodePointForKey("RMIN"));
    p.setRulerMaxPos(d.decodePointForKey("RMAX"));
    p.setLoupePos(d.decodePointForKey("LUPt"));
    p.setLoupeMagnification(c.real("LUMg"));
    p.setLoupeSize(d.decodeSizeForKey("LUSz"));
    p.setXMin(c.real("XMIN"));
    p.setXMax(c.real("XMAX"));
    p.setYMin(c.real("YMIN"));
    p.setYMax(c.real("YMAX"));
    p.setXMinLimit(c.real("LMIN"));
    p.setXMaxLimit(c.real("LMAX"));
}

void setPeakWidthsFromSingleWidth(VLPlotSpecs& p, double fwhm) {
    p.setPeakWidthTTH(p.convertPeakWidth(fwhm, p.axisType(), VLAxisType::TwoTheta));
    p.setPeakWidthEDX(p.convertPeakWidth(fwhm, p.axisType(), VLAxisType::Energy));
    p.setPeakWidthTEM(p.convertPeakWidth(fwhm, p.axisType(), VLAxisType::InverseDSpacing));
}

// ---- patterns --------------------------------------------------------------------------------

StoredPatternKind storedPatternKind(const TWDecoder& d) {
    std::optional<std::string> type = d.decodeStringForKey("TYPE");
    if (!type) {
        VLFileImporter::writeToConsole("No pattern type detected when reading pattern data.");
        return StoredPatternKind::Unknown;
    }
    if (*type == "Obs") return StoredPatternKind::Observed;
    if (*type == "Sim") return StoredPatternKind::Crystal;
    if (*type == "Mix") return StoredPatternKind::Mixture;
    VLFileImporter::writeToConsole("Unknown pattern type '" + *type + "' detected");
    return StoredPatternKind::Unknown;
}

void readPatternSettings(VLPattern& p, const DocumentChunk& c,
                         const std::function<VLPattern::PatternList(TWDecoder::Bytes)>& children) {
    const TWDecoder& d = c.decoder();
    p.setIsContainer(d.decodeBoolForKey("CON?"));
    p.setIsCrystal(d.decodeBoolForKey("CRY?"));
    p.setTitle(d.decodeStringForKey("TITL").value_or(""));
    p.setSelected(d.decodeBoolForKey("SEL?"));
    p.setVisible(d.decodeBoolForKey("VIS?"));
    p.setColor(c.color("COLR"));
    p.setLineStyle(c.code("LIN#", p.lineStyle()));
    p.setMarkerStyle(c.code("MRK#", p.markerStyle()));
    p.setLineWidth(c.real("LNSZ"));
    p.setMarkerSize(c.real("MKSZ"));
    p.setUseShadow(d.decodeBoolForKey("SHD?"));
    p.setFillFromZero(d.decodeBoolForKey("FLL?"));
    p.setOpacity(c.real("OPAC"));
    p.setLabelAlignment(c.code("LBA#", p.labelAlignment()));
    if (auto col = c.color("LBCL")) p.setLabelColor(*col);
    p.setRotateLabels(d.decodeBoolForKey("ROL?"));
    p.setShowLabelArrowhead(d.decodeBoolForKey("*LAH"));
    p.setShowLabelOutline(d.decodeBoolForKey("*LOU"));
    p.setShowLabelFrame(d.decodeBoolForKey("*LFR"));
    p.setShowLabelShadow(d.decodeBoolForKey("*LSH"));
    p.setXOffset(c.real("XOFF"));
    p.setYOffset(c.real("YOFF"));
    p.setMixtureFraction(c.real("XMIX"));
    p.setRelativeScale(c.real("RELS"));
    if (std::optional<TWDecoder::Bytes> stored = d.dataForKey("CHLD")) {
        VLPattern::PatternList all = p.children();
        for (VLPattern::Ptr& child : children(*stored)) all.push_back(std::move(child));
        p.setChildren(std::move(all));
    }
}

void readMeasuredSettings(VLObservedPattern& p, const DocumentChunk& c) {
    const TWDecoder& d = c.decoder();
    p.setAutoSetYScale(d.decodeBoolForKey("ASYS"));
    p.setSmoothData(d.decodeBoolForKey("SMTH"));
    p.setSmoothingRadius(d.decodeIntForKey("SMRD"));
    p.setStripBackground(d.decodeBoolForKey("RMBK"));
    if (auto col = c.color("BKCL")) p.setBackgroundColor(*col);
    p.setBackgroundLineStyle(c.code("BKL#", p.backgroundLineStyle()));
    p.setBackgroundLineWidth(c.real("BKLW"));
    p.setUseBackgroundShadow(d.decodeBoolForKey("*BkS"));
}

void rebuildDerivedCurves(VLObservedPattern& p) {
    p.setSmoothedPoints(nullptr);
    p.setStrippedPoints(nullptr);
    p.setAuxProfile(nullptr);
    p.calculateSmoothing();
    p.updateBackground();
}

void readCrystalPatternSettings(VLCrystalPattern& p, const DocumentChunk& c) {
    const TWDecoder& d = c.decoder();
    p.setShowOverlay(d.decodeBoolForKey("*OVL"));
    if (auto col = c.color("OVCL")) p.setOverlayColor(*col);
    p.setOverlayStyle(c.code("OVL#", p.overlayStyle()));
    p.setOverlayWidth(c.real("OVLW"));
    p.setShowLabels(d.decodeBoolForKey("*LBL"));
    p.setLabelThreshold(c.real("LMIN"));
    readLabelParts(p, d);
}

void readMixtureSettings(VLMixturePattern& p, const DocumentChunk& c) {
    const TWDecoder& d = c.decoder();
    p.setLockMixtureTotal(d.decodeBoolForKey("=TOT"));
    p.setIsExpanded(d.decodeBoolForKey("EXP?"));
    p.setShowLabels(d.decodeBoolForKey("*LBL"));
    p.setLabelThreshold(c.real("XLBL"));
    readLabelParts(p, d);
}

void readLabelParts(VLPattern& p, const TWDecoder& d) {
    p.setLabelHKL(d.decodeBoolForKey("HKL?"));
    p.setLabelDSpacing(d.decodeBoolForKey("DSP?"));
    p.setLabelTwoTheta(d.decodeBoolForKey("TTH?"));
    p.setLabelPhaseName(d.decodeBoolForKey("NAM?"));
    p.setLabelRelativeIntensity(d.decodeBoolForKey("INT?"));
}

void sortReversedPoints(VLPattern::PointList& points, std::vector<double>* perPoint) {
    if (points.size() < 3 || points.front().x <= points.back().x) return;
    VLAppController::writeErrorToLog("Observed dataset saved in reverse order - will sort values; please "
                                     "remember to re-save this file!");
    std::vector<std::size_t> order(points.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return points[a].x < points[b].x; });
    VLPattern::PointList sorted;
    sorted.reserve(points.size());
    for (std::size_t i : order) sorted.push_back(points[i]);
    points = std::move(sorted);
    if (perPoint && perPoint->size() == order.size()) {
        std::vector<double> values;
        values.reserve(order.size());
        for (std::size_t i : order) values.push_back((*perPoint)[i]);
        *perPoint = std::move(values);
    }
}

// ---- crystals --------------------------------------------------------------------------------

void readCrystalSettings(VLCrystal& x, const DocumentChunk& c) {
    const TWDecoder& d = c.decoder();
    x.setNotes(d.decodeStringForKey("NOTE").value_or(""));
    x.setLtyp(static_cast<char>(c.code("LTYP", static_cast<unsigned char>(x.ltyp()))));
    x.setOriginShift(d.decodeVectorForKey("OSHF"));
    x.setOriginChoice(c.code("ORG#", x.originChoice()));
    x.setHasEllipsoids(d.decodeBoolForKey("ELL?"));
    x.setMaxIntensity(c.real("IMAX"));
    x.setParticleSize(c.real("SIZE"));
    x.setStrain(c.real("STRN"));
    x.setIsCentrosymmetric(d.decodeBoolForKey("CEN?"));
    // Preferred orientation only with a type other than none (absent is none).
    const std::int32_t poType = d.decodeIntForKey("POC#");
    if (poType != 0) {
        x.setPreferredOrientationType(poType);
        x.setUsePreferredOrientation(d.decodeBoolForKey("POC?"));
        x.setPreferredOrientationVector(d.decodeVectorForKey("POVe"));
        x.setPreferredOrientationVectorType(d.decodeIntForKey("POV#"));
        x.setPreferredOrientationAmount(c.real("POAm"));
    }
}

void setCellEdges(VLCrystal& x, const double (&cell)[6]) {
    x.setA(cell[0]);
    x.setB(cell[1]);
    x.setC(cell[2]);
    x.setAlpha(cell[3]);
    x.setBeta(cell[4]);
    x.setGamma(cell[5]);
}

void setCellAndMetric(VLCrystal& x, const double (&cell)[6]) {
    setCellEdges(x, cell);
    x.calculateReciprocalCell();
    x.calculateMetricTensor();
}

void readCrystalRecords(VLCrystal& x, const TWDecoder& d, const CrystalRecordReaders& read) {
    if (std::optional<TWDecoder::Bytes> g = d.dataForKey("GEPS")) x.setGeps(read.operators(*g));
    // Asked once the operators are in place (asking before them always said no).
    x.setHasInversionOperator(x.symmetryIncludesInversion());
    if (std::optional<TWDecoder::Bytes> s = d.dataForKey("AUNI")) {
        x.setSites(read.sites(*s));
        x.indexScatteringFactorsInSilentMode(true);
    }
    if (std::optional<TWDecoder::Bytes> r = d.dataForKey("REFS")) x.setRefs(read.reflexions(*r), false);
}

std::vector<VLAtom> floatAtoms(TWDataLoader& in, std::uint32_t n) {
    std::vector<VLAtom> atoms;
    atoms.reserve(n);
    for (std::uint32_t k = 0; k < n; ++k) {
        const double x = in.getFloat(), y = in.getFloat(), z = in.getFloat();
        atoms.emplace_back(x, y, z);
    }
    return atoms;
}

} // namespace velmora
