// The text chunks of a PNG file, as the thumbnail cache's pictures are read:
// the bytes as they come, then again with every chunk's CRC put right so
// that the chunk walk and the text checks behind the CRC are reached.
#include "FuzzEnvironment.h"

#include "platform/Checksums.h"
#include "platform/PngText.h"

#include <cstdlib>
#include <vector>

namespace {

void check(std::span<const std::uint8_t> bytes) {
    const auto texts = platform::pngTextChunks(bytes);
    if (!texts) return;
    for (const platform::PngText& t : *texts) {
        if (t.keyword.empty() || t.keyword.size() > 79) std::abort();
        if (t.keyword.find('\0') != std::string::npos || t.text.find('\0') != std::string::npos) std::abort();
        if (t.keyword.size() + t.text.size() + 1 > bytes.size()) std::abort();
    }
}

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::fuzz::setUpFuzzEnvironment();
    check({data, size});
    std::vector<std::uint8_t> repaired(data, data + size);
    std::size_t p = 8;
    while (repaired.size() >= 12 && p <= repaired.size() - 12) {
        const std::size_t length = bigEndian32(repaired.data() + p);
        if (length > repaired.size() - p - 12) break;
        const std::uint32_t crc = platform::crc32({repaired.data() + p + 4, 4 + length});
        for (int i = 0; i < 4; ++i)
            repaired[p + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        p += 12 + length;
    }
    check(repaired);
    velmora::fuzz::clearMessages();
    return 0;
}
