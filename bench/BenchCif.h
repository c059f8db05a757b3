// A crystal pattern read from CIF text made by a benchmark.
#pragma once

#include "formats/VLCIFFileImporter.h"
#include "pattern/VLCrystalPattern.h"

#include <memory>
#include <stdexcept>
#include <string>

// The one crystal pattern of the text, whose crystal has `sites` sites; throws otherwise.
inline std::shared_ptr<VLCrystalPattern> readCifPattern(const platform::Bytes& bytes, std::size_t sites) {
    VLCIFFileImporter importer(bytes);
    importer.setShowErrors(false);
    const bool read = importer.importData();
    auto patterns = importer.patterns();
    auto pattern = read && patterns && patterns->size() == 1
                       ? std::dynamic_pointer_cast<VLCrystalPattern>(patterns->front())
                       : nullptr;
    if (!pattern || !pattern->crystal() || pattern->crystal()->sites().size() != sites)
        throw std::runtime_error("the structure was not read");
    return pattern;
}
