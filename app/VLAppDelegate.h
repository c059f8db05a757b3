// The application delegate: the service object of the running application.
// Over the GUI-free half (log, main-thread runner, alerts, defaults, the
// scattering-factor table) it owns the log window, the pattern icons and the
// graph's cursors, runs the launch steps, and offers the services that touch
// windows, menus and images.
#pragma once

#include "services/VLAppController.h"
#include "widgets/ApplicationServices.h"
#include "widgets/KeyModifiers.h"

#include <QCursor>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QColor;
class QMainWindow;
class QMenuBar;
class QWidget;
class QtMessageBackend;
class VLLogController;
class VLShellWindows;

class VLIncomingPatternEvents;

class VLAppDelegate : public VLAppController, public ApplicationServices {
public:
    // The initialiser: version strings, the log (buffering until its window
    // loads), the scattering-factor table, the pattern icons and the cursors.
    VLAppDelegate();
    // Closes the log window; nothing is saved.
    ~VLAppDelegate() override;

    // The installed service object as the application delegate, or null.
    static VLAppDelegate* shared();

    // ---- launch -------------------------------------------------------------------------
    // The launch steps: the temporary files of earlier runs go, the log window
    // (which carries the main menu) shows, the welcome lines are written and
    // the endpoint for other programs listens (unless told not to).
    void applicationDidFinishLaunching();
    // Whether the launch listens for other programs: not when another
    // running program holds the endpoint's lock without answering.
    void setListensForOtherPrograms(bool listens) { listensForOtherPrograms_ = listens; }
    // The end of the program, after its event loop and before this service
    // object goes: the endpoint for other programs closes, the windows close
    // (telling their work to stop), the phase database's build is cancelled
    // and waited for, and the work left on the queues ends, so that no worker
    // reads a file or a scattering factor once the services are gone.
    void applicationWillTerminate();
    // The first settings write that fails is told in the log and an alert.
    void installSettingsFailureReport();
    // False while the gallery is set to show at start-up.
    bool applicationShouldOpenUntitledFile() const;
    // Loads the log window with the main menu and brings it to the front.
    void showLogWindow();
    // Document windows side by side in a grid on the screen, or stacked with
    // their title bars showing (each moved window keeps its new frame).
    void tileWindows();
    void stackWindows();

    // The page of the web site at that path (and query): the user default
    // "WebSiteURL", https only; an empty address otherwise.
    static constexpr const char* kWebSiteKey = "WebSiteURL";
    static constexpr const char* kFactoryWebSite = "https://velmora.org";
    static constexpr const char* kReleaseNotesPath = "/velmora/release-notes/linux/7/index.html";
    static QUrl webPageURL(const QString& path, const QString& query = QString());
    // Opens the page in the user's browser (replaceable by tests).
    static void openWebPage(const QString& path, const QString& query = QString());
    static std::function<void(const QUrl&)>& openURL();
    // The technical-support page with the system's and the program's versions.
    QUrl requestSupportURL() const;
    velmora::GalleryWebPages galleryWebPages() const override;
    // Opens the help document of that name (resources/Help/<name>.pdf) in
    // the desktop's PDF viewer; false, with a log line, when it is missing.
    static bool openResourcePDF(const QString& name);

    // ---- application commands ----------------------------------------------------------------
    // Performs a command of the application (not of one document window) by
    // its name: the gallery, log, tips, help documents and web pages, about,
    // preferences, update check, tiling and stacking. The menus and the tips'
    // buttons send them here. False for a name that is no such command.
    bool performApplicationCommand(std::string_view action) override;
    // The menu bar of the log window, once it is loaded.
    QMenuBar* mainMenu() const { return mainMenu_; }
    // A menu bar with the application's menus for a window.
    QMenuBar* makeMainMenu(QMainWindow* window) override;

    // ---- the gallery's documents (through the document controller) -----------------------------
    std::vector<std::string> recentDocumentURLs() const override;
    void newDocument() override;
    void openDocument(const std::string& path) override;
    void importIntoNewDocument(const std::vector<std::string>& paths) override;

    // ---- fields -------------------------------------------------------------------------
    VLLogController& logController() const;
    // The preferences, about and tips windows and the update check.
    VLShellWindows& shellWindows();
    const QString& appVersionString() const { return appVersionString_; }
    const QString& sysVersionString() const { return sysVersionString_; }
    const QPixmap& mixtureImage() const { return mixtureImage_; }
    const QPixmap& datasetImage() const { return datasetImage_; }
    const QPixmap& crystalImage() const { return crystalImage_; }
    const std::optional<QCursor>& magnifyPlusCursor() const override { return magnifyPlusCursor_; }
    const std::optional<QCursor>& magnifyMinusCursor() const override { return magnifyMinusCursor_; }
    const std::optional<QCursor>& moveCursor() const override { return moveCursor_; }
    const std::optional<QCursor>& moveCursorDown() const override { return moveCursorDown_; }
    // Alerts shown so far.
    std::size_t alertCount() const;
    bool isDraggingMixture() const { return isDraggingMixture_; }
    void setIsDraggingMixture(bool dragging) { isDraggingMixture_ = dragging; }

    // ---- versions and cursors -------------------------------------------------------------
    static QString programVersionString();
    // The system's version as "major.minor.patch" (zeros where unknown).
    static QString systemVersionString();
    // A cursor from a named image (set to 32 × 32 when wider); none, with a
    // line on the console, when the image is missing.
    static std::optional<QCursor> loadCursorWithImageNamed(const QString& name, QPointF hotSpot);

    // ---- images (main thread) ----------------------------------------------------------------
    // Icons are only shrunk: a copy with the same pixels and a size in points
    // of (width · h / height, h) when h is less than its height, else the image itself.
    static QPixmap resizeInterfaceImage(const QPixmap& image, double height);
    static void resizeIconForMenuItem(QAction* item);
    // Every item of the menu, or of the menu bar, and of their submenus, depth first.
    static void resizeIconsForMenu(QWidget* menu);
    // The image's shape in the colour.
    static QPixmap tintImage(const QPixmap& image, const QColor& color);
    // Whether the widget is drawn in a dark palette; false without a widget.
    static bool isDarkModeForObject(const QWidget* widget);
    static constexpr double menuImageHeight() { return 16.0; }
    static constexpr double toolbarImageHeight() { return 22.0; }

private:
    QtMessageBackend& qtBackend() const;

    QString appVersionString_;
    QString sysVersionString_;
    QPixmap mixtureImage_, datasetImage_, crystalImage_;
    std::optional<QCursor> magnifyPlusCursor_, magnifyMinusCursor_, moveCursor_, moveCursorDown_;
    QPointer<VLIncomingPatternEvents> incomingPatternEvents_; // owned by the application object
    bool listensForOtherPrograms_ = true;
    bool isDraggingMixture_ = false;
    QMenuBar* mainMenu_ = nullptr;
    std::unique_ptr<VLShellWindows> shellWindows_;
};
