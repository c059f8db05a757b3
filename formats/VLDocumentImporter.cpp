#include "formats/VLDocumentImporter.h"

#include "services/VLAppController.h"
#include "core/TWSymmetryOperator.h"
#include "crystal/TWAnisotropicThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoid.h"
#include "crystal/VLCrystal.h"
#include "formats/ChunkedDocumentReading.h"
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

using velmora::damagedDocument;
using velmora::DocumentChunk;
using velmora::nestedContainer;

// The current format stores doubles and colour records.
DocumentChunk chunk(const TWDecoder& d) {
    return DocumentChunk(d, DocumentChunk::Precision::Double);
}

// Sequential reading of a record list, every read checked against the end.
class Cursor {
public:
    Cursor(Bytes data, const char* what) : data_(data), what_(what) {}

    std::size_t remaining() const { return data_.size() - p_; }
    void need(std::size_t n) const {
        if (remaining() < n) damagedDocument(platform::format("%s ends inside a record", what_));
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
            damagedDocument(platform::format("%s promises %llu records but holds %zu bytes for them", what_,
                                             static_cast<unsigned long long>(count), remaining()));
        return static_cast<std::size_t>(count);
    }
    void finish() const {
        if (remaining() != 0)
            damagedDocument(platform::format("%s has %zu bytes after its last record", what_, remaining()));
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
        if (data.size() - p < 4) damagedDocument("A pattern list ends inside a block length");
        const std::size_t length = velmora::loadLittleEndian<std::uint32_t>(data.data() + p);
        p += 4;
        if (length > data.size() - p)
            damagedDocument(
                platform::format("A pattern block of %zu bytes runs past the end of its list (%zu bytes)",
                                 length, data.size()));
        blocks.push_back(data.subspan(p, length));
        p += length;
    }
    return blocks;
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
    // No bytes at all: not a damaged document but none, said as such.
    if (data().empty()) {
        VLAppController::writeErrorToLog("Empty document: " + saveURL().value_or("the file") + " holds no bytes");
        showErrorAlertWithMessage("The document is empty",
                                  "This file is empty (0 bytes): it holds no document, so there is nothing to open.");
        return false;
    }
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
            std::shared_ptr<const velmora::RefinementRecord> refinement;
            if (std::optional<Bytes> d = top.dataForKey("RFNE")) refinement = refinementRecordWithData(*d);

            if (notes) setNotes(*notes);
            documentNotes_ = std::move(notes);
            setWinState(std::move(winState));
            setPlotSpecs(std::move(plotSpecs));
            patternsListIndices_ = std::move(indices);
            setPatterns(std::move(patterns));
            refinementRecord_ = std::move(refinement);
            return true;
        } catch (const DamagedDocument& e) {
            readingPlotSpecs_.reset();
            damage_ = e.what();
        }
    }
    velmora::reportDamagedDocument(*this, damage_);
    return false;
}

// ---- window layout and settings ------------------------------------------------------------------------

std::shared_ptr<VLWindowState> VLDocumentImporter::windowStateWithData(Bytes payload) const {
    const TWDecoder d = nestedContainer(payload, "The window layout");
    auto w = std::make_shared<VLWindowState>();
    velmora::readWindowLayout(*w, chunk(d));
    w->setUseVerticalReflexionsList(d.decodeBoolForKey("VTL?"));
    w->setShowNotes(d.decodeBoolForKey("*NOT"));
    w->setShowToolstrip(d.decodeBoolForKey("*TLS", true));
    w->setVisibleInspectorPanes(d.decodeArrayOfStringsForKey("VPAN").value_or(std::vector<std::string>{}));
    return w;
}

std::shared_ptr<VLPlotSpecs> VLDocumentImporter::plotSpecsWithData(Bytes payload) const {
    const TWDecoder d = nestedContainer(payload, "The plot settings");
    auto p = std::make_shared<VLPlotSpecs>();

    velmora::readPlotAppearance(*p, chunk(d));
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
    if (fwhm > 0.0) velmora::setPeakWidthsFromSingleWidth(*p, fwhm);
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
    if (n < 0) damagedDocument("The list of pattern positions has a negative count");
    c.countOfRecords(static_cast<std::uint64_t>(n), 4);
    std::vector<std::int32_t> out(static_cast<std::size_t>(n));
    for (std::int32_t& v : out) v = c.get<std::int32_t>();
    return out;
}

std::shared_ptr<const velmora::RefinementRecord> VLDocumentImporter::refinementRecordWithData(Bytes payload) const {
    const TWDecoder d = nestedContainer(payload, "The refinement");
    auto r = std::make_shared<velmora::RefinementRecord>();
    r->profile = d.decodeStringForKey("PROF").value_or("");
    r->minX = d.decodeDoubleForKey("FMIN");
    r->maxX = d.decodeDoubleForKey("FMAX");
    r->measuredTitle = d.decodeStringForKey("OBST").value_or("");
    const std::optional<Bytes> rows = d.dataForKey("ROWS");
    if (!rows) return r;
    r->hasResults = true;
    r->goodnessOfFit = d.decodeDoubleForKey("GOFT");
    r->weightedProfileResidual = d.decodeDoubleForKey("RWP%");
    r->expectedProfileResidual = d.decodeDoubleForKey("REX%");
    Cursor c(*rows, "The refinement's results");
    const std::uint32_t n = c.get<std::uint32_t>();
    // Each row takes at least its depth, flag, two lengths and two doubles.
    constexpr std::size_t kSmallestRow = 1 + 1 + 2 + 2 + 8 + 8;
    if (n > c.remaining() / kSmallestRow)
        damagedDocument(platform::format("The refinement's results promise %u rows in %zu bytes", n, c.remaining()));
    r->rows.reserve(n);
    int lastDepth = -1;
    for (std::uint32_t i = 0; i < n; ++i) {
        velmora::RefinementResultRow row;
        row.depth = c.get<std::uint8_t>();
        // A row hangs under the row before it or under one of that row's groups.
        if (row.depth > lastDepth + 1)
            damagedDocument(platform::format("Row %u of the refinement's results has no group above it", i + 1));
        lastDepth = row.depth;
        row.hasValue = c.flag();
        row.name = std::string(c.text(c.get<std::uint16_t>()));
        row.path = std::string(c.text(c.get<std::uint16_t>()));
        row.value = c.real();
        row.error = c.real();
        r->rows.push_back(std::move(row));
    }
    c.finish();
    return r;
}

// ---- patterns -----------------------------------------------------------------------------------

VLPattern::PatternList VLDocumentImporter::patternsWithData(Bytes payload, int depth) const {
    if (depth > kMaxPatternDepth)
        damagedDocument(platform::format("Patterns are nested more than %d levels deep", kMaxPatternDepth));
    VLPattern::PatternList patterns;
    for (Bytes block : splitBlocks(payload))
        if (VLPattern::Ptr p = patternWithData(block, depth)) patterns.push_back(std::move(p));
    return patterns;
}

VLPattern::Ptr VLDocumentImporter::patternWithData(Bytes block, int depth) const {
    const TWDecoder d = nestedContainer(block, "A pattern");
    switch (velmora::storedPatternKind(d)) {
    case velmora::StoredPatternKind::Observed:
        return observedPatternWithDecoder(d, depth);
    case velmora::StoredPatternKind::Crystal:
        return crystalPatternWithDecoder(d, depth);
    case velmora::StoredPatternKind::Mixture:
        return mixturePatternWithDecoder(d, depth);
    case velmora::StoredPatternKind::Unknown:
        break;
    }
    return nullptr;
}

void VLDocumentImporter::initializeBasePattern(VLPattern& p, std::optional<Bytes> payload, int depth) const {
    if (!payload) return;
    const TWDecoder d = nestedContainer(*payload, "The settings of a pattern");
    velmora::readPatternSettings(p, chunk(d),
                                 [&](Bytes children) { return patternsWithData(children, depth + 1); });
    // A role this reader does not know makes the pattern an ordinary one.
    const int role = velmora::chunkCode(d, "RFN#", RefinementRole::None);
    p.setRefinementRole(role >= RefinementRole::Calculated && role <= RefinementRole::RefinedPhase ? role
                                                                                                 : RefinementRole::None);
}

VLPattern::Ptr VLDocumentImporter::observedPatternWithDecoder(const TWDecoder& d, int depth) const {
    auto p = std::make_shared<VLObservedPattern>();
    initializeBasePattern(*p, d.dataForKey("BASE"), depth);
    // Uncertainties of y are kept since they weigh a refinement; older documents have none.
    std::vector<double> sigmas = uncertaintiesWithData(d.dataForKey("ESDS"));
    p->setPoints(pointsWithData(d.dataForKey("PNTS"), "The points of a measured pattern", &sigmas));
    if (!sigmas.empty())
        p->setMeasurementErrors(std::make_shared<const std::vector<double>>(std::move(sigmas)));
    velmora::readMeasuredSettings(*p, chunk(d));
    p->setBackgroundNodes(backgroundNodesWithData(d.dataForKey("BNOD")));
    p->setBackgroundProfile(pointsWithData(d.dataForKey("BPRO"), "The background of a measured pattern"));
    p->setPeakPositions(peakPositionsWithData(d.dataForKey("PEAK")));
    p->setNumPeakPositionsRequested(d.decodeIntForKey("#PKS", 10));
    p->setMinPeakSeparation(d.decodeIntForKey("SMIN", 10));
    p->setPeakPositionsThreshold(d.decodeDoubleForKey("PMIN", 0.15));
    p->setPhaseIDTolerance(d.decodeDoubleForKey("PIDT", 0.01));
    p->setShowLabels(d.decodeBoolForKey("*LBL"));
    p->setLabelDSpacing(d.decodeBoolForKey("DSP?"));
    p->setLabelTwoTheta(d.decodeBoolForKey("TTH?"));
    p->setLabelPhaseName(d.decodeBoolForKey("NAM?"));
    p->setLabelRelativeIntensity(d.decodeBoolForKey("INT?"));
    velmora::rebuildDerivedCurves(*p);
    return p;
}

VLPattern::Ptr VLDocumentImporter::crystalPatternWithDecoder(const TWDecoder& d, int depth) const {
    auto p = std::make_shared<VLCrystalPattern>();
    initializeBasePattern(*p, d.dataForKey("BASE"), depth);
    p->setCrystal(crystalWithData(d.dataForKey("CRYS")));
    velmora::readCrystalPatternSettings(*p, chunk(d));
    if (readingPlotSpecs_) p->profileForPlot(*readingPlotSpecs_, false);
    return p;
}

VLPattern::Ptr VLDocumentImporter::mixturePatternWithDecoder(const TWDecoder& d, int depth) const {
    auto p = std::make_shared<VLMixturePattern>();
    // Filling the mixture recomputes nothing.
    p->stopObservingChildren();
    p->stopObservingContent();
    initializeBasePattern(*p, d.dataForKey("BASE"), depth);
    velmora::readMixtureSettings(*p, chunk(d));
    p->startObservingContent();
    p->startObservingChildren();
    if (readingPlotSpecs_) p->profileForPlot(*readingPlotSpecs_, false);
    return p;
}

// ---- crystal ----------------------------------------------------------------------------------

std::shared_ptr<VLCrystal> VLDocumentImporter::crystalWithData(std::optional<Bytes> payload) const {
    if (!payload) return nullptr;
    const TWDecoder d = nestedContainer(*payload, "A crystal");
    auto x = std::make_shared<VLCrystal>();
    x->setVolume(d.decodeDoubleForKey("DVOL"));
    x->setSpaceGroupSymbol(VLCrystal::symbolTextFromOutside(d.decodeStringForKey("SPGR").value_or(""),
                                                            platform::format("\"%s\"", filename().c_str())));
    velmora::readCrystalSettings(*x, chunk(d));
    // Six doubles: the edges, then the angles.
    double cell[6];
    std::optional<Bytes> cellBytes = d.dataForKey("DCEL");
    if (!cellBytes || cellBytes->size() != sizeof cell) {
        VLFileImporter::writeToConsole("Invalid or missing unit cell data");
        return nullptr;
    }
    for (int i = 0; i < 6; ++i) cell[i] = velmora::loadLittleEndian<double>(cellBytes->data() + 8 * i);
    velmora::setCellAndMetric(*x, cell);
    velmora::readCrystalRecords(*x, d,
                                {[this](Bytes b) { return symmetryOperatorsWithData(b); },
                                 [this](Bytes b) { return sitesWithData(b); },
                                 [this](Bytes b) { return refsWithData(b); }});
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
        damagedDocument(
            platform::format("The sites of a crystal promise %u sites in %zu bytes", n, c.remaining()));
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
            damagedDocument(
                platform::format("A site promises %u atoms in %zu bytes", atomCount, c.remaining()));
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

VLPattern::Points VLDocumentImporter::pointsWithData(std::optional<Bytes> payload, const char* what,
                                                     std::vector<double>* perPoint) const {
    if (!payload) return nullptr;
    Cursor c(*payload, what);
    const std::size_t n = c.countOfRecords(c.get<std::uint32_t>(), 16);
    VLPattern::PointList points(n);
    for (platform::Point& p : points) p = c.point();
    velmora::sortReversedPoints(points, perPoint);
    return std::make_shared<const VLPattern::PointList>(std::move(points));
}

std::vector<double> VLDocumentImporter::uncertaintiesWithData(std::optional<Bytes> payload) const {
    if (!payload) return {};
    Cursor c(*payload, "The uncertainties of a measured pattern");
    std::vector<double> sigmas(c.countOfRecords(c.get<std::uint32_t>(), 8));
    for (double& s : sigmas) s = c.real();
    return sigmas;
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
