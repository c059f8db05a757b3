// CIF text (VLCIFFileImporter): scanning, every block's crystal, and for each
// crystal read, writing it as CIF and reading that back.
#include "FuzzEnvironment.h"

#include "crystal/VLCrystal.h"
#include "formats/StructureTextWriters.h"
#include "formats/VLCIFFileImporter.h"
#include "pattern/VLCrystalPattern.h"

#include <cstdlib>

namespace {

std::vector<std::shared_ptr<VLCrystal>> readCrystals(platform::Bytes bytes) {
    VLCIFFileImporter importer(std::move(bytes));
    importer.setShowErrors(false);
    importer.importData();
    std::vector<std::shared_ptr<VLCrystal>> out;
    if (auto patterns = importer.patterns())
        for (const auto& p : *patterns)
            if (auto* cp = dynamic_cast<VLCrystalPattern*>(p.get())) out.push_back(cp->crystal());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::fuzz::setUpFuzzEnvironment();
    if (size > 16384) return 0;
    for (const auto& crystal : readCrystals(platform::Bytes(data, data + size))) {
        if (!crystal) std::abort();
        const std::string cif = velmora::cifTextForCrystal(*crystal, "fuzz");
        readCrystals(platform::Bytes(cif.begin(), cif.end()));
    }
    velmora::fuzz::clearMessages();
    return 0;
}
