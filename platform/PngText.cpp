/*
 * Walks the chunks of a PNG from the signature to IEND, checking each one's length, type and CRC
 * before looking inside it, and collects the keyword and text of the textual ones in file order.
 * Compressed texts are inflated into a bounded buffer. The first violation abandons the whole
 * result, so texts already collected are not returned.
 */
#include "platform/PngText.h"

#include "platform/Checksums.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// The bytes are widened before shifting: a first byte of 0x80 or more, shifted by 24 as a promoted
// int, would not fit. Bytes 0, 0, 1, 2 give 258.
std::uint32_t bigEndian32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

bool isLetter(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A zlib stream inflated whole into at most kMaxPngTextBytes bytes; nothing
// for a damaged, cut or longer stream, or one with bytes after its end.
std::optional<std::string> inflated(const std::uint8_t* data, std::size_t size) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    // One byte more than the limit, so that a text of 65537 bytes shows itself as too long instead
    // of looking like one that just fits.
    std::string out(kMaxPngTextBytes + 1, '\0');
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // All input and all output space are offered at once, so a single call must reach the end of
    // the stream; a cut stream or a full buffer gives another status.
    const int status = inflate(&z, Z_FINISH);
    const std::size_t produced = out.size() - z.avail_out;
    const bool whole = status == Z_STREAM_END && z.avail_in == 0 && produced <= kMaxPngTextBytes;
    // Needed on success and failure alike to release zlib's state, so it comes before the result
    // is judged.
    inflateEnd(&z);
    if (!whole) return std::nullopt;
    out.resize(produced);
    return out;
}

// The keyword at the start of a text chunk: 1 to 79 bytes before a zero byte.
std::optional<std::size_t> keywordLength(const std::uint8_t* data, const std::uint8_t* end) {
    const std::uint8_t* zero = std::find(data, end, 0);
    const std::size_t length = static_cast<std::size_t>(zero - data);
    if (zero == end || length < 1 || length > 79) return std::nullopt;
    return length;
}

} // namespace

std::optional<std::vector<PngText>> pngTextChunks(std::span<const std::uint8_t> png, std::size_t maxBytes) {
    if (png.size() > maxBytes || png.size() < sizeof kSignature ||
        std::memcmp(png.data(), kSignature, sizeof kSignature) != 0)
        return std::nullopt;
    std::vector<PngText> texts;
    // Offset of the next chunk, never beyond png.size(), which keeps the subtractions below from
    // wrapping. Each pass moves it by at least 12, so the loop ends.
    std::size_t p = sizeof kSignature;
    bool first = true;
    while (true) {
        // Length, type, data, CRC: 12 bytes besides the data.
        if (png.size() - p < 12) return std::nullopt;
        const std::uint8_t* head = png.data() + p;
        const std::uint32_t length = bigEndian32(head);
        // Compares with what remains rather than adding to the length, which could overflow. With
        // 50 bytes left, a chunk may hold at most 38 bytes of data.
        if (length > 0x7FFFFFFFu || length > png.size() - p - 12) return std::nullopt;
        const std::uint8_t* type = head + 4;
        if (!std::all_of(type, type + 4, isLetter)) return std::nullopt;
        const std::uint8_t* data = type + 4;
        // The CRC covers type and data but not the length field; the stored value follows the
        // data.
        if (crc32({type, 4 + static_cast<std::size_t>(length)}) != bigEndian32(data + length))
            return std::nullopt;
        p += 12 + static_cast<std::size_t>(length);
        const std::string_view name(reinterpret_cast<const char*>(type), 4);
        if (first && (name != "IHDR" || length != 13)) return std::nullopt;
        first = false;
        if (name == "IEND") {
            // Since p already points past this chunk, equality with the size means nothing follows
            // IEND.
            if (length != 0 || p != png.size()) return std::nullopt;
            return texts;
        }
        const std::uint8_t* end = data + length;
        if (name == "tEXt") {
            const auto keyword = keywordLength(data, end);
            if (!keyword) return std::nullopt;
            const std::uint8_t* text = data + *keyword + 1;
            // The keyword's own zero byte has been passed, so another one would be inside the
            // text.
            if (std::find(text, end, 0) != end) return std::nullopt;
            texts.push_back({std::string(reinterpret_cast<const char*>(data), *keyword), std::string(text, end)});
        } else if (name == "zTXt") {
            // Keyword, zero, compression method 0, the text deflated.
            const auto keyword = keywordLength(data, end);
            if (!keyword) return std::nullopt;
            const std::uint8_t* method = data + *keyword + 1;
            if (method == end || *method != 0) return std::nullopt;
            auto text = inflated(method + 1, static_cast<std::size_t>(end - method - 1));
            if (!text || text->find('\0') != std::string::npos) return std::nullopt;
            texts.push_back({std::string(reinterpret_cast<const char*>(data), *keyword), std::move(*text)});
        } else if (name == "iTXt") {
            // Keyword, zero, compression flag and method, language tag, zero,
            // translated keyword, zero, the UTF-8 text (deflated when flagged).
            const auto keyword = keywordLength(data, end);
            if (!keyword) return std::nullopt;
            const std::uint8_t* flags = data + *keyword + 1;
            // The size test comes first, so both flag bytes exist before they are read. The method
            // must be 0 even when the text is not compressed.
            if (end - flags < 2 || flags[0] > 1 || flags[1] != 0) return std::nullopt;
            // Either field may be empty: the search then finds its zero byte at once. A missing
            // zero byte rejects the file.
            const std::uint8_t* language = std::find(flags + 2, end, 0);
            if (language == end) return std::nullopt;
            const std::uint8_t* translated = std::find(language + 1, end, 0);
            if (translated == end) return std::nullopt;
            const std::uint8_t* body = translated + 1;
            std::optional<std::string> text;
            if (flags[0] == 1)
                text = inflated(body, static_cast<std::size_t>(end - body));
            else
                text = std::string(body, end);
            if (!text || text->find('\0') != std::string::npos) return std::nullopt;
            texts.push_back({std::string(reinterpret_cast<const char*>(data), *keyword), std::move(*text)});
        }
    }
}

} // namespace platform
