// The progress sheet of long work: a message, a second line, a bar and a
// cancel button. Workers on any thread call the setters; every change of the
// shown values is made on the main thread: at once when called there, queued
// from a worker, which never waits for it (the main thread may be waiting for
// the worker). The window never closes itself and never stops the work: the
// presenter shows and ends it, the worker polls userCancelled().
#pragma once

#include "services/VLProgressController.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

class VLProgressWindow : public QDialog, public VLProgressController {
public:
    // A change of the fraction smaller than this does not reach the main thread.
    static constexpr double kAmountStep = 0.005;

    explicit VLProgressWindow(QWidget* parent = nullptr);
    // A window kept by its presenter and by the workers that report to it,
    // so Qt does not own it: the last holder lets it go on the main thread.
    static std::shared_ptr<VLProgressWindow> makeShared(QWidget* parent = nullptr);

    // Empty message and info, fraction 0, not cancelled.
    void reset() override;
    void setMessage(const std::string& message) override;
    void setProgressMessage(const std::string& message, const std::string& info, double amount) override;
    void setProgressMessage(const std::string& message, double amount);
    // Dropped, on the caller's thread, when it moves the bar by less than kAmountStep.
    void setProgressAmount(double amount);
    void show() override;
    void hide() override;
    // The cancel button's action: the flag only.
    void cancelProgress() { cancel(); }

    QLabel* messageField() const { return messageField_; }
    QLabel* infoField() const { return infoField_; }
    QProgressBar* progressBar() const { return progressBar_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    // How often the shown values were changed on the main thread.
    int updateCount() const { return updates_; }

private:
    void showValues();
    // Runs the work on the main thread: inline there, queued from any other.
    void onMainThread(std::function<void()> work);
    // The values shown anew on the main thread, at most one showing queued.
    void showValuesOnMainThread();
    std::atomic<bool> showQueued_{false};

    QLabel* messageField_ = nullptr;
    QLabel* infoField_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    int updates_ = 0;
};
