// The structure-library sheet's outline model: a list of library nodes at the
// top level, each folder's children below it, in six columns (title with its
// icon, formula, space group, density, volume, notes). A node may be listed at
// the top level and again inside a listed folder (a search result), so rows
// are told apart by their place in the outline, not by node.
#pragma once

#include "document/VLLibraryObject.h"

#include <QAbstractItemModel>
#include <QIcon>

#include <map>
#include <utility>
#include <vector>

class LibraryItemModel : public QAbstractItemModel {
public:
    enum Column { Title, Formula, SpaceGroup, Density, Volume, Notes, ColumnCount };

    explicit LibraryItemModel(QObject* parent = nullptr);

    void setContents(VLLibraryObject::List contents);
    const VLLibraryObject::List& contents() const { return contents_; }
    // The node of a row; null for an invalid index.
    VLLibraryObject::Ptr nodeAtIndex(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The icon of a node's image name ("folder", "home", "doc-cif", …).
    static QIcon iconForImageName(const std::string& name);

private:
    // One place in the outline: the node, its parent place (-1 at the top) and its row there.
    struct Place {
        VLLibraryObject::Ptr node;
        int parent;
        int row;
    };
    int placeOf(int parent, int row) const;
    const VLLibraryObject::List* childrenOf(const QModelIndex& parent) const;

    VLLibraryObject::List contents_;
    mutable std::vector<Place> places_;
    mutable std::map<std::pair<int, int>, int> placeIndex_;
};
