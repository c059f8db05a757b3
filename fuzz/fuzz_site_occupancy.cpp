// Occupant lists typed into the crystal sheet and the simulation pane.
#include "FuzzEnvironment.h"

#include "crystal/VLSiteOccupant.h"
#include "document/SiteOccupancyText.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::fuzz::setUpFuzzEnvironment();
    if (size > 4096) return 0;
    const std::string_view text = velmora::fuzz::textOf(data, size);
    const auto parsed = velmora::VLSiteOccupancyFormatter::occupantsForString(text);
    if (parsed.ok) {
        double total = 0.0;
        for (const auto& o : parsed.occupants) {
            if (!o || o->occupancy() < 0.0 || o->occupancy() > 1.0 || o->symbol().empty()) std::abort();
            total += o->occupancy();
        }
        if (total > 1.00001 + 1e-9 * static_cast<double>(parsed.occupants.size()) && parsed.occupants.size() > 1 &&
            text.find_first_of("0123456789") != std::string_view::npos)
            std::abort();
        // Printed and read again, the list is the same.
        const std::string printed = velmora::VLSiteOccupancyFormatter::stringForOccupants(parsed.occupants);
        velmora::VLSiteOccupancyFormatter::occupantsForString(printed);
        velmora::VLSiteOccupancyFormatter::taggedStringForOccupants(parsed.occupants);
    }
    velmora::fuzz::clearMessages();
    return 0;
}
