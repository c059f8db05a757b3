// UTF-8: decoding and encoding one character at a time and checking whole texts. Overlong
// forms, surrogates and values above U+10FFFF count as malformed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The character that starts at i, with i moved past it; nothing for a
// malformed sequence, with i moved on by one byte.
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& i);

bool isValidUtf8(std::string_view text);

// Appends the character in UTF-8 (one to four bytes).
void appendUtf8(std::string& out, char32_t c);

} // namespace platform
