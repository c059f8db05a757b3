// The refinement's parameter tree as an item model: one row per node, the
// columns name, value (editable for an independent leaf, and for the
// monochromatic wavelength, which stands for its primary line), refine (the
// include check box; a group shows the summary of its children, mixed as
// partly checked) and limits. In the results form it shows, at every level,
// only the nodes that take part in the refinement (refined leaves, their
// linked followers and derived values such as the cell volume) with their
// value(esd). The model keeps the nodes it shows alive; the pane gives it the
// controller's tree again whenever that changes, and an empty list before the
// records behind a tree are freed.
#pragma once

#include "refinement/control/VLRefinementParameter.h"

#include <QAbstractItemModel>

#include <functional>
#include <unordered_map>

class RefinementParametersModel : public QAbstractItemModel {
public:
    enum Column { NameColumn = 0, ValueColumn = 1, RefineColumn = 2, LimitsColumn = 3, ColumnCount = 4 };

    explicit RefinementParametersModel(QObject* parent = nullptr);

    // A new tree (or none); the view is reset.
    void setParameters(VLRefinementParameterList parameters);
    // The same tree again: its values announced, or, when its shape changed
    // (a history step can give a node other children), the view reset.
    void reloadParameters(VLRefinementParameterList parameters);
    const VLRefinementParameterList& parameters() const { return parameters_; }
    // Whether values and check boxes take edits now (no task on the records).
    void setEditingAllowed(std::function<bool()> allowed) { editingAllowed_ = std::move(allowed); }
    // A value was typed: the parameter is changed and handed on for recalculation.
    void setValueEdited(std::function<void(VLRefinementParameter*)> edited) { valueEdited_ = std::move(edited); }
    // An include box was clicked on the parameter (after its own change).
    void setIncludeEdited(std::function<void(VLRefinementParameter*)> edited) { includeEdited_ = std::move(edited); }
    // The results view's form: read only, only the nodes shown in the log,
    // value(esd) in the value column.
    void setShowsResults(bool results) { showsResults_ = results; }

    VLRefinementParameter* parameterForIndex(const QModelIndex& index) const;
    QModelIndex indexForParameter(const VLRefinementParameter* parameter, int column = 0) const;
    // Every row's cells announced again (values and include states move together).
    void refreshAll();

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Whether the row's button opens the wavelength or displacement options
    // rather than the limits (exactly those two kinds).
    static bool opensOptionsPopover(const VLRefinementParameter* parameter);
    // The text of a number in the value and limits columns, the one format of
    // every row: six significant digits in fixed notation, at most ten
    // decimals, trailing zeros dropped (one decimal kept), no minus before zero.
    static QString valueText(double value);
    // Whether the row shows a number in the value column: a leaf bound to a
    // number, the wavelength in either mode (its primary line), and in the
    // results form every leaf listed (derived values have no number of the
    // records behind them).
    bool showsValue(const VLRefinementParameter* parameter) const;

private:
    using ParentMap = std::unordered_map<const VLRefinementParameter*, const VLRefinementParameter*>;
    using RowMap = std::unordered_map<const VLRefinementParameter*, std::vector<VLRefinementParameter*>>;
    // The rows under each node (the top level under none) and each node's
    // parent, as the children lists give them in this form.
    struct Shape {
        RowMap rows;
        ParentMap parents;
        bool operator==(const Shape&) const = default;
    };
    Shape shapeOf(const VLRefinementParameterList& parameters) const;
    bool listed(const VLRefinementParameter* parameter) const;
    const VLRefinementParameter* parentOf(const VLRefinementParameter* parameter) const;
    const std::vector<VLRefinementParameter*>* rowsUnder(const VLRefinementParameter* parent) const;
    int rowOf(const VLRefinementParameter* parameter) const;
    void refreshChildren(const QModelIndex& parent);
    bool allowed() const { return !editingAllowed_ || editingAllowed_(); }

    VLRefinementParameterList parameters_;
    Shape shape_;
    std::function<bool()> editingAllowed_;
    std::function<void(VLRefinementParameter*)> valueEdited_, includeEdited_;
    bool showsResults_ = false;
};
