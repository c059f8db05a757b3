// The structure-factor listing: a fixed-width text table of a crystal's
// reflexions with their structure factors and intensities.
#include "services/VLAppController.h"
#include "crystal/VLCrystal.h"
#include "core/VectorRoutines.h"
#include "platform/Files.h"
#include "platform/NumberText.h"

namespace {

// Adds blanks on the right up to width; a text already as long or longer comes back whole, never
// cut.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

} // namespace

std::string VLCrystal::structureFactorListing() const {
    const std::string stars(72, '*');
    std::string out;
    out += stars + "\n";
    out += padded(platform::format("Velmora %d for Linux", VELMORA_VERSION_MAJOR), 72) + "\n";
    out += padded("Copyright (c) 2026 the Velmora developers", 72) + "\n";
    out += stars + "\n";
    out += "This file looks best in a non-proportional font, e.g., Courier\n";
    out += "\n";
    out += "ref no.   h   k   l   d(hkl)    Phase       Lp     F(Re)    F(Im)  I(Integrated)\n";
    out += "\n";
    // Raised before each row is printed, so the numbers run from 1 in the order of refs().
    int n = 0;
    // The widths are minimums, so a larger number pushes its row to the right and is not cut. The
    // indices have no separator of their own: values from -99 to 999 keep a blank before them
    // within four places.
    for (const VLReflexion& r : refs())
        out += platform::format("[%4d] %4d%4d%4d %8.4f %8.3f %8.2f %8.2f %8.2f %12.5e\n", ++n, r.h, r.k, r.l,
                                r.dSpacing, r.phaseAngle * kRadiansToDegrees, r.lorentzPol, r.fReal, r.fImag,
                                r.intensity);
    return out;
}

bool VLCrystal::writeStructureFactorsToURL(const std::string& path) const {
    std::string error;
    // The whole listing is built in memory first; the view points into that temporary string,
    // which lives until the call returns.
    if (platform::writeFileAtomically(path, std::string_view(structureFactorListing()), &error)) return true;
    VLAppController::writeErrorToLog("Could not write the structure-factor listing: " + error);
    return false;
}
