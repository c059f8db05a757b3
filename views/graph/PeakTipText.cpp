#include "views/graph/PeakTipText.h"

#include "crystal/VLReflexion.h"
#include "platform/NumberText.h"

namespace velmora {

std::string peakTipPatternTitle(const std::string& title) {
    constexpr std::size_t kLongest = 24;
    // Count code points: a cut never splits a character.
    std::size_t count = 0, cut = title.size();
    for (std::size_t i = 0; i < title.size(); ++i) {
        if ((static_cast<unsigned char>(title[i]) & 0xC0) == 0x80) continue;
        if (count == kLongest) {
            cut = i;
            break;
        }
        ++count;
    }
    if (cut == title.size()) return "   " + title;
    return "   " + title.substr(0, cut) + "\u2026";
}

std::string peakTipDescriptionTaggedText(const VLReflexion& r, const std::string& units) {
    std::string text = platform::format("%s\t%.3f%s", "\t<b>x =</b>", r.twoTheta, units.c_str());
    text += platform::format("\n%s\t%.3f \u00c5", "\t<b>d =</b>", r.dSpacing);
    text += platform::format("\n%s\t%.3f (%.1f%%)", "\t<b>I(int) =</b>", r.intensity, r.relativeIntensity * 100.0);
    text += platform::format("\n%s\t%d", "\t<b>m =</b>", static_cast<int>(r.multiplicity));
    text += platform::format("\n%s\t%.3f%s", "\t<b>FWHM =</b>", 2.0 * r.halfWidth, units.c_str());
    return text;
}

} // namespace velmora
