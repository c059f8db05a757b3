// Snapshot undo of one document window. Shortly after the user stops
// changing the document, the document is written in the current document
// format to a file of its own in the process's private temporary folder, and
// the window's undo manager gets an action that reads the previous snapshot
// back. A snapshot holds the visible top-level patterns with their positions
// in the list; when the list itself changed since the last snapshot, the
// previous state is written again in full (a new file, never the old one
// rewritten), so that undo brings the whole earlier list back.
//
// The main thread copies the whole document (patterns share their immutable
// point lists, so the copy is cheap); a worker serialises and writes what the
// snapshot holds; the new level is filed back on the main thread. The copy is
// kept: when the next edit changes the list, the state before it is written
// in full from that copy, never from live patterns the edit changed in place. The files of
// one window may not together exceed "MaxUndoBufferSizePerWindow" bytes: the
// oldest undo levels go first, never the present snapshot nor a redo level.
// A snapshot that cannot be written, or one that cannot be read back, is
// reported and leaves the history and the document as they were.
#pragma once

#include "document/UndoManager.h"
#include "pattern/VLPattern.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
class DocumentModel;
struct DocumentSnapshot;
}

class VLUndoController {
public:
    static constexpr const char* kMaxBufferSizeKey = "MaxUndoBufferSizePerWindow";
    static constexpr std::int64_t kMaxBufferSizeFactory = 500000000;
    // The pause after the last edit before a snapshot is taken (the
    // single-precision 0.2 s of the event clock).
    static constexpr double kDebounceSeconds = static_cast<double>(0.2f);

    // What the controller needs of its window.
    struct Host {
        // The window shows the document as edited.
        std::function<void()> markEdited;
        // A key, a mouse button or a touch sequence is under way.
        std::function<bool()> isBusy;
        // The graph shows the restored patterns and settings.
        std::function<void()> reloadAfterRestore;
        std::function<void()> beep;
        // An alert for the user (message, informative text).
        std::function<void(const std::string&, const std::string&)> report;
        // Runs the function once after the delay on the main thread; the
        // answer cancels it. Without it, tests call checkForUndo themselves.
        std::function<std::function<void()>(double seconds, std::function<void()>)> schedule;
    };

    // Snapshots go to `directory` (the process's private temporary folder by default).
    VLUndoController(velmora::DocumentModel& document, velmora::UndoManager& undoManager, Host host,
                     std::optional<std::string> directory = std::nullopt);
    // Cancels the timer and deletes every snapshot file of the window.
    ~VLUndoController();
    VLUndoController(const VLUndoController&) = delete;
    VLUndoController& operator=(const VLUndoController&) = delete;

    // ---- edits ---------------------------------------------------------------------------------
    // Notes an edit and (re)starts the pause; dropped while a restore runs and
    // while the list is empty, kept for later while a snapshot is being written.
    void noteDocumentChanged();
    // The end of the pause: a snapshot, or a new pause while the user is busy.
    void checkForUndo();
    bool isTimerPending() const { return static_cast<bool>(cancelTimer_); }

    // ---- snapshots -----------------------------------------------------------------------------
    // Copies the document now and writes it on a worker.
    void saveUndoLevel();
    // A snapshot of every pattern.
    void saveUndoDocument();
    // A snapshot is being written.
    bool isWriting() const { return writing_; }
    // A snapshot or a restore is under way.
    bool isPaused() const { return writing_ || restoring_; }
    // A snapshot is being put in place of the document.
    bool isRestoring() const { return restoring_; }

    // ---- undo and redo -------------------------------------------------------------------------
    // The window's commands: an edit still waiting for its snapshot is
    // written first, and the step is taken when that snapshot is filed.
    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    // The action of every undo and redo: reads the snapshot back into the
    // document. False (reported, nothing changed) when it cannot be read.
    bool restoreDocumentStateWithURL(const std::string& url);

    // ---- files ---------------------------------------------------------------------------------
    // Whether a snapshot of n bytes may be kept, deleting the oldest undo levels as needed.
    bool makeRoomForDataSize(std::uint64_t n);
    void clearUndoBuffer();
    void clearRedoBuffer();
    // Both buffers and every action (a revert).
    void clearBuffers();
    // A new file name in the folder: the milliseconds since the first instant of
    // 2001 (UTC), above every name this process gave before.
    std::string createHistoryURL();
    static std::int64_t integerWithURL(const std::optional<std::string>& url);
    static std::uint64_t fileSizeForURL(const std::string& url);

    const std::optional<std::string>& curBufferURL() const { return curBufferURL_; }
    const std::vector<std::string>& fileBuffer() const { return fileBuffer_; }
    const std::vector<std::string>& undoBuffer() const { return undoBuffer_; }
    const std::vector<std::string>& redoBuffer() const { return redoBuffer_; }
    // The sizes of the files of fileBuffer as they are on disk now.
    std::uint64_t fileBufferSize() const;
    const std::string& directory() const { return directory_; }
    velmora::DocumentModel& document() const { return document_; }

private:
    struct Written;
    void finishSnapshot(Written result);
    void deleteFile(const std::string& url);
    void forgetFile(const std::string& url);
    void fail(const std::string& logLine, const std::string& message, const std::string& info);
    void runDeferredStep();
    // Stops the timer of a snapshot still waiting, if any.
    void cancelPendingSnapshot();

    velmora::DocumentModel& document_;
    velmora::UndoManager& undoManager_;
    Host host_;
    std::string directory_;
    std::optional<std::string> curBufferURL_;
    VLPattern::PatternList savedContents_;
    // A copy of the whole document as the present snapshot took it.
    std::shared_ptr<const velmora::DocumentSnapshot> savedState_;
    bool hasSavedContents_ = false;
    std::function<void()> cancelTimer_;
    std::vector<std::string> fileBuffer_, undoBuffer_, redoBuffer_;
    bool patternsListChanged_ = false;
    bool writing_ = false;
    bool restoring_ = false;
    bool editedWhileWriting_ = false;
    bool reportedWriteFailure_ = false;
    enum class Step { None, Undo, Redo } deferred_ = Step::None;
    // Ends with the controller: a snapshot finished later only deletes its files.
    std::shared_ptr<VLUndoController*> self_;
};
