// The crystal sheet's table of sites: label, occupants (as "Fe 0.5  Mg
// 0.5"), coordinates, include flag, displacement type (none, isotropic,
// anisotropic U), Uiso and the six Uij. It edits the sheet's copies of the
// sites directly; a refused occupant text stays in its cell for correction. Rows are reordered by dragging
// them within this table only: a drop from anywhere else is refused, and the row indexes a drag carries are
// checked before anything moves.
#pragma once

#include <QTableWidget>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class VLSite;

class VLSitesTable : public QTableWidget {
public:
    static constexpr const char* kDragType = "velmora.site";
    enum Column { Label, Occupants, X, Y, Z, Include, Type, UIso, U11, U22, U33, U12, U13, U23, ColumnCount };

    explicit VLSitesTable(QWidget* parent = nullptr);

    void setSites(std::vector<std::shared_ptr<VLSite>> sites);
    const std::vector<std::shared_ptr<VLSite>>& sites() const { return sites_; }

    // A new site at the end, its label cell being edited.
    void addSite();
    // The selected sites go.
    void removeSelectedSites();
    // Tag 0 none, 1 isotropic, 2 anisotropic U: a new displacement of that
    // type with its defaults, unless the site has one of that type already.
    void setEllipsoidType(int row, int type);
    // Moves the rows as one block before the row at dropRow; false (nothing
    // moves) when an index is out of range or repeated.
    bool moveRows(const std::vector<std::size_t>& rows, std::size_t dropRow);
    // An occupant text was refused and stands in its cell, not yet corrected.
    bool hasRefusedOccupants() const { return !refusedOccupants_.empty(); }

    // The alert and the beep (replaceable: tests record them).
    using AlertFunction = std::function<void(const std::string& message, const std::string& info)>;
    AlertFunction alert;
    std::function<void()> beep;

protected:
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QTableWidgetItem*>& items) const override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void fill();
    void fillRow(int row);
    void itemEdited(QTableWidgetItem* item);
    bool acceptsDrag(const QDropEvent* event) const;

    std::vector<std::shared_ptr<VLSite>> sites_;
    bool filling_ = false;
    std::set<const VLSite*> refusedOccupants_;
};
