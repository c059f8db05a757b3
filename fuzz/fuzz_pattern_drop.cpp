// What drops on the pattern list and the graph read, and the reflexions pane's
// search field: the archive of dragged patterns (any program may offer it,
// read with the pattern classes only) and the Miller indices typed as text.
#include "FuzzEnvironment.h"

#include "document/ReflexionTable.h"
#include "pattern/PatternArchive.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::fuzz::setUpFuzzEnvironment();
    if (size == 0 || size > 65536) return 0;
    // The first byte chooses the reader; the rest is its input.
    const platform::Bytes bytes(data + 1, data + size);
    if (data[0] % 2 == 0) {
        if (const auto patterns = velmora::patternsFromArchivedData(bytes)) {
            for (const VLPattern::Ptr& p : *patterns) {
                if (!p) std::abort();
                for (const VLPattern::Ptr& child : p->children())
                    if (!child || child->isContainer()) std::abort();
                // What decodes is whole enough to be shown: ask what the graph asks.
                double a = 0.0, b = 0.0;
                p->getDataRange(&a, &b);
                (void)p->yValueAtX(0.5 * (a + b));
                (void)p->pointsFlankingXValue(a);
            }
        }
    } else {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const velmora::MillerIndexText read = velmora::readMillerIndices(text);
        if (read.kind == velmora::MillerIndexText::Kind::Indices && text.empty()) std::abort();
    }
    velmora::fuzz::clearMessages();
    return 0;
}
