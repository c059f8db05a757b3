// The observers of one notifier: entries with an id, added and removed under a
// lock; the observation handed back removes its entry when it ends, also
// after the notifier is gone.
#pragma once

#include "platform/Observation.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

template <class Entry> // Entry has a field `std::size_t id`
struct ObserverRegistry {
    std::mutex mutex;
    std::vector<Entry> entries;
    std::size_t nextId = 1;

    static Observation add(const std::shared_ptr<ObserverRegistry>& self, Entry entry) {
        std::size_t id;
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            id = entry.id = self->nextId++;
            self->entries.push_back(std::move(entry));
        }
        return Observation(std::weak_ptr<void>(self), id, [](void* owner, std::size_t removed) {
            auto* registry = static_cast<ObserverRegistry*>(owner);
            std::lock_guard<std::mutex> lock(registry->mutex);
            std::erase_if(registry->entries, [removed](const Entry& e) { return e.id == removed; });
        });
    }

    bool contains(std::size_t id) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::any_of(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; });
    }
};

} // namespace platform
