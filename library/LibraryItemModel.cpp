/*
 * Serves a tree of library nodes to Qt views by giving each visited row a number, its place, which
 * is kept as the internal id of the row's indexes. index() creates places on demand through
 * placeOf(), while parent() and nodeAtIndex() look them up again in the same table. Places keep
 * their numbers until setContents() empties the table inside a model reset, so an index from
 * before a reset must not be used after it.
 */
#include "library/LibraryItemModel.h"

#include <QApplication>
#include <QStyle>

LibraryItemModel::LibraryItemModel(QObject* parent) : QAbstractItemModel(parent) {}

void LibraryItemModel::setContents(VLLibraryObject::List contents) {
    beginResetModel();
    contents_ = std::move(contents);
    // Both tables go together: placeIndex_ holds positions in places_, and old places would keep
    // pointing into the previous tree.
    places_.clear();
    placeIndex_.clear();
    endResetModel();
}

// Returns the existing place of a row or appends a new one. If top-level row 2 is visited first,
// key (-1, 2) gets place 0, and its first child, key (0, 0), then gets place 1. The row must be in
// range and a parent place must have children; index() checks both before calling.
int LibraryItemModel::placeOf(int parent, int row) const {
    const auto key = std::make_pair(parent, row);
    if (auto it = placeIndex_.find(key); it != placeIndex_.end()) return it->second;
    const VLLibraryObject::List& list = parent < 0 ? contents_ : *places_[static_cast<std::size_t>(parent)].node->children;
    places_.push_back({list[static_cast<std::size_t>(row)], parent, row});
    const int place = static_cast<int>(places_.size()) - 1;
    placeIndex_.emplace(key, place);
    return place;
}

// Null means no child list at all, while an empty folder gives an empty list. Only column 0 has
// children, as Qt's tree views expect.
const VLLibraryObject::List* LibraryItemModel::childrenOf(const QModelIndex& parent) const {
    if (!parent.isValid()) return &contents_;
    if (parent.column() != 0) return nullptr;
    const VLLibraryObject::Ptr& node = places_[static_cast<std::size_t>(parent.internalId())].node;
    return node->children ? &*node->children : nullptr;
}

VLLibraryObject::Ptr LibraryItemModel::nodeAtIndex(const QModelIndex& index) const {
    // An index of another model carries an id that means nothing in places_, so it is turned away
    // before the lookup.
    if (!index.isValid() || index.model() != this) return nullptr;
    return places_[static_cast<std::size_t>(index.internalId())].node;
}

QModelIndex LibraryItemModel::index(int row, int column, const QModelIndex& parent) const {
    const VLLibraryObject::List* list = childrenOf(parent);
    if (!list || row < 0 || column < 0 || column >= ColumnCount || row >= static_cast<int>(list->size())) return {};
    const int parentPlace = parent.isValid() ? static_cast<int>(parent.internalId()) : -1;
    return createIndex(row, column, static_cast<quintptr>(placeOf(parentPlace, row)));
}

QModelIndex LibraryItemModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    const int parentPlace = places_[static_cast<std::size_t>(child.internalId())].parent;
    if (parentPlace < 0) return {};
    // The stored row of the parent place saves a search through the tree. Column 0 matches the one
    // column childrenOf() accepts as a parent.
    return createIndex(places_[static_cast<std::size_t>(parentPlace)].row, 0, static_cast<quintptr>(parentPlace));
}

int LibraryItemModel::rowCount(const QModelIndex& parent) const {
    const VLLibraryObject::List* list = childrenOf(parent);
    return list ? static_cast<int>(list->size()) : 0;
}

int LibraryItemModel::columnCount(const QModelIndex&) const {
    return ColumnCount;
}

bool LibraryItemModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QIcon LibraryItemModel::iconForImageName(const std::string& name) {
    QStyle* style = QApplication::style();
    if (name == "folder") return style->standardIcon(QStyle::SP_DirIcon);
    if (name == "home") return style->standardIcon(QStyle::SP_DirHomeIcon);
    // The gallery's help documents and web pages.
    if (name == "VLWhatsNew" || name == "VLUsersGuide" || name == "OVTutorials")
        return style->standardIcon(QStyle::SP_DialogHelpButton);
    if (name == "TWReleaseNotes" || name == "TWNews" || name == "TWDownload" || name == "TWNewsletter" ||
        name == "TWQuestionBubble")
        return style->standardIcon(QStyle::SP_MessageBoxInformation);
    return style->standardIcon(QStyle::SP_FileIcon);
}

QVariant LibraryItemModel::data(const QModelIndex& index, int role) const {
    const VLLibraryObject::Ptr node = nodeAtIndex(index);
    if (!node) return {};
    const bool leaf = node->isLeaf();
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case Title: return QString::fromStdString(node->title);
        case Formula: return QString::fromStdString(node->formulaString);
        case SpaceGroup: return QString::fromStdString(node->spaceGroup);
        // Folders and values of zero or less show a blank cell instead of a number; a density of
        // 2.5 shows as 2.500.
        case Density: return leaf && node->density > 0 ? QString::number(node->density, 'f', 3) : QString();
        case Volume: return leaf && node->volume > 0 ? QString::number(node->volume, 'f', 2) : QString();
        case Notes: return QString::fromStdString(node->notes);
        default: return {};
        }
    }
    if (role == Qt::DecorationRole && index.column() == Title) return iconForImageName(node->image);
    if (role == Qt::TextAlignmentRole && (index.column() == Density || index.column() == Volume))
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    return {};
}

QVariant LibraryItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case Title: return tr("Name");
    case Formula: return tr("Formula");
    case SpaceGroup: return tr("Space Group");
    case Density: return tr("Density (g/cm\u00b3)");
    case Volume: return tr("Volume (\u00c5\u00b3)");
    case Notes: return tr("Notes");
    default: return {};
    }
}
