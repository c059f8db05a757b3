#include "refinement/ui/VLRefinementController.h"

#include "refinement/control/RefinementHost.h"
#include "refinement/control/VLRefinementResultsController.h"
#include "refinement/ui/RefinementPaneHost.h"
#include "refinement/ui/VLRefinementParametersView.h"
#include "refinement/ui/VLRefinementResultsView.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>

VLRefinementController::VLRefinementController(RefinementPaneHost& window, QWidget* parent)
    : QWidget(parent), host_(window.makeRefinementHost()),
      results_(std::make_unique<VLRefinementResultsController>(host_.get())) {
    setObjectName("refinementPane");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(2);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    segments_ = new QButtonGroup(this);
    segments_->setExclusive(true);
    const struct {
        const char* name;
        QString title;
        int tag;
    } tabs[] = {{"parametersTabButton", tr("Parameters"), ParametersChoice}, {"resultsTabButton", tr("Results"), ResultsChoice}};
    for (const auto& t : tabs) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(t.name));
        b->setText(t.title);
        b->setCheckable(true);
        segments_->addButton(b, t.tag);
        bar->addWidget(b);
    }
    bar->addStretch(1);
    layout->addLayout(bar);
    connect(segments_, &QButtonGroup::idClicked, this, [this](int id) { tabChoiceChanged(id); });

    containerView_ = new QStackedWidget(this);
    parametersView_ = new VLRefinementParametersView(window, *host_, *results_, containerView_);
    resultsView_ = new VLRefinementResultsView(*results_, containerView_);
    resultsView_->setWindowToggles([this] { parametersView_->toggleRefinementTrajectoryController(); },
                                   [this] { parametersView_->toggleCorrelationMatrix(); });
    resultsView_->setReportAction([this] { parametersView_->writeResultsToLog(); },
                                  [this] { return parametersView_->isOutputButtonEnabled(); });
    parametersView_->modeState().addListener([this](VLRefinementMode) {
        if (resultsView_) resultsView_->updateReportButton();
    });
    containerView_->addWidget(parametersView_);
    containerView_->addWidget(resultsView_);
    layout->addWidget(containerView_, 1);
    setTabChoice(ParametersChoice);
}

VLRefinementController::~VLRefinementController() {
    // The parameters view lets go of the refinement (its worker finishes)
    // while the results controller and the host are still there.
    delete parametersView_;
    parametersView_ = nullptr;
    // The results view stops observing the results controller before that goes.
    delete resultsView_;
    resultsView_ = nullptr;
}

QWidget* VLRefinementController::shownView() const {
    return containerView_->currentWidget();
}

void VLRefinementController::setTabChoice(int choice) {
    QWidget* view = choice == ParametersChoice ? static_cast<QWidget*>(parametersView_)
                    : choice == ResultsChoice  ? static_cast<QWidget*>(resultsView_)
                                               : nullptr;
    if (!view) {
        std::fprintf(stderr, "unknnown tabChoice: %d\n", choice);
        return;
    }
    if (containerView_->currentWidget() != view) containerView_->setCurrentWidget(view);
    if (QAbstractButton* b = segments_->button(choice)) b->setChecked(true);
}

void VLRefinementController::tabChoiceChanged(int choice) {
    if (choice == curTabChoice_) return;
    setTabChoice(choice);
    curTabChoice_ = choice;
}

void VLRefinementController::closePanels() {
    if (parametersView_) parametersView_->closePanels();
}

void VLRefinementController::clearParameters() {
    if (parametersView_) parametersView_->clearParameters();
}
