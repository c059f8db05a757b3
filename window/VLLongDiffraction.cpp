#include "window/VLLongDiffraction.h"

#include "crystal/FormattedError.h"
#include "crystal/VLCrystal.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/Dispatch.h"
#include "platform/NumberText.h"
#include "sheets/VLProgressWindow.h"

#include <QPushButton>

struct VLLongDiffraction::Job {
    std::weak_ptr<VLPattern> pattern;
    std::shared_ptr<VLCrystal> crystal;        // the pattern's at the start
    std::shared_ptr<VLCrystalPattern> scratch; // computes on the crystal's copy
    std::shared_ptr<const VLPlotSpecs> specs;  // the settings at the start
    std::string message;
    std::atomic<bool> dropped{false};
};

VLLongDiffraction::VLLongDiffraction(QWidget* window, std::function<void(const VLPattern::Ptr&)> finished)
    : window_(window), finished_(std::move(finished)), self_(std::make_shared<VLLongDiffraction*>(this)) {}

VLLongDiffraction::~VLLongDiffraction() {
    self_.reset();
    for (const auto& job : waiting_) job->dropped = true;
    if (running_) running_->dropped = true;
    for (const QMetaObject::Connection& c : cancelling_) QObject::disconnect(c);
    if (sheet_) sheet_->hide();
}

bool VLLongDiffraction::start(const VLPattern::Ptr& pattern, const VLPlotSpecs& specs) {
    auto* crystalPattern = dynamic_cast<VLCrystalPattern*>(pattern.get());
    std::shared_ptr<VLCrystal> crystal = crystalPattern ? crystalPattern->crystal() : nullptr;
    if (!crystal || !(crystal->diffractionWorkForPlot(specs) >= threshold_)) return false;

    auto job = std::make_shared<Job>();
    job->pattern = pattern;
    job->crystal = crystal;
    job->scratch = std::make_shared<VLCrystalPattern>();
    job->scratch->setCrystal(crystal->copyForComputation());
    job->specs = std::make_shared<const VLPlotSpecs>(specs);
    job->message = platform::format("Calculating the pattern of \xE2\x80\x9C%s\xE2\x80\x9D...",
                                    FormattedError::bareTextFromTaggedString(pattern->title()).c_str());
    // A new computation of the pattern replaces the one before.
    auto same = [&](const std::shared_ptr<Job>& j) { return j->pattern.lock() == pattern; };
    std::erase_if(waiting_, same);
    if (running_ && same(running_)) running_->dropped = true;
    const bool wasBusy = isBusy();
    waiting_.push_back(job);

    if (!sheet_) {
        sheet_ = VLProgressWindow::makeShared(window_);
        sheet_->setObjectName("diffractionProgressSheet");
        sheet_->setWindowModality(Qt::WindowModal);
        // The button, and Escape, which closes the dialog.
        cancelling_[0] = QObject::connect(sheet_->cancelButton(), &QPushButton::clicked, sheet_.get(),
                                          [this] { cancel(); });
        cancelling_[1] =
            QObject::connect(sheet_.get(), &QDialog::rejected, sheet_.get(), [this] { cancel(); });
    }
    if (!wasBusy) {
        sheet_->reset();
        sheet_->setProgressMessage(job->message, 0.0);
        sheet_->show();
    }
    if (!running_) runNext();
    return true;
}

void VLLongDiffraction::cancel() {
    for (const auto& job : waiting_) job->dropped = true;
    waiting_.clear();
    if (running_) running_->dropped = true;
    if (sheet_) sheet_->hide();
}

bool VLLongDiffraction::isBusy() const {
    return !waiting_.empty() || (running_ && !running_->dropped);
}

void VLLongDiffraction::runNext() {
    if (waiting_.empty()) {
        if (sheet_) sheet_->hide();
        return;
    }
    running_ = waiting_.front();
    waiting_.pop_front();
    sheet_->setProgressMessage(running_->message, 0.0);
    // Only the main thread touches the sheet, which goes with this object.
    std::weak_ptr<VLLongDiffraction*> self = self_;
    platform::globalAsync(platform::QueuePriority::Default, [job = running_, self] {
        // Between its stages the work reports and looks for a cancel.
        auto step = [&](double amount) {
            if (job->dropped) return false;
            platform::MainQueue::async([job, self, amount] {
                const auto owner = self.lock();
                if (owner && (*owner)->running_ == job && !job->dropped)
                    (*owner)->sheet_->setProgressAmount(amount);
            });
            return true;
        };
        if (!job->dropped)
            job->scratch->crystal()->diffractForPlot(*job->specs, false, true, std::nullopt, step);
        if (!job->dropped) job->scratch->profileForPlot(*job->specs, false);
        platform::MainQueue::async([job, self] {
            if (const auto owner = self.lock()) (*owner)->finish(job);
        });
    });
}

void VLLongDiffraction::finish(const std::shared_ptr<Job>& job) {
    if (job != running_) return;
    running_.reset();
    const VLPattern::Ptr pattern = job->pattern.lock();
    // Taken over only while the pattern still holds the crystal computed.
    if (!job->dropped && pattern && pattern->crystal() == job->crystal) {
        job->crystal->takeDiffractionFrom(*job->scratch->crystal());
        if (VLPattern::Points points = job->scratch->points()) pattern->setPoints(std::move(points));
        if (finished_) finished_(pattern);
    }
    runNext();
}
