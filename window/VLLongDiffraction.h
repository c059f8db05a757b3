// Long diffraction work of a document window's crystal patterns: when a
// crystal's expected work (VLCrystal::diffractionWorkForPlot) reaches the
// threshold, its reflexion list, structure factors and profile are computed
// on a worker, on a copy of the crystal, under the window's progress sheet;
// the window keeps repainting and answering. The results are taken over on
// the main thread, then the window is told. Cancel ends the sheet at once and
// leaves every crystal and profile as it was: the worker stops after its
// current stage and what it made is dropped. Computations wait in turn; a new
// one for a pattern replaces one still waiting or running for it.
#pragma once

#include "pattern/VLPattern.h"

#include <QMetaObject>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

class QWidget;
class VLPlotSpecs;
class VLProgressWindow;

class VLLongDiffraction {
public:
    // The expected work from which a computation runs on a worker: about a
    // tenth of a second of it on one core.
    static constexpr double kDefaultThreshold = 1e8;

    // `finished` runs on the main thread after a pattern's results were taken over.
    VLLongDiffraction(QWidget* window, std::function<void(const VLPattern::Ptr&)> finished);
    // Drops every computation without waiting for the worker.
    ~VLLongDiffraction();
    VLLongDiffraction(const VLLongDiffraction&) = delete;
    VLLongDiffraction& operator=(const VLLongDiffraction&) = delete;

    // The computation of a crystal pattern for the settings, on a worker
    // when it is long: then true. False when it is short or the pattern has
    // no crystal: nothing started (the crystal's derived state is brought up
    // to date and the large-list question asked when needed).
    bool start(const VLPattern::Ptr& pattern, const VLPlotSpecs& specs);
    // Drops the waiting and running computations and ends the sheet.
    void cancel();
    // Whether a computation waits or runs (one cancelled but not yet stopped does not count).
    bool isBusy() const;
    // Whether a worker has not yet reported back (also one cancelled).
    bool workerRunning() const { return running_ != nullptr; }

    double threshold() const { return threshold_; }
    void setThreshold(double work) { threshold_ = work; }
    VLProgressWindow* progressSheet() const { return sheet_.get(); }

private:
    struct Job;
    void runNext();
    void finish(const std::shared_ptr<Job>& job);

    QWidget* window_;
    std::function<void(const VLPattern::Ptr&)> finished_;
    double threshold_ = kDefaultThreshold;
    std::shared_ptr<VLProgressWindow> sheet_;
    QMetaObject::Connection cancelling_[2];
    std::deque<std::shared_ptr<Job>> waiting_;
    std::shared_ptr<Job> running_;
    // Held by this object alone: a worker's report finds it gone.
    std::shared_ptr<VLLongDiffraction*> self_;
};
