// The version-5 document reader (VL5DocumentImporter) over any bytes: it
// either reads the document, space-group reconstruction included, or refuses
// it whole, setting nothing.
#include "FuzzEnvironment.h"

#include "formats/VL5DocumentImporter.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::fuzz::setUpFuzzEnvironment();
    VL5DocumentImporter in(platform::Bytes(data, data + size));
    in.setShowErrors(false);
    if (!in.importData() && (in.patterns() || in.plotSpecs() || in.winState())) __builtin_trap();
    velmora::fuzz::clearMessages();
    return 0;
}
