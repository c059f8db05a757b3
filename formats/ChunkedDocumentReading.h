// Reading shared by the chunked document readers (version 6 and the current
// format): both store the window layout, the plot settings, the pattern tree
// and the crystals under the same chunk keys. What differs is kept explicit
// here: version 6 stores single-precision numbers and colours of four floats,
// the current format doubles and its own colour record. The packed records
// (points, nodes, operators, sites, reflexions) and the checks of a version's
// container stay with each reader. The cell and atom helpers serve the
// version-5 stream as well.
#pragma once

#include "formats/TWDecoder.h"
#include "pattern/VLPattern.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TWDataLoader;
class VLFileImporter;
class TWSymmetryOperator;
class VLCrystal;
class VLCrystalPattern;
class VLMixturePattern;
class VLObservedPattern;
class VLPlotSpecs;
class VLReflexion;
class VLSite;
class VLWindowState;
class VLAtom;

namespace velmora {

// Raises velmora::DamagedDocument with `what`.
[[noreturn]] void damagedDocument(const std::string& what);

// Logs the damage and shows the damaged-document alert of `importer`.
void reportDamagedDocument(const VLFileImporter& importer, const std::string& damage);

// A decoder over a nested container, which must consist of whole chunks.
TWDecoder nestedContainer(TWDecoder::Bytes payload, const char* what);

// A one-byte code; an absent key keeps the object's own value (the getter's
// default, the digit zero, is no code of any of these fields).
int chunkCode(const TWDecoder& d, ChunkKey key, int current);

// A container with the way its version stores numbers and colours.
class DocumentChunk {
public:
    enum class Precision {
        Single, // version 6: floats, colours of four floats
        Double  // the current format: doubles, colour records
    };

    DocumentChunk(const TWDecoder& d, Precision precision) : d_(d), precision_(precision) {}

    const TWDecoder& decoder() const { return d_; }
    // A real scalar (a float widened in version 6); absent gives `def`.
    double real(ChunkKey key, double def = 0.0) const;
    // A colour; none when absent.
    std::optional<platform::Color> color(ChunkKey key) const;
    bool flag(ChunkKey key) const { return d_.decodeBoolForKey(key); }
    int code(ChunkKey key, int current) const { return chunkCode(d_, key, current); }

private:
    const TWDecoder& d_;
    Precision precision_;
};

// ---- window layout and plot settings ---------------------------------------------------------

// The panes shown, their sizes, the inspector tab and the window frame.
void readWindowLayout(VLWindowState& w, const DocumentChunk& c);

// The text, axis titles, colours, shown parts, film, simulation, profile and
// axis codes, cursor, ruler, loupe and the plotted and limiting ranges.
void readPlotAppearance(VLPlotSpecs& p, const DocumentChunk& c);

// The single peak width of older files, in the units of the plot's axis,
// as the width of each axis.
void setPeakWidthsFromSingleWidth(VLPlotSpecs& p, double fwhm);

// ---- patterns --------------------------------------------------------------------------------

enum class StoredPatternKind { Unknown, Observed, Crystal, Mixture };
// The kind named by a pattern's "TYPE"; a missing or unknown kind is told on the console.
StoredPatternKind storedPatternKind(const TWDecoder& d);

// The settings every pattern has, then its children (read by `children`).
void readPatternSettings(VLPattern& p, const DocumentChunk& c,
                         const std::function<VLPattern::PatternList(TWDecoder::Bytes)>& children);

// Scale, smoothing and the look of the background of a measured pattern.
void readMeasuredSettings(VLObservedPattern& p, const DocumentChunk& c);
// The smoothed, stripped and auxiliary curves made again from what was read.
void rebuildDerivedCurves(VLObservedPattern& p);

// The overlay and labels of a crystal pattern.
void readCrystalPatternSettings(VLCrystalPattern& p, const DocumentChunk& c);
// The total lock, expansion and labels of a mixture.
void readMixtureSettings(VLMixturePattern& p, const DocumentChunk& c);

// Which parts of a reflexion a label shows.
void readLabelParts(VLPattern& p, const TWDecoder& d);

// Measured points stored with falling x are sorted (stably) with a note in the log;
// values stored one per point (their uncertainties) follow their points.
void sortReversedPoints(VLPattern::PointList& points, std::vector<double>* perPoint = nullptr);

// ---- crystals --------------------------------------------------------------------------------

// Notes, lattice letter, origin, ellipsoids, intensity scale, size and strain,
// centrosymmetry and preferred orientation.
void readCrystalSettings(VLCrystal& x, const DocumentChunk& c);

// a, b, c, alpha, beta, gamma.
void setCellEdges(VLCrystal& x, const double (&cell)[6]);
// The cell, then the reciprocal cell and the metric tensor from it.
void setCellAndMetric(VLCrystal& x, const double (&cell)[6]);

// The packed records of a crystal, each read by its version's own reader.
struct CrystalRecordReaders {
    std::function<std::vector<std::shared_ptr<TWSymmetryOperator>>(TWDecoder::Bytes)> operators;
    std::function<std::vector<std::shared_ptr<VLSite>>(TWDecoder::Bytes)> sites;
    std::function<std::vector<VLReflexion>(TWDecoder::Bytes)> reflexions;
};
// The operators ("GEPS", then whether they include the inversion), the sites
// ("AUNI", with their scattering factors) and the reflexions ("REFS").
void readCrystalRecords(VLCrystal& x, const TWDecoder& d, const CrystalRecordReaders& read);

// `n` atoms of three floats each (the caller has checked that they fit).
std::vector<VLAtom> floatAtoms(TWDataLoader& in, std::uint32_t n);

} // namespace velmora
