/*
 * Keeps message, info and amount behind one mutex and hands readers copies, while the cancel flag
 * is atomic and is read without the lock.
 */
#include "services/VLProgressController.h"

#include "services/VLAppController.h"

void VLProgressController::reset() {
    std::lock_guard lock(mutex_);
    message_.clear();
    info_.clear();
    amount_ = 0.0;
    cancelled_.store(false);
}

void VLProgressController::setMessage(const std::string& message) {
    {
        std::lock_guard lock(mutex_);
        message_ = message;
    }
    // Logged after the lock is released, so a slow log does not hold up readers.
    VLAppController::writeToLog(message);
}

void VLProgressController::setProgressMessage(const std::string& message, const std::string& info, double amount) {
    {
        std::lock_guard lock(mutex_);
        message_ = message;
        info_ = info;
        amount_ = amount;
    }
    // An empty info adds no trailing space; "Fit" with "3 of 9" logs "Fit 3 of 9".
    VLAppController::writeToLog(info.empty() ? message : message + " " + info);
}

std::string VLProgressController::message() const {
    std::lock_guard lock(mutex_);
    return message_;
}

std::string VLProgressController::info() const {
    std::lock_guard lock(mutex_);
    return info_;
}

double VLProgressController::amount() const {
    std::lock_guard lock(mutex_);
    return amount_;
}
