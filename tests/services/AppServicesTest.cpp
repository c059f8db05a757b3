#include "services/VLAppController.h"
#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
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

namespace {

// Runs the body on a worker while the main thread does not pump its queue;
// true when the worker finished within the time (it never waited for the main
// thread). A worker that does wait is then set free by running the main
// queue, so that the test fails rather than hangs; otherwise what it queued
// is still queued.
bool workerFinishesWithoutTheMainThread(const std::function<void()>& body) {
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        body();
        returned = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!returned && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool finished = returned.load();
    if (!finished) platform::MainQueue::runUntil([&] { return returned.load(); });
    worker.join();
    return finished;
}

} // namespace

TEST(AppServices, AlertFromAWorkerIsQueuedToTheMainThreadAndTheWorkerGoesOn) {
    clearLog();
    std::atomic<bool> shownOnMain{false};
    headlessBackend().setAlertHandler(
        [&](const VLHeadlessBackend::Alert&) { shownOnMain = platform::MainQueue::isMainThread(); });
    EXPECT_TRUE(workerFinishesWithoutTheMainThread(
        [] { VLAppController::showAlertOnMainThreadWithMessage("Too many reflexions", std::nullopt); }));
    // The alert shows once the main queue runs, on the main thread.
    platform::MainQueue::drain();
    headlessBackend().setAlertHandler(nullptr);
    EXPECT_TRUE(shownOnMain.load());
    ASSERT_EQ(headlessBackend().alerts().size(), 1u);
    EXPECT_EQ(headlessBackend().alerts()[0].message, "Too many reflexions");
    EXPECT_FALSE(headlessBackend().alerts()[0].info.has_value());
    // On the main thread it shows at once.
    VLAppController::showAlertOnMainThreadWithMessage("Shown at once", "info");
    ASSERT_EQ(headlessBackend().alerts().size(), 2u);
    EXPECT_EQ(headlessBackend().alerts()[1].info, "info");
    clearLog();
}

TEST(AppServices, ChoiceFromAWorkerAnswersThroughItsFunctionOnTheMainThread) {
    clearLog();
    headlessBackend().setChoiceHandler([](const VLHeadlessBackend::Alert& a) { return a.message == "Keep?" ? 1 : 2; });
    int answers = 0, answer = -1;
    bool answeredOnMain = false;
    std::optional<int> direct = 7;
    EXPECT_TRUE(workerFinishesWithoutTheMainThread([&] {
        VLAppController::runChoiceAlertOnMainThread("Keep?", std::nullopt, {"Drop", "Keep"}, [&](int chosen) {
            ++answers;
            answer = chosen;
            answeredOnMain = platform::MainQueue::isMainThread();
        });
        // Without a function the worker hears no answer, and does not wait for one.
        direct = VLAppController::runChoiceAlertOnMainThread("Other?", std::nullopt, {"A", "B", "C"});
    }));
    EXPECT_FALSE(direct.has_value());
    platform::MainQueue::drain();
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer, 1);
    EXPECT_TRUE(answeredOnMain);
    auto alerts = headlessBackend().alerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Drop", "Keep"}));
    EXPECT_EQ(alerts[1].message, "Other?");

    // On the main thread the answer comes before the call returns, either way.
    EXPECT_EQ(VLAppController::runChoiceAlertOnMainThread("Other?", std::nullopt, {"A", "B", "C"}), 2);
    VLAppController::runChoiceAlertOnMainThread("Keep?", std::nullopt, {"Drop", "Keep"}, [&](int chosen) {
        ++answers;
        answer = chosen + 10;
    });
    EXPECT_EQ(answers, 2);
    EXPECT_EQ(answer, 11);
    headlessBackend().setChoiceHandler(nullptr);
    clearLog();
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
