// Test program entry: the thread that runs the tests is the main thread; the
// application's services run headless so that tests can read the log and
// script alerts.
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    velmora::test::setUpTestEnvironment();
    return RUN_ALL_TESTS();
}
