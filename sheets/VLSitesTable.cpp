/*
 * Shows shared VLSite objects, one to a row, and writes each accepted edit straight into the
 * object, so other holders of the pointer see it too. A row's number is its index in sites_, which
 * is why adding, removing and moving sites end in fill(). An edit arrives through itemChanged,
 * itemEdited() stores it, and the row is then written anew from the site; filling_ keeps those
 * writes from counting as edits. Drags carry row numbers within this table, and moveRows() applies
 * them.
 */
#include "sheets/VLSitesTable.h"

#include "crystal/TWThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoidUij.h"
#include "crystal/VLSite.h"
#include "crystal/VLSiteOccupant.h"
#include "document/CrystalSheetRules.h"
#include "document/SiteOccupancyText.h"
#include "services/VLAppController.h"
#include "widgets/binding/ValueFormatters.h"

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPersistentModelIndex>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <set>

namespace {

// Always five decimals: 0.0125 reads "0.01250".
QString number(double v) {
    return QString::number(v, 'f', 5);
}

// A fractional coordinate as the coordinate formatter shows it.
QString coordinate(double v) {
    return QString::fromStdString(velmora::VLSiteCoordinateFormatter::stringForObjectValue(v).value_or(""));
}

// Null both for a site without an ellipsoid and for an isotropic one; callers that must tell them
// apart look at thermalEllipsoid() as well.
const TWThermalEllipsoidUij* anisotropic(const VLSite& site) {
    return dynamic_cast<const TWThermalEllipsoidUij*>(site.thermalEllipsoid().get());
}

// Row indexes as the drag carries them: "0,3,4".
QByteArray encodeRows(const std::set<int>& rows) {
    QByteArray out;
    for (int r : rows) {
        if (!out.isEmpty()) out += ',';
        out += QByteArray::number(r);
    }
    return out;
}

} // namespace

VLSitesTable::VLSitesTable(QWidget* parent) : QTableWidget(0, ColumnCount, parent) {
    setObjectName("sitesTable");
    setHorizontalHeaderLabels({tr("Label"), tr("Occupants"), "x", "y", "z", tr("Incl."), tr("Displacement"),
                               QString::fromUtf8("Uiso"), "U11", "U22", "U33", "U12", "U13", "U23"});
    horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    horizontalHeader()->setSectionResizeMode(Occupants, QHeaderView::Stretch);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDropIndicatorShown(true);
    setDefaultDropAction(Qt::MoveAction);
    alert = [](const std::string& message, const std::string& info) {
        VLAppController::showAlertWithMessageText(message, info);
    };
    beep = [] { QApplication::beep(); };
    connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) { itemEdited(item); });
}

void VLSitesTable::setSites(std::vector<std::shared_ptr<VLSite>> sites) {
    sites_ = std::move(sites);
    // Later code dereferences the entries untested, so nulls go out here, before rows are
    // numbered.
    sites_.erase(std::remove(sites_.begin(), sites_.end(), nullptr), sites_.end());
    fill();
}

void VLSitesTable::fill() {
    filling_ = true;
    // Before the rows are filled, so that every occupants cell shows its site again. The set holds
    // bare addresses, and a site just removed may no longer exist.
    refusedOccupants_.clear();
    setRowCount(static_cast<int>(sites_.size()));
    for (int row = 0; row < rowCount(); ++row) fillRow(row);
    filling_ = false;
}

void VLSitesTable::fillRow(int row) {
    // fillRow() runs alone or inside fill(). Restoring the former value instead of false keeps the
    // flag up for the remaining rows of a full fill.
    const bool wasFilling = filling_;
    filling_ = true;
    const VLSite& site = *sites_[static_cast<std::size_t>(row)];
    setItem(row, Label, new QTableWidgetItem(QString::fromStdString(site.label())));
    // A refused occupant text stays until it is corrected.
    const QTableWidgetItem* occupants = item(row, Occupants);
    // The old text is read before setItem() replaces and deletes the cell that holds it.
    setItem(row, Occupants,
            new QTableWidgetItem(
                refusedOccupants_.count(&site) && occupants
                    ? occupants->text()
                    : QString::fromStdString(
                          velmora::VLSiteOccupancyFormatter::stringForOccupants(site.occupants()))));
    setItem(row, X, new QTableWidgetItem(coordinate(site.x)));
    setItem(row, Y, new QTableWidgetItem(coordinate(site.y)));
    setItem(row, Z, new QTableWidgetItem(coordinate(site.z)));
    auto* include = new QTableWidgetItem;
    // Not editable as text: only the check box changes it.
    include->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable |
                      Qt::ItemIsDragEnabled);
    include->setCheckState(site.include ? Qt::Checked : Qt::Unchecked);
    setItem(row, Include, include);
    const auto& ellipsoid = site.thermalEllipsoid();
    const TWThermalEllipsoidUij* u = anisotropic(site);
    // These numbers are also the indexes of the combo box entries and the types setEllipsoidType()
    // takes.
    const int type = !ellipsoid ? 0 : u ? 2 : 1;
    // An existing box is kept: setEllipsoidType() refills the row from within the box's own
    // signal, and a new cell widget would replace the sender.
    auto* typeBox = qobject_cast<QComboBox*>(cellWidget(row, Type));
    if (!typeBox) {
        typeBox = new QComboBox;
        typeBox->addItems({tr("None"), tr("Isotropic"), tr("Anisotropic")});
        setCellWidget(row, Type, typeBox);
        // The row is looked up by the box when the user chooses, not fixed when the box is made.
        connect(typeBox, &QComboBox::activated, this, [this, typeBox](int index) {
            for (int r = 0; r < rowCount(); ++r)
                if (cellWidget(r, Type) == typeBox) setEllipsoidType(r, index);
        });
    }
    {
        const QSignalBlocker b(typeBox);
        typeBox->setCurrentIndex(type);
    }
    auto* uIso =
        new QTableWidgetItem(ellipsoid ? number(u ? u->uIsoEquivalent() : ellipsoid->uIso()) : QString());
    // Only an isotropic value can be typed. An anisotropic row shows its equivalent value
    // read-only, and a row without an ellipsoid stays blank.
    if (type != 1) uIso->setFlags(uIso->flags() & ~Qt::ItemIsEditable);
    setItem(row, UIso, uIso);
    // In column order U11, U22, U33, U12, U13, U23, so the last three come from u6, u5 and u4.
    // itemEdited() stores them by the same pairing, and both must change together.
    const double values[6] = {u ? u->u1() : 0, u ? u->u2() : 0, u ? u->u3() : 0,
                              u ? u->u6() : 0, u ? u->u5() : 0, u ? u->u4() : 0};
    for (int i = 0; i < 6; ++i) {
        auto* cell = new QTableWidgetItem(u ? number(values[i]) : QString());
        if (!u) cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
        setItem(row, U11 + i, cell);
    }
    filling_ = wasFilling;
}

void VLSitesTable::itemEdited(QTableWidgetItem* item) {
    if (filling_) return;
    const int row = item->row();
    if (row < 0 || row >= static_cast<int>(sites_.size())) return;
    VLSite& site = *sites_[static_cast<std::size_t>(row)];
    const QString text = item->text().trimmed();
    bool ok = false;
    const double value = text.toDouble(&ok);
    switch (item->column()) {
    case Label: {
        bool blanks = false;
        std::string label = velmora::cleanSiteLabel(item->text().toStdString(), &blanks);
        if (blanks) beep();
        if (label.empty()) {
            // Falls back to the principal element's symbol; without one the label stays empty
            // after the alert.
            label = site.principalElementSymbol().value_or("");
            alert("Blank site label!", "Please ensure you specify a valid and - ideally - unique label for "
                                       "each site in the structure.");
        }
        site.setLabel(label);
        break;
    }
    case Occupants: {
        const auto parsed = velmora::VLSiteOccupancyFormatter::occupantsForString(text.toStdString());
        if (!parsed.ok) {
            // The text stays in its cell, edited again for correction.
            refusedOccupants_.insert(&site);
            alert("Invalid site occupancy!", parsed.error);
            // Editing reopens from the event loop, once the present edit has finished. The
            // persistent index follows the cell if rows shift and turns invalid if it goes.
            QTimer::singleShot(0, this, [this, cell = QPersistentModelIndex(indexFromItem(item))] {
                if (!cell.isValid()) return;
                setCurrentIndex(cell);
                edit(cell);
            });
            // Leaves without fillRow(); the site keeps its former occupants while the cell shows
            // the refused text.
            return;
        }
        refusedOccupants_.erase(&site);
        site.setOccupants(parsed.occupants);
        break;
    }
    case X:
    case Y:
    case Z: {
        // A decimal or a fraction ("1/3"); unreadable text reads 0.
        double typed = 0.0;
        velmora::VLSiteCoordinateFormatter::getObjectValue(&typed, text.toStdString(), nullptr);
        if (item->column() == X) site.setX(typed);
        if (item->column() == Y) site.setY(typed);
        if (item->column() == Z) site.setZ(typed);
        break;
    }
    case Include: {
        const bool on = item->checkState() == Qt::Checked;
        site.include = on;
        // A click in a selected row sets every selected site alike.
        const QModelIndexList selected = selectionModel()->selectedRows();
        bool rowSelected = false;
        for (const QModelIndex& i : selected) rowSelected |= i.row() == row;
        // With rows 1, 2 and 4 selected, a click in row 2 sets all three; a click in row 3 sets
        // row 3 alone.
        if (rowSelected && selected.size() > 1)
            for (const QModelIndex& i : selected)
                if (i.row() >= 0 && i.row() < static_cast<int>(sites_.size()))
                    sites_[static_cast<std::size_t>(i.row())]->include = on;
        // Several rows may have changed, so all are filled, this one included.
        fill();
        return;
    }
    case UIso:
        // Negative or unreadable input is ignored, and the refill below restores the stored value.
        if (ok && value >= 0.0 && site.thermalEllipsoid() && !anisotropic(site))
            site.thermalEllipsoid()->setUIso(value);
        break;
    default:
        // No test of the sign here, since off-diagonal terms can be negative. The cast only
        // removes the const that anisotropic() adds; the site hands out a changeable ellipsoid.
        if (item->column() >= U11 && ok)
            if (auto* u = const_cast<TWThermalEllipsoidUij*>(anisotropic(site))) {
                switch (item->column()) {
                case U11:
                    u->setU1(value);
                    break;
                case U22:
                    u->setU2(value);
                    break;
                case U33:
                    u->setU3(value);
                    break;
                case U12:
                    u->setU6(value);
                    break;
                case U13:
                    u->setU5(value);
                    break;
                case U23:
                    u->setU4(value);
                    break;
                default:
                    break;
                }
            }
        break;
    }
    // Shows the value as stored. The cells are replaced, `item` among them, so it must not be used
    // after this.
    fillRow(row);
}

void VLSitesTable::addSite() {
    sites_.push_back(std::make_shared<VLSite>());
    fill();
    const int row = rowCount() - 1;
    setCurrentCell(row, Label);
    editItem(item(row, Label));
}

void VLSitesTable::removeSelectedSites() {
    std::set<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedRows()) rows.insert(i.row());
    // From the last row up, so the remaining indexes stay right: erasing row 1 before row 3 would
    // move the old row 3 to index 2.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (*it >= 0 && *it < static_cast<int>(sites_.size())) sites_.erase(sites_.begin() + *it);
    fill();
}

void VLSitesTable::setEllipsoidType(int row, int type) {
    if (row < 0 || row >= static_cast<int>(sites_.size())) return;
    VLSite& site = *sites_[static_cast<std::size_t>(row)];
    const auto& e = site.thermalEllipsoid();
    // Choosing the type a site already has keeps its ellipsoid and numbers. A real change puts in
    // a newly made one, and the old numbers are not carried over.
    if (type == 0)
        site.setThermalEllipsoid(nullptr);
    else if (type == 1 && !(e && !e->isAnisotropic()))
        site.setThermalEllipsoid(std::make_shared<TWThermalEllipsoid>());
    else if (type == 2 && !(e && e->isAnisotropic()))
        site.setThermalEllipsoid(std::make_shared<TWThermalEllipsoidUij>());
    fillRow(row);
}

bool VLSitesTable::moveRows(const std::vector<std::size_t>& rows, std::size_t dropRow) {
    const auto order = velmora::orderAfterDroppingRows(sites_.size(), rows, dropRow);
    if (!order) return false;
    std::vector<std::shared_ptr<VLSite>> moved;
    // `order` lists old indexes in their new sequence: 2, 0, 1 puts the old row 2 first.
    for (std::size_t i : *order) moved.push_back(sites_[i]);
    sites_ = std::move(moved);
    fill();
    return true;
}

QStringList VLSitesTable::mimeTypes() const {
    return {kDragType};
}

QMimeData* VLSitesTable::mimeData(const QList<QTableWidgetItem*>& items) const {
    // The items are single cells, several to a row; the set reduces them to ascending row numbers
    // without repeats.
    std::set<int> rows;
    for (const QTableWidgetItem* i : items)
        if (i) rows.insert(i->row());
    auto* data = new QMimeData;
    data->setData(kDragType, encodeRows(rows));
    return data;
}

bool VLSitesTable::acceptsDrag(const QDropEvent* event) const {
    // Row numbers mean something in this table only; the same "0,3" from another table would name
    // other sites.
    return event->source() == this && event->mimeData() && event->mimeData()->hasFormat(kDragType);
}

void VLSitesTable::dragEnterEvent(QDragEnterEvent* event) {
    if (acceptsDrag(event))
        event->acceptProposedAction();
    else
        event->ignore();
}

void VLSitesTable::dragMoveEvent(QDragMoveEvent* event) {
    if (acceptsDrag(event))
        event->acceptProposedAction();
    else
        event->ignore();
}

void VLSitesTable::dropEvent(QDropEvent* event) {
    if (!acceptsDrag(event)) {
        event->ignore();
        return;
    }
    std::vector<std::size_t> rows;
    // One unreadable or negative part refuses the whole drop before anything moves. Empty data
    // splits into one empty part and is refused as well.
    for (const QByteArray& part : event->mimeData()->data(kDragType).split(',')) {
        bool ok = false;
        const int r = part.toInt(&ok);
        if (!ok || r < 0) {
            event->ignore();
            return;
        }
        rows.push_back(static_cast<std::size_t>(r));
    }
    const int at = rowAt(event->position().toPoint().y());
    // Below the last row rowAt() gives -1, which means the end: with five sites dropRow is 5.
    const std::size_t dropRow = at < 0 ? sites_.size() : static_cast<std::size_t>(at);
    if (moveRows(rows, dropRow)) {
        // After a drag that ends as a move, Qt's view clears or removes the dragged cells itself;
        // reporting a copy prevents that.
        event->setDropAction(Qt::CopyAction); // the table moved the rows itself
        event->accept();
    } else {
        event->ignore();
    }
}
