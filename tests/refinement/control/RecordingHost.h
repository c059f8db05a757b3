// A refinement host that records what the refinement hands the document.
#pragma once

#include "refinement/control/RefinementHost.h"

#include <algorithm>
#include <string>
#include <vector>

namespace velmora::test {

class RecordingHost : public RefinementHost {
public:
    void addPatterns(const std::vector<std::shared_ptr<VLPattern>>& patterns) override {
        added.insert(added.end(), patterns.begin(), patterns.end());
        held.insert(held.end(), patterns.begin(), patterns.end());
    }
    void removePatterns(const std::vector<std::shared_ptr<VLPattern>>& patterns) override {
        removed.insert(removed.end(), patterns.begin(), patterns.end());
        for (const auto& p : patterns) std::erase(held, p);
    }
    // The patterns added and not removed since, as a document would hold them.
    bool containsPattern(const VLPattern* pattern) const override {
        return std::any_of(held.begin(), held.end(), [&](const auto& p) { return p.get() == pattern; });
    }
    std::vector<std::shared_ptr<VLPattern>> documentPatterns() const override { return held; }
    void replot() override { ++replots; }
    std::shared_ptr<VLPlotSpecs> plotSpecs() const override { return specs; }
    std::shared_ptr<VLWindowState> windowState() const override { return nullptr; }
    void showAlert(const std::string& message, const std::optional<std::string>& information) override {
        alerts.push_back(message);
        alertInformation.push_back(information.value_or(""));
    }
    void writeToLog(const std::string& text) override { log.push_back(text); }
    void writeErrorToLog(const std::string& text) override { errors.push_back(text); }
    // Tagged lines join the plain ones, in order.
    void writeTagsToLog(const std::string& text) override { log.push_back(text); }
    void showLogWindow() override { ++logWindowShown; }

    std::vector<std::shared_ptr<VLPattern>> added, removed, held;
    std::shared_ptr<VLPlotSpecs> specs;
    int replots = 0;
    int logWindowShown = 0;
    std::vector<std::string> alerts, alertInformation, log, errors;
};

} // namespace velmora::test
