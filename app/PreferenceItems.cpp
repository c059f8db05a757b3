#include "app/PreferenceItems.h"

#include "document/VLUndoController.h"
#include "platform/UserDefaults.h"

namespace velmora {

namespace {

using Kind = PreferenceItem::Kind;
using Choices = std::vector<std::pair<int, const char*>>;

const Choices kLineStyles = {{0, "None"}, {1, "Solid"}, {2, "Dashed"}, {3, "Dotted"}, {4, "Dash-dot"}};
const Choices kMarkerStyles = {{0, "None"},
                               {1, "Plus"},
                               {2, "Cross"},
                               {3, "Open triangle up"},
                               {4, "Open triangle down"},
                               {5, "Open diamond"},
                               {6, "Open square"},
                               {7, "Open circle"},
                               {8, "Filled triangle up"},
                               {9, "Filled triangle down"},
                               {10, "Filled diamond"},
                               {11, "Filled square"},
                               {12, "Filled circle"}};

PreferenceItem boolItem(const char* pane, std::string key, const char* label, const char* group = nullptr) {
    PreferenceItem item{pane, std::move(key), label, Kind::Bool};
    item.group = group;
    return item;
}

PreferenceItem number(const char* pane, std::string key, const char* label, double minimum, double maximum,
                      int decimals, const char* group = nullptr) {
    PreferenceItem item{pane,    std::move(key), label,   decimals > 0 ? Kind::Double : Kind::Integer,
                        minimum, maximum,        decimals};
    item.group = group;
    return item;
}

PreferenceItem choice(const char* pane, std::string key, const char* label, Choices choices,
                      const char* group = nullptr) {
    PreferenceItem item{pane, std::move(key), label, Kind::Choice};
    item.choices = std::move(choices);
    item.group = group;
    return item;
}

PreferenceItem colour(const char* pane, std::string key, const char* label, const char* group = nullptr) {
    PreferenceItem item{pane, std::move(key), label, Kind::Color};
    item.group = group;
    return item;
}

PreferenceItem text(const char* pane, std::string key, const char* label, const char* group = nullptr) {
    PreferenceItem item{pane, std::move(key), label, Kind::Text};
    item.group = group;
    return item;
}

// The appearance of new patterns of one kind (the keys' prefix).
void addAppearance(std::vector<PreferenceItem>& items, const std::string& prefix, const char* group) {
    const char* pane = "VLPreferencesStylesToolbarItem";
    items.push_back(text(pane, prefix + "Title", "Title", group));
    items.push_back(choice(pane, prefix + "LineStyle", "Line", kLineStyles));
    items.push_back(number(pane, prefix + "LineWidth", "Line width (pt)", 0.1, 20, 1));
    items.push_back(choice(pane, prefix + "MarkerStyle", "Marker", kMarkerStyles));
    items.push_back(number(pane, prefix + "MarkerSize", "Marker size (pt)", 0.5, 40, 1));
    items.push_back(boolItem(pane, prefix + "UseShadow", "Drop shadow"));
}

// Which peaks of new patterns of one kind are labelled, and with what.
void addLabels(std::vector<PreferenceItem>& items, const std::vector<std::string>& keys, const char* group) {
    const char* pane = "VLPreferencesLabelsToolbarItem";
    items.push_back(boolItem(pane, keys[0], "Show peak labels", group));
    items.push_back(number(pane, keys[1], "Label peaks above (% of the strongest)", 0, 100, 1));
    items.push_back(boolItem(pane, keys[2], "Label with 2θ"));
    items.push_back(boolItem(pane, keys[3], "Label with d-spacing"));
    if (!keys[4].empty()) items.push_back(boolItem(pane, keys[4], "Label with hkl"));
    items.push_back(boolItem(pane, keys[5], "Label with the phase name"));
    items.push_back(boolItem(pane, keys[6], "Label with the relative intensity"));
}

std::vector<PreferenceItem> makeItems() {
    std::vector<PreferenceItem> items;
    const char* general = "VLPreferencesGeneralToolbarItem";
    items.push_back(boolItem(general, "AutoUpdateCheck", "Check for a newer version at launch", "Start-up"));
    items.push_back(boolItem(general, "ShowGalleryWindowAtStartup", "Show the gallery at launch"));
    items.push_back(boolItem(general, "UseUndoCommand", "Undo and redo changes to documents", "Documents"));
    PreferenceItem undo =
        number(general, VLUndoController::kMaxBufferSizeKey, "Undo history per window (bytes)", 1e6, 1e11, 0);
    undo.fallback = platform::Value(static_cast<long long>(VLUndoController::kMaxBufferSizeFactory));
    items.push_back(undo);
    items.push_back(boolItem(general, "ShowScroller", "Show the overview scroller under the graph", "Graph"));
    items.push_back(boolItem(general, "AutoDetectHexagonalFractions",
                             "Read 0.3333 and 0.6667 in structure files as 1/3 and 2/3", "Structure files"));

    const char* sim = "VLPreferencesSimulationToolbarItem";
    items.push_back(choice(sim, "SimulationType", "Experiment",
                           {{1, "Constant-wavelength X-rays"},
                            {2, "Constant-wavelength neutrons"},
                            {3, "Energy-dispersive X-rays"},
                            {4, "Time-of-flight neutrons"},
                            {5, "Constant-wavelength electrons"}},
                           "Experiment"));
    items.push_back(choice(sim, "AxisType", "x axis",
                           {{1, "2θ (°)"},
                            {2, "d-spacing (Å)"},
                            {3, "1/d (Å⁻¹)"},
                            {4, "Time of flight (ms)"},
                            {5, "Energy (keV)"},
                            {6, "Q (Å⁻¹)"}}));
    items.push_back(number(sim, "Lambda", "Wavelength λ₁ (Å)", 0.001, 100, 5, "Constant wavelength"));
    items.push_back(boolItem(sim, "Monochromatic", "Monochromatic (no second wavelength)"));
    items.push_back(number(sim, "Lambda2", "Wavelength λ₂ (Å)", 0.001, 100, 5));
    items.push_back(number(sim, "LambdaRatio", "Intensity ratio λ₁ : λ₂", 0.01, 100, 3));
    items.push_back(number(sim, "PeakWidthTTH", "Instrumental width (° 2θ)", 0, 10, 4));
    items.push_back(number(sim, "LambdaTEM", "Electron wavelength (Å)", 0.0001, 1, 6, "Electrons"));
    items.push_back(number(sim, "PeakWidthTEM", "Instrumental width (° 2θ)", 0, 10, 4));
    items.push_back(number(sim, "ThetaEDX", "Detector angle θ (rad)", 0.0001, 1.6, 5, "Energy-dispersive"));
    items.push_back(number(sim, "PeakWidthEDX", "Instrumental width (keV)", 0, 10, 4));
    items.push_back(number(sim, "ThetaTOF", "Detector angle 2θ (rad)", 0.0001, 3.1416, 4, "Time of flight"));
    items.push_back(number(sim, "DistanceTOF", "Flight path (m)", 0.01, 1000, 3));
    items.push_back(number(sim, "ResolutionTOF", "Resolution Δt/t", 0, 1, 5));
    items.push_back(choice(sim, "ProfileType", "Peak shape",
                           {{1, "Delta"}, {2, "Lorentzian"}, {3, "Gaussian"}, {4, "Pseudo-Voigt"}},
                           "Profile"));
    items.push_back(number(sim, "PseudoVoigtEta", "Pseudo-Voigt η", 0, 1, 3));
    items.push_back(number(sim, "NumProfilePoints", "Profile points", 100, 1000000, 0));
    items.push_back(number(sim, "XMinLimit", "Lowest x", -1e6, 1e6, 3));
    items.push_back(number(sim, "XMaxLimit", "Highest x", -1e6, 1e6, 3));
    items.push_back(number(sim, "MinDSpacing", "Smallest d-spacing (Å)", 0.01, 100, 3, "Reflexions"));
    items.push_back(boolItem(sim, "RestrictNumRefs", "Limit the number of reflexions"));
    items.push_back(number(sim, "MaxNumRefs", "Most reflexions", 1, 10000000, 0));

    const char* display = "VLPreferencesDisplayToolbarItem";
    items.push_back(boolItem(display, "ShowGrid", "Gridlines", "Graph"));
    items.push_back(colour(display, "GridColor", "Gridline colour"));
    items.push_back(boolItem(display, "ShowLegend", "Legend"));
    items.push_back(boolItem(display, "ShowPlotTitle", "Title"));
    items.push_back(text(display, "PlotTitle", "Title text"));
    items.push_back(text(display, "YAxisLabel", "y-axis label"));
    items.push_back(boolItem(display, "LogarithmicYAxis", "Logarithmic y axis"));
    items.push_back(boolItem(display, "ShowGraphBackground", "Graph background"));
    items.push_back(colour(display, "GraphBackgroundColor", "Background colour"));
    items.push_back(boolItem(display, "AutoColorizeGraph", "Colour new patterns automatically"));
    items.push_back(colour(display, "StandardGraphColor", "Colour of new patterns"));
    items.push_back(boolItem(display, "ShowCursor", "Cursor", "Tools"));
    items.push_back(boolItem(display, "ShowPeakTips", "Peak tips"));
    items.push_back(boolItem(display, "ShowRuler", "Ruler"));
    items.push_back(colour(display, "RulerColor", "Ruler colour"));
    items.push_back(boolItem(display, "ShowLoupe", "Loupe"));
    items.push_back(number(display, "LoupeMagnification", "Loupe magnification", 1, 64, 1));
    items.push_back(choice(display, "ScreenTool", "Pointer tool",
                           {{1, "Hand"}, {2, "Zoom"}, {3, "Arrow and cursor"}, {4, "Move"}}));
    items.push_back(boolItem(display, "FilmMode", "Film mode", "Film"));
    items.push_back(
        choice(display, "FilmType", "Film colours",
               {{1, "Greyscale"}, {3, "Fire"}, {4, "Ice"}, {5, "Rainbow"}, {6, "Pattern colour"}}));
    items.push_back(number(display, "FilmGamma", "Film gamma", 0.05, 20, 2));

    addAppearance(items, "Pattern", "New patterns");
    items.push_back(boolItem("VLPreferencesStylesToolbarItem", "PatternFillFromZero", "Fill down to zero"));
    items.push_back(number("VLPreferencesStylesToolbarItem", "PatternOpacity", "Fill opacity", 0, 1, 2));
    addAppearance(items, "CrystalPattern", "Crystal patterns");
    items.push_back(
        boolItem("VLPreferencesStylesToolbarItem", "CrystalPatternShowOverlay", "Reflexion overlay"));
    items.push_back(colour("VLPreferencesStylesToolbarItem", "CrystalPatternOverlayColor", "Overlay colour"));
    items.push_back(
        choice("VLPreferencesStylesToolbarItem", "CrystalPatternOverlayStyle", "Overlay line", kLineStyles));
    items.push_back(number("VLPreferencesStylesToolbarItem", "CrystalPatternOverlayWidth",
                           "Overlay width (pt)", 0.1, 20, 1));
    addAppearance(items, "ObservedPattern", "Measured patterns");
    items.push_back(colour("VLPreferencesStylesToolbarItem", "ObservedPatternBackgroundColor",
                           "Background curve colour"));
    items.push_back(choice("VLPreferencesStylesToolbarItem", "ObservedPatternBackgroundLineStyle",
                           "Background line", kLineStyles));
    items.push_back(number("VLPreferencesStylesToolbarItem", "ObservedPatternBackgroundLineWidth",
                           "Background line width (pt)", 0.1, 20, 1));
    items.push_back(boolItem("VLPreferencesStylesToolbarItem", "ObservedPatternBackgroundShadow",
                             "Background curve shadow"));
    addAppearance(items, "MixturePattern", "Mixtures");
    items.push_back(
        boolItem("VLPreferencesStylesToolbarItem", "MixturePatternLockTotal", "Keep the fractions' total"));

    const char* sample = "VLPreferencesSampleToolbarItem";
    items.push_back(number(sample, "ParticleSize", "Crystallite size (Å; 10000: no broadening)", 1, 1e7, 1,
                           "Microstructure of new crystals"));
    items.push_back(number(sample, "IsotropicStrain", "Isotropic strain", 0, 1, 5));
    items.push_back(boolItem(sample, "UseThermalEllipsoids", "Use displacement parameters", "Displacement"));
    items.push_back(boolItem(sample, "UsePreferredOrientation", "March–Dollase preferred orientation",
                             "Preferred orientation"));
    items.push_back(number(sample, "PreferredOrientationH", "h", -100, 100, 3));
    items.push_back(number(sample, "PreferredOrientationK", "k", -100, 100, 3));
    items.push_back(number(sample, "PreferredOrientationL", "l", -100, 100, 3));
    items.push_back(number(sample, "PreferredOrientationAmount", "March–Dollase r", 0.01, 100, 3));

    const char* labels = "VLPreferencesLabelsToolbarItem";
    items.push_back(choice(labels, "PatternLabelAlignment", "Label alignment",
                           {{1, "Under the peak"}, {2, "Over the peak"}, {3, "Above the curves"}},
                           "All labels"));
    items.push_back(colour(labels, "PatternLabelColor", "Label colour"));
    items.push_back(boolItem(labels, "PatternRotateLabels", "Rotate labels"));
    items.push_back(boolItem(labels, "PatternShowLabelArrowhead", "Arrowheads"));
    items.push_back(boolItem(labels, "PatternShowLabelOutline", "Outline"));
    items.push_back(boolItem(labels, "PatternShowLabelFrame", "Frame"));
    items.push_back(boolItem(labels, "PatternShowLabelShadow", "Shadow"));
    items.push_back(boolItem(labels, "HideOverlappingLabels", "Hide overlapping labels"));
    addLabels(items,
              {"CrystalPatternShowLabels", "CrystalPatternLabelThreshold", "CrystalPatternLabelTwoTheta",
               "CrystalPatternLabelDSpacing", "CrystalPatternLabelHKL", "CrystalPatternLabelPhaseName",
               "CrystalPatternLabelRelativeIntensity"},
              "Crystal patterns");
    addLabels(items,
              {"MixturePatternShowLabels", "MixturePatternLabelThreshold", "MixturePatternLabelTwoTheta",
               "MixturePatternLabelDSpacing", "MixturePatternLabelHKL", "MixturePatternLabelPhaseName",
               "MixturePatternLabelRelativeIntensity"},
              "Mixtures");
    items.push_back(boolItem(labels, "ObservedPatternShowLabels", "Show peak labels", "Measured patterns"));
    items.push_back(boolItem(labels, "ObservedPatternLabelTwoTheta", "Label with 2θ"));
    items.push_back(boolItem(labels, "ObservedPatternLabelDSpacing", "Label with d-spacing"));
    items.push_back(boolItem(labels, "ObservedPatternLabelPhaseName", "Label with the phase name"));
    items.push_back(
        boolItem(labels, "ObservedPatternLabelRelativeIntensity", "Label with the relative intensity"));

    const char* rietveld = "VLPreferencesRietveldToolbarItem";
    // Their factory values are registered with the refinement's.
    items.push_back(number(rietveld, "RefinementAsymmetryCutoffTwoTheta", "Peak asymmetry below (° 2θ)", 0,
                           180, 2, "Cycles"));
    items.push_back(number(rietveld, "RefinementMinFractionalChange",
                           "Stop when χ² falls by less than (fraction)", 0, 1, 5));
    items.push_back(number(rietveld, "RefinementMaxNumberIterations", "Most iterations", 1, 10000, 0));
    items.push_back(number(rietveld, "RefinementMaxNumberUnsuccessfulIterations",
                           "Most iterations without a decrease", 1, 1000, 0));

    const char* phaseID = "VLPreferencesPhaseIDToolbarItem";
    items.push_back(
        number(phaseID, "ObservedPatternNumPeakPositions", "Peaks to search", 1, 1000, 0, "Peak search"));
    items.push_back(
        number(phaseID, "ObservedPatternMinPeakSeparation", "Least peak separation (points)", 1, 10000, 0));
    items.push_back(number(phaseID, "ObservedPatternPeakPositionsThreshold",
                           "Threshold (fraction of the strongest)", 0, 1, 3));
    items.push_back(boolItem(phaseID, "ObservedPatternSmoothPoints", "Smooth measured data"));
    items.push_back(
        number(phaseID, "ObservedPatternSmoothingRadius", "Smoothing radius (points)", 1, 1000, 0));
    items.push_back(number(phaseID, "ObservedPatternPhaseIDTolerance", "d-spacing tolerance (Å)", 0.0001, 1,
                           4, "Phase identification"));
    return items;
}

} // namespace

const std::vector<PreferencePane>& preferencePanes() {
    static const std::vector<PreferencePane> panes = {
        {"VLPreferencesGeneralToolbarItem", "General"},
        {"VLPreferencesSimulationToolbarItem", "Simulation"},
        {"VLPreferencesScatteringToolbarItem", "Scattering"},
        {"VLPreferencesDisplayToolbarItem", "Display"},
        {"VLPreferencesStylesToolbarItem", "Styles"},
        {"VLPreferencesSampleToolbarItem", "Sample"},
        {"VLPreferencesLabelsToolbarItem", "Labels"},
        {"VLPreferencesRietveldToolbarItem", "Rietveld"},
        {"VLPreferencesPhaseIDToolbarItem", "PhaseID"},
        {"VLPreferencesResetToolbarItem", "Reset"},
    };
    return panes;
}

const std::vector<PreferenceItem>& preferenceItems() {
    static const std::vector<PreferenceItem> items = makeItems();
    return items;
}

std::vector<const PreferenceItem*> preferenceItemsOfPane(const std::string& identifier) {
    std::vector<const PreferenceItem*> out;
    for (const PreferenceItem& item : preferenceItems())
        if (identifier == item.pane) out.push_back(&item);
    return out;
}

platform::Value preferenceValue(const PreferenceItem& item) {
    platform::Value v = platform::UserDefaults::standard().object(item.key);
    return v.isNull() ? item.fallback : v;
}

} // namespace velmora
