#include "refinement/control/VLRefinementResultsController.h"

#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "platform/NumberText.h"
#include "refinement/control/RefinementHost.h"
#include "services/VLAppController.h"

void VLRefinementResultsController::updateGoodnessOfFit(double goodnessOfFit, double weightedProfileResidual,
                                                        double expectedProfileResidual) {
    platform::MainQueue::async([this, alive = std::weak_ptr<char>(lifetime_), goodnessOfFit, weightedProfileResidual,
                                expectedProfileResidual] {
        if (alive.expired()) return;
        setProperty(goodnessOfFit_, goodnessOfFit, "goodnessOfFit");
        setProperty(weightedProfileResidual_, weightedProfileResidual, "weightedProfileResidual");
        setProperty(expectedProfileResidual_, expectedProfileResidual, "expectedProfileResidual");
    });
}

void VLRefinementResultsController::updateRefinedParametersTable(
    const std::optional<VLRefinementParameterList>& parameters) {
    if (!parameters) return;
    VLRefinementParameterList shown;
    for (const VLRefinementParameterPtr& p : *parameters)
        if (p && p->showParameterInLog()) shown.push_back(p);
    VLAppController::runBlockOnMainThread([&] {
        setProperty(refinedParameters_, std::optional<VLRefinementParameterList>(std::move(shown)),
                    "refinedParameters");
    });
}

void VLRefinementResultsController::resetRefinementLog() {
    VLAppController::runBlockOnMainThread([&] {
        setProperty(refinedParameters_, std::optional<VLRefinementParameterList>(), "refinedParameters");
        setProperty(goodnessOfFit_, 0.0, "goodnessOfFit");
        setProperty(weightedProfileResidual_, 0.0, "weightedProfileResidual");
        setProperty(expectedProfileResidual_, 0.0, "expectedProfileResidual");
    });
}

std::string VLRefinementResultsController::csvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::optional<std::string> VLRefinementResultsController::refinedParametersCSV() const {
    if (!refinedParameters_ || refinedParameters_->empty()) return std::nullopt;
    const auto leaves = VLRefinementParameter::flattenParameterTree(*refinedParameters_);
    if (!leaves || leaves->empty()) return std::nullopt;
    std::string text = "Parameter,Value\n";
    text += platform::format("Goodness of Fit (Chi^2),%.3f\n", goodnessOfFit_);
    text += platform::format("Weighted Profile Residual (R_wp),%.3f%%\n", weightedProfileResidual_);
    text += platform::format("Expected Profile Residual (R_exp),%.3f%%\n", expectedProfileResidual_);
    for (const VLRefinementParameter* leaf : *leaves) {
        if (!leaf || !leaf->showParameterInLog()) continue;
        const auto value = leaf->formattedValue();
        if (!value) continue;
        text += csvField(leaf->prettyPath()) + "," + csvField(*value) + "\n";
    }
    return text;
}

bool VLRefinementResultsController::writeRefinedParametersToCSV(const std::string& path) {
    const auto text = refinedParametersCSV();
    if (!text) return false;
    std::string error;
    if (platform::writeFileAtomically(path, *text, &error)) return true;
    if (host_) host_->showAlert("The file could not be saved.", error);
    return false;
}
