#include "platform/Dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace platform;

TEST(Dispatch, ConcurrentPerformRunsEveryIndexOnce) {
    for (std::size_t n : {0u, 1u, 2u, 7u, 1000u, 100000u}) {
        std::vector<std::atomic<int>> hits(n);
        concurrentPerform(n, [&](std::size_t i) { hits[i].fetch_add(1); });
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(hits[i].load(), 1) << "n=" << n << " i=" << i;
    }
}

TEST(Dispatch, ConcurrentPerformResultsAreVisibleToTheCaller) {
    std::vector<double> out(5000, 0.0);
    concurrentPerform(out.size(), [&](std::size_t i) { out[i] = static_cast<double>(i) * 0.5; });
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], static_cast<double>(i) * 0.5);
}

TEST(Dispatch, NestedParallelLoopsFinish) {
    std::atomic<int> total{0};
    concurrentPerform(64,
                      [&](std::size_t) { concurrentPerform(64, [&](std::size_t) { total.fetch_add(1); }); });
    EXPECT_EQ(total.load(), 64 * 64);
}

TEST(Dispatch, ExceptionOfATaskReachesTheCallerAfterAllTasks) {
    std::atomic<int> ran{0};
    EXPECT_THROW(concurrentPerform(200,
                                   [&](std::size_t i) {
                                       ran.fetch_add(1);
                                       if (i == 17) throw std::runtime_error("task 17");
                                   }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 200);
}

// A loop started shared has a worker on its second item while the caller is
// still on the first; started alone, the caller would finish the first item
// before anyone looked at the second.
TEST(Dispatch, SharedLoopWakesWorkersBeforeTheFirstItem) {
    std::atomic<bool> secondStarted{false}, firstSawSecond{false};
    std::vector<std::atomic<int>> hits(2);
    concurrentPerform(
        2,
        [&](std::size_t i) {
            hits[i].fetch_add(1);
            if (i == 1) {
                secondStarted = true;
                return;
            }
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!secondStarted && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            firstSawSecond = secondStarted.load();
        },
        LoopStart::Shared);
    EXPECT_TRUE(firstSawSecond.load());
    EXPECT_EQ(hits[0].load() + hits[1].load(), 2);
    EXPECT_EQ(hits[1].load(), 1);
    for (std::size_t n : {0u, 1u, 3u, 500u}) {
        std::vector<std::atomic<int>> each(n);
        concurrentPerform(n, [&](std::size_t i) { each[i].fetch_add(1); }, LoopStart::Shared);
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(each[i].load(), 1) << "n=" << n;
    }
    EXPECT_THROW(concurrentPerform(
                     50, [](std::size_t i) { if (i == 3) throw std::runtime_error("item 3"); }, LoopStart::Shared),
                 std::runtime_error);
}

TEST(Dispatch, SerialQueueKeepsOrderAndSyncWaitsForEarlierTasks) {
    SerialQueue q("AddToBuffer");
    std::vector<int> seen;
    for (int i = 0; i < 500; ++i) q.async([&seen, i] { seen.push_back(i); });
    std::size_t countAtSync = 0;
    q.sync([&] { countAtSync = seen.size(); });
    EXPECT_EQ(countAtSync, 500u);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(q.label(), "AddToBuffer");
}

TEST(Dispatch, SerialQueueSumsFromAParallelLoopWithoutLosses) {
    SerialQueue q("AddToBuffer");
    std::vector<double> buffer(100, 0.0);
    concurrentPerform(1000, [&](std::size_t i) {
        q.sync([&] {
            EXPECT_TRUE(q.isCurrent());
            buffer[i % 100] += 1.0;
        });
    });
    for (double v : buffer) ASSERT_EQ(v, 10.0);
    EXPECT_FALSE(q.isCurrent());
}

TEST(Dispatch, GlobalQueuesRunTasks) {
    std::atomic<int> done{0};
    for (int i = 0; i < 20; ++i) {
        globalAsync(QueuePriority::High, [&] { done.fetch_add(1); });
        globalAsync(QueuePriority::Default, [&] {
            EXPECT_TRUE(isWorkerThread());
            done.fetch_add(1);
        });
    }
    EXPECT_TRUE(MainQueue::runUntil([&] { return done.load() == 40; }));
}

// At the end of the program the work on the queues ends before what it uses
// goes: the wait returns once every queued and running task has ended (one
// of them waiting for the main thread, whose queue runs meanwhile, and one
// of a serial queue), and not while a task still runs.
TEST(Dispatch, WaitingForTheGlobalQueuesOutlastsEveryTask) {
    ASSERT_TRUE(MainQueue::isMainThread());
    std::promise<void> release;
    const std::shared_future<void> go = release.get_future().share();
    std::atomic<int> ended{0};
    std::atomic<bool> ranOnMain{false};
    globalAsync(QueuePriority::Default, [go, &ended] {
        go.wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++ended;
    });
    globalAsync(QueuePriority::High, [&ended, &ranOnMain] {
        MainQueue::sync([&ranOnMain] { ranOnMain = MainQueue::isMainThread(); });
        ++ended;
    });
    SerialQueue serial("end");
    for (int i = 0; i < 3; ++i)
        serial.async([go, &ended] {
            go.wait();
            ++ended;
        });
    // Held: the wait gives up when its time is up.
    EXPECT_FALSE(waitForGlobalQueues(std::chrono::milliseconds(50)));
    EXPECT_LE(ended.load(), 1);
    release.set_value();
    EXPECT_TRUE(waitForGlobalQueues(std::chrono::seconds(60)));
    EXPECT_EQ(ended.load(), 5);
    EXPECT_TRUE(ranOnMain.load());
    EXPECT_TRUE(waitForGlobalQueues(std::chrono::milliseconds(0)));
}

TEST(Dispatch, MainQueueSyncFromAWorkerRunsOnTheMainThread) {
    ASSERT_TRUE(MainQueue::isMainThread());
    std::atomic<bool> finished{false};
    std::atomic<bool> ranOnMain{false};
    std::thread worker([&] {
        EXPECT_FALSE(MainQueue::isMainThread());
        MainQueue::sync([&] { ranOnMain = MainQueue::isMainThread(); });
        finished = true;
    });
    EXPECT_TRUE(MainQueue::runUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnMain.load());
}

TEST(Dispatch, MainQueueSyncOnTheMainThreadRunsInline) {
    bool ran = false;
    MainQueue::sync([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(Dispatch, MainQueueRunsAsyncTasksInOrderWhenDrained) {
    std::vector<int> order;
    MainQueue::async([&] { order.push_back(1); });
    MainQueue::async([&] {
        order.push_back(2);
        MainQueue::async([&] { order.push_back(3); });
    });
    EXPECT_EQ(MainQueue::drain(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}
