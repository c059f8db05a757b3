// The table of the measured-points sheet: one row per (x, y) point, the row
// numbers 1 to n in the vertical header, and rows reordered by dragging them
// within this table (drags from anywhere else are refused).
#pragma once

#include <QTableWidget>

#include <cstddef>
#include <optional>
#include <vector>

namespace velmora {

// The order of the rows after the dragged ones (indexes in the present
// order) are dropped before row `dropRow` (count: at the end): they stand
// together, in ascending order, at dropRow − (the number of them above it).
// None when an index repeats or lies outside the table, or the drop row does.
std::optional<std::vector<std::size_t>> rowOrderAfterDrop(std::size_t count, std::vector<std::size_t> dragged,
                                                          std::size_t dropRow);

} // namespace velmora

class VLPointsTable : public QTableWidget {
public:
    explicit VLPointsTable(QWidget* parent = nullptr);
    // Moves the rows as a drop before dropRow does; false when refused.
    bool moveRows(const std::vector<std::size_t>& rows, std::size_t dropRow);
    // Adds a (0, 0) row at the end and starts editing its x cell.
    void addPoint();
    // Commits the cell being edited, if any.
    void endEditing();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
