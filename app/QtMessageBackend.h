// Messages of the application on Qt: log lines go to the log window, alerts
// are modal message boxes. Every call arrives on the main thread; while an
// alert is up the event loop keeps running the main queue, so workers that
// log or hand work to the main thread go on.
#pragma once

#include "platform/Messages.h"

#include <atomic>
#include <cstddef>
#include <memory>

class VLLogController;

class QtMessageBackend : public platform::MessageBackend {
public:
    // Makes the log controller (its window loads later).
    QtMessageBackend();
    ~QtMessageBackend() override;

    VLLogController& logController() const { return *log_; }

    void appendLog(platform::LogStyle style, const std::string& text) override;
    void runAlert(const std::string& message, const std::optional<std::string>& info) override;
    int runChoiceAlert(const std::string& message, const std::optional<std::string>& info,
                       const std::vector<std::string>& buttons) override;
    bool fontExists(const std::string& name) const override;
    // Alerts shown so far (a caller can tell whether a step already told the user).
    std::size_t alertCount() const { return alertCount_.load(); }

private:
    std::unique_ptr<VLLogController> log_;
    std::atomic<std::size_t> alertCount_{0};
};
