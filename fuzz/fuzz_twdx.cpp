// Structure-exchange files (VLTWDXFileImporter): the chunk container, its
// structures, operator, site and occupant lists; every crystal read is then
// brought up to date and checked against the limits of the model.
#include "FuzzEnvironment.h"

#include "crystal/VLCrystal.h"
#include "formats/VLTWDXFileImporter.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::fuzz::setUpFuzzEnvironment();
    VLTWDXFileImporter importer(platform::Bytes(data, data + size));
    importer.setShowErrors(false);
    if (importer.importData()) {
        if (importer.crystals().size() != importer.crystalNames().size() ||
            importer.patterns()->size() != importer.crystals().size())
            std::abort();
        for (const auto& crystal : importer.crystals()) {
            if (crystal->geps().size() > VLCrystal::kMaxOperators) std::abort();
            crystal->updateDerivedState();
            crystal->formulaString();
        }
    }
    velmora::fuzz::clearMessages();
    return 0;
}
