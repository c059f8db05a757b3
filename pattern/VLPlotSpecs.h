// The settings of one document: the simulated experiment (radiation,
// instrument geometry, wavelengths, instrumental widths, peak shape), the x
// axis and the profile grid, the limits on reflexion generation and the
// display state of the graph. It also converts between d-spacing and every
// x-axis quantity and gives the instrumental peak width at any x.
#pragma once

#include "core/Instrument.h"
#include "core/PlotCodes.h"
#include "platform/AttributedString.h"
#include "platform/Color.h"
#include "platform/Geometry.h"
#include "platform/KeyedArchive.h"
#include "platform/PropertyObserver.h"
#include "platform/UserDefaults.h"

#include <string>
#include <vector>

// Fields are changed through setters that announce the change and, for geometry keys, refresh the
// cached factors. Code inside the class that writes a field directly bypasses both, which the
// constructors rely on while loading.
class VLPlotSpecs : public platform::PropertyObservable, public platform::Archivable {
public:
    // Stored in archives as the class name, and used for both writing and reading. Changing it
    // would keep existing archives from matching archiveClass().
    static constexpr const char* kArchiveClassName = "VLPlotSpecs";
    // The largest profile grid (points) that documents and the defaults may ask for.
    static constexpr unsigned kMaxNumProfilePoints = 1000000;

    VLPlotSpecs();                         // from the standard user defaults
    VLPlotSpecs(const VLPlotSpecs& other); // an independent copy
    // Assignment is ruled out, so settings can be duplicated only by constructing a new object,
    // which then sets up its own factors and tracking.
    VLPlotSpecs& operator=(const VLPlotSpecs&) = delete;
    // Restores a document's settings but takes the pattern colours from the user's defaults.
    explicit VLPlotSpecs(const platform::KeyedUnarchiver& coder);
    ~VLPlotSpecs() override;

    // The initial value for each setting, keyed as the default constructor expects.
    static platform::Dictionary factoryDefaults();
    static platform::Array defaultGraphColorData();
    static platform::TextAttributes textAttributes(const std::string& fontName, double size,
                                                   const platform::Color& color);
    // The result may be shorter than the stored list, or empty, when entries cannot be decoded.
    static std::vector<platform::Color> loadGraphColorsWithDefaults(const platform::UserDefaults& defaults);
    static platform::ArchiveClass archiveClass();

    std::string archiveClassName() const override { return kArchiveClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;

    // Self-observation of the instrument keys that the cached factors depend on.
    void startObservingInstrument();
    // While stopped, the factors go stale if the geometry changes.
    void stopObservingInstrument();
    // Depends only on distanceTOF, thetaTOF and thetaEDX, and may be called at any time to force a
    // refresh.
    void calculateConversionFactors();

    // Neither reset runs by itself when the axis type is set; call them after setAxisType(), since
    // both read the new type.
    void resetAxisLabels();
    void resetPlotLimits();
    double deltaX() const;
    int radiationType() const;
    double wavelength() const;
    // Pass the address of a running counter. It is wrapped when it leaves the palette and advanced
    // only while automatic colouring is on.
    platform::Color nextGraphColorAtIndex(long* index) const;
    platform::Color graphColorAtIndex(long* index) const;

    // The experiment as a plain value for the computations, with the
    // conversion factors as they stand, and the profile grid.
    velmora::Instrument instrument() const;
    // Bundles the outer limits, the point count and the visible range.
    velmora::ProfileGrid profileGrid() const;

    // Conversions; d-spacings in Å, x in the current axis units.
    double dSpacingForX(double x) const;
    double xForDSpacing(double d) const;
    // Time of flight is proportional to d, so the inverse below divides by the same factor. With a
    // factor of 50, d = 2 Å gives 100 ms, and 100 / 50 returns 2 Å.
    double tofForDSpacing(double d) const { return d * dSpacingToTOF_; }
    double dSpacingForTOF(double t) const { return t / dSpacingToTOF_; }
    // Energy is inversely proportional to d, so both directions divide the same constant. With a
    // constant of 80, d = 2 Å gives 40 keV, and 80 / 40 returns 2 Å. A d of zero gives no finite
    // energy.
    double energyForDSpacing(double d) const { return invDSpacingToEnergy_ / d; }
    double dSpacingForEnergy(double e) const { return invDSpacingToEnergy_ / e; }
    // Static because the wavelength is passed in: the result does not depend on any document's
    // settings.
    static double twoThetaForDSpacing(double d, double lambda);
    double instrumentalBroadeningAtX(double x) const;
    double convertPeakWidth(double width, int fromAxisType, int toAxisType) const;

    // Read access only: the factors have no setters because they follow from the geometry.
    double dSpacingToTOF() const { return dSpacingToTOF_; }
    double invDSpacingToEnergy() const { return invDSpacingToEnergy_; }

    std::string description() const;

    // Each line names a type, a property and its setter. The property name matters beyond the
    // accessor: instrumentKeyChanged() compares geometry keys as text, so renaming distanceTOF,
    // thetaTOF or thetaEDX means changing the strings there too.
    VL_OBSERVED_PROPERTY(bool, showPeakTips, setShowPeakTips)
    VL_OBSERVED_PROPERTY(bool, showCursor, setShowCursor)
    VL_OBSERVED_PROPERTY(bool, showRuler, setShowRuler)
    VL_OBSERVED_PROPERTY(bool, showLoupe, setShowLoupe)
    VL_OBSERVED_PROPERTY(bool, showGrid, setShowGrid)
    VL_OBSERVED_PROPERTY(bool, showLegend, setShowLegend)
    VL_OBSERVED_PROPERTY(bool, showPlotTitle, setShowPlotTitle)
    VL_OBSERVED_PROPERTY(bool, showGraphBackground, setShowGraphBackground)
    VL_OBSERVED_PROPERTY(bool, logarithmicYAxis, setLogarithmicYAxis)
    VL_OBSERVED_PROPERTY(bool, filmMode, setFilmMode)
    VL_OBSERVED_PROPERTY(bool, restrictNumRefs, setRestrictNumRefs)
    VL_OBSERVED_PROPERTY(bool, monochromatic, setMonochromatic)
    VL_OBSERVED_PROPERTY(bool, hideOverlappingLabels, setHideOverlappingLabels)
    VL_OBSERVED_PROPERTY(bool, autoColorizeGraph, setAutoColorizeGraph)
    VL_OBSERVED_PROPERTY(int, filmType, setFilmType)
    VL_OBSERVED_PROPERTY(int, profileType, setProfileType)
    VL_OBSERVED_PROPERTY(int, simulationType, setSimulationType)
    VL_OBSERVED_PROPERTY(int, axisType, setAxisType)
    VL_OBSERVED_PROPERTY(int, screenTool, setScreenTool)
    VL_OBSERVED_PROPERTY(unsigned, maxNumRefs, setMaxNumRefs)
    VL_OBSERVED_PROPERTY(unsigned, numProfilePoints, setNumProfilePoints)
    VL_OBSERVED_PROPERTY(platform::TextAttributes, textAttributes, setTextAttributes)
    VL_OBSERVED_PROPERTY(std::string, xAxisLabel, setXAxisLabel)
    VL_OBSERVED_PROPERTY(std::string, xAxisUnits, setXAxisUnits)
    VL_OBSERVED_PROPERTY(std::string, yAxisLabel, setYAxisLabel)
    VL_OBSERVED_PROPERTY(std::string, plotTitle, setPlotTitle)
    VL_OBSERVED_PROPERTY(platform::Color, gridColor, setGridColor)
    VL_OBSERVED_PROPERTY(platform::Color, rulerColor, setRulerColor)
    VL_OBSERVED_PROPERTY(platform::Color, graphBackgroundColor, setGraphBackgroundColor)
    VL_OBSERVED_PROPERTY(double, filmGamma, setFilmGamma)
    VL_OBSERVED_PROPERTY(double, xCursor, setXCursor)
    VL_OBSERVED_PROPERTY(double, loupeMagnification, setLoupeMagnification)
    VL_OBSERVED_PROPERTY(double, xMin, setXMin)
    VL_OBSERVED_PROPERTY(double, xMax, setXMax)
    VL_OBSERVED_PROPERTY(double, yMin, setYMin)
    VL_OBSERVED_PROPERTY(double, yMax, setYMax)
    VL_OBSERVED_PROPERTY(double, xMinLimit, setXMinLimit)
    VL_OBSERVED_PROPERTY(double, xMaxLimit, setXMaxLimit)
    VL_OBSERVED_PROPERTY(double, dMin, setDMin)
    VL_OBSERVED_PROPERTY(double, peakWidthTTH, setPeakWidthTTH)
    VL_OBSERVED_PROPERTY(double, lambda, setLambda)
    VL_OBSERVED_PROPERTY(double, lambda2, setLambda2)
    VL_OBSERVED_PROPERTY(double, lambdaRatio, setLambdaRatio)
    VL_OBSERVED_PROPERTY(double, lambdaTEM, setLambdaTEM)
    VL_OBSERVED_PROPERTY(double, peakWidthTEM, setPeakWidthTEM)
    VL_OBSERVED_PROPERTY(double, thetaEDX, setThetaEDX)
    VL_OBSERVED_PROPERTY(double, peakWidthEDX, setPeakWidthEDX)
    VL_OBSERVED_PROPERTY(double, thetaTOF, setThetaTOF)
    VL_OBSERVED_PROPERTY(double, distanceTOF, setDistanceTOF)
    VL_OBSERVED_PROPERTY(double, resolutionTOF, setResolutionTOF)
    VL_OBSERVED_PROPERTY(double, eta, setEta)
    VL_OBSERVED_PROPERTY(platform::Color, standardGraphColor, setStandardGraphColor)
    VL_OBSERVED_PROPERTY(std::vector<platform::Color>, graphColors, setGraphColors)
    VL_OBSERVED_PROPERTY(platform::Point, rulerMinPos, setRulerMinPos)
    VL_OBSERVED_PROPERTY(platform::Point, rulerMaxPos, setRulerMaxPos)
    VL_OBSERVED_PROPERTY(platform::Point, loupePos, setLoupePos)
    VL_OBSERVED_PROPERTY(platform::Size, loupeSize, setLoupeSize)

private:
    // The single route for announced changes. It does not compare old and new values, so setting
    // an equal value still notifies observers and, for a geometry key, recomputes the factors.
    template <class T>
    void setProperty(T& field, const T& value, const char* key) {
        // The will and did calls must enclose the assignment, so that the first is made while the
        // old value is still in place.
        willChangeValueForKey(key);
        field = value;
        didChangeValueForKey(key);
        instrumentKeyChanged(key);
    }
    void instrumentKeyChanged(const char* key);

    // Derived from the geometry and neither copied nor archived. They stay zero until
    // startObservingInstrument() runs at the end of each constructor.
    double dSpacingToTOF_ = 0.0;
    double invDSpacingToEnergy_ = 0.0;
    // False during construction, so a setter used there cannot trigger a recalculation from
    // half-loaded geometry.
    bool observingInstrument_ = false;

    // These initial values are what a field keeps when a constructor does not set it. The default
    // constructor replaces most of them with user settings, so changing one here does not change
    // the factory default.
    bool showPeakTips_ = true, showCursor_ = false, showRuler_ = false, showLoupe_ = false;
    bool showGrid_ = true, showLegend_ = true, showPlotTitle_ = false, showGraphBackground_ = false;
    bool logarithmicYAxis_ = false, filmMode_ = false, restrictNumRefs_ = true, monochromatic_ = true;
    bool hideOverlappingLabels_ = true, autoColorizeGraph_ = true;
    int filmType_ = VLFilmType::Greyscale;
    int profileType_ = VLProfileType::Gaussian;
    int simulationType_ = VLSimulationType::ConstantWavelengthXRay;
    int axisType_ = VLAxisType::TwoTheta;
    int screenTool_ = VLScreenTool::Hand;
    unsigned maxNumRefs_ = 10000;
    unsigned numProfilePoints_ = 72000;
    platform::TextAttributes textAttributes_;
    std::string xAxisLabel_, xAxisUnits_, yAxisLabel_, plotTitle_;
    platform::Color gridColor_, rulerColor_, graphBackgroundColor_;
    double filmGamma_ = 1.0, xCursor_ = 0.0, loupeMagnification_ = 4.0;
    double xMin_ = 0.0, xMax_ = 80.0, yMin_ = 0.0, yMax_ = 1.0, xMinLimit_ = 0.0, xMaxLimit_ = 180.0;
    double dMin_ = 0.7, peakWidthTTH_ = 0.1, lambda_ = 1.5405, lambda2_ = 1.54434, lambdaRatio_ = 2.0;
    double lambdaTEM_ = 0.037014, peakWidthTEM_ = 0.02, thetaEDX_ = 0.06981, peakWidthEDX_ = 0.1;
    double thetaTOF_ = 1.57, distanceTOF_ = 100.0, resolutionTOF_ = 0.001, eta_ = 0.2;
    platform::Color standardGraphColor_;
    // May be empty; graphColorAtIndex() then falls back to standardGraphColor_.
    std::vector<platform::Color> graphColors_;
    // Saved with the document and copied, but not part of the user defaults.
    platform::Point rulerMinPos_, rulerMaxPos_, loupePos_;
    platform::Size loupeSize_;
};
