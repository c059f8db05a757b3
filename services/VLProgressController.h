// The progress of a long task run on a worker: a message, an info line, an
// amount from 0 to 1 and a cancel flag. Any thread may set and ask. This base
// is the headless form, which writes each message to the log; the
// application's progress window derives from it and shows the same values.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

class VLProgressController {
public:
    VLProgressController() = default;
    virtual ~VLProgressController() = default;
    VLProgressController(const VLProgressController&) = delete;
    VLProgressController& operator=(const VLProgressController&) = delete;

    // Clears message and info, sets the amount to 0 and the cancel flag off.
    virtual void reset();
    virtual void setMessage(const std::string& message);
    virtual void setProgressMessage(const std::string& message, const std::string& info, double amount);
    virtual void show() {}
    virtual void hide() {}

    // The cancel button's flag.
    bool userCancelled() const { return cancelled_.load(); }
    void cancel() { cancelled_.store(true); }

    std::string message() const;
    std::string info() const;
    double amount() const;

protected:
    mutable std::mutex mutex_;
    std::string message_, info_;
    double amount_ = 0.0;
    std::atomic<bool> cancelled_{false};
};
