#include "refinement/control/RefinementHost.h"

#include "services/VLAppController.h"

void ServiceLogRefinementHost::showAlert(const std::string& message, const std::optional<std::string>& information) {
    VLAppController::showAlertOnMainThreadWithMessage(message, information);
}

void ServiceLogRefinementHost::writeToLog(const std::string& text) {
    VLAppController::writeToLog(text);
}

void ServiceLogRefinementHost::writeErrorToLog(const std::string& text) {
    VLAppController::writeErrorToLog(text);
}

void ServiceLogRefinementHost::writeTagsToLog(const std::string& text) {
    VLAppController::writeTagsToLog(text);
}
