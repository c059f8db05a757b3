// Scattering-factor table files: the bytes become a file, which is read as a
// low-angle table of each kind and then as a high-angle table.
#include "FuzzEnvironment.h"

#include "crystal/VLAtomicScatteringFactor.h"
#include "crystal/VLScatteringFactorsController.h"
#include "platform/Files.h"

#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::fuzz::setUpFuzzEnvironment();
    if (size > 65536) return 0;
    static const std::string path =
        platform::temporaryDirectory() + "/fuzz-scattering-" + std::to_string(getpid()) + ".txt";
    if (!platform::writeFileAtomically(path, data, size)) return 0;
    if (auto lines = VLScatteringFactorsController::linesFromFileWithPath(path))
        VLScatteringFactorsController::scatteringFactorTypeOfLines(*lines);
    for (int type = 1; type <= 3; ++type) {
        std::optional<VLScatteringFactorList> list =
            VLScatteringFactorsController::appendLowAngleScatteringDataOfType(type, path, nullptr);
        if (list && type < 3) VLScatteringFactorsController::appendHighAngleScatteringDataOfType(type, path, *list);
    }
    velmora::fuzz::clearMessages();
    return 0;
}
