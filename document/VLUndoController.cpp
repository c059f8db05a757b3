#include "document/VLUndoController.h"

#include "formats/VLDocumentExporter.h"
#include "formats/VLDocumentImporter.h"
#include "pattern/DocumentModel.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "services/VLAppController.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// Seconds from the Unix epoch to the first instant of 2001 (UTC).
constexpr std::int64_t kReferenceDateOffsetMs = 978307200LL * 1000;

// The last number given to a snapshot file in this process.
std::atomic<std::int64_t> lastHistoryNumber{0};

void console(const char* line) {
    std::fprintf(stderr, "%s\n", line);
}

bool contains(const std::vector<std::string>& list, const std::string& url) {
    return std::find(list.begin(), list.end(), url) != list.end();
}

bool erase(std::vector<std::string>& list, const std::string& url) {
    auto it = std::find(list.begin(), list.end(), url);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

bool sameList(const VLPattern::PatternList& a, const VLPattern::PatternList& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

} // namespace

// What a worker made of one snapshot.
struct VLUndoController::Written {
    std::string url;
    std::optional<std::string> fullURL; // the previous state in full, when the list changed
    bool ok = false;
    std::string error;
    std::uint64_t size = 0;
    VLPattern::PatternList contents; // the list the snapshot describes
    std::shared_ptr<const velmora::DocumentSnapshot> whole; // a copy of all of it
};

VLUndoController::VLUndoController(velmora::DocumentModel& document, velmora::UndoManager& undoManager, Host host,
                                   std::optional<std::string> directory)
    : document_(document), undoManager_(undoManager), host_(std::move(host)),
      directory_(directory ? std::move(*directory) : platform::temporaryDirectory()),
      self_(std::make_shared<VLUndoController*>(this)) {}

VLUndoController::~VLUndoController() {
    *self_ = nullptr;
    if (cancelTimer_) cancelTimer_();
    for (const std::string& url : fileBuffer_) ::unlink(url.c_str());
}

// ---- edits -------------------------------------------------------------------------------------------

void VLUndoController::cancelPendingSnapshot() {
    if (!cancelTimer_) return;
    cancelTimer_();
    cancelTimer_ = nullptr;
}

void VLUndoController::noteDocumentChanged() {
    if (restoring_ || document_.contents().empty()) return;
    if (host_.markEdited) host_.markEdited();
    if (writing_) {
        // The edit gets its own snapshot once the one under way is filed.
        editedWhileWriting_ = true;
        return;
    }
    cancelPendingSnapshot();
    if (host_.schedule) cancelTimer_ = host_.schedule(kDebounceSeconds, [this] { checkForUndo(); });
}

void VLUndoController::checkForUndo() {
    cancelPendingSnapshot();
    if (isPaused()) return;
    if (host_.isBusy && host_.isBusy())
        noteDocumentChanged();
    else
        saveUndoLevel();
}

// ---- snapshots ------------------------------------------------------------------------------------

void VLUndoController::saveUndoDocument() {
    patternsListChanged_ = true;
    saveUndoLevel();
}

void VLUndoController::saveUndoLevel() {
    if (restoring_) return;
    if (writing_) {
        editedWhileWriting_ = true;
        return;
    }
    cancelPendingSnapshot();
    const VLPattern::PatternList contents = document_.contents();
    if (hasSavedContents_ && !patternsListChanged_ && !sameList(contents, savedContents_))
        patternsListChanged_ = true;
    const bool full = patternsListChanged_;

    // The copies are taken here, on the main thread; the worker only writes.
    // The whole list is copied, so that the next snapshot can write this
    // state in full as it is now, whatever later edits do to the live patterns.
    auto whole = std::make_shared<const velmora::DocumentSnapshot>(
        VLDocumentExporter::snapshotOfDocument(document_, contents));
    std::shared_ptr<const velmora::DocumentSnapshot> before;
    if (full && curBufferURL_ && savedState_) {
        auto previous = std::make_shared<velmora::DocumentSnapshot>(*savedState_);
        previous->patternsListIndices.reset(); // a whole document of the previous list
        before = std::move(previous);
    }
    auto present = std::make_shared<velmora::DocumentSnapshot>(*whole);
    if (full) {
        // After a change of the list the snapshot is the whole list, put back as a whole.
        present->patternsListIndices.reset();
    } else {
        // The visible patterns with their places in the list.
        present->patterns.clear();
        present->patternsListIndices.emplace();
        for (std::size_t i = 0, copy = 0; i < contents.size(); ++i) {
            if (!contents[i]) continue;
            if (contents[i]->visible()) {
                present->patterns.push_back(whole->patterns[copy]);
                present->patternsListIndices->push_back(static_cast<std::int32_t>(i));
            }
            ++copy;
        }
    }
    Written job;
    job.contents = contents;
    job.whole = whole;
    if (directory_.empty()) {
        job.error = "no temporary folder";
        writing_ = true;
        finishSnapshot(std::move(job));
        return;
    }
    job.url = createHistoryURL();
    if (before) job.fullURL = createHistoryURL();
    writing_ = true;
    std::weak_ptr<VLUndoController*> owner = self_;
    platform::globalAsync(platform::QueuePriority::Default, [owner, present, before, job = std::move(job)]() mutable {
        auto write = [&job](const velmora::DocumentSnapshot& s, const std::string& url, std::uint64_t* size) {
            const std::optional<platform::Bytes> data = VLDocumentExporter::dataForSnapshot(s);
            if (!data) {
                job.error = "the document cannot be written in the document format";
                return false;
            }
            if (!platform::writeNewFile(url, data->data(), data->size(), &job.error)) return false;
            if (size) *size = data->size();
            return true;
        };
        job.ok = write(*present, job.url, &job.size);
        if (job.ok && before && !write(*before, *job.fullURL, nullptr)) {
            job.ok = false;
            ::unlink(job.url.c_str());
        }
        platform::MainQueue::async([owner, job = std::move(job)]() mutable {
            std::shared_ptr<VLUndoController*> self = owner.lock();
            if (self && *self) {
                (*self)->finishSnapshot(std::move(job));
                return;
            }
            // The window closed meanwhile: nothing to file.
            ::unlink(job.url.c_str());
            if (job.fullURL) ::unlink(job.fullURL->c_str());
        });
    });
}

void VLUndoController::finishSnapshot(Written job) {
    writing_ = false;
    if (!job.ok) {
        if (job.fullURL) ::unlink(job.fullURL->c_str());
        // savedContents stays, so the next snapshot tries the whole list again.
        if (!reportedWriteFailure_) {
            reportedWriteFailure_ = true;
            fail("Unable to save undo level: " + job.error, "The last change cannot be undone.",
                 "Velmora could not write its undo snapshot (" + job.error +
                     "). Earlier steps can still be undone; save the document to keep your work.");
        } else {
            VLAppController::writeErrorToLog("Unable to save undo level: " + job.error);
        }
        runDeferredStep();
        return;
    }
    const std::int64_t max = [] {
        const platform::UserDefaults& d = platform::UserDefaults::standard();
        return d.hasValue(kMaxBufferSizeKey) ? static_cast<std::int64_t>(d.integerForKey(kMaxBufferSizeKey))
                                             : kMaxBufferSizeFactory;
    }();
    if (max < 0 || job.size > static_cast<std::uint64_t>(max)) {
        console("Unable to save undo level: document size too big for window buffer");
        ::unlink(job.url.c_str());
        if (job.fullURL) ::unlink(job.fullURL->c_str());
        runDeferredStep();
        return;
    }
    // The previous state in full takes the place of the present snapshot.
    if (job.fullURL && curBufferURL_) {
        deleteFile(*curBufferURL_);
        curBufferURL_ = *job.fullURL;
        fileBuffer_.push_back(*job.fullURL);
    }
    // A new level forgets the redo history; then the oldest undo levels make room.
    clearRedoBuffer();
    makeRoomForDataSize(job.size);
    fileBuffer_.push_back(job.url);
    if (curBufferURL_) {
        const std::string previous = *curBufferURL_;
        undoManager_.registerUndo(previous, [this, previous] { return restoreDocumentStateWithURL(previous); });
        undoBuffer_.push_back(previous);
    }
    curBufferURL_ = job.url;
    savedContents_ = std::move(job.contents);
    savedState_ = std::move(job.whole);
    hasSavedContents_ = true;
    patternsListChanged_ = false;
    if (editedWhileWriting_) {
        editedWhileWriting_ = false;
        if (deferred_ != Step::None)
            saveUndoLevel(); // the step waits for this one too
        else
            noteDocumentChanged();
        return;
    }
    runDeferredStep();
}

// ---- undo and redo -------------------------------------------------------------------------------

void VLUndoController::runDeferredStep() {
    const Step step = deferred_;
    deferred_ = Step::None;
    if (step == Step::Undo)
        undoManager_.undo();
    else if (step == Step::Redo)
        undoManager_.redo();
}

void VLUndoController::undo() {
    if (restoring_) return;
    if (cancelTimer_ || writing_) {
        // The edit waiting for its snapshot becomes a level first.
        deferred_ = Step::Undo;
        if (!writing_) saveUndoLevel();
        return;
    }
    undoManager_.undo();
}

void VLUndoController::redo() {
    if (restoring_ || cancelTimer_) return; // an edit since the undo forgets the redo history
    if (writing_) {
        deferred_ = Step::Redo;
        return;
    }
    undoManager_.redo();
}

bool VLUndoController::canUndo() const {
    return undoManager_.canUndo() || ((cancelTimer_ || writing_) && curBufferURL_);
}

bool VLUndoController::canRedo() const {
    return !cancelTimer_ && undoManager_.canRedo();
}

bool VLUndoController::restoreDocumentStateWithURL(const std::string& url) {
    struct ::stat st{};
    if (url.empty() || ::stat(url.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        console("invalid URL detected at restoreDocumentStateWithURL:");
        if (host_.beep) host_.beep();
        return false;
    }
    // Read and check everything before the document or the history changes.
    std::string error;
    std::optional<platform::Bytes> bytes = platform::readFile(url, &error);
    VLDocumentImporter importer(bytes ? std::move(*bytes) : platform::Bytes{});
    importer.setShowErrors(false);
    if (!bytes || !importer.importData()) {
        console("failed to import buffer file!");
        fail("failed to import buffer file!", "The earlier state could not be restored.",
             "Its undo snapshot is damaged or unreadable. The document is unchanged.");
        return false;
    }
    const VLPattern::PatternList imported = importer.patterns().value_or(VLPattern::PatternList{});
    const std::optional<std::vector<std::int32_t>>& indices = importer.patternsListIndices();
    if (indices && (indices->size() != imported.size() ||
                    std::any_of(indices->begin(), indices->end(), [](std::int32_t i) { return i < 0; }))) {
        console("consistency check failed in -restoreDocumentStateWithURL: (saved patternsListIndices does not "
                "match number of saved patterns)");
        fail("consistency check failed in -restoreDocumentStateWithURL:", "The earlier state could not be restored.",
             "Its undo snapshot does not match its patterns. The document is unchanged.");
        return false;
    }

    // The inverse goes to the other stack; the buffers follow.
    if (curBufferURL_) {
        const std::string inverse = *curBufferURL_;
        undoManager_.registerUndo(inverse, [this, inverse] { return restoreDocumentStateWithURL(inverse); });
        if (undoManager_.isRedoing()) {
            erase(redoBuffer_, url);
            undoBuffer_.push_back(inverse);
        } else {
            redoBuffer_.push_back(inverse);
            erase(undoBuffer_, url);
        }
    }
    curBufferURL_ = url;
    restoring_ = true;
    std::vector<VLPattern::Ptr> shown;
    for (const VLPattern::Ptr& p : imported)
        if (p && p->visible()) shown.push_back(p);
    if (indices) {
        VLPattern::PatternList contents = document_.contents();
        for (std::size_t i = 0; i < imported.size(); ++i) {
            const auto at = static_cast<std::size_t>((*indices)[i]);
            // A position past the end (the list shrank since) appends.
            if (at < contents.size())
                contents[at] = imported[i];
            else
                contents.push_back(imported[i]);
        }
        document_.setContents(std::move(contents));
    } else {
        document_.setContents(imported);
    }
    for (const VLPattern::Ptr& p : document_.contents())
        if (p) p->setVisible(false);
    for (const VLPattern::Ptr& p : shown) p->setVisible(true);
    savedContents_ = document_.contents();
    hasSavedContents_ = true;
    if (auto specs = importer.plotSpecs()) {
        // The screen tool is the window's, never written into a document: Undo keeps it.
        if (const auto now = document_.plotSpecs()) specs->setScreenTool(now->screenTool());
        document_.setPlotSpecs(specs);
    }
    const platform::AttributedString notes = importer.notes();
    if (importer.documentNotes())
        document_.setNotes(*importer.documentNotes());
    else
        document_.setNotes(notes.empty() ? std::nullopt : std::optional<platform::AttributedString>(notes));
    if (host_.reloadAfterRestore) host_.reloadAfterRestore();
    // The restored state, copied, is what a later change of the list writes in full.
    savedState_ = std::make_shared<const velmora::DocumentSnapshot>(
        VLDocumentExporter::snapshotOfDocument(document_, document_.contents()));
    patternsListChanged_ = false;
    restoring_ = false;
    if (host_.markEdited) host_.markEdited();
    return true;
}

// ---- files ------------------------------------------------------------------------------------------

std::uint64_t VLUndoController::fileBufferSize() const {
    std::uint64_t total = 0;
    for (const std::string& url : fileBuffer_) total += fileSizeForURL(url);
    return total;
}

bool VLUndoController::makeRoomForDataSize(std::uint64_t n) {
    const platform::UserDefaults& d = platform::UserDefaults::standard();
    const std::int64_t max =
        d.hasValue(kMaxBufferSizeKey) ? static_cast<std::int64_t>(d.integerForKey(kMaxBufferSizeKey)) : kMaxBufferSizeFactory;
    if (max < 0 || n > static_cast<std::uint64_t>(max)) return false;
    std::uint64_t total = fileBufferSize();
    // Oldest first; the present snapshot and the redo levels stay.
    for (std::size_t i = 0; i < fileBuffer_.size() && total + n > static_cast<std::uint64_t>(max);) {
        const std::string url = fileBuffer_[i];
        if ((curBufferURL_ && url == *curBufferURL_) || contains(redoBuffer_, url)) {
            ++i;
            continue;
        }
        const std::uint64_t size = fileSizeForURL(url);
        deleteFile(url);
        total = size > total ? 0 : total - size;
    }
    return true;
}

void VLUndoController::deleteFile(const std::string& url) {
    forgetFile(url);
    ::unlink(url.c_str());
}

void VLUndoController::forgetFile(const std::string& url) {
    erase(fileBuffer_, url);
    erase(undoBuffer_, url);
    erase(redoBuffer_, url);
    // No action is left that would only find the file gone.
    undoManager_.removeActionsWithTag(url);
}

void VLUndoController::clearUndoBuffer() {
    const std::vector<std::string> urls = undoBuffer_;
    for (const std::string& url : urls) deleteFile(url);
    undoBuffer_.clear();
}

void VLUndoController::clearRedoBuffer() {
    const std::vector<std::string> urls = redoBuffer_;
    for (const std::string& url : urls) deleteFile(url);
    redoBuffer_.clear();
}

void VLUndoController::clearBuffers() {
    clearRedoBuffer();
    clearUndoBuffer();
    undoManager_.removeAllActions();
    // The reverted document is the next snapshot's starting point.
    hasSavedContents_ = false;
    savedState_.reset();
    patternsListChanged_ = false;
    if (curBufferURL_) deleteFile(*curBufferURL_);
    curBufferURL_.reset();
}

std::string VLUndoController::createHistoryURL() {
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count() -
                             kReferenceDateOffsetMs;
    std::int64_t last = lastHistoryNumber.load();
    std::int64_t next = 0;
    do {
        next = std::max(now, last + 1);
    } while (!lastHistoryNumber.compare_exchange_weak(last, next));
    char name[32];
    std::snprintf(name, sizeof name, "%lld", static_cast<long long>(next));
    return directory_ + "/" + name;
}

std::int64_t VLUndoController::integerWithURL(const std::optional<std::string>& url) {
    if (!url) return 0;
    const std::size_t slash = url->rfind('/');
    const std::string name = slash == std::string::npos ? *url : url->substr(slash + 1);
    std::int64_t value = 0;
    std::from_chars(name.data(), name.data() + name.size(), value);
    return value;
}

std::uint64_t VLUndoController::fileSizeForURL(const std::string& url) {
    struct ::stat st{};
    if (::stat(url.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

void VLUndoController::fail(const std::string& logLine, const std::string& message, const std::string& info) {
    VLAppController::writeErrorToLog(logLine);
    if (host_.report) host_.report(message, info);
}
