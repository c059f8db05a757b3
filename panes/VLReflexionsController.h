// The reflexions pane below (or beside) the graph: the reflexion list of the
// selected crystal pattern as a sortable table (h k l, d, the position on the
// present x axis, |F|, intensity, relative intensity, multiplicity, N and the
// Lorentz-polarisation factor; the row number in the vertical header), a
// search by Miller indices that also finds the planes related by symmetry, a
// double-click that puts the cursor on a reflexion, and the table's text file.
#pragma once

#include "core/ValueRecords.h"
#include "document/ReflexionTable.h"
#include "platform/Observation.h"
#include "widgets/HostPointer.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QSortFilterProxyModel;
class QTableView;
class ReflexionsHost;

// The rows of the table; column 0 is h.
class ReflexionTableModel : public QAbstractTableModel {
public:
    enum Column { H, K, L, D, X, F, Intensity, Relative, Multiplicity, N, Lp, ColumnCount };
    // The raw number of a cell, for sorting.
    static constexpr int kSortRole = Qt::UserRole;

    using QAbstractTableModel::QAbstractTableModel;
    void setRows(std::vector<velmora::ReflexionRow> rows, int axisType);
    const std::vector<velmora::ReflexionRow>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<velmora::ReflexionRow> rows_;
    int axisType_ = 1;
};

class VLReflexionsController : public QWidget {
public:
    explicit VLReflexionsController(ReflexionsHost& window, QWidget* parent = nullptr);
    ~VLReflexionsController() override;

    // The table takes the selected crystal pattern's reflexions again.
    void reload();
    // The rows in their displayed order.
    std::vector<velmora::ReflexionRow> displayedRows() const;
    // The displayed row selected (none: no selection).
    std::optional<std::size_t> selectedRow() const;
    void selectDisplayedRow(std::size_t row);

    // The Miller-index search of a typed text: related planes found too; the
    // cursor moves to the row found, or to the d-spacing of the indices with
    // the alert "Reflexion not found.". A text it cannot read beeps.
    void searchReflexionsList(const QString& text);
    // The row with exactly these indices, or the alert; (0 0 0) beeps.
    void searchReflexionsListForIndices(const IntVectorRec& hkl);
    // The double-click: the cursor to the selected row's d-spacing.
    void handleReflexionsListDoubleClick();
    bool saveReflexionsTableWithFilePath(const std::string& path, std::string* message) const;

    QTableView* tableView() const { return table_; }
    QLineEdit* searchField() const { return searchField_; }
    ReflexionTableModel* tableModel() const { return model_; }

    // A rotation by the angle (degrees, clockwise positive) turns the pane
    // from below the graph to beside it (clockwise beyond 0.1) and back
    // (anticlockwise beyond 0.1), and puts the pointer on its centre.
    void rotateBy(double clockwise);
    // The strip along the pane's top edge (29 points) that drags the divider.
    static constexpr int kTitleAreaHeight = 29;

    // Replaceable for tests: the beep and the modal alert.
    std::function<void()> beep;
    std::function<void(const std::string& message, const std::string& info)> alert;

protected:
    // A press in the title area drags the divider above the pane (pane below the graph only).
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void showNotFound(const IntVectorRec& hkl);
    void observeCrystal();

    HostPointer<ReflexionsHost> window_;
    QLabel* title_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QTableView* table_ = nullptr;
    ReflexionTableModel* model_ = nullptr;
    QSortFilterProxyModel* sorted_ = nullptr;
    std::vector<platform::Observation> observations_;
    platform::Observation refsObservation_;
    const void* observedCrystal_ = nullptr;
    std::atomic<bool> reloadQueued_{false};
    bool mouseDownInTitleButton_ = false;
    int lastTitleDragY_ = 0;
};
