// The parallel loop once it shares its items with the workers: a first item
// that takes a few milliseconds makes the rest of the loop look long enough.
#include "platform/Dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

using namespace platform;

namespace {

// Only item 0 sleeps, so a nested loop that calls this in its body gets a 3 ms first item of its
// own on each run.
void slowIfFirst(std::size_t i) {
    if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
}

} // namespace

TEST(ParallelLoop, ALongLoopIsSharedWithTheWorkers) {
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<int> ran{0};
    concurrentPerform(32, [&](std::size_t i) {
        slowIfFirst(i);
        {
            // Workers share the set, so inserts here and the size check below take the same mutex.
            // The inner scope frees it before the wait, otherwise no second thread could add its
            // id.
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        // Later items wait for a second thread, so the caller cannot finish alone.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Item 0 skips the wait because it may run before any worker has joined. The deadline
        // turns a loop that is never shared into a failed check instead of a hang.
        while (i > 0 && std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (threads.size() > 1) break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        ran.fetch_add(1);
    });
    EXPECT_EQ(ran.load(), 32);
    // Read without the mutex, since concurrentPerform has returned and the count above shows that
    // all 32 items ended.
    EXPECT_GT(threads.size(), 1u);
    EXPECT_TRUE(threads.count(std::this_thread::get_id()));
}

TEST(ParallelLoop, SharedLoopsNestAndRethrowAfterEveryItem) {
    std::atomic<int> total{0};
    concurrentPerform(8, [&](std::size_t i) {
        slowIfFirst(i);
        concurrentPerform(16, [&](std::size_t j) {
            slowIfFirst(j);
            total.fetch_add(1);
        });
    });
    EXPECT_EQ(total.load(), 8 * 16);

    std::atomic<int> ran{0};
    EXPECT_THROW(concurrentPerform(100,
                                   [&](std::size_t i) {
                                       slowIfFirst(i);
                                       // Counted before the throw, so a total of 100 includes
                                       // items 0 and 50 and proves that a throw cancels no other
                                       // item. Two items throw, yet the caller catches one
                                       // exception.
                                       ran.fetch_add(1);
                                       if (i == 0 || i == 50) throw std::runtime_error("task");
                                   }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 100);
}

TEST(ParallelLoop, WidthOneKeepsEveryItemOnTheCaller) {
    setParallelLoopWidth(1);
    std::atomic<int> elsewhere{0};
    const auto caller = std::this_thread::get_id();
    concurrentPerform(8, [&](std::size_t i) {
        slowIfFirst(i);
        if (std::this_thread::get_id() != caller) elsewhere.fetch_add(1);
    });
    // Reset before the check, so that the width of 1 does not carry over to loops run later in
    // this process.
    setParallelLoopWidth(0);
    EXPECT_EQ(elsewhere.load(), 0);
}
