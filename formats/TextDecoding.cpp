/*
 * Turns raw file bytes into UTF-8 text and cuts text into pieces. The cutting functions return
 * views into the caller's text and copy nothing, so that text must outlive their results.
 */
#include "formats/TextDecoding.h"

#include "platform/Utf8.h"

#include <algorithm>
#include <cstring>

namespace velmora {

std::optional<std::string> decodeTextBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return std::nullopt;
    // NUL is valid UTF-8, so it has to be ruled out before the validity check.
    if (std::memchr(bytes.data(), 0, bytes.size())) return std::nullopt;
    std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (platform::isValidUtf8(raw)) {
        if (raw.starts_with("\xEF\xBB\xBF")) raw.remove_prefix(3);
        return std::string(raw);
    }
    std::string out;
    // The extra quarter is only a guess to save reallocations; the string still grows when more
    // bytes need two.
    out.reserve(bytes.size() + bytes.size() / 4);
    for (std::uint8_t b : bytes) {
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            // Latin-1 codes equal the Unicode code points, so two bytes suffice: 0xE9 becomes 0xC3
            // 0xA9.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

std::vector<std::string_view> linesSeparatedByCRorLF(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::vector<std::string_view> wordsSeparatedByBlanks(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        // Blanks at the end leave i equal to start, and no empty word is added.
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

std::string_view trimmedOfControlAndBlanks(std::string_view text) {
    // Without the cast, bytes from 0x80 up could be negative and be trimmed as blanks.
    auto isSpace = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

} // namespace velmora
