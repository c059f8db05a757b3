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
    if (platform::MainQueue::isMainThread()) {
        setProperty(refinedParameters_, std::optional<VLRefinementParameterList>(std::move(shown)),
                    "refinedParameters");
        return;
    }
    // A refinement's worker goes on at once.
    platform::MainQueue::async([this, alive = std::weak_ptr<char>(lifetime_), shown = std::move(shown)]() mutable {
        if (alive.expired()) return;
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

std::vector<velmora::RefinementResultRow> VLRefinementResultsController::resultRows() const {
    std::vector<velmora::RefinementResultRow> rows;
    if (!refinedParameters_) return rows;
    // As the view lists them: a node that answers it is a leaf shows no children.
    auto add = [&](auto& self, const VLRefinementParameter& p, int depth) -> void {
        velmora::RefinementResultRow row;
        row.depth = depth;
        row.name = p.name();
        row.path = p.prettyPath();
        row.hasValue = p.isLeaf();
        if (row.hasValue) {
            row.value = p.value();
            row.error = p.error();
        }
        rows.push_back(std::move(row));
        if (p.isLeaf() || !p.children()) return;
        for (const VLRefinementParameterPtr& child : *p.children())
            if (child && child->showParameterInLog()) self(self, *child, depth + 1);
    };
    for (const VLRefinementParameterPtr& p : *refinedParameters_)
        if (p) add(add, *p, 0);
    return rows;
}

VLRefinementParameterList
VLRefinementResultsController::parametersFromRows(const std::vector<velmora::RefinementResultRow>& rows) {
    VLRefinementParameterList top;
    // The open group at each depth.
    std::vector<VLRefinementParameter*> groups;
    for (const velmora::RefinementResultRow& row : rows) {
        if (row.depth < 0 || static_cast<std::size_t>(row.depth) > groups.size()) continue;
        groups.resize(static_cast<std::size_t>(row.depth));
        auto p = std::make_shared<VLRefinementParameter>(row.name);
        p->setPrettyPath(row.path);
        if (row.hasValue) {
            p->setValue(row.value);
            p->setError(row.error);
            p->setInclude(1);
        } else {
            p->setChildren(VLRefinementParameterList{});
        }
        VLRefinementParameter* node = p.get();
        if (groups.empty()) {
            top.push_back(std::move(p));
        } else {
            VLRefinementParameter* parent = groups.back();
            VLRefinementParameterList children = parent->children().value_or(VLRefinementParameterList{});
            p->setParent(parent);
            children.push_back(std::move(p));
            parent->setChildren(std::move(children));
        }
        if (!row.hasValue) groups.push_back(node);
    }
    return top;
}

void VLRefinementResultsController::showSavedResults(const velmora::RefinementRecord& record) {
    if (!record.hasResults) {
        resetRefinementLog();
        return;
    }
    setProperty(refinedParameters_, std::optional<VLRefinementParameterList>(parametersFromRows(record.rows)),
                "refinedParameters");
    setProperty(goodnessOfFit_, record.goodnessOfFit, "goodnessOfFit");
    setProperty(weightedProfileResidual_, record.weightedProfileResidual, "weightedProfileResidual");
    setProperty(expectedProfileResidual_, record.expectedProfileResidual, "expectedProfileResidual");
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
