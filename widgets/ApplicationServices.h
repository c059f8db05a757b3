// What the document windows, their graph and the gallery ask of the running
// application: its own commands and menus, the graph's tool cursors, the
// maker's web pages, and the documents it makes and opens. The application's
// delegate implements it; it is the service object installed at start-up.
#pragma once

#include <QCursor>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QMainWindow;
class QMenuBar;

namespace velmora {
struct GalleryWebPages;
}

class ApplicationServices {
public:
    virtual ~ApplicationServices() = default;
    // The installed service object's, or null when it has none (no application).
    static ApplicationServices* shared();

    // ---- commands and menus ----------------------------------------------------------------
    // A command of the application (not of one document window) by its name;
    // false for a name that is no such command.
    virtual bool performApplicationCommand(std::string_view action) = 0;
    // A menu bar with the application's menus for a window.
    virtual QMenuBar* makeMainMenu(QMainWindow* window) = 0;

    // ---- the graph's tool cursors (none where the image is missing) --------------------------
    virtual const std::optional<QCursor>& magnifyPlusCursor() const = 0;
    virtual const std::optional<QCursor>& magnifyMinusCursor() const = 0;
    virtual const std::optional<QCursor>& moveCursor() const = 0;
    virtual const std::optional<QCursor>& moveCursorDown() const = 0;

    // ---- the gallery --------------------------------------------------------------------------
    // The maker's pages the gallery lists (empty addresses where there is no site).
    virtual velmora::GalleryWebPages galleryWebPages() const = 0;
    // The documents opened lately, newest first.
    virtual std::vector<std::string> recentDocumentURLs() const = 0;
    // A new untitled document with its window.
    virtual void newDocument() = 0;
    virtual void openDocument(const std::string& path) = 0;
    // A new document whose window imports the files.
    virtual void importIntoNewDocument(const std::vector<std::string>& paths) = 0;
};
