// Notifications by name: an observer registers for a name (and optionally one
// sender) and is called on the posting thread, in order of registration.
#pragma once

#include "platform/Value.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

struct Notification {
    std::string name;
    const void* object = nullptr; // the sender; its type is known from the name
    Dictionary userInfo;
};

// Keeps an observation alive; destroying or resetting it removes the observer.
class Observation {
public:
    Observation() = default;
    explicit Observation(std::function<void()> remove) : remove_(std::move(remove)) {}
    Observation(Observation&& o) noexcept : remove_(std::move(o.remove_)) { o.remove_ = nullptr; }
    Observation& operator=(Observation&& o) noexcept {
        if (this != &o) {
            reset();
            remove_ = std::move(o.remove_);
            o.remove_ = nullptr;
        }
        return *this;
    }
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    ~Observation() { reset(); }

    void reset() {
        if (remove_) {
            auto r = std::move(remove_);
            remove_ = nullptr;
            r();
        }
    }
    bool active() const { return static_cast<bool>(remove_); }

private:
    std::function<void()> remove_;
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter();
    static NotificationCenter& defaultCenter();

    // Observes `name` from `object` (null: from any sender).
    [[nodiscard]] Observation addObserver(const std::string& name, const void* object, Handler handler);
    void post(const std::string& name, const void* object, Dictionary userInfo = {});
    void post(const Notification& notification);

    std::size_t observerCount(const std::string& name) const;

private:
    struct Entry {
        std::size_t id;
        std::string name;
        const void* object;
        std::shared_ptr<Handler> handler;
    };
    struct Shared {
        std::mutex mutex;
        std::vector<Entry> entries;
        std::size_t nextId = 1;
    };
    std::shared_ptr<Shared> shared_;
};

} // namespace platform
