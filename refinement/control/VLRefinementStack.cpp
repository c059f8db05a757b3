#include "refinement/control/VLRefinementStack.h"

#include "refinement/engine/VLRefinementProfile.h"

VLRefinementSavedCycle::VLRefinementSavedCycle(const VLRefinementParameterList& parameters) {
    saveParametersInto(parameters);
}

VLRefinementSavedCycle::VLRefinementSavedCycle(const VLRefinementParameterList& parameters,
                                               const VLDynamicMatrixRec* correlationMatrix,
                                               const VLRefinementProfile* profile,
                                               const VLStack<double>* chi2,
                                               const RefinementStatistics& statistics)
    : statistics_(statistics) {
    saveParametersInto(parameters);
    if (correlationMatrix) correlationMatrix_ = duplicateDynamicMatrix(correlationMatrix);
    if (chi2) chi2_ = *chi2;
    if (profile) {
        profileType_ = profile->profileType;
        minX_ = profile->minX;
        maxX_ = profile->maxX;
    }
}

VLRefinementSavedCyclePtr VLRefinementSavedCycle::saveCycleWithParameters(
    const VLRefinementParameterList& parameters, const VLDynamicMatrixRec* correlationMatrix,
    const VLRefinementProfile* profile, const VLStack<double>* chi2, const RefinementStatistics& statistics) {
    return std::make_shared<VLRefinementSavedCycle>(parameters, correlationMatrix, profile, chi2, statistics);
}

VLRefinementSavedCyclePtr
VLRefinementSavedCycle::saveParameters(const VLRefinementParameterList& parameters) {
    if (parameters.empty()) return nullptr;
    return std::make_shared<VLRefinementSavedCycle>(parameters);
}

VLRefinementSavedCyclePtr VLRefinementSavedCycle::saveParameter(const VLRefinementParameterPtr& parameter) {
    if (!parameter) return nullptr;
    return saveParameters({parameter});
}

void VLRefinementSavedCycle::saveParametersInto(const VLRefinementParameterList& parameters) {
    savedState_ = VLRefinementParameter::saveStatesForParameters(parameters);
    savedParameters_ = parameters;
}

void VLRefinementSavedCycle::restoreParameters() const {
    VLRefinementParameter::restoreParameters(savedParameters_, savedState_ ? &*savedState_ : nullptr);
}

std::optional<VLRefinementParameterState>
VLRefinementSavedCycle::stateForPath(const std::string& path) const {
    if (!savedState_) return std::nullopt;
    const auto found = savedState_->find(path);
    if (found == savedState_->end()) return std::nullopt;
    return found->second;
}

VLRefinementSavedCyclePtr VLRefinementStack::currentCycle() const {
    if (stackDepth_ < 0 || stackDepth_ > endIndex()) return nullptr;
    return objectAtIndex(static_cast<std::size_t>(stackDepth_));
}

VLRefinementSavedCyclePtr VLRefinementStack::lastCycle() {
    if (!canGoBackwards()) return nullptr;
    --stackDepth_;
    return currentCycle();
}

VLRefinementSavedCyclePtr VLRefinementStack::nextCycle() {
    if (!canGoForwards()) return nullptr;
    ++stackDepth_;
    return currentCycle();
}

void VLRefinementStack::removeNewerCycles() {
    while (stackDepth_ < endIndex()) pop();
}

void VLRefinementStack::saveCycle(VLRefinementSavedCyclePtr cycle) {
    removeNewerCycles();
    push(std::move(cycle));
    stackDepth_ = endIndex();
}
