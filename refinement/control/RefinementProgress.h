// How a refinement running on its worker shows itself without waiting for
// the window: the worker posts each χ² of the trajectory, the statistics and
// correlations of each cycle and the curves of each cycle's calculated
// pattern; what is posted is gathered, the latest statistics, correlations
// and curves replacing earlier ones, and handed to the listener on the main
// thread in one piece whenever the main thread comes to it. A post made on
// the main thread is heard at once.
#pragma once

#include "core/DynamicMatrix.h"
#include "refinement/control/VLRefinementStack.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The calculated pattern of a refinement at its measured points.
struct RefinementCurves {
    std::vector<double> x, observed, calculated, background;
};

// A copy of a cycle's correlation matrix (P × P) with the paths of its parameters.
struct RefinementCorrelation {
    VLDynamicMatrix matrix;
    std::vector<std::string> paths;
};

// What the results, trajectory and correlation windows hear of a refinement;
// every call comes on the main thread. The default does nothing.
class RefinementResultsListener {
public:
    virtual ~RefinementResultsListener() = default;
    // One point of the trajectory per iteration; the values of a cycle put
    // back on redo (and the iterations a running refinement made since the
    // window last heard it); the last count removed on undo.
    virtual void trajectoryAddValue(double) {}
    virtual void trajectoryAddValues(const std::vector<double>& values) {
        for (double v : values) trajectoryAddValue(v);
    }
    virtual void trajectoryRemoveValues(std::size_t) {}
    // The statistics of the cycle that is now current.
    virtual void statisticsChanged(const RefinementStatistics&) {}
    // The correlation matrix of the included parameters (P × P, in their
    // order) and their paths.
    virtual void correlationChanged(const VLDynamicMatrixRec&, const std::vector<std::string>&) {}
    virtual void correlationCleared() {}
    // New values and esds are in the parameters (the results log reads them).
    virtual void parametersChanged() {}
    // The curves of the latest cycle of a running refinement, for the graph;
    // the document's curves get them when the run ends.
    virtual void curvesChanged(const std::shared_ptr<const RefinementCurves>&) {}
};

class RefinementProgress : public std::enable_shared_from_this<RefinementProgress> {
public:
    // The listener that hears what is posted (main thread); none drops it.
    void setListener(RefinementResultsListener* listener) { listener_ = listener; }

    // From any thread; never waits for the main thread.
    void postChi2(double chi2);
    void postStatistics(const RefinementStatistics& statistics);
    void postCorrelation(const VLDynamicMatrixRec& matrix, std::vector<std::string> paths);
    void postCorrelationCleared();
    void postCurves(std::shared_ptr<const RefinementCurves> curves);

    // Hands what waits to the listener (main thread).
    void deliver();

private:
    struct Pending {
        std::vector<double> chi2;
        std::optional<RefinementStatistics> statistics;
        std::shared_ptr<const RefinementCorrelation> correlation;
        bool correlationCleared = false;
        std::shared_ptr<const RefinementCurves> curves;
    };
    // Adds to what waits and, off the main thread, has the main thread come
    // once to deliver it; on the main thread delivers at once.
    template <class Add>
    void post(Add add);

    std::mutex mutex_;
    Pending pending_;
    bool scheduled_ = false;
    RefinementResultsListener* listener_ = nullptr;
};
