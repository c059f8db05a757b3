// Little-endian byte helpers of the phase-identification database file:
// appending integers, singles and texts to a growing buffer, and reading them
// back at a pointer. Stateless; any thread.
#pragma once

#include "platform/Value.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::dbbytes {

inline void appendUInt8(std::uint8_t v, platform::Bytes& data) { data.push_back(v); }
inline void appendUInt16(std::uint16_t v, platform::Bytes& data) {
    data.push_back(static_cast<std::uint8_t>(v));
    data.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void appendUInt32(std::uint32_t v, platform::Bytes& data) {
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void appendFloat(double v, platform::Bytes& data) {
    appendUInt32(std::bit_cast<std::uint32_t>(static_cast<float>(v)), data);
}
// Resized and copied rather than inserted: at -O2, GCC 12 takes a vector range
// insert after a few single pushes for an overflow of the destination.
inline void appendString(std::string_view text, platform::Bytes& data) {
    if (text.empty()) return;
    const std::size_t end = data.size();
    data.resize(end + text.size());
    std::memcpy(data.data() + end, text.data(), text.size());
}

inline std::uint16_t shortFromBytes(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t intFromBytes(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline double floatFromBytes(const std::uint8_t* p) { return std::bit_cast<float>(intFromBytes(p)); }
// The four bytes as a four-character code, the first byte most significant.
inline std::uint32_t tagFromBytes(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}
constexpr std::uint32_t fourCharCode(const char (&s)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3]));
}

// The text of the bytes up to the first zero byte; none for a null pointer, no
// bytes, an empty text or bytes that are not UTF-8.
std::optional<std::string> stringFromBytes(const std::uint8_t* bytes, std::size_t length);

} // namespace velmora::dbbytes
