#include "sheets/VLObservedController.h"

#include "sheets/SheetParts.h"
#include "sheets/VLPointsTable.h"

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
    table_ = points;
    auto* add = new QPushButton(tr("Add Point"), this);
    add->setObjectName("addPoint");
    auto* remove = new QPushButton(tr("Remove Point"), this);
    remove->setObjectName("removePoint");
    connect(add, &QPushButton::clicked, this, [points] { points->addPoint(); });
    connect(remove, &QPushButton::clicked, this, [this] {
        if (table_->currentRow() >= 0) table_->removeRow(table_->currentRow());
    });
    auto* row = new QHBoxLayout;
    row->addWidget(add);
    row->addWidget(remove);
    row->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addLayout(row);
    layout->addWidget(velmora::okCancelButtons(this));
    resize(360, 420);
}

void VLObservedController::setPoints(const std::vector<platform::Point>& points) {
    table_->setRowCount(static_cast<int>(points.size()));
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
        table_->setItem(i, 0, new QTableWidgetItem(QString::number(points[i].x, 'g', 15)));
        table_->setItem(i, 1, new QTableWidgetItem(QString::number(points[i].y, 'g', 15)));
    }
}

std::vector<platform::Point> VLObservedController::points() const {
    std::vector<platform::Point> out;
    for (int i = 0; i < table_->rowCount(); ++i) {
        const QTableWidgetItem* x = table_->item(i, 0);
        const QTableWidgetItem* y = table_->item(i, 1);
        bool okX = false, okY = false;
        const double vx = x ? x->text().toDouble(&okX) : 0.0;
        const double vy = y ? y->text().toDouble(&okY) : 0.0;
        if (okX && okY) out.push_back({vx, vy});
    }
    return out;
}
