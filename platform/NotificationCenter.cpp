/*
 * Delivers a posted notification, synchronously on the posting thread, to the observers whose name
 * and sender match. Observers live in a registry shared with weak references in the observation
 * handles, so a handle may outlast the center. A post collects its targets under the lock and
 * calls them without it, which lets handlers add, remove or post again.
 */
#include "platform/NotificationCenter.h"

#include <algorithm>

namespace platform {

NotificationCenter::NotificationCenter() : shared_(std::make_shared<Registry>()) {}

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never deleted, so code running during static destruction can still use it.
    static NotificationCenter* c = new NotificationCenter;
    return *c;
}

Observation NotificationCenter::addObserver(const std::string& name, const void* object, Handler handler) {
    // The id 0 is a placeholder; Registry::add assigns the real one under its lock.
    return Registry::add(shared_, {0, name, object, std::make_shared<Handler>(std::move(handler))});
}

void NotificationCenter::post(const std::string& name, const void* object, Dictionary userInfo) {
    post(Notification{name, object, std::move(userInfo)});
}

void NotificationCenter::post(const Notification& notification) {
    // The shared pointers keep a handler alive even if it removes its own observation while
    // running. Observers added during the post wait for the next one.
    std::vector<std::pair<std::size_t, std::shared_ptr<Handler>>> targets;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        for (const Entry& e : shared_->entries)
            if (e.name == notification.name && (!e.object || e.object == notification.object))
                targets.emplace_back(e.id, e.handler);
    }
    for (auto& [id, handler] : targets) {
        // An observer removed by an earlier handler of this post is not called.
        if (shared_->contains(id)) (*handler)(notification);
    }
}

std::size_t NotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return static_cast<std::size_t>(std::count_if(shared_->entries.begin(), shared_->entries.end(),
                                                  [&](const Entry& e) { return e.name == name; }));
}

} // namespace platform
