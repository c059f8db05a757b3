// The history of a refinement: every least-squares cycle leaves a saved
// cycle (the states of all parameters, the profile type and fitting range,
// the χ² of each iteration, the fit statistics and a copy of the correlation
// matrix), kept on a stack with a cursor through which the user steps back
// and forward.
#pragma once

#include "core/DynamicMatrix.h"
#include "refinement/control/VLRefinementParameter.h"
#include "refinement/control/VLStack.h"

#include <cstdint>
#include <memory>
#include <optional>

struct VLRefinementProfile;

// The fit statistics of a cycle: χ² = Σ w r², GOF = χ²/(N − P) (the reduced
// χ²), Rp = 100 Σ|r|/Σ y, Rwp = 100 √(χ²/Σ w y²), Rexp = 100 √((N − P)/Σ w y²).
struct RefinementStatistics {
    double chi2 = 0.0;
    double GOF = 0.0;
    double Rp = 0.0;
    double Rwp = 0.0;
    double Rexp = 0.0;
};

class VLRefinementSavedCycle {
public:
    // The states of the parameters; profile type 0, no χ² values, statistics
    // 0, no matrix, range 0 to 0.
    explicit VLRefinementSavedCycle(const VLRefinementParameterList& parameters);
    // The states, a copy of the matrix (none stays none), a copy of the χ²
    // values, the profile's type and range, and the statistics.
    VLRefinementSavedCycle(const VLRefinementParameterList& parameters,
                           const VLDynamicMatrixRec* correlationMatrix, const VLRefinementProfile* profile,
                           const VLStack<double>* chi2, const RefinementStatistics& statistics);

    static std::shared_ptr<VLRefinementSavedCycle>
    saveCycleWithParameters(const VLRefinementParameterList& parameters,
                            const VLDynamicMatrixRec* correlationMatrix, const VLRefinementProfile* profile,
                            const VLStack<double>* chi2, const RefinementStatistics& statistics);
    // None for an empty list.
    static std::shared_ptr<VLRefinementSavedCycle>
    saveParameters(const VLRefinementParameterList& parameters);
    // None for none.
    static std::shared_ptr<VLRefinementSavedCycle> saveParameter(const VLRefinementParameterPtr& parameter);

    // The states of the list become the saved ones.
    void saveParametersInto(const VLRefinementParameterList& parameters);
    // Puts the saved states back on the parameters (values, limits, include
    // states, modes and relations); the engine's records are the caller's.
    void restoreParameters() const;

    const VLRefinementParameterList& savedParameters() const { return savedParameters_; }
    const std::optional<VLRefinementParameterStates>& savedState() const { return savedState_; }
    std::int32_t profileType() const { return profileType_; }
    const std::optional<VLStack<double>>& chi2() const { return chi2_; }
    const RefinementStatistics& statistics() const { return statistics_; }
    double GOF() const { return statistics_.GOF; }
    double Rwp() const { return statistics_.Rwp; }
    double Rexp() const { return statistics_.Rexp; }
    void saveStatistics(const RefinementStatistics& statistics) { statistics_ = statistics; }
    const VLDynamicMatrixRec* correlationMatrix() const { return correlationMatrix_.get(); }
    // The matrix is taken as it is.
    void setCorrelationMatrix(VLDynamicMatrix matrix) { correlationMatrix_ = std::move(matrix); }
    double minX() const { return minX_; }
    double maxX() const { return maxX_; }
    // The saved value and esd of the node at the path; none when not saved.
    std::optional<VLRefinementParameterState> stateForPath(const std::string& path) const;

private:
    VLRefinementParameterList savedParameters_;
    std::optional<VLRefinementParameterStates> savedState_;
    std::int32_t profileType_ = 0;
    std::optional<VLStack<double>> chi2_;
    RefinementStatistics statistics_;
    VLDynamicMatrix correlationMatrix_;
    double minX_ = 0.0, maxX_ = 0.0;
};

using VLRefinementSavedCyclePtr = std::shared_ptr<VLRefinementSavedCycle>;

// The saved cycles from the bottom (the starting state of the refinement) to
// the top, and the cursor: the index of the current entry.
class VLRefinementStack : public VLStack<VLRefinementSavedCyclePtr> {
public:
    std::int64_t stackDepth() const { return stackDepth_; }
    // count − 1; −1 when empty.
    std::int64_t endIndex() const { return static_cast<std::int64_t>(count()) - 1; }
    bool canGoBackwards() const { return stackDepth_ > 0; }
    bool canGoForwards() const { return stackDepth_ < endIndex(); }
    // The entry at the cursor; none outside the entries.
    VLRefinementSavedCyclePtr currentCycle() const;
    // The cursor moves down (up) by one and the entry there is answered; none
    // when it cannot move.
    VLRefinementSavedCyclePtr lastCycle();
    VLRefinementSavedCyclePtr nextCycle();
    // Drops the entries above the cursor.
    void removeNewerCycles();
    // Drops the entries above the cursor, pushes the cycle and makes it current.
    void saveCycle(VLRefinementSavedCyclePtr cycle);

private:
    std::int64_t stackDepth_ = 0;
};
