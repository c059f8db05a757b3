// What a drop on the pattern list and the reflexions pane's search field
// read: the archive of dragged patterns (any program may offer it) and the
// Miller indices typed as text.
#include "FuzzEnvironment.h"

#include "document/PatternDragArchive.h"
#include "document/ReflexionTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::fuzz::setUpFuzzEnvironment();
    if (size == 0 || size > 65536) return 0;
    // The first byte chooses the reader; the rest is its input.
    const platform::Bytes bytes(data + 1, data + size);
    if (data[0] % 2 == 0) {
        if (auto patterns = velmora::patternsFromDragData(bytes))
            for (const VLPattern::Ptr& p : *patterns)
                for (const VLPattern::Ptr& child : p->children())
                    if (!child || child->isContainer()) __builtin_trap();
    } else {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const velmora::MillerIndexText read = velmora::readMillerIndices(text);
        if (read.kind == velmora::MillerIndexText::Kind::Indices && text.empty()) __builtin_trap();
    }
    velmora::fuzz::clearMessages();
    return 0;
}
