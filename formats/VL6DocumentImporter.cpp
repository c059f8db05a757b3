/*
 * Turns the bytes of a chunked file into a window layout, plot settings and a tree of patterns,
 * working down from the top-level chunks in importData. Keyed values are looked up through
 * TWDecoder and largely passed to shared velmora readers, while the packed blocks are read
 * strictly in sequence through Packed. Damage found at any depth is thrown as DamagedDocument and
 * unwinds to importData, which turns it into an alert and a false result. The plot settings have
 * to be read before the patterns, because crystal and mixture patterns are profiled with them as
 * they are built.
 */
#include "formats/VL6DocumentImporter.h"

#include "services/VLAppController.h"
#include "core/PlotCodes.h"
#include "core/TWSymmetryOperator.h"
#include "crystal/TWAnisotropicThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoid.h"
#include "crystal/VLCrystal.h"
#include "formats/ChunkedDocumentReading.h"
#include "formats/TWDataLoader.h"
#include "formats/VLDocumentImporter.h"
#include "pattern/VLBackgroundNode.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLMixturePattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "pattern/VLWindowState.h"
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

// Version 6 stores floats and colours of four floats.
DocumentChunk chunk(const TWDecoder& d) {
    return DocumentChunk(d, DocumentChunk::Precision::Single);
}

// The little-endian records of a packed block, read through the checked
// loader: a record cut short is damage.
class Packed {
public:
    Packed(Bytes data, const char* what) : loader_(data), what_(what) {}
    TWDataLoader& in() { return loader_; }
    std::uint64_t remaining() const { return loader_.bytesRemaining(); }
    // Raises the damage when some read since the last check ran past the end.
    void check() const {
        // A read past the end does not throw by itself: the loader notes it and this turns the
        // note into the exception. Values read since the previous check may be meaningless until
        // it has passed, so a count has to be checked before it sizes or steers anything.
        if (loader_.overrun()) damagedDocument(std::string(what_) + ": " + loader_.overrunMessage());
    }
    // A length byte of a text: 0 to 127.
    std::size_t textLength() {
        // The byte is taken as signed: 0x7F gives 127, while 0x80 gives -128 and is refused below.
        // The overrun check comes before the sign test, so that a missing byte is reported as a
        // cut record and not as a bad length.
        const auto n = static_cast<std::int8_t>(loader_.getByte());
        check();
        if (n < 0) damagedDocument(platform::format("%s: a text length of %d", what_, n));
        return static_cast<std::size_t>(n);
    }
    // An empty result after a passed check means that the bytes were there but gave no text. That
    // is not damage; sitesWithData then drops the occupant or uses an empty label.
    std::optional<std::string> text(std::size_t n) {
        std::optional<std::string> t = loader_.getStringWithLength(n);
        check();
        return t;
    }
    // Takes 16 bytes, x before y, without checking. The callers check once the whole record has
    // been read.
    platform::Point point() {
        const double x = loader_.getDouble();
        return {x, loader_.getDouble()};
    }

private:
    TWDataLoader loader_;
    // Held as a bare pointer, so the text must outlive this object; the callers pass string
    // literals.
    const char* what_;
};

// A float scalar widened; absent gives `def`.
double real(const TWDecoder& d, ChunkKey key, float def = 0.0f) {
    return static_cast<double>(d.decodeFloatForKey(key, def));
}

} // namespace

// ---- making ----------------------------------------------------------------------------------

VL6DocumentImporter::VL6DocumentImporter(platform::Bytes data) : VLFileImporter(std::move(data)) {
    setIsNativeFormat(false);
    fileLoader().setFlipBytes(false);
}

// ---- the whole file -------------------------------------------------------------------------------

bool VL6DocumentImporter::verifyFormatWithData(Bytes payload) {
    // Four bytes must be there before the number is loaded. A longer chunk is accepted and the
    // rest of it ignored.
    if (payload.size() < 4) damagedDocument("The file version is shorter than four bytes");
    const std::int32_t v = velmora::loadLittleEndian<std::int32_t>(payload.data());
    if (v == kFileVersion) return true;
    // Another version is not damage: the alert is shown here and false is returned instead of an
    // exception, so importData leaves without the damaged-document alert and damage_ stays empty.
    showErrorAlertWithMessage("Unexpected file format encountered",
                              platform::format("Sorry, this file was saved in a different file format (%d) than "
                                               "expected (%d).",
                                               v, kFileVersion));
    return false;
}

bool VL6DocumentImporter::importData() {
    // Cleared first, so that damage() does not go on reporting the failure of an earlier run.
    damage_.clear();
    VLAppController::writeToLog("Import data started...");
    const TWDecoder top(data());
    try {
        // Damage at the top level (a chunk running past the end of the file,
        // a cut header) loses the index: nothing of the file can be trusted.
        if (!top.isComplete())
            damagedDocument("a chunk of the file runs past its end, or the file is cut short");
        // Tested before any other chunk is interpreted, so that a file of another version gets the
        // version alert instead of failing later as damaged.
        if (std::optional<Bytes> v = top.dataForKey("FVER"))
            if (!verifyFormatWithData(*v)) return false;
        VLAppController::writeToLog("...Successfully read version data");
        std::shared_ptr<VLWindowState> winState;
        if (std::optional<Bytes> d = top.dataForKey("WINS")) {
            winState = windowStateWithData(*d);
            VLAppController::writeToLog("...Successfully read window state");
        }
        std::shared_ptr<VLPlotSpecs> plotSpecs;
        if (std::optional<Bytes> d = top.dataForKey("PLOT")) {
            plotSpecs = plotSpecsWithData(*d);
            VLAppController::writeToLog("...Successfully read plot data");
        }
        // Lends the settings to the pattern readers while the tree is built. Without a PLOT chunk
        // this is null, and crystal and mixture patterns are then left unprofiled.
        readingPlotSpecs_ = plotSpecs;
        // Stays unset when the file has no PATS chunk, which keeps that case apart from a chunk
        // holding an empty list.
        std::optional<VLPattern::PatternList> patterns;
        if (std::optional<Bytes> d = top.dataForKey("PATS")) {
            patterns = patternsWithData(*d);
            VLAppController::writeToLog("...Successfully read patterns");
        }
        readingPlotSpecs_.reset();
        // The setters wait until all three parts have been read. Calling one of them earlier would
        // leave half a document behind when a later part turns out to be damaged.
        setWinState(std::move(winState));
        setPlotSpecs(std::move(plotSpecs));
        setPatterns(std::move(patterns));
        return true;
    } catch (const DamagedDocument& e) {
        readingPlotSpecs_.reset();
        damage_ = e.what();
    }
    // Reached from the catch alone, since each path through the try block returns or throws.
    velmora::reportDamagedDocument(*this, damage_);
    return false;
}

// ---- window layout and settings ------------------------------------------------------------------------

std::shared_ptr<VLWindowState> VL6DocumentImporter::windowStateWithData(Bytes payload) const {
    const TWDecoder d = nestedContainer(payload, "The window layout");
    auto w = std::make_shared<VLWindowState>();
    velmora::readWindowLayout(*w, chunk(d));
    // Without the key the new state keeps the panes it was made with.
    if (auto panes = d.decodeArrayOfStringsForKey("VPAN")) w->setVisibleInspectorPanes(std::move(*panes));
    // Set after the shared layout read, so it holds whatever that read has put there.
    w->setUseVerticalReflexionsList(false);
    return w;
}

std::shared_ptr<VLPlotSpecs> VL6DocumentImporter::plotSpecsWithData(Bytes payload) const {
    const TWDecoder d = nestedContainer(payload, "The plot settings");
    auto p = std::make_shared<VLPlotSpecs>();

    velmora::readPlotAppearance(*p, chunk(d));
    // The single width of older files, in the units of the axis just read.
    const double fwhm = real(d, "FWHM");
    // Zero also covers an absent key. The widths with keys of their own are read after this, so a
    // positive one among them has the last word over the width derived here.
    if (fwhm > 0.0) velmora::setPeakWidthsFromSingleWidth(*p, fwhm);
    // Sets a value only when it is above zero. An absent key reads as 0 and a NaN fails the
    // comparison, so in both cases the settings keep what they already hold. The numbers set
    // without this helper pass on 0 when their key is absent.
    auto positive = [&](ChunkKey key, void (VLPlotSpecs::*set)(double)) {
        const double v = real(d, key);
        if (v > 0.0) (p.get()->*set)(v);
    };
    positive("FTTH", &VLPlotSpecs::setPeakWidthTTH);
    p->setMonochromatic(d.decodeBoolForKey("MON?"));
    p->setLambda(real(d, "LAM1"));
    p->setLambda2(real(d, "LAM2"));
    p->setLambdaRatio(real(d, "LAMR"));
    positive("FTEM", &VLPlotSpecs::setPeakWidthTEM);
    positive("eLAM", &VLPlotSpecs::setLambdaTEM);
    p->setDMin(real(d, "DMIN"));
    p->setRestrictNumRefs(d.decodeBoolForKey("MAX?"));
    // Negative values become 0 before the cast; -1 would otherwise turn into the largest unsigned
    // number and lift the limit altogether.
    p->setMaxNumRefs(static_cast<unsigned>(std::max(0, d.decodeIntForKey("MAXR"))));
    const std::int32_t points = d.decodeIntForKey("NPTS");
    // A count out of range is not treated as damage: it is logged and replaced by the largest
    // grid. Negative counts go the same way, so -1 gives kMaxProfilePoints and not 0.
    if (points < 0 || static_cast<unsigned>(points) > kMaxProfilePoints) {
        VLAppController::writeErrorToLog(platform::format(
            "The document asks for a profile grid of %d points; %u are used", points, kMaxProfilePoints));
        p->setNumProfilePoints(kMaxProfilePoints);
    } else {
        p->setNumProfilePoints(static_cast<unsigned>(points));
    }
    positive("TEDX", &VLPlotSpecs::setThetaEDX);
    positive("FEDX", &VLPlotSpecs::setPeakWidthEDX);
    p->setThetaTOF(real(d, "TTOF"));
    p->setDistanceTOF(real(d, "DTOF"));
    positive("RTOF", &VLPlotSpecs::setResolutionTOF);
    p->setEta(real(d, "PETA"));
    p->setHideOverlappingLabels(d.decodeBoolForKey("!OVL"));
    return p;
}

// ---- patterns -----------------------------------------------------------------------------------

VLPattern::PatternList VL6DocumentImporter::patternsWithData(Bytes payload, int depth) const {
    // The top list has depth 0 and each list of children one more, so depth 32 is still read and
    // 33 is refused. This bounds the recursion, which the file could otherwise drive until the
    // stack runs out.
    if (depth > kMaxPatternDepth)
        damagedDocument(platform::format("Patterns are nested more than %d levels deep", kMaxPatternDepth));
    VLPattern::PatternList patterns;
    const std::optional<std::vector<platform::Bytes>> blocks = VLFileImporter::splitData(payload);
    if (!blocks) {
        // An empty payload is a valid list without patterns. Bytes that do not yield even one
        // block are damage.
        if (!payload.empty()) damagedDocument("A pattern list does not begin with a whole block");
        return patterns;
    }
    // The blocks must fill the list exactly: a length that runs past it ends the split early.
    std::size_t covered = 0;
    // Each block has a four-byte length in front of it, hence the 4. Blocks of 10 and 20 bytes
    // cover 14 + 24 = 38 bytes, so a list of 40 bytes has two left over and is refused.
    for (const platform::Bytes& b : *blocks) covered += 4 + b.size();
    if (covered != payload.size())
        damagedDocument(platform::format("A pattern list of %zu bytes has a block that runs past its end",
                                         payload.size()));
    for (const platform::Bytes& block : *blocks)
        if (VLPattern::Ptr p = patternWithData(block, depth)) patterns.push_back(std::move(p));
    return patterns;
}

VLPattern::Ptr VL6DocumentImporter::patternWithData(Bytes block, int depth) const {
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
    // Null tells patternsWithData to leave this pattern out and go on with the next; any children
    // it holds go unread with it.
    return nullptr;
}

void VL6DocumentImporter::initializeBasePattern(VLPattern& p, Bytes payload, int depth) const {
    const TWDecoder d = nestedContainer(payload, "The settings of a pattern");
    // The recursion descends here: the shared reader hands back the bytes of the child list, and
    // patternsWithData reads them one level deeper, coming back to this method for each child that
    // has a BASE chunk.
    velmora::readPatternSettings(p, chunk(d),
                                 [&](Bytes children) { return patternsWithData(children, depth + 1); });
}

VLPattern::Ptr VL6DocumentImporter::observedPatternWithDecoder(const TWDecoder& d, int depth) const {
    auto p = std::make_shared<VLObservedPattern>();
    if (std::optional<Bytes> base = d.dataForKey("BASE")) initializeBasePattern(*p, *base, depth);
    if (std::optional<Bytes> points = d.dataForKey("PNTS")) p->setPoints(pointsWithData(*points));
    velmora::readMeasuredSettings(*p, chunk(d));
    if (std::optional<Bytes> nodes = d.dataForKey("BNOD")) p->setBackgroundNodes(backgroundNodesWithData(*nodes));
    // Comes last, once points, measured settings and background nodes are in place; curves rebuilt
    // earlier would not reflect what is set afterwards.
    velmora::rebuildDerivedCurves(*p);
    return p;
}

VLPattern::Ptr VL6DocumentImporter::mixturePatternWithDecoder(const TWDecoder& d, int depth) const {
    auto p = std::make_shared<VLMixturePattern>();
    // Filling the mixture recomputes nothing.
    p->stopObservingChildren();
    // Both kinds of observing must be off before the base settings bring in the children, and stay
    // off until the mixture's own settings have been read.
    p->stopObservingContent();
    if (std::optional<Bytes> base = d.dataForKey("BASE")) initializeBasePattern(*p, *base, depth);
    velmora::readMixtureSettings(*p, chunk(d));
    p->startObservingContent();
    p->startObservingChildren();
    // The children were built, and where possible profiled, while the base settings were read, so
    // the mixture is profiled after its parts and just once.
    if (readingPlotSpecs_) p->profileForPlot(*readingPlotSpecs_, false);
    return p;
}

VLPattern::Ptr VL6DocumentImporter::crystalPatternWithDecoder(const TWDecoder& d, int depth) const {
    auto p = std::make_shared<VLCrystalPattern>();
    if (std::optional<Bytes> base = d.dataForKey("BASE")) initializeBasePattern(*p, *base, depth);
    if (std::optional<Bytes> crystal = d.dataForKey("CRYS")) p->setCrystal(crystalWithData(*crystal));
    velmora::readCrystalPatternSettings(*p, chunk(d));
    // The crystal is tested too, because crystalWithData returns null when the cell is unusable.
    // The pattern itself is kept in that case, without a profile.
    if (readingPlotSpecs_ && p->crystal()) p->profileForPlot(*readingPlotSpecs_, false);
    return p;
}

// ---- crystal ----------------------------------------------------------------------------------

std::shared_ptr<VLCrystal> VL6DocumentImporter::crystalWithData(Bytes payload) const {
    const TWDecoder d = nestedContainer(payload, "A crystal");
    std::optional<Bytes> cell = d.dataForKey("DCEL");
    // Six floats of four bytes make 24. A shorter cell costs the crystal but not the file, and the
    // test keeps the loads below inside the chunk; bytes beyond 24 are ignored.
    if (!cell || cell->size() < 24) {
        VLFileImporter::writeToConsole("Invalid or missing unit cell data");
        return nullptr;
    }
    auto x = std::make_shared<VLCrystal>();
    x->setVolume(real(d, "DVOL"));
    if (auto symbol = d.decodeStringForKey("SPGR"))
        x->setSpaceGroupSymbol(
            VLCrystal::symbolTextFromOutside(*symbol, platform::format("\"%s\"", filename().c_str())));
    velmora::readCrystalSettings(*x, chunk(d));
    // Six floats: the edges, then the angles.
    double edges[6];
    // Value i starts at byte 4 * i, so i = 3 loads bytes 12 to 15, the first of the angles.
    for (int i = 0; i < 6; ++i) edges[i] = velmora::loadLittleEndian<float>(cell->data() + 4 * i);
    velmora::setCellAndMetric(*x, edges);
    // The shared reader is given this version's own decoders for the packed blocks. Damage they
    // throw passes through it up to importData.
    velmora::readCrystalRecords(*x, d,
                                {[this](Bytes b) { return symmetryOperatorsWithData(b); },
                                 [this](Bytes b) { return sitesWithData(b); },
                                 [this](Bytes b) { return refsWithData(b); }});
    return x;
}

std::vector<std::shared_ptr<TWSymmetryOperator>> VL6DocumentImporter::symmetryOperatorsWithData(Bytes payload) const {
    Packed c(payload, "The symmetry operators of a crystal");
    const std::size_t n = c.in().getByte();
    c.check();
    // An operator takes 60 bytes, so a count of 4 needs 240 bytes after the count byte. More bytes
    // than needed are accepted and left unread.
    if (n * 60 > c.remaining())
        damagedDocument(platform::format("A crystal promises %zu operators in %llu bytes", n,
                                         static_cast<unsigned long long>(c.remaining())));
    std::vector<std::shared_ptr<TWSymmetryOperator>> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const IntMatrixRec rot = c.in().getIntMatrixRec();
        const VectorRec trans = c.in().getVectorRec();
        // Checked before the operation is judged, so that a cut record counts as damage and not as
        // an invalid operator.
        c.check();
        std::string why;
        // An invalid operator is dropped with a note on the console and the others are kept. Its
        // bytes have already been consumed, so the next record still starts in the right place.
        if (!isValidSymmetryOperation(rot, trans, &why)) {
            VLFileImporter::writeToConsole("A stored symmetry operator is left out: it " + why);
            continue;
        }
        out.push_back(std::make_shared<TWSymmetryOperator>(rot, trans));
    }
    return out;
}

std::vector<std::shared_ptr<VLSite>> VL6DocumentImporter::sitesWithData(Bytes payload) const {
    Packed c(payload, "The sites of a crystal");
    TWDataLoader& in = c.in();
    const std::uint32_t n = in.getFourBytes();
    c.check();
    // The smallest site record: no occupants, no label, no atoms, no ellipsoid.
    constexpr std::uint64_t kSmallestSite = 1 + 1 + 1 + 12 + 4 + 1 + 1;
    // The constant adds up to 21 bytes, so 10 sites need at least 210. It is 64 bits wide, which
    // keeps the product from wrapping, and passing the test ties the reserve below to the size of
    // the payload.
    if (n * kSmallestSite > c.remaining())
        damagedDocument(platform::format("A crystal promises %u sites in %llu bytes", n,
                                         static_cast<unsigned long long>(c.remaining())));
    std::vector<std::shared_ptr<VLSite>> sites;
    sites.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        // A count with the top bit set means no occupants.
        const auto occupantCount = static_cast<std::int8_t>(in.getByte());
        VLSite::OccupantList occupants;
        for (int k = 0; k < occupantCount; ++k) {
            std::optional<std::string> symbol = c.text(c.textLength());
            const double occupancy = in.getFloat();
            c.check();
            // An occupant without a readable symbol is left out only after its occupancy has been
            // read; skipping it sooner would put the following reads out of step.
            if (symbol) occupants.push_back(std::make_shared<VLSiteOccupant>(std::move(*symbol), occupancy));
        }
        const bool lock = in.getBoolean();
        std::optional<std::string> label = c.text(c.textLength());
        // Each declarator is evaluated in turn, so the reads happen in the order x, y, z. Written
        // as arguments of one call, their order would not be fixed.
        const double x = in.getFloat(), y = in.getFloat(), z = in.getFloat();
        const std::uint32_t atomCount = in.getFourBytes();
        c.check();
        // The 64-bit factor matters: in 32 bits a count of 1073741824 times 12 would wrap to 0 and
        // pass the test.
        if (atomCount * std::uint64_t{12} > c.remaining())
            damagedDocument(platform::format("A site promises %u atoms in %llu bytes", atomCount,
                                             static_cast<unsigned long long>(c.remaining())));
        std::vector<VLAtom> atoms = velmora::floatAtoms(in, atomCount);
        auto site = std::make_shared<VLSite>(x, y, z, label.value_or(""), std::move(occupants));
        site->setLockOccupancyTotal(lock);
        site->setAtoms(std::move(atoms));
        site->include = in.getBoolean();
        // One flag says whether an ellipsoid follows; then come the isotropic value and a second
        // flag, which says whether a tensor follows too. Both branches check before they build
        // anything from these reads.
        if (in.getBoolean()) {
            const double uIso = in.getFloat();
            if (in.getBoolean()) {
                const MatrixRec beta = in.getMatrixRec();
                c.check();
                auto e = std::make_shared<TWAnisotropicThermalEllipsoid>();
                e->setUIso(uIso);
                e->setBAni(beta);
                site->setThermalEllipsoid(std::move(e));
            } else {
                c.check();
                site->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(uIso));
            }
        }
        // Covers the site without an ellipsoid, whose two flags have not been checked by either
        // branch above.
        c.check();
        sites.push_back(std::move(site));
    }
    return sites;
}

std::vector<VLReflexion> VL6DocumentImporter::refsWithData(Bytes payload) const {
    Packed c(payload, "The reflexions of a crystal");
    TWDataLoader& in = c.in();
    const std::uint32_t n = in.getFourBytes();
    c.check();
    // A record is fourteen four-byte fields, 56 bytes in all. The test has to precede the vector
    // below, which creates all n elements at once.
    if (n * std::uint64_t{56} > c.remaining())
        damagedDocument(platform::format("A crystal promises %u reflexions in %llu bytes", n,
                                         static_cast<unsigned long long>(c.remaining())));
    std::vector<VLReflexion> refs(n);
    for (VLReflexion& r : refs) {
        r.h = in.getInt();
        r.k = in.getInt();
        r.l = in.getInt();
        r.multiplicity = in.getInt();
        // Without this read the spacing and the fields after it would be taken four bytes too
        // early.
        in.getFourBytes(); // not used; read so that a short record is noticed
        r.dSpacing = in.getFloat();
        r.twoTheta = in.getFloat();
        r.intensity = in.getFloat();
        // A NaN would spread through any sum it enters, so it becomes 0. The other numbers are
        // kept as stored.
        if (std::isnan(r.intensity)) r.intensity = 0.0;
        r.relativeIntensity = in.getFloat();
        r.phaseAngle = in.getFloat();
        r.fReal = in.getFloat();
        r.fImag = in.getFloat();
        r.lorentzPol = in.getFloat();
        r.halfWidth = in.getFloat();
        c.check();
    }
    return refs;
}

// ---- point and node lists ----------------------------------------------------------------------

VLPattern::Points VL6DocumentImporter::pointsWithData(Bytes payload) const {
    Packed c(payload, "The points of a measured pattern");
    const std::uint32_t count = c.in().getFourBytes();
    c.check();
    VLPattern::PointList points;
    // The count is not trusted for the allocation: a count of 1000000 with 160 bytes left reserves
    // room for 10 points.
    points.reserve(std::min<std::uint64_t>(count, c.remaining() / 16));
    // Records while the count lasts and bytes remain; a record cut short is damage.
    for (std::uint32_t i = 0; i < count && c.remaining() > 0; ++i) {
        // With a count of 5, 48 remaining bytes give three points and a normal end, while 50 bytes
        // start a fourth record that fails the check.
        points.push_back(c.point());
        c.check();
    }
    // Must happen here, since the list is shared as const from the next line on.
    velmora::sortReversedPoints(points);
    return std::make_shared<const VLPattern::PointList>(std::move(points));
}

std::shared_ptr<const std::vector<std::shared_ptr<VLBackgroundNode>>>
VL6DocumentImporter::backgroundNodesWithData(Bytes payload) const {
    Packed c(payload, "The background nodes of a measured pattern");
    const std::uint32_t count = c.in().getFourBytes();
    c.check();
    // A count of 0 gives null, which the caller passes on to the pattern. A higher count with no
    // bytes behind it gives an empty list instead.
    if (count == 0) return nullptr;
    std::vector<std::shared_ptr<VLBackgroundNode>> nodes;
    // A node is three points of 16 bytes, hence 48; as with the points, the bytes present limit
    // the reservation.
    nodes.reserve(std::min<std::uint64_t>(count, c.remaining() / 48));
    for (std::uint32_t i = 0; i < count && c.remaining() > 0; ++i) {
        auto node = std::make_shared<VLBackgroundNode>();
        // The order of these three calls is the order in the file: anchor, left handle, right
        // handle. Rearranging them would swap the points, and no check would notice.
        node->setAnchor({c.point(), false});
        node->setLeftHandle({c.point(), false});
        node->setRightHandle({c.point(), false});
        c.check();
        nodes.push_back(std::move(node));
    }
    return std::make_shared<const std::vector<std::shared_ptr<VLBackgroundNode>>>(std::move(nodes));
}
