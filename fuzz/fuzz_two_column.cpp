// Two-column measured data as text or CSV (the first byte chooses).
#include "FuzzEnvironment.h"

#include "formats/MeasuredDataText.h"
#include "formats/VLObservedFileImporter.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::fuzz::setUpFuzzEnvironment();
    if (size == 0) return 0;
    // Bit 0 of the first byte selects CSV and bit 1 turns error display on, so a first byte of 3
    // gives CSV with errors shown. The importer gets only the bytes after it, which is an empty
    // file for a one-byte input.
    const bool csv = data[0] & 1;
    VLObservedFileImporter importer(platform::Bytes(data + 1, data + size));
    importer.setIsCSVFile(csv);
    importer.setShowErrors(data[0] & 2);
    if (importer.importData()) {
        const auto& points = importer.measuredPoints();
        for (std::size_t k = 0; k < points.size(); ++k) {
            if (!std::isfinite(points[k].x) || !std::isfinite(points[k].y)) std::abort();
            // Repeated x values pass; only a step backwards aborts.
            if (k > 0 && points[k].x < points[k - 1].x) std::abort();
        }
        const auto patterns = importer.patterns();
        if (!patterns || patterns->size() != 1) std::abort();
    }
    velmora::fuzz::clearMessages();
    return 0;
}
