// The reader of the current document format (version 7) and of undo
// snapshots: the notes, the window layout, the plot settings, the pattern
// tree with its crystals and, for snapshots, each pattern's position in the
// document's list. Crystal and mixture patterns are profiled with the plot
// settings of the same file as they are read.
//
// The bytes come from outside and are checked throughout: a file whose
// chunks, blocks or record lists do not fit together (a length that runs
// past its container, a count that promises more records than follow, bytes
// left over, patterns nested deeper than any document holds) is damaged; it
// is refused as a whole with an alert, and none of it is taken. Missing keys
// take the defaults of the format; a pattern of an unknown kind is skipped.
// A file of no bytes is refused with an alert that says it is empty.
#pragma once

#include "formats/TWDecoder.h"
#include "formats/VLFileImporter.h"
#include "pattern/RefinementRecord.h"
#include "pattern/VLPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/AttributedString.h"
#include "platform/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

class TWSymmetryOperator;
class VLBackgroundNode;
class VLCrystal;
class VLPeakPosition;
class VLPlotSpecs;
class VLReflexion;
class VLSite;
class VLWindowState;

namespace velmora {
// Raised inside the reader when the bytes do not fit together; importData
// turns it into the damaged-file alert.
struct DamagedDocument : std::runtime_error {
    using std::runtime_error::runtime_error;
};
} // namespace velmora

class VLDocumentImporter : public VLFileImporter {
public:
    static constexpr std::int32_t kCurrentFileVersion = 7;
    // Mixtures inside mixtures: deeper trees are taken as damage.
    static constexpr int kMaxPatternDepth = 32;
    // The largest profile grid a file may ask for (points).
    static constexpr unsigned kMaxProfilePoints = VLPlotSpecs::kMaxNumProfilePoints;

    // Over the whole file; the factory makes it for vmrx files (importerForURL).
    explicit VLDocumentImporter(platform::Bytes data);

    Kind kind() const override { return Kind::Document; }
    // Reads the whole file; true when it is a version-7 document and every
    // part has been read. On false nothing is set.
    bool importData() override;
    // True for a version-7 "FVER" payload; the alerts of a newer or older version otherwise.
    bool verifyFormatWithData(std::optional<TWDecoder::Bytes> payload);

    // The preview picture stored in the file (JPEG bytes); none without one.
    std::optional<platform::Bytes> previewImage() const override;
    std::optional<platform::Bytes> documentPreview() const { return previewImage(); }

    // ---- results besides the base's patterns, plot settings and window layout -----------
    // The notes, or none when the file has none (empty notes are notes).
    const std::optional<platform::AttributedString>& documentNotes() const { return documentNotes_; }
    const std::optional<std::vector<std::int32_t>>& patternsListIndices() const { return patternsListIndices_; }
    // The refinement's setup and last results; none in a document without them.
    const std::shared_ptr<const velmora::RefinementRecord>& refinementRecord() const { return refinementRecord_; }
    // Why the last import failed as damaged (empty otherwise).
    const std::string& damage() const { return damage_; }

    // ---- container readers (each throws on damage inside importData) ----------------------
    std::shared_ptr<VLWindowState> windowStateWithData(TWDecoder::Bytes payload) const;
    std::shared_ptr<VLPlotSpecs> plotSpecsWithData(TWDecoder::Bytes payload) const;
    std::optional<std::vector<std::int32_t>>
    patternsListIndicesWithData(std::optional<TWDecoder::Bytes> payload) const;
    VLPattern::PatternList patternsWithData(TWDecoder::Bytes payload, int depth = 0) const;
    VLPattern::Ptr patternWithData(TWDecoder::Bytes block, int depth = 0) const;
    std::shared_ptr<VLCrystal> crystalWithData(std::optional<TWDecoder::Bytes> payload) const;
    std::shared_ptr<const velmora::RefinementRecord> refinementRecordWithData(TWDecoder::Bytes payload) const;

private:
    VLPattern::Ptr observedPatternWithDecoder(const TWDecoder& decoder, int depth) const;
    VLPattern::Ptr crystalPatternWithDecoder(const TWDecoder& decoder, int depth) const;
    VLPattern::Ptr mixturePatternWithDecoder(const TWDecoder& decoder, int depth) const;
    void initializeBasePattern(VLPattern& pattern, std::optional<TWDecoder::Bytes> payload, int depth) const;
    std::vector<std::shared_ptr<TWSymmetryOperator>>
    symmetryOperatorsWithData(TWDecoder::Bytes payload) const;
    std::vector<std::shared_ptr<VLSite>> sitesWithData(TWDecoder::Bytes payload) const;
    std::vector<VLReflexion> refsWithData(TWDecoder::Bytes payload) const;
    // The points; values one per point (`perPoint`) follow them when they are sorted.
    VLPattern::Points pointsWithData(std::optional<TWDecoder::Bytes> payload, const char* what,
                                     std::vector<double>* perPoint = nullptr) const;
    // The standard uncertainties of a measured pattern's y, one per point; empty without them.
    std::vector<double> uncertaintiesWithData(std::optional<TWDecoder::Bytes> payload) const;
    std::shared_ptr<const std::vector<std::shared_ptr<VLBackgroundNode>>>
    backgroundNodesWithData(std::optional<TWDecoder::Bytes> payload) const;
    std::shared_ptr<const std::vector<std::shared_ptr<VLPeakPosition>>>
    peakPositionsWithData(std::optional<TWDecoder::Bytes> payload) const;

    std::string damage_;

    // The settings the patterns are profiled with while reading.
    std::shared_ptr<VLPlotSpecs> readingPlotSpecs_;

    std::optional<platform::AttributedString> documentNotes_;
    std::optional<std::vector<std::int32_t>> patternsListIndices_;
    std::shared_ptr<const velmora::RefinementRecord> refinementRecord_;
};
