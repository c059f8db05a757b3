/*
 * Carries the label settings through copying, archiving, the user defaults and the diagnostic
 * text. Derived patterns call the protected helpers from their own constructors and encoders,
 * passing a prefix that keeps their defaults apart.
 */
#include "pattern/VLLabelledPattern.h"

#include "platform/NumberText.h"

// Reads the virtual getters instead of the fields, so the source need not be a labelled pattern.
VLLabelledPattern::VLLabelledPattern(const VLPattern& o)
    : VLPattern(o), showLabels_(o.showLabels()), labelThreshold_(o.labelThreshold()), labelHKL_(o.labelHKL()),
      labelDSpacing_(o.labelDSpacing()), labelTwoTheta_(o.labelTwoTheta()),
      labelPhaseName_(o.labelPhaseName()), labelRelativeIntensity_(o.labelRelativeIntensity()) {}

// The keys must match those in encodeLabelSettings, which the derived class has to call itself
// when it encodes.
VLLabelledPattern::VLLabelledPattern(const platform::KeyedUnarchiver& c)
    : VLPattern(c), showLabels_(c.decodeBool("showLabels")),
      labelThreshold_(c.decodeDouble("labelThreshold")), labelHKL_(c.decodeBool("labelHKL")),
      labelDSpacing_(c.decodeBool("labelDSpacing")), labelTwoTheta_(c.decodeBool("labelTwoTheta")),
      labelPhaseName_(c.decodeBool("labelPhaseName")),
      labelRelativeIntensity_(c.decodeBool("labelRelativeIntensity")) {}

// Only the hkl and phase name flags differ between callers. The suffixes must match those in
// readLabelDefaults, or a setting is looked up under a key that was never registered.
void VLLabelledPattern::addLabelDefaults(platform::Dictionary& d, const std::string& prefix, bool labelHKL,
                                         bool labelPhaseName) {
    d[prefix + "ShowLabels"] = false;
    d[prefix + "LabelThreshold"] = 10.0;
    d[prefix + "LabelTwoTheta"] = false;
    d[prefix + "LabelDSpacing"] = false;
    d[prefix + "LabelHKL"] = labelHKL;
    d[prefix + "LabelPhaseName"] = labelPhaseName;
    d[prefix + "LabelRelativeIntensity"] = false;
}

// Assigns the fields directly, bypassing setProperty, as the pattern is still being set up. The
// prefix "CrystalPattern" reads "CrystalPatternShowLabels" and so on.
void VLLabelledPattern::readLabelDefaults(const platform::UserDefaults& d, const std::string& prefix) {
    platform::PrefixedKey key(prefix);
    showLabels_ = d.boolForKey(key("ShowLabels"));
    labelThreshold_ = d.doubleForKey(key("LabelThreshold"));
    labelHKL_ = d.boolForKey(key("LabelHKL"));
    labelDSpacing_ = d.boolForKey(key("LabelDSpacing"));
    labelTwoTheta_ = d.boolForKey(key("LabelTwoTheta"));
    labelPhaseName_ = d.boolForKey(key("LabelPhaseName"));
    labelRelativeIntensity_ = d.boolForKey(key("LabelRelativeIntensity"));
}

void VLLabelledPattern::encodeLabelSettings(platform::KeyedArchiver& c) const {
    c.encodeBool("showLabels", showLabels_);
    c.encodeDouble("labelThreshold", labelThreshold_);
    c.encodeBool("labelHKL", labelHKL_);
    c.encodeBool("labelDSpacing", labelDSpacing_);
    c.encodeBool("labelTwoTheta", labelTwoTheta_);
    c.encodeBool("labelPhaseName", labelPhaseName_);
    c.encodeBool("labelRelativeIntensity", labelRelativeIntensity_);
}

// Flags are printed as 0 or 1, the threshold in percent with two decimals; the leading line break
// lets callers append the text directly.
std::string VLLabelledPattern::labelSettingsDescription() const {
    return platform::format(
        "\nshowLabels: %d; labelThreshold: %.2f; hkl: %d; d: %d; tth:%d phase: %d Irel: %d",
        showLabels_ ? 1 : 0, labelThreshold_, labelHKL_ ? 1 : 0, labelDSpacing_ ? 1 : 0,
        labelTwoTheta_ ? 1 : 0, labelPhaseName_ ? 1 : 0, labelRelativeIntensity_ ? 1 : 0);
}
