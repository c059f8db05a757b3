// A measured diffraction pattern: (x, y) points read from a file, pasted, or
// formed as the sum or difference of other patterns. Beside the raw points it
// keeps versions derived from them (smoothed points, points with the
// background removed, the data resampled on the plot grid for sums and
// mixtures), a background curve (drawn from nodes or computed), and the peaks
// found in it. It searches for and fits peaks, labels and exports them,
// converts its x values between axes and answers the graph's questions.
//
// A pattern read with standard uncertainties of y (a third column) keeps them
// with the point list they were read with: they hold, one per point and in
// its order, until the points are replaced (a scaled x axis keeps them).
//
// Data positions: the points, the smoothed and stripped points and either kind
// of background curve hold data x; the graph shows them at x + xOffset. The
// resampled profile and the peak positions hold displayed x.
#pragma once

#include "core/ValueRecords.h"
#include "pattern/VLBackgroundNode.h"
#include "pattern/VLPattern.h"
#include "pattern/VLPeakPosition.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VLPlotSpecs;

class VLObservedPattern : public VLPattern {
public:
    static constexpr const char* kClassName = "VLObservedPattern";
    static constexpr const char* kIconImage = "VLDatasetLoaded";

    using NodeList = std::vector<std::shared_ptr<VLBackgroundNode>>;
    using Nodes = std::shared_ptr<const NodeList>; // null: none
    using PeakList = std::vector<std::shared_ptr<VLPeakPosition>>;
    using Peaks = std::shared_ptr<const PeakList>; // null: none

    VLObservedPattern(); // no points; settings from the user defaults
    // The data readers' pattern: the points as given (not sorted) and a title.
    VLObservedPattern(Points points, const std::string& title);
    // The sum of the patterns on the plot grid, titled after them.
    VLObservedPattern(const PatternList& patterns, const VLPlotSpecs& plotSpecs);
    // b − a on the plot grid, titled "b - a".
    VLObservedPattern(VLPattern& a, VLPattern& b, const VLPlotSpecs& plotSpecs);
    // Copies every setting and every held array (nodes and peaks as new objects).
    VLObservedPattern(const VLObservedPattern& other);
    explicit VLObservedPattern(const platform::KeyedUnarchiver& coder);
    ~VLObservedPattern() override;

    Ptr clone() const override;
    static platform::Dictionary factoryDefaults();
    static platform::ArchiveClass archiveClass();
    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;

    // ---- what the graph and the panes read ------------------------------------------------
    // The stripped points when stripping is on and there are any, else the
    // smoothed ones when smoothing is on and there are any, else the points.
    Points pointsToPlot() const override;
    double yValueAtX(double x) const override;
    // The x of the first and last displayed point; (0, 0) without any.
    RangeRec rawXRange() const;
    // The base's range, widened to the background nodes.
    bool getDataRange(double* xMin, double* xMax) const override;
    RangeRec dSpacingRangeForPlot(const VLPlotSpecs& plotSpecs) const;
    std::string notes() const override;
    std::string titleForLegend() const override;
    std::string description() const override;
    int ranking() const override { return 1; }

    // ---- smoothing --------------------------------------------------------------------------
    void calculateSmoothing();

    // ---- sums and mixtures ----------------------------------------------------------------------
    // Resamples the displayed points, at their displayed x, on the plot grid into auxProfile.
    void auxProfileForPlot(const VLPlotSpecs& plotSpecs);
    // auxProfile, made first when there is none or it was made for another
    // x offset or another grid.
    Points profileForMixturePlot(const VLPlotSpecs& plotSpecs) override;
    bool mixtureProfileIncludesXOffset() const override { return true; }
    std::string profileKeyPathForMixture() const override { return "auxProfile"; }

    // ---- peaks ----------------------------------------------------------------------------------
    // The displayed points as (x + xOffset, y); none with 2 or fewer.
    std::optional<PointList> peakPoints() const;
    // The peaks of the displayed points, fitted where the fit succeeds; none
    // with 2 or fewer points. Stores nothing; may run on any thread.
    std::optional<PeakList> findPeakPositionsWithPlotSpecs(const VLPlotSpecs& plotSpecs) const;
    // "%.4f    %.1f\n" (d-spacing, relative intensity in percent) per included
    // peak. The file is replaced as a whole, and only when there is something
    // to write; false with the reason otherwise.
    bool writePeakPositionsToURL(const std::string& path, std::string* error) const;
    std::vector<VLPatternLabel> labelsInRange(double xMin, double xMax) override;
    VLPatternLabel labelForPeakPosition(const VLPeakPosition& peak) const;
    std::string labelStringForPeakPosition(const VLPeakPosition& peak, bool includePhaseName,
                                           bool includeDSpacing, bool includeTwoTheta,
                                           bool includeRelativeIntensity) const;

    // ---- editing the data -------------------------------------------------------------------------
    void scaleXAxisWithFactor(double factor);
    void clearDataFromXMin(double xMin, double xMax);
    // The window converts to d-spacings with the old axis's settings, changes
    // the axis and converts back with the new one's. Settings whose axis is
    // unknown, or cannot convert (no wavelength or flight-path factor), leave
    // everything as it is.
    // Points (and peaks) that have no value on the new axis (d < λ/2 on the
    // two-theta axis, x ≤ 0, no finite result) are left out, and the log
    // says how many.
    void convertToDSpacingsForPlotSpecs(const VLPlotSpecs& plotSpecs);
    void convertFromDSpacingsForPlotSpecs(const VLPlotSpecs& plotSpecs);
    // New lists in ascending x; points that have no value on the new axis are left out.
    PointList convertPointsToDSpacings(const PointList& points, const VLPlotSpecs& plotSpecs) const;
    PointList convertPointsFromDSpacings(const PointList& points, const VLPlotSpecs& plotSpecs) const;
    // x becomes the d-spacing of x + xOffset; false (point unchanged) when it has none.
    bool convertPointToDSpacing(platform::Point& point, const VLPlotSpecs& plotSpecs) const;
    // Sorts by x in place and answers a copy.
    static PointList arrayInAscendingOrderFromPoints(PointList& points);

    // A control cleared: "numPeakPositionsRequested" becomes 10,
    // "peakPositionsThreshold" 0.1 and "minPeakSeparation" 1. False for other keys.
    bool setNilValueForKey(const std::string& key);

    // ---- background ---------------------------------------------------------------------------------
    // Replaces any curve by n level nodes spread over the data.
    void addBackgroundWithNodes(long count);
    // Adds a node after the selected one, or at the end re-spacing the others.
    void addBackgroundNode();
    // Removes the selected nodes; the whole curve when fewer than 2 remain.
    void removeBackgroundNode();
    void deselectBackground();
    // Samples a drawn curve from its nodes, renews the stripped points and drops auxProfile.
    void updateBackground();
    void clearBackground();
    // Replaces any curve by the automatic background of the displayed points.
    void autoCalculateBackground();
    // Renews the stripped points from the smoothed (when on) or raw points.
    void subtractBackground();
    // The drawn curve at a data x; 0 outside its nodes or without a drawn curve.
    double backgroundValueAtX(double x) const;

    // ---- fields ----------------------------------------------------------------------------------------
    bool autoSetYScale() const override { return autoSetYScale_; }
    void setAutoSetYScale(bool v) override { setProperty(autoSetYScale_, v, "autoSetYScale"); }
    bool smoothData() const override { return smoothData_; }
    void setSmoothData(bool v) { setProperty(smoothData_, v, "smoothData"); }
    long smoothingRadius() const override { return smoothingRadius_; }
    void setSmoothingRadius(long v) { setProperty(smoothingRadius_, v, "smoothingRadius"); }
    bool stripBackground() const override { return stripBackground_; }
    void setStripBackground(bool v) { setProperty(stripBackground_, v, "stripBackground"); }
    platform::Color backgroundColor() const override { return backgroundColor_; }
    void setBackgroundColor(platform::Color v) { setProperty(backgroundColor_, v, "backgroundColor"); }
    int backgroundLineStyle() const override { return backgroundLineStyle_; }
    void setBackgroundLineStyle(int v) { setProperty(backgroundLineStyle_, v, "backgroundLineStyle"); }
    double backgroundLineWidth() const override { return backgroundLineWidth_; }
    void setBackgroundLineWidth(double v) { setProperty(backgroundLineWidth_, v, "backgroundLineWidth"); }
    bool useBackgroundShadow() const override { return useBackgroundShadow_; }
    void setUseBackgroundShadow(bool v) { setProperty(useBackgroundShadow_, v, "useBackgroundShadow"); }
    VL_OBSERVED_PROPERTY(long, numPeakPositionsRequested, setNumPeakPositionsRequested)
    VL_OBSERVED_PROPERTY(long, minPeakSeparation, setMinPeakSeparation)
    VL_OBSERVED_PROPERTY(double, peakPositionsThreshold, setPeakPositionsThreshold)
    VL_OBSERVED_PROPERTY(double, phaseIDTolerance, setPhaseIDTolerance)
    bool showLabels() const override { return showLabels_; }
    void setShowLabels(bool v) override { setProperty(showLabels_, v, "showLabels"); }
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

    // The lists, each read and replaced as a whole (safe to read while another
    // thread stores it); setting announces the key.
    Nodes backgroundNodes() const { return backgroundNodes_.load(); }
    void setBackgroundNodes(Nodes nodes);
    Points backgroundProfile() const override { return backgroundProfile_.load(); }
    void setBackgroundProfile(Points profile);
    Points smoothedPoints() const { return smoothedPoints_.load(); }
    void setSmoothedPoints(Points points);
    Points strippedPoints() const { return strippedPoints_.load(); }
    void setStrippedPoints(Points points);
    Points auxProfile() const { return auxProfile_.load(); }
    void setAuxProfile(Points profile);
    Peaks peakPositions() const { return peakPositions_.load(); }
    void setPeakPositions(Peaks peaks);

    using Uncertainties = std::shared_ptr<const std::vector<double>>; // null: none
    // The standard uncertainties of y, one per point in the order of points();
    // none without them or once the points they were given with were replaced.
    Uncertainties measurementErrors() const;
    // The uncertainties of the current points; a list that is not one per point is none.
    void setMeasurementErrors(Uncertainties sigmas);

private:
    void initVariables();
    // The data changed: the points replaced, the derived lists dropped.
    void replacePoints(Points points);
    bool canConvertAxis(const VLPlotSpecs& plotSpecs) const;
    // The displayed points as (x + xOffset, y): the list itself when the
    // offset is 0, else a shifted copy kept in `storage`.
    const platform::Point* offsetBuffer(const PointList& shown, PointList& storage) const;
    // What the resampled profile was made for.
    struct AuxProfileStamp {
        double xOffset = 0.0, xMinLimit = 0.0, xMaxLimit = 0.0;
        unsigned points = 0;
        bool operator==(const AuxProfileStamp&) const = default;
    };
    AuxProfileStamp stampFor(const VLPlotSpecs& plotSpecs) const;
    static Points converted(const Points& list, const std::function<PointList(const PointList&)>& convert);
    // Converts the points, the derived lists and the peaks; what has no value
    // on the new axis is left out, and the log says how much.
    void convertAxis(const std::function<PointList(const PointList&)>& convert,
                     const std::function<std::optional<double>(double)>& convertPeak, const char* why);

    bool autoSetYScale_ = true, smoothData_ = false, stripBackground_ = false, useBackgroundShadow_ = true;
    long smoothingRadius_ = 3;
    platform::Color backgroundColor_{0.0, 0.0, 0.75, 1.0};
    int backgroundLineStyle_ = 1;
    double backgroundLineWidth_ = 2.0;
    long numPeakPositionsRequested_ = 20, minPeakSeparation_ = 10;
    double peakPositionsThreshold_ = 0.1, phaseIDTolerance_ = 0.01;
    bool showLabels_ = false, labelDSpacing_ = false, labelTwoTheta_ = false, labelPhaseName_ = false;
    bool labelRelativeIntensity_ = false;

    std::atomic<Nodes> backgroundNodes_;
    std::atomic<Points> backgroundProfile_;
    std::atomic<Points> smoothedPoints_;
    std::atomic<Points> strippedPoints_;
    std::atomic<Points> auxProfile_;
    std::atomic<Peaks> peakPositions_;
    AuxProfileStamp auxProfileStamp_;
    // The uncertainties and the point list they belong to.
    struct MeasurementErrors {
        std::weak_ptr<const PointList> points;
        Uncertainties sigmas;
    };
    std::atomic<std::shared_ptr<const MeasurementErrors>> measurementErrors_;
};
