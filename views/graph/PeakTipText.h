// The texts of a peak tip, as tagged text: the title (the reflexion's
// indices, then its pattern's title) and the five lines of its description.
#pragma once

#include <string>

class VLReflexion;

namespace velmora {

// The pattern's title after three spaces, cut to its first 24 characters
// (code points) followed by "…" when longer.
std::string peakTipPatternTitle(const std::string& title);

// Five lines (x, d, integrated intensity with the relative one in percent,
// multiplicity, FWHM), each label after a tab and its value after another;
// units are the x axis's.
std::string peakTipDescriptionTaggedText(const VLReflexion& reflexion, const std::string& units);

} // namespace velmora
