// The model of one document, free of any window: the notes, the window
// layout to apply and to save, the plot and instrument settings, the top
// level of the pattern tree (a mixture holds its components), what it keeps
// of its refinement, whether the document is locked and the files it came from. The window side reaches
// the writer through two hooks: one that copies the live window layout into
// the window state, one that draws the preview picture.
//
// The main properties are read and replaced whole under a lock, so that a
// snapshot taken on one thread sees whole objects while another sets them;
// observers of "notes", "winState", "plotSpecs", "contents" and
// "refinementRecord" are told.
#pragma once

#include "pattern/VLPattern.h"
#include "pattern/RefinementRecord.h"
#include "pattern/VLPlotSpecs.h"
#include "pattern/VLWindowState.h"
#include "platform/AttributedString.h"
#include "platform/PropertyObserver.h"
#include "platform/Value.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velmora {

class DocumentModel : public platform::PropertyObservable {
public:
    // No notes, no patterns, window state and settings from the user defaults.
    DocumentModel();
    DocumentModel(const DocumentModel&) = delete;
    DocumentModel& operator=(const DocumentModel&) = delete;

    // ---- the main properties --------------------------------------------------------------
    std::optional<platform::AttributedString> notes() const;
    void setNotes(std::optional<platform::AttributedString> notes);
    std::shared_ptr<VLWindowState> winState() const;
    void setWinState(std::shared_ptr<VLWindowState> state);
    std::shared_ptr<VLPlotSpecs> plotSpecs() const;
    void setPlotSpecs(std::shared_ptr<VLPlotSpecs> plotSpecs);
    VLPattern::PatternList contents() const;
    void setContents(VLPattern::PatternList contents);
    // The setup and last results of the window's refinement; none until the
    // user has used it (documents without one are written as before).
    std::shared_ptr<const RefinementRecord> refinementRecord() const;
    void setRefinementRecord(std::shared_ptr<const RefinementRecord> record);

    // ---- the file ------------------------------------------------------------------------
    bool isLocked() const { return isLocked_; }
    void setIsLocked(bool v) { isLocked_ = v; }
    const std::optional<std::string>& fileURL() const { return fileURL_; }
    void setFileURL(std::optional<std::string> url) { fileURL_ = std::move(url); }
    const std::optional<std::string>& lockedFileURL() const { return lockedFileURL_; }
    void setLockedFileURL(std::optional<std::string> url) { lockedFileURL_ = std::move(url); }
    const std::optional<std::string>& importedFileURL() const { return importedFileURL_; }
    void setImportedFileURL(std::optional<std::string> url) { importedFileURL_ = std::move(url); }

    // ---- what the window provides ----------------------------------------------------------
    // Copies the window's live layout into winState(); runs on the main thread.
    void setSaveWindowStateHandler(std::function<void()> handler) {
        saveWindowStateHandler_ = std::move(handler);
    }
    // A JPEG picture of the window's graph; none when it cannot be made.
    void setThumbnailHandler(std::function<std::optional<platform::Bytes>()> handler) {
        thumbnailHandler_ = std::move(handler);
    }
    // Runs the layout hook on the main thread (waiting for it); nothing without a window.
    void saveWindowState() const;
    // The preview picture, drawn on the main thread; none without a window.
    std::optional<platform::Bytes> createDocumentThumbnail() const;

private:
    mutable std::mutex mutex_;
    std::optional<platform::AttributedString> notes_;
    std::shared_ptr<VLWindowState> winState_;
    std::shared_ptr<VLPlotSpecs> plotSpecs_;
    VLPattern::PatternList contents_;
    std::shared_ptr<const RefinementRecord> refinementRecord_;

    bool isLocked_ = false;
    std::optional<std::string> fileURL_, lockedFileURL_, importedFileURL_;
    std::function<void()> saveWindowStateHandler_;
    std::function<std::optional<platform::Bytes>()> thumbnailHandler_;
};

} // namespace velmora
