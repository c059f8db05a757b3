// The refinement pane's results view: goodness of fit and profile residuals
// of the current cycle over the outline of the refined parameters with their
// uncertainties, the export of that table, the report to the log, and the
// trajectory and correlation windows.
#pragma once

#include "platform/Observation.h"

#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QToolButton;
class QTreeView;
class RefinementParametersModel;
class VLRefinementResultsController;

class VLRefinementResultsView : public QWidget {
public:
    VLRefinementResultsView(VLRefinementResultsController& results, QWidget* parent = nullptr);
    ~VLRefinementResultsView() override;

    // What the windows' buttons ask of the parameters view.
    void setWindowToggles(std::function<void()> trajectory, std::function<void()> correlation) {
        toggleTrajectory_ = std::move(trajectory);
        toggleCorrelation_ = std::move(correlation);
    }
    // The report button's action and whether it is enabled now; the
    // button follows updateReportButton.
    void setReportAction(std::function<void()> write, std::function<bool()> enabled) {
        writeReport_ = std::move(write);
        reportEnabled_ = std::move(enabled);
        updateReportButton();
    }
    void updateReportButton();
    QToolButton* reportButton() const { return reportButton_; }
    void exportRefinedParametersAndUncertainties();
    bool isListExpanded() const;
    void expandContractList();
    QTreeView* outlineView() const { return outline_; }
    RefinementParametersModel* model() const { return model_; }
    QLabel* statisticsLabel() const { return statistics_; }

    // The save panel; tests replace it.
    using SavePanel = std::function<QString(QWidget*, const QString& proposedName)>;
    static SavePanel& savePanel();

private:
    void refresh();
    void updateButtons();

    VLRefinementResultsController& results_;
    QLabel* statistics_ = nullptr;
    QTreeView* outline_ = nullptr;
    RefinementParametersModel* model_ = nullptr;
    QToolButton* exportButton_ = nullptr;
    QToolButton* expandButton_ = nullptr;
    QToolButton* reportButton_ = nullptr;
    std::function<void()> toggleTrajectory_, toggleCorrelation_, writeReport_;
    std::function<bool()> reportEnabled_;
    std::vector<platform::Observation> observations_;
};
