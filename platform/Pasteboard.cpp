/*
 * Holds a map from type name to provider function, and produces data only when a reader asks for a
 * type. One mutex guards the map but is not held while a provider runs.
 */
#include "platform/Pasteboard.h"

namespace platform {

Pasteboard& Pasteboard::general() {
    static Pasteboard* p = new Pasteboard;
    return *p;
}

void Pasteboard::declare(const std::map<std::string, Provider>& providers) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces the whole map, so types from an earlier declaration do not linger.
    providers_ = providers;
}

void Pasteboard::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    providers_.clear();
}

std::vector<std::string> Pasteboard::types() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& kv : providers_) out.push_back(kv.first);
    return out;
}

std::optional<std::string> Pasteboard::availableType(const std::vector<std::string>& types) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The caller's order decides, not the map's: list the preferred type first.
    for (const std::string& t : types)
        if (providers_.count(t)) return t;
    return std::nullopt;
}

std::optional<Bytes> Pasteboard::dataForType(const std::string& type) const {
    Provider provider;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = providers_.find(type);
        if (it == providers_.end() || !it->second) return std::nullopt;
        provider = it->second;
    }
    // Run from a copy without the lock, so a slow provider blocks no one and may itself use the
    // pasteboard.
    return provider();
}

} // namespace platform
