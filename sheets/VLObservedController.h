// The measured-data sheet: the points of a measured pattern as a table of x
// and y. A window-modal dialog made on first use and kept by its window; it
// ends with response 1 for OK and 0 otherwise. OK ends the edit under way
// and reads every row (an empty cell is 0); a cell that is not a number
// keeps the sheet open with a message naming its row, the cell being edited.
#pragma once

#include "document/PatternCommands.h"
#include "platform/Geometry.h"

#include <QDialog>

#include <vector>

class QTableWidget;

class VLObservedController : public QDialog {
public:
    explicit VLObservedController(QWidget* parent);
    void setPoints(const std::vector<platform::Point>& points);
    // Every row read as a point, in the table's order, or the problem of a cell.
    velmora::PointRowsReading readPoints() const;
    // The points of the rows (none when a cell cannot be read).
    std::vector<platform::Point> points() const { return readPoints().points; }
    // OK: the sheet ends with 1 when every row reads as a point.
    void accept() override;
    QTableWidget* table() const { return table_; }

private:
    QTableWidget* table_ = nullptr;
};
