// An observation kept alive by its handle: destroying or resetting the
// handle ends it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace platform {

// Keeps an observation alive; destroying or resetting it removes the observer.
class Observation {
public:
    // Removes entry `id` from the registry `owner` points to.
    using Remover = void (*)(void* owner, std::size_t id);

    Observation() = default;
    explicit Observation(std::function<void()> remove) : remove_(std::move(remove)) {}
    // An entry of a registry that may go first: removed only while `owner` lives.
    Observation(std::weak_ptr<void> owner, std::size_t id, Remover remover)
        : owner_(std::move(owner)), id_(id), remover_(remover) {}
    Observation(Observation&& o) noexcept { take(o); }
    Observation& operator=(Observation&& o) noexcept {
        if (this != &o) {
            reset();
            take(o);
        }
        return *this;
    }
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    ~Observation() { reset(); }

    void reset() {
        if (remover_) {
            const Remover r = remover_;
            remover_ = nullptr;
            if (const std::shared_ptr<void> owner = owner_.lock()) r(owner.get(), id_);
            owner_.reset();
        }
        if (remove_) {
            auto r = std::move(remove_);
            remove_ = nullptr;
            r();
        }
    }
    bool active() const { return remover_ != nullptr || static_cast<bool>(remove_); }

private:
    void take(Observation& o) noexcept {
        remove_ = std::move(o.remove_);
        o.remove_ = nullptr;
        owner_ = std::move(o.owner_);
        id_ = o.id_;
        remover_ = o.remover_;
        o.remover_ = nullptr;
    }

    std::function<void()> remove_;
    std::weak_ptr<void> owner_;
    std::size_t id_ = 0;
    Remover remover_ = nullptr;
};

} // namespace platform
