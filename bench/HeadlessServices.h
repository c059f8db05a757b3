// The headless application the benchmarks run in, set up once per program:
// the calling thread is the main thread, defaults stay in memory and a
// service object records its log.
#pragma once

#include "crystal/VLScatteringFactorsController.h"
#include "pattern/ModelFactoryDefaults.h"
#include "services/VLAppController.h"
#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"

#include <memory>

inline void setUpHeadlessServices() {
    static const bool done = [] {
        platform::MainQueue::bindToCurrentThread();
        platform::UserDefaults::useInMemoryStore();
        velmora::registerModelFactoryDefaults();
        VLAppController::setAppController(
            std::make_shared<VLAppController>(std::make_shared<VLHeadlessBackend>(),
                                              VLScatteringFactorsController::attachTo));
        return true;
    }();
    (void)done;
}
