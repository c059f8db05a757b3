/*
 * Shows measured points as rows of text and turns them back into numbers on demand. setPoints
 * fills the table, the user edits it, and accept commits the open cell before readPoints runs, so
 * the value typed last is counted. A cell that fails to read is reopened for editing; otherwise
 * the dialog closes.
 */
#include "sheets/VLObservedController.h"

#include "sheets/SheetParts.h"
#include "sheets/VLPointsTable.h"
#include "widgets/binding/VLBindings.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

VLObservedController::VLObservedController(QWidget* parent) : QDialog(parent) {
    setObjectName("observedSheet");
    setWindowTitle(tr("Observed Data"));
    setWindowModality(Qt::WindowModal);
    auto* points = new VLPointsTable(this);
    // accept casts table_ back to VLPointsTable, so it must point to one.
    table_ = points;
    auto* add = new QPushButton(tr("Add Point"), this);
    add->setObjectName("addPoint");
    auto* remove = new QPushButton(tr("Remove Point"), this);
    remove->setObjectName("removePoint");
    connect(add, &QPushButton::clicked, this, [points] { points->addPoint(); });
    connect(remove, &QPushButton::clicked, this, [this] {
        // currentRow is −1 without a current cell. Just the current row goes, even when several
        // are selected.
        if (table_->currentRow() >= 0) table_->removeRow(table_->currentRow());
    });
    auto* row = new QHBoxLayout;
    row->addWidget(add);
    row->addWidget(remove);
    row->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addLayout(row);
    // OK reads the rows first.
    auto* buttons = velmora::okCancelButtons(this, false);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { accept(); });
    layout->addWidget(buttons);
    resize(360, 420);
}

void VLObservedController::setPoints(const std::vector<platform::Point>& points) {
    // Sized first, because setItem needs an existing row; surplus rows from an earlier use are
    // dropped.
    table_->setRowCount(static_cast<int>(points.size()));
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
        // Fifteen significant digits show 0.1 as "0.1", where seventeen would show
        // 0.10000000000000001.
        table_->setItem(i, 0, new QTableWidgetItem(QString::number(points[i].x, 'g', 15)));
        table_->setItem(i, 1, new QTableWidgetItem(QString::number(points[i].y, 'g', 15)));
    }
}

velmora::PointRowsReading VLObservedController::readPoints() const {
    std::vector<velmora::PointCells> rows(static_cast<std::size_t>(table_->rowCount()));
    for (int i = 0; i < table_->rowCount(); ++i) {
        // A cell that was never given an item is null and is read as empty text.
        const QTableWidgetItem* x = table_->item(i, 0);
        const QTableWidgetItem* y = table_->item(i, 1);
        rows[static_cast<std::size_t>(i)] = {x ? x->text().toStdString() : std::string(),
                                             y ? y->text().toStdString() : std::string()};
    }
    return velmora::pointsOfRows(rows);
}

void VLObservedController::accept() {
    // Text in an open editor is not yet in its item, so reading first would miss it.
    static_cast<VLPointsTable*>(table_)->endEditing();
    const velmora::PointRowsReading reading = readPoints();
    if (!reading.problem) {
        QDialog::accept();
        return;
    }
    VLBindings::alert()(reading.problem->message, reading.problem->info);
    // The cell stays as typed, ready for correction.
    const int row = static_cast<int>(reading.badRow);
    table_->setCurrentCell(row, reading.badColumn);
    if (QTableWidgetItem* cell = table_->item(row, reading.badColumn)) table_->editItem(cell);
}
