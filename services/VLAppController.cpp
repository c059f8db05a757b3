#include "services/VLAppController.h"

#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"

#include <atomic>

namespace {

std::shared_ptr<VLAppController>& sharedController() {
    static std::shared_ptr<VLAppController> controller;
    return controller;
}
std::mutex& sharedMutex() {
    static std::mutex m;
    return m;
}

// The service object whose constructor is running on this thread: what its
// own objects log while it is made goes to its backend.
thread_local VLAppController* tConstructing = nullptr;

} // namespace

// ---- service object ------------------------------------------------------------

VLAppController::VLAppController(std::shared_ptr<VLAppServicesBackend> backend, const ModelPartsMaker& makeModelParts)
    : backend_(std::move(backend)) {
    if (!makeModelParts) return;
    VLAppController* outer = tConstructing;
    tConstructing = this;
    try {
        makeModelParts(*this);
    } catch (...) {
        tConstructing = outer;
        throw;
    }
    tConstructing = outer;
}

void VLAppController::setScatteringFactorsController(std::shared_ptr<VLScatteringFactorsController> controller,
                                                     VLScatteringFactorList* list) {
    scatteringFactorsController_ = std::move(controller);
    scatteringFactorList_ = scatteringFactorsController_ ? list : nullptr;
}

VLAppController::~VLAppController() = default;

VLAppController* VLAppController::appController() {
    std::lock_guard<std::mutex> lock(sharedMutex());
    return sharedController().get();
}

void VLAppController::setAppController(std::shared_ptr<VLAppController> controller) {
    std::lock_guard<std::mutex> lock(sharedMutex());
    sharedController() = std::move(controller);
}

platform::Dictionary VLAppController::factoryDefaults() {
    platform::Dictionary d;
    d["AutoUpdateCheck"] = true;
    d["UpdateCheckInterval"] = 0;
    d["UpdateCheckLastCheck"] = 0.0;
    d["UpdateCheckLastUpdate"] = 0;
    d["UpdateCheckLastUpgrade"] = 0;
    d["ShowScroller"] = true;
    d["UseUndoCommand"] = true;
    d["AutoDetectHexagonalFractions"] = true;
    d["IsFirstLaunch"] = true;
    return d;
}

platform::Dictionary VLAppController::mergedDefaults(const std::vector<platform::Dictionary>& dictionaries) {
    platform::Dictionary all;
    for (const auto& d : dictionaries)
        for (const auto& [key, value] : d) all[key] = value;
    return all;
}

platform::Dictionary VLAppController::allFactoryDefaults(const ClassDefaults& classes) {
    std::vector<platform::Dictionary> ordered;
    ordered.reserve(classes.size() + 1);
    for (const auto& [name, d] : classes) ordered.push_back(d);
    ordered.push_back(factoryDefaults());
    return mergedDefaults(ordered);
}

void VLAppController::registerFactoryDefaults(const ClassDefaults& classes) {
    platform::UserDefaults::standard().registerDefaults(allFactoryDefaults(classes));
}

std::string VLAppController::appVersionString() {
#ifdef VELMORA_VERSION_STRING
    return VELMORA_VERSION_STRING;
#else
    return "0";
#endif
}

void VLAppController::runBlockOnMainThread(const std::function<void()>& block) {
    platform::MainQueue::sync(block);
}

void VLAppController::writeLine(VLLogStyle style, const std::string& text) {
    platform::writeLogLine(backend_, style, text);
}

VLAppController* VLAppController::logTarget() {
    if (tConstructing) return tConstructing;
    return appController();
}

void VLAppController::writeToLog(const std::string& text) {
    if (auto* c = logTarget()) c->writeLine(VLLogStyle::Normal, text);
}

void VLAppController::writeErrorToLog(const std::string& text) {
    if (auto* c = logTarget()) c->writeLine(VLLogStyle::Error, text);
}

void VLAppController::writeTagsToLog(const std::string& text) {
    if (auto* c = logTarget()) c->writeLine(VLLogStyle::Tagged, text);
}

void VLAppController::showAlertWithMessageText(const std::string& message,
                                               const std::optional<std::string>& info) {
    if (auto* c = appController()) c->backend_->runAlert(message, info);
}

void VLAppController::showAlertOnMainThreadWithMessage(const std::string& message,
                                                       const std::optional<std::string>& info) {
    if (platform::MainQueue::isMainThread()) {
        showAlertWithMessageText(message, info);
        return;
    }
    platform::MainQueue::async([message, info] { showAlertWithMessageText(message, info); });
}

platform::TextAttributes VLAppController::fontForOverbarWithSize(double size, bool bold, bool italic) {
    static const char* const kFamilies[] = {"Helvetica", "Helvetica Neue", "Arial",
                                            "Geneva",    "Lucida Grande",  "Futura"};
    platform::TextAttributes font;
    font.fontSize = size;
    auto* controller = appController();
    if (!controller) return font;
    for (const char* family : kFamilies) {
        if (controller->backend().fontExists(family)) {
            font.fontName = family;
            font.bold = bold;
            font.italic = italic;
            return font;
        }
    }
    return font;
}

namespace {

int runChoiceAlert(const std::string& message, const std::optional<std::string>& info,
                   const std::vector<std::string>& buttons) {
    auto* c = VLAppController::appController();
    return c ? c->backend().runChoiceAlert(message, info, buttons) : 0;
}

} // namespace

std::optional<int> VLAppController::runChoiceAlertOnMainThread(const std::string& message,
                                                               const std::optional<std::string>& info,
                                                               const std::vector<std::string>& buttons) {
    if (platform::MainQueue::isMainThread()) return runChoiceAlert(message, info, buttons);
    platform::MainQueue::async([message, info, buttons] { runChoiceAlert(message, info, buttons); });
    return std::nullopt;
}

void VLAppController::runChoiceAlertOnMainThread(const std::string& message, const std::optional<std::string>& info,
                                                 const std::vector<std::string>& buttons,
                                                 std::function<void(int)> answered) {
    if (platform::MainQueue::isMainThread()) {
        const int answer = runChoiceAlert(message, info, buttons);
        if (answered) answered(answer);
        return;
    }
    platform::MainQueue::async([message, info, buttons, answered = std::move(answered)] {
        const int answer = runChoiceAlert(message, info, buttons);
        if (answered) answered(answer);
    });
}

VLScatteringFactorList* VLAppController::scatteringFactors() {
    if (scatteringFactorList_) return scatteringFactorList_;
    writeErrorToLog("Error: scatteringFactorsController has not been initialized");
    return nullptr;
}
