#include "window/RefinementWindowHost.h"

#include "platform/Dispatch.h"
#include "services/VLAppController.h"
#include "window/VLDocument.h"
#include "window/VLWindowCommands.h"
#include "window/VLWindowController.h"

#include <QMessageBox>

RefinementWindowHost::RefinementWindowHost(VLWindowController& window) : window_(&window) {}

RefinementWindowHost::~RefinementWindowHost() {
    delete alert_.data();
}

void RefinementWindowHost::addPatterns(const std::vector<std::shared_ptr<VLPattern>>& patterns) {
    if (!window_) return;
    for (const auto& p : patterns) window_->addPatternToEndOfList(p);
}

void RefinementWindowHost::removePatterns(const std::vector<std::shared_ptr<VLPattern>>& patterns) {
    if (!window_) return;
    for (const auto& p : patterns)
        if (p && containsPattern(p.get())) window_->removePattern(p);
}

bool RefinementWindowHost::containsPattern(const VLPattern* pattern) const {
    return window_ && window_->doc() && window_->doc()->containsPattern(pattern);
}

std::vector<std::shared_ptr<VLPattern>> RefinementWindowHost::documentPatterns() const {
    return window_ && window_->doc() ? window_->doc()->contents() : std::vector<std::shared_ptr<VLPattern>>{};
}

void RefinementWindowHost::replot() {
    // Refined crystals and calculated curves are in the document now.
    if (window_)
        window_->documentEdited(velmora::Change::Patterns | velmora::Change::List | velmora::Change::Crystal);
}

std::shared_ptr<VLPlotSpecs> RefinementWindowHost::plotSpecs() const {
    return window_ ? window_->plotSpecs() : nullptr;
}

std::shared_ptr<VLWindowState> RefinementWindowHost::windowState() const {
    return window_ && window_->doc() ? window_->doc()->winState() : nullptr;
}

void RefinementWindowHost::showAlert(const std::string& message,
                                     const std::optional<std::string>& information) {
    // The log keeps every alert, also one whose box the user never sees.
    VLAppController::writeErrorToLog(message + (information ? " " + *information : std::string()));
    if (!window_) return;
    delete alert_.data();
    auto* box = new QMessageBox(QMessageBox::Warning, QString(), QString::fromStdString(message),
                                QMessageBox::Ok, window_.data());
    box->setObjectName("refinementAlert");
    if (information) box->setInformativeText(QString::fromStdString(*information));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    alert_ = box;
    box->open();
}

void RefinementWindowHost::writeToLog(const std::string& text) {
    VLAppController::writeToLog(text);
}

void RefinementWindowHost::writeErrorToLog(const std::string& text) {
    VLAppController::writeErrorToLog(text);
}

void RefinementWindowHost::writeTagsToLog(const std::string& text) {
    VLAppController::writeTagsToLog(text);
}

void RefinementWindowHost::showLogWindow() {
    // Queued like the log lines, so that the window shows with the report in it;
    // the window's own command, as the toolbar's Output Log runs it.
    platform::MainQueue::async([window = window_] {
        if (window) window->commands().perform("showLogWindow:");
    });
}
