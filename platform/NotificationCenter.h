// Notifications by name: an observer registers for a name (and optionally one
// sender) and is called on the posting thread, in order of registration.
#pragma once

#include "platform/Observation.h"
#include "platform/ObserverRegistry.h"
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
    using Registry = ObserverRegistry<Entry>;
    std::shared_ptr<Registry> shared_;
};

} // namespace platform
