// The four-character key of a chunk and the little-endian byte order of the
// chunk container, shared by its reader and its writer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace velmora {

// A chunk key: four bytes, compared exactly. Made from a literal of four
// characters, checked when compiling.
class ChunkKey {
public:
    consteval ChunkKey(const char (&text)[5]) : value_(pack(text)) {
        if (text[4] != '\0') throw "a chunk key has four characters";
    }
    // From four bytes of a file (any bytes).
    static ChunkKey fromBytes(const std::uint8_t* bytes) {
        std::uint32_t v = 0;
        std::memcpy(&v, bytes, 4);
        return ChunkKey(v);
    }
    std::uint32_t value() const { return value_; }
    // The key's four bytes in the order they are stored.
    void bytes(std::uint8_t out[4]) const { std::memcpy(out, &value_, 4); }
    std::string text() const { return std::string(reinterpret_cast<const char*>(&value_), 4); }
    bool operator==(const ChunkKey&) const = default;

private:
    explicit ChunkKey(std::uint32_t v) : value_(v) {}
    static constexpr std::uint32_t pack(const char (&t)[5]) {
        // Memory order of the four characters on a little-endian machine; the
        // reader packs file bytes with memcpy, so both agree on any machine
        // only when this matches the native order.
        if constexpr (std::endian::native == std::endian::little)
            return std::uint32_t(std::uint8_t(t[0])) | std::uint32_t(std::uint8_t(t[1])) << 8 |
                   std::uint32_t(std::uint8_t(t[2])) << 16 | std::uint32_t(std::uint8_t(t[3])) << 24;
        else
            return std::uint32_t(std::uint8_t(t[3])) | std::uint32_t(std::uint8_t(t[2])) << 8 |
                   std::uint32_t(std::uint8_t(t[1])) << 16 | std::uint32_t(std::uint8_t(t[0])) << 24;
    }
    std::uint32_t value_;
};

struct ChunkKeyHash {
    std::size_t operator()(ChunkKey k) const { return k.value(); }
};

// Numbers as the container stores them: little-endian whatever the machine.
template <class T>
inline T loadLittleEndian(const std::uint8_t* p) {
    static_assert(std::is_trivially_copyable_v<T>);
    T v;
    if constexpr (std::endian::native == std::endian::little || sizeof(T) == 1) {
        std::memcpy(&v, p, sizeof(T));
    } else {
        std::uint8_t r[sizeof(T)];
        for (std::size_t i = 0; i < sizeof(T); ++i) r[i] = p[sizeof(T) - 1 - i];
        std::memcpy(&v, r, sizeof(T));
    }
    return v;
}

template <class T>
inline void storeLittleEndian(std::uint8_t* p, T v) {
    static_assert(std::is_trivially_copyable_v<T>);
    if constexpr (std::endian::native == std::endian::little || sizeof(T) == 1) {
        std::memcpy(p, &v, sizeof(T));
    } else {
        std::uint8_t r[sizeof(T)];
        std::memcpy(r, &v, sizeof(T));
        for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = r[sizeof(T) - 1 - i];
    }
}

// Size of a chunk header: the key and the 32-bit payload length.
inline constexpr std::size_t kChunkHeaderSize = 8;
// The largest payload a 32-bit length can state.
inline constexpr std::uint64_t kMaxChunkPayload = 0xFFFFFFFFu;

} // namespace velmora
