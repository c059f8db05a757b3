// One peak of a measured pattern (found by its peak search or read with it) or
// of a phase-identification entry: position, height, d-spacing, relative
// intensity and whether it takes part in the peak list, the labels and the
// phase search; with the texts of its label and two sort orders.
#pragma once

#include "platform/KeyedArchive.h"
#include "platform/PropertyObserver.h"

#include <memory>
#include <string>

class VLPeakPosition : public platform::PropertyObservable, public platform::Archivable {
public:
    static constexpr const char* kClassName = "VLPeakPosition";

    VLPeakPosition() = default;                  // zeros, included
    VLPeakPosition(const VLPeakPosition& other); // the five fields; observers stay behind
    VLPeakPosition& operator=(const VLPeakPosition&) = delete;
    explicit VLPeakPosition(const platform::KeyedUnarchiver& coder);

    std::shared_ptr<VLPeakPosition> copy() const { return std::make_shared<VLPeakPosition>(*this); }

    VL_OBSERVED_PROPERTY(bool, include, setInclude)
    VL_OBSERVED_PROPERTY(double, x, setX)                                 // position, current axis units
    VL_OBSERVED_PROPERTY(double, y, setY)                                 // height
    VL_OBSERVED_PROPERTY(double, dSpacing, setDSpacing)                   // Å
    VL_OBSERVED_PROPERTY(double, relativeIntensity, setRelativeIntensity) // 0 to 1

    // "%5.1f Å" from 100 Å, "%5.2f Å" from 10, "%5.3f Å" above 1, "%5.4f Å" up to 1.
    std::string labelWithDSpacing() const;
    // The position and the marker "<XAxisUnits>" for the axis units: one
    // decimal from 100, two from 10, three from 1, four below 1.
    std::string labelWithTwoTheta() const;
    // Percent: "%.0f%%" from 10 %, else "%.1f%%".
    std::string labelWithRelativeIntensity() const;

    // −1 when this peak comes first, 1 when the other does, 0 when equal; 1
    // against no peak. The stronger peak first; the larger d-spacing first.
    int compareByRelativeIntensity(const VLPeakPosition* other) const;
    int compareByDSpacing(const VLPeakPosition* other) const;

    std::string description() const;

    static platform::ArchiveClass archiveClass();
    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;

private:
    bool include_ = true;
    double x_ = 0.0, y_ = 0.0, dSpacing_ = 0.0, relativeIntensity_ = 0.0;
};
