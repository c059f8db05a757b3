// The base of every pattern of a document and a node of its pattern tree:
// title, visibility and selection, drawing and label style, the offsets and
// scales that place the pattern in the graph, the profile points, range
// queries, the profile arithmetic on the plot grid with which sums,
// differences and mixtures are formed, the profile export, copying, keyed
// archiving and the pasteboard type "velmora.pattern".
//
// A stored point (x, y) is displayed at
// (x + xOffset, y · relativeScale · mixtureFraction + yOffset).
#pragma once

#include "pattern/VLPatternLabel.h"
#include "platform/Color.h"
#include "platform/Geometry.h"
#include "platform/KeyedArchive.h"
#include "platform/Pasteboard.h"
#include "platform/PropertyObserver.h"
#include "platform/UserDefaults.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VLCrystal;
class VLPlotSpecs;

// The patterns a refinement adds to its document.
namespace RefinementRole {
enum : int { None = 0, Calculated = 1, Background = 2, Difference = 3, RefinedPhase = 4 };
}

class VLPattern : public platform::PropertyObservable,
                  public platform::Archivable,
                  public std::enable_shared_from_this<VLPattern> {
public:
    static constexpr const char* kClassName = "VLPattern";
    static constexpr const char* kPasteboardType = "velmora.pattern";

    using PointList = std::vector<platform::Point>;
    using Points = std::shared_ptr<const PointList>; // null: no profile
    using Ptr = std::shared_ptr<VLPattern>;
    using PatternList = std::vector<Ptr>;

    VLPattern(); // a container from the user defaults
    // A deep copy of the subtree: children and points are copies.
    VLPattern(const VLPattern& other);
    VLPattern& operator=(const VLPattern&) = delete;
    explicit VLPattern(const platform::KeyedUnarchiver& coder);
    ~VLPattern() override;

    // A copy made by the receiver's own class.
    virtual Ptr clone() const;

    static platform::Dictionary factoryDefaults();

    // ---- archiving and pasteboard ---------------------------------------------------
    static platform::ArchiveClass archiveClass();
    // Every class a pattern archive may hold: the pattern kinds and their parts.
    static platform::ArchiveClasses archiveClasses();
    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    platform::Bytes archivedData() const;
    static Ptr patternFromArchivedData(const platform::Bytes& data);

    static std::vector<std::string> writableTypes() { return {kPasteboardType}; }
    static std::vector<std::string> readableTypes() { return {kPasteboardType}; }
    // Offers the pattern under its type; the archive is made when a reader
    // asks for it. The pattern must be held by a shared pointer.
    void writeToPasteboard(platform::Pasteboard& pasteboard) const;
    static Ptr readFromPasteboard(const platform::Pasteboard& pasteboard);

    // ---- operations the kinds replace -------------------------------------------------
    virtual void prepareForPlot(const VLPlotSpecs& plotSpecs, bool fastMode);
    virtual void profileForPlot(const VLPlotSpecs& plotSpecs, bool fastMode);
    // The displayed y at a displayed x, interpolated on evenly spaced points.
    virtual double yValueAtX(double x) const;
    virtual Points pointsToPlot() const { return points(); }
    // The profile on the plot grid that sums and mixtures resample.
    virtual Points profileForMixturePlot(const VLPlotSpecs& plotSpecs);
    // True when the mixture profile already sits at the displayed positions,
    // so that resampling must not shift it by xOffset a second time.
    virtual bool mixtureProfileIncludesXOffset() const { return false; }
    // The key a mixture observes for changes of this pattern's contribution.
    virtual std::string profileKeyPathForMixture() const { return "points"; }
    virtual int ranking() const { return 0; }
    virtual std::string titleForLegend() const;
    // Labels for the visible range, in displayed x (empty: none).
    virtual std::vector<VLPatternLabel> labelsInRange(double xMin, double xMax);
    // First and last stored x of the points to plot, the smaller first.
    virtual bool getDataRange(double* xMin, double* xMax) const;
    virtual std::string notes() const { return "(No notes)"; }
    virtual bool autoSetYScale() const { return autoSetYScale_; }
    virtual void setAutoSetYScale(bool value) { setProperty(autoSetYScale_, value, "autoSetYScale"); }
    virtual std::string description() const;

    // ---- properties of the other kinds, answered neutrally here -------------------------
    virtual std::shared_ptr<VLCrystal> crystal() const { return nullptr; }
    virtual double labelThreshold() const { return 0.0; }
    virtual void setLabelThreshold(double) {}
    virtual bool showOverlay() const { return false; }
    virtual int overlayStyle() const { return 0; }
    virtual double overlayWidth() const { return 0.0; }
    virtual platform::Color overlayColor() const { return platform::Color::black(); }
    virtual bool lockMixtureTotal() const { return false; }
    virtual platform::Color backgroundColor() const { return platform::Color::black(); }
    virtual double backgroundLineWidth() const { return 1.0; }
    virtual int backgroundLineStyle() const { return 1; }
    virtual Points backgroundProfile() const { return nullptr; }
    virtual bool smoothData() const { return false; }
    virtual bool stripBackground() const { return false; }
    virtual bool useBackgroundShadow() const { return false; }
    virtual long smoothingRadius() const { return 0; }
    virtual double particleSize() const { return 0.0; }
    virtual double strain() const { return 0.0; }
    virtual bool showLabels() const { return false; }
    virtual void setShowLabels(bool) {}
    virtual bool labelHKL() const { return false; }
    virtual void setLabelHKL(bool) {}
    virtual bool labelDSpacing() const { return false; }
    virtual void setLabelDSpacing(bool) {}
    virtual bool labelTwoTheta() const { return false; }
    virtual void setLabelTwoTheta(bool) {}
    virtual bool labelPhaseName() const { return false; }
    virtual void setLabelPhaseName(bool) {}
    virtual bool labelRelativeIntensity() const { return false; }
    virtual void setLabelRelativeIntensity(bool) {}

    // ---- fields ---------------------------------------------------------------------
    VL_OBSERVED_PROPERTY(bool, isContainer, setIsContainer)
    VL_OBSERVED_PROPERTY(bool, selected, setSelected)
    VL_OBSERVED_PROPERTY(bool, visible, setVisible)
    VL_OBSERVED_PROPERTY(bool, isCrystal, setIsCrystal)
    VL_OBSERVED_PROPERTY(bool, isMixture, setIsMixture)
    VL_OBSERVED_PROPERTY(bool, useShadow, setUseShadow)
    VL_OBSERVED_PROPERTY(bool, fillFromZero, setFillFromZero)
    VL_OBSERVED_PROPERTY(bool, rotateLabels, setRotateLabels)
    VL_OBSERVED_PROPERTY(bool, showLabelArrowhead, setShowLabelArrowhead)
    VL_OBSERVED_PROPERTY(bool, showLabelOutline, setShowLabelOutline)
    VL_OBSERVED_PROPERTY(bool, showLabelFrame, setShowLabelFrame)
    VL_OBSERVED_PROPERTY(bool, showLabelShadow, setShowLabelShadow)
    VL_OBSERVED_PROPERTY(int, lineStyle, setLineStyle)
    VL_OBSERVED_PROPERTY(int, markerStyle, setMarkerStyle)
    VL_OBSERVED_PROPERTY(int, labelAlignment, setLabelAlignment)
    VL_OBSERVED_PROPERTY(std::string, title, setTitle)
    // The name of the list icon's image resource; empty: none.
    VL_OBSERVED_PROPERTY(std::string, iconImage, setIconImage)
    VL_OBSERVED_PROPERTY(std::optional<platform::Color>, color, setColor)
    VL_OBSERVED_PROPERTY(double, lineWidth, setLineWidth)
    VL_OBSERVED_PROPERTY(double, markerSize, setMarkerSize)
    VL_OBSERVED_PROPERTY(double, opacity, setOpacity)
    VL_OBSERVED_PROPERTY(platform::Color, labelColor, setLabelColor)
    VL_OBSERVED_PROPERTY(double, xOffset, setXOffset)
    VL_OBSERVED_PROPERTY(double, yOffset, setYOffset)
    VL_OBSERVED_PROPERTY(double, mixtureFraction, setMixtureFraction)
    VL_OBSERVED_PROPERTY(double, relativeScale, setRelativeScale)
    // What a refinement made of the pattern (RefinementRole), kept in
    // documents so that a later refinement of the document takes over the
    // curves and phases of a saved one; a pasted pattern is none of them.
    VL_OBSERVED_PROPERTY(int, refinementRole, setRefinementRole)

    // The profile, replaced as a whole (safe to read while another thread stores it).
    Points points() const { return points_.load(); }
    void setPoints(Points points);

    // ---- the displayed point and range queries ----------------------------------------
    void applyOffsetAndScalingToPoint(platform::Point& point) const;
    // Largest (smallest) displayed y of the points to plot whose displayed x
    // lies in [xMin, xMax]; both 0: every point. 0 with no point in range.
    double yMaxInRange(double xMin, double xMax) const;
    double yMinInRange(double xMin, double xMax) const;
    // The displayed points around a displayed x (one or two; none without points).
    PointList pointsFlankingXValue(double x) const;

    // ---- tree -------------------------------------------------------------------------
    bool isLeaf() const { return !isContainer(); }
    PatternList children() const { return children_; }
    // Replaces the whole array (observers of "children" are told).
    void setChildren(PatternList children);
    // The indexed accessors act only on containers.
    std::size_t countOfChildren() const;
    Ptr objectInChildrenAtIndex(std::size_t index) const;
    void insertObjectInChildrenAtIndex(Ptr child, std::size_t index);
    void removeObjectFromChildrenAtIndex(std::size_t index);
    void replaceObjectInChildrenAtIndex(std::size_t index, Ptr child);
    PatternList descendants() const;
    PatternList leafDescendants() const;
    PatternList groupDescendants() const;

    // ---- profile arithmetic on the plot grid ----------------------------------------------
    // numProfilePoints points from xMinLimit, each x the previous plus deltaX, y 0.
    static std::optional<PointList> emptyProfileForPlotSpecs(const VLPlotSpecs& plotSpecs);
    // The pattern's mixture profile shifted by its x offset in whole grid steps
    // and scaled by relativeScale · mixtureFraction; none without a profile.
    static std::optional<PointList> profileForPattern(VLPattern& pattern, const VLPlotSpecs& plotSpecs);
    static Points pointsByAddingPatterns(const PatternList& patterns, const VLPlotSpecs& plotSpecs);
    // b − a on the grid; none when either has no profile.
    static Points pointsBySubtractingPattern(VLPattern& a, VLPattern& b, const VLPlotSpecs& plotSpecs);
    // Takes the buffer; none for an empty one.
    static Points arrayOfValuesFromPoints(PointList&& points);

    // ---- sorting and legend -------------------------------------------------------------
    // -1 when the receiver comes first, 1 when the other does, 0 when equal;
    // 1 against no pattern.
    int compareByTitle(const VLPattern* other) const;
    int compareByVisibility(const VLPattern* other) const;
    int compareByColor(const VLPattern* other) const;
    int compareByType(const VLPattern* other) const;
    int compareByMixtureFraction(const VLPattern* other) const;

    // ---- profile export ----------------------------------------------------------------
    // Writes "%.4f\t%10.4e\n" per displayed point in [xMin, xMax]. The file is
    // replaced as a whole, and only when there is something to write.
    bool saveProfile(double xMin, double xMax, const std::string& path, std::string* error) const;

protected:
    // The appearance defaults of a kind of pattern under keys with the prefix
    // ("CrystalPatternTitle", "CrystalPatternLineStyle" ...), and reading them.
    static void addAppearanceDefaults(platform::Dictionary& defaults, const std::string& prefix,
                                      const std::string& title);
    void readAppearanceDefaults(const platform::UserDefaults& defaults, const std::string& prefix);

private:
    void announceChildren(platform::ChangeKind kind, std::size_t index, bool prior);

    bool isContainer_ = true, selected_ = false, visible_ = false, isCrystal_ = false, isMixture_ = false;
    bool useShadow_ = false, fillFromZero_ = false, rotateLabels_ = true, showLabelArrowhead_ = true;
    bool showLabelOutline_ = true, showLabelFrame_ = false, showLabelShadow_ = false;
    bool autoSetYScale_ = false;
    int lineStyle_ = 1, markerStyle_ = 0, labelAlignment_ = 3;
    std::string title_, iconImage_;
    std::optional<platform::Color> color_;
    double lineWidth_ = 1.0, markerSize_ = 4.0, opacity_ = 0.1;
    platform::Color labelColor_ = platform::Color::black();
    double xOffset_ = 0.0, yOffset_ = 0.0, mixtureFraction_ = 1.0, relativeScale_ = 1.0;
    int refinementRole_ = RefinementRole::None;
    PatternList children_;
    std::atomic<Points> points_;
};
