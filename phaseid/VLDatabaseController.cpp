#include "phaseid/VLDatabaseController.h"

#include "services/VLAppController.h"
#include "core/PlotCodes.h"
#include "crystal/VLCrystal.h"
#include "formats/VLFileImporter.h"
#include "pattern/VLPeakPosition.h"
#include "pattern/VLPlotSpecs.h"
#include "phaseid/DatabaseBytes.h"
#include "platform/Dispatch.h"
#include "platform/NumberText.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr std::uint32_t kVERS = dbbytes::fourCharCode("VERS");
constexpr std::uint32_t kDATA = dbbytes::fourCharCode("DATA");

bool isRegularReadableFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

std::string lastPathComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentFolder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// "folder/name", built by appending (GCC 12 at -O2 misreads the bounds of a
// chain of temporaries made by +).
std::string inFolder(std::string_view folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder).append("/").append(name);
    return path;
}

std::string padded(const std::string& text) {
    std::string s = text.substr(0, 20);
    s.resize(20, '.');
    return s;
}

} // namespace

// ---- snapshot ----------------------------------------------------------------------------------

std::string VLDatabaseSnapshot::headerProblem(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8 || dbbytes::tagFromBytes(bytes.data()) != kVERS)
        return "Database loading failed: unable to locate version field";
    const std::uint32_t version = dbbytes::intFromBytes(bytes.data() + 4);
    if (version < kVersion)
        return platform::format("Skipping database as its file version (%u) is older than expected (%u)", version,
                                kVersion);
    if (version > kVersion)
        return platform::format("Skipping database as its file version (%u) is newer than this program reads (%u)",
                                version, kVersion);
    if (bytes.size() < kHeaderSize || dbbytes::tagFromBytes(bytes.data() + 8) != kDATA)
        return "Database loading failed: unable to locate size field";
    return {};
}

std::shared_ptr<const VLDatabaseSnapshot> VLDatabaseSnapshot::make(std::shared_ptr<VLDatabaseSnapshot> s,
                                                                   std::span<const std::uint8_t> whole,
                                                                   std::string* problem) {
    if (whole.empty()) {
        if (problem) *problem = "Error loading data from file";
        return nullptr;
    }
    std::string p = headerProblem(whole);
    if (!p.empty()) {
        if (problem) *problem = std::move(p);
        return nullptr;
    }
    const auto start = Clock::now();
    s->headerCount_ = dbbytes::intFromBytes(whole.data() + 12);
    s->entries_ = whole.subspan(kHeaderSize);
    // Walk the lengths: an entry whose body would run past the end is not recorded.
    const std::span<const std::uint8_t> data = s->entries_;
    s->offsets_.reserve(std::min<std::uint64_t>(s->headerCount_, data.size() / 4));
    std::uint64_t offset = 0;
    while (s->offsets_.size() < s->headerCount_ && data.size() - offset >= 4) {
        const std::uint64_t length = dbbytes::intFromBytes(data.data() + offset);
        if (length > data.size() - offset - 4) break;
        s->offsets_.push_back(offset);
        offset += length + 4;
    }
    // Each entry's reflexion list for either radiation, then the lists packed.
    const std::size_t count = s->offsets_.size();
    std::vector<std::span<const std::uint8_t>> xRays(count), neutrons(count);
    constexpr std::size_t kChunk = 4096;
    std::atomic<bool> ownNeutronList{false};
    platform::concurrentPerform((count + kChunk - 1) / kChunk, [&](std::size_t c) {
        bool own = false;
        for (std::size_t i = c * kChunk; i < std::min(count, (c + 1) * kChunk); ++i) {
            const std::span<const std::uint8_t> r = s->record(i);
            xRays[i] = VLDatabaseObject::reflexionRecordsInRecord(r.data(), r.size(), true);
            neutrons[i] = VLDatabaseObject::reflexionRecordsInRecord(r.data(), r.size(), false);
            own = own || neutrons[i].data() != xRays[i].data();
        }
        if (own) ownNeutronList.store(true, std::memory_order_relaxed);
    });
    s->xRayIndex_ = velmora::DSpacingIndex(xRays);
    if (ownNeutronList.load()) s->neutronIndex_.emplace(neutrons);
    s->indexSeconds_ = secondsSince(start);
    return s;
}

std::size_t VLDatabaseSnapshot::indexBytes() const {
    return offsets_.capacity() * sizeof(std::uint64_t) + xRayIndex_.bytes() +
           (neutronIndex_ ? neutronIndex_->bytes() : 0);
}

std::shared_ptr<const VLDatabaseSnapshot> VLDatabaseSnapshot::fromBytes(platform::Bytes bytes, std::string* problem) {
    auto s = std::shared_ptr<VLDatabaseSnapshot>(new VLDatabaseSnapshot);
    s->owned_ = std::move(bytes);
    const std::span<const std::uint8_t> whole(s->owned_.data(), s->owned_.size());
    return make(std::move(s), whole, problem);
}

std::shared_ptr<const VLDatabaseSnapshot> VLDatabaseSnapshot::fromMappedFile(platform::MappedFile file,
                                                                             std::string* problem) {
    auto s = std::shared_ptr<VLDatabaseSnapshot>(new VLDatabaseSnapshot);
    s->mapped_.emplace(std::move(file));
    const std::span<const std::uint8_t> whole(s->mapped_->data(), s->mapped_->size());
    return make(std::move(s), whole, problem);
}

std::span<const std::uint8_t> VLDatabaseSnapshot::record(std::uint64_t i) const {
    if (i >= offsets_.size()) return {};
    const std::uint64_t offset = offsets_[i];
    const std::uint32_t length = dbbytes::intFromBytes(entries_.data() + offset);
    return entries_.subspan(offset + 4, length);
}

std::shared_ptr<VLDatabaseObject> VLDatabaseSnapshot::databaseObjectAtIndex(std::uint64_t i) const {
    const std::span<const std::uint8_t> r = record(i);
    return r.empty() ? nullptr : VLDatabaseObject::fromBytes(r.data(), r.size());
}

// ---- controller: loading and saving -----------------------------------------------------------

VLDatabaseController::Locations VLDatabaseController::defaultLocations() {
    Locations l;
    l.userDatabasePath = inFolder(platform::dataDirectory(), kFileName);
#ifdef VELMORA_RESOURCES_DIR
    l.internalDatabasePath = inFolder(VELMORA_RESOURCES_DIR, kFileName);
    l.structureLibraryPath = inFolder(VELMORA_RESOURCES_DIR, "Structures");
#endif
    return l;
}

VLDatabaseController::VLDatabaseController(Locations locations) : locations_(std::move(locations)) {
    setSnapshot(loadPhaseData());
}

VLDatabaseController::~VLDatabaseController() {
    stopBuilding();
}

std::shared_ptr<const VLDatabaseSnapshot> VLDatabaseController::snapshot() const {
    std::lock_guard lock(mutex_);
    return snapshot_;
}

void VLDatabaseController::setSnapshot(std::shared_ptr<const VLDatabaseSnapshot> snapshot) {
    std::lock_guard lock(mutex_);
    snapshot_ = std::move(snapshot);
}

bool VLDatabaseController::hasDatabase() const {
    auto s = snapshot();
    return s && s->count() > 0;
}

std::uint64_t VLDatabaseController::numDatabasePhases() const {
    auto s = snapshot();
    return s ? s->count() : 0;
}

std::shared_ptr<VLDatabaseObject> VLDatabaseController::databaseObjectAtIndex(std::uint64_t i) const {
    auto s = snapshot();
    return s ? s->databaseObjectAtIndex(i) : nullptr;
}

std::optional<std::string> VLDatabaseController::externalDatabasePath() const {
    std::optional<std::string> path = platform::UserDefaults::standard().stringForKey(kFilePathKey);
    if (path && isRegularReadableFile(*path)) return path;
    return std::nullopt;
}

std::optional<std::string> VLDatabaseController::internalDatabasePath() const {
    if (isRegularReadableFile(locations_.internalDatabasePath)) return locations_.internalDatabasePath;
    return std::nullopt;
}

std::shared_ptr<const VLDatabaseSnapshot> VLDatabaseController::loadFile(const std::string& path, bool userFile) const {
    std::string error;
    std::optional<platform::MappedFile> file = platform::MappedFile::open(path, &error);
    if (!file) {
        VLAppController::writeErrorToLog("Error reading database file: " + error);
        return nullptr;
    }
    std::string problem;
    auto s = VLDatabaseSnapshot::fromMappedFile(std::move(*file), &problem);
    if (!s) {
        VLAppController::writeErrorToLog(problem);
        if (userFile) VLAppController::writeErrorToLog("Ignoring the user's database file " + path);
        return nullptr;
    }
    VLAppController::writeToLog(platform::format("Time to index %ld phases: %.3f s", static_cast<long>(s->count()),
                                                 s->indexSeconds()));
    return s;
}

std::shared_ptr<const VLDatabaseSnapshot> VLDatabaseController::loadPhaseData() const {
    const std::optional<std::string> external = externalDatabasePath();
    const std::optional<std::string> internal = internalDatabasePath();
    if (!external && !internal) {
        VLAppController::writeErrorToLog("No internal or external diffraction databases found.");
        return nullptr;
    }
    if (external)
        if (auto s = loadFile(*external, true)) return s;
    // A user's file of another version (or damaged) falls back to the shipped one.
    if (internal) {
        if (external) VLAppController::writeToLog("Loading the shipped diffraction database instead");
        return loadFile(*internal, false);
    }
    return nullptr;
}

void VLDatabaseController::reloadDatabase() { setSnapshot(loadPhaseData()); }

platform::Bytes VLDatabaseController::headerForCount(std::uint32_t count) {
    platform::Bytes header;
    header.reserve(VLDatabaseSnapshot::kHeaderSize); // one allocation; GCC 12 at -O2 also sees no overflow
    dbbytes::appendString("VERS", header);
    dbbytes::appendUInt32(VLDatabaseSnapshot::kVersion, header);
    dbbytes::appendString("DATA", header);
    dbbytes::appendUInt32(count, header);
    return header;
}

bool VLDatabaseController::savePhaseData(const platform::Bytes& entryList, std::uint32_t count) {
    if (entryList.empty() || count == 0) return false;
    platform::Bytes file = headerForCount(count);
    file.insert(file.end(), entryList.begin(), entryList.end());
    const std::string& path = locations_.userDatabasePath;
    std::string error;
    if (!platform::makeDirectories(parentFolder(path), &error) || !platform::writeFileAtomically(path, file, &error)) {
        VLAppController::writeErrorToLog("Error when saving database file: " + error);
        return false;
    }
    platform::UserDefaults::standard().set(kFilePathKey, platform::Value(path));
    return true;
}

bool VLDatabaseController::deleteExternalDatabaseFile() {
    // Only our own file: the user's database path, a regular file (a link is
    // not followed) whose first bytes are our header.
    const std::string& path = locations_.userDatabasePath;
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    std::uint8_t header[VLDatabaseSnapshot::kHeaderSize];
    const ssize_t n = ::read(fd, header, sizeof header);
    ::close(fd);
    if (n < 8 || dbbytes::tagFromBytes(header) != kVERS) {
        VLAppController::writeErrorToLog("Not deleting " + path + ": it is not a diffraction database");
        return false;
    }
    return ::unlink(path.c_str()) == 0;
}

void VLDatabaseController::forgetUserDatabase() {
    deleteExternalDatabaseFile();
    // A remembered file elsewhere would come back at the next load or launch.
    platform::UserDefaults::standard().removeObject(kFilePathKey);
}

void VLDatabaseController::clearDatabase() {
    setSnapshot(nullptr);
    forgetUserDatabase();
}

void VLDatabaseController::complete(const Completion& completion) {
    if (!completion) return;
    // The main thread runs it; a worker does not wait for it.
    if (platform::MainQueue::isMainThread()) completion();
    else platform::MainQueue::async(completion);
}

void VLDatabaseController::loadInternalDatabaseWithCompletionHandler(Completion completion) {
    forgetUserDatabase();
    if (internalDatabasePath()) {
        reloadDatabase();
        complete(completion);
        return;
    }
    setSnapshot(nullptr);
    createDatabaseFromStructuresLibraryWithCompletionHandler(std::move(completion));
}

// ---- progress --------------------------------------------------------------------------------

std::shared_ptr<VLProgressController> VLDatabaseController::progressController() {
    std::lock_guard lock(mutex_);
    if (!progress_) progress_ = std::make_shared<VLProgressController>();
    return progress_;
}

void VLDatabaseController::setProgressController(std::shared_ptr<VLProgressController> controller) {
    std::lock_guard lock(mutex_);
    progress_ = std::move(controller);
}

std::shared_ptr<VLProgressController> VLDatabaseController::showProgressWindowWithMessage(const std::string& message) {
    auto progress = progressController();
    progress->reset();
    progress->setMessage(message);
    progress->show();
    return progress;
}

void VLDatabaseController::hideProgressWindow() {
    std::shared_ptr<VLProgressController> progress;
    {
        std::lock_guard lock(mutex_);
        progress = progress_;
    }
    if (progress) progress->hide();
}

std::string VLDatabaseController::timeRemainingStringForStartDate(double secondsSinceStart, long completed,
                                                                  long total) {
    if (completed >= total || completed <= 0) return {};
    const double x = static_cast<double>(total - completed) * (secondsSinceStart / static_cast<double>(completed));
    const long h = static_cast<long>(x / 3600.0);
    const long m = static_cast<long>(x / 60.0 - 60.0 * static_cast<double>(h));
    const long s = static_cast<long>(x - 3600.0 * static_cast<double>(h) - 60.0 * static_cast<double>(m));
    auto unit = [](long n, const char* word) { return platform::format("%ld %s%s ", n, word, n >= 2 ? "s" : ""); };
    std::string text;
    if (h >= 1) text += unit(h, "hr") + unit(m, "min");
    else if (m >= 1) text += unit(m, "min");
    if (h == 0) text += unit(s, "sec");
    return text + "remaining";
}

// ---- building --------------------------------------------------------------------------------

bool VLDatabaseController::isBuilding() const {
    std::lock_guard lock(buildMutex_);
    return building_;
}

velmora::DatabaseBuildSummary VLDatabaseController::lastBuildSummary() const {
    std::lock_guard lock(mutex_);
    return lastBuild_;
}

void VLDatabaseController::waitForBuild() const {
    std::unique_lock lock(buildMutex_);
    buildDone_.wait(lock, [&] { return !building_; });
}

void VLDatabaseController::stopBuilding() {
    if (!isBuilding()) return;
    if (auto progress = progressController()) progress->cancel();
    waitForBuild();
}

void VLDatabaseController::createDatabaseFromFolder(const std::string& folder, Completion completion) {
    createDatabaseForFileURLs(VLAppController::descendantsOfDirectoryURL(folder), true, std::move(completion));
}

void VLDatabaseController::appendDatabaseFromFolder(const std::string& folder, Completion completion) {
    createDatabaseForFileURLs(VLAppController::descendantsOfDirectoryURL(folder), false, std::move(completion));
}

void VLDatabaseController::createDatabaseFromStructuresLibraryWithCompletionHandler(Completion completion) {
    std::vector<std::string> paths;
    if (VLAppController::isDirectoryURL(locations_.structureLibraryPath))
        paths = VLAppController::descendantsOfDirectoryURL(locations_.structureLibraryPath);
    setImportSourceFilePaths(true);
    createDatabaseForFileURLs(paths, true, std::move(completion));
}

bool VLDatabaseController::createDatabaseForFileURLs(const std::vector<std::string>& paths, bool replaceOriginal,
                                                     Completion completion) {
    if (paths.empty()) {
        complete(completion);
        return false;
    }
    {
        std::lock_guard lock(buildMutex_);
        if (building_) {
            VLAppController::writeErrorToLog("A diffraction database is being built already");
            complete(completion);
            return false;
        }
        building_ = true;
    }
    platform::Bytes entryList;
    std::uint64_t count = 0;
    if (replaceOriginal) {
        VLAppController::writeToLog("Clearing existing diffraction data...");
    } else {
        VLAppController::writeToLog("Preparing to append new diffraction data...");
        if (auto s = snapshot()) {
            // The entries present, each with its length, so that the count matches.
            for (std::uint64_t i = 0; i < s->count(); ++i) {
                const std::span<const std::uint8_t> r = s->record(i);
                dbbytes::appendUInt32(static_cast<std::uint32_t>(r.size()), entryList);
                entryList.insert(entryList.end(), r.begin(), r.end());
            }
            count = s->count();
        }
    }
    const std::string message =
        platform::format("Generating diffraction data for %ld structures...", static_cast<long>(paths.size()));
    showProgressWindowWithMessage(message);
    platform::globalAsync(platform::QueuePriority::Default,
                          [this, paths, entryList = std::move(entryList), count, completion]() mutable {
                              runBuild(std::move(paths), std::move(entryList), count, std::move(completion));
                          });
    return true;
}

void VLDatabaseController::runBuild(std::vector<std::string> paths, platform::Bytes entryList, std::uint64_t count,
                                    Completion completion) {
    const auto start = Clock::now();
    const std::size_t total = paths.size();
    std::size_t rejected = 0, added = 0;
    auto progress = progressController();
    bool cancelled = false;
    velmora::DatabaseBuildSummary summary;
    summary.files = total;
    // Each file read is reported, and Cancel is read after each one.
    std::size_t processed = 0;
    const FileRead fileRead = [&](bool gaveEntry) {
        ++processed;
        if (!gaveEntry) ++rejected;
        progress->setProgressMessage(
            platform::format("Processed %ld of %ld files (rejected %ld)", static_cast<long>(processed),
                             static_cast<long>(total), static_cast<long>(rejected)),
            timeRemainingStringForStartDate(secondsSince(start), static_cast<long>(processed),
                                            static_cast<long>(total)),
            static_cast<double>(processed) / static_cast<double>(total));
        return !progress->userCancelled();
    };
    for (std::size_t first = 0; first < total; first += kBatchSize) {
        const std::size_t done = std::min(first + kBatchSize, total);
        const std::vector<std::string> batch(paths.begin() + static_cast<std::ptrdiff_t>(first),
                                             paths.begin() + static_cast<std::ptrdiff_t>(done));
        const EntryList entries = databaseObjectsForFileURLs(batch, &summary, fileRead);
        if (progress->userCancelled()) {
            cancelled = true;
            break;
        }
        const platform::Bytes bytes = dataForArray(entries);
        entryList.insert(entryList.end(), bytes.begin(), bytes.end());
        count += entries.size();
        added += entries.size();
    }
    const double seconds = secondsSince(start);
    VLAppController::writeToLog(platform::format("time taken for %ld database files: %.3f s (%.3f ms/file)",
                                                 static_cast<long>(count), seconds,
                                                 count ? 1000.0 * seconds / static_cast<double>(count) : 0.0));
    if (rejected > 0)
        VLAppController::writeToLog(platform::format("Rejected %ld files (%.2f%%)", static_cast<long>(rejected),
                                                     100.0 * static_cast<double>(rejected) / static_cast<double>(total)));
    if (cancelled) {
        VLAppController::writeToLog("Database build cancelled: the database is unchanged");
    } else if (added == 0) {
        VLAppController::writeErrorToLog("No structure gave an entry: the database is unchanged");
    } else if (count > UINT32_MAX) {
        VLAppController::writeErrorToLog("Too many entries for one database file: the database is unchanged");
        summary.saveFailed = true;
    } else if (savePhaseData(entryList, static_cast<std::uint32_t>(count))) {
        // The file just written, remembered by the save.
        reloadDatabase();
    } else {
        summary.saveFailed = true;
    }
    summary.cancelled = cancelled;
    summary.added = cancelled ? 0 : added;
    summary.databaseCount = numDatabasePhases();
    {
        std::lock_guard lock(mutex_);
        lastBuild_ = summary;
    }
    hideProgressWindow();
    {
        // Told under the lock: a waiter may destroy this controller as soon as
        // it sees the build ended, and nothing here touches it afterwards.
        std::lock_guard lock(buildMutex_);
        building_ = false;
        buildDone_.notify_all();
    }
    complete(completion);
}

platform::Bytes VLDatabaseController::dataForArray(const EntryList& entries) {
    platform::Bytes data;
    for (const auto& entry : entries) {
        if (!entry) continue;
        const platform::Bytes record = entry->dataRepresentation();
        dbbytes::appendUInt32(static_cast<std::uint32_t>(record.size()), data);
        data.insert(data.end(), record.begin(), record.end());
    }
    return data;
}

VLDatabaseController::EntryList
VLDatabaseController::databaseObjectsForFileURLs(const std::vector<std::string>& paths,
                                                 velmora::DatabaseBuildSummary* summary,
                                                 const FileRead& fileRead) const {
    if (paths.empty()) return {};
    VLPlotSpecs plotSpecs;
    plotSpecs.setMaxNumRefs(1000);
    plotSpecs.setRestrictNumRefs(true);
    EntryList slots(paths.size());
    std::vector<velmora::StructureRefusal> refusals(paths.size());
    std::vector<char> read(paths.size(), 0);
    std::atomic<bool> stop{false};
    std::mutex reporting;
    platform::concurrentPerform(paths.size(), [&](std::size_t i) {
        if (stop.load()) return;
        VLAppController::writeToLog("Reading file: " + lastPathComponent(paths[i]));
        slots[i] = databaseObjectForFileURL(paths[i], plotSpecs, &refusals[i]);
        read[i] = 1;
        if (!slots[i])
            VLAppController::writeErrorToLog("*** Error processing structure: " + lastPathComponent(paths[i]) + " ***");
        if (fileRead) {
            std::lock_guard lock(reporting);
            if (!fileRead(slots[i] != nullptr)) stop.store(true);
        }
    });
    if (summary) {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (!read[i]) continue;
            ++summary->read;
            if (!slots[i]) summary->refuse(refusals[i]);
        }
    }
    std::erase(slots, nullptr);
    return slots;
}

std::shared_ptr<VLDatabaseObject>
VLDatabaseController::databaseObjectForFileURL(const std::string& path, const VLPlotSpecs& plotSpecs,
                                               velmora::StructureRefusal* why) const {
    using velmora::StructureRefusal;
    auto refuse = [why](StructureRefusal reason) -> std::shared_ptr<VLDatabaseObject> {
        if (why) *why = reason;
        return nullptr;
    };
    VLFileImporter::Ptr importer = VLFileImporter::importerForURL(path);
    if (!importer) return refuse(StructureRefusal::NoReader);
    importer->setShowErrors(false);
    if (!importer->importData()) return refuse(StructureRefusal::Unreadable);
    std::optional<VLFileImporter::PatternList> patterns = importer->patterns();
    if (!patterns || patterns->empty() || !patterns->front()) return refuse(StructureRefusal::NoStructure);
    const std::shared_ptr<VLPattern>& pattern = patterns->front();
    std::shared_ptr<VLCrystal> crystal = pattern->crystal();
    if (!crystal) return refuse(StructureRefusal::NoStructure);
    std::shared_ptr<VLDatabaseObject> entry = databaseObjectForCrystal(*crystal, plotSpecs);
    if (!entry) {
        VLAppController::writeErrorToLog("Failed to generate intensities for file: " + lastPathComponent(path));
        return refuse(StructureRefusal::NoReflexions);
    }
    entry->title = pattern->title();
    NoteParts parts = notePartsFromCrystalNotes(crystal->notes(), importer->kind() == VLFileImporter::Kind::CIF);
    entry->notes = std::move(parts.notes);
    entry->publication = std::move(parts.publication);
    entry->CODCode = std::move(parts.CODCode);
    if (importSourceFilePaths()) entry->filepath = path;
    return entry;
}

std::shared_ptr<VLDatabaseObject> VLDatabaseController::databaseObjectForCrystal(VLCrystal& crystal,
                                                                                 const VLPlotSpecs& plotSpecs) const {
    VLPlotSpecs xRays(plotSpecs);
    xRays.setSimulationType(VLSimulationType::ConstantWavelengthXRay);
    std::optional<VLDatabaseObject::Reflexions> x = strongestReflexionsForCrystal(crystal, xRays);
    std::optional<VLDatabaseObject::Reflexions> neutrons;
    if (generateNeutronData()) {
        VLPlotSpecs n(plotSpecs);
        n.setSimulationType(VLSimulationType::ConstantWavelengthNeutron);
        neutrons = strongestReflexionsForCrystal(crystal, n);
    }
    if (!x && !neutrons) return nullptr;
    auto entry = std::make_shared<VLDatabaseObject>();
    entry->a = crystal.a();
    entry->b = crystal.b();
    entry->c = crystal.c();
    entry->alpha = crystal.alpha();
    entry->beta = crystal.beta();
    entry->gamma = crystal.gamma();
    entry->density = crystal.calculateDensity();
    if (std::string f = crystal.formulaString(); !f.empty()) entry->formula = std::move(f);
    if (!crystal.spaceGroupSymbol().empty()) entry->spaceGroupSymbol = crystal.spaceGroupSymbol();
    entry->xRayRefs = std::move(x);
    entry->neutronRefs = std::move(neutrons);
    return entry;
}

std::optional<VLDatabaseObject::Reflexions>
VLDatabaseController::strongestReflexionsForCrystal(VLCrystal& crystal, const VLPlotSpecs& plotSpecs) {
    if (!crystal.diffractForPlot(plotSpecs, false, false, std::nullopt)) return std::nullopt;
    std::vector<VLReflexion>& refs = crystal.mutableRefs();
    // Merge neighbours closer than the instrumental width into the first of them.
    std::vector<VLReflexion*> merged;
    VLReflexion* group = nullptr;
    for (VLReflexion& r : refs) {
        if (group && plotSpecs.instrumentalBroadeningAtX(r.twoTheta) > std::fabs(r.twoTheta - group->twoTheta)) {
            group->intensity += r.intensity;
            group->dSpacing = (group->dSpacing + r.dSpacing) / 2.0;
        } else {
            merged.push_back(&r);
            group = &r;
        }
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [](const VLReflexion* x, const VLReflexion* y) { return x->intensity > y->intensity; });
    if (merged.empty() || !(merged.front()->intensity > 0.0)) return std::nullopt;
    const double strongest = merged.front()->intensity;
    VLDatabaseObject::Reflexions list;
    for (std::size_t i = 0; i < merged.size() && i < kReferenceReflexions; ++i) {
        const VLReflexion& r = *merged[i];
        list.emplace_back(r.h, r.k, r.l, r.dSpacing, r.intensity / strongest);
    }
    std::stable_sort(list.begin(), list.end(), [](const VLDatabaseReflexion& x, const VLDatabaseReflexion& y) {
        return x.dSpacing() > y.dSpacing();
    });
    return list;
}

VLDatabaseController::NoteParts VLDatabaseController::notePartsFromCrystalNotes(const std::string& crystalNotes,
                                                                                bool fromCIFReader) {
    static const std::string kOpen = "<codcode>", kClose = "</codcode>";
    static const std::string kReference = "Crystal structure data from: ";
    std::string text = crystalNotes;
    // The CIF reader ends its notes with the code between the two markers.
    if (fromCIFReader) {
        std::string_view trimmed = text;
        while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r' || trimmed.back() == ' '))
            trimmed.remove_suffix(1);
        const std::size_t open = trimmed.rfind(kOpen);
        if (open != std::string_view::npos && trimmed.ends_with(kClose) && open + kOpen.size() <= trimmed.size() - kClose.size()) {
            const std::string code(trimmed.substr(open + kOpen.size(), trimmed.size() - kClose.size() - open - kOpen.size()));
            text.resize(open);
            NoteParts parts = notePartsFromCrystalNotes(text, false);
            if (VLDatabaseObject::isValidCODCode(code)) parts.CODCode = code;
            return parts;
        }
    }
    std::replace_if(text.begin(), text.end(), [](char ch) { return ch == '\n' || ch == '\t'; }, ' ');
    NoteParts parts;
    if (const std::size_t at = text.find(kReference); at != std::string::npos) {
        parts.publication = text.substr(at + kReference.size());
        text.resize(at);
    }
    if (!text.empty()) parts.notes = std::move(text);
    if (parts.publication && parts.publication->empty()) parts.publication.reset();
    return parts;
}

// ---- searching ---------------------------------------------------------------------------------

namespace {

// True when every given symbol is a key of the element table of the entry's formula.
bool recordHasElements(const VLDatabaseSnapshot& snapshot, std::uint32_t i, const std::vector<std::string>& elements) {
    const std::span<const std::uint8_t> r = snapshot.record(i);
    const std::optional<std::string_view> formula = VLDatabaseObject::formulaInRecord(r.data(), r.size());
    if (!formula) return false;
    const auto table = VLCrystal::dictionaryWithArbitraryFormulaString(*formula);
    return table && std::all_of(elements.begin(), elements.end(), [&](const std::string& e) { return table->count(e) > 0; });
}

// Packed d-spacings from which a scan wakes the other cores at once: about
// 0.1 ms of reading on one core, more than waking them costs.
constexpr std::size_t kSharedScanBytes = std::size_t{1} << 20;

// The entries of the first stage (a reflexion at d and the required
// elements) and, of those, the ones with a reflexion at `next` as well.
struct FirstStages {
    std::vector<std::uint32_t> first, second;
};

// One pass over the packed d-spacings, in parallel over runs of blocks: each
// task writes the lane masks of its own blocks (the formula is read only for
// an entry that hits), and the numbers are gathered in file order.
FirstStages firstStages(const VLDatabaseSnapshot& snapshot, double d, std::optional<double> next,
                        const std::optional<std::vector<std::string>>& elements, double tolerance, bool xRays) {
    constexpr std::size_t kLanes = DSpacingIndex::kLanes, kChunkBlocks = 256;
    const DSpacingIndex& index = snapshot.dSpacingIndex(xRays);
    const DSpacingWindow window = DSpacingWindow::around(d, tolerance);
    const DSpacingWindow nextWindow = next ? DSpacingWindow::around(*next, tolerance) : DSpacingWindow{};
    const bool filterElements = elements && !elements->empty();
    const std::size_t blocks = index.blockCount(), chunks = (blocks + kChunkBlocks - 1) / kChunkBlocks;
    std::vector<std::uint8_t> masks(2 * blocks);
    std::uint8_t* const hits = masks.data();
    std::uint8_t* const both = hits + blocks;
    // A large index is worth the other cores from the start.
    const platform::LoopStart start =
        index.bytes() >= kSharedScanBytes ? platform::LoopStart::Shared : platform::LoopStart::Alone;
    platform::concurrentPerform(
        chunks,
        [&](std::size_t c) {
            const std::size_t begin = c * kChunkBlocks, end = std::min(blocks, begin + kChunkBlocks);
            index.scanBlocks(begin, end, window, nextWindow, hits + begin, both + begin);
            if (!filterElements) return;
            for (std::size_t b = begin; b < end; ++b)
                for (unsigned m = hits[b]; m != 0; m &= m - 1) {
                    const auto lane = static_cast<unsigned>(std::countr_zero(m));
                    if (recordHasElements(snapshot, static_cast<std::uint32_t>(b * kLanes + lane), *elements)) continue;
                    const auto keep = static_cast<std::uint8_t>(~(1u << lane));
                    hits[b] &= keep;
                    both[b] &= keep;
                }
        },
        start);
    // Gathered in file order, each list counted first (set bits per byte from a table).
    static constexpr auto kBits = [] {
        std::array<std::uint8_t, 256> t{};
        for (std::size_t m = 1; m < t.size(); ++m) t[m] = static_cast<std::uint8_t>(t[m / 2] + (m & 1));
        return t;
    }();
    FirstStages found;
    std::size_t counts[2] = {};
    for (std::size_t b = 0; b < blocks; ++b) {
        counts[0] += kBits[hits[b]];
        counts[1] += kBits[both[b]];
    }
    found.first.reserve(counts[0]);
    found.second.reserve(counts[1]);
    for (std::size_t b = 0; b < blocks; ++b) {
        const auto base = static_cast<std::uint32_t>(b * kLanes);
        for (unsigned m = hits[b]; m != 0; m &= m - 1)
            found.first.push_back(base + static_cast<std::uint32_t>(std::countr_zero(m)));
        for (unsigned m = both[b]; m != 0; m &= m - 1)
            found.second.push_back(base + static_cast<std::uint32_t>(std::countr_zero(m)));
    }
    return found;
}

} // namespace

std::optional<VLDatabaseController::FitList> VLDatabaseController::identifyPhaseWithFittedPeaks(
    const std::vector<std::shared_ptr<VLPeakPosition>>& peaks, RangeRec range,
    const std::optional<std::vector<std::string>>& elements, double tolerance, bool useXRays, bool ignoreIntensities,
    bool ignoreMissingPeaks) const {
    if (peaks.size() < 2 || !hasDatabase()) return std::nullopt;
    std::vector<VLPhasePeak> included;
    for (const auto& p : peaks)
        if (p && p->include()) included.push_back({p->dSpacing(), p->relativeIntensity()});
    if (included.size() < 2) {
        VLAppController::showAlertOnMainThreadWithMessage("Insufficient peaks for Phase ID",
                                                          "A minimum of 2 peaks is required for phase ID");
        return std::nullopt;
    }
    std::stable_sort(included.begin(), included.end(),
                     [](const VLPhasePeak& x, const VLPhasePeak& y) { return x.dSpacing > y.dSpacing; });
    return matchPeaks(std::move(included), range, elements, tolerance, useXRays, ignoreIntensities,
                      ignoreMissingPeaks);
}

std::optional<VLDatabaseController::FitList>
VLDatabaseController::matchPeaks(std::vector<VLPhasePeak> peaks, RangeRec range,
                                 const std::optional<std::vector<std::string>>& elements, double tolerance,
                                 bool useXRays, bool ignoreIntensities, bool ignoreMissingPeaks) const {
    // The search keeps this snapshot alive whatever a load or build does meanwhile.
    const std::shared_ptr<const VLDatabaseSnapshot> db = snapshot();
    if (!db || db->count() == 0 || peaks.empty()) return std::nullopt;
    const auto start = Clock::now();
    std::stable_sort(peaks.begin(), peaks.end(), [](const VLPhasePeak& x, const VLPhasePeak& y) {
        return x.relativeIntensity > y.relativeIntensity;
    });
    const std::size_t stages = std::min(kMaxStages, peaks.size());
    VLAppController::writeToLog(platform::format("Starting Phase ID using %ld peaks...", static_cast<long>(stages)));
    // The stages work on entry numbers; only the entries left are decoded.
    // The first two stages take one pass over the database.
    FirstStages first = firstStages(*db, peaks[0].dSpacing,
                                    stages >= 2 ? std::optional<double>(peaks[1].dSpacing) : std::nullopt, elements,
                                    tolerance, useXRays);
    std::vector<std::uint32_t> candidates = std::move(first.first);
    if (candidates.empty()) return std::nullopt;
    VLAppController::writeToLog(
        platform::format("- after stage 1 we have %ld candidate phases", static_cast<long>(candidates.size())));
    for (std::size_t n = 2; n <= stages; ++n) {
        std::vector<std::uint32_t> next =
            n == 2 ? std::move(first.second)
                   : entryNumbersMatchingPeakAt(*db, candidates, peaks[n - 1].dSpacing, tolerance, useXRays);
        VLAppController::writeToLog(platform::format("- after stage %ld we have %ld candidate phases",
                                                     static_cast<long>(n), static_cast<long>(next.size())));
        if (next.empty()) break;
        candidates = std::move(next);
        if (candidates.size() == 1) break;
    }
    FitList fits;
    fits.reserve(candidates.size());
    for (const std::uint32_t number : candidates) {
        const std::shared_ptr<VLDatabaseObject> entry = db->databaseObjectAtIndex(number);
        if (!entry) continue;
        const std::vector<VLPhasePeak> mine = peakPositionsInRange(range, *entry, useXRays);
        std::vector<VLPhasePeak> strongestFirst = mine;
        std::stable_sort(strongestFirst.begin(), strongestFirst.end(), [](const VLPhasePeak& x, const VLPhasePeak& y) {
            return x.relativeIntensity > y.relativeIntensity;
        });
        const double score =
            compareCandidatePeaks(strongestFirst, peaks, tolerance, ignoreIntensities, ignoreMissingPeaks);
        fits.emplace_back(entry, score);
        VLAppController::writeToLog(platform::format("\t%s (%ld vs %ld peaks) score: %.3f",
                                                     padded(fits.back().title()).c_str(),
                                                     static_cast<long>(mine.size()), static_cast<long>(peaks.size()),
                                                     score));
    }
    std::stable_sort(fits.begin(), fits.end(), VLDatabaseFitObject::ranksBefore);
    for (std::size_t i = 0; i < fits.size() && i < kRankingLines; ++i)
        VLAppController::writeToLog(platform::format("\t%3ld. %s %.1f%%", static_cast<long>(i + 1),
                                                     padded(fits[i].title()).c_str(), fits[i].score * 100.0));
    VLAppController::writeToLog(platform::format("Time taken to search %ld structures: %.3f secs",
                                                 static_cast<long>(db->count()), secondsSince(start)));
    return fits;
}

VLDatabaseController::EntryList VLDatabaseController::phasesInDatabaseMatchingPeakAt(
    const VLDatabaseSnapshot& snapshot, double d, const std::optional<std::vector<std::string>>& elements,
    double tolerance, bool xRays) {
    const std::vector<std::uint32_t> numbers = entryNumbersMatchingPeakAt(snapshot, d, elements, tolerance, xRays);
    EntryList result(numbers.size());
    constexpr std::size_t kChunk = 256;
    platform::concurrentPerform((numbers.size() + kChunk - 1) / kChunk, [&](std::size_t c) {
        for (std::size_t i = c * kChunk; i < std::min(numbers.size(), (c + 1) * kChunk); ++i)
            result[i] = snapshot.databaseObjectAtIndex(numbers[i]);
    });
    std::erase(result, nullptr);
    return result;
}

std::vector<std::uint32_t> VLDatabaseController::entryNumbersMatchingPeakAt(
    const VLDatabaseSnapshot& snapshot, double d, const std::optional<std::vector<std::string>>& elements,
    double tolerance, bool xRays) {
    return firstStages(snapshot, d, std::nullopt, elements, tolerance, xRays).first;
}

std::vector<std::uint32_t> VLDatabaseController::entryNumbersMatchingPeakAt(const VLDatabaseSnapshot& snapshot,
                                                                           std::span<const std::uint32_t> entries,
                                                                           double d, double tolerance, bool xRays) {
    const velmora::DSpacingIndex& index = snapshot.dSpacingIndex(xRays);
    const velmora::DSpacingWindow window = velmora::DSpacingWindow::around(d, tolerance);
    std::vector<std::uint32_t> result(entries.size());
    result.resize(index.filter(entries, window, result.data()));
    return result;
}

VLDatabaseController::EntryList VLDatabaseController::phasesInArray(const EntryList& entries, double d,
                                                                    double tolerance, bool xRays) {
    EntryList result;
    for (const auto& entry : entries)
        if (entry && entry->reflexionMatchingDSpacing(d, tolerance, xRays)) result.push_back(entry);
    return result;
}

std::vector<VLPhasePeak> VLDatabaseController::peakPositionsInRange(RangeRec range, const VLDatabaseObject& entry,
                                                                    bool xRays) {
    const VLDatabaseObject::Reflexions inRange = entry.reflexionsInRange(range, xRays);
    double strongest = 0.0;
    for (const VLDatabaseReflexion& r : inRange) strongest = std::max(strongest, r.relativeIntensity());
    std::vector<VLPhasePeak> peaks;
    peaks.reserve(inRange.size());
    for (const VLDatabaseReflexion& r : inRange)
        peaks.push_back({r.dSpacing(), strongest > 0.0 ? r.relativeIntensity() / strongest : 0.0});
    return peaks;
}

double VLDatabaseController::compareCandidatePeaks(std::span<const VLPhasePeak> candidates,
                                                   std::span<const VLPhasePeak> measured, double tolerance,
                                                   bool ignoreIntensities, bool ignoreMissing) {
    auto weight = [&](const VLPhasePeak& p) { return ignoreIntensities ? 1.0 : p.relativeIntensity; };
    std::vector<char> open(candidates.size(), 1);
    double w = 0.0, dev = 0.0;
    std::ptrdiff_t lastMatch = -1;
    for (const VLPhasePeak& p : measured) {
        std::ptrdiff_t best = -1;
        for (std::size_t j = 0; j < candidates.size(); ++j) {
            if (!open[j] || !(std::fabs(p.dSpacing - candidates[j].dSpacing) < tolerance)) continue;
            if (best < 0 || candidates[j].relativeIntensity > candidates[static_cast<std::size_t>(best)].relativeIntensity)
                best = static_cast<std::ptrdiff_t>(j);
        }
        if (best >= 0) {
            open[static_cast<std::size_t>(best)] = 0;
            lastMatch = best;
            if (ignoreIntensities) {
                w += 1.0;
            } else {
                w += p.relativeIntensity;
                dev += std::fabs(p.relativeIntensity - candidates[static_cast<std::size_t>(best)].relativeIntensity);
            }
        } else {
            w += weight(p);
            dev += weight(p);
        }
    }
    if (!ignoreMissing && lastMatch >= 0) {
        for (std::ptrdiff_t j = 0; j < lastMatch; ++j) {
            const VLPhasePeak& c = candidates[static_cast<std::size_t>(j)];
            w += weight(c);
            if (open[static_cast<std::size_t>(j)]) dev += weight(c);
        }
    }
    return w > 0.0 ? (w - dev) / w : 0.0;
}
