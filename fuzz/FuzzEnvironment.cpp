#include "FuzzEnvironment.h"

#include "app/services/VLAppController.h"
#include "formats/VLFileImporter.h"
#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"

#include <memory>

namespace velmora::fuzz {

namespace {
std::shared_ptr<VLHeadlessBackend> backend;
}

void setUpFuzzEnvironment() {
    static const bool ready = [] {
        platform::MainQueue::bindToCurrentThread();
        platform::UserDefaults::useInMemoryStore();
        VLAppController::registerFactoryDefaults();
        backend = std::make_shared<VLHeadlessBackend>();
        VLAppController::setAppController(std::make_shared<VLAppController>(backend));
        VLFileImporter::setConsoleHandler([](const std::string&) {});
        return true;
    }();
    (void)ready;
}

void clearMessages() {
    platform::MainQueue::drain();
    if (backend) backend->clear();
}

} // namespace velmora::fuzz
