// The headless application that every fuzz target runs in: in-memory
// defaults, a recording message backend, console lines dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::fuzz {

// Once per process.
void setUpFuzzEnvironment();
// Runs what is queued on the main queue and forgets recorded messages, so
// that a long run does not grow.
void clearMessages();

inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace velmora::fuzz
