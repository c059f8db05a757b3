/*
 * Builds the one headless application that fuzz inputs run in, and empties its queue and recorded
 * messages on request.
 */
#include "FuzzEnvironment.h"

#include "crystal/VLScatteringFactorsController.h"
#include "pattern/ModelFactoryDefaults.h"
#include "services/VLAppController.h"
#include "formats/VLFileImporter.h"
#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"

#include <memory>

namespace velmora::fuzz {

namespace {
std::shared_ptr<VLHeadlessBackend> backend;
}

void setUpFuzzEnvironment() {
    // The initialiser of the static runs on the first call only, so later inputs reuse the same
    // backend.
    static const bool ready = [] {
        platform::MainQueue::bindToCurrentThread();
        platform::UserDefaults::useInMemoryStore();
        velmora::registerModelFactoryDefaults();
        backend = std::make_shared<VLHeadlessBackend>();
        VLAppController::setAppController(std::make_shared<VLAppController>(backend, VLScatteringFactorsController::attachTo));
        VLFileImporter::setConsoleHandler([](const std::string&) {});
        return true;
    }();
    (void)ready;
}

void clearMessages() {
    // Draining comes first, so that messages from queued work are cleared too.
    platform::MainQueue::drain();
    if (backend) backend->clear();
}

} // namespace velmora::fuzz
