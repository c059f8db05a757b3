/*
 * Reorders rows by rewriting their texts and not by letting Qt move items. dropEvent passes the
 * selected rows and the drop position to moveRows, which asks rowOrderAfterDrop for the new order
 * and fills the table from it. Drags from another source are ignored at enter, move and drop.
 * Adding a point first commits any open edit.
 */
#include "sheets/VLPointsTable.h"

#include <QDropEvent>
#include <QHeaderView>

#include <algorithm>

namespace velmora {

std::optional<std::vector<std::size_t>> rowOrderAfterDrop(std::size_t count, std::vector<std::size_t> dragged,
                                                          std::size_t dropRow) {
    if (dropRow > count || dragged.empty()) return std::nullopt;
    std::sort(dragged.begin(), dragged.end());
    // In sorted order duplicates are neighbours and the last index is the largest. Passing this
    // check also keeps the subtraction for reserve from wrapping below zero.
    if (std::adjacent_find(dragged.begin(), dragged.end()) != dragged.end() || dragged.back() >= count)
        return std::nullopt;
    std::vector<std::size_t> rest;
    rest.reserve(count - dragged.size());
    for (std::size_t i = 0; i < count; ++i)
        if (!std::binary_search(dragged.begin(), dragged.end(), i)) rest.push_back(i);
    const auto above = static_cast<std::size_t>(
        std::count_if(dragged.begin(), dragged.end(), [dropRow](std::size_t i) { return i < dropRow; }));
    // Dragged rows above the drop point have left `rest`, so the position shifts up by their
    // number. With 5 rows, rows 1 and 3 dropped before row 4: rest is 0, 2, 4, above is 2, at is
    // 2, and the order becomes 0, 2, 1, 3, 4.
    const std::size_t at = dropRow - above;
    rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(at), dragged.begin(), dragged.end());
    return rest;
}

} // namespace velmora

VLPointsTable::VLPointsTable(QWidget* parent) : QTableWidget(0, 2, parent) {
    setObjectName("points");
    setHorizontalHeaderLabels({"x", "y"});
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Whole rows must be selected, since dropEvent takes its rows from selectedRows().
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
}

bool VLPointsTable::moveRows(const std::vector<std::size_t>& rows, std::size_t dropRow) {
    const auto n = static_cast<std::size_t>(rowCount());
    const auto order = velmora::rowOrderAfterDrop(n, rows, dropRow);
    if (!order) return false;
    // All texts are copied before any is written, because setItem deletes the item it replaces. A
    // missing cell becomes "0".
    std::vector<std::pair<QString, QString>> cells(n);
    for (std::size_t i = 0; i < n; ++i) {
        const int r = static_cast<int>(i);
        cells[i] = {item(r, 0) ? item(r, 0)->text() : QString("0"),
                    item(r, 1) ? item(r, 1)->text() : QString("0")};
    }
    for (std::size_t i = 0; i < n; ++i) {
        // order[i] is the old row that lands at i.
        const auto& [x, y] = cells[(*order)[i]];
        setItem(static_cast<int>(i), 0, new QTableWidgetItem(x));
        setItem(static_cast<int>(i), 1, new QTableWidgetItem(y));
    }
    return true;
}

void VLPointsTable::endEditing() {
    if (state() != QAbstractItemView::EditingState) return;
    if (QWidget* editor = indexWidget(currentIndex())) {
        // Commit comes before close, as closing alone would discard the typed text.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void VLPointsTable::addPoint() {
    // An edit under way is kept before the new row comes.
    endEditing();
    const int row = rowCount();
    insertRow(row);
    setItem(row, 0, new QTableWidgetItem("0"));
    setItem(row, 1, new QTableWidgetItem("0"));
    // endEditing finds the editor through the current index, so the new cell is made current
    // before it is edited.
    setCurrentCell(row, 0);
    editItem(item(row, 0));
}

void VLPointsTable::dragEnterEvent(QDragEnterEvent* event) {
    if (event->source() != this) {
        event->ignore();
        return;
    }
    QTableWidget::dragEnterEvent(event);
}

void VLPointsTable::dragMoveEvent(QDragMoveEvent* event) {
    if (event->source() != this) {
        event->ignore();
        return;
    }
    QTableWidget::dragMoveEvent(event);
}

void VLPointsTable::dropEvent(QDropEvent* event) {
    // Only rows of this table are moved, by their checked indexes.
    if (event->source() != this) {
        event->ignore();
        return;
    }
    std::vector<std::size_t> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(static_cast<std::size_t>(index.row()));
    // rowAt gives −1 below the last row, which means the end of the table. A drop anywhere on a
    // row counts as before it.
    const int at = rowAt(event->position().toPoint().y());
    const std::size_t dropRow = at < 0 ? static_cast<std::size_t>(rowCount()) : static_cast<std::size_t>(at);
    moveRows(rows, dropRow);
    // The move is done: the view must not remove the source rows as well.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}
