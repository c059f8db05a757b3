// Observation of an object's properties: the object announces each change of
// a key (before and after, and for lists which indexes were inserted, removed
// or replaced); observers registered with a context of their own receive them.
#pragma once

#include "platform/Observation.h"
#include "platform/ObserverRegistry.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// A property `name` of type Type with the getter name() and a setter that
// announces the change; the class has a field name##_ and a setProperty.
#define VL_OBSERVED_PROPERTY(Type, name, Setter)                                                             \
    Type name() const {                                                                                      \
        return name##_;                                                                                      \
    }                                                                                                        \
    void Setter(Type value) {                                                                                \
        setProperty(name##_, value, #name);                                                                  \
    }

namespace platform {

enum class ChangeKind { Setting, Insertion, Removal, Replacement };

struct PropertyChange {
    std::string key;
    ChangeKind kind = ChangeKind::Setting;
    bool prior = false;               // true for the announcement before the change
    std::vector<std::size_t> indexes; // list changes: the indexes concerned
    const void* context = nullptr;    // the observer's own context
};

// Mixed into observable model objects.
class PropertyObservable {
public:
    using Handler = std::function<void(const PropertyChange&)>;

    PropertyObservable();
    PropertyObservable(const PropertyObservable&);            // observers are not copied
    PropertyObservable& operator=(const PropertyObservable&); // observers are kept
    virtual ~PropertyObservable() = default;

    // Observes `keys` (empty: all keys); `wantPrior` also delivers the announcements before changes.
    [[nodiscard]] Observation addPropertyObserver(std::vector<std::string> keys, const void* context,
                                                  Handler handler, bool wantPrior = false);
    std::size_t propertyObserverCount() const;

protected:
    // Assigns the field between the announcements of its key.
    template <class T>
    void setProperty(T& field, const T& value, const char* key) {
        willChangeValueForKey(key);
        field = value;
        didChangeValueForKey(key);
    }
    // An object that no one has observed announces nothing: the check is made here, without a call.
    void willChangeValueForKey(std::string_view key) const {
        if (observed()) announce(key, ChangeKind::Setting, true, {});
    }
    void didChangeValueForKey(std::string_view key) const {
        if (observed()) announce(key, ChangeKind::Setting, false, {});
    }
    void willChange(std::string_view key, ChangeKind kind, const std::vector<std::size_t>& indexes) const {
        if (observed()) announce(key, kind, true, indexes);
    }
    void didChange(std::string_view key, ChangeKind kind, const std::vector<std::size_t>& indexes) const {
        if (observed()) announce(key, kind, false, indexes);
    }

private:
    bool observed() const { return registry_.load(std::memory_order_acquire) != nullptr; }
    void announce(std::string_view key, ChangeKind kind, bool prior, const std::vector<std::size_t>& indexes) const;

    struct Observer {
        std::vector<std::string> keys;
        const void* context;
        bool wantPrior;
        Handler handler;
    };
    struct Entry {
        std::size_t id;
        std::shared_ptr<const Observer> observer;
    };
    using Registry = ObserverRegistry<Entry>;
    // Most model objects are never observed: the registry is made with the
    // first observer, and announcing to an object without one costs a load.
    Registry& registry();
    std::shared_ptr<Registry> shared_; // written once, before `registry_` is
    std::atomic<Registry*> registry_{nullptr};
};

} // namespace platform
