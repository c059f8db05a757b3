/*
 * Shows the progress a worker reports and takes the user's cancel. A setter stores its values
 * under mutex_ and asks for a showing; showValues() then reads them back and writes the widgets on
 * the window's own thread. Because a showing carries no values of its own, many reports from a
 * worker can share one queued call.
 */
#include "sheets/VLProgressWindow.h"

#include "services/VLAppController.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

VLProgressWindow::VLProgressWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("progressWindow");
    setWindowTitle(tr("Progress"));
    messageField_ = new QLabel(this);
    messageField_->setObjectName("messageField");
    messageField_->setMinimumWidth(360);
    infoField_ = new QLabel(this);
    infoField_->setObjectName("infoField");
    infoField_->setEnabled(false);
    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName("progressBar");
    // Thousandths of the work; showValues() scales by the same 1000.
    progressBar_->setRange(0, 1000);
    progressBar_->setTextVisible(false);
    cancelButton_ = new QPushButton(tr("Cancel"), this);
    cancelButton_->setObjectName("cancelProgress");
    // Otherwise Enter in the dialog could press Cancel.
    cancelButton_->setAutoDefault(false);
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancelProgress(); });
    auto* row = new QHBoxLayout;
    row->addWidget(progressBar_, 1);
    row->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(messageField_);
    layout->addLayout(row);
    layout->addWidget(infoField_);
    // Last, since it writes into the labels and the bar made above.
    reset();
}

void VLProgressWindow::onMainThread(std::function<void()> work) {
    // A worker reports and goes on: it never waits for the main thread, which
    // may itself be waiting for the worker (a build cancelled at quit).
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void VLProgressWindow::showValuesOnMainThread() {
    if (QThread::currentThread() == thread()) {
        showValues();
        return;
    }
    // One queued showing at a time: it shows the latest values.
    if (showQueued_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the values are read: a report stored after this point queues a new
            // showing. Clearing it afterwards could leave the last report unshown.
            showQueued_ = false;
            showValues();
        },
        Qt::QueuedConnection);
}

std::shared_ptr<VLProgressWindow> VLProgressWindow::makeShared(QWidget* parent) {
    // The last holder may be a worker; deleteLater() hands the deletion to the window's thread.
    return std::shared_ptr<VLProgressWindow>(new VLProgressWindow(parent), [](VLProgressWindow* w) {
        // Without an application the window is left to the process's end.
        if (QCoreApplication::instance()) w->deleteLater();
    });
}

void VLProgressWindow::reset() {
    VLProgressController::reset();
    showValuesOnMainThread();
}

void VLProgressWindow::showValues() {
    messageField_->setText(QString::fromStdString(message()));
    infoField_->setText(QString::fromStdString(info()));
    // 0.4256 sets the bar to 426, and 1.3 is held at 1000.
    progressBar_->setValue(static_cast<int>(std::lround(std::clamp(amount(), 0.0, 1.0) * 1000.0)));
    ++updates_;
}

void VLProgressWindow::setMessage(const std::string& message) {
    {
        std::lock_guard lock(mutex_);
        message_ = message;
    }
    showValuesOnMainThread();
}

void VLProgressWindow::setProgressAmount(double amount) {
    // Measured against the stored amount, so small steps add up: from 0.5, 0.502 and 0.504 are
    // dropped but 0.506 passes.
    if (std::fabs(amount - this->amount()) < kAmountStep) return;
    {
        std::lock_guard lock(mutex_);
        amount_ = amount;
    }
    showValuesOnMainThread();
}

// Here no step is too small to show, as the message may be new. The info line keeps its text.
void VLProgressWindow::setProgressMessage(const std::string& message, double amount) {
    {
        std::lock_guard lock(mutex_);
        message_ = message;
        amount_ = amount;
    }
    showValuesOnMainThread();
}

void VLProgressWindow::setProgressMessage(const std::string& message, const std::string& info,
                                          double amount) {
    {
        std::lock_guard lock(mutex_);
        message_ = message;
        info_ = info;
        amount_ = amount;
    }
    showValuesOnMainThread();
}

void VLProgressWindow::show() {
    // The qualified call reaches Qt's own show(); a plain one would call this method again without
    // end.
    onMainThread([this] { QDialog::show(); });
}

void VLProgressWindow::hide() {
    onMainThread([this] { QDialog::hide(); });
}
