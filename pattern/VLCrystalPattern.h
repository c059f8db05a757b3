// The simulated powder pattern of one crystal structure: the crystal's
// reflexions (positions, intensities, half widths for the document's plot
// settings) become a profile on the plot grid, one peak shape per reflexion
// with the second line of the X-ray doublet where it applies. The pattern
// also answers the graph: one curve per reflexion (overlays), peak heights,
// the reflexion under the pointer and labels for the visible reflexions; and
// it profiles reference reflexions of the phase-identification database.
#pragma once

#include "crystal/VLReflexion.h"
#include "pattern/VLLabelledPattern.h"
#include "core/VLDatabaseReflexion.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class VLCrystalPattern : public VLLabelledPattern {
public:
    static constexpr const char* kClassName = "VLCrystalPattern";
    static constexpr const char* kIconImage = "VLCrystalLoaded";

    VLCrystalPattern(); // no crystal; settings from the user defaults
    VLCrystalPattern(const VLCrystalPattern& other);
    // A crystal pattern from a pattern of any kind (other kinds give no crystal).
    explicit VLCrystalPattern(const VLPattern& other);
    explicit VLCrystalPattern(const platform::KeyedUnarchiver& coder);
    ~VLCrystalPattern() override;

    Ptr clone() const override;
    static platform::Dictionary factoryDefaults();
    static platform::ArchiveClass archiveClass();
    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;

    // The crystal, read and replaced as a whole.
    std::shared_ptr<VLCrystal> crystal() const override { return crystal_.load(); }
    void setCrystal(std::shared_ptr<VLCrystal> crystal);

    // ---- profiles --------------------------------------------------------------------------
    // Diffracts the crystal for the settings, then profiles it.
    void prepareForPlot(const VLPlotSpecs& plotSpecs, bool fastMode) override;
    // The profile of the crystal's present reflexions, stored in points.
    void profileForPlot(const VLPlotSpecs& plotSpecs, bool fastMode) override;
    // The profile of reference reflexions at the instrumental width; none
    // for an unknown profile type or an empty grid.
    static Points profileForDatabaseReflexions(const std::vector<VLDatabaseReflexion>& reflexions,
                                               const VLPlotSpecs& plotSpecs);

    // ---- what the graph asks -----------------------------------------------------------------
    // One curve per reflexion near the visible range, in the order of the reflexion list.
    std::vector<PointList> overlayForPlot(const VLPlotSpecs& plotSpecs, double xInterval) const;
    PointList overlayForReflexion(const VLReflexion& reflexion, const VLPlotSpecs& plotSpecs,
                                  double xInterval) const;
    // The displayed height of the reflexion's peak (first line only).
    double peakHeightForReflexion(const VLReflexion& reflexion, const VLPlotSpecs& plotSpecs) const;
    std::vector<VLPatternLabel> labelsInRange(double xMin, double xMax) override;
    VLPatternLabel labelForReflexion(const VLReflexion& reflexion) const;
    std::string labelStringForReflexion(const VLReflexion& reflexion, bool includePhaseName, bool includeHKL,
                                        bool includeDSpacing, bool includeTwoTheta,
                                        bool includeRelativeIntensity) const;
    // The strongest reflexion within the tolerance of x (displayed), or none.
    const VLReflexion* reflexionForPeakTipAtX(double x, double tolerance) const;
    // True when the reflexion is one of the crystal's (the same object).
    bool containsReflexion(const VLReflexion* reflexion) const;
    // The crystal's reflexions, strongest first; the first `count` (0: all).
    std::vector<const VLReflexion*> strongestReflexionsWithCount(std::size_t count) const;

    int ranking() const override { return 2; }
    // The x range of the profile's non-zero part.
    bool getDataRange(double* xMin, double* xMax) const override;
    std::string notes() const override;
    std::string description() const override;
    double particleSize() const override;
    double strain() const override;

    // ---- one sampled pseudo-Voigt peak ----------------------------------------------------------
    // (xMax − xMin) / deltaX samples from xMin (a running sum).
    static PointList pseudoVoigtForPeakPosition(double position, double width, double intensity, double eta,
                                                double xMin, double xMax, double deltaX);
    // The same peak scaled so that its maximum is `height`.
    static PointList pseudoVoigtForPeakPositionWithHeight(double position, double width, double height,
                                                          double eta, double xMin, double xMax,
                                                          double deltaX);

    // ---- fields ------------------------------------------------------------------------------
    bool showOverlay() const override { return showOverlay_; }
    void setShowOverlay(bool v) { setProperty(showOverlay_, v, "showOverlay"); }
    platform::Color overlayColor() const override { return overlayColor_; }
    void setOverlayColor(platform::Color v) { setProperty(overlayColor_, v, "overlayColor"); }
    int overlayStyle() const override { return overlayStyle_; }
    void setOverlayStyle(int v) { setProperty(overlayStyle_, v, "overlayStyle"); }
    double overlayWidth() const override { return overlayWidth_; }
    void setOverlayWidth(double v) { setProperty(overlayWidth_, v, "overlayWidth"); }

private:
    void copySettings(const VLPattern& other);

    std::atomic<std::shared_ptr<VLCrystal>> crystal_;
    bool showOverlay_ = false;
    platform::Color overlayColor_ = platform::Color::black();
    int overlayStyle_ = 2;
    double overlayWidth_ = 0.5;
};
