// Step-scan measured data: header keywords and intensities.
#include "FuzzEnvironment.h"

#include "formats/VLASCFileImporter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::fuzz::setUpFuzzEnvironment();
    VLASCFileImporter importer(platform::Bytes(data, data + size));
    importer.setShowErrors(false);
    importer.importData();
    velmora::fuzz::clearMessages();
    return 0;
}
