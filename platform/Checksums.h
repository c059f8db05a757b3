// MD5 (RFC 1321) and CRC-32 (ISO 3309, as PNG and zlib use it). Neither is
// for security: MD5 names files in the desktop's thumbnail cache, and the CRC
// checks the chunks of PNG files.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

using Md5Digest = std::array<std::uint8_t, 16>;

Md5Digest md5(std::span<const std::uint8_t> bytes);
// The digest of the text's bytes as 32 lower-case hexadecimal digits.
std::string md5Hex(std::string_view text);

// The CRC-32 of the bytes (reflected polynomial 0xEDB88320, initial and
// final value inverted); crc32 of "123456789" is 0xCBF43926. Pass an earlier
// result as `crc` to continue over further bytes.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

} // namespace platform
