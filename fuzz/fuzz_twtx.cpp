// TWTX text handed over in memory (VLTWTXFileImporter): reading, the summary, and for every crystal
// read, writing it as TWTX and CIF and reading the TWTX back. Every operator of a crystal read is a
// symmetry operation.
#include "FuzzEnvironment.h"

#include "core/TWSymmetryOperator.h"
#include "crystal/VLCrystal.h"
#include "formats/StructureTextWriters.h"
#include "formats/VLFileImporter.h"
#include "pattern/VLCrystalPattern.h"

#include <cstdlib>

namespace {

std::shared_ptr<VLCrystal> readCrystal(platform::Bytes bytes) {
    VLFileImporter::Ptr importer = VLFileImporter::importerForData(std::move(bytes), "twtx");
    if (!importer) std::abort();
    importer->setShowErrors(false);
    if (!importer->importData()) return nullptr;
    std::optional<VLFileImporter::PatternList> patterns = importer->patterns();
    if (!patterns || patterns->empty()) return nullptr;
    auto* pattern = dynamic_cast<VLCrystalPattern*>(patterns->front().get());
    return pattern ? pattern->crystal() : nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::fuzz::setUpFuzzEnvironment();
    if (size > 16384) return 0;
    const platform::Bytes bytes(data, data + size);

    if (VLFileImporter::Ptr summary = VLFileImporter::importerForData(bytes, "TWTX")) {
        std::optional<std::string> formula, notes, spaceGroup;
        double density = 0.0, volume = 0.0;
        summary->readFormula(formula, notes, spaceGroup, density, volume);
    }
    if (std::shared_ptr<VLCrystal> crystal = readCrystal(bytes)) {
        for (const auto& op : crystal->geps())
            if (!op || !isValidSymmetryOperation(op->rot(), op->trans())) std::abort();
        const std::string twtx = velmora::twtxTextForCrystal(*crystal, std::string(velmora::fuzz::textOf(data, size)));
        velmora::cifTextForCrystal(*crystal, "fuzz");
        readCrystal(platform::Bytes(twtx.begin(), twtx.end()));
    }
    velmora::fuzz::clearMessages();
    return 0;
}
