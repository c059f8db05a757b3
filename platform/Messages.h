// Log lines and alerts: what the system tells its user. The application
// installs a backend that shows them; headless, HeadlessMessages records them
// so that tests can read the log and script the answers to alerts.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class LogStyle { Normal, Error, Tagged };

// What shows messages. Every call arrives on the main thread.
class MessageBackend {
public:
    virtual ~MessageBackend() = default;
    virtual void appendLog(LogStyle style, const std::string& text) = 0;
    // A modal alert with one button; returns when it is dismissed.
    virtual void runAlert(const std::string& message, const std::optional<std::string>& info) = 0;
    // A modal alert with several buttons, the first the default; answers the
    // index of the button that dismissed it.
    virtual int runChoiceAlert(const std::string& message, const std::optional<std::string>& info,
                               const std::vector<std::string>& buttons) = 0;
    // Whether a font family of this name is installed (headless: none is).
    virtual bool fontExists(const std::string& name) const {
        (void)name;
        return false;
    }
};

// Records log lines and alerts; tests read them and may script the alerts.
class HeadlessMessages : public MessageBackend {
public:
    struct LogLine {
        LogStyle style;
        std::string text;
    };
    struct Alert {
        std::string message;
        std::optional<std::string> info;
        std::vector<std::string> buttons; // empty for the one-button alert
    };
    static constexpr std::size_t kMaxLogEntries = 1000000;

    void appendLog(LogStyle style, const std::string& text) override;
    void runAlert(const std::string& message, const std::optional<std::string>& info) override;
    int runChoiceAlert(const std::string& message, const std::optional<std::string>& info,
                       const std::vector<std::string>& buttons) override;

    std::vector<LogLine> logLines() const;
    std::vector<Alert> alerts() const;
    void clear();
    // Called while an alert is up, as if the user read it and then dismissed it.
    void setAlertHandler(std::function<void(const Alert&)> handler);
    // Answers alerts with buttons as if the user pressed the given one (the
    // first, default button when no handler is set).
    void setChoiceHandler(std::function<int(const Alert&)> handler);

private:
    mutable std::mutex mutex_;
    std::deque<LogLine> log_;
    std::vector<Alert> alerts_;
    std::function<void(const Alert&)> handler_;
    std::function<int(const Alert&)> choiceHandler_;
};

// One log line to a backend: appended at once on the main thread; from any
// other thread queued to the main thread in order, the caller going on
// without waiting (the main thread may itself be waiting for that worker).
void writeLogLine(const std::shared_ptr<MessageBackend>& backend, LogStyle style, const std::string& text);

} // namespace platform
