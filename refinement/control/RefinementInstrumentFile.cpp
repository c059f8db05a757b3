// Saving the instrument parameters of a refinement to a small text file and
// reading them back into another.
#include "refinement/control/InstrumentParameterFile.h"
#include "refinement/control/RefinementHost.h"
#include "refinement/control/VLRefinementParametersController.h"

#include "pattern/VLObservedPattern.h"
#include "platform/Files.h"
#include "platform/NumberText.h"

namespace {

// In dual mode the wavelength group stands for no one wavelength: the
// primary is what the file carries.
VLRefinementParameter* fileTarget(VLRefinementParameter* child) {
    if (auto* master = dynamic_cast<VLRefinementMasterWavelengthParameter*>(child))
        if (master->useDualWavelength() && master->primaryWavelength()) return master->primaryWavelength();
    return child;
}

} // namespace

bool VLRefinementParametersController::isInstrumentParameter(const VLRefinementParameter* parameter) {
    return parameter && parameter->children() && parameter->name() == "Instrument";
}

VLRefinementParameter* VLRefinementParametersController::instrumentParameter() const {
    for (const VLRefinementParameterPtr& p : parameters_)
        if (isInstrumentParameter(p.get())) return p.get();
    return nullptr;
}

std::string VLRefinementParametersController::proposedInstrumentalParametersFileName() const {
    const auto observed = curObservedPattern_.lock();
    return (observed ? observed->title() : std::string()) + " Instrumental Parameters";
}

bool VLRefinementParametersController::exportInstrumentalParametersToURL(const std::string& path) {
    const VLRefinementParameter* group = instrumentParameter();
    if (!group) return false;
    std::string text = std::string(InstrumentParameterFile::kHeader) + "\n";
    for (const VLRefinementParameterPtr& child : *group->children())
        text += InstrumentParameterFile::line(child->name(), fileTarget(child.get())->value());
    std::string error;
    if (platform::writeFileAtomically(path, text, &error)) return true;
    if (host_) host_->showAlert("The file could not be saved.", error);
    return false;
}

bool VLRefinementParametersController::importInstrumentalParametersFromURL(const std::string& path) {
    auto alert = [this](const std::string& message, const std::string& information) {
        if (host_) host_->showAlert(message, information);
    };
    std::string error;
    const auto bytes = platform::readFile(path, &error);
    if (!bytes) {
        alert("Unable to read file!", error);
        return false;
    }
    const auto contents = InstrumentParameterFile::parse(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (contents.status == InstrumentParameterFile::ReadStatus::NotAscii) {
        alert("Unable to read file!",
              "This file does not appear to contain any readable data. (Velmora expects plain-text ASCII.)");
        return false;
    }
    if (contents.status == InstrumentParameterFile::ReadStatus::NoLines) {
        alert("No data in file", "This file does not appear to contain any readable lines of data.");
        return false;
    }

    // Every value is checked before any is applied, so that a file with a
    // bad number changes nothing.
    struct Change {
        VLRefinementParameter* parameter;
        double value;
    };
    std::vector<Change> changes;
    std::vector<std::string> left;
    VLRefinementParameter* group = instrumentParameter();
    if (group) {
        for (const VLRefinementParameterPtr& child : *group->children()) {
            const auto found = contents.entries.find(InstrumentParameterFile::keyForParameterName(child->name()));
            if (found == contents.entries.end()) continue;
            const auto value = InstrumentParameterFile::strictNumber(found->second.valueText);
            if (!value) {
                alert("Unable to read file!", platform::format("Line %d: \"%s\" is not a number.", found->second.line,
                                                               found->second.valueText.c_str()));
                return false;
            }
            VLRefinementParameter* target = fileTarget(child.get());
            if (!target->isEditable()) {
                left.push_back(platform::format("%s is %s and keeps its value", child->name().c_str(),
                                                target->isLocked() ? "locked" : "linked"));
            } else if (target->useLimit() && (*value < target->minValue() || *value > target->maxValue())) {
                left.push_back(platform::format("%s: %g lies outside its limits %g to %g", child->name().c_str(),
                                                *value, target->minValue(), target->maxValue()));
            } else {
                changes.push_back({target, *value});
            }
        }
    }
    const std::string file = path.substr(path.find_last_of('/') + 1);
    for (const std::string& line : left) log("Instrument parameters of " + file + ": " + line);
    if (changes.empty()) {
        alert("No instrument parameters were imported",
              group ? "No name in this file matches an instrument parameter of the refinement that can be changed."
                    : "No refinement is loaded.");
        return false;
    }

    VLRefinementParameterRefs applied;
    for (const Change& c : changes) {
        c.parameter->setLastValue(c.parameter->value());
        c.parameter->setValue(c.value);
        c.parameter->valueChanged();
        c.parameter->setValueUsingKVO();
        applied.push_back(c.parameter);
    }
    log(platform::format("Imported %zu instrument parameter%s from %s", applied.size(),
                         applied.size() == 1 ? "" : "s", file.c_str()));
    if (isLoaded()) recalculateAndReplotAsync(std::move(applied));
    return true;
}
