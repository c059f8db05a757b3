// The application's one phase-identification database: finding, mapping,
// checking, saving and deleting the file "PhaseID.data"; building it from
// structure files on a worker with progress and cancel; and the phase search
// that ranks its entries against the fitted peaks of a measured pattern.
//
// The loaded database is an immutable snapshot (the mapped file, its entry
// count, the offset of every entry and the packed d-spacings of the entries'
// reflexions that the search scans) held by a shared pointer. A load, a
// build or a clear makes a new snapshot and swaps it in under a lock; a search
// takes the current one at its start and keeps it alive until it ends, so
// nothing it reads goes away under it.
#pragma once

#include "core/ValueRecords.h"
#include "phaseid/DSpacingIndex.h"
#include "phaseid/DatabaseBuildSummary.h"
#include "phaseid/VLDatabaseFitObject.h"
#include "phaseid/VLDatabaseObject.h"
#include "platform/Files.h"
#include "platform/Value.h"
#include "services/VLProgressController.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

class VLCrystal;
class VLPeakPosition;
class VLPlotSpecs;

// One loaded database file: its entry list (from offset 16), the offset of
// every entry present and the d-spacings of their reflexion lists packed for
// the search (one index for X-rays; one for neutrons only when some entry has
// a neutron list of its own, else the X-ray one serves). Never changes once made.
class VLDatabaseSnapshot {
public:
    static constexpr std::uint32_t kVersion = 3;
    static constexpr std::size_t kHeaderSize = 16;

    // The snapshot of a whole file's bytes (kept in memory or mapped); none,
    // with the log line in `problem`, when the header is not ours.
    static std::shared_ptr<const VLDatabaseSnapshot> fromBytes(platform::Bytes bytes, std::string* problem = nullptr);
    static std::shared_ptr<const VLDatabaseSnapshot> fromMappedFile(platform::MappedFile file,
                                                                    std::string* problem = nullptr);
    // The header's check: empty when the first 16 bytes are "VERS", 3, "DATA" and a count.
    static std::string headerProblem(std::span<const std::uint8_t> bytes);

    std::uint64_t headerCount() const { return headerCount_; }
    // The entries actually present (never more than the header's count).
    std::uint64_t count() const { return offsets_.size(); }
    std::span<const std::uint8_t> entryList() const { return entries_; }
    // The record of entry i (without its length); empty when i is out of range.
    std::span<const std::uint8_t> record(std::uint64_t i) const;
    // A new entry decoded from record i; none when out of range.
    std::shared_ptr<VLDatabaseObject> databaseObjectAtIndex(std::uint64_t i) const;
    // The d-spacings of the list a search of the radiation uses: X-rays, or for
    // neutrons the N list when present, else X (as VLDatabaseObject::reflexionsForXRays).
    const velmora::DSpacingIndex& dSpacingIndex(bool xRays) const {
        return !xRays && neutronIndex_ ? *neutronIndex_ : xRayIndex_;
    }
    // The memory of the entry offsets and the packed d-spacings.
    std::size_t indexBytes() const;
    // The seconds taken to find the entries and pack their d-spacings.
    double indexSeconds() const { return indexSeconds_; }

private:
    VLDatabaseSnapshot() = default;
    static std::shared_ptr<const VLDatabaseSnapshot> make(std::shared_ptr<VLDatabaseSnapshot> s,
                                                          std::span<const std::uint8_t> whole, std::string* problem);

    std::optional<platform::MappedFile> mapped_;
    platform::Bytes owned_;
    std::span<const std::uint8_t> entries_;
    std::uint64_t headerCount_ = 0;
    std::vector<std::uint64_t> offsets_;
    velmora::DSpacingIndex xRayIndex_;
    std::optional<velmora::DSpacingIndex> neutronIndex_;
    double indexSeconds_ = 0.0;
};

// A peak as the search uses it: d-spacing and intensity relative to the strongest.
struct VLPhasePeak {
    double dSpacing = 0.0;
    double relativeIntensity = 0.0;
};

class VLDatabaseController {
public:
    using Completion = std::function<void()>;
    using EntryList = std::vector<std::shared_ptr<VLDatabaseObject>>;
    using FitList = std::vector<VLDatabaseFitObject>;

    static constexpr const char* kFilePathKey = "DiffractionDatabaseFilePath";
    static constexpr const char* kFileName = "PhaseID.data";
    static constexpr std::size_t kBatchSize = 100;
    static constexpr std::size_t kReferenceReflexions = 20;
    static constexpr std::size_t kMaxStages = 20;
    static constexpr std::size_t kRankingLines = 20;

    // Where the two files lie: the user's database in the application's data
    // folder (the only file this controller writes or deletes), the shipped
    // one among the resources, and the structure library's folder.
    struct Locations {
        std::string userDatabasePath;
        std::string internalDatabasePath;
        std::string structureLibraryPath;
    };
    static Locations defaultLocations();

    // Loads the user's database when its remembered file is ours and sound,
    // else the shipped one.
    explicit VLDatabaseController(Locations locations = defaultLocations());
    // Stops a running build (stopBuilding).
    ~VLDatabaseController();
    VLDatabaseController(const VLDatabaseController&) = delete;
    VLDatabaseController& operator=(const VLDatabaseController&) = delete;

    const Locations& locations() const { return locations_; }

    // ---- the loaded database -------------------------------------------------------------------
    std::shared_ptr<const VLDatabaseSnapshot> snapshot() const;
    bool hasDatabase() const;
    std::uint64_t numDatabasePhases() const;
    // A new entry decoded from the current snapshot; none out of range or without a database.
    std::shared_ptr<VLDatabaseObject> databaseObjectAtIndex(std::uint64_t i) const;

    // Finds, maps and checks a file: the user's database when a sound file is
    // remembered, else the shipped one (a user's file that is refused is
    // reported and the shipped one tried). None, with the log line, when
    // neither loads.
    std::shared_ptr<const VLDatabaseSnapshot> loadPhaseData() const;
    // Loads and makes the result the current database (none: absent).
    void reloadDatabase();
    // Writes a complete file (header, then the entry list) atomically to the
    // user's database path and remembers that path; nothing for no entries.
    bool savePhaseData(const platform::Bytes& entryList, std::uint32_t count);
    // Deletes the user's database, forgets the remembered path and loads the
    // shipped one; without a shipped file, builds from the structure library.
    // The block runs on the main thread when the work is done, also when
    // nothing could be built.
    void loadInternalDatabaseWithCompletionHandler(Completion completion);
    // Forgets the database (count 0) and the remembered path, and deletes the
    // user's database file.
    void clearDatabase();
    // Deletes our own database file: only the file at the user's database
    // path, only when it is a regular file (no link) whose header is ours.
    bool deleteExternalDatabaseFile();
    // The remembered path when a regular readable file is there; none otherwise.
    std::optional<std::string> externalDatabasePath() const;
    std::optional<std::string> internalDatabasePath() const;

    bool importSourceFilePaths() const { return importSourceFilePaths_.load(); }
    void setImportSourceFilePaths(bool v) { importSourceFilePaths_.store(v); }
    bool generateNeutronData() const { return generateNeutronData_.load(); }
    void setGenerateNeutronData(bool v) { generateNeutronData_.store(v); }

    // ---- building ----------------------------------------------------------------------------
    void createDatabaseFromFolder(const std::string& folder, Completion completion = {});
    void appendDatabaseFromFolder(const std::string& folder, Completion completion = {});
    void createDatabaseFromStructuresLibraryWithCompletionHandler(Completion completion);
    // Starts a build on a worker and returns at once; true when one started.
    // The new file is written aside and swapped in only when the build ends
    // with entries and was not cancelled; otherwise the database stays as it
    // was. The block runs on the main thread afterwards, and also (at once)
    // when no build starts.
    bool createDatabaseForFileURLs(const std::vector<std::string>& paths, bool replaceOriginal,
                                   Completion completion);
    bool isBuilding() const;
    // Blocks until no build runs.
    void waitForBuild() const;
    // Cancels a running build and waits for it: when this returns no worker
    // reads a file for it or touches this controller any more.
    void stopBuilding();
    // What the last build that ran did (set before its block runs).
    velmora::DatabaseBuildSummary lastBuildSummary() const;

    // Called from the workers after each file read, with whether it gave an
    // entry; answers whether to go on. Calls do not overlap.
    using FileRead = std::function<bool(bool gaveEntry)>;
    // One batch, in parallel; the entries of the files that gave one, in path
    // order. The summary counts the files read and why the others were refused.
    // Once `fileRead` answers no, the files not yet begun are left unread.
    EntryList databaseObjectsForFileURLs(const std::vector<std::string>& paths,
                                         velmora::DatabaseBuildSummary* summary = nullptr,
                                         const FileRead& fileRead = {}) const;
    // One file; none, with the reason, when it gives no entry. The settings are not changed.
    std::shared_ptr<VLDatabaseObject>
    databaseObjectForFileURL(const std::string& path, const VLPlotSpecs& plotSpecs,
                             velmora::StructureRefusal* why = nullptr) const;
    // The entry of one crystal (cell, density, formula, symbol, reflexions);
    // notes, reference and code are left to the caller. None without reflexions.
    std::shared_ptr<VLDatabaseObject> databaseObjectForCrystal(VLCrystal& crystal, const VLPlotSpecs& plotSpecs) const;
    // The 20 strongest reflexions of the simulated pattern after merging
    // neighbours closer than the instrumental width, largest d first; none
    // when no reflexion list or no intensity could be made.
    static std::optional<VLDatabaseObject::Reflexions> strongestReflexionsForCrystal(VLCrystal& crystal,
                                                                                    const VLPlotSpecs& plotSpecs);
    // Splits a crystal's notes into notes, reference and COD code. The code
    // is taken only from the span the CIF reader writes at the end of its
    // notes (fromCIFReader) and only when it is a plain 7-digit number.
    struct NoteParts {
        std::optional<std::string> notes, publication, CODCode;
    };
    static NoteParts notePartsFromCrystalNotes(const std::string& crystalNotes, bool fromCIFReader);

    static platform::Bytes dataForArray(const EntryList& entries);
    static platform::Bytes headerForCount(std::uint32_t count);
    // "1 hr 2 mins remaining"; empty when completed ≥ total.
    static std::string timeRemainingStringForStartDate(double secondsSinceStart, long completed, long total);

    // The progress of builds: made on first use (headless: it logs), or set by the application.
    std::shared_ptr<VLProgressController> progressController();
    void setProgressController(std::shared_ptr<VLProgressController> controller);
    std::shared_ptr<VLProgressController> showProgressWindowWithMessage(const std::string& message);
    void hideProgressWindow();

    // ---- searching ------------------------------------------------------------------------------
    // The included fitted peaks (at least 2) against the database: candidates
    // best first (equal scores by title, then file path); none when too few
    // peaks, no database or nothing passes the first stage.
    std::optional<FitList> identifyPhaseWithFittedPeaks(const std::vector<std::shared_ptr<VLPeakPosition>>& peaks,
                                                        RangeRec range,
                                                        const std::optional<std::vector<std::string>>& elements,
                                                        double tolerance, bool useXRays, bool ignoreIntensities,
                                                        bool ignoreMissingPeaks) const;
    // The stages and the scoring over peaks already chosen.
    std::optional<FitList> matchPeaks(std::vector<VLPhasePeak> peaks, RangeRec range,
                                      const std::optional<std::vector<std::string>>& elements, double tolerance,
                                      bool useXRays, bool ignoreIntensities, bool ignoreMissingPeaks) const;
    // Stage 1 over a snapshot, in parallel; the passing entries in file order.
    static EntryList phasesInDatabaseMatchingPeakAt(const VLDatabaseSnapshot& snapshot, double d,
                                                    const std::optional<std::vector<std::string>>& elements,
                                                    double tolerance, bool xRays);
    static EntryList phasesInArray(const EntryList& entries, double d, double tolerance, bool xRays);
    // The same stages on entry numbers, read from the snapshot's packed
    // d-spacings without decoding an entry: stage 1 scans every entry in
    // parallel (the formula is read only for an entry that has the reflexion);
    // a later stage keeps the numbers of the list, in its order, that pass.
    static std::vector<std::uint32_t> entryNumbersMatchingPeakAt(const VLDatabaseSnapshot& snapshot, double d,
                                                                 const std::optional<std::vector<std::string>>& elements,
                                                                 double tolerance, bool xRays);
    static std::vector<std::uint32_t> entryNumbersMatchingPeakAt(const VLDatabaseSnapshot& snapshot,
                                                                 std::span<const std::uint32_t> entries, double d,
                                                                 double tolerance, bool xRays);
    // An entry's reflexions in the range, largest d first, relative to the
    // strongest of them (all 0 when that is 0).
    static std::vector<VLPhasePeak> peakPositionsInRange(RangeRec range, const VLDatabaseObject& entry, bool xRays);
    // (W - D) / W; 0 when W is 0.
    static double compareCandidatePeaks(std::span<const VLPhasePeak> candidates, std::span<const VLPhasePeak> measured,
                                        double tolerance, bool ignoreIntensities, bool ignoreMissing);

private:
    void setSnapshot(std::shared_ptr<const VLDatabaseSnapshot> snapshot);
    // Deletes our own database file and forgets the remembered path.
    void forgetUserDatabase();
    std::shared_ptr<const VLDatabaseSnapshot> loadFile(const std::string& path, bool userFile) const;
    void runBuild(std::vector<std::string> paths, platform::Bytes entryList, std::uint64_t count,
                  Completion completion);
    static void complete(const Completion& completion);

    Locations locations_;
    mutable std::mutex mutex_;
    std::shared_ptr<const VLDatabaseSnapshot> snapshot_;
    std::shared_ptr<VLProgressController> progress_;
    velmora::DatabaseBuildSummary lastBuild_;
    std::atomic<bool> importSourceFilePaths_{true};
    std::atomic<bool> generateNeutronData_{false};

    mutable std::mutex buildMutex_;
    mutable std::condition_variable buildDone_;
    bool building_ = false;
};
