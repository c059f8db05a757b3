// The structure-library sheet of a document window: the library browsed
// folder by folder (back, forward, up, home, a path pop-up), shown as folders
// or as a flat list of structures, searched by name, notes, elements or
// formula as the user types, and accepted to add the chosen structures to the
// document. One sheet per window, kept with its folder, history and search.
#pragma once

#include "document/VLLibraryObject.h"

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

class LibraryItemModel;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QTreeView;
class LibraryHost;

class VLLibraryController : public QDialog {
public:
    explicit VLLibraryController(QWidget* parent = nullptr);
    ~VLLibraryController() override;

    // The structure library of the application, built on first use and kept.
    static VLLibraryObject::Ptr libraryRootObject();
    static void setLibraryRootObject(VLLibraryObject::Ptr root);

    // ---- state ------------------------------------------------------------------------------------
    const VLLibraryObject::Ptr& rootObject() const { return rootObject_; }
    const VLLibraryObject::Ptr& curFolder() const { return curFolder_; }
    // What the outline shows; none before the library is loaded.
    const std::optional<VLLibraryObject::List>& contents() const { return contents_; }
    bool showFolders() const { return showFolders_; }
    void setShowFolders(bool show);
    const std::vector<std::string>& selectedFileURLs() const { return selectedFileURLs_; }
    const VLLibraryObject::List& prevFolders() const { return prevFolders_; }
    const VLLibraryObject::List& nextFolders() const { return nextFolders_; }
    QString statusString() const { return statusString_; }
    int searchType() const { return searchType_; }
    int searchLocation() const { return searchLocation_; }

    // ---- actions ----------------------------------------------------------------------------------
    // Tag 1 accepts (return code 1), any other cancels (0).
    void dismissSheet(int tag);
    void itemDoubleClicked();
    void goDown() { itemDoubleClicked(); }
    void goHome();
    void goUp();
    void goBack();
    void goForward();
    // Item i of the path pop-up: i levels above the current folder.
    void changePath(int item);
    void search();
    void cancelSearch();
    void applySearchType(int type);
    void applySearchLocation(int location);
    void loadLibraryContents();
    void jumpToFolder(const VLLibraryObject::Ptr& folder);
    void setCurFolder(const VLLibraryObject::Ptr& folder);

    // ---- queries ----------------------------------------------------------------------------------
    bool searchActive() const;
    VLLibraryObject::Ptr selectedRow() const;
    VLLibraryObject::List selectedLibraryObjects() const;
    // The first shown row titled exactly so; -1 when none.
    int indexOfLibraryWithTitle(const QString& title) const;
    // The leaves below the node reached by titles joined with "/" from the
    // root (all leaves for none); none when a component names no child.
    std::optional<VLLibraryObject::List> libraryObjectsWithSubpath(const std::optional<std::string>& subpath);
    long countOfLibraryObjectsAtSubpath(const std::optional<std::string>& subpath);

    // ---- views (for the window's tests) ---------------------------------------------------------
    QTreeView* outlineView() const { return outline_; }
    LibraryItemModel* model() const { return model_; }
    QLineEdit* searchField() const { return searchField_; }
    QComboBox* pathPopup() const { return pathPopup_; }
    QFrame* searchPanel() const { return searchPanel_; }
    QCheckBox* showFoldersBox() const { return showFoldersBox_; }
    bool isSearchPanelVisible() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateContents();
    void runSearch();
    void rebuildPathPopup();
    void updateStatusString();
    void updateSearchPanel();
    void selectionChanged();
    void showSearchPanel();
    void closeSearchPanel();
    int shownRowCount() const;
    void setContents(VLLibraryObject::List contents);

    VLLibraryObject::Ptr rootObject_, curFolder_;
    std::optional<VLLibraryObject::List> contents_;
    bool showFolders_ = true;
    std::vector<std::string> selectedFileURLs_;
    VLLibraryObject::List prevFolders_, nextFolders_;
    QString statusString_;
    int searchType_ = 6;
    int searchLocation_ = 1;
    bool loadScheduled_ = false;

    LibraryItemModel* model_ = nullptr;
    QTreeView* outline_ = nullptr;
    QComboBox* pathPopup_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QFrame* searchPanel_ = nullptr;
    QCheckBox* showFoldersBox_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QButtonGroup* typeButtons_ = nullptr;
    QButtonGroup* locationButtons_ = nullptr;
};

namespace velmora {
// The document window's Structure Library command: the window's sheet (made
// on first use and kept), and on acceptance the chosen structures added to
// the document (asking first when there are more than ten).
void showLibrarySheet(LibraryHost* host);
// The files that accepting adds: each selected structure, and the structures below a selected folder.
std::vector<std::string> libraryFilesToAdd(const VLLibraryObject::List& selected);
} // namespace velmora
