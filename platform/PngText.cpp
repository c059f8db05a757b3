#include "platform/PngText.h"

#include "platform/Checksums.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

bool isLetter(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

std::optional<std::vector<PngText>> pngTextChunks(std::span<const std::uint8_t> png, std::size_t maxBytes) {
    if (png.size() > maxBytes || png.size() < sizeof kSignature ||
        std::memcmp(png.data(), kSignature, sizeof kSignature) != 0)
        return std::nullopt;
    std::vector<PngText> texts;
    std::size_t p = sizeof kSignature;
    bool first = true;
    while (true) {
        // Length, type, data, CRC: 12 bytes besides the data.
        if (png.size() - p < 12) return std::nullopt;
        const std::uint8_t* head = png.data() + p;
        const std::uint32_t length = bigEndian32(head);
        if (length > 0x7FFFFFFFu || length > png.size() - p - 12) return std::nullopt;
        const std::uint8_t* type = head + 4;
        if (!std::all_of(type, type + 4, isLetter)) return std::nullopt;
        const std::uint8_t* data = type + 4;
        if (crc32({type, 4 + static_cast<std::size_t>(length)}) != bigEndian32(data + length))
            return std::nullopt;
        p += 12 + static_cast<std::size_t>(length);
        const std::string_view name(reinterpret_cast<const char*>(type), 4);
        if (first && (name != "IHDR" || length != 13)) return std::nullopt;
        first = false;
        if (name == "IEND") {
            if (length != 0 || p != png.size()) return std::nullopt;
            return texts;
        }
        if (name == "tEXt") {
            const std::uint8_t* end = data + length;
            const std::uint8_t* zero = std::find(data, end, 0);
            const std::size_t keywordLength = static_cast<std::size_t>(zero - data);
            if (zero == end || keywordLength < 1 || keywordLength > 79 || std::find(zero + 1, end, 0) != end)
                return std::nullopt;
            texts.push_back({std::string(reinterpret_cast<const char*>(data), keywordLength),
                             std::string(zero + 1, end)});
        }
    }
}

} // namespace platform
