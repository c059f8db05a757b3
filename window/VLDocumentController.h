// The application's small document framework: the open documents, File ▸
// New, Open, the recent documents, and the panels and questions that
// saving, reverting and closing need. The panels are plain functions so that
// a test can answer them.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QWidget;
class VLDocument;

class VLDocumentController {
public:
    static constexpr std::size_t kMaxRecentDocuments = 10;
    static constexpr const char* kRecentDocumentsKey = "RecentDocumentURLs";

    static VLDocumentController& shared();

    // ---- documents -------------------------------------------------------------------------------
    const std::vector<std::shared_ptr<VLDocument>>& documents() const { return documents_; }
    // An untitled document with its window.
    std::shared_ptr<VLDocument> newDocument();
    // The document of that file when it is open (a current-format document
    // opened from it); else a new document imported from the file, its window
    // shown. None when no reader takes the file or the import fails (the user
    // is told why; no empty window is left behind).
    // With showErrors false nothing is shown to the user (reopening at launch).
    std::shared_ptr<VLDocument> openDocumentWithContentsOfURL(const std::string& path,
                                                              bool showErrors = true);
    // File ▸ Open…: the open panel, then each chosen file; each step goes to the log.
    void openDocument(QWidget* parent);
    // Forgets a closed document.
    void removeDocument(const VLDocument* document);
    // The open document whose file has exactly that path.
    std::shared_ptr<VLDocument> documentForURL(const std::string& path) const;
    bool hasDocumentAtPath(const std::string& path) const { return documentForURL(path) != nullptr; }
    // Closes every window without asking (tests and quitting after the questions).
    void closeAllDocumentsWithoutSaving();
    // Quit: one question for each edited document, in the order they opened.
    // "Save" saves it (a save that is cancelled or fails cancels the quit),
    // "Don't Save" discards its changes, "Cancel" cancels the quit: the
    // application goes on with every document open. Once every document is
    // answered for, the documents whose changes were not discarded are kept
    // for the next launch, every window closes and the event loop ends.
    // Answers whether the application quits.
    bool quitApplication();

    // ---- reopening at the next launch -------------------------------------------------------------
    static constexpr const char* kRestorableDocumentsKey = "DocumentAutoReopenURLs";
    // Keeps the restorable file of every open document (its file, else the
    // locked or imported one) for the next launch, but for those left out
    // (their changes were discarded at Quit).
    void saveRestorableState(const std::vector<const VLDocument*>& leftOut = {});
    // Reopens what the last session kept, each file that is not open already;
    // a file that no longer opens is skipped without a word to the user.
    void restoreDocuments();

    // ---- recent documents -----------------------------------------------------------------------
    // Most recent first, at most kMaxRecentDocuments, files that still exist.
    std::vector<std::string> recentDocumentURLs() const;
    void noteNewRecentDocumentURL(const std::string& path);
    void clearRecentDocuments();
    // Fills an Open Recent menu (rebuilt each time it shows).
    void fillRecentDocumentsMenu(QMenu* menu);

    // ---- panels and questions ---------------------------------------------------------------------
    // The save panel: a proposed folder and name → the chosen path or none (cancelled).
    std::function<std::optional<std::string>(QWidget* parent, const std::string& folder,
                                             const std::string& name)>
        savePanel;
    // The open panel → the chosen files.
    std::function<std::vector<std::string>(QWidget* parent)> openPanel;
    // A question with a default button: true when the user agrees.
    std::function<bool(QWidget* parent, const std::string& message, const std::string& info,
                       const std::string& okTitle)>
        confirm;
    // Closing an edited document: 0 save, 1 do not save, 2 cancel.
    std::function<int(QWidget* parent, const std::string& name)> askToSaveOnClose;
    // Saving over a file another program changed since it was opened or
    // saved: 0 save anyway, 1 revert to the file, 2 cancel.
    std::function<int(QWidget* parent, const std::string& name)> askAboutChangedFile;
    // Puts back the panels and questions that show windows.
    void resetPanels();

private:
    VLDocumentController();
    std::vector<std::shared_ptr<VLDocument>> documents_;
};

// The file name filter of every readable type, for the open panel.
QString velmoraOpenFileFilter();
