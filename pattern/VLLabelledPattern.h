// A pattern that labels its peaks: whether labels show, from which relative
// intensity (in percent) on, and which values they carry. Crystal and
// mixture patterns share these settings.
#pragma once

#include "pattern/VLPattern.h"
#include "platform/UserDefaults.h"

#include <string>

class VLLabelledPattern : public VLPattern {
public:
    bool showLabels() const override { return showLabels_; }
    void setShowLabels(bool v) override { setProperty(showLabels_, v, "showLabels"); }
    double labelThreshold() const override { return labelThreshold_; }
    void setLabelThreshold(double v) override { setProperty(labelThreshold_, v, "labelThreshold"); }
    bool labelHKL() const override { return labelHKL_; }
    void setLabelHKL(bool v) override { setProperty(labelHKL_, v, "labelHKL"); }
    bool labelDSpacing() const override { return labelDSpacing_; }
    void setLabelDSpacing(bool v) override { setProperty(labelDSpacing_, v, "labelDSpacing"); }
    bool labelTwoTheta() const override { return labelTwoTheta_; }
    void setLabelTwoTheta(bool v) override { setProperty(labelTwoTheta_, v, "labelTwoTheta"); }
    bool labelPhaseName() const override { return labelPhaseName_; }
    void setLabelPhaseName(bool v) override { setProperty(labelPhaseName_, v, "labelPhaseName"); }
    bool labelRelativeIntensity() const override { return labelRelativeIntensity_; }
    void setLabelRelativeIntensity(bool v) override {
        setProperty(labelRelativeIntensity_, v, "labelRelativeIntensity");
    }

protected:
    VLLabelledPattern() = default;
    // The label settings of any pattern (neutral ones from other kinds).
    explicit VLLabelledPattern(const VLPattern& other);
    explicit VLLabelledPattern(const platform::KeyedUnarchiver& coder);

    // The factory defaults of the label settings under keys with the prefix
    // ("CrystalPatternShowLabels" ...).
    static void addLabelDefaults(platform::Dictionary& defaults, const std::string& prefix, bool labelHKL,
                                 bool labelPhaseName);
    void readLabelDefaults(const platform::UserDefaults& defaults, const std::string& prefix);
    void encodeLabelSettings(platform::KeyedArchiver& coder) const;
    // The settings as a line of the diagnostic description.
    std::string labelSettingsDescription() const;

private:
    bool showLabels_ = false;
    double labelThreshold_ = 10.0;
    bool labelHKL_ = false, labelDSpacing_ = false, labelTwoTheta_ = false, labelPhaseName_ = false;
    bool labelRelativeIntensity_ = false;
};
