// The measured-data sheet: the points of a measured pattern as a table of x
// and y. A window-modal dialog made on first use and kept by its window; it
// ends with response 1 for OK and 0 otherwise.
#pragma once

#include "platform/Geometry.h"

#include <QDialog>

#include <vector>

class QTableWidget;

class VLObservedController : public QDialog {
public:
    explicit VLObservedController(QWidget* parent);
    void setPoints(const std::vector<platform::Point>& points);
    // The rows whose two cells read as numbers, in the table's order.
    std::vector<platform::Point> points() const;
    QTableWidget* table() const { return table_; }

private:
    QTableWidget* table_ = nullptr;
};
