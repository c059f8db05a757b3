// The gallery window: a sidebar of sections ("All", "Recent Files", one per
// folder of the resources' gallery, the shipped help documents) beside the
// thumbnail browser. It remembers its frame, the section shown and the
// thumbnail size when it closes. One per process, made on first use.
#pragma once

#include "document/GalleryRules.h"
#include "platform/Value.h"

#include <QMainWindow>

#include <map>
#include <string>
#include <vector>

class OVGalleryCollectionViewController;
class QAction;
class QListWidget;

class OVGalleryWindowController : public QMainWindow {
public:
    static constexpr const char* kShowAtStartupKey = "ShowGalleryWindowAtStartup";
    static constexpr const char* kSelectedSectionKey = "GalleryWindowSelectedSection";
    static constexpr const char* kThumbnailHeightKey = "GalleryWindowThumbnailHeight";

    // Reads the sections from the gallery folder and the recent documents.
    explicit OVGalleryWindowController(const std::string& galleryFolder = velmora::galleryFolder(),
                                       const std::string& helpFolder = velmora::resourcesFolder() + "/Help");
    ~OVGalleryWindowController() override;

    static platform::Dictionary factoryDefaults();
    // The application's gallery: made on first use; `existing` does not make it.
    static OVGalleryWindowController* shared();
    static OVGalleryWindowController* existing();
    // Shows the gallery window and brings it to the front.
    static void showGalleryWindow();

    // ---- sections --------------------------------------------------------------------------------
    const std::vector<velmora::GallerySection>& sections() const { return sections_; }
    QString curSectionTitle() const;
    void showSectionWithTitle(const QString& title);
    // Selects a section in the sidebar (which shows it).
    void selectSectionWithTitle(const QString& title);
    void updateRecentFilesForURL(const std::string& path);

    // ---- commands --------------------------------------------------------------------------------
    void newDocument();
    void openSelection();
    void saveDefaults();

    OVGalleryCollectionViewController* collectionViewController() const { return collection_; }
    QListWidget* sidebar() const { return sidebar_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void loadItemsForSection(const velmora::GallerySection& section);
    void restoreFrame();

    std::vector<velmora::GallerySection> sections_;
    OVGalleryCollectionViewController* collection_ = nullptr;
    QListWidget* sidebar_ = nullptr;
    QAction* openAction_ = nullptr;
};
