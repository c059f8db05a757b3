// Binary crystal documents (VLCrystalFileImporter): header forms, byte
// orders, the block map and every known block; the crystal read is then
// brought up to date and checked against the limits of the model.
#include "FuzzEnvironment.h"

#include "crystal/VLCrystal.h"
#include "formats/VLCrystalFileImporter.h"
#include "pattern/VLCrystalPattern.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::fuzz::setUpFuzzEnvironment();
    VLCrystalFileImporter importer(platform::Bytes(data, data + size));
    importer.setShowErrors(false);
    if (importer.importData()) {
        auto* pattern = dynamic_cast<VLCrystalPattern*>(importer.patterns()->front().get());
        if (!pattern || !pattern->crystal()) std::abort();
        VLCrystal& crystal = *pattern->crystal();
        if (crystal.geps().size() > VLCrystal::kMaxOperators) std::abort();
        for (const auto& site : crystal.sites())
            if (!site || site->atoms().empty() || site->atoms().size() > VLCrystal::kMaxOperators)
                std::abort();
        crystal.updateDerivedState();
        crystal.formulaString();
    }
    velmora::fuzz::clearMessages();
    return 0;
}
