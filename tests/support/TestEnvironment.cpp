#include "support/TestEnvironment.h"

#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"

namespace velmora::test {

namespace {
std::shared_ptr<VLHeadlessBackend> backend;
}

void setUpTestEnvironment() {
    platform::MainQueue::bindToCurrentThread();
    platform::UserDefaults::useInMemoryStore();
    VLAppController::registerFactoryDefaults();
    backend = std::make_shared<VLHeadlessBackend>();
    VLAppController::setAppController(std::make_shared<VLAppController>(backend));
}

VLHeadlessBackend& headlessBackend() {
    return *backend;
}

std::vector<std::string> logTexts() {
    platform::MainQueue::drain();
    std::vector<std::string> out;
    for (const auto& line : backend->logLines()) out.push_back(line.text);
    return out;
}

void clearLog() {
    platform::MainQueue::drain();
    backend->clear();
}

} // namespace velmora::test
