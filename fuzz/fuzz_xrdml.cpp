// XRDML text (VLXRDMLFileImporter): the element scanner, positions and
// values; a pattern read must hold finite points in ascending x.
#include "FuzzEnvironment.h"

#include "formats/VLXRDMLFileImporter.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::fuzz::setUpFuzzEnvironment();
    VLXRDMLFileImporter importer(platform::Bytes(data, data + size));
    importer.setShowErrors(false);
    if (importer.importData()) {
        const auto& points = importer.measuredPoints();
        if (points.empty()) std::abort();
        for (std::size_t k = 0; k < points.size(); ++k) {
            if (!std::isfinite(points[k].y)) std::abort();
            if (k > 0 && !(points[k].x >= points[k - 1].x)) std::abort();
        }
    }
    velmora::fuzz::clearMessages();
    return 0;
}
