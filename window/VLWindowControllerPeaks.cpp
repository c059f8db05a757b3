// The peaks and phase-identification panes in the window's list area.
#include "window/VLWindowController.h"

#include "panes/peaks/VLPeaksController.h"
#include "panes/phases/VLPhasesController.h"

#include <QLayout>

VLPeaksController* VLWindowController::peaksController() {
    if (!peaksController_ && listPane_) {
        peaksController_ = new VLPeaksController(*this, listPane_);
        listPane_->layout()->addWidget(peaksController_);
        peaksController_->hide();
    }
    return peaksController_;
}

VLPhasesController* VLWindowController::phasesController() {
    if (!phasesController_ && listPane_) {
        phasesController_ = new VLPhasesController(*this, listPane_);
        listPane_->layout()->addWidget(phasesController_);
        phasesController_->hide();
    }
    return phasesController_;
}

bool VLWindowController::showMeasuredListPane() {
    const bool measured = selectedObservedPattern() != nullptr;
    const bool peaks = measured && measuredListPane_ == 1;
    const bool phases = measured && measuredListPane_ == 2;
    if (peaksController_) {
        peaksController_->setVisible(peaks);
        if (peaks) peaksController_->refreshTable();
    }
    if (phasesController_) phasesController_->setVisible(phases);
    return (peaks && peaksController_) || (phases && phasesController_);
}

void VLWindowController::findPeaksFromMenu() {
    if (!selectedObservedPattern() || !peaksController()) return;
    measuredListPane_ = 1;
    if (!isReflexionsListVisible()) showReflexionsList(true, false);
    showListPaneForSelection();
    peaksController_->reload();
}

void VLWindowController::performPhaseIDFromMenu() {
    if (!selectedObservedPattern() || !phasesController()) return;
    peaksController();
    measuredListPane_ = 2;
    if (!isReflexionsListVisible()) showReflexionsList(true, false);
    showListPaneForSelection();
    phasesController_->performPhaseID();
}
