// What the refinement knows of the document that holds it: the patterns it
// hands back and takes away, the replot, the window's state, alerts and the
// log. The document's window implements it; tests record what arrives.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

class VLPattern;
class VLPlotSpecs;
class VLWindowState;

class RefinementHost {
public:
    virtual ~RefinementHost() = default;

    // Appends the patterns to the document's pattern list, in order.
    virtual void addPatterns(const std::vector<std::shared_ptr<VLPattern>>& patterns) = 0;
    // Removes the patterns from the document's pattern list; those not in it are skipped.
    virtual void removePatterns(const std::vector<std::shared_ptr<VLPattern>>& patterns) = 0;
    // Whether the document's pattern tree holds the pattern.
    virtual bool containsPattern(const VLPattern* pattern) const = 0;
    // The top level of the document's pattern list, where a saved
    // refinement's curves are; none without a document.
    virtual std::vector<std::shared_ptr<VLPattern>> documentPatterns() const { return {}; }
    // Redraws the document's graph.
    virtual void replot() = 0;
    // The document's plot settings; none without a document.
    virtual std::shared_ptr<VLPlotSpecs> plotSpecs() const = 0;
    // The document window's layout; none while the document has no window.
    virtual std::shared_ptr<VLWindowState> windowState() const = 0;

    // An alert for the user, attached to the document's window.
    virtual void showAlert(const std::string& message, const std::optional<std::string>& information) = 0;
    // One log line (the log adds the line feed); an error line is shown as such.
    virtual void writeToLog(const std::string& text) = 0;
    virtual void writeErrorToLog(const std::string& text) = 0;
    // One log line in the tagged markup ("<grey>", "<blue>"); plain without markup.
    virtual void writeTagsToLog(const std::string& text) { writeToLog(text); }
    // Brings the log window forward (made if needed).
    virtual void showLogWindow() {}
};

// A host that hands the log and alerts to the service object and has no
// document: patterns and replots go nowhere.
class ServiceLogRefinementHost : public RefinementHost {
public:
    void addPatterns(const std::vector<std::shared_ptr<VLPattern>>&) override {}
    void removePatterns(const std::vector<std::shared_ptr<VLPattern>>&) override {}
    bool containsPattern(const VLPattern*) const override { return false; }
    void replot() override {}
    std::shared_ptr<VLPlotSpecs> plotSpecs() const override { return nullptr; }
    std::shared_ptr<VLWindowState> windowState() const override { return nullptr; }
    void showAlert(const std::string& message, const std::optional<std::string>& information) override;
    void writeToLog(const std::string& text) override;
    void writeErrorToLog(const std::string& text) override;
    void writeTagsToLog(const std::string& text) override;
};
