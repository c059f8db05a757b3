// The text chunks (tEXt) of a PNG file, read without decoding the picture.
// The file must be whole and sound: the PNG signature, IHDR first (13
// bytes), chunk lengths within the data and at most 2^31 − 1, chunk types of
// four ASCII letters, every chunk's CRC right, IEND (empty) last with
// nothing after it, and each tEXt a keyword of 1 to 79 bytes, a zero byte and
// a text without zero bytes. Anything else, or more than `maxBytes`, answers
// nothing. Keyword and text are Latin-1 bytes as stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

struct PngText {
    std::string keyword;
    std::string text;
    bool operator==(const PngText&) const = default;
};

inline constexpr std::size_t kMaxPngTextFileBytes = 16u << 20;

std::optional<std::vector<PngText>> pngTextChunks(std::span<const std::uint8_t> png,
                                                  std::size_t maxBytes = kMaxPngTextFileBytes);

} // namespace platform
