/*
 * Delivers property changes to the observers of one object, creating the registry when the first
 * observer arrives. An announcement picks the matching observers under the registry's lock and
 * calls them after releasing it, on the announcing thread and in order of registration.
 */
#include "platform/PropertyObserver.h"

#include <algorithm>

namespace platform {

PropertyObservable::PropertyObservable() = default;

// A copy starts with no registry, so observers of the source hear nothing from it.
PropertyObservable::PropertyObservable(const PropertyObservable&) {}

PropertyObservable& PropertyObservable::operator=(const PropertyObservable&) {
    return *this;
}

Observation PropertyObservable::addPropertyObserver(std::vector<std::string> keys, const void* context,
                                                    Handler handler, bool wantPrior) {
    // Must come first: shared_ is null until the registry has been made.
    registry();
    return Registry::add(shared_, {0, std::make_shared<const Observer>(
                                          Observer{std::move(keys), context, wantPrior, std::move(handler)})});
}

PropertyObservable::Registry& PropertyObservable::registry() {
    if (Registry* made = registry_.load(std::memory_order_acquire)) return *made;
    // Made once per observed object; one lock for all objects is enough.
    static std::mutex making;
    std::lock_guard<std::mutex> lock(making);
    // Another thread may have made the registry while this one waited for the lock; making a
    // second would lose its observers.
    if (Registry* made = registry_.load(std::memory_order_relaxed)) return *made;
    shared_ = std::make_shared<Registry>();
    // Release pairs with the acquire loads, so a thread that sees the pointer also sees the
    // finished registry.
    registry_.store(shared_.get(), std::memory_order_release);
    return *shared_;
}

std::size_t PropertyObservable::propertyObserverCount() const {
    Registry* registry = registry_.load(std::memory_order_acquire);
    if (!registry) return 0;
    std::lock_guard<std::mutex> lock(registry->mutex);
    return registry->entries.size();
}

void PropertyObservable::announce(std::string_view key, ChangeKind kind, bool prior,
                                  const std::vector<std::size_t>& indexes) const {
    Registry* registry = registry_.load(std::memory_order_acquire);
    if (!registry) return;
    // Shared ownership keeps each observer and its handler alive through the calls, even if a
    // handler ends its own observation.
    std::vector<std::shared_ptr<const Observer>> targets;
    {
        std::lock_guard<std::mutex> lock(registry->mutex);
        for (const Entry& e : registry->entries) {
            const Observer& o = *e.observer;
            // Only the announcement before a change is optional; the one after it goes to each
            // observer whose keys match.
            if (prior && !o.wantPrior) continue;
            if (!o.keys.empty() && std::find(o.keys.begin(), o.keys.end(), key) == o.keys.end()) continue;
            targets.push_back(e.observer);
        }
    }
    if (targets.empty()) return;
    const std::string keyText(key);
    for (const auto& o : targets) {
        PropertyChange change{keyText, kind, prior, indexes, o->context};
        o->handler(change);
    }
}

} // namespace platform
