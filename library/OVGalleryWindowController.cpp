/*
 * Builds the gallery window and keeps its sidebar, thumbnail browser and saved preferences in
 * step. The constructor reads the sections into sections_, fills the sidebar from them and then
 * selects a row; that change of row is what loads the browser, through showSectionWithTitle. Later
 * row changes take the same path, while updateRecentFilesForURL replaces one section's items in
 * place and redraws if they are on screen. Frame, section title and thumbnail size are written on
 * close and read back when a gallery is next constructed.
 */
#include "library/OVGalleryWindowController.h"

#include "library/OVGalleryCollectionViewController.h"
#include "platform/UserDefaults.h"
#include "widgets/ApplicationServices.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QHBoxLayout>
#include <QStyle>
#include <QToolBar>

namespace {

// Returns a reference to the static pointer, so callers can assign through it. It owns nothing:
// the constructor sets it and the destructor clears it.
OVGalleryWindowController*& sharedGallery() {
    static OVGalleryWindowController* gallery = nullptr;
    return gallery;
}

// Maps a section's image name to one of the style's standard icons. A name not listed here gets
// the folder icon, so a new section still shows something.
QIcon sectionIcon(const std::string& image) {
    QStyle* style = QApplication::style();
    if (image == "TWGallery") return style->standardIcon(QStyle::SP_FileDialogListView);
    if (image == "TWRecentFile") return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    if (image == "TWLearning" || image == "TWHelpFile") return style->standardIcon(QStyle::SP_DialogHelpButton);
    if (image == "TWSupportFile") return style->standardIcon(QStyle::SP_MessageBoxInformation);
    if (image == "TWFilmStripVertical") return style->standardIcon(QStyle::SP_MediaPlay);
    return style->standardIcon(QStyle::SP_DirIcon);
}

} // namespace

// The zero width and height mean that no frame has been saved: restoreFrame rejects a size that
// small, and the window keeps the 1000 by 680 set in the constructor.
platform::Dictionary OVGalleryWindowController::factoryDefaults() {
    using platform::Value;
    return {
        {kShowAtStartupKey, Value(true)},
        {kSelectedSectionKey, Value(std::string("Examples"))},
        {"GalleryWindowFrameX", Value(0.0)},
        {"GalleryWindowFrameY", Value(0.0)},
        {"GalleryWindowFrameWidth", Value(0.0)},
        {"GalleryWindowFrameHeight", Value(0.0)},
        {kThumbnailHeightKey, Value(150.0)},
    };
}

OVGalleryWindowController* OVGalleryWindowController::existing() {
    return sharedGallery();
}

OVGalleryWindowController* OVGalleryWindowController::shared() {
    // The result of new can be dropped because the constructor stores itself in sharedGallery().
    if (!sharedGallery()) new OVGalleryWindowController();
    return sharedGallery();
}

void OVGalleryWindowController::showGalleryWindow() {
    OVGalleryWindowController* gallery = shared();
    gallery->show();
    gallery->raise();
    gallery->activateWindow();
}

OVGalleryWindowController::OVGalleryWindowController(const std::string& galleryFolder, const std::string& helpFolder) {
    setObjectName("GalleryWindow");
    // The first gallery made is the application's.
    if (!sharedGallery()) sharedGallery() = this;
    setWindowTitle(tr("Velmora Gallery"));
    // Closing only hides the window, so the pointer from shared() stays valid and the gallery can
    // be shown again with its sections still loaded.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMinimumSize(640, 420);
    resize(1000, 680);
    // The web pages of the maker's site (none when its address is not https).
    velmora::GalleryWebPages pages;
    // The application services may be absent. The sections are then built with no recent documents
    // and default web pages, and the window gets no menu bar further down.
    ApplicationServices* app = ApplicationServices::shared();
    if (app) pages = app->galleryWebPages();
    sections_ = velmora::buildGallerySections(
        galleryFolder, app ? app->recentDocumentURLs() : std::vector<std::string>(), helpFolder, pages);

    auto* content = new QWidget(this);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = new QListWidget(content);
    sidebar_->setObjectName("gallerySidebar");
    sidebar_->setIconSize(QSize(20, 20));
    sidebar_->setFixedWidth(190);
    for (const velmora::GallerySection& section : sections_)
        new QListWidgetItem(sectionIcon(section.image), QString::fromStdString(section.title), sidebar_);
    collection_ = new OVGalleryCollectionViewController(content);
    collection_->setItemHeight(platform::UserDefaults::standard().doubleForKey(kThumbnailHeightKey));
    row->addWidget(sidebar_);
    row->addWidget(collection_, 1);
    setCentralWidget(content);

    QToolBar* toolbar = addToolBar(tr("Gallery"));
    toolbar->setObjectName("galleryToolbar");
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QAction* newDoc = toolbar->addAction(style()->standardIcon(QStyle::SP_FileIcon), tr("New Document"));
    newDoc->setObjectName("newDocument:");
    connect(newDoc, &QAction::triggered, this, [this] { newDocument(); });
    openAction_ = toolbar->addAction(style()->standardIcon(QStyle::SP_DialogOpenButton), tr("Open"));
    openAction_->setObjectName("openSelection:");
    openAction_->setEnabled(false);
    connect(openAction_, &QAction::triggered, this, [this] { openSelection(); });
    // Set after openAction_ has been created, since the callback uses it. Open is enabled only
    // while the browser reports a selection.
    collection_->hasSelectionChanged = [this](bool has) { openAction_->setEnabled(has); };

    // Connected before the saved section is selected below, because that selection fills the
    // browser through this handler. With no current row the title is empty, and the browser is
    // left as it is unless a section has an empty title.
    connect(sidebar_, &QListWidget::currentRowChanged, this, [this] {
        const QString title = curSectionTitle();
        for (const auto& s : sections_)
            if (QString::fromStdString(s.title) == title) {
                showSectionWithTitle(title);
                return;
            }
    });
    // Without a global menu bar the gallery carries the application's menus too.
    if (app) setMenuBar(app->makeMainMenu(this));
    restoreFrame();
    // The saved section, else "All".
    const QString saved =
        QString::fromStdString(platform::UserDefaults::standard().stringForKey(kSelectedSectionKey).value_or(""));
    // A missing key gives an empty title. A title that matches no row, such as that of a folder
    // since removed, ends at row 0.
    selectSectionWithTitle(saved);
    if (sidebar_->currentRow() < 0) sidebar_->setCurrentRow(0);
}

OVGalleryWindowController::~OVGalleryWindowController() {
    if (sharedGallery() == this) sharedGallery() = nullptr;
}

void OVGalleryWindowController::restoreFrame() {
    const auto& d = platform::UserDefaults::standard();
    QRect frame(static_cast<int>(d.doubleForKey("GalleryWindowFrameX")), static_cast<int>(d.doubleForKey("GalleryWindowFrameY")),
                static_cast<int>(d.doubleForKey("GalleryWindowFrameWidth")),
                static_cast<int>(d.doubleForKey("GalleryWindowFrameHeight")));
    if (frame.width() < minimumWidth() || frame.height() <= minimumHeight()) return;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // The size is reduced before the position is clamped; otherwise the upper bound could fall
        // below the lower one, which std::clamp does not allow. On a screen spanning x 0 to 1919,
        // a frame 1000 wide saved at x 1500 moves to 1919 - 1000 + 1 = 920, so its last column is
        // 1919.
        frame.setWidth(std::min(frame.width(), available.width()));
        frame.setHeight(std::min(frame.height(), available.height()));
        frame.moveLeft(std::clamp(frame.left(), available.left(), available.right() - frame.width() + 1));
        frame.moveTop(std::clamp(frame.top(), available.top(), available.bottom() - frame.height() + 1));
    }
    setGeometry(frame);
}

QString OVGalleryWindowController::curSectionTitle() const {
    const QListWidgetItem* item = sidebar_->currentItem();
    return item ? item->text() : QString();
}

// Only moves the sidebar's current row; the row change handler then shows the section. Choosing
// the row that is already current emits no signal and so reloads nothing.
void OVGalleryWindowController::selectSectionWithTitle(const QString& title) {
    for (int row = 0; row < sidebar_->count(); ++row)
        if (sidebar_->item(row)->text() == title) {
            sidebar_->setCurrentRow(row);
            return;
        }
    sidebar_->setCurrentRow(0);
}

void OVGalleryWindowController::loadItemsForSection(const velmora::GallerySection& section) {
    if (section.title == "All") return; // no items of its own
    collection_->addLibraryObjects(section.items, QString::fromStdString(section.title),
                                   QString::fromStdString(section.image));
}

// Empties the browser, appends the matching sections and then lays them out once. The title "All"
// appends every section in sidebar order except the "All" entry itself; any other title stops at
// its first match.
void OVGalleryWindowController::showSectionWithTitle(const QString& title) {
    collection_->clearLibraryObjects();
    for (const velmora::GallerySection& section : sections_)
        if (title == "All" || QString::fromStdString(section.title) == title) {
            loadItemsForSection(section);
            if (title != "All") break;
        }
    collection_->reloadData();
}

void OVGalleryWindowController::updateRecentFilesForURL(const std::string& path) {
    ApplicationServices* app = ApplicationServices::shared();
    const std::vector<std::string> recent = app ? app->recentDocumentURLs() : std::vector<std::string>();
    for (velmora::GallerySection& section : sections_) {
        if (section.title != "Recent Files") continue;
        std::optional<VLLibraryObject::List> items = velmora::updatedRecentFiles(section.items, recent, path);
        // No value means the list needs no change, so the browser is not reloaded and keeps its
        // scroll position.
        if (!items) return;
        section.items = std::move(*items);
        const QString shown = curSectionTitle();
        // "All" shows the recent files too, so it has to be redrawn as well. Other sections are
        // unaffected and are left alone.
        if (shown == "Recent Files" || shown == "All") showSectionWithTitle(shown);
        return;
    }
}

void OVGalleryWindowController::newDocument() {
    if (ApplicationServices* app = ApplicationServices::shared()) app->newDocument();
    // Hiding sends no close event, so this path does not go through saveDefaults.
    hide();
}

void OVGalleryWindowController::openSelection() {
    collection_->openSelection();
}

void OVGalleryWindowController::saveDefaults() {
    platform::UserDefaults& d = platform::UserDefaults::standard();
    const QString section = curSectionTitle();
    if (section.isEmpty())
        d.removeObject(kSelectedSectionKey);
    else
        d.set(kSelectedSectionKey, platform::Value(section.toStdString()));
    d.set(kThumbnailHeightKey, platform::Value(collection_->itemHeight()));
    // geometry() leaves out the window's title bar and borders, matching the setGeometry call in
    // restoreFrame. Saving the outer frame instead would shift the window at each restore.
    const QRect frame = geometry();
    d.set("GalleryWindowFrameX", platform::Value(static_cast<double>(frame.x())));
    d.set("GalleryWindowFrameY", platform::Value(static_cast<double>(frame.y())));
    d.set("GalleryWindowFrameWidth", platform::Value(static_cast<double>(frame.width())));
    d.set("GalleryWindowFrameHeight", platform::Value(static_cast<double>(frame.height())));
    d.synchronize();
}

void OVGalleryWindowController::closeEvent(QCloseEvent* event) {
    saveDefaults();
    QMainWindow::closeEvent(event);
}
