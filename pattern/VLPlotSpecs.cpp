/*
 * Loads, copies, archives and converts the settings of one plot document. Values enter through one
 * of three constructors: from the user defaults, from another object or from an archive. Each ends
 * in startObservingInstrument, which derives two cached conversion factors from the geometry just
 * loaded; after that, a setter that changes the geometry refreshes them. instrument() and
 * profileGrid() pack the current fields into plain values that do the conversions. A setting
 * therefore appears in several parallel lists (factory defaults, constructors, encoder), tied
 * together by key strings and field names that must be kept in step.
 */
#include "pattern/VLPlotSpecs.h"

#include "core/Constants.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using platform::Color;
using platform::Dictionary;
using platform::Value;

namespace {

using velmora::kPi;

// The system's text colour, as the headless core knows it.
const Color kTextColor = Color::black();

// Each row is red, green, blue from 0 to 1. defaultGraphColorData() adds alpha 1.0 and puts the
// text colour in front, so row 0 here becomes colour 1 of the palette. Reordering rows changes the
// order in which nextGraphColorAtIndex() hands them out.
const double kGraphColors[14][3] = {
    {0.8, 0, 0},      {0, 0.8, 0},     {0, 0, 0.8},        {0.1875, 0.375, 0.1875}, {0.375, 0.1875, 0.1875},
    {1.0, 0.5625, 0}, {0.5, 0.5, 0.5}, {0.375, 0, 0.1875}, {0, 0.9, 0.9},           {0, 0.8125, 0},
    {0.5, 0, 0.5},    {0, 0.5, 0.5},   {0.875, 0.875, 0},  {0.1875, 0, 0.1875},
};

// Points are archived as the two-element array [x, y], the order pointFrom() reads back.
Value pointValue(const platform::Point& p) {
    return Value(platform::Array{Value(p.x), Value(p.y)});
}

// Only an array of exactly two entries is taken. A null pointer, another type or another length
// yields the default-constructed point, so a malformed value does not stop the rest of the object
// from decoding.
platform::Point pointFrom(const Value* v) {
    platform::Point p;
    if (v && v->array() && v->array()->size() == 2) {
        p.x = (*v->array())[0].toDouble();
        p.y = (*v->array())[1].toDouble();
    }
    return p;
}

// One fallback serves every colour setting: a key without a usable colour gives the text colour,
// for the grid and the graph background too.
Color colorForKey(const platform::UserDefaults& d, const std::string& key) {
    return d.colorForKey(key).value_or(kTextColor);
}

} // namespace

// ---- defaults and making -------------------------------------------------------------

Dictionary VLPlotSpecs::factoryDefaults() {
    // The keys must match, letter for letter, the strings the default constructor reads. They
    // differ from the archive keys in encodeWithCoder(): MinDSpacing here is dMin there, and
    // PseudoVoigtEta is eta.
    Dictionary d;
    d["ShowPeakTips"] = true;
    d["ShowCursor"] = false;
    d["ShowRuler"] = false;
    d["ShowLoupe"] = false;
    d["ShowGrid"] = true;
    d["ShowLegend"] = true;
    d["ShowPlotTitle"] = false;
    d["ShowGraphBackground"] = false;
    d["LogarithmicYAxis"] = false;
    d["FilmMode"] = false;
    d["RestrictNumRefs"] = true;
    d["Monochromatic"] = true;
    d["HideOverlappingLabels"] = true;
    d["AutoColorizeGraph"] = true;
    d["FilmType"] = 1;
    d["ProfileType"] = 3;
    d["SimulationType"] = 1;
    d["AxisType"] = 1;
    d["ScreenTool"] = 1;
    d["MaxNumRefs"] = 10000;
    // Must stay at or below kMaxNumProfilePoints, since the default constructor clamps whatever it
    // reads to that limit.
    d["NumProfilePoints"] = 72000;
    d["FontName"] = "Helvetica";
    d["FontSize"] = 10.0;
    // Colours are stored as archived data, not as numbers. For the GraphColors list this form is
    // required, because loadGraphColorsWithDefaults() skips entries that hold no data.
    d["FontColor"] = Value(platform::archivedColorData(kTextColor));
    d["XAxisLabel"] = "2θ";
    d["XAxisUnits"] = "°";
    d["YAxisLabel"] = "Intensity (Arbitrary Units)";
    d["PlotTitle"] = "Untitled";
    d["GridColor"] = Value(platform::archivedColorData({0.5, 0.5, 1.0, 0.25}));
    d["RulerColor"] = Value(platform::archivedColorData({0.0, 0.0, 1.0, 0.85}));
    d["GraphBackgroundColor"] = Value(platform::archivedColorData({1.0, 1.0, 1.0, 1.0}));
    d["FilmGamma"] = 1.0;
    d["XCursor"] = 0.0;
    d["LoupeMagnification"] = 4.0;
    d["XMin"] = 0.0;
    d["XMax"] = 80.0;
    d["YMin"] = 0.0;
    d["YMax"] = 1.0;
    d["XMinLimit"] = 0.0;
    d["XMaxLimit"] = 180.0;
    d["MinDSpacing"] = 0.7;
    d["PeakWidthTTH"] = 0.1;
    d["Lambda"] = 1.5405;
    d["Lambda2"] = 1.54434;
    d["LambdaRatio"] = 2.0;
    d["LambdaTEM"] = 0.037014;
    d["PeakWidthTEM"] = 0.02;
    // This is theta, half the scattering angle, in radians. description() shows the full angle in
    // degrees: 0.06981 * 360 / pi is about 8.0.
    d["ThetaEDX"] = 0.06981;
    d["PeakWidthEDX"] = 0.1;
    // Also theta in radians; 1.57 corresponds to a 2-theta of about 179.9 degrees, close to
    // back-scattering.
    d["ThetaTOF"] = 1.57;
    d["DistanceTOF"] = 100.0;
    d["ResolutionTOF"] = 0.001;
    d["PseudoVoigtEta"] = 0.2;
    d["StandardGraphColor"] = Value(platform::archivedColorData(kTextColor));
    d["GraphColors"] = Value(defaultGraphColorData());
    return d;
}

// Builds a palette of 15 entries: the text colour first, then the 14 table rows. The first pattern
// coloured from index 0 therefore takes the text colour and the second the red of row 0.
platform::Array VLPlotSpecs::defaultGraphColorData() {
    platform::Array a;
    a.push_back(Value(platform::archivedColorData(kTextColor)));
    for (const auto& c : kGraphColors)
        a.push_back(Value(platform::archivedColorData({c[0], c[1], c[2], 1.0})));
    return a;
}

// Gathers the three font settings into one attribute set, so that the defaults and the archive
// constructors build text attributes the same way.
platform::TextAttributes VLPlotSpecs::textAttributes(const std::string& fontName, double size,
                                                     const Color& color) {
    platform::TextAttributes a;
    a.fontName = fontName;
    a.fontSize = size;
    a.color = color;
    return a;
}

// Keeps the stored order but drops entries that cannot be decoded, so later colours move up: if
// entry 1 of 15 is damaged, 14 remain and entry 2 becomes colour 1. A missing key gives an empty
// list, which graphColorAtIndex() handles.
std::vector<Color> VLPlotSpecs::loadGraphColorsWithDefaults(const platform::UserDefaults& defaults) {
    std::vector<Color> colors;
    auto data = defaults.arrayForKey("GraphColors");
    if (!data) return colors;
    for (const Value& v : *data) {
        if (!v.data()) continue;
        if (auto c = platform::colorFromArchivedData(*v.data())) colors.push_back(*c);
    }
    return colors;
}

// Starts a new document from the user's settings. The order matters near the end: the cursor needs
// the x range, the labels need the axis type, and the conversion factors need the geometry fields.
// The ruler and loupe positions and the loupe size are not read and keep their member defaults.
VLPlotSpecs::VLPlotSpecs() {
    const platform::UserDefaults& d = platform::UserDefaults::standard();
    textAttributes_ = textAttributes(d.stringForKey("FontName").value_or("Helvetica"),
                                     d.doubleForKey("FontSize"), colorForKey(d, "FontColor"));
    gridColor_ = colorForKey(d, "GridColor");
    rulerColor_ = colorForKey(d, "RulerColor");
    graphBackgroundColor_ = colorForKey(d, "GraphBackgroundColor");
    standardGraphColor_ = colorForKey(d, "StandardGraphColor");
    showPeakTips_ = d.boolForKey("ShowPeakTips");
    showCursor_ = d.boolForKey("ShowCursor");
    showRuler_ = d.boolForKey("ShowRuler");
    showLoupe_ = d.boolForKey("ShowLoupe");
    showGrid_ = d.boolForKey("ShowGrid");
    showLegend_ = d.boolForKey("ShowLegend");
    showPlotTitle_ = d.boolForKey("ShowPlotTitle");
    showGraphBackground_ = d.boolForKey("ShowGraphBackground");
    logarithmicYAxis_ = d.boolForKey("LogarithmicYAxis");
    filmMode_ = d.boolForKey("FilmMode");
    restrictNumRefs_ = d.boolForKey("RestrictNumRefs");
    monochromatic_ = d.boolForKey("Monochromatic");
    hideOverlappingLabels_ = d.boolForKey("HideOverlappingLabels");
    autoColorizeGraph_ = d.boolForKey("AutoColorizeGraph");
    filmType_ = static_cast<int>(d.integerForKey("FilmType"));
    profileType_ = static_cast<int>(d.integerForKey("ProfileType"));
    simulationType_ = static_cast<int>(d.integerForKey("SimulationType"));
    axisType_ = static_cast<int>(d.integerForKey("AxisType"));
    screenTool_ = static_cast<int>(d.integerForKey("ScreenTool"));
    maxNumRefs_ = static_cast<unsigned>(static_cast<int>(d.integerForKey("MaxNumRefs")));
    // A damaged or edited settings file must not make every pattern allocate gigabytes.
    numProfilePoints_ = static_cast<unsigned>(
        std::clamp<long long>(d.integerForKey("NumProfilePoints"), 0, kMaxNumProfilePoints));
    plotTitle_ = d.stringForKey("PlotTitle").value_or("");
    filmGamma_ = d.doubleForKey("FilmGamma");
    loupeMagnification_ = d.doubleForKey("LoupeMagnification");
    xMin_ = d.doubleForKey("XMin");
    xMax_ = d.doubleForKey("XMax");
    yMin_ = d.doubleForKey("YMin");
    yMax_ = d.doubleForKey("YMax");
    xMinLimit_ = d.doubleForKey("XMinLimit");
    xMaxLimit_ = d.doubleForKey("XMaxLimit");
    dMin_ = d.doubleForKey("MinDSpacing");
    peakWidthTTH_ = d.doubleForKey("PeakWidthTTH");
    lambda_ = d.doubleForKey("Lambda");
    lambda2_ = d.doubleForKey("Lambda2");
    lambdaRatio_ = d.doubleForKey("LambdaRatio");
    lambdaTEM_ = d.doubleForKey("LambdaTEM");
    peakWidthTEM_ = d.doubleForKey("PeakWidthTEM");
    thetaEDX_ = d.doubleForKey("ThetaEDX");
    peakWidthEDX_ = d.doubleForKey("PeakWidthEDX");
    thetaTOF_ = d.doubleForKey("ThetaTOF");
    distanceTOF_ = d.doubleForKey("DistanceTOF");
    resolutionTOF_ = d.doubleForKey("ResolutionTOF");
    eta_ = d.doubleForKey("PseudoVoigtEta");
    // The cursor starts in the middle of the visible range, so this must follow the reading of
    // both bounds. With the factory range of 0 to 80 it lands at 40.
    xCursor_ = (xMin_ + xMax_) / 2.0;
    // Labels are derived from axisType_, read above, so that text and units agree with the axis
    // the document opens with.
    resetAxisLabels();
    graphColors_ = loadGraphColorsWithDefaults(d);
    // Comes last because it computes the factors from distanceTOF_, thetaTOF_ and thetaEDX_; run
    // earlier, it would use the member defaults instead of the user's values.
    startObservingInstrument();
}

// Lists each setting by hand. A field added to the class but left out here compiles without error,
// and the copy silently gets the in-class default. The two cached factors and the observing flag
// are left out on purpose, because the body sets them.
VLPlotSpecs::VLPlotSpecs(const VLPlotSpecs& o)
    : platform::PropertyObservable(o), platform::Archivable(o), showPeakTips_(o.showPeakTips_),
      showCursor_(o.showCursor_), showRuler_(o.showRuler_), showLoupe_(o.showLoupe_), showGrid_(o.showGrid_),
      showLegend_(o.showLegend_), showPlotTitle_(o.showPlotTitle_),
      showGraphBackground_(o.showGraphBackground_), logarithmicYAxis_(o.logarithmicYAxis_),
      filmMode_(o.filmMode_), restrictNumRefs_(o.restrictNumRefs_), monochromatic_(o.monochromatic_),
      hideOverlappingLabels_(o.hideOverlappingLabels_), autoColorizeGraph_(o.autoColorizeGraph_),
      filmType_(o.filmType_), profileType_(o.profileType_), simulationType_(o.simulationType_),
      axisType_(o.axisType_), screenTool_(o.screenTool_), maxNumRefs_(o.maxNumRefs_),
      numProfilePoints_(o.numProfilePoints_), textAttributes_(o.textAttributes_), xAxisLabel_(o.xAxisLabel_),
      xAxisUnits_(o.xAxisUnits_), yAxisLabel_(o.yAxisLabel_), plotTitle_(o.plotTitle_),
      gridColor_(o.gridColor_), rulerColor_(o.rulerColor_), graphBackgroundColor_(o.graphBackgroundColor_),
      filmGamma_(o.filmGamma_), xCursor_(o.xCursor_), loupeMagnification_(o.loupeMagnification_),
      xMin_(o.xMin_), xMax_(o.xMax_), yMin_(o.yMin_), yMax_(o.yMax_), xMinLimit_(o.xMinLimit_),
      xMaxLimit_(o.xMaxLimit_), dMin_(o.dMin_), peakWidthTTH_(o.peakWidthTTH_), lambda_(o.lambda_),
      lambda2_(o.lambda2_), lambdaRatio_(o.lambdaRatio_), lambdaTEM_(o.lambdaTEM_),
      peakWidthTEM_(o.peakWidthTEM_), thetaEDX_(o.thetaEDX_), peakWidthEDX_(o.peakWidthEDX_),
      thetaTOF_(o.thetaTOF_), distanceTOF_(o.distanceTOF_), resolutionTOF_(o.resolutionTOF_), eta_(o.eta_),
      standardGraphColor_(o.standardGraphColor_), graphColors_(o.graphColors_), rulerMinPos_(o.rulerMinPos_),
      rulerMaxPos_(o.rulerMaxPos_), loupePos_(o.loupePos_), loupeSize_(o.loupeSize_) {
    // Recomputes the factors from the copied geometry and turns on this object's own tracking,
    // whatever the state of the source's flag.
    startObservingInstrument();
}

// Reads the keys written by encodeWithCoder(); a key renamed on one side only loses that setting.
// Fields are assigned directly rather than through setters, so decoding sends no change
// notifications from this class.
VLPlotSpecs::VLPlotSpecs(const platform::KeyedUnarchiver& c) {
    textAttributes_ =
        textAttributes(c.decodeString("fontName").value_or("Helvetica"), c.decodeDouble("fontSize"),
                       c.decodeColor("fontColor").value_or(kTextColor));
    xAxisLabel_ = c.decodeString("xAxisLabel").value_or("");
    xAxisUnits_ = c.decodeString("xAxisUnits").value_or("");
    yAxisLabel_ = c.decodeString("yAxisLabel").value_or("");
    plotTitle_ = c.decodeString("plotTitle").value_or("");
    // A missing grid, ruler or background colour becomes a default-constructed Color, unlike the
    // font colour above and the user defaults path, which fall back to the text colour.
    gridColor_ = c.decodeColor("gridColor").value_or(Color{});
    rulerColor_ = c.decodeColor("rulerColor").value_or(Color{});
    graphBackgroundColor_ = c.decodeColor("graphBackgroundColor").value_or(Color{});
    showPeakTips_ = c.decodeBool("showPeakTips");
    showCursor_ = c.decodeBool("showCursor");
    showRuler_ = c.decodeBool("showRuler");
    showLoupe_ = c.decodeBool("showLoupe");
    showGrid_ = c.decodeBool("showGrid");
    showLegend_ = c.decodeBool("showLegend");
    showPlotTitle_ = c.decodeBool("showPlotTitle");
    showGraphBackground_ = c.decodeBool("showGraphBackground");
    logarithmicYAxis_ = c.decodeBool("logarithmicYAxis");
    filmMode_ = c.decodeBool("filmMode");
    filmType_ = static_cast<int>(c.decodeInteger("filmType"));
    filmGamma_ = c.decodeDouble("filmGamma");
    simulationType_ = static_cast<int>(c.decodeInteger("simulationType"));
    profileType_ = static_cast<int>(c.decodeInteger("profileType"));
    axisType_ = static_cast<int>(c.decodeInteger("axisType"));
    screenTool_ = static_cast<int>(c.decodeInteger("screenTool"));
    xCursor_ = c.decodeDouble("xCursor");
    rulerMinPos_ = pointFrom(c.decodeValue("rulerMinPos"));
    rulerMaxPos_ = pointFrom(c.decodeValue("rulerMaxPos"));
    loupePos_ = pointFrom(c.decodeValue("loupePos"));
    // The size was archived in point form, so x carries the width and y the height.
    platform::Point size = pointFrom(c.decodeValue("loupeSize"));
    loupeSize_ = {size.x, size.y};
    loupeMagnification_ = c.decodeDouble("loupeMagnification");
    xMin_ = c.decodeDouble("xMin");
    xMax_ = c.decodeDouble("xMax");
    yMin_ = c.decodeDouble("yMin");
    yMax_ = c.decodeDouble("yMax");
    xMinLimit_ = c.decodeDouble("xMinLimit");
    xMaxLimit_ = c.decodeDouble("xMaxLimit");
    dMin_ = c.decodeDouble("dMin");
    restrictNumRefs_ = c.decodeBool("restrictNumRefs");
    maxNumRefs_ = static_cast<unsigned>(c.decodeInteger("maxNumRefs"));
    numProfilePoints_ = static_cast<unsigned>(c.decodeInteger("numProfilePoints"));
    peakWidthTTH_ = c.decodeDouble("peakWidthTTH");
    monochromatic_ = c.decodeBool("monochromatic");
    lambda_ = c.decodeDouble("lambda");
    lambda2_ = c.decodeDouble("lambda2");
    lambdaRatio_ = c.decodeDouble("lambdaRatio");
    lambdaTEM_ = c.decodeDouble("lambdaTEM");
    peakWidthTEM_ = c.decodeDouble("peakWidthTEM");
    thetaEDX_ = c.decodeDouble("thetaEDX");
    peakWidthEDX_ = c.decodeDouble("peakWidthEDX");
    thetaTOF_ = c.decodeDouble("thetaTOF");
    distanceTOF_ = c.decodeDouble("distanceTOF");
    resolutionTOF_ = c.decodeDouble("resolutionTOF");
    eta_ = c.decodeDouble("eta");
    hideOverlappingLabels_ = c.decodeBool("hideOverlappingLabels");
    autoColorizeGraph_ = c.decodeBool("autoColorizeGraph");
    // The archive carries no pattern colours: a decoded object gives new
    // patterns the colours of the user's settings.
    const platform::UserDefaults& d = platform::UserDefaults::standard();
    standardGraphColor_ = colorForKey(d, "StandardGraphColor");
    graphColors_ = loadGraphColorsWithDefaults(d);
    // The factors are not in the archive. They are derived here, after the three geometry values
    // have been decoded.
    startObservingInstrument();
}

VLPlotSpecs::~VLPlotSpecs() {
    stopObservingInstrument();
}

// Pairs the archive name with a factory that runs the decoding constructor. The name is the same
// constant that archiveClassName() returns, so written objects find their way back to this class.
platform::ArchiveClass VLPlotSpecs::archiveClass() {
    return {kArchiveClassName,
            [](const platform::KeyedUnarchiver& c) { return std::make_shared<VLPlotSpecs>(c); }};
}

// Each key here has its counterpart in the decoding constructor, so a new setting must be added to
// both. The pattern colours and the cached conversion factors are not written: the former come
// from the user's settings on decoding, the latter are recomputed.
void VLPlotSpecs::encodeWithCoder(platform::KeyedArchiver& c) const {
    c.encodeColor("fontColor", textAttributes_.color.value_or(kTextColor));
    c.encodeString("fontName", textAttributes_.fontName);
    // The size is rounded to single precision before it is stored. 10.0 survives unchanged, while
    // 10.1 comes back as about 10.1000004, so an exact comparison with the size before saving can
    // fail.
    c.encodeDouble("fontSize", static_cast<double>(static_cast<float>(textAttributes_.fontSize)));
    c.encodeString("xAxisLabel", xAxisLabel_);
    c.encodeString("xAxisUnits", xAxisUnits_);
    c.encodeString("yAxisLabel", yAxisLabel_);
    c.encodeString("plotTitle", plotTitle_);
    c.encodeColor("gridColor", gridColor_);
    c.encodeColor("rulerColor", rulerColor_);
    c.encodeColor("graphBackgroundColor", graphBackgroundColor_);
    c.encodeBool("showPeakTips", showPeakTips_);
    c.encodeBool("showCursor", showCursor_);
    c.encodeBool("showRuler", showRuler_);
    c.encodeBool("showLoupe", showLoupe_);
    c.encodeBool("showGrid", showGrid_);
    c.encodeBool("showLegend", showLegend_);
    c.encodeBool("showPlotTitle", showPlotTitle_);
    c.encodeBool("showGraphBackground", showGraphBackground_);
    c.encodeBool("logarithmicYAxis", logarithmicYAxis_);
    c.encodeBool("filmMode", filmMode_);
    c.encodeInteger("filmType", filmType_);
    c.encodeDouble("filmGamma", filmGamma_);
    c.encodeInteger("simulationType", simulationType_);
    c.encodeInteger("profileType", profileType_);
    c.encodeInteger("axisType", axisType_);
    c.encodeInteger("screenTool", screenTool_);
    c.encodeDouble("xCursor", xCursor_);
    c.encodeValue("rulerMinPos", pointValue(rulerMinPos_));
    c.encodeValue("rulerMaxPos", pointValue(rulerMaxPos_));
    c.encodeValue("loupePos", pointValue(loupePos_));
    // Width and height travel as x and y of a point; the decoding constructor unpacks them in the
    // same order.
    c.encodeValue("loupeSize", pointValue({loupeSize_.width, loupeSize_.height}));
    c.encodeDouble("loupeMagnification", loupeMagnification_);
    c.encodeDouble("xMin", xMin_);
    c.encodeDouble("xMax", xMax_);
    c.encodeDouble("yMin", yMin_);
    c.encodeDouble("yMax", yMax_);
    c.encodeDouble("xMinLimit", xMinLimit_);
    c.encodeDouble("xMaxLimit", xMaxLimit_);
    c.encodeDouble("dMin", dMin_);
    c.encodeBool("restrictNumRefs", restrictNumRefs_);
    c.encodeInteger("maxNumRefs", maxNumRefs_);
    c.encodeInteger("numProfilePoints", numProfilePoints_);
    c.encodeDouble("peakWidthTTH", peakWidthTTH_);
    c.encodeBool("monochromatic", monochromatic_);
    c.encodeDouble("lambda", lambda_);
    c.encodeDouble("lambda2", lambda2_);
    c.encodeDouble("lambdaRatio", lambdaRatio_);
    c.encodeDouble("lambdaTEM", lambdaTEM_);
    c.encodeDouble("peakWidthTEM", peakWidthTEM_);
    c.encodeDouble("thetaEDX", thetaEDX_);
    c.encodeDouble("peakWidthEDX", peakWidthEDX_);
    c.encodeDouble("thetaTOF", thetaTOF_);
    c.encodeDouble("distanceTOF", distanceTOF_);
    c.encodeDouble("resolutionTOF", resolutionTOF_);
    c.encodeDouble("eta", eta_);
    c.encodeBool("hideOverlappingLabels", hideOverlappingLabels_);
    c.encodeBool("autoColorizeGraph", autoColorizeGraph_);
}

// ---- instrument observation -----------------------------------------------------------

void VLPlotSpecs::startObservingInstrument() {
    // The factors are brought up to date before tracking begins, since changes made while the flag
    // was off did not touch them. That makes this call enough to resume after
    // stopObservingInstrument().
    calculateConversionFactors();
    observingInstrument_ = true;
}

// Only clears the flag. Geometry changes made afterwards leave the cached factors as they were
// until tracking is started again or calculateConversionFactors() is called.
void VLPlotSpecs::stopObservingInstrument() {
    observingInstrument_ = false;
}

// Called by setProperty() after the new value has been stored, so the recalculation sees the new
// geometry.
void VLPlotSpecs::instrumentKeyChanged(const char* key) {
    if (!observingInstrument_) return;
    // Keys are compared by content, not by pointer, and must equal the property names. These three
    // are the whole input of calculateConversionFactors(); if a factor comes to depend on another
    // field, its key belongs here too.
    if (!std::strcmp(key, "distanceTOF") || !std::strcmp(key, "thetaTOF") || !std::strcmp(key, "thetaEDX"))
        calculateConversionFactors();
}

// The time-of-flight factor needs path length and angle, the energy factor only its own angle.
// Both are recomputed whichever of the three inputs changed.
void VLPlotSpecs::calculateConversionFactors() {
    dSpacingToTOF_ = velmora::Instrument::tofFactorForGeometry(distanceTOF_, thetaTOF_);
    invDSpacingToEnergy_ = velmora::Instrument::energyFactorForGeometry(thetaEDX_);
}

// ---- axis and plot state ----------------------------------------------------------------

void VLPlotSpecs::resetAxisLabels() {
    // An unknown axis type keeps these neutral values, giving the label x without units.
    const char* label = "x";
    const char* units = "";
    switch (axisType_) {
    case VLAxisType::TwoTheta:
        // The degree sign has no leading space while the other units carry their own, so a number
        // and its unit can be joined directly: 40° but 2.5 Å.
        label = "2θ", units = "°";
        break;
    case VLAxisType::DSpacing:
        label = "d-Spacing", units = " Å";
        break;
    case VLAxisType::InverseDSpacing:
        label = "1/d", units = " Å⁻¹";
        break;
    case VLAxisType::TimeOfFlight:
        label = "Time-of-Flight", units = " ms";
        break;
    case VLAxisType::Energy:
        label = "Energy", units = " keV";
        break;
    case VLAxisType::Q:
        label = "2π/d", units = " Å⁻¹";
        break;
    default:
        break;
    }
    // The x texts go through the setters so that observers learn of the new axis wording.
    setXAxisLabel(label);
    setXAxisUnits(units);
    yAxisLabel_ = "Intensity";
}

// Sets the outer limits of the profile grid to suit the axis type, in that axis's units. The
// visible range xMin_ to xMax_ is not adjusted, and because profileGrid() contains the limits,
// deltaX() is computed from the new ones.
void VLPlotSpecs::resetPlotLimits() {
    setXMinLimit(0.0);
    switch (axisType_) {
    case VLAxisType::TwoTheta:
    case VLAxisType::Energy:
        setXMaxLimit(180.0);
        break;
    case VLAxisType::DSpacing:
        setXMaxLimit(100.0);
        break;
    case VLAxisType::InverseDSpacing:
        setXMaxLimit(5.0);
        break;
    case VLAxisType::TimeOfFlight:
        setXMaxLimit(500.0);
        break;
    case VLAxisType::Q:
        // Q is 2π/d, so the 1/d limit of 5 corresponds to 2π * 5 = 10π, about 31.4. The two limits
        // describe the same smallest d-spacing, 0.2 Å, and should change together.
        setXMaxLimit(10.0 * kPi);
        break;
    default:
        // The upper limit keeps its previous value for an unknown type; the lower one has already
        // been set to 0.
        std::fprintf(stderr, "Unknown axis type: '%d' detected at resetPlotLimits\n", axisType_);
        break;
    }
}

// The step is left to ProfileGrid, so the figure given here cannot drift from the grid used in
// computations.
double VLPlotSpecs::deltaX() const {
    return profileGrid().deltaX();
}

// Decided by Instrument from a fresh snapshot, so it reflects the present settings without
// anything cached here.
int VLPlotSpecs::radiationType() const {
    return instrument().radiationType();
}

double VLPlotSpecs::wavelength() const {
    return instrument().wavelength();
}

// Hands out a colour and moves the caller's counter on. With automatic colouring off, the standard
// colour is returned and the counter stays put, so switching it on later resumes where the palette
// left off.
Color VLPlotSpecs::nextGraphColorAtIndex(long* index) const {
    if (!autoColorizeGraph_) return standardGraphColor_;
    Color c = graphColorAtIndex(index);
    // Advances after graphColorAtIndex() has wrapped the index. With 15 colours, an incoming 15
    // becomes 0, colour 0 is returned and the counter is left at 1.
    ++*index;
    return c;
}

// The index is both input and output and must not be null: a value outside the list is replaced by
// 0 in the caller's variable.
Color VLPlotSpecs::graphColorAtIndex(long* index) const {
    // Without any colour list (all failed to decode) patterns take the standard colour.
    if (graphColors_.empty()) {
        *index = 0;
        return standardGraphColor_;
    }
    // Any index outside the list restarts at the first colour instead of being reduced modulo the
    // size: with 15 colours, 17 gives 0, not 2. This also covers an index kept from a longer list.
    if (*index < 0 || static_cast<std::size_t>(*index) >= graphColors_.size()) *index = 0;
    return graphColors_[static_cast<std::size_t>(*index)];
}

// ---- conversions ------------------------------------------------------------------------

velmora::Instrument VLPlotSpecs::instrument() const {
    // Copies the fields one by one, so later setter calls do not affect a snapshot already taken.
    // A new experimental setting must be copied here as well, or the computations will not see it.
    velmora::Instrument i;
    i.simulationType = simulationType_;
    i.axisType = axisType_;
    i.profileType = profileType_;
    i.monochromatic = monochromatic_;
    i.lambda = lambda_;
    i.lambda2 = lambda2_;
    i.lambdaRatio = lambdaRatio_;
    i.lambdaTEM = lambdaTEM_;
    i.peakWidthTTH = peakWidthTTH_;
    i.peakWidthTEM = peakWidthTEM_;
    i.peakWidthEDX = peakWidthEDX_;
    i.thetaEDX = thetaEDX_;
    i.thetaTOF = thetaTOF_;
    i.distanceTOF = distanceTOF_;
    i.resolutionTOF = resolutionTOF_;
    i.eta = eta_;
    // The cached factors are passed along as they are, not recomputed, so they match the geometry
    // above only while it is being tracked.
    i.dSpacingToTOF = dSpacingToTOF_;
    i.invDSpacingToEnergy = invDSpacingToEnergy_;
    return i;
}

// The order of the braces counts: outer limits, point count, then visible range. Swapped bounds
// would still compile, as all four are doubles.
velmora::ProfileGrid VLPlotSpecs::profileGrid() const {
    return {xMinLimit_, xMaxLimit_, static_cast<std::int64_t>(numProfilePoints_), xMin_, xMax_};
}

// Takes a snapshot on each call. Code that converts many values can hold one instrument() and call
// it directly.
double VLPlotSpecs::dSpacingForX(double x) const {
    return instrument().dSpacingForX(x);
}

double VLPlotSpecs::xForDSpacing(double d) const {
    return instrument().xForDSpacing(d);
}

double VLPlotSpecs::twoThetaForDSpacing(double d, double lambda) {
    // The namespace must be spelled out: an unqualified call would find this member function first
    // and recurse without end.
    return velmora::twoThetaForDSpacing(d, lambda);
}

double VLPlotSpecs::instrumentalBroadeningAtX(double x) const {
    return instrument().instrumentalBroadeningAtX(x);
}

// from and to are axis type codes, and w is in the units of the from axis.
double VLPlotSpecs::convertPeakWidth(double w, int from, int to) const {
    return instrument().convertPeakWidth(w, from, to);
}

// Lists the reflexion limits, the profile point count and the experiment for reading by people;
// display state such as colours, cursor and axis range is left out.
std::string VLPlotSpecs::description() const {
    std::string s = "VLPlotSpecs:\n";
    s += platform::format("dMin: %f\n", dMin_);
    s += platform::format("restrictNumRefs: %d\n", restrictNumRefs_ ? 1 : 0);
    s += platform::format("maxNumRefs: %d\n", static_cast<int>(maxNumRefs_));
    s += platform::format("numProfilePoints: %d\n", static_cast<int>(numProfilePoints_));
    s += platform::format("Constant-wavelength XRD/Neutron peak width: %f degrees 2-theta\n", peakWidthTTH_);
    s += platform::format("monochromatic: %d\n", monochromatic_ ? 1 : 0);
    s += platform::format("lambda: %f\n", lambda_);
    s += platform::format("lambda2: %f\n", lambda2_);
    s += platform::format("lambdaRatio: %f\n", lambdaRatio_);
    s += platform::format("TEM peak width: %f 1/A\n", peakWidthTEM_);
    s += platform::format("lambdaTEM: %f\n", lambdaTEM_);
    // The stored angle is theta in radians. Doubling it and converting to degrees gives the factor
    // 2 * 180 / pi = 360 / pi.
    s += platform::format("Energy-Dispersive 2-theta [deg]: %f\n", thetaEDX_ * 360.0 / kPi);
    s += platform::format("Energy-Dispersive peak width: %f keV\n", peakWidthEDX_);
    s += platform::format("Time-of-flight    2-theta [deg]: %f\n", thetaTOF_ * 360.0 / kPi);
    s += platform::format("Time-of-flight    path length: %f\n", distanceTOF_);
    s += platform::format("Time-of-Flight    resolution (delta-d/d): %f\n", resolutionTOF_);
    s += platform::format("eta: %f\n", eta_);
    return s;
}
