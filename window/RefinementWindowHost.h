// The refinement's way into a document window: the patterns it adds and
// removes, the replot, the plot settings, the log, and alerts shown as
// window-modal boxes on the document's window, whether or not that window is
// in front (and always written to the log as well).
#pragma once

#include "refinement/control/RefinementHost.h"

#include <QMessageBox>
#include <QPointer>

class QMessageBox;
class VLWindowController;

class RefinementWindowHost : public RefinementHost {
public:
    explicit RefinementWindowHost(VLWindowController& window);
    ~RefinementWindowHost() override;

    void addPatterns(const std::vector<std::shared_ptr<VLPattern>>& patterns) override;
    void removePatterns(const std::vector<std::shared_ptr<VLPattern>>& patterns) override;
    bool containsPattern(const VLPattern* pattern) const override;
    std::vector<std::shared_ptr<VLPattern>> documentPatterns() const override;
    void replot() override;
    std::shared_ptr<VLPlotSpecs> plotSpecs() const override;
    std::shared_ptr<VLWindowState> windowState() const override;
    void showAlert(const std::string& message, const std::optional<std::string>& information) override;
    void writeToLog(const std::string& text) override;
    void writeErrorToLog(const std::string& text) override;
    void writeTagsToLog(const std::string& text) override;
    // After the lines written before it (from any thread).
    void showLogWindow() override;

    // The alert box shown last, while it is open.
    QMessageBox* currentAlert() const { return alert_; }

private:
    QPointer<VLWindowController> window_;
    QPointer<QMessageBox> alert_;
};
