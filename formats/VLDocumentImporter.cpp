#include "formats/VLDocumentImporter.h"

#include "app/services/VLAppController.h"
#include "core/TWSymmetryOperator.h"
#include "crystal/TWAnisotropicThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoid.h"
#include "crystal/VLCrystal.h"
#include "pattern/VLBackgroundNode.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLMixturePattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPeakPosition.h"
#include "pattern/VLPlotSpecs.h"
#include "pattern/VLWindowState.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "platform/NumberText.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <cmath>

using velmora::ChunkKey;
using velmora::DamagedDocument;
using Bytes = TWDecoder::Bytes;

namespace {

[[noreturn]] void damaged(const std::string& what) {
    throw DamagedDocument(what);
}

// A decoder over a nested container, which must consist of whole chunks.
TWDecoder container(Bytes payload, const char* what) {
    TWDecoder d(payload);
    if (!d.isComplete()) damaged(platform::format("%s holds a chunk that runs past its end", what));
    return d;
}

// Sequential reading of a record list, every read checked against the end.
class Cursor {
public:
    Cursor(Bytes data, const char* what) : data_(data), what_(what) {}

    std::size_t remaining() const { return data_.size() - p_; }
    void need(std::size_t n) const {
        if (remaining() < n) damaged(platform::format("%s ends inside a record", what_));
    }
    template <class T>
    T get() {
        need(sizeof(T));
        const T v = velmora::loadLittleEndian<T>(data_.data() + p_);
        p_ += sizeof(T);
        return v;
    }
    double real() { return get<double>(); }
    bool flag() { return get<std::uint8_t>() != 0; }
    std::string_view text(std::size_t n) {
        need(n);
        std::string_view t(reinterpret_cast<const char*>(data_.data() + p_), n);
        p_ += n;
        return t;
    }
    VectorRec vector() {
        VectorRec v;
        for (double& d : v.xyz) d = real();
        return v;
    }
    platform::Point point() {
        const double x = real();
        return {x, real()};
    }
    // A count of fixed-size records that must fill the rest exactly.
    std::size_t countOfRecords(std::uint64_t count, std::size_t recordSize) const {
        if (count * recordSize != remaining())
            damaged(platform::format("%s promises %llu records but holds %zu bytes for them", what_,
                                     static_cast<unsigned long long>(count), remaining()));
        return static_cast<std::size_t>(count);
    }
    void finish() const {
        if (remaining() != 0)
            damaged(platform::format("%s has %zu bytes after its last record", what_, remaining()));
    }

private:
    Bytes data_;
    std::size_t p_ = 0;
    const char* what_;
};

// The length-prefixed blocks of a pattern list.
std::vector<Bytes> splitBlocks(Bytes data) {
    std::vector<Bytes> blocks;
    std::size_t p = 0;
    while (p < data.size()) {
        if (data.size() - p < 4) damaged("A pattern list ends inside a block length");
        const std::size_t length = velmora::loadLittleEndian<std::uint32_t>(data.data() + p);
        p += 4;
        if (length > data.size() - p)
            damaged(platform::format("A pattern block of %zu bytes runs past the end of its list (%zu bytes)",
                                     length, data.size()));
        blocks.push_back(data.subspan(p, length));
        p += length;
    }
    return blocks;
}

// A one-byte code: absent leaves the object's own value.
int code(const TWDecoder& d, ChunkKey key, int current) {
    if (!d.hasKey(key)) return current;
    return static_cast<std::uint8_t>(d.decodeCharForKey(key));
}

} // namespace

// ---- making ----------------------------------------------------------------------------------

VLDocumentImporter::VLDocumentImporter(platform::Bytes data) : VLFileImporter(std::move(data)) {
    setIsNativeFormat(true);
}

std::optional<platform::Bytes> VLDocumentImporter::previewImage() const {
    const TWDecoder top(data());
    return top.decodeImageForKey("PREV");
}

// ---- the whole file -------------------------------------------------------------------------------

bool VLDocumentImporter::verifyFormatWithData(std::optional<Bytes> payload) {
    if (!payload) return false;
    std::uint8_t bytes[4] = {0, 0, 0, 0};
    std::copy_n(payload->begin(), std::min<std::size_t>(4, payload->size()), bytes);
    const std::uint32_t v = velmora::loadLittleEndian<std::uint32_t>(bytes);
    if (v > static_cast<std::uint32_t>(kCurrentFileVersion)) {
        showErrorAlertWithMessage(
            "Unknown file format",
            platform::format("Sorry, this file was saved in a newer file format (%u), which this program is "
                             "unable to read.",
                             v));
        return false;
    }
    if (v < static_cast<std::uint32_t>(kCurrentFileVersion)) {
        showErrorAlertWithMessage(
            "Unexpected file format",
            platform::format("Sorry, this file was saved in an older file format (%u) than expected (%d).", v,
                             kCurrentFileVersion));
        return false;
    }
    return true;
}

bool VLDocumentImporter::importData() {
    damage_.clear();
    const TWDecoder top(data());
    if (!top.isComplete()) {
        damage_ = "a chunk of the file runs past its end, or the file is cut short";
    } else {
        if (!verifyFormatWithData(top.dataForKey("FVER"))) return false;
        try {
            std::optional<platform::AttributedString> notes = top.decodeAttributedStringForKey("NOTE");
            std::shared_ptr<VLWindowState> winState;
            if (std::optional<Bytes> d = top.dataForKey("WINS")) winState = windowStateWithData(*d);
            std::shared_ptr<VLPlotSpecs> plotSpecs;
            if (std::optional<Bytes> d = top.dataForKey("PLOT")) plotSpecs = plotSpecsWithData(*d);
            // The patterns are profiled with the settings of the same file.
            readingPlotSpecs_ = plotSpecs;
            std::optional<std::vector<std::int32_t>> indices =
                patternsListIndicesWithData(top.dataForKey("PATI"));
            VLPattern::PatternList patterns;
            if (std::optional<Bytes> d = top.dataForKey("PATS")) patterns = patternsWithData(*d);
            readingPlotSpecs_.reset();

            if (notes) setNotes(*notes);
            documentNotes_ = std::move(notes);
            setWinState(std::move(winState));
            setPlotSpecs(std::move(plotSpecs));
            patternsListIndices_ = std::move(indices);
            setPatterns(std::move(patterns));
            return true;
        } catch (const DamagedDocument& e) {
            readingPlotSpecs_.reset();
            damage_ = e.what();
        }
    }
    VLAppController::writeErrorToLog("Damaged document: " + damage_);
    showErrorAlertWithMessage("The document is damaged",
              "This file is damaged and cannot be opened (" + damage_ + "). Nothing of it has been read.");
    return false;
}

// ---- window layout and settings ------------------------------------------------------------------------

std::shared_ptr<VLWindowState> VLDocumentImporter::windowStateWithData(Bytes payload) const {
    const TWDecoder d = container(payload, "The window layout");
    auto w = std::make_shared<VLWindowState>();
    w->setShowSidebar(d.decodeBoolForKey("*PAT"));
    w->setShowInspector(d.decodeBoolForKey("*PRM"));
    w->setShowReflexionsList(d.decodeBoolForKey("*REF"));
    w->setUseVerticalReflexionsList(d.decodeBoolForKey("VTL?"));
    w->setPatternsListWidth(d.decodeDoubleForKey("PATW"));
    w->setReflexionsListRelativeHeight(d.decodeDoubleForKey("REFH"));
    w->setInspectorTabChoice(d.decodeIntForKey("ITab"));
    w->setShowNotes(d.decodeBoolForKey("*NOT"));
    w->setShowToolstrip(d.decodeBoolForKey("*TLS", true));
    w->setVisibleInspectorPanes(d.decodeArrayOfStringsForKey("VPAN").value_or(std::vector<std::string>{}));
    w->setWindowFrame(d.decodeCGRectForKey("RECT"));
    return w;
}

std::shared_ptr<VLPlotSpecs> VLDocumentImporter::plotSpecsWithData(Bytes payload) const {
    const TWDecoder d = container(payload, "The plot settings");
    auto p = std::make_shared<VLPlotSpecs>();

    std::optional<platform::Color> textColor = d.decodeColorForKey("TXCL");
    std::optional<std::string> fontName = d.decodeStringForKey("TXNM");
    if (textColor && fontName) {
        const double size = d.decodeDoubleForKey("TXSZ");
        const VLAppController* app = VLAppController::appController();
        if (app && app->backend().fontExists(*fontName))
            p->setTextAttributes(VLPlotSpecs::textAttributes(*fontName, size, *textColor));
        else
            VLFileImporter::writeToConsole("Unable to match font; using default values instead");
    }
    p->setXAxisLabel(d.decodeStringForKey("XLBL").value_or(""));
    p->setXAxisUnits(d.decodeStringForKey("XUni").value_or(""));
    p->setYAxisLabel(d.decodeStringForKey("YLBL").value_or(""));
    p->setPlotTitle(d.decodeStringForKey("TITL").value_or(""));
    if (auto c = d.decodeColorForKey("GRCL")) p->setGridColor(*c);
    if (auto c = d.decodeColorForKey("RUCL")) p->setRulerColor(*c);
    if (auto c = d.decodeColorForKey("GBCL")) p->setGraphBackgroundColor(*c);
    p->setShowPeakTips(d.decodeBoolForKey("*TIP"));
    p->setShowCursor(d.decodeBoolForKey("*CUR"));
    p->setShowRuler(d.decodeBoolForKey("*RUL"));
    p->setShowLoupe(d.decodeBoolForKey("*LOU"));
    p->setShowGrid(d.decodeBoolForKey("*GRD"));
    p->setShowLegend(d.decodeBoolForKey("*LGD"));
    p->setShowPlotTitle(d.decodeBoolForKey("*TIT"));
    p->setShowGraphBackground(d.decodeBoolForKey("*GBk"));
    p->setLogarithmicYAxis(d.decodeBoolForKey("LOG?"));
    p->setFilmMode(d.decodeBoolForKey("FLM?"));
    const int filmType = code(d, "FLM#", p->filmType());
    p->setFilmType(filmType == 2 ? 1 : filmType);
    const double gamma = d.decodeDoubleForKey("FLMG", 1.0);
    p->setFilmGamma(gamma == 0.0 ? 1.0 : gamma);
    p->setSimulationType(code(d, "SIM#", p->simulationType()));
    p->setProfileType(code(d, "PRO#", p->profileType()));
    p->setAxisType(code(d, "AXS#", p->axisType()));
    p->setXCursor(d.decodeDoubleForKey("XCUR"));
    p->setRulerMinPos(d.decodePointForKey("RMIN"));
    p->setRulerMaxPos(d.decodePointForKey("RMAX"));
    p->setLoupePos(d.decodePointForKey("LUPt"));
    p->setLoupeSize(d.decodeSizeForKey("LUSz"));
    p->setLoupeMagnification(d.decodeDoubleForKey("LUMg"));
    p->setXMin(d.decodeDoubleForKey("XMIN"));
    p->setXMax(d.decodeDoubleForKey("XMAX"));
    p->setYMin(d.decodeDoubleForKey("YMIN"));
    p->setYMax(d.decodeDoubleForKey("YMAX"));
    p->setXMinLimit(d.decodeDoubleForKey("LMIN"));
    p->setXMaxLimit(d.decodeDoubleForKey("LMAX"));
    p->setMonochromatic(d.decodeBoolForKey("MON?"));
    p->setLambda(d.decodeDoubleForKey("LAM1"));
    p->setLambda2(d.decodeDoubleForKey("LAM2"));
    p->setLambdaRatio(d.decodeDoubleForKey("LAMR"));
    auto positive = [&](ChunkKey key, void (VLPlotSpecs::*set)(double)) {
        const double v = d.decodeDoubleForKey(key);
        if (v > 0.0) (p.get()->*set)(v);
    };
    positive("eLAM", &VLPlotSpecs::setLambdaTEM);
    p->setDMin(d.decodeDoubleForKey("DMIN"));
    p->setRestrictNumRefs(d.decodeBoolForKey("MAX?"));
    p->setMaxNumRefs(d.decodeUInt32ForKey("MAXR"));
    std::uint32_t points = d.decodeUInt32ForKey("NPTS");
    if (points > kMaxProfilePoints) {
        VLAppController::writeErrorToLog(platform::format(
            "The document asks for a profile grid of %u points; %u are used", points, kMaxProfilePoints));
        points = kMaxProfilePoints;
    }
    p->setNumProfilePoints(points);
    positive("TEDX", &VLPlotSpecs::setThetaEDX);
    p->setThetaTOF(d.decodeDoubleForKey("TTOF"));
    p->setDistanceTOF(d.decodeDoubleForKey("DTOF"));
    positive("RTOF", &VLPlotSpecs::setResolutionTOF);
    p->setEta(d.decodeDoubleForKey("PETA"));
    p->setHideOverlappingLabels(d.decodeBoolForKey("!OVL"));
    // A single width of older files, in the units of the stored axis, then the widths of each axis.
    const double fwhm = d.decodeDoubleForKey("FWHM");
    if (fwhm > 0.0) {
        p->setPeakWidthTTH(p->convertPeakWidth(fwhm, p->axisType(), VLAxisType::TwoTheta));
        p->setPeakWidthEDX(p->convertPeakWidth(fwhm, p->axisType(), VLAxisType::Energy));
        p->setPeakWidthTEM(p->convertPeakWidth(fwhm, p->axisType(), VLAxisType::InverseDSpacing));
    }
    positive("FTTH", &VLPlotSpecs::setPeakWidthTTH);
    positive("FEDX", &VLPlotSpecs::setPeakWidthEDX);
    positive("FTEM", &VLPlotSpecs::setPeakWidthTEM);
    return p;
}

std::optional<std::vector<std::int32_t>>
VLDocumentImporter::patternsListIndicesWithData(std::optional<Bytes> payload) const {
    if (!payload) return std::nullopt;
    Cursor c(*payload, "The list of pattern positions");
    const std::int32_t n = c.get<std::int32_t>();
    if (n == 0) {
        c.finish();
        return std::nullopt;
    }
    if (n < 0) damaged("The list of pattern positions has a negative count");
    c.countOfRecords(static_cast<std::uint64_t>(n), 4);
    std::vector<std::int32_t> out(static_cast<std::size_t>(n));
    for (std::int32_t& v : out) v = c.get<std::int32_t>();
    return out;
}

// ---- patterns -----------------------------------------------------------------------------------

VLPattern::PatternList VLDocumentImporter::patternsWithData(Bytes payload, int depth) const {
    if (depth > kMaxPatternDepth)
        damaged(platform::format("Patterns are nested more than %d levels deep", kMaxPatternDepth));
    VLPattern::PatternList patterns;
    for (Bytes block : splitBlocks(payload))
        if (VLPattern::Ptr p = patternWithData(block, depth)) patterns.push_back(std::move(p));
    return patterns;
}

VLPattern::Ptr VLDocumentImporter::patternWithData(Bytes block, int depth) const {
    const TWDecoder d = container(block, "A pattern");
    std::optional<std::string> type = d.decodeStringForKey("TYPE");
    if (!type) {
        VLFileImporter::writeToConsole("No pattern type detected when reading pattern data.");
        return nullptr;
    }
    if (*type == "Obs") return observedPatternWithDecoder(d, depth);
    if (*type == "Sim") return crystalPatternWithDecoder(d, depth);
    if (*type == "Mix") return mixturePatternWithDecoder(d, depth);
    VLFileImporter::writeToConsole("Unknown pattern type '" + *type + "' detected");
    return nullptr;
}

void VLDocumentImporter::initializeBasePattern(VLPattern& p, std::optional<Bytes> payload, int depth) const {
    if (!payload) return;
    const TWDecoder d = container(*payload, "The settings of a pattern");
    p.setIsContainer(d.decodeBoolForKey("CON?"));
    p.setIsCrystal(d.decodeBoolForKey("CRY?"));
    p.setTitle(d.decodeStringForKey("TITL").value_or(""));
    p.setSelected(d.decodeBoolForKey("SEL?"));
    p.setVisible(d.decodeBoolForKey("VIS?"));
    p.setColor(d.decodeColorForKey("COLR"));
    p.setLineStyle(code(d, "LIN#", p.lineStyle()));
    p.setMarkerStyle(code(d, "MRK#", p.markerStyle()));
    p.setLineWidth(d.decodeDoubleForKey("LNSZ"));
    p.setMarkerSize(d.decodeDoubleForKey("MKSZ"));
    p.setUseShadow(d.decodeBoolForKey("SHD?"));
    p.setFillFromZero(d.decodeBoolForKey("FLL?"));
    p.setOpacity(d.decodeDoubleForKey("OPAC"));
    p.setLabelAlignment(code(d, "LBA#", p.labelAlignment()));
    if (auto c = d.decodeColorForKey("LBCL")) p.setLabelColor(*c);
    p.setRotateLabels(d.decodeBoolForKey("ROL?"));
    p.setShowLabelArrowhead(d.decodeBoolForKey("*LAH"));
    p.setShowLabelOutline(d.decodeBoolForKey("*LOU"));
    p.setShowLabelFrame(d.decodeBoolForKey("*LFR"));
    p.setShowLabelShadow(d.decodeBoolForKey("*LSH"));
    p.setXOffset(d.decodeDoubleForKey("XOFF"));
    p.setYOffset(d.decodeDoubleForKey("YOFF"));
    p.setMixtureFraction(d.decodeDoubleForKey("XMIX"));
    p.setRelativeScale(d.decodeDoubleForKey("RELS"));
    if (std::optional<Bytes> children = d.dataForKey("CHLD")) {
        VLPattern::PatternList all = p.children();
        for (VLPattern::Ptr& child : patternsWithData(*children, depth + 1)) all.push_back(std::move(child));
        p.setChildren(std::move(all));
    }
}

VLPattern::Ptr VLDocumentImporter::observedPatternWithDecoder(const TWDecoder& d, int depth) const {
    auto p = std::make_shared<VLObservedPattern>();
    initializeBasePattern(*p, d.dataForKey("BASE"), depth);
    p->setPoints(pointsWithData(d.dataForKey("PNTS"), "The points of a measured pattern"));
    p->setAutoSetYScale(d.decodeBoolForKey("ASYS"));
    p->setSmoothData(d.decodeBoolForKey("SMTH"));
    p->setSmoothingRadius(d.decodeIntForKey("SMRD"));
    p->setStripBackground(d.decodeBoolForKey("RMBK"));
    p->setBackgroundNodes(backgroundNodesWithData(d.dataForKey("BNOD")));
    if (auto c = d.decodeColorForKey("BKCL")) p->setBackgroundColor(*c);
    p->setBackgroundLineStyle(code(d, "BKL#", p->backgroundLineStyle()));
    p->setBackgroundLineWidth(d.decodeDoubleForKey("BKLW"));
    p->setUseBackgroundShadow(d.decodeBoolForKey("*BkS"));
    p->setBackgroundProfile(pointsWithData(d.dataForKey("BPRO"), "The background of a measured pattern"));
    p->setPeakPositions(peakPositionsWithData(d.dataForKey("PEAK")));
    p->setNumPeakPositionsRequested(d.decodeIntForKey("#PKS", 10));
    p->setMinPeakSeparation(d.decodeIntForKey("SMIN", 10));
    p->setPeakPositionsThreshold(d.decodeDoubleForKey("PMIN", 0.15));
    p->setPhaseIDTolerance(d.decodeDoubleForKey("PIDT", 0.01));
    p->setSmoothedPoints(nullptr);
    p->setStrippedPoints(nullptr);
    p->setAuxProfile(nullptr);
    p->setShowLabels(d.decodeBoolForKey("*LBL"));
    p->setLabelDSpacing(d.decodeBoolForKey("DSP?"));
    p->setLabelTwoTheta(d.decodeBoolForKey("TTH?"));
    p->setLabelPhaseName(d.decodeBoolForKey("NAM?"));
    p->setLabelRelativeIntensity(d.decodeBoolForKey("INT?"));
    p->calculateSmoothing();
    p->updateBackground();
    return p;
}

VLPattern::Ptr VLDocumentImporter::crystalPatternWithDecoder(const TWDecoder& d, int depth) const {
    auto p = std::make_shared<VLCrystalPattern>();
    initializeBasePattern(*p, d.dataForKey("BASE"), depth);
    p->setCrystal(crystalWithData(d.dataForKey("CRYS")));
    p->setShowOverlay(d.decodeBoolForKey("*OVL"));
    if (auto c = d.decodeColorForKey("OVCL")) p->setOverlayColor(*c);
    p->setOverlayStyle(code(d, "OVL#", p->overlayStyle()));
    p->setOverlayWidth(d.decodeDoubleForKey("OVLW"));
    p->setShowLabels(d.decodeBoolForKey("*LBL"));
    p->setLabelThreshold(d.decodeDoubleForKey("LMIN"));
    p->setLabelHKL(d.decodeBoolForKey("HKL?"));
    p->setLabelDSpacing(d.decodeBoolForKey("DSP?"));
    p->setLabelTwoTheta(d.decodeBoolForKey("TTH?"));
    p->setLabelPhaseName(d.decodeBoolForKey("NAM?"));
    p->setLabelRelativeIntensity(d.decodeBoolForKey("INT?"));
    if (readingPlotSpecs_) p->profileForPlot(*readingPlotSpecs_, false);
    return p;
}

VLPattern::Ptr VLDocumentImporter::mixturePatternWithDecoder(const TWDecoder& d, int depth) const {
    auto p = std::make_shared<VLMixturePattern>();
    // Filling the mixture recomputes nothing.
    p->stopObservingChildren();
    p->stopObservingContent();
    initializeBasePattern(*p, d.dataForKey("BASE"), depth);
    p->setLockMixtureTotal(d.decodeBoolForKey("=TOT"));
    p->setIsExpanded(d.decodeBoolForKey("EXP?"));
    p->setShowLabels(d.decodeBoolForKey("*LBL"));
    p->setLabelThreshold(d.decodeDoubleForKey("XLBL"));
    p->setLabelHKL(d.decodeBoolForKey("HKL?"));
    p->setLabelDSpacing(d.decodeBoolForKey("DSP?"));
    p->setLabelTwoTheta(d.decodeBoolForKey("TTH?"));
    p->setLabelPhaseName(d.decodeBoolForKey("NAM?"));
    p->setLabelRelativeIntensity(d.decodeBoolForKey("INT?"));
    p->startObservingContent();
    p->startObservingChildren();
    if (readingPlotSpecs_) p->profileForPlot(*readingPlotSpecs_, false);
    return p;
}

// ---- crystal ----------------------------------------------------------------------------------

std::shared_ptr<VLCrystal> VLDocumentImporter::crystalWithData(std::optional<Bytes> payload) const {
    if (!payload) return nullptr;
    const TWDecoder d = container(*payload, "A crystal");
    auto x = std::make_shared<VLCrystal>();
    x->setVolume(d.decodeDoubleForKey("DVOL"));
    x->setSpaceGroupSymbol(d.decodeStringForKey("SPGR").value_or(""));
    x->setNotes(d.decodeStringForKey("NOTE").value_or(""));
    x->setLtyp(static_cast<char>(code(d, "LTYP", static_cast<unsigned char>(x->ltyp()))));
    x->setOriginShift(d.decodeVectorForKey("OSHF"));
    x->setOriginChoice(code(d, "ORG#", x->originChoice()));
    x->setHasEllipsoids(d.decodeBoolForKey("ELL?"));
    x->setMaxIntensity(d.decodeDoubleForKey("IMAX"));
    x->setParticleSize(d.decodeDoubleForKey("SIZE"));
    x->setStrain(d.decodeDoubleForKey("STRN"));
    x->setIsCentrosymmetric(d.decodeBoolForKey("CEN?"));
    if (d.hasKey("POC#") && d.decodeIntForKey("POC#") != 0) {
        x->setPreferredOrientationType(d.decodeIntForKey("POC#"));
        x->setUsePreferredOrientation(d.decodeBoolForKey("POC?"));
        x->setPreferredOrientationVector(d.decodeVectorForKey("POVe"));
        x->setPreferredOrientationVectorType(d.decodeIntForKey("POV#"));
        x->setPreferredOrientationAmount(d.decodeDoubleForKey("POAm"));
    }
    double cell[6];
    std::optional<Bytes> cellBytes = d.dataForKey("DCEL");
    if (!cellBytes || cellBytes->size() != sizeof cell) {
        VLFileImporter::writeToConsole("Invalid or missing unit cell data");
        return nullptr;
    }
    for (int i = 0; i < 6; ++i) cell[i] = velmora::loadLittleEndian<double>(cellBytes->data() + 8 * i);
    x->setA(cell[0]);
    x->setB(cell[1]);
    x->setC(cell[2]);
    x->setAlpha(cell[3]);
    x->setBeta(cell[4]);
    x->setGamma(cell[5]);
    x->calculateReciprocalCell();
    x->calculateMetricTensor();
    if (std::optional<Bytes> g = d.dataForKey("GEPS")) x->setGeps(symmetryOperatorsWithData(*g));
    x->setHasInversionOperator(x->symmetryIncludesInversion());
    if (std::optional<Bytes> s = d.dataForKey("AUNI")) {
        x->setSites(sitesWithData(*s));
        x->indexScatteringFactorsInSilentMode(true);
    }
    if (std::optional<Bytes> r = d.dataForKey("REFS")) x->setRefs(refsWithData(*r), false);
    return x;
}

std::vector<std::shared_ptr<TWSymmetryOperator>>
VLDocumentImporter::symmetryOperatorsWithData(Bytes payload) const {
    Cursor c(payload, "The symmetry operators of a crystal");
    const std::size_t n = c.countOfRecords(c.get<std::uint8_t>(), 60);
    std::vector<std::shared_ptr<TWSymmetryOperator>> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        IntMatrixRec rot;
        for (int k = 0; k < 9; ++k) rot.m[k / 3][k % 3] = c.get<std::int32_t>();
        const VectorRec trans = c.vector();
        std::string why;
        if (!isValidSymmetryOperation(rot, trans, &why)) {
            VLFileImporter::writeToConsole("A stored symmetry operator is left out: it " + why);
            continue;
        }
        out.push_back(std::make_shared<TWSymmetryOperator>(rot, trans));
    }
    return out;
}

std::vector<std::shared_ptr<VLSite>> VLDocumentImporter::sitesWithData(Bytes payload) const {
    Cursor c(payload, "The sites of a crystal");
    const std::uint32_t n = c.get<std::uint32_t>();
    // The smallest site record: no occupants, no label, no atoms, no ellipsoid.
    constexpr std::size_t kSmallestSite = 1 + 1 + 1 + 24 + 4 + 1 + 1;
    if (static_cast<std::uint64_t>(n) * kSmallestSite > c.remaining())
        damaged(platform::format("The sites of a crystal promise %u sites in %zu bytes", n, c.remaining()));
    std::vector<std::shared_ptr<VLSite>> sites;
    sites.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t occupantCount = c.get<std::uint8_t>();
        VLSite::OccupantList occupants;
        for (std::size_t k = 0; k < occupantCount; ++k) {
            const std::string_view symbol = c.text(c.get<std::uint8_t>());
            const double occupancy = c.real();
            if (platform::isValidUtf8(symbol))
                occupants.push_back(std::make_shared<VLSiteOccupant>(std::string(symbol), occupancy));
        }
        const bool lock = c.flag();
        const std::string_view label = c.text(c.get<std::uint8_t>());
        const VectorRec xyz = c.vector();
        const std::uint32_t atomCount = c.get<std::uint32_t>();
        if (static_cast<std::uint64_t>(atomCount) * 24 > c.remaining())
            damaged(platform::format("A site promises %u atoms in %zu bytes", atomCount, c.remaining()));
        std::vector<VLAtom> atoms;
        atoms.reserve(atomCount);
        for (std::uint32_t k = 0; k < atomCount; ++k) {
            const VectorRec a = c.vector();
            atoms.emplace_back(a.x, a.y, a.z);
        }
        auto site = std::make_shared<VLSite>(
            xyz.x, xyz.y, xyz.z, platform::isValidUtf8(label) ? std::string(label) : std::string(),
            std::move(occupants));
        site->setLockOccupancyTotal(lock);
        site->setAtoms(std::move(atoms));
        site->include = c.flag();
        if (c.flag()) {
            const double uIso = c.real();
            if (c.flag()) {
                MatrixRec beta;
                for (VectorRec& row : beta.row) row = c.vector();
                auto e = std::make_shared<TWAnisotropicThermalEllipsoid>();
                e->setUIso(uIso);
                e->setBAni(beta);
                site->setThermalEllipsoid(std::move(e));
            } else {
                site->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(uIso));
            }
        }
        sites.push_back(std::move(site));
    }
    c.finish();
    return sites;
}

std::vector<VLReflexion> VLDocumentImporter::refsWithData(Bytes payload) const {
    Cursor c(payload, "The reflexions of a crystal");
    const std::size_t n = c.countOfRecords(c.get<std::uint32_t>(), 79);
    std::vector<VLReflexion> refs(n);
    for (VLReflexion& r : refs) {
        r.h = c.get<std::int16_t>();
        r.k = c.get<std::int16_t>();
        r.l = c.get<std::int16_t>();
        r.multiplicity = c.get<std::uint8_t>();
        r.dSpacing = c.real();
        r.twoTheta = c.real();
        r.intensity = c.real();
        if (std::isnan(r.intensity)) r.intensity = 0.0;
        r.relativeIntensity = c.real();
        r.phaseAngle = c.real();
        r.fReal = c.real();
        r.fImag = c.real();
        r.lorentzPol = c.real();
        r.halfWidth = c.real();
    }
    return refs;
}

// ---- point, node and peak lists ----------------------------------------------------------------------

VLPattern::Points VLDocumentImporter::pointsWithData(std::optional<Bytes> payload, const char* what) const {
    if (!payload) return nullptr;
    Cursor c(*payload, what);
    const std::size_t n = c.countOfRecords(c.get<std::uint32_t>(), 16);
    VLPattern::PointList points(n);
    for (platform::Point& p : points) p = c.point();
    if (n >= 3 && points.front().x > points.back().x) {
        VLAppController::writeErrorToLog("Observed dataset saved in reverse order - will sort values; please "
                                         "remember to re-save this file!");
        std::stable_sort(points.begin(), points.end(),
                         [](const platform::Point& a, const platform::Point& b) { return a.x < b.x; });
    }
    return std::make_shared<const VLPattern::PointList>(std::move(points));
}

std::shared_ptr<const std::vector<std::shared_ptr<VLBackgroundNode>>>
VLDocumentImporter::backgroundNodesWithData(std::optional<Bytes> payload) const {
    if (!payload) return nullptr;
    Cursor c(*payload, "The background nodes of a measured pattern");
    const std::size_t n = c.countOfRecords(c.get<std::uint32_t>(), 48);
    if (n == 0) return nullptr;
    std::vector<std::shared_ptr<VLBackgroundNode>> nodes;
    nodes.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto node = std::make_shared<VLBackgroundNode>();
        node->setAnchor({c.point(), false});
        node->setLeftHandle({c.point(), false});
        node->setRightHandle({c.point(), false});
        nodes.push_back(std::move(node));
    }
    return std::make_shared<const std::vector<std::shared_ptr<VLBackgroundNode>>>(std::move(nodes));
}

std::shared_ptr<const std::vector<std::shared_ptr<VLPeakPosition>>>
VLDocumentImporter::peakPositionsWithData(std::optional<Bytes> payload) const {
    if (!payload) return nullptr;
    Cursor c(*payload, "The peaks of a measured pattern");
    const std::size_t n = c.countOfRecords(c.get<std::uint32_t>(), 33);
    if (n == 0) return nullptr;
    std::vector<std::shared_ptr<VLPeakPosition>> peaks;
    peaks.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto peak = std::make_shared<VLPeakPosition>();
        peak->setX(c.real());
        peak->setY(c.real());
        peak->setDSpacing(c.real());
        peak->setRelativeIntensity(c.real());
        peak->setInclude(c.flag());
        peaks.push_back(std::move(peak));
    }
    return std::make_shared<const std::vector<std::shared_ptr<VLPeakPosition>>>(std::move(peaks));
}
