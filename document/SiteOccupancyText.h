// The text of a site's occupants, as the crystal sheet and the simulation
// pane show and read it: "Fe 0.5  Mg 0.5" and back. A typed text is read
// leniently (symbols and numbers may run together, case is mended) and
// checked: as many numbers as symbols, or none (equal shares), each clamped
// to 0..1, the total at most 1.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class VLSiteOccupant;

namespace velmora {

class VLSiteOccupancyFormatter {
public:
    using OccupantList = std::vector<std::shared_ptr<VLSiteOccupant>>;

    // Each occupant as its symbol, a blank and its trimmed occupancy, joined
    // by two blanks; empty for no occupants. Null entries are skipped.
    static std::string stringForOccupants(const OccupantList& occupants);
    // The same as tagged text: each symbol directly followed by its
    // occupancy as a subscript ("<sub>"), one blank between occupants.
    static std::string taggedStringForOccupants(const OccupantList& occupants);

    struct ParseResult {
        bool ok = false;
        OccupantList occupants; // new occupants, largest occupancy first
        std::string error;
    };
    static ParseResult occupantsForString(std::string_view text);

    // Tokens of bytes 33 to 127; every other byte separates them.
    static std::vector<std::string> componentsSeparatedByWhiteSpace(std::string_view text);
};

} // namespace velmora
