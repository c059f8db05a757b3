// The editor of the application-wide atomic scattering factors, shown in the
// preferences window: a table of one kind of coefficient at a time (X-ray,
// electron or neutron) above a plot of the selected factors against sin θ/λ
// or d*, with commands to add, delete, import, export and reset factors and to
// switch the plot's grid, cursor, legend, title and x axis. Edits act at once
// on the factors every simulation uses.
#pragma once

#include "crystal/VLScatteringFactorsController.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QMenu;
class QSplitter;
class QTableView;
class TWPlotView;
class ScatteringFactorTableModel;

class VLScatteringFactorsPanelView : public QWidget, public VLScatteringFactorsPanel {
public:
    explicit VLScatteringFactorsPanelView(VLScatteringFactorsController& controller, QWidget* parent = nullptr);
    ~VLScatteringFactorsPanelView() override;

    // ---- VLScatteringFactorsPanel ----
    VLScatteringFactorList arrangedScatteringFactors() const override;
    std::vector<std::string> selectedSymbols() const override;
    void clearTabulatedData() override;
    void scatteringFactorsDidChange() override;
    void scatteringFactorTypeDidChange() override;
    void updateGraph() override;

    // ---- commands ----
    void setTableType(int type);
    void useDStarForXAxis();
    void useSinThetaOverLambdaForXAxis();
    void toggleGridlines();
    void toggleCursor();
    void toggleLegend();
    void toggleTitle();
    void autoScale();
    void addScatteringFactor();
    void removeScatteringFactor();
    void importScatteringFactors();
    void exportScatteringFactors();
    void resetScatteringFactors();
    // Sets the plot menu's titles and check marks from the present state.
    void validateMenuItems();

    // Selects the rows of these factors, the first of each symbol, in this order.
    void selectSymbols(const std::vector<std::string>& symbols);

    // Parts a test reaches.
    QTableView* tableView() const { return table_; }
    TWPlotView* plotView() const { return plot_; }
    QSplitter* splitView() const { return split_; }
    QComboBox* tableTypeChooser() const { return typeChooser_; }
    QMenu* plotMenu() const { return plotMenu_; }
    QAction* action(const char* name) const;

    // The open and save panels and the questions, replaceable by tests: the
    // chosen path (none: cancelled) for a prompt or proposed name; YES to go on.
    using PathPanel = std::function<std::optional<std::string>(QWidget*, const std::string&)>;
    using Question = std::function<bool(QWidget*, const std::string& message, const std::string& informative,
                                        const std::string& confirm)>;
    static PathPanel& openPanel();
    static PathPanel& savePanel();
    static Question& question();

protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadInterfaceDefaults();
    void updateTableColumns();
    void selectionChanged();
    void dividerMoved();
    QAction* addCommand(const char* name, const QString& title, void (VLScatteringFactorsPanelView::*run)());

    VLScatteringFactorsController& controller_;
    ScatteringFactorTableModel* model_ = nullptr;
    QComboBox* typeChooser_ = nullptr;
    QTableView* table_ = nullptr;
    TWPlotView* plot_ = nullptr;
    QSplitter* split_ = nullptr;
    QMenu* plotMenu_ = nullptr;
    // The selected factors in the order the user chose them.
    std::vector<const VLAtomicScatteringFactor*> selectionOrder_;
    bool restoringSelection_ = false;
};
