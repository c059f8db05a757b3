// Entry of the test programs of the lower layers: the thread that runs the
// tests is the main thread and user defaults stay in memory; no service
// object, backend or factory default exists.
#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    platform::MainQueue::bindToCurrentThread();
    platform::UserDefaults::useInMemoryStore();
    return RUN_ALL_TESTS();
}
