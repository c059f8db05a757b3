// Writers of the two older document formats, for the tests only: nothing in
// the application writes them. They lay out the bytes field by field, so that
// the readers are tested against the formats' layouts and not against
// themselves: version 6 as little-endian chunks (through the chunk writer),
// version 5 as the big-endian tagged stream.
#pragma once

#include "crystal/TWAnisotropicThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoid.h"
#include "crystal/VLCrystal.h"
#include "formats/TWFileExporter.h"
#include "pattern/VLBackgroundNode.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLMixturePattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "pattern/VLWindowState.h"
#include "platform/Value.h"

#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

// ============================== version 6 ==============================

struct Version6Writer {
    // The export calls do not name a container, so the exporter itself keeps track of the open
    // one. Each newContainer needs its addContainerToParent after the last field, inner containers
    // before outer ones, or fields land in the wrong chunk.
    TWFileExporter w;

    // An unset colour leaves its key out altogether; no substitute colour is written.
    void legacyColor(const std::optional<platform::Color>& c, TWFileExporter::Key key) {
        if (c) w.legacyExportColor(c, key);
    }
    // Stores a code in a single char, so only values that fit in one come back unchanged.
    void code(int v, TWFileExporter::Key key) { w.exportChar(static_cast<char>(v), key); }
    // Values are stored in single precision. A test that compares exactly needs values a float can
    // hold: 0.125 comes back the same, 0.1 does not.
    void real(double v, TWFileExporter::Key key) { w.exportFloat(static_cast<float>(v), key); }
    // A string inside a record without keys: one length byte, then the text. The length counts
    // bytes, not letters, so "Fe\xCE\xB1" has length 4, and a text must not exceed 255 bytes.
    void text(const std::string& s) {
        w.exportUInt8(static_cast<std::uint8_t>(s.size()));
        w.exportString(s);
    }

    void windowState(const VLWindowState& s) {
        auto c = w.newContainer(TWFileExporter::Key("WINS"));
        w.exportBool(s.showSidebar(), "*PAT");
        w.exportBool(s.showInspector(), "*PRM");
        w.exportBool(s.showReflexionsList(), "*REF");
        real(s.patternsListWidth(), "PATW");
        real(s.reflexionsListRelativeHeight(), "REFH");
        w.exportCGRect(s.windowFrame(), "RECT");
        w.exportInt(s.inspectorTabChoice(), "ITab");
        w.exportArrayOfStrings(s.visibleInspectorPanes(), "VPAN");
        w.addContainerToParent(c);
    }

    // A key has meaning only within its own chunk. Here "XLBL" is the x axis label and "LMIN" the
    // lower x limit, while in a pattern block the same keys hold a label threshold; "*LOU" is the
    // loupe here and the label outline in BASE.
    void plotSpecs(const VLPlotSpecs& p) {
        auto c = w.newContainer(TWFileExporter::Key("PLOT"));
        w.exportString(p.xAxisLabel(), "XLBL");
        w.exportString(p.xAxisUnits(), "XUni");
        w.exportString(p.yAxisLabel(), "YLBL");
        w.exportString(p.plotTitle(), "TITL");
        w.legacyExportColor(p.gridColor(), "GRCL");
        w.legacyExportColor(p.rulerColor(), "RUCL");
        w.legacyExportColor(p.graphBackgroundColor(), "GBCL");
        w.exportBool(p.showPeakTips(), "*TIP");
        w.exportBool(p.showCursor(), "*CUR");
        w.exportBool(p.showRuler(), "*RUL");
        w.exportBool(p.showLoupe(), "*LOU");
        w.exportBool(p.showGrid(), "*GRD");
        w.exportBool(p.showLegend(), "*LGD");
        w.exportBool(p.showPlotTitle(), "*TIT");
        w.exportBool(p.showGraphBackground(), "*GBk");
        w.exportBool(p.logarithmicYAxis(), "LOG?");
        w.exportBool(p.filmMode(), "FLM?");
        code(p.filmType(), "FLM#");
        real(p.filmGamma(), "FLMG");
        code(p.simulationType(), "SIM#");
        code(p.profileType(), "PRO#");
        code(p.axisType(), "AXS#");
        real(p.xCursor(), "XCUR");
        w.exportPoint(p.rulerMinPos(), "RMIN");
        w.exportPoint(p.rulerMaxPos(), "RMAX");
        w.exportPoint(p.loupePos(), "LUPt");
        real(p.loupeMagnification(), "LUMg");
        w.exportSize(p.loupeSize(), "LUSz");
        real(p.xMin(), "XMIN");
        real(p.xMax(), "XMAX");
        real(p.yMin(), "YMIN");
        real(p.yMax(), "YMAX");
        real(p.xMinLimit(), "LMIN");
        real(p.xMaxLimit(), "LMAX");
        real(p.peakWidthTTH(), "FTTH");
        w.exportBool(p.monochromatic(), "MON?");
        real(p.lambda(), "LAM1");
        real(p.lambda2(), "LAM2");
        real(p.lambdaRatio(), "LAMR");
        real(p.peakWidthTEM(), "FTEM");
        real(p.lambdaTEM(), "eLAM");
        real(p.dMin(), "DMIN");
        w.exportBool(p.restrictNumRefs(), "MAX?");
        w.exportInt(static_cast<std::int32_t>(p.maxNumRefs()), "MAXR");
        w.exportInt(static_cast<std::int32_t>(p.numProfilePoints()), "NPTS");
        real(p.thetaEDX(), "TEDX");
        real(p.peakWidthEDX(), "FEDX");
        real(p.thetaTOF(), "TTOF");
        real(p.distanceTOF(), "DTOF");
        real(p.resolutionTOF(), "RTOF");
        real(p.eta(), "PETA");
        w.exportBool(p.hideOverlappingLabels(), "!OVL");
        w.addContainerToParent(c);
    }

    // The fields that all pattern classes share, in a chunk of their own inside the pattern's
    // block. pattern() writes the type before it and the fields of the class after it.
    void base(const VLPattern& p) {
        auto c = w.newContainer(TWFileExporter::Key("BASE"));
        w.exportBool(p.isContainer(), "CON?");
        w.exportBool(p.isCrystal(), "CRY?");
        w.exportString(p.title(), "TITL");
        w.exportBool(p.selected(), "SEL?");
        w.exportBool(p.visible(), "VIS?");
        legacyColor(p.color(), "COLR");
        code(p.lineStyle(), "LIN#");
        code(p.markerStyle(), "MRK#");
        real(p.lineWidth(), "LNSZ");
        real(p.markerSize(), "MKSZ");
        w.exportBool(p.useShadow(), "SHD?");
        w.exportBool(p.fillFromZero(), "FLL?");
        real(p.opacity(), "OPAC");
        code(p.labelAlignment(), "LBA#");
        w.legacyExportColor(p.labelColor(), "LBCL");
        w.exportBool(p.rotateLabels(), "ROL?");
        w.exportBool(p.showLabelArrowhead(), "*LAH");
        w.exportBool(p.showLabelOutline(), "*LOU");
        w.exportBool(p.showLabelFrame(), "*LFR");
        w.exportBool(p.showLabelShadow(), "*LSH");
        real(p.xOffset(), "XOFF");
        real(p.yOffset(), "YOFF");
        real(p.mixtureFraction(), "XMIX");
        // Offsets, mixture fraction and scale are stored as they are; the version 5 writer divides
        // the y offset and the relative scale by 1000.
        real(p.relativeScale(), "RELS");
        // Children go through patternList() and pattern() back to this method, so nesting may be
        // of any depth. A pattern without children has no CHLD chunk.
        if (!p.children().empty()) patternList(p.children(), "CHLD");
        w.addContainerToParent(c);
    }

    // Opens no chunk: the flags join whatever container is open, which is the pattern's block for
    // mixtures and crystals. Observed patterns do not store them.
    void labels(const VLPattern& p) {
        w.exportBool(p.labelHKL(), "HKL?");
        w.exportBool(p.labelDSpacing(), "DSP?");
        w.exportBool(p.labelTwoTheta(), "TTH?");
        w.exportBool(p.labelPhaseName(), "NAM?");
        w.exportBool(p.labelRelativeIntensity(), "INT?");
    }

    void crystal(const VLCrystal& x) {
        auto c = w.newContainer(TWFileExporter::Key("CRYS"));
        real(x.volume(), "DVOL");
        w.exportString(x.spaceGroupSymbol(), "SPGR");
        // Empty notes leave the key out, so a reader has to manage without it.
        if (!x.notes().empty()) w.exportString(x.notes(), "NOTE");
        code(x.ltyp(), "LTYP");
        w.exportVector(x.originShift(), "OSHF");
        code(x.originChoice(), "ORG#");
        w.exportBool(x.hasEllipsoids(), "ELL?");
        real(x.maxIntensity(), "IMAX");
        real(x.particleSize(), "SIZE");
        real(x.strain(), "STRN");
        w.exportBool(x.isCentrosymmetric(), "CEN?");
        // The next two keys differ only in their last character: "POC#" is the integer type,
        // "POC?" the flag that turns the orientation on.
        w.exportInt(x.preferredOrientationType(), "POC#");
        w.exportBool(x.usePreferredOrientation(), "POC?");
        w.exportVector(x.preferredOrientationVector(), "POVe");
        w.exportInt(x.preferredOrientationVectorType(), "POV#");
        real(x.preferredOrientationAmount(), "POAm");
        auto cell = w.newContainer(TWFileExporter::Key("DCEL"));
        // The six cell values carry no keys, so their order alone tells them apart.
        for (double v : {x.a(), x.b(), x.c(), x.alpha(), x.beta(), x.gamma()}) w.exportFloat(static_cast<float>(v));
        w.addContainerToParent(cell);
        auto geps = w.newContainer(TWFileExporter::Key("GEPS"));
        // The number of operations has one byte, so at most 255 can be stored; sites and
        // reflexions have 32-bit counts.
        w.exportUInt8(static_cast<std::uint8_t>(x.geps().size()));
        for (const auto& op : x.geps()) {
            w.exportIntMatrix(op->rot());
            w.exportVector(op->trans());
        }
        w.addContainerToParent(geps);
        auto sites = w.newContainer(TWFileExporter::Key("AUNI"));
        w.exportUInt32(static_cast<std::uint32_t>(x.sites().size()));
        for (const auto& s : x.sites()) site(*s);
        w.addContainerToParent(sites);
        auto refs = w.newContainer(TWFileExporter::Key("REFS"));
        w.exportUInt32(static_cast<std::uint32_t>(x.refs().size()));
        // Each reflexion is a record of fourteen values without keys: five integers, then nine
        // floats.
        for (const VLReflexion& r : x.refs()) {
            for (std::int32_t v : {r.h, r.k, r.l, r.multiplicity}) w.exportInt(v);
            // The slot must be filled all the same, or every float after it would be read one
            // place too early.
            w.exportInt(-1); // not used
            for (double v : {r.dSpacing, r.twoTheta, r.intensity, r.relativeIntensity, r.phaseAngle, r.fReal, r.fImag,
                             r.lorentzPol, r.halfWidth})
                w.exportFloat(static_cast<float>(v));
        }
        w.addContainerToParent(refs);
        w.addContainerToParent(c);
    }

    // A site has no keys and no overall length. Its size depends on the counts and flags within
    // it, so one field added, dropped or moved would shift the rest of this site and all sites
    // after it.
    void site(const VLSite& s) {
        w.exportUInt8(static_cast<std::uint8_t>(s.occupants().size()));
        for (const auto& o : s.occupants()) {
            text(o->symbol());
            w.exportFloat(static_cast<float>(o->occupancy()));
        }
        w.exportBool(s.lockOccupancyTotal());
        text(s.label());
        for (double v : {s.x, s.y, s.z}) w.exportFloat(static_cast<float>(v));
        w.exportUInt32(static_cast<std::uint32_t>(s.atoms().size()));
        for (const VLAtom& a : s.atoms())
            for (double v : {a.x, a.y, a.z}) w.exportFloat(static_cast<float>(v));
        w.exportBool(s.include);
        const TWThermalEllipsoid* e = s.thermalEllipsoid().get();
        // This flag ends the record when there is no ellipsoid. Otherwise uIso follows, then a
        // second flag, and the matrix only if that one is set, so an anisotropic ellipsoid stores
        // both its uIso and its matrix.
        w.exportBool(e != nullptr);
        if (!e) return;
        w.exportFloat(static_cast<float>(e->uIso()));
        const auto* beta = dynamic_cast<const TWAnisotropicThermalEllipsoid*>(e);
        w.exportBool(beta != nullptr);
        if (beta) w.exportMatrix(beta->bAni());
    }

    void pattern(const VLPattern& p) {
        // The block has no key; what kind of pattern it holds is told by the "TYPE" string inside.
        // A pattern of none of the three classes tried below would leave an empty block.
        auto block = w.newContainer(std::nullopt);
        if (auto* obs = dynamic_cast<const VLObservedPattern*>(&p)) {
            w.exportString("Obs", "TYPE");
            base(p);
            // Without points the whole PNTS chunk is missing, whereas BNOD further down is written
            // in every case, with a count of 0 when there are no nodes.
            if (obs->points()) {
                auto c = w.newContainer(TWFileExporter::Key("PNTS"));
                w.exportUInt32(static_cast<std::uint32_t>(obs->points()->size()));
                for (const platform::Point& q : *obs->points()) w.exportPoint(q);
                w.addContainerToParent(c);
            }
            w.exportBool(obs->autoSetYScale(), "ASYS");
            w.exportBool(obs->smoothData(), "SMTH");
            w.exportInt(static_cast<std::int32_t>(obs->smoothingRadius()), "SMRD");
            w.exportBool(obs->stripBackground(), "RMBK");
            auto c = w.newContainer(TWFileExporter::Key("BNOD"));
            const auto nodes = obs->backgroundNodes();
            w.exportUInt32(nodes ? static_cast<std::uint32_t>(nodes->size()) : 0u);
            if (nodes)
                for (const auto& n : *nodes) {
                    // Each node takes three points in fixed order: the anchor, the left handle,
                    // the right handle. The count above is of nodes, not of points.
                    w.exportPoint(n->anchor().point);
                    w.exportPoint(n->leftHandle().point);
                    w.exportPoint(n->rightHandle().point);
                }
            w.addContainerToParent(c);
            w.legacyExportColor(obs->backgroundColor(), "BKCL");
            code(obs->backgroundLineStyle(), "BKL#");
            real(obs->backgroundLineWidth(), "BKLW");
            w.exportBool(obs->useBackgroundShadow(), "*BkS");
        } else if (auto* mix = dynamic_cast<const VLMixturePattern*>(&p)) {
            w.exportString("Mix", "TYPE");
            base(p);
            w.exportBool(mix->lockMixtureTotal(), "=TOT");
            w.exportBool(mix->isExpanded(), "EXP?");
            w.exportBool(mix->showLabels(), "*LBL");
            real(mix->labelThreshold(), "XLBL");
            labels(p);
        } else if (auto* sim = dynamic_cast<const VLCrystalPattern*>(&p)) {
            w.exportString("Sim", "TYPE");
            base(p);
            // A simulated pattern may lack its crystal; the CRYS chunk is then left out and the
            // display settings still follow.
            if (sim->crystal()) crystal(*sim->crystal());
            w.exportBool(sim->showOverlay(), "*OVL");
            w.legacyExportColor(sim->overlayColor(), "OVCL");
            code(sim->overlayStyle(), "OVL#");
            real(sim->overlayWidth(), "OVLW");
            w.exportBool(sim->showLabels(), "*LBL");
            real(sim->labelThreshold(), "LMIN");
            labels(p);
        }
        w.addContainerToParent(block);
    }

    // Serves both the document's own list and the children of a pattern. No count is stored, so a
    // reader finds the patterns by walking the blocks in the chunk.
    void patternList(const VLPattern::PatternList& patterns, TWFileExporter::Key key) {
        auto c = w.newContainer(key);
        for (const auto& p : patterns) pattern(*p);
        w.addContainerToParent(c);
    }
};

// A whole version-6 document; parts that are null are left out.
inline platform::Bytes version6Document(const VLWindowState* window, const VLPlotSpecs* plot,
                                        const VLPattern::PatternList& patterns,
                                        std::optional<std::int32_t> version = 6) {
    Version6Writer v;
    // Passing nullopt makes a document without a version, and another number makes one that claims
    // a different version; the layout stays the same in both cases.
    if (version) v.w.exportInt(*version, "FVER");
    if (window) v.windowState(*window);
    if (plot) v.plotSpecs(*plot);
    // Written even for an empty list, unlike the window and plot chunks.
    v.patternList(patterns, "PATS");
    return v.w.takeData();
}

// ============================== version 5 ==============================

// The big-endian tagged stream: tags, entries of a 32-bit length and their
// fields, sections that end with a bare end mark.
class Version5Stream {
public:
    platform::Bytes bytes;

    // The array reference accepts only arrays of five chars, so a literal tag of the wrong length
    // does not compile. The closing zero is not written.
    void tag(const char (&t)[5]) { bytes.insert(bytes.end(), t, t + 4); }
    void u8(std::uint8_t v) { bytes.push_back(v); }
    // Shifting puts the high byte first whatever the host's byte order: 0x1234 becomes 12 34. The
    // wider writers below build on this one.
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v >> 8));
        u8(static_cast<std::uint8_t>(v));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v >> 16));
        u16(static_cast<std::uint16_t>(v));
    }
    // Narrows to single precision and writes the bit pattern, so 1.0 becomes 3F 80 00 00.
    void f32(double v) { u32(std::bit_cast<std::uint32_t>(static_cast<float>(v))); }
    // Three 16-bit channels without alpha. Components must lie in 0 to 1; adding 0.5 rounds to the
    // nearest step, so 0.5 gives 32768 and 1.0 gives 65535.
    void color(const platform::Color& c) {
        for (double v : {c.red, c.green, c.blue}) u16(static_cast<std::uint16_t>(v * 65535.0 + 0.5));
    }
    // UTF-16 big-endian of UTF-8 text of the basic plane.
    void wide(const std::string& s) {
        // Writes neither length nor end mark, so the text must close its entry, whose length then
        // bounds it.
        for (std::size_t i = 0; i < s.size();) {
            const auto c = static_cast<unsigned char>(s[i]);
            // The lead byte tells how many bytes the character takes, and the mask below strips
            // its marker bits. For CE B1 that is two bytes: 0x0E shifted by six, joined with 0x31,
            // is 0x3B1, written as 03 B1.
            const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
            unsigned v = n == 1 ? c : n == 2 ? c & 0x1Fu : c & 0x0Fu;
            // The second condition keeps a sequence cut off at the end of the string from being
            // read past it.
            for (int k = 1; k < n && i + static_cast<std::size_t>(k) < s.size(); ++k)
                v = v << 6 | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3Fu);
            u16(static_cast<std::uint16_t>(v));
            i += static_cast<std::size_t>(n);
        }
    }
    // An entry whose fields `body` writes; its length is filled in after.
    void entry(const char (&t)[5], const std::function<void()>& body) {
        tag(t);
        // Keeps an offset, not a pointer, because the body makes the vector grow and may move its
        // storage. Being local, it also lets entries nest.
        const std::size_t at = bytes.size();
        u32(0);
        body();
        // The four bytes of the length itself are taken off and the tag lies before the offset, so
        // only the body counts: a single f32 gives a length of 4.
        patch(at, bytes.size() - at - 4);
    }
    // A section: an entry that ends with its bare end mark (inside its length).
    void section(const char (&t)[5], const char (&end)[5], const std::function<void()>& body) {
        // An empty section has length 4, for its end mark. One that holds a single one-byte entry
        // has 4 + 4 + 1 + 4 = 13.
        entry(t, [&] {
            body();
            tag(end);
        });
    }
    void patch(std::size_t at, std::size_t length) {
        // Takes the top byte first, with shifts of 24, 16, 8 and 0, to match u32(). It overwrites
        // four bytes that must already be there.
        for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    }
};

// A pattern as the version-5 stream stores it: the pattern and its legacy style codes.
struct Version5Pattern {
    // Must be set, as the writer dereferences it without a check.
    std::shared_ptr<VLPattern> pattern;
    // The two codes are written as given and are not derived from the pattern's own line and
    // marker styles, so a test can pair any codes with any pattern.
    int plotStyle = 4;
    int lineStyle = 0;
};

// What version5Document() writes, including settings that no pattern or plot object holds. Left at
// its defaults it gives a document of the version, a pattern count of 0 and the stop mark.
struct Version5Contents {
    std::string version = "5.0.2";
    std::shared_ptr<VLWindowState> window;
    // Stored inside the window section, so it has no effect unless a window is set too.
    std::string sessionTitle;
    std::shared_ptr<VLPlotSpecs> plot;
    int axisCode = 0;
    int radiationCode = 1;
    int overlayCode = 0;
    // Goes into the plot section, as do the three codes above and the two mix styles below;
    // without a plot none of them is written.
    bool isMixture = false;
    struct Style {
        platform::Color color{0, 0, 0, 1};
        int plotStyle = 4, lineStyle = 0;
        double lineWidth = 1, markerSize = 4;
    } crystalMix, datasetMix;
    std::vector<Version5Pattern> patterns;
    std::optional<std::vector<std::uint32_t>> visibleList; // "PLST"; none leaves it out
    std::optional<std::uint32_t> storedCount;              // "nPAT"; none writes the number of patterns
    // Turning off this flag or the next leaves the entry out of every crystal in the document, for
    // testing how a reader copes without it.
    bool storeSymbol = true;
    bool storeLattice = true;
};

inline void writeVersion5Style(Version5Stream& s, const VLPattern& p, int plotStyle, int lineStyle) {
    s.entry("Styl", [&] {
        // The entry has no way to say that a colour is unset, so black is stored instead; version
        // 6 leaves the key out.
        s.color(p.color().value_or(platform::Color::black()));
        s.u16(static_cast<std::uint16_t>(plotStyle));
        s.u16(static_cast<std::uint16_t>(lineStyle));
        s.f32(p.lineWidth());
        s.f32(p.markerSize());
    });
}

// The element code: first letter in the high byte, a blank for one-letter symbols.
inline std::uint16_t version5ElementCode(const std::string& symbol) {
    // "Fe" gives 0x4665 and "O" gives 0x4F20. Letters after the second are dropped.
    const auto first = static_cast<std::uint8_t>(symbol.empty() ? ' ' : symbol[0]);
    const auto second = static_cast<std::uint8_t>(symbol.size() > 1 ? symbol[1] : ' ');
    return static_cast<std::uint16_t>(first << 8 | second);
}

// The entries go straight into the open pattern section, with no chunk around them as in version
// 6.
inline void writeVersion5Crystal(Version5Stream& s, const VLCrystal& x, bool storeSymbol, bool storeLattice) {
    s.entry("Cell", [&] {
        for (double v : {x.a(), x.b(), x.c(), x.alpha(), x.beta(), x.gamma()}) s.f32(v);
    });
    s.entry("RCEL", [&] {
        for (double v : {x.aStar(), x.bStar(), x.cStar(), x.alphaStar(), x.betaStar(), x.gammaStar()}) s.f32(v);
    });
    s.entry("RMTR", [&] {
        // Fills the entry at its full size of 36 bytes with zeros; no matrix is worked out here.
        for (int i = 0; i < 9; ++i) s.f32(0.0);
    });
    s.entry("DVOL", [&] { s.f32(x.volume()); });
    s.entry("Size", [&] { s.f32(x.particleSize()); });
    s.entry("Strn", [&] { s.f32(x.strain()); });
    // A fixed value, not the crystal's own maxIntensity(), so a test cannot expect that one to
    // come back.
    s.entry("IMAX", [&] { s.f32(100.0); });
    if (storeSymbol)
        s.entry("Spgr", [&] {
            for (char c : x.spaceGroupSymbol()) s.u8(static_cast<std::uint8_t>(c));
            s.u8(0);
        });
    if (storeLattice) s.entry("Ltc?", [&] { s.u8(static_cast<std::uint8_t>(x.ltyp())); });
    // Summed while AUni is written and used by the Atom entry at the end. This works because
    // entry() runs its body at once, so AUni has to come before Atom.
    std::uint32_t totalAtoms = 0;
    s.entry("AUni", [&] {
        s.u32(static_cast<std::uint32_t>(x.sites().size()));
        for (const auto& site : x.sites()) {
            s.u16(static_cast<std::uint16_t>(site->occupants().size()));
            for (const auto& o : site->occupants()) {
                s.u16(version5ElementCode(o->symbol()));
                s.f32(o->occupancy());
            }
            // The length byte counts the closing zero: "O1" is stored as 3, 'O', '1', 0. An empty
            // label is a lone 0 without a closing zero, and a label may have 254 bytes at most.
            if (site->label().empty()) {
                s.u8(0);
            } else {
                s.u8(static_cast<std::uint8_t>(site->label().size() + 1));
                for (char c : site->label()) s.u8(static_cast<std::uint8_t>(c));
                s.u8(0);
            }
            for (double v : {site->x, site->y, site->z}) s.f32(v);
            // Two zero words hold the places between the coordinates and the atom count, which
            // would otherwise be read from the wrong offset.
            s.u32(0);
            s.u32(0);
            // Only the number of atoms stands here. The coordinates follow in the Atom entry as
            // one run in site order, so a reader needs these counts to deal them out again.
            s.u32(static_cast<std::uint32_t>(site->atoms().size()));
            totalAtoms += static_cast<std::uint32_t>(site->atoms().size());
            s.u8(site->include ? 1 : 0);
        }
    });
    s.entry("AUEL", [&] {
        s.u32(static_cast<std::uint32_t>(x.sites().size()));
        // One record for each site, in the order of AUni and also for sites without an ellipsoid,
        // as position alone ties a record to its site.
        for (const auto& site : x.sites()) {
            const TWThermalEllipsoid* e = site->thermalEllipsoid().get();
            const auto* beta = dynamic_cast<const TWAnisotropicThermalEllipsoid*>(e);
            // The code is 3 for an anisotropic ellipsoid, 1 for an isotropic one and 0 for none.
            // The uIso value follows in each case, with 0 standing in when there is no ellipsoid,
            // and the six floats only after a 3.
            s.u16(static_cast<std::uint16_t>(beta ? 3 : e ? 1 : 0));
            s.f32(e ? e->uIso() : 0.0);
            if (beta) {
                const MatrixRec m = beta->bAni();
                // Only six elements are stored, the diagonal and then 23, 13 and 12, which relies
                // on the matrix being symmetric. Version 6 writes the whole matrix.
                for (double v : {m.m11, m.m22, m.m33, m.m23, m.m13, m.m12}) s.f32(v);
            }
        }
    });
    s.entry("Atom", [&] {
        s.u32(totalAtoms);
        for (const auto& site : x.sites())
            for (const VLAtom& a : site->atoms())
                for (double v : {a.x, a.y, a.z}) s.f32(v);
    });
}

inline void writeVersion5Pattern(Version5Stream& s, const Version5Pattern& vp, const Version5Contents& doc) {
    const VLPattern& p = *vp.pattern;
    // Having a crystal is the only distinction made: any pattern without one is written as a data
    // set, with scale and points.
    const bool isCrystal = p.crystal() != nullptr;
    s.section("PAT_", "_PAT", [&] {
        // The section opens with ten bytes that have no tag, eight zeros and a 16-bit kind, before
        // its first entry. A reader has to pass them before it looks for tags.
        for (int i = 0; i < 8; ++i) s.u8(0);
        s.u16(isCrystal ? 1 : 2);
        s.entry("Titl", [&] { s.wide(p.title()); });
        s.entry("Slct", [&] { s.u8(p.selected() ? 1 : 0); });
        writeVersion5Style(s, p, vp.plotStyle, vp.lineStyle);
        s.entry("dXdY", [&] {
            s.f32(p.xOffset());
            // The y offset is stored in thousandths of the application's value, so 50 becomes
            // 0.05; the x offset is not scaled.
            s.f32(p.yOffset() / 1000.0);
        });
        if (isCrystal) {
            writeVersion5Crystal(s, *p.crystal(), doc.storeSymbol, doc.storeLattice);
            s.entry("VolF", [&] { s.f32(p.mixtureFraction()); });
            s.entry("Labl", [&] {
                s.u8(p.showLabels() ? 1 : 0);
                // The threshold loses its fraction, so 2.7 is stored as 2.
                s.u16(static_cast<std::uint16_t>(p.labelThreshold()));
                // Each label that is switched on adds one letter, always in this order, with the
                // number of letters in front: indices and two-theta together give 2, 'H', 'X'. The
                // relative intensity label is not stored.
                std::string codes;
                if (p.labelDSpacing()) codes += 'D';
                if (p.labelHKL()) codes += 'H';
                if (p.labelPhaseName()) codes += 'P';
                if (p.labelTwoTheta()) codes += 'X';
                s.u8(static_cast<std::uint8_t>(codes.size()));
                for (char c : codes) s.u8(static_cast<std::uint8_t>(c));
            });
        } else {
            // Divided by 1000 like the y offset: a scale of 1000 is stored as 1.
            s.entry("RelS", [&] { s.f32(p.relativeScale() / 1000.0); });
            const auto points = p.points();
            s.entry("Data", [&] {
                // A pattern without points still gets its Data entry, holding a count of 0.
                s.u32(points ? static_cast<std::uint32_t>(points->size()) : 0u);
                if (points)
                    for (const platform::Point& q : *points) {
                        s.f32(q.x);
                        s.f32(q.y);
                    }
            });
        }
    });
}

inline platform::Bytes version5Document(const Version5Contents& doc) {
    Version5Stream s;
    s.entry("VERS", [&] {
        for (char c : doc.version) s.u8(static_cast<std::uint8_t>(c));
        s.u8(0);
    });
    if (doc.window)
        s.section("WIN_", "_WIN", [&] {
            const VLWindowState& w = *doc.window;
            s.entry("*Fls", [&] { s.u8(w.showSidebar() ? 1 : 0); });
            s.entry("*Prm", [&] { s.u8(w.showInspector() ? 1 : 0); });
            // Stores edges, not a size, in the order top, left, bottom, right. An origin of x 100,
            // y 50 with a size of 800 by 600 gives 50, 100, 650, 900. All four must fit in 16
            // unsigned bits.
            s.entry("RECT", [&] {
                const platform::Rect r = w.windowFrame();
                s.u16(static_cast<std::uint16_t>(r.origin.y));
                s.u16(static_cast<std::uint16_t>(r.origin.x));
                s.u16(static_cast<std::uint16_t>(r.origin.y + r.size.height));
                s.u16(static_cast<std::uint16_t>(r.origin.x + r.size.width));
            });
            if (!doc.sessionTitle.empty()) s.entry("TITL", [&] { s.wide(doc.sessionTitle); });
            // A reader can get past this entry only by its stored length, so the test document
            // checks that as well.
            s.entry("ZZZZ", [&] { s.u32(0xDEADBEEF); }); // an entry of another tag
        });
    if (doc.plot)
        s.section("PLT_", "_PLT", [&] {
            const VLPlotSpecs& p = *doc.plot;
            s.entry("*LGN", [&] { s.u8(p.showLegend() ? 1 : 0); });
            s.entry("*MIX", [&] { s.u8(doc.isMixture ? 1 : 0); });
            s.entry("AXS?", [&] { s.u16(static_cast<std::uint16_t>(doc.axisCode)); });
            s.entry("RAD?", [&] { s.u16(static_cast<std::uint16_t>(doc.radiationCode)); });
            s.entry("CURS", [&] {
                s.u8(p.showCursor() ? 1 : 0);
                s.f32(p.xCursor());
            });
            // Both mix styles share this layout, which is also that of a pattern's "Styl" entry,
            // but they come from the contents and not from a pattern.
            auto mixStyle = [&](const char(&t)[5], const Version5Contents::Style& style) {
                s.entry(t, [&] {
                    s.color(style.color);
                    s.u16(static_cast<std::uint16_t>(style.plotStyle));
                    s.u16(static_cast<std::uint16_t>(style.lineStyle));
                    s.f32(style.lineWidth);
                    s.f32(style.markerSize);
                });
            };
            mixStyle("DmPS", doc.datasetMix);
            mixStyle("XmPS", doc.crystalMix);
            s.entry("GRID", [&] {
                s.u8(p.showGrid() ? 1 : 0);
                s.color(p.gridColor());
                s.u16(0);
            });
            s.entry("MONO", [&] { s.u8(p.monochromatic() ? 1 : 0); });
            s.entry("OPK?", [&] { s.u16(static_cast<std::uint16_t>(doc.overlayCode)); });
            s.entry("PETA", [&] { s.f32(p.eta()); });
            s.entry("PLT?", [&] {
                // The first number tells film from graph display; the second is the profile type,
                // stored whichever display is chosen.
                s.u16(p.filmMode() ? 1 : 0);
                s.u16(static_cast<std::uint16_t>(p.profileType()));
            });
            s.entry("RANG", [&] {
                for (double v : {p.xMin(), p.xMax(), p.yMin(), p.yMax()}) s.f32(v);
            });
            s.entry("WAVL", [&] {
                // The zeros here and after the first wavelength are fillers that keep the three
                // floats at their places in the entry.
                s.u16(0);
                s.f32(p.lambda());
                s.u32(0);
                s.f32(p.lambda2());
                // The ratio is stored the other way up: 0.5 is written as 2. It must not be zero.
                s.f32(1.0 / p.lambdaRatio());
            });
            s.entry("XLIM", [&] {
                s.f32(p.xMinLimit());
                s.f32(p.xMaxLimit());
            });
            s.entry("dMin", [&] { s.f32(p.dMin()); });
            s.entry("dTOF", [&] { s.f32(p.distanceTOF()); });
            s.entry("tEDS", [&] { s.f32(p.thetaEDX()); });
            s.entry("tTOF", [&] { s.f32(p.thetaTOF()); });
        });
    // The pattern sections stand side by side at the top level, with no list around them, and
    // their number follows only afterwards.
    for (const Version5Pattern& vp : doc.patterns) writeVersion5Pattern(s, vp, doc);
    // A stored count may be given that disagrees with the sections actually written, to see which
    // of the two a reader goes by.
    s.entry("nPAT", [&] { s.u32(doc.storedCount.value_or(static_cast<std::uint32_t>(doc.patterns.size()))); });
    if (doc.visibleList)
        s.entry("PLST", [&] {
            // The numbers are written as given, without a check against the patterns, so a list
            // may also name one that does not exist.
            s.u32(static_cast<std::uint32_t>(doc.visibleList->size()));
            for (std::uint32_t i : *doc.visibleList) s.u32(i);
        });
    // A bare tag with no length after it, unlike the entries before it.
    s.tag("STOP");
    return s.bytes;
}

} // namespace velmora::test
