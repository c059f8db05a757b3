// What the preview program reads of a document (the picture and notes of the
// chunk container, within caps) over any bytes, then the notes' line. Nothing
// may read outside the input; a document read whole has a picture of a known
// format, and a line with no line feed.
#include "desktop/DocumentPreview.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora::desktop;
    const MemorySource source(data, size);
    PreviewLimits small;
    small.maxPictureBytes = 512;
    small.maxNotesBytes = 512;
    small.maxChunks = 64;
    for (const PreviewLimits& limits : {PreviewLimits{}, small}) {
        const DocumentPreview read = readDocumentPreview(source, limits);
        if (!read.ok()) {
            if (read.picture || read.notes || read.message.empty()) __builtin_trap();
            continue;
        }
        if (read.picture && (pictureFormat(*read.picture).empty() || read.picture->size() > limits.maxPictureBytes))
            __builtin_trap();
        if (read.notes) {
            const std::optional<std::string> line = notesLine(*read.notes);
            if (line.has_value() == read.notes->empty()) __builtin_trap();
            if (line && line->find('\n') != std::string::npos) __builtin_trap();
        }
    }
    return 0;
}
