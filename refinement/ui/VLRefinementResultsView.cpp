#include "refinement/ui/VLRefinementResultsView.h"

#include "platform/NumberText.h"
#include "refinement/control/VLRefinementResultsController.h"
#include "refinement/ui/RefinementParametersModel.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

QToolButton* segment(const char* name, const QString& title, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(title);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
}

} // namespace

VLRefinementResultsView::SavePanel& VLRefinementResultsView::savePanel() {
    static SavePanel panel = [](QWidget* parent, const QString& name) {
        return QFileDialog::getSaveFileName(parent, QString(), name + QStringLiteral(".csv"),
                                            QStringLiteral("CSV (*.csv)"));
    };
    return panel;
}

VLRefinementResultsView::VLRefinementResultsView(VLRefinementResultsController& results, QWidget* parent)
    : QWidget(parent), results_(results) {
    setObjectName("refinementResultsView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    statistics_ = new QLabel(this);
    statistics_->setObjectName("refinementStatistics");
    statistics_->setTextFormat(Qt::RichText);
    layout->addWidget(statistics_);

    auto* top = new QHBoxLayout;
    top->setSpacing(0);
    exportButton_ = segment("exportResultsButton", tr("Export\u2026"), this);
    expandButton_ = segment("expandResultsButton", tr("Expand List"), this);
    top->addWidget(exportButton_);
    top->addWidget(expandButton_);
    layout->addLayout(top);
    connect(exportButton_, &QToolButton::clicked, this, [this] { exportRefinedParametersAndUncertainties(); });
    connect(expandButton_, &QToolButton::clicked, this, [this] { expandContractList(); });

    model_ = new RefinementParametersModel(this);
    model_->setShowsResults(true);
    outline_ = new QTreeView(this);
    outline_->setObjectName("resultsOutline");
    outline_->setModel(model_);
    outline_->setUniformRowHeights(true);
    outline_->setAlternatingRowColors(true);
    outline_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Values with their esds read whole; the names take the room left.
    outline_->setIndentation(12);
    outline_->header()->setStretchLastSection(false);
    outline_->header()->setSectionResizeMode(RefinementParametersModel::NameColumn, QHeaderView::Stretch);
    outline_->header()->setSectionResizeMode(RefinementParametersModel::ValueColumn,
                                             QHeaderView::ResizeToContents);
    layout->addWidget(outline_, 1);
    connect(outline_, &QTreeView::expanded, this, [this] { updateButtons(); });
    connect(outline_, &QTreeView::collapsed, this, [this] { updateButtons(); });

    auto* windows = new QHBoxLayout;
    windows->setSpacing(0);
    auto* trajectory = segment("showTrajectoryButton", tr("Trajectory"), this);
    auto* correlation = segment("showCorrelationButton", tr("Correlations"), this);
    reportButton_ = segment("writeReportButton", tr("Report"), this);
    reportButton_->setToolTip(tr("Write the refinement's results to the log window"));
    windows->addWidget(trajectory);
    windows->addWidget(correlation);
    windows->addWidget(reportButton_);
    layout->addLayout(windows);
    connect(reportButton_, &QToolButton::clicked, this, [this] {
        if (writeReport_ && reportEnabled_ && reportEnabled_()) writeReport_();
    });
    connect(trajectory, &QToolButton::clicked, this, [this] {
        if (toggleTrajectory_) toggleTrajectory_();
    });
    connect(correlation, &QToolButton::clicked, this, [this] {
        if (toggleCorrelation_) toggleCorrelation_();
    });

    observations_.push_back(results_.addPropertyObserver(
        {"refinedParameters", "goodnessOfFit", "weightedProfileResidual", "expectedProfileResidual"}, this,
        [this](const platform::PropertyChange& c) {
            if (!c.prior) refresh();
        }));
    refresh();
    updateReportButton();
}

VLRefinementResultsView::~VLRefinementResultsView() = default;

void VLRefinementResultsView::refresh() {
    statistics_->setText(QString::fromStdString(platform::format(
        "<table><tr><td>Goodness of fit (\u03c7\u00b2):</td><td align=right>%.3f</td></tr>"
        "<tr><td>R<sub>wp</sub>:</td><td align=right>%.3f%%</td></tr>"
        "<tr><td>R<sub>exp</sub>:</td><td align=right>%.3f%%</td></tr></table>",
        results_.goodnessOfFit(), results_.weightedProfileResidual(), results_.expectedProfileResidual())));
    const auto& refined = results_.refinedParameters();
    const VLRefinementParameterList list = refined ? *refined : VLRefinementParameterList{};
    model_->reloadParameters(list);
    updateButtons();
}

bool VLRefinementResultsView::isListExpanded() const {
    int shown = 0;
    for (QModelIndex i = model_->index(0, 0); i.isValid(); i = outline_->indexBelow(i)) ++shown;
    return results_.isListExpanded(static_cast<std::size_t>(shown));
}

void VLRefinementResultsView::updateButtons() {
    const bool any = results_.segmentsEnabled();
    exportButton_->setEnabled(any);
    expandButton_->setEnabled(any);
    expandButton_->setText(QString::fromLatin1(VLRefinementResultsController::expandSegmentLabel(isListExpanded())));
}

void VLRefinementResultsView::updateReportButton() {
    reportButton_->setEnabled(reportEnabled_ && reportEnabled_());
}

void VLRefinementResultsView::expandContractList() {
    if (isListExpanded())
        outline_->collapseAll();
    else
        outline_->expandAll();
    updateButtons();
}

void VLRefinementResultsView::exportRefinedParametersAndUncertainties() {
    if (!results_.segmentsEnabled()) return;
    const QString path = savePanel()(window(), tr("Refined Parameters"));
    if (path.isEmpty()) return;
    results_.writeRefinedParametersToCSV(path.toStdString());
}
