#include "platform/Dispatch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

#include <sched.h>

namespace platform {

namespace {

void reportUncaught(const char* where) {
    try {
        throw;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Uncaught exception in %s: %s\n", where, e.what());
    } catch (...) {
        std::fprintf(stderr, "Uncaught exception in %s\n", where);
    }
}

thread_local bool tlsIsWorker = false;

// The processors this process may run on: its affinity mask (taskset, a
// container's cpuset), which can be fewer than the machine has. More workers
// than that only take turns on the same cores.
std::size_t usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<std::size_t>(n);
    }
    return std::thread::hardware_concurrency();
}

// The shared pool. Helpers of parallel loops go before high-priority tasks,
// which go before default ones. Made once and never destroyed, so that tasks
// still queued at exit touch live state.
class Pool {
public:
    Pool() {
        count_ = std::max<std::size_t>(2, usableProcessors());
        for (std::size_t i = 0; i < count_; ++i) std::thread([this] { run(); }).detach();
    }

    std::size_t count() const { return count_; }

    enum Lane { Loop = 0, High = 1, Default = 2 };

    void submit(Lane lane, Task task) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lanes_[lane].push_back(std::move(task));
            if (lane != Loop) ++outstanding_;
        }
        cv_.notify_one();
    }

    // Waits until no task of the queues (not the loops' helpers) is queued or
    // running, or the time is up; answers whether none is.
    bool waitIdleUntil(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        return idle_.wait_until(lock, deadline, [this] { return outstanding_ == 0; });
    }

private:
    void run() {
        tlsIsWorker = true;
        for (;;) {
            Task task;
            bool queued = false;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                cv_.wait(lock,
                         [this] { return !lanes_[0].empty() || !lanes_[1].empty() || !lanes_[2].empty(); });
                for (int lane = Loop; lane <= Default; ++lane) {
                    if (!lanes_[lane].empty()) {
                        task = std::move(lanes_[lane].front());
                        lanes_[lane].pop_front();
                        queued = lane != Loop;
                        break;
                    }
                }
            }
            try {
                task();
            } catch (...) {
                reportUncaught("a queued task");
            }
            // What the task held goes before anyone hears that it ended.
            task = nullptr;
            if (queued) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (--outstanding_ == 0) idle_.notify_all();
            }
        }
    }

    std::size_t count_ = 2;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Task> lanes_[3];
    std::size_t outstanding_ = 0; // tasks of the queues queued or running
    std::condition_variable idle_;
};

Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

struct LoopState {
    const std::function<void(std::size_t)>* fn = nullptr;
    std::size_t n = 0;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::mutex mutex;
    std::condition_variable cv;
    std::exception_ptr error;

    // Claims and runs indices until none is left. A late helper that claims
    // nothing never touches fn, which may be gone by then.
    void work() {
        for (;;) {
            std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= n) return;
            try {
                (*fn)(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex);
                if (!error) error = std::current_exception();
            }
            if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == n) {
                std::lock_guard<std::mutex> lock(mutex);
                cv.notify_all();
            }
        }
    }
};

// Helpers are worth waking only for more work than this: a woken thread may
// wait a scheduler time slice before it runs, and the caller then waits for
// the items it claimed.
constexpr std::chrono::microseconds kShareAbove{1000};

// True when the items left, at the pace of the first `ran` ones, take longer
// than kShareAbove.
bool worthSharing(std::chrono::steady_clock::duration elapsed, std::size_t ran, std::size_t n) {
    const double perItem = std::chrono::duration<double>(elapsed).count() / static_cast<double>(ran);
    return perItem * static_cast<double>(n - ran) > std::chrono::duration<double>(kShareAbove).count();
}

} // namespace

std::atomic<std::size_t> gLoopWidth{0};

void setParallelLoopWidth(std::size_t threads) {
    gLoopWidth.store(threads);
}

std::size_t workerCount() {
    return pool().count();
}

bool isWorkerThread() {
    return tlsIsWorker;
}

void concurrentPerform(std::size_t n, const std::function<void(std::size_t)>& fn, LoopStart start) {
    if (n == 0) return;
    std::size_t helpers = std::min(n - 1, pool().count());
    if (std::size_t width = gLoopWidth.load(); width > 0) helpers = std::min(helpers, width - 1);

    // The caller starts alone and wakes helpers only once the items left look
    // long enough to share; a short loop never leaves the calling thread.
    std::exception_ptr error;
    std::size_t ran = 0;
    const auto began = std::chrono::steady_clock::now();
    while (ran < n && !(start == LoopStart::Shared && helpers > 0)) {
        try {
            fn(ran);
        } catch (...) {
            if (!error) error = std::current_exception();
        }
        ++ran;
        if (helpers > 0 && ran + 1 < n && worthSharing(std::chrono::steady_clock::now() - began, ran, n))
            break;
    }
    if (ran < n) {
        auto state = std::make_shared<LoopState>();
        state->fn = &fn;
        state->n = n;
        state->next.store(ran, std::memory_order_relaxed);
        state->done.store(ran, std::memory_order_relaxed);
        state->error = error;
        helpers = std::min(helpers, n - ran - 1);
        for (std::size_t h = 0; h < helpers; ++h) pool().submit(Pool::Loop, [state] { state->work(); });
        state->work();
        std::unique_lock<std::mutex> lock(state->mutex);
        state->cv.wait(lock, [&] { return state->done.load(std::memory_order_acquire) == n; });
        error = state->error;
    }
    if (error) std::rethrow_exception(error);
}

void globalAsync(QueuePriority priority, Task task) {
    pool().submit(priority == QueuePriority::High ? Pool::High : Pool::Default, std::move(task));
}

bool waitForGlobalQueues(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const bool main = MainQueue::isMainThread();
    for (;;) {
        // In short steps on the main thread, whose queue a task may be waiting on.
        const auto step = main ? std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5))
                               : deadline;
        if (pool().waitIdleUntil(step)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (main) MainQueue::drain();
    }
}

// ---- serial queues ---------------------------------------------------------------
//
// Items run strictly from the front, by one thread at a time. Async tasks are
// run by a drainer on the pool; a sync caller runs its own task on its own
// thread and, while the queue is idle, runs the async tasks queued before it,
// so that it never depends on a free worker of the pool.

namespace {

thread_local const void* tlsCurrentSerial = nullptr;

class CurrentSerialScope {
public:
    explicit CurrentSerialScope(const void* q) : previous_(tlsCurrentSerial) { tlsCurrentSerial = q; }
    ~CurrentSerialScope() { tlsCurrentSerial = previous_; }

private:
    const void* previous_;
};

} // namespace

struct SerialQueue::State : std::enable_shared_from_this<SerialQueue::State> {
    struct Item {
        Task task;
        const void* ticket = nullptr; // a waiting sync caller
    };

    std::string label;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Item> items;
    bool running = false;
    bool drainerScheduled = false;

    bool frontIsTask() const { return !items.empty() && !items.front().ticket; }

    void scheduleDrainerLocked() {
        if (drainerScheduled || !frontIsTask()) return;
        drainerScheduled = true;
        auto self = shared_from_this();
        pool().submit(Pool::Default, [self] { self->drain(); });
    }

    // Runs the async tasks at the front; called and returning with the lock held.
    void runFrontTasksLocked(std::unique_lock<std::mutex>& lock) {
        running = true;
        while (frontIsTask()) {
            Task task = std::move(items.front().task);
            items.pop_front();
            lock.unlock();
            {
                CurrentSerialScope scope(this);
                try {
                    task();
                } catch (...) {
                    reportUncaught(label.c_str());
                }
            }
            lock.lock();
        }
        running = false;
        cv.notify_all();
    }

    void drain() {
        std::unique_lock<std::mutex> lock(mutex);
        drainerScheduled = false;
        if (running) return; // the running thread schedules again when it ends
        runFrontTasksLocked(lock);
    }
};

SerialQueue::SerialQueue(std::string label) : state_(std::make_shared<State>()) {
    state_->label = std::move(label);
}

SerialQueue::~SerialQueue() = default;

const std::string& SerialQueue::label() const {
    return state_->label;
}

bool SerialQueue::isCurrent() const {
    return tlsCurrentSerial == state_.get();
}

void SerialQueue::async(Task task) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->items.push_back({std::move(task), nullptr});
    if (!state_->running) state_->scheduleDrainerLocked();
}

void SerialQueue::sync(const Task& task) {
    State& s = *state_;
    int ticket = 0;
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        s.items.push_back({nullptr, &ticket});
        for (;;) {
            if (!s.running && s.items.front().ticket == &ticket) {
                s.items.pop_front();
                s.running = true;
                break;
            }
            if (!s.running && s.frontIsTask()) {
                s.runFrontTasksLocked(lock);
                continue;
            }
            s.cv.wait(lock);
        }
    }
    struct Release {
        State& s;
        ~Release() {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.running = false;
            s.scheduleDrainerLocked();
            s.cv.notify_all();
        }
    } release{s};
    CurrentSerialScope scope(&s);
    task();
}

// ---- main queue ------------------------------------------------------------------

namespace {

struct MainState {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Task> tasks;
    std::thread::id mainThread = std::this_thread::get_id();
    std::function<void()> wake;
};

MainState& mainState() {
    static MainState* s = new MainState;
    return *s;
}

} // namespace

void MainQueue::bindToCurrentThread() {
    std::lock_guard<std::mutex> lock(mainState().mutex);
    mainState().mainThread = std::this_thread::get_id();
}

bool MainQueue::isMainThread() {
    std::lock_guard<std::mutex> lock(mainState().mutex);
    return mainState().mainThread == std::this_thread::get_id();
}

void MainQueue::setWakeHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(mainState().mutex);
    mainState().wake = std::move(handler);
}

void MainQueue::async(Task task) {
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(mainState().mutex);
        mainState().tasks.push_back(std::move(task));
        wake = mainState().wake;
    }
    mainState().cv.notify_all();
    if (wake) wake();
}

void MainQueue::sync(const Task& task) {
    if (isMainThread()) {
        task();
        return;
    }
    struct Ticket {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        std::exception_ptr error;
    };
    auto ticket = std::make_shared<Ticket>();
    async([ticket, &task] {
        try {
            task();
        } catch (...) {
            ticket->error = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(ticket->mutex);
        ticket->done = true;
        ticket->cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(ticket->mutex);
    ticket->cv.wait(lock, [&] { return ticket->done; });
    if (ticket->error) std::rethrow_exception(ticket->error);
}

std::size_t MainQueue::drain() {
    std::size_t ran = 0;
    for (;;) {
        Task task;
        {
            std::lock_guard<std::mutex> lock(mainState().mutex);
            if (mainState().tasks.empty()) return ran;
            task = std::move(mainState().tasks.front());
            mainState().tasks.pop_front();
        }
        try {
            task();
        } catch (...) {
            reportUncaught("the main queue");
        }
        ++ran;
    }
}

bool MainQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        drain();
        if (done()) return true;
        std::unique_lock<std::mutex> lock(mainState().mutex);
        if (std::chrono::steady_clock::now() >= deadline) return false;
        mainState().cv.wait_for(lock, std::chrono::milliseconds(5),
                                [] { return !mainState().tasks.empty(); });
    }
}

} // namespace platform
