#include "services/VLAppController.h"
#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

using velmora::test::clearLog;
using velmora::test::headlessBackend;
using velmora::test::logTexts;

TEST(AppServices, MachineEpsilonIsTwoToTheMinus53) {
    EXPECT_EQ(machineEpsilon, std::ldexp(1.0, -53));
    EXPECT_EQ(1.0 + machineEpsilon, 1.0);
    EXPECT_GT(1.0 + 2 * machineEpsilon, 1.0);
}

TEST(AppServices, WorkersLogWhileTheMainThreadWaitsForThem) {
    clearLog();
    // The main thread is the caller of the loop; the log must not wait for it.
    platform::concurrentPerform(
        64, [](std::size_t i) { VLAppController::writeToLog("task " + std::to_string(i)); });
    VLAppController::writeErrorToLog("after the loop");
    auto lines = logTexts();
    ASSERT_EQ(lines.size(), 65u);
    std::sort(lines.begin(), lines.end());
    EXPECT_TRUE(std::binary_search(lines.begin(), lines.end(), "after the loop"));
    for (int i = 0; i < 64; ++i)
        EXPECT_TRUE(std::binary_search(lines.begin(), lines.end(), "task " + std::to_string(i))) << i;
}

TEST(AppServices, LinesFromOneWorkerKeepTheirOrder) {
    clearLog();
    std::thread worker([] {
        for (int i = 0; i < 200; ++i) VLAppController::writeToLog(std::to_string(i));
    });
    worker.join();
    auto lines = logTexts();
    ASSERT_EQ(lines.size(), 200u);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(lines[static_cast<std::size_t>(i)], std::to_string(i));
}

TEST(AppServices, LogStylesAreKept) {
    clearLog();
    VLAppController::writeToLog("plain");
    VLAppController::writeErrorToLog("red");
    VLAppController::writeTagsToLog("<b>bold</b>");
    auto lines = headlessBackend().logLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].style, VLLogStyle::Normal);
    EXPECT_EQ(lines[1].style, VLLogStyle::Error);
    EXPECT_EQ(lines[2].style, VLLogStyle::Tagged);
    EXPECT_EQ(lines[2].text, "<b>bold</b>");
}

TEST(AppServices, AlertFromAWorkerWaitsUntilDismissedOnTheMainThread) {
    clearLog();
    std::atomic<bool> shownOnMain{false};
    headlessBackend().setAlertHandler(
        [&](const VLHeadlessBackend::Alert&) { shownOnMain = platform::MainQueue::isMainThread(); });
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        VLAppController::showAlertOnMainThreadWithMessage("Too many reflexions", std::nullopt);
        returned = true;
    });
    EXPECT_TRUE(platform::MainQueue::runUntil([&] { return returned.load(); }));
    worker.join();
    headlessBackend().setAlertHandler(nullptr);
    EXPECT_TRUE(shownOnMain.load());
    ASSERT_EQ(headlessBackend().alerts().size(), 1u);
    EXPECT_EQ(headlessBackend().alerts()[0].message, "Too many reflexions");
    EXPECT_FALSE(headlessBackend().alerts()[0].info.has_value());
}

TEST(AppServices, RunBlockOnMainThreadFromTheMainThreadRunsAtOnce) {
    int ran = 0;
    VLAppController::runBlockOnMainThread([&] { ++ran; });
    EXPECT_EQ(ran, 1);
}

TEST(AppServices, FactoryDefaultsAreRegistered) {
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey("AutoDetectHexagonalFractions"));
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey("IsFirstLaunch"));
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("UpdateCheckInterval"), 0);
}

TEST(AppServices, LogWithoutAServiceObjectIsDropped) {
    clearLog();
    VLAppController::setAppController(nullptr);
    VLAppController::writeToLog("nobody hears this");
    EXPECT_EQ(VLAppController::appController(), nullptr);
    velmora::test::setUpTestEnvironment();
    // The new service object logs only what its own construction reports.
    auto lines = logTexts();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "nobody hears this"), lines.end());
}

TEST(AppServices, ScatteringFactorsComeFromTheControllerMadeAtStartUp) {
    clearLog();
    velmora::test::setUpTestEnvironment();
    auto lines = logTexts();
    VLScatteringFactorList* list = VLAppController::appController()->scatteringFactors();
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->empty());
    EXPECT_EQ(list, VLAppController::appController()->scatteringFactors()); // the list itself, every time
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Loaded " + std::to_string(list->size()) + " atomic scattering factors");
}
