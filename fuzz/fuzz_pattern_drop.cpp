// Patterns dropped on the graph from other programs: the data of the type
// "velmora.pattern", an archive of an array of patterns (or of one), read with
// the pattern classes only.
#include "FuzzEnvironment.h"

#include "pattern/PatternArchive.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::fuzz::setUpFuzzEnvironment();
    if (size > 65536) return 0;
    const platform::Bytes bytes(data, data + size);
    if (const auto patterns = velmora::patternsFromArchivedData(bytes)) {
        for (const VLPattern::Ptr& p : *patterns) {
            if (!p) std::abort();
            // What decodes is whole enough to be shown: ask what the graph asks.
            double a = 0.0, b = 0.0;
            p->getDataRange(&a, &b);
            (void)p->yValueAtX(0.5 * (a + b));
            (void)p->pointsFlankingXValue(a);
        }
    }
    velmora::fuzz::clearMessages();
    return 0;
}
