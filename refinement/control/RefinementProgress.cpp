#include "refinement/control/RefinementProgress.h"

#include "platform/Dispatch.h"

#include <algorithm>

template <class Add>
void RefinementProgress::post(Add add) {
    bool schedule = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        add(pending_);
        if (!scheduled_) scheduled_ = schedule = true;
    }
    if (platform::MainQueue::isMainThread()) {
        deliver();
        return;
    }
    // One delivery for everything posted until the main thread comes to it;
    // nothing reaches a progress that has gone by then.
    if (schedule)
        platform::MainQueue::async([weak = weak_from_this()] {
            if (const auto self = weak.lock()) self->deliver();
        });
}

void RefinementProgress::postChi2(double chi2) {
    post([&](Pending& p) { p.chi2.push_back(chi2); });
}

void RefinementProgress::postStatistics(const RefinementStatistics& statistics) {
    post([&](Pending& p) { p.statistics = statistics; });
}

void RefinementProgress::postCorrelation(const VLDynamicMatrixRec& matrix, std::vector<std::string> paths) {
    auto copy = std::make_shared<RefinementCorrelation>();
    copy->matrix = createDynamicMatrix(matrix.rows, matrix.cols);
    if (!copy->matrix || !matrix.data) return;
    std::copy_n(matrix.data, static_cast<std::size_t>(matrix.rows) * static_cast<std::size_t>(matrix.cols),
                copy->matrix->data);
    copy->paths = std::move(paths);
    post([&](Pending& p) {
        p.correlation = std::move(copy);
        p.correlationCleared = false;
    });
}

void RefinementProgress::postCorrelationCleared() {
    post([](Pending& p) {
        p.correlation.reset();
        p.correlationCleared = true;
    });
}

void RefinementProgress::postCurves(std::shared_ptr<const RefinementCurves> curves) {
    post([&](Pending& p) { p.curves = std::move(curves); });
}

void RefinementProgress::deliver() {
    Pending taken;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        taken = std::move(pending_);
        pending_ = Pending{};
        scheduled_ = false;
    }
    RefinementResultsListener* l = listener_;
    if (!l) return;
    if (taken.chi2.size() == 1)
        l->trajectoryAddValue(taken.chi2.front());
    else if (!taken.chi2.empty())
        l->trajectoryAddValues(taken.chi2);
    if (taken.statistics) l->statisticsChanged(*taken.statistics);
    if (taken.correlation)
        l->correlationChanged(*taken.correlation->matrix, taken.correlation->paths);
    else if (taken.correlationCleared)
        l->correlationCleared();
    if (taken.curves) l->curvesChanged(taken.curves);
}
