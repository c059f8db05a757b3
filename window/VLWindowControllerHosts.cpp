// The window as the host of its panes: what each pane's interface asks,
// answered from the document, the window's commands and its panels.
#include "panes/split/TWMainSplitViewController.h"
#include "window/RefinementWindowHost.h"
#include "window/VLDocument.h"
#include "window/VLFileCommands.h"
#include "window/VLWindowCommands.h"
#include "window/VLWindowController.h"

velmora::DocumentModel* VLWindowController::documentModel() const {
    return doc();
}

platform::Observation VLWindowController::observeSelection(std::vector<std::string> keys, const void* context,
                                                           platform::PropertyObservable::Handler handler) {
    return addPropertyObserver(std::move(keys), context, std::move(handler));
}

VLPattern::PatternList VLWindowController::selectedPatterns() const {
    return doc() ? doc()->selectedPatterns() : VLPattern::PatternList();
}

VLPattern::PatternList VLWindowController::selectedCrystalPatterns() const {
    return doc() ? doc()->selectedCrystalPatterns() : VLPattern::PatternList();
}

VLPattern::Ptr VLWindowController::firstVisibleSelectedObservedPattern() const {
    return doc() ? doc()->firstVisibleSelectedObservedPattern() : nullptr;
}

VLPattern::Ptr VLWindowController::firstVisibleObservedPattern() const {
    return doc() ? doc()->firstVisibleObservedPattern() : nullptr;
}

double VLWindowController::yMaxForAutoscaleY() const {
    return doc() ? doc()->yMaxForAutoscaleY() : 0.0;
}

bool VLWindowController::performCommand(const std::string& action) {
    return commands().perform(action);
}

void VLWindowController::addCommandItem(QMenu& menu, const char* action) {
    commands().addCommandItem(menu, action);
}

void VLWindowController::validateToolbar() {
    commands().updateToolbar();
}

void VLWindowController::resizeForContentLayout() {
    if (mainSplitController_) mainSplitController_->resizeForContentLayout();
}

std::string VLWindowController::uniqueTitleForDuplicateOfPattern(const VLPattern& pattern) const {
    return doc() ? doc()->uniqueTitleForDuplicateOfPattern(pattern) : pattern.title();
}

void VLWindowController::reportMeasuredDataOutsideAxis(const VLPattern::PatternList& patterns) const {
    if (doc()) doc()->reportMeasuredDataOutsideAxis(patterns);
}

std::optional<std::string> VLWindowController::askPathToSave(const std::string& name,
                                                             const std::string& extension) {
    return VLFileCommands::savePanel()(this, VLFileCommands::proposedFileName(name), extension);
}

void VLWindowController::setSimulationType(int type) {
    commands().setSimulationType(type);
}

std::unique_ptr<RefinementHost> VLWindowController::makeRefinementHost() {
    return std::make_unique<RefinementWindowHost>(*this);
}

void VLWindowController::hideRuler() {
    commands().showRuler(false);
}

QString VLWindowController::documentTitle() const {
    return windowTitle().remove(QStringLiteral("[*]"));
}
