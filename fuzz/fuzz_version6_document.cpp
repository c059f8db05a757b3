// The version-6 document reader (VL6DocumentImporter) over any bytes: it
// either reads the document or refuses it whole, setting nothing.
#include "FuzzEnvironment.h"

#include "formats/TWDecoder.h"
#include "formats/VL6DocumentImporter.h"

#include <cstddef>
#include <cstdint>

namespace {

// Profiles on grids of up to a million points (what a file may ask for) take
// seconds under the sanitizers and reach no further code: such inputs are skipped.
bool asksForAFineGrid(const platform::Bytes& bytes) {
    const TWDecoder top(bytes);
    std::optional<TWDecoder::Bytes> plot = top.dataForKey("PLOT");
    if (!plot) return false;
    const std::int32_t points = TWDecoder(*plot).decodeIntForKey("NPTS");
    return points < 0 || points > 20000;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::fuzz::setUpFuzzEnvironment();
    const platform::Bytes bytes(data, data + size);
    if (asksForAFineGrid(bytes)) return 0;
    VL6DocumentImporter in(bytes);
    in.setShowErrors(false);
    if (!in.importData() && (in.patterns() || in.plotSpecs() || in.winState())) __builtin_trap();
    velmora::fuzz::clearMessages();
    return 0;
}
