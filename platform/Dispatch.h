// Work queues: one shared pool of worker threads with parallel loops, global
// queues of two priorities, private serial queues and the main queue.
//
// The main queue runs its tasks on the thread that called
// MainQueue::bindToCurrentThread(); the application drives it from its event
// loop (through the wake handler), tests pump it with drain() or runUntil().
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

using Task = std::function<void()>;

// Number of worker threads of the shared pool (at least 2).
std::size_t workerCount();

// Runs fn(0) ... fn(n - 1), in parallel on the shared pool, and returns when
// all have run. The calling thread takes part, so nested loops cannot starve.
// It starts alone and wakes workers only when the items left, at the pace of
// those it has run, come to more than about a millisecond: shorter loops run
// on the calling thread only, where waking workers would cost more than it saves.
// A caller that knows each item to be long asks for LoopStart::Shared, and
// workers are woken before the first item. An exception thrown by a task is
// rethrown here (the first one; the loop still runs every other task).
enum class LoopStart { Alone, Shared };
void concurrentPerform(std::size_t n, const std::function<void(std::size_t)>& fn,
                       LoopStart start = LoopStart::Alone);

// At most this many threads (the caller included) run one parallel loop; 0,
// the default, means every worker of the pool. Used to measure scaling.
void setParallelLoopWidth(std::size_t threads);

enum class QueuePriority { Default, High };

// Runs the task later on a worker thread; high priority tasks go first.
void globalAsync(QueuePriority priority, Task task);

// Waits until the global queues hold no task and none of theirs runs (the
// serial queues' included), or the time is up; answers whether they are idle.
// On the main thread the main queue's tasks run meanwhile, so that a task
// waiting for the main thread ends too. For the end of the program, once the
// work under way has been told to stop.
bool waitForGlobalQueues(std::chrono::milliseconds timeout);

// True on a worker thread of the shared pool.
bool isWorkerThread();

// Tasks run one at a time in the order they were submitted.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const;
    // Queues the task and returns at once.
    void async(Task task);
    // Runs the task on the calling thread after every earlier task and before
    // any later one; returns when it has run. Must not be called from a task
    // of the same queue.
    void sync(const Task& task);
    // True while the calling thread runs a task of this queue.
    bool isCurrent() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

class MainQueue {
public:
    // Makes the calling thread the main thread.
    static void bindToCurrentThread();
    static bool isMainThread();
    // Called (on any thread) whenever a task is queued, so that an event loop
    // can schedule drain(). Null removes it.
    static void setWakeHandler(std::function<void()> handler);

    static void async(Task task);
    // Runs the task on the main thread and waits for it; inline on the main thread.
    static void sync(const Task& task);

    // On the main thread: runs the queued tasks (also those queued while
    // draining) and answers how many ran.
    static std::size_t drain();
    // On the main thread: pumps the queue until the predicate holds or the
    // timeout passes; answers the predicate's last value.
    static bool runUntil(const std::function<bool()>& done,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));
};

} // namespace platform
