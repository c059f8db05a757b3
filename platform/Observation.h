// An observation kept alive by its handle: destroying or resetting the
// handle ends it.
#pragma once

#include <functional>

namespace platform {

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

} // namespace platform
