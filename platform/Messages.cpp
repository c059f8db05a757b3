/*
 * Keeps log lines and alerts in memory under one mutex, and carries log lines from whichever
 * thread writes them to a backend on the main thread. An alert is stored first and then shown to
 * the installed handler, whose answer becomes the result of a choice alert. Handlers run after the
 * mutex is released, so they may call back into the same object.
 */
#include "platform/Messages.h"

#include "platform/Dispatch.h"

namespace platform {

void HeadlessMessages::appendLog(LogStyle style, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Beyond kMaxLogEntries the oldest line gives way: with 1000000 held, this append makes
    // 1000001 and one is dropped from the front.
    log_.push_back({style, text});
    while (log_.size() > kMaxLogEntries) log_.pop_front();
}

void HeadlessMessages::runAlert(const std::string& message, const std::optional<std::string>& info) {
    std::function<void(const Alert&)> handler;
    Alert alert{message, info, {}};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        alerts_.push_back(alert);
        // Called through a copy: the mutex is not recursive, so a handler reading alerts() under
        // the lock would deadlock, and setAlertHandler may replace handler_ while the copy runs.
        handler = handler_;
    }
    if (handler) handler(alert);
}

int HeadlessMessages::runChoiceAlert(const std::string& message, const std::optional<std::string>& info,
                                     const std::vector<std::string>& buttons) {
    std::function<int(const Alert&)> handler;
    Alert alert{message, info, buttons};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        alerts_.push_back(alert);
        handler = choiceHandler_;
    }
    return handler ? handler(alert) : 0;
}

std::vector<HeadlessMessages::LogLine> HeadlessMessages::logLines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {log_.begin(), log_.end()};
}

std::vector<HeadlessMessages::Alert> HeadlessMessages::alerts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return alerts_;
}

void HeadlessMessages::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
    // The handlers stay installed; only what was recorded goes.
    alerts_.clear();
}

void HeadlessMessages::setAlertHandler(std::function<void(const Alert&)> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

void HeadlessMessages::setChoiceHandler(std::function<int(const Alert&)> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    choiceHandler_ = std::move(handler);
}

void writeLogLine(const std::shared_ptr<MessageBackend>& backend, LogStyle style, const std::string& text) {
    if (!backend) return;
    if (MainQueue::isMainThread()) {
        backend->appendLog(style, text);
        return;
    }
    // The queued task holds no ownership, so a backend destroyed before the task runs is not kept
    // alive for it and the line is dropped.
    std::weak_ptr<MessageBackend> weak = backend;
    MainQueue::async([weak, style, text] {
        if (auto b = weak.lock()) b->appendLog(style, text);
    });
}

} // namespace platform
