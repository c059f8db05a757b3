// The text chunks (tEXt, and zTXt and iTXt inflated) of a PNG file, read
// without decoding the picture.
// The file must be whole and sound: the PNG signature, IHDR first (13
// bytes), chunk lengths within the data and at most 2^31 − 1, chunk types of
// four ASCII letters, every chunk's CRC right, IEND (empty) last with
// nothing after it, and each tEXt a keyword of 1 to 79 bytes, a zero byte and
// a text without zero bytes; a compressed text inflates whole to at most
// kMaxPngTextBytes. Anything else, or more than `maxBytes`, answers nothing.
// Keyword and text are the bytes stored (Latin-1, or UTF-8 in iTXt).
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
inline constexpr std::size_t kMaxPngTextBytes = 64u << 10;

std::optional<std::vector<PngText>> pngTextChunks(std::span<const std::uint8_t> png,
                                                  std::size_t maxBytes = kMaxPngTextFileBytes);

} // namespace platform
