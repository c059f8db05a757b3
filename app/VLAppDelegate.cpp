#include "app/VLAppDelegate.h"

#include "views/graph/VLGraphView.h"

#include "app/VLIncomingPatternEvents.h"
#include "window/VLDatabaseCommands.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLFileCommands.h"
#include "window/VLWindowController.h"

#include "app/QtMessageBackend.h"
#include "app/VLLogController.h"
#include "app/VLPreferencesWindow.h"
#include "app/VLShellWindows.h"
#include "crystal/VLScatteringFactorsController.h"
#include "document/GalleryRules.h"
#include "document/LibraryTree.h"
#include "document/WindowArrangement.h"
#include "library/OVGalleryWindowController.h"
#include "library/VLLibraryController.h"
#include "panes/phases/VLPhasesController.h"
#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"
#include "widgets/NamedImages.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QIcon>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScreen>
#include <QSysInfo>
#include <QUrl>

#include <cstdio>

namespace {

// The image with its size in points set to w × h (its pixels unchanged).
QPixmap sizedImage(QPixmap image, double width, double height) {
    if (image.isNull()) return image;
    const QSizeF points = image.deviceIndependentSize();
    if (points.width() == width && points.height() == height) return image;
    const double dpr = image.devicePixelRatio();
    if (points.width() * height == points.height() * width) {
        image.setDevicePixelRatio(dpr * points.height() / height);
        return image;
    }
    QPixmap scaled = image.scaled(qRound(width * dpr), qRound(height * dpr), Qt::IgnoreAspectRatio,
                                  Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(dpr);
    return scaled;
}

} // namespace

VLAppDelegate::VLAppDelegate()
    : VLAppController(std::make_shared<QtMessageBackend>(), VLScatteringFactorsController::attachTo) {
    appVersionString_ = programVersionString();
    sysVersionString_ = systemVersionString();
    // The log (in the backend) and the scattering-factor table exist now.
    mixtureImage_ = sizedImage(velmora::namedImage("VLMixtureLoaded"), 40, 40);
    datasetImage_ = sizedImage(velmora::namedImage("VLDatasetLoaded"), 40, 40);
    crystalImage_ = sizedImage(velmora::namedImage("VLCrystalLoaded"), 40, 40);
    magnifyPlusCursor_ = loadCursorWithImageNamed("TWMagnifyPlusCursor", QPointF(13, 13));
    magnifyMinusCursor_ = loadCursorWithImageNamed("TWMagnifyMinusCursor", QPointF(13, 13));
    moveCursor_ = loadCursorWithImageNamed("TWMoveCursor", QPointF(16, 16));
    moveCursorDown_ = loadCursorWithImageNamed("TWMoveCursorDown", QPointF(16, 16));
    if (!crystalImage_.isNull()) QApplication::setWindowIcon(QIcon(crystalImage_));
    installSettingsFailureReport();
}

void VLAppDelegate::installSettingsFailureReport() {
    // Settings that cannot be written are lost at quit: the user is told once.
    platform::UserDefaults::standard().setWriteFailureHandler([](const std::string& reason) {
        VLAppController::writeErrorToLog("The settings cannot be saved: " + reason);
        platform::MainQueue::async([reason] {
            VLAppController::showAlertWithMessageText(
                "Your settings cannot be saved.",
                reason + "\n\nPreferences, the recent documents and the documents to open at the next launch "
                         "are kept only until Velmora quits. Check that the settings folder can be written.");
        });
    });
}

VLAppDelegate::~VLAppDelegate() {
    platform::UserDefaults::standard().setWriteFailureHandler(nullptr);
    // The phase database goes with the application: a build under way is
    // cancelled and ends before the process does.
    VLPhasesController::setDatabaseController(nullptr);
    shellWindows_.reset();
    logController().closeWindow();
}

VLShellWindows& VLAppDelegate::shellWindows() {
    if (!shellWindows_) shellWindows_ = std::make_unique<VLShellWindows>();
    return *shellWindows_;
}

VLAppDelegate* VLAppDelegate::shared() {
    return dynamic_cast<VLAppDelegate*>(VLAppController::appController());
}

QtMessageBackend& VLAppDelegate::qtBackend() const {
    return static_cast<QtMessageBackend&>(backend());
}

std::size_t VLAppDelegate::alertCount() const {
    return qtBackend().alertCount();
}

VLLogController& VLAppDelegate::logController() const {
    return qtBackend().logController();
}

// ---- launch ------------------------------------------------------------------------------------

void VLAppDelegate::applicationDidFinishLaunching() {
    // Snapshot files of earlier runs whose processes ended.
    clearUndoFiles();
    // Without a global menu bar the log window is the application's window
    // and carries the menus until a document window opens.
    showLogWindow();
    if (mainMenu_) resizeIconsForMenu(mainMenu_);
    writeToLog("Welcome to Velmora " + programVersionString().toStdString());
    writeToLog("Copyright \u00a9 2025 the Velmora developers");
    shellWindows().updateCheck().scheduleUpdateCheck();
    // Pattern events from other programs of the user.
    if (!incomingPatternEvents_ && listensForOtherPrograms_) {
        incomingPatternEvents_ = new VLIncomingPatternEvents(QCoreApplication::instance());
        incomingPatternEvents_->listen(VLIncomingPatternEvents::defaultSocketPath());
    }
    // The tips once, at the first launch.
    if (VLPreferencesController::isFirstLaunch()) {
        shellWindows().showCoachingCardsWindow();
        VLPreferencesController::clearFirstLaunch();
    }
}

void VLAppDelegate::applicationWillTerminate() {
    // Nothing more comes in from other programs or later launches.
    delete incomingPatternEvents_.data();
    VLDocumentController::shared().closeAllDocumentsWithoutSaving();
    delete OVGalleryWindowController::existing();
    // The phase database goes; its build stops after the files being read.
    VLPhasesController::setDatabaseController(nullptr);
    // The closed windows' imports and long computations stop at their next step.
    constexpr auto kWorkEnds = std::chrono::seconds(30);
    if (!platform::waitForGlobalQueues(kWorkEnds))
        std::fprintf(stderr, "velmora: work on the workers had not ended %lld s after Quit\n",
                     static_cast<long long>(kWorkEnds.count()));
}

bool VLAppDelegate::applicationShouldOpenUntitledFile() const {
    const platform::Value v = platform::UserDefaults::standard().object("ShowGalleryWindowAtStartup");
    return !(!v.isNull() && v.toBool());
}

void VLAppDelegate::showLogWindow() {
    VLLogController& log = logController();
    QMainWindow* window = log.window();
    if (!mainMenu_) {
        mainMenu_ = makeMainMenu(window);
        window->setMenuBar(mainMenu_);
    }
    log.showWindow();
}

QMenuBar* VLAppDelegate::makeMainMenu(QMainWindow* window) {
    auto* bar = new QMenuBar(window);
    // Each item is named after the command it sends.
    auto add = [](QMenu* menu, const QString& title, const char* command, const QKeySequence& keys,
                  std::function<void()> action) {
        QAction* item = menu->addAction(title);
        item->setObjectName(command);
        if (!keys.isEmpty()) item->setShortcut(keys);
        QObject::connect(item, &QAction::triggered, std::move(action));
        return item;
    };
    // The application's commands go through its dispatcher.
    auto command = [this, add](QMenu* menu, const QString& title, const char* action,
                               const QKeySequence& keys = QKeySequence()) {
        return add(menu, title, action, keys, [this, action] { performApplicationCommand(action); });
    };
    // Edit commands go to the widget with the keyboard focus.
    auto toFocus = [](const char* slot) {
        return [slot] {
            QWidget* w = QApplication::focusWidget();
            // The graph copies itself as a picture.
            if (auto* graph = dynamic_cast<VLGraphView*>(w); graph && std::string_view(slot) == "copy") {
                graph->copy();
                return;
            }
            if (w) QMetaObject::invokeMethod(w, slot);
        };
    };

    QMenu* file = bar->addMenu(QObject::tr("&File"));
    VLDocumentController& documents = VLDocumentController::shared();
    // The document of the front window, if it is a document window.
    auto frontDocument = []() -> VLDocument* {
        auto* w = dynamic_cast<VLWindowController*>(QApplication::activeWindow());
        return w ? w->doc() : nullptr;
    };
    add(file, QObject::tr("New"), "newDocument:", QKeySequence::New, [&documents] { documents.newDocument(); });
    add(file, QObject::tr("Open\u2026"), "openDocument:", QKeySequence::Open,
        [&documents] { documents.openDocument(QApplication::activeWindow()); });
    QMenu* recent = file->addMenu(QObject::tr("Open Recent"));
    recent->setObjectName("openRecent");
    QObject::connect(recent, &QMenu::aboutToShow, recent, [&documents, recent] { documents.fillRecentDocumentsMenu(recent); });
    documents.fillRecentDocumentsMenu(recent);
    add(file, QObject::tr("Add from Structure Library\u2026"), "showLibrarySheet:",
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), [] {
            velmora::showLibrarySheet(dynamic_cast<VLWindowController*>(QApplication::activeWindow()));
        });
    velmora::addFileCommandItems(file, window);
    velmora::addDatabaseCommandItems(file);
    file->addSeparator();
    add(file, QObject::tr("Close Window"), "performClose:", QKeySequence(Qt::CTRL | Qt::Key_W), [] {
        if (QWidget* w = QApplication::activeWindow()) w->close();
    });
    add(file, QObject::tr("Save"), "saveDocument:", QKeySequence::Save, [frontDocument] {
        if (VLDocument* d = frontDocument()) d->saveDocument(true);
    });
    add(file, QObject::tr("Save As\u2026"), "saveDocumentAs:", QKeySequence::SaveAs, [frontDocument] {
        if (VLDocument* d = frontDocument()) d->saveDocument(false);
    });
    add(file, QObject::tr("Revert to Saved"), "revertDocumentToSaved:", QKeySequence(), [frontDocument] {
        if (VLDocument* d = frontDocument()) d->revertDocumentToSaved();
    });
    file->addSeparator();
    add(file, QObject::tr("Page Setup\u2026"),
        "runPageLayout:", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), [frontDocument] {
            if (VLDocument* d = frontDocument()) d->runPageLayout();
        });
    add(file, QObject::tr("Print\u2026"), "printDocument:", QKeySequence::Print, [frontDocument] {
        if (VLDocument* d = frontDocument()) d->printDocument();
    });
    // The document's items follow the front document each time the menu opens.
    QObject::connect(file, &QMenu::aboutToShow, file, [file, frontDocument] {
        VLDocument* d = frontDocument();
        for (QAction* item : file->actions()) {
            const QString name = item->objectName();
            if (name == "saveDocument:" || name == "revertDocumentToSaved:" || name == "printDocument:" ||
                name == "runPageLayout:")
                item->setEnabled(d && d->validateMenuItem(item));
            else if (name == "saveDocumentAs:" || name == "showLibrarySheet:")
                item->setEnabled(d != nullptr);
        }
    });
    file->addSeparator();
    QAction* quit = add(file, QObject::tr("Quit Velmora"), "terminate:", QKeySequence::Quit,
                        [] { VLDocumentController::shared().quitApplication(); });
    quit->setMenuRole(QAction::QuitRole);

    QMenu* edit = bar->addMenu(QObject::tr("&Edit"));
    edit->setObjectName("editMenu");
    add(edit, QObject::tr("Copy"), "copy:", QKeySequence::Copy, toFocus("copy"));
    add(edit, QObject::tr("Select All"), "selectAll:", QKeySequence::SelectAll, toFocus("selectAll"));
    edit->addSeparator();
    add(edit, QObject::tr("Clear Log"), "clearOutput:", QKeySequence(), [this] { logController().clearOutput(); });
    edit->addSeparator();
    command(edit, QObject::tr("Preferences\u2026"),
            "showPreferencesPanel:", QKeySequence(Qt::CTRL | Qt::Key_Comma))
        ->setMenuRole(QAction::PreferencesRole);

    QMenu* windows = bar->addMenu(QObject::tr("&Window"));
    windows->setObjectName("windowMenu");
    add(windows, QObject::tr("Minimize"), "performMiniaturize:", QKeySequence(Qt::CTRL | Qt::Key_M), [] {
        if (QWidget* w = QApplication::activeWindow()) w->showMinimized();
    });
    windows->addSeparator();
    QAction* tile = command(windows, QObject::tr("Tile Windows"), "tileWindows:");
    QAction* stack = command(windows, QObject::tr("Stack Windows"), "stackWindows:");
    QObject::connect(windows, &QMenu::aboutToShow, windows, [tile, stack] {
        const bool any = !VLDocumentController::shared().documents().empty();
        tile->setEnabled(any);
        stack->setEnabled(any);
    });
    windows->addSeparator();
    command(windows, QObject::tr("Gallery"),
            "showGalleryWindow:", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G));
    command(windows, QObject::tr("Log"), "showLogWindow:", QKeySequence(Qt::CTRL | Qt::Key_L));

    QMenu* help = bar->addMenu(QObject::tr("&Help"));
    help->setObjectName("helpMenu");
    command(help, QObject::tr("Tips"), "showCoachingCardsWindow:");
    command(help, QObject::tr("User's Guide"), "showUsersGuide:");
    command(help, QObject::tr("What's New"), "showWhatsNew:");
    command(help, QObject::tr("Tutorial"), "showSelfGuidedTutorials:");
    help->addSeparator();
    command(help, QObject::tr("Check for Updates\u2026"), "checkForUpdate:");
    help->addSeparator();
    command(help, QObject::tr("Velmora Website"), "showWebsite:");
    command(help, QObject::tr("Release Notes"), "showReleaseNotes:");
    command(help, QObject::tr("Video Tutorials"), "showVideoTutorials:");
    command(help, QObject::tr("Support"), "showWebSupport:");
    command(help, QObject::tr("Contact Technical Support"), "requestTechnicalSupport:");
    help->addSeparator();
    command(help, QObject::tr("About Velmora"), "showAboutWindow:")->setMenuRole(QAction::AboutRole);
    return bar;
}

// ---- web pages ------------------------------------------------------------------------------------

std::function<void(const QUrl&)>& VLAppDelegate::openURL() {
    static std::function<void(const QUrl&)> open = [](const QUrl& url) {
        if (!QDesktopServices::openUrl(url))
            writeErrorToLog("No program of the desktop opened " + url.toDisplayString().toStdString());
    };
    return open;
}

QUrl VLAppDelegate::requestSupportURL() const {
    return webPageURL("/support/contact/index.html",
                      "platform=linux&osversion=" + QUrl::toPercentEncoding(sysVersionString_) +
                          "&product=vl&version=" + QUrl::toPercentEncoding(appVersionString_));
}

velmora::GalleryWebPages VLAppDelegate::galleryWebPages() const {
    auto page = [](const char* path) { return webPageURL(path).toString().toStdString(); };
    return {page(kReleaseNotesPath), page("/news/index.html"), page("/support/updates/index.html"),
            page("/news/request/index.html"), requestSupportURL().toString().toStdString()};
}

std::vector<std::string> VLAppDelegate::recentDocumentURLs() const {
    return VLDocumentController::shared().recentDocumentURLs();
}

void VLAppDelegate::newDocument() {
    VLDocumentController::shared().newDocument();
}

void VLAppDelegate::openDocument(const std::string& path) {
    VLDocumentController::shared().openDocumentWithContentsOfURL(path);
}

void VLAppDelegate::importIntoNewDocument(const std::vector<std::string>& paths) {
    std::shared_ptr<VLDocument> document = VLDocumentController::shared().newDocument();
    if (document && document->windowController()) document->windowController()->addURLs(paths);
}

bool VLAppDelegate::openResourcePDF(const QString& name) {
    const QString path = QString::fromStdString(velmora::resourcesFolder()) + "/Help/" + name + ".pdf";
    if (!QFileInfo(path).isFile()) {
        writeErrorToLog("The help document is missing: " + path.toStdString());
        return false;
    }
    openURL()(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    return true;
}

QUrl VLAppDelegate::webPageURL(const QString& path, const QString& query) {
    const std::string site =
        platform::UserDefaults::standard().stringForKey(kWebSiteKey).value_or(kFactoryWebSite);
    QUrl base(QString::fromStdString(site));
    // Only the web site's own secure pages are opened.
    if (base.scheme() != "https" || base.host().isEmpty()) return {};
    QString basePath = base.path();
    while (basePath.endsWith('/')) basePath.chop(1);
    base.setPath(basePath + path);
    base.setQuery(query.isEmpty() ? QString() : query, QUrl::StrictMode);
    base.setFragment(QString());
    return base;
}

void VLAppDelegate::openWebPage(const QString& path, const QString& query) {
    const QUrl url = webPageURL(path, query);
    if (!url.isValid() || url.isEmpty()) {
        writeErrorToLog("The address of the web site must begin with https://");
        return;
    }
    openURL()(url);
}

// ---- application commands ------------------------------------------------------------------------

bool VLAppDelegate::performApplicationCommand(std::string_view action) {
    const std::pair<std::string_view, std::function<void()>> commands[] = {
        {"showGalleryWindow:", [] { OVGalleryWindowController::showGalleryWindow(); }},
        {"showLogWindow:", [this] { showLogWindow(); }},
        {"showAboutWindow:", [this] { shellWindows().showAboutWindow(); }},
        {"showPreferencesPanel:", [this] { shellWindows().showPreferencesPanel(); }},
        {"showCoachingCardsWindow:", [this] { shellWindows().showCoachingCardsWindow(); }},
        {"checkForUpdate:", [this] { shellWindows().updateCheck().checkForUpdateAutomatically(false); }},
        {"tileWindows:", [this] { tileWindows(); }},
        {"stackWindows:", [this] { stackWindows(); }},
        {"showUsersGuide:", [] { openResourcePDF("Velmora User's Guide"); }},
        {"showWhatsNew:", [] { openResourcePDF("Velmora What's New"); }},
        {"showSelfGuidedTutorials:", [] { openResourcePDF("Velmora Tutorial"); }},
        {"showWebsite:", [] { openWebPage("/"); }},
        {"showReleaseNotes:", [] { openWebPage(kReleaseNotesPath); }},
        {"showVideoTutorials:", [] { openWebPage("/velmora/video-tutorials/index.html"); }},
        {"showWebSupport:", [] { openWebPage("/support/"); }},
        {"requestTechnicalSupport:",
         [this] {
             const QUrl url = requestSupportURL();
             if (url.isEmpty())
                 writeErrorToLog("The address of the web site must begin with https://");
             else
                 openURL()(url);
         }},
    };
    for (const auto& [name, perform] : commands)
        if (name == action) {
            perform();
            return true;
        }
    return false;
}

// ---- tiling and stacking ---------------------------------------------------------------------------

namespace {

// The shown document windows, front-most first.
std::vector<VLWindowController*> shownDocumentWindows() {
    std::vector<VLWindowController*> windows;
    for (const auto& document : VLDocumentController::shared().documents())
        if (VLWindowController* w = document->windowController(); w && w->isVisible() && !w->isMinimized())
            windows.push_back(w);
    return windows;
}

velmora::WindowFrame availableScreenFrame() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QRect r = screen->availableGeometry();
    return {double(r.x()), double(r.y()), double(r.width()), double(r.height())};
}

// Places each window's outer frame (title bar and border included) on its frame.
void placeWindows(const std::vector<VLWindowController*>& windows, const std::vector<velmora::WindowFrame>& frames) {
    for (std::size_t i = 0; i < windows.size() && i < frames.size(); ++i) {
        VLWindowController* w = windows[i];
        const velmora::WindowFrame& f = frames[i];
        const QRect outer = w->frameGeometry(), inner = w->geometry();
        const int left = inner.x() - outer.x(), top = inner.y() - outer.y();
        const int extraWidth = outer.width() - inner.width(), extraHeight = outer.height() - inner.height();
        w->setGeometry(qRound(f.x) + left, qRound(f.y) + top, qRound(f.width) - extraWidth,
                       qRound(f.height) - extraHeight);
        w->raise();
        w->activateWindow();
        w->saveWindowState();
    }
}

} // namespace

void VLAppDelegate::tileWindows() {
    const std::vector<VLWindowController*> windows = shownDocumentWindows();
    if (windows.empty()) return;
    double minimumWidth = 0.0, minimumHeight = 0.0;
    for (VLWindowController* w : windows) {
        const QSize extra = w->frameGeometry().size() - w->geometry().size();
        minimumWidth = std::max(minimumWidth, double(w->minimumSizeHint().expandedTo(w->minimumSize()).width() + extra.width()));
        minimumHeight =
            std::max(minimumHeight, double(w->minimumSizeHint().expandedTo(w->minimumSize()).height() + extra.height()));
    }
    const auto frames = velmora::tiledWindowFrames(windows.size(), availableScreenFrame(), minimumWidth, minimumHeight);
    if (!frames) {
        showAlertWithMessageText("Sorry, cannot tile windows",
                                 std::string("There are too many windows to fit comfortably on your screen. Please "
                                             "try closing some windows, or increase the resolution of your monitor"));
        return;
    }
    placeWindows(windows, *frames);
}

void VLAppDelegate::stackWindows() {
    const std::vector<VLWindowController*> windows = shownDocumentWindows();
    placeWindows(windows, velmora::stackedWindowFrames(windows.size(), availableScreenFrame()));
}

// ---- versions and cursors --------------------------------------------------------------------------

QString VLAppDelegate::programVersionString() {
    return QStringLiteral(VELMORA_VERSION);
}

QString VLAppDelegate::systemVersionString() {
    long parts[3] = {0, 0, 0};
    QRegularExpressionMatchIterator it = QRegularExpression("\\d+").globalMatch(QSysInfo::productVersion());
    for (int i = 0; i < 3 && it.hasNext(); ++i) parts[i] = it.next().captured().toLong();
    char text[64];
    std::snprintf(text, sizeof text, "%ld.%ld.%ld", parts[0], parts[1], parts[2]);
    return QString::fromLatin1(text);
}

std::optional<QCursor> VLAppDelegate::loadCursorWithImageNamed(const QString& name, QPointF hotSpot) {
    QPixmap image = velmora::namedImage(name);
    if (image.isNull()) {
        std::fprintf(stderr, "invalid image: %s\n", name.toUtf8().constData());
        return std::nullopt;
    }
    if (image.deviceIndependentSize().width() > 32) image = sizedImage(image, 32, 32);
    return QCursor(image, qRound(hotSpot.x()), qRound(hotSpot.y()));
}
