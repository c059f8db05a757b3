// A pasteboard: data of several types for one item, offered by a writer and
// taken by a reader that asks for the types it understands. The application
// binds the general pasteboard to the system clipboard; tests use it as is.
#pragma once

#include "platform/Value.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class Pasteboard {
public:
    using Provider = std::function<Bytes()>;

    static Pasteboard& general();

    // Empties the pasteboard and offers the item's types; each provider runs
    // only when a reader asks for its type (promised data).
    void declare(const std::map<std::string, Provider>& providers);
    void clear();
    std::vector<std::string> types() const;
    // The first of the given types that the pasteboard holds.
    std::optional<std::string> availableType(const std::vector<std::string>& types) const;
    std::optional<Bytes> dataForType(const std::string& type) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Provider> providers_;
};

} // namespace platform
