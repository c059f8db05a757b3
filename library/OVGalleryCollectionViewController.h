// The gallery's thumbnail browser: square thumbnails with their titles in a
// flowing grid, in sections under headers, zoomed by pinching (or Ctrl and
// the wheel) between 128 and 400 points; a click selects, Ctrl or Shift adds
// to the selection, a double click or Return opens. Opening imports
// structure and data files into one new document, opens documents in their
// windows, shows a folder's items alone, and hands only PDF and HTML files of
// the resources and web addresses to the desktop's default application.
#pragma once

#include "document/GalleryRules.h"
#include "document/VLLibraryObject.h"

#include <QIcon>
#include <QPixmap>
#include <QScrollArea>
#include <QUrl>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class OVGalleryCollectionViewController : public QScrollArea {
public:
    using IndexPath = std::pair<int, int>; // section, item

    static constexpr double kMinItemHeight = 128.0;
    static constexpr double kMaxItemHeight = 400.0;
    static constexpr int kHeaderHeight = 40;
    // Margins of every section: top, left, bottom, right.
    static constexpr int kInsetTop = 10, kInsetLeft = 20, kInsetBottom = 10, kInsetRight = 20;

    explicit OVGalleryCollectionViewController(QWidget* parent = nullptr);

    // ---- sections ---------------------------------------------------------------------------------
    // Appends a section; nothing for no items. A missing title is "Untitled".
    void addLibraryObjects(const std::optional<VLLibraryObject::List>& items, const QString& title,
                           const QString& image);
    void clearLibraryObjects();
    // Shows the sections from the top.
    void reloadData();
    int numberOfSections() const { return static_cast<int>(itemArrays_.size()); }
    int numberOfItemsInSection(int section) const;
    VLLibraryObject::Ptr libraryObjectAtIndexPath(IndexPath path) const;
    QString sectionTitleForIndex(int section) const;
    QString sectionImageForIndex(int section) const;

    // ---- thumbnail size -----------------------------------------------------------------------------
    double itemHeight() const { return itemHeight_; }
    // The saved size clamped to 128 … 400.
    static double clampedItemHeight(double height);
    void setItemHeight(double height);
    // A pinch: the new height (magnification + 1) × the height, taken only
    // inside 128 … 400 (a pinch past a bound is ignored). True when taken.
    bool magnify(double magnification);

    // ---- selection and opening ---------------------------------------------------------------------
    const std::set<IndexPath>& selection() const { return selection_; }
    bool hasSelection() const { return !selection_.empty(); }
    void selectIndexPaths(const std::set<IndexPath>& paths);
    std::function<void(bool)> hasSelectionChanged;
    void openSelection();
    void collectionViewItemDoubleClick(IndexPath path);
    void openObjects(const VLLibraryObject::List& items);
    // Where the default application is asked to open an address (tests
    // replace it); true when it was opened.
    std::function<bool(const QUrl&)> openExternally;

    // ---- layout (view points of the grid) ---------------------------------------------------------
    QRect itemRect(IndexPath path) const;
    QRect headerRect(int section) const;
    std::optional<IndexPath> indexPathAt(QPoint point) const;
    // The picture and the title pill of an item within its cell.
    QRect pictureFrame(IndexPath path) const;
    QPixmap thumbnailFor(const VLLibraryObject& item) const;

    QWidget* grid() const { return widget(); }

protected:
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class GalleryGrid;
    int columns() const;
    void layoutGrid();
    void mousePressOnGrid(QPoint point, Qt::KeyboardModifiers modifiers);

    std::vector<VLLibraryObject::List> itemArrays_;
    std::vector<QString> sectionTitles_;
    std::vector<QString> sectionImages_;
    double itemHeight_ = 150.0;
    std::set<IndexPath> selection_;
    std::optional<IndexPath> anchor_;
    mutable std::map<const VLLibraryObject*, QPixmap> thumbnails_;
};
