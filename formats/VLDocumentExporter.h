// The writer of the current document format (version 7) and of the undo
// snapshots, which share its layout: a header, the preview picture
// (documents only), the window layout "WINS", the plot settings "PLOT", the
// list positions "PATI" (snapshots only) and the pattern tree "PATS", each
// pattern a container with its common settings in "BASE", its children in
// "CHLD" and, for a crystal pattern, the crystal in "CRYS" with packed
// record lists of operators, sites and reflexions.
//
// A document is written on the main thread straight from its live objects;
// an undo snapshot is written from a copy taken on the main thread, so that
// the writing may run on any queue while the main thread goes on editing.
// Top-level patterns are serialised in parallel, each into a buffer of its
// own, and joined in list order: the bytes are the same as written one
// after the other.
#pragma once

#include "formats/TWFileExporter.h"
#include "pattern/RefinementRecord.h"
#include "pattern/VLPattern.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class VLBackgroundNode;
class VLCrystal;
class VLCrystalPattern;
class VLMixturePattern;
class VLObservedPattern;
class VLPeakPosition;
class VLPlotSpecs;
class VLReflexion;
class VLSite;
class VLWindowState;
class TWSymmetryOperator;

namespace velmora {

class DocumentModel;

// What one file holds, gathered before writing.
struct DocumentSnapshot {
    std::optional<platform::AttributedString> notes;
    std::shared_ptr<const VLWindowState> winState;
    std::shared_ptr<const VLPlotSpecs> plotSpecs;
    VLPattern::PatternList patterns; // written into "PATS", in order
    // Undo snapshots: each pattern's index in the document's top-level list
    // (-1 when it is not at the top level); none for a whole document.
    std::optional<std::vector<std::int32_t>> patternsListIndices;
    std::optional<platform::Bytes> preview; // JPEG; documents only
    // The refinement's setup and last results; documents only, when the user used it.
    std::shared_ptr<const velmora::RefinementRecord> refinement;
};

struct DocumentWriteOptions {
    bool parallel = true; // top-level patterns on the shared pool
};

} // namespace velmora

class VLDocumentExporter : public TWFileExporter {
public:
    static constexpr std::int32_t kCurrentFileVersion = 7;

    using Options = velmora::DocumentWriteOptions;

    // ---- class operations ---------------------------------------------------------------
    // The whole document: asks the window for its layout and the preview
    // picture, then writes. On the main thread. None (with an error line in
    // the log) when a part is too large for the format.
    static std::optional<platform::Bytes> dataForDocument(const velmora::DocumentModel& document,
                                                          Options options = {});
    // An undo snapshot of the given top-level patterns: copy and write at once.
    static std::optional<platform::Bytes> dataForDocument(const velmora::DocumentModel& document,
                                                          const VLPattern::PatternList& includePatterns,
                                                          Options options = {});
    // The copy a snapshot is written from: the window's layout, the settings,
    // the notes and copies of the patterns with their list positions. On the
    // main thread.
    static velmora::DocumentSnapshot snapshotOfDocument(const velmora::DocumentModel& document,
                                                        const VLPattern::PatternList& includePatterns);
    // Writes a gathered document or snapshot; on any thread.
    static std::optional<platform::Bytes> dataForSnapshot(const velmora::DocumentSnapshot& snapshot,
                                                          Options options = {});

    explicit VLDocumentExporter(const velmora::DocumentSnapshot& content, Options options = {});

    // The whole file: header, preview, window layout, settings, list
    // positions, patterns, the refinement.
    std::optional<platform::Bytes> exportDocument();

    // ---- steps -------------------------------------------------------------------------
    void exportHeader();
    void exportDocumentPreview();
    void exportWindowState();
    void exportPlotSpecs();
    void exportPatternsListIndices(const std::vector<std::int32_t>& indices);
    void exportPatternsInArray(const VLPattern::PatternList& patterns);
    // "RFNE": the setup, and the results when there are any; nothing without a record.
    void exportRefinementRecord(const velmora::RefinementRecord* record);

    // ---- patterns ---------------------------------------------------------------------
    // The pattern's container, written into a buffer of its own.
    platform::Bytes dataForPattern(const VLPattern& pattern);
    // Appends the pattern's container as one length-prefixed block.
    void exportPattern(const VLPattern& pattern);
    void exportObservedPattern(const VLObservedPattern& pattern);
    void exportCrystalPattern(const VLCrystalPattern& pattern);
    void exportMixturePattern(const VLMixturePattern& pattern);
    void exportBasePattern(const VLPattern& pattern);
    void exportCrystal(const VLCrystal& crystal, Key key);

    // ---- record lists -------------------------------------------------------------------
    using TWFileExporter::exportPoints;
    void exportPoints(const VLPattern::Points& points, Key key);
    // A count, then one double per value; nothing for none.
    void exportDoubles(const std::shared_ptr<const std::vector<double>>& values, Key key);
    void exportBackgroundNodes(const std::vector<std::shared_ptr<VLBackgroundNode>>* nodes, Key key);
    void exportPeakPositions(const std::vector<std::shared_ptr<VLPeakPosition>>* peaks, Key key);
    void exportSymmetryOperators(const std::vector<std::shared_ptr<TWSymmetryOperator>>& operators, Key key);
    void exportSites(const VLCrystal& crystal, Key key);
    void exportReflexions(const std::vector<VLReflexion>& refs, Key key);

private:
    // The kind's chunks: "TYPE", "BASE", then its own.
    void exportPatternContent(const VLPattern& pattern);
    void exportSite(const VLSite& site, const VLCrystal& crystal);
    void exportReflexion(const VLReflexion& r);
    // A one-byte code; a value outside 0 to 255 is clamped with a log line.
    void exportCode(int value, Key key, const char* what);
    // A 32-bit number from a wider one, clamped with a log line.
    void exportClampedInt(long long value, Key key, const char* what);
    // A text behind a one-byte length of at most 127: longer texts are cut
    // at a character boundary, with a log line.
    void exportShortText(const std::string& text, const char* what);
    // A text behind a two-byte length, cut at a character boundary (with a log line) past 65535 bytes.
    void exportMediumText(const std::string& text, const char* what);
    // A line in the log about a value the format cannot hold (not while counting).
    void logClamp(const std::string& text) const;

    const velmora::DocumentSnapshot& content_;
    Options options_;
};
