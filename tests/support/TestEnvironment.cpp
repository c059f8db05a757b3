#include "support/TestEnvironment.h"

#include "crystal/VLScatteringFactorsController.h"
#include "pattern/ModelFactoryDefaults.h"
#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"

namespace velmora::test {

namespace {
std::shared_ptr<VLHeadlessBackend> backend;
}

void setUpTestEnvironment() {
    platform::MainQueue::bindToCurrentThread();
    platform::UserDefaults::useInMemoryStore();
    velmora::registerModelFactoryDefaults();
    backend = std::make_shared<VLHeadlessBackend>();
    reinstallServiceObject();
}

void reinstallServiceObject() {
    VLAppController::setAppController(std::make_shared<VLAppController>(backend, VLScatteringFactorsController::attachTo));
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

bool logContains(const std::string& part) {
    for (const std::string& line : logTexts())
        if (line.find(part) != std::string::npos) return true;
    return false;
}

void clearLog() {
    platform::MainQueue::drain();
    backend->clear();
}

} // namespace velmora::test
