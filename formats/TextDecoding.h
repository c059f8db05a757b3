// Text of files from outside: decoding bytes (UTF-8, Latin-1 as fallback) and
// cutting the text into lines and words.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The bytes as UTF-8 text: valid UTF-8 as it is (a leading byte-order mark
// dropped), anything else read as Latin-1. None for bytes that are no text at
// all (a NUL byte) and for no bytes.
std::optional<std::string> decodeTextBytes(std::span<const std::uint8_t> bytes);

// The lines of a text cut at every CR and every LF, each counting as a
// separator, so CR LF gives an empty line between two lines. A text that ends
// in a line break gives no last empty line.
std::vector<std::string_view> linesSeparatedByCRorLF(std::string_view text);

// The pieces between spaces and tabs, empty pieces left out.
std::vector<std::string_view> wordsSeparatedByBlanks(std::string_view text);

// The text without the characters at or below the blank at either end.
std::string_view trimmedOfControlAndBlanks(std::string_view text);

} // namespace velmora
