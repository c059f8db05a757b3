/*
 * Shows sections of library nodes as a scrolling grid of square cells and handles selecting,
 * zooming and opening them. Positions are not stored: they are computed from the item height and
 * the viewport width, and painting and hit testing share itemRect(), so they agree. To replace the
 * contents, call clearLibraryObjects(), addLibraryObjects() for each section and then
 * reloadData(), which does the layout. Opening goes through openObjects(), which sorts the nodes
 * into a plan and carries it out, possibly replacing the grid's own contents with those of a
 * folder.
 */
#include "library/OVGalleryCollectionViewController.h"

#include "document/LibraryTree.h"
#include "library/LibraryItemModel.h"
#include "services/VLAppController.h"
#include "widgets/ApplicationServices.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

// The grid drawn inside the scroll area: headers and thumbnails.
class GalleryGrid : public QWidget {
public:
    explicit GalleryGrid(OVGalleryCollectionViewController* owner) : QWidget(owner), owner_(owner) {
        setObjectName("galleryGrid");
        setMouseTracking(false);
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override {
        // The owner handles the Return key, so a click in the grid has to move the focus there.
        // Event positions are already in grid coordinates, the same as itemRect(), and need no
        // correction for scrolling.
        owner_->setFocus();
        owner_->mousePressOnGrid(event->position().toPoint(), event->modifiers());
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        // Opens just the item under the pointer, whatever else is selected.
        if (auto path = owner_->indexPathAt(event->position().toPoint())) owner_->collectionViewItemDoubleClick(*path);
    }

private:
    OVGalleryCollectionViewController* owner_;
};

namespace {

// Two lines of title under the picture.
constexpr int kTitleHeight = 38;
// Taken off all four sides of a cell, with the title height also taken off the bottom: a 200-pixel
// cell leaves 180 by 142 for the picture.
constexpr int kCellPadding = 10;

} // namespace

void GalleryGrid::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPalette pal = palette();
    painter.fillRect(event->rect(), pal.color(QPalette::Base));
    QFont headerFont = font();
    headerFont.setBold(true);
    headerFont.setPointSizeF(font().pointSizeF() * 1.25);
    for (int s = 0; s < owner_->numberOfSections(); ++s) {
        const QRect header = owner_->headerRect(s);
        if (header.intersects(event->rect())) {
            painter.setFont(headerFont);
            painter.setPen(pal.color(QPalette::Text));
            painter.drawText(header.adjusted(OVGalleryCollectionViewController::kInsetLeft, 0, 0, 0),
                             Qt::AlignLeft | Qt::AlignBottom, owner_->sectionTitleForIndex(s));
            painter.setPen(QPen(pal.color(QPalette::Mid), 1));
            painter.drawLine(header.left() + OVGalleryCollectionViewController::kInsetLeft, header.bottom() + 4,
                             header.right() - OVGalleryCollectionViewController::kInsetRight, header.bottom() + 4);
        }
        painter.setFont(font());
        for (int i = 0; i < owner_->numberOfItemsInSection(s); ++i) {
            const OVGalleryCollectionViewController::IndexPath path{s, i};
            const QRect cell = owner_->itemRect(path);
            // Skipping cells outside the repainted area comes before thumbnailFor(), so a preview
            // is decoded only once its cell needs painting.
            if (!cell.intersects(event->rect())) continue;
            const VLLibraryObject::Ptr item = owner_->libraryObjectAtIndexPath(path);
            const bool selected = owner_->selection().count(path) > 0;
            const QRect frame = owner_->pictureFrame(path);
            const QPixmap picture = owner_->thumbnailFor(*item);
            if (selected) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(pal.color(QPalette::Highlight));
                // Painted before the picture and 3 pixels larger on each side, so the highlight
                // stays visible as a border around it.
                painter.drawRoundedRect(QRectF(frame).adjusted(-3, -3, 3, 3), 5, 5);
            }
            painter.drawPixmap(frame, picture);
            if (item->previewImage) {
                painter.setPen(QPen(pal.color(QPalette::Mid), 1));
                painter.setBrush(Qt::NoBrush);
                // With antialiasing, the half-pixel inset puts the one-pixel line on pixel
                // centres, which keeps it sharp and inside the frame.
                painter.drawRect(QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5));
            }
            // The title on up to two lines, in a pill when selected.
            const QRect titleBox(cell.left() + 6, cell.bottom() - kTitleHeight, cell.width() - 12, kTitleHeight - 2);
            const QFontMetrics metrics(font());
            QString title = QString::fromStdString(item->title);
            const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
            // A title that wraps too high is first shortened to about two lines' width. In a
            // 200-pixel cell the box is 188 wide, so the limit is 2 * 188 - 24 = 352 pixels; the
            // 24 leave slack for lines that word wrapping ends early. If the result is still too
            // high, the second pass below shortens it to a single line of 188.
            if (metrics.boundingRect(titleBox, flags, title).height() > titleBox.height())
                title = metrics.elidedText(title, Qt::ElideMiddle, 2 * titleBox.width() - 24);
            QRect textRect = metrics.boundingRect(titleBox, flags, title);
            if (textRect.height() > titleBox.height()) {
                title = metrics.elidedText(title, Qt::ElideMiddle, titleBox.width());
                textRect = metrics.boundingRect(titleBox, flags, title);
            }
            if (selected) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(pal.color(QPalette::Highlight));
                // The pill follows the measured text, not the whole title box, so textRect must be
                // measured again whenever the title is shortened.
                painter.drawRoundedRect(QRectF(textRect).adjusted(-6, -1, 6, 1), 7, 7);
                painter.setPen(Qt::white);
            } else {
                painter.setPen(pal.color(QPalette::Text));
            }
            painter.drawText(titleBox, flags, title);
        }
    }
}

OVGalleryCollectionViewController::OVGalleryCollectionViewController(QWidget* parent) : QScrollArea(parent) {
    setObjectName("galleryCollection");
    setWidget(new GalleryGrid(this));
    // layoutGrid() sets the grid's size itself; a resizable widget would have its size managed by
    // the scroll area instead.
    setWidgetResizable(false);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->grabGesture(Qt::PinchGesture);
    // openObjects() sends web addresses and local files through this callable, so assigning
    // another one redirects them. It is called without a check and must not be empty.
    openExternally = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    // Must follow setWidget(), because the layout resizes widget().
    layoutGrid();
}

// ---- sections -----------------------------------------------------------------------------------------

void OVGalleryCollectionViewController::addLibraryObjects(const std::optional<VLLibraryObject::List>& items,
                                                         const QString& title, const QString& image) {
    // An absent list adds no section, while an empty one adds a section with only its header. The
    // three vectors below are parallel and must grow together. The defaults replace null strings
    // only; an empty title stays empty.
    if (!items) return;
    itemArrays_.push_back(*items);
    sectionTitles_.push_back(title.isNull() ? QStringLiteral("Untitled") : title);
    sectionImages_.push_back(image.isNull() ? QStringLiteral("TWGallery") : image);
}

// Empties the sections but leaves the grid at its old size until reloadData(). Dropping the
// selection comes last, so a hasSelectionChanged callback already sees the emptied view.
void OVGalleryCollectionViewController::clearLibraryObjects() {
    itemArrays_.clear();
    sectionTitles_.clear();
    sectionImages_.clear();
    // Cached by node address: only nodes that are shown (and so alive) stay.
    thumbnails_.clear();
    selectIndexPaths({});
}

void OVGalleryCollectionViewController::reloadData() {
    layoutGrid();
    verticalScrollBar()->setValue(0);
    widget()->update();
}

int OVGalleryCollectionViewController::numberOfItemsInSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<int>(itemArrays_[static_cast<std::size_t>(section)].size());
}

VLLibraryObject::Ptr OVGalleryCollectionViewController::libraryObjectAtIndexPath(IndexPath path) const {
    // A section out of range counts as having no items, so this one test covers both halves of the
    // path.
    if (path.second < 0 || path.second >= numberOfItemsInSection(path.first)) return nullptr;
    return itemArrays_[static_cast<std::size_t>(path.first)][static_cast<std::size_t>(path.second)];
}

QString OVGalleryCollectionViewController::sectionTitleForIndex(int section) const {
    return section >= 0 && section < numberOfSections() ? sectionTitles_[static_cast<std::size_t>(section)] : QString();
}

QString OVGalleryCollectionViewController::sectionImageForIndex(int section) const {
    return section >= 0 && section < numberOfSections() ? sectionImages_[static_cast<std::size_t>(section)] : QString();
}

// ---- size -----------------------------------------------------------------------------------------------

double OVGalleryCollectionViewController::clampedItemHeight(double height) {
    // The negated comparison also sends NaN to the minimum.
    if (!(height >= kMinItemHeight)) return kMinItemHeight;
    return std::min(height, kMaxItemHeight);
}

void OVGalleryCollectionViewController::setItemHeight(double height) {
    itemHeight_ = clampedItemHeight(height);
    layoutGrid();
    widget()->update();
}

// Scales relative to the current height, so 0.1 at height 200 gives 220. Unlike setItemHeight(), a
// result outside the limits is refused, not clamped: the height stays as it was and false is
// returned.
bool OVGalleryCollectionViewController::magnify(double magnification) {
    const double height = (magnification + 1.0) * itemHeight_;
    if (!(height >= kMinItemHeight && height <= kMaxItemHeight)) return false;
    itemHeight_ = height;
    layoutGrid();
    widget()->update();
    return true;
}

int OVGalleryCollectionViewController::columns() const {
    const int cell = static_cast<int>(std::lround(itemHeight_));
    const int width = viewport()->width() - kInsetLeft - kInsetRight;
    // Cells are as wide as they are high, so 500 usable pixels with 128-pixel cells give 3
    // columns. The result is at least 1 even in a very narrow viewport, since the layout code
    // divides by it.
    return std::max(1, width / std::max(1, cell));
}

// Adds up the section heights with rows rounded up: 7 items in 3 columns take (7 + 2) / 3 = 3
// rows. An empty section still takes its header and insets. The grid is at least as tall as the
// viewport, so a click below the last row still reaches it and can clear the selection.
void OVGalleryCollectionViewController::layoutGrid() {
    int height = 0;
    for (int s = 0; s < numberOfSections(); ++s) {
        const int rows = (numberOfItemsInSection(s) + columns() - 1) / columns();
        height += kHeaderHeight + kInsetTop + rows * static_cast<int>(std::lround(itemHeight_)) + kInsetBottom;
    }
    widget()->resize(viewport()->width(), std::max(height, viewport()->height()));
}

// Sums the sections above this one with the same formula as layoutGrid(). The two must change
// together, or items could fall outside the resized grid.
QRect OVGalleryCollectionViewController::headerRect(int section) const {
    int y = 0;
    for (int s = 0; s < section && s < numberOfSections(); ++s) {
        const int rows = (numberOfItemsInSection(s) + columns() - 1) / columns();
        y += kHeaderHeight + kInsetTop + rows * static_cast<int>(std::lround(itemHeight_)) + kInsetBottom;
    }
    return QRect(0, y, viewport()->width(), kHeaderHeight);
}

QRect OVGalleryCollectionViewController::itemRect(IndexPath path) const {
    if (!libraryObjectAtIndexPath(path)) return {};
    const int cell = static_cast<int>(std::lround(itemHeight_));
    // QRect::bottom() is the last row of pixels inside the rectangle, hence the 1 added to get
    // below it.
    const int top = headerRect(path.first).bottom() + 1 + kInsetTop;
    // Items fill row by row: with 3 columns, item 4 lands in column 1 of row 1.
    const int column = path.second % columns(), row = path.second / columns();
    return QRect(kInsetLeft + column * cell, top + row * cell, cell, cell);
}

// Tests every item's rectangle in turn, so headers, insets and the blank space beside short rows
// give no path.
std::optional<OVGalleryCollectionViewController::IndexPath> OVGalleryCollectionViewController::indexPathAt(QPoint point) const {
    for (int s = 0; s < numberOfSections(); ++s)
        for (int i = 0; i < numberOfItemsInSection(s); ++i)
            if (itemRect({s, i}).contains(point)) return IndexPath{s, i};
    return std::nullopt;
}

QPixmap OVGalleryCollectionViewController::thumbnailFor(const VLLibraryObject& item) const {
    auto found = thumbnails_.find(&item);
    if (found != thumbnails_.end()) return found->second;
    QPixmap picture;
    if (item.previewImage)
        picture.loadFromData(item.previewImage->data(), static_cast<uint>(item.previewImage->size()));
    // Covers both a missing preview and one that can't be decoded. The fallback icon is cached as
    // well, so a bad preview is not decoded again at each repaint.
    if (picture.isNull()) picture = LibraryItemModel::iconForImageName(item.image).pixmap(256, 256);
    thumbnails_.emplace(&item, picture);
    return picture;
}

QRect OVGalleryCollectionViewController::pictureFrame(IndexPath path) const {
    const VLLibraryObject::Ptr item = libraryObjectAtIndexPath(path);
    if (!item) return {};
    const QRect cell = itemRect(path);
    const QRect area(cell.left() + kCellPadding, cell.top() + kCellPadding, cell.width() - 2 * kCellPadding,
                     cell.height() - 2 * kCellPadding - kTitleHeight);
    const QPixmap picture = thumbnailFor(*item);
    // The size in logical pixels, so a high-resolution pixmap is not laid out larger than it
    // should appear.
    QSizeF size = picture.deviceIndependentSize();
    if (size.isEmpty()) return area;
    // Fitted keeping its proportions; icons are not blown up past half the cell.
    const bool icon = !item->previewImage;
    // In an area of 180 by 142, a 400 by 300 preview becomes 180 by 135 and is centred 3 pixels
    // down. A square icon is fitted into 90 by 71 and becomes 71 by 71.
    size.scale(icon ? area.size() / 2 : area.size(), Qt::KeepAspectRatio);
    return QRect(area.left() + (area.width() - qRound(size.width())) / 2,
                 area.top() + (area.height() - qRound(size.height())) / 2, qRound(size.width()),
                 qRound(size.height()));
}

// ---- events -----------------------------------------------------------------------------------------------

void OVGalleryCollectionViewController::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // The viewport width decides the number of columns, and with it the height of the grid.
    layoutGrid();
}

// Zoom gestures and Ctrl with the wheel change the item size. They are consumed even when
// magnify() refuses the step, so that reaching a limit doesn't start scrolling the view.
bool OVGalleryCollectionViewController::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            magnify(gesture->value());
            return true;
        }
    }
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            // Each step is relative to the current height, so one up and one down don't cancel
            // out: 200 goes to 220 and then to 198.
            magnify(wheel->angleDelta().y() > 0 ? 0.1 : -0.1);
            return true;
        }
    }
    return QScrollArea::viewportEvent(event);
}

void OVGalleryCollectionViewController::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        openSelection();
        return;
    }
    QScrollArea::keyPressEvent(event);
}

void OVGalleryCollectionViewController::mousePressOnGrid(QPoint point, Qt::KeyboardModifiers modifiers) {
    const std::optional<IndexPath> path = indexPathAt(point);
    // Without Ctrl or Shift the new selection starts empty, so a plain click on blank space clears
    // it, while a modified one keeps it. Ctrl toggles the clicked item; Shift adds that single
    // item, not a range.
    std::set<IndexPath> selection = (modifiers & (Qt::ControlModifier | Qt::ShiftModifier)) ? selection_ : std::set<IndexPath>{};
    if (path) {
        if ((modifiers & Qt::ControlModifier) && selection.count(*path))
            selection.erase(*path);
        else
            selection.insert(*path);
        anchor_ = path;
    }
    selectIndexPaths(selection);
}

// Replaces the selection, dropping paths that have no item. The callback fires only when the
// selection turns from empty to non-empty or back, not when it moves between items. The argument
// must not be selection_ itself, which is cleared before the argument is read.
void OVGalleryCollectionViewController::selectIndexPaths(const std::set<IndexPath>& paths) {
    const bool had = hasSelection();
    selection_.clear();
    for (const IndexPath& p : paths)
        if (libraryObjectAtIndexPath(p)) selection_.insert(p);
    if (widget()) widget()->update();
    if (had != hasSelection() && hasSelectionChanged) hasSelectionChanged(hasSelection());
}

// ---- opening ------------------------------------------------------------------------------------------------

void OVGalleryCollectionViewController::collectionViewItemDoubleClick(IndexPath path) {
    if (VLLibraryObject::Ptr item = libraryObjectAtIndexPath(path)) openObjects({item});
}

void OVGalleryCollectionViewController::openSelection() {
    VLLibraryObject::List items;
    // The set is ordered, so items open by section and then position, not in the order they were
    // clicked. Paths were checked when they were selected.
    for (const IndexPath& p : selection_) items.push_back(libraryObjectAtIndexPath(p));
    openObjects(items);
}

void OVGalleryCollectionViewController::openObjects(const VLLibraryObject::List& items) {
    const velmora::GalleryOpenPlan plan = velmora::planGalleryOpening(items, velmora::resourcesFolder());
    ApplicationServices* app = ApplicationServices::shared();
    // Imports are handed over in one call and share a new document, while each entry of
    // plan.documents is opened by itself. Without application services neither happens, but
    // external addresses and folders are still handled.
    if (!plan.imports.empty() && app) app->importIntoNewDocument(plan.imports);
    for (const std::string& path : plan.documents) {
        VLAppController::writeToLog("Attempting to open document at path: " + path);
        VLAppController::writeToLog("...located importer for document"); // the plan's documents have one
        if (app) app->openDocument(path);
    }
    for (const std::string& url : plan.external) {
        VLAppController::writeToLog("...no file importer found");
        // Tests whether the text starts with http, which covers https too; anything else is taken
        // as a local file path.
        const bool web = url.rfind("http", 0) == 0;
        if (!openExternally(web ? QUrl(QString::fromStdString(url)) : QUrl::fromLocalFile(QString::fromStdString(url))))
            VLAppController::writeErrorToLog("Error opening file URL: " + url);
    }
    for (const std::string& url : plan.refused)
        VLAppController::writeErrorToLog("Not opened from the gallery (not a document, PDF, HTML or web page of "
                                         "Velmora's own): " + url);
    // A folder is opened in place: its children become the single section shown, or none if it has
    // no child list. reloadData() is needed afterwards to resize the grid and scroll back to the
    // top.
    if (plan.folder) {
        clearLibraryObjects();
        addLibraryObjects(plan.folder->children, QString::fromStdString(plan.folder->title), QStringLiteral("folder"));
        reloadData();
    }
}
