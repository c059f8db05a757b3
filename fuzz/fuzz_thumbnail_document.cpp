// What the thumbnailer reads of a document (its preview picture, within caps)
// over any bytes, and the thumbnail's layout for the picture's stated size (a
// PNG's header) at a size taken from the input. The layout must lie inside
// the requested size with the picture inside the layout.
#include "desktop/DocumentPreview.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace {

std::uint32_t bigEndian(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void checkLayout(std::uint32_t pictureWidth, std::uint32_t pictureHeight, int size) {
    using velmora::desktop::thumbnailLayout;
    const int w = static_cast<int>(std::min<std::uint32_t>(pictureWidth, std::numeric_limits<int>::max()));
    const int h = static_cast<int>(std::min<std::uint32_t>(pictureHeight, std::numeric_limits<int>::max()));
    const std::optional<velmora::desktop::ThumbnailLayout> l = thumbnailLayout(w, h, size, size);
    if (!l) return;
    if (l->width < 1 || l->height < 1 || l->width > size || l->height > size) __builtin_trap();
    if (l->pictureWidth < 1 || l->pictureHeight < 1 || l->x < 0 || l->y < 0) __builtin_trap();
    if (l->x + l->pictureWidth > l->width || l->y + l->pictureHeight > l->height) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora::desktop;
    const DocumentPreview read = readDocumentPreview(MemorySource(data, size));
    const int thumbnailSize = size > 0 ? 1 + (data[size - 1] | (size > 1 ? data[size - 2] << 8 : 0)) % 4096 : 128;
    if (read.ok() && read.picture) {
        if (pictureFormat(*read.picture).empty()) __builtin_trap();
        if (pictureFormat(*read.picture) == "png" && read.picture->size() >= 24)
            checkLayout(bigEndian(read.picture->data() + 16), bigEndian(read.picture->data() + 20), thumbnailSize);
    }
    if (size >= 8) checkLayout(bigEndian(data), bigEndian(data + 4), thumbnailSize);
    return 0;
}
