#include "platform/PropertyObserver.h"

#include <algorithm>

namespace platform {

PropertyObservable::PropertyObservable() : shared_(std::make_shared<Registry>()) {}

PropertyObservable::PropertyObservable(const PropertyObservable&) : shared_(std::make_shared<Registry>()) {}

PropertyObservable& PropertyObservable::operator=(const PropertyObservable&) {
    return *this;
}

Observation PropertyObservable::addPropertyObserver(std::vector<std::string> keys, const void* context,
                                                    Handler handler, bool wantPrior) {
    return Registry::add(
        shared_, {0, std::move(keys), context, wantPrior, std::make_shared<Handler>(std::move(handler))});
}

std::size_t PropertyObservable::propertyObserverCount() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->entries.size();
}

void PropertyObservable::announce(const std::string& key, ChangeKind kind, bool prior,
                                  const std::vector<std::size_t>& indexes) const {
    std::vector<std::pair<std::shared_ptr<Handler>, const void*>> targets;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        for (const Entry& e : shared_->entries) {
            if (prior && !e.wantPrior) continue;
            if (!e.keys.empty() && std::find(e.keys.begin(), e.keys.end(), key) == e.keys.end()) continue;
            targets.emplace_back(e.handler, e.context);
        }
    }
    for (auto& [handler, context] : targets) {
        PropertyChange change{key, kind, prior, indexes, context};
        (*handler)(change);
    }
}

} // namespace platform
