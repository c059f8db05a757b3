// Test program entry: the thread that runs the tests is the main thread; the
// application's services run headless so that tests can read the log and
// script alerts. With --write-fuzz-seeds=<folder> the program writes the fuzz
// targets' seed inputs instead of testing (support/FuzzSeeds.h).
#include "support/FuzzSeeds.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string_view>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    velmora::test::setUpTestEnvironment();
    constexpr std::string_view seedsOption = "--write-fuzz-seeds=";
    for (int i = 1; i < argc; ++i)
        if (std::string_view arg = argv[i]; arg.starts_with(seedsOption))
            return velmora::test::writeFuzzSeeds(std::string(arg.substr(seedsOption.size())));
    return RUN_ALL_TESTS();
}
