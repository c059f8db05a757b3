#include "document/WindowCommands.h"

#include "document/DocumentChange.h"
#include "document/LoupeCommands.h"

#include "platform/NumberText.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace velmora {

namespace {

// Keys: Ctrl stands for the Command key; see docs/ARCHITECTURE.md.
const std::vector<WindowCommand> kCommands = {
    // Pattern
    {"doNewCrystalPattern:", "Pattern", "New Crystal Pattern", "Ctrl+Shift+N"},
    {"doNewObservedPattern:", "Pattern", "New Observed Data", ""},
    {"addMixtureWithOrWithoutSelection:", "Pattern", "New Mixture", "Ctrl+G"},
    {"doEditPattern:", "Pattern", "Edit Pattern", "Ctrl+E", false, 0, true},
    {"calculateSumOfPatterns:", "Pattern", "Calculate Sum", "", false, 0, true},
    {"calculateDifferenceOfPatterns:", "Pattern", "Calculate Difference", ""},
    {"duplicateSelection:", "Pattern", "Duplicate Pattern", "Ctrl+D", false, 0, true},
    {"deleteSelection:", "Pattern", "Delete Pattern", "Del"},
    {"showSelection:", "Pattern", "Show Selection", "Ctrl+Shift+J", false, 0, true},
    {"hideSelection:", "Pattern", "Hide Selection", "Ctrl+Shift+H"},
    {"toggleVisibilityForSelection:", "Pattern", "Toggle Visibility", "Ctrl+T"},
    {"selectVisible:", "Pattern", "Select Visible", ""},
    {"selectHidden:", "Pattern", "Select Hidden", ""},
    {"doPatternGotoPeak:", "Pattern", "Go to Reflexion\u2026", "Ctrl+J", false, 0, true},
    {"doPatternScaleXAxis:", "Pattern", "Scale X Values\u2026", ""},
    {"doPatternBringToFront:", "Pattern/Arrange", "Bring to Front", "Ctrl+Alt+]"},
    {"doPatternBringForward:", "Pattern/Arrange", "Bring Forward", "Ctrl+]"},
    {"doPatternSendBackward:", "Pattern/Arrange", "Send Backward", "Ctrl+["},
    {"doPatternSendToBack:", "Pattern/Arrange", "Send to Back", "Ctrl+Alt+["},
    {"sortPatternsByTitle:", "Pattern/Sort", "By Title", ""},
    {"sortPatternsByTitleDescending:", "Pattern/Sort", "By Title, Descending", ""},
    {"sortPatternsByColor:", "Pattern/Sort", "By Colour", "", false, 0, true},
    {"sortPatternsByColorDescending:", "Pattern/Sort", "By Colour, Descending", ""},
    {"sortPatternsByVisibility:", "Pattern/Sort", "By Visibility", "", false, 0, true},
    {"sortPatternsByVisibilityDescending:", "Pattern/Sort", "By Visibility, Descending", ""},
    {"sortPatternsByKind:", "Pattern/Sort", "By Kind", "", false, 0, true},
    {"sortPatternsByKindDescending:", "Pattern/Sort", "By Kind, Descending", ""},
    {"doPatternColor:", "Pattern/Colours", "Pattern Colour\u2026", ""},
    {"resetPatternColours:", "Pattern/Colours", "Graph Colours in Order", "", false, 0, true},
    {"applySpectrumColours:", "Pattern/Colours", "Spectrum Colours", ""},
    {"applySpectrumColoursDescending:", "Pattern/Colours", "Spectrum Colours, Descending", ""},
    // Pattern style
    {"setLineStyleNone:", "Pattern/Line Style", "None", "", true},
    {"setLineStyleSolid:", "Pattern/Line Style", "Solid", "", true},
    {"setLineStyleDashed:", "Pattern/Line Style", "Dashed", "", true},
    {"setLineStyleDotted:", "Pattern/Line Style", "Dotted", "", true},
    {"setLineStyleDotDash:", "Pattern/Line Style", "Dot-Dash", "", true},
    {"setPatternLineWidthWithMenu:", "Pattern/Line Width", "0.5", "", true},
    {"setPatternLineWidthWithMenu:", "Pattern/Line Width", "1", "", true},
    {"setPatternLineWidthWithMenu:", "Pattern/Line Width", "1.5", "", true},
    {"setPatternLineWidthWithMenu:", "Pattern/Line Width", "2", "", true},
    {"setPatternLineWidthWithMenu:", "Pattern/Line Width", "3", "", true},
    {"setPatternLineWidthWithMenu:", "Pattern/Line Width", "4", "", true},
    {"setMarkerStyleNone:", "Pattern/Marker Style", "None", "", true},
    {"setMarkerStylePlus:", "Pattern/Marker Style", "Plus", "", true},
    {"setMarkerStyleX:", "Pattern/Marker Style", "Cross", "", true},
    {"setMarkerStyleDeltaOutline:", "Pattern/Marker Style", "Triangle", "", true},
    {"setMarkerStyleNablaOutline:", "Pattern/Marker Style", "Inverted Triangle", "", true},
    {"setMarkerStyleDiamondOutline:", "Pattern/Marker Style", "Diamond", "", true},
    {"setMarkerStyleSquareOutline:", "Pattern/Marker Style", "Square", "", true},
    {"setMarkerStyleCircleOutline:", "Pattern/Marker Style", "Circle", "", true},
    {"setMarkerStyleDeltaSolid:", "Pattern/Marker Style", "Filled Triangle", "", true, 0, true},
    {"setMarkerStyleNablaSolid:", "Pattern/Marker Style", "Filled Inverted Triangle", "", true},
    {"setMarkerStyleDiamondSolid:", "Pattern/Marker Style", "Filled Diamond", "", true},
    {"setMarkerStyleSquareSolid:", "Pattern/Marker Style", "Filled Square", "", true},
    {"setMarkerStyleCircleSolid:", "Pattern/Marker Style", "Filled Circle", "", true},
    {"setMarkerSizeWithMenu:", "Pattern/Marker Size", "2", "", true},
    {"setMarkerSizeWithMenu:", "Pattern/Marker Size", "2.5", "", true},
    {"setMarkerSizeWithMenu:", "Pattern/Marker Size", "3", "", true},
    {"setMarkerSizeWithMenu:", "Pattern/Marker Size", "4", "", true},
    {"setMarkerSizeWithMenu:", "Pattern/Marker Size", "6", "", true},
    {"setMarkerSizeWithMenu:", "Pattern/Marker Size", "8", "", true},
    {"setPatternOpacityWithMenu:", "Pattern/Fill Opacity", "0 %", "", true},
    {"setPatternOpacityWithMenu:", "Pattern/Fill Opacity", "10 %", "", true},
    {"setPatternOpacityWithMenu:", "Pattern/Fill Opacity", "25 %", "", true},
    {"setPatternOpacityWithMenu:", "Pattern/Fill Opacity", "50 %", "", true},
    {"setPatternOpacityWithMenu:", "Pattern/Fill Opacity", "75 %", "", true},
    {"setPatternOpacityWithMenu:", "Pattern/Fill Opacity", "100 %", "", true},
    {"toggleUseShadow:", "Pattern/Style", "Show Shadow", ""},
    {"toggleUseSolidFill:", "Pattern/Style", "Use Solid Fill", ""},
    {"toggleShowOverlay:", "Pattern/Style", "Show Peak Overlay", ""},
    // Labels
    {"toggleShowLabels:", "Pattern/Labels", "Show Labels", "Ctrl+Shift+L"},
    {"setLabelContentHKL:", "Pattern/Labels", "hkl", "", true, 0, true},
    {"setLabelContentDSpacing:", "Pattern/Labels", "d-Spacing", "", true},
    {"setLabelContentTwoTheta:", "Pattern/Labels", "2\u03b8", "", true},
    {"setLabelContentRelativeIntensity:", "Pattern/Labels", "Relative Intensity", "", true},
    {"setLabelContentPhaseName:", "Pattern/Labels", "Phase Name", "", true},
    {"labelAllPeaks:", "Pattern/Labels", "Label All Peaks", "", false, 0, true},
    {"labelStrongestPeaks:", "Pattern/Labels", "Label Strongest Peaks", ""},
    {"setLabelThresholdWithMenu:", "Pattern/Labels/Threshold", "0 %", "", true},
    {"setLabelThresholdWithMenu:", "Pattern/Labels/Threshold", "1 %", "", true},
    {"setLabelThresholdWithMenu:", "Pattern/Labels/Threshold", "5 %", "", true},
    {"setLabelThresholdWithMenu:", "Pattern/Labels/Threshold", "10 %", "", true},
    {"setLabelThresholdWithMenu:", "Pattern/Labels/Threshold", "20 %", "", true},
    {"setLabelThresholdWithMenu:", "Pattern/Labels/Threshold", "50 %", "", true},
    {"setLabelAlignmentWithMenu:", "Pattern/Labels/Alignment", "Left", "", true, 1},
    {"setLabelAlignmentWithMenu:", "Pattern/Labels/Alignment", "Centre", "", true, 3},
    {"setLabelAlignmentWithMenu:", "Pattern/Labels/Alignment", "Right", "", true, 2},
    // Simulation
    {"doSimulateConstantWavelengthXRays:", "Simulation", "Constant-Wavelength X-Rays", "Ctrl+1", true},
    {"doSimulateConstantWavelengthNeutrons:", "Simulation", "Constant-Wavelength Neutrons", "Ctrl+2", true},
    {"doSimulateEnergyDispersiveXRays:", "Simulation", "Energy-Dispersive X-Rays", "Ctrl+3", true},
    {"doSimulateTimeOfFlightNeutrons:", "Simulation", "Time-of-Flight Neutrons", "Ctrl+4", true},
    {"doSimulateConstantWavelengthElectrons:", "Simulation", "Electrons", "Ctrl+5", true},
    {"setProfileTypeDelta:", "Simulation", "Delta Peaks", "", true, 0, true},
    {"setProfileTypeLorentzian:", "Simulation", "Lorentzian Peaks", "", true},
    {"setProfileTypeGaussian:", "Simulation", "Gaussian Peaks", "", true},
    {"setProfileTypePseudoVoigt:", "Simulation", "Pseudo-Voigt Peaks", "", true},
    {"showWavelengthSheet:", "Simulation", "Wavelength\u2026", "Ctrl+Shift+W", false, 0, true},
    {"doInstrumentalBroadening:", "Simulation", "Instrumental Broadening\u2026", "Ctrl+Shift+B"},
    {"doReflexionLimit:", "Simulation", "Reflexion Limit\u2026", ""},
    // Graph
    {"recalculateAndReplot", "Graph", "Recalculate", "Ctrl+R"},
    {"autoscaleY:", "Graph", "Autoscale Y", "Ctrl+Y", false, 0, true},
    {"autoscaleXY:", "Graph", "Autoscale XY", "Ctrl+Shift+Y"},
    {"showRangeSheet:", "Graph", "Plot Range\u2026", "Ctrl+Shift+R"},
    {"doZoomIn:", "Graph", "Zoom In", "Ctrl+=", false, 0, true},
    {"doZoomOut:", "Graph", "Zoom Out", "Ctrl+-"},
    {"doExpandY:", "Graph", "Expand Y", "Ctrl+Alt+Up"},
    {"doContractY:", "Graph", "Contract Y", "Ctrl+Alt+Down"},
    {"stackPatterns:", "Graph", "Stack", "Ctrl+K", false, 0, true},
    {"unstackPatterns:", "Graph", "Collapse", "Ctrl+Shift+K"},
    {"toggleLogY:", "Graph", "Log Y", "Ctrl+Alt+L"},
    {"setAxisTypeTwoTheta:", "Graph/X Axis", "2\u03b8", "", true},
    {"setAxisTypeDSpacing:", "Graph/X Axis", "d-Spacing", "", true},
    {"setAxisTypeReciprocalD:", "Graph/X Axis", "1/d", "", true},
    {"setAxisTypeTimeOfFlight:", "Graph/X Axis", "Time-of-Flight", "", true},
    {"setAxisTypeEnergy:", "Graph/X Axis", "Energy", "", true},
    {"setAxisTypeQSpace:", "Graph/X Axis", "Q (2\u03c0/d)", "", true},
    {"chooseScreenToolFromMenuItem:", "Graph/Tool", "Scroll", "", true, 1},
    {"chooseScreenToolFromMenuItem:", "Graph/Tool", "Magnify", "", true, 2},
    {"chooseScreenToolFromMenuItem:", "Graph/Tool", "Cursor", "", true, 3},
    {"chooseScreenToolFromMenuItem:", "Graph/Tool", "Move", "", true, 4},
    {"exportGraphics:", "Graph", "Export Graphics\u2026", "Ctrl+Shift+E", false, 0, true},
    // Display
    {"doGraphMode:", "Display", "Graph", "", true},
    {"doFilmMode:", "Display", "Film", "", true},
    {"toggleFilmMode:", "Display", "Switch Graph and Film", "Ctrl+Shift+F"},
    {"setFilmTypeGreyscale:", "Display/Film Colours", "Greyscale", "", true},
    {"setFilmTypeFire:", "Display/Film Colours", "Fire", "", true},
    {"setFilmTypeIce:", "Display/Film Colours", "Ice", "", true},
    {"setFilmTypeRainbow:", "Display/Film Colours", "Rainbow", "", true},
    {"toggleLegend:", "Display", "Show Legend", "", false, 0, true},
    {"togglePlotTitle:", "Display", "Show Plot Title", ""},
    {"showPlotTitleSheet:", "Display", "Plot Title\u2026", ""},
    {"toggleGrids:", "Display", "Show Gridlines", ""},
    {"toggleCursor:", "Display", "Show Cursor", "Ctrl+Shift+U", false, 0, true},
    {"togglePeakTips:", "Display", "Show Peak Tips", ""},
    {"toggleRuler:", "Display", "Show Ruler", ""},
    {"toggleLoupe:", "Display", "Show Loupe", ""},
    {"showGridColorPanel:", "Display", "Gridline Colour\u2026", "", false, 0, true},
    {"showRulerColorPanel:", "Display", "Ruler Colour\u2026", ""},
    {"showFontPanel:", "Display", "Graph Font\u2026", "Ctrl+Shift+T"},
    // View
    {"togglePatternsList:", "View", "Show Sidebar", "Ctrl+Alt+S"},
    {"toggleInspector:", "View", "Show Inspector", "Ctrl+Alt+I"},
    {"showNotesInspectorFromMenu:", "View", "Notes", "", true},
    {"showParametersInspectorFromMenu:", "View", "Parameters", "", true},
    {"expandAllDisclosureGroupsFromMainMenu:", "View", "Expand All Groups", "", false, 0, true},
    {"collapseAllDisclosureGroupsFromMainMenu:", "View", "Collapse All Groups", ""},
    {"autoCloseDisclosureGroupsChanged:", "View", "Close Other Groups When One Opens", "", true},
    {"toggleReflexionsList:", "View", "Show Reflexions List", "Ctrl+Alt+R", false, 0, true},
    {"toggleUseVerticalReflexionsList:", "View", "Vertical Layout", ""},
    {"findPeaksFromMenu:", "View", "Peak Positions", "", false, 0, true},
    {"performPhaseIDFromMenu:", "View", "Phase Identification", ""},
    {"toggleToolstrip:", "View", "Hide Tools", "", false, 0, true},
    {"runToolbarCustomizationPalette:", "View", "Customize Toolbar\u2026", ""},
    // The toolbar's own: the application's windows and sheet it reaches, and
    // the display modes of its context menu.
    {"showGalleryWindow:", "", "Gallery", ""},
    {"showLibrarySheet:", "", "Library", ""},
    {"showLogWindow:", "", "Output Log", ""},
    {"setToolbarDisplayModeWithMenuItem:", "", "Icon and Text", "", true, 1},
    {"setToolbarDisplayModeWithMenuItem:", "", "Icon Only", "", true, 2},
    {"setToolbarDisplayModeWithMenuItem:", "", "Text Only", "", true, 3},
    // The tool strip's switches: each shows the state it switches.
    {"cursorToggled:", "", "Cursor", ""},
    {"rulerToggled:", "", "Ruler", ""},
    {"loupeToggled:", "", "Loupe", ""},
    {"peakTipsToggled:", "", "Peak Tips", ""},
    {"gridToggled:", "", "Gridlines", ""},
    {"reflexionsListToggled:", "", "List Pane", ""},
};

const std::vector<ToolstripButton> kToolstripButtons = {
    {"chooseScreenToolFromMenuItem:", 1, "VLScrollTool", "Hand tool: drag to scroll (H)"},
    {"chooseScreenToolFromMenuItem:", 2, "VLMagnifyTool", "Zoom tool: drag a rectangle or click to magnify (Z)"},
    {"chooseScreenToolFromMenuItem:", 3, "VLInfoTool", "Arrow tool: click to place the cursor, drag for the ruler (A)"},
    {"chooseScreenToolFromMenuItem:", 4, "VLMoveTool", "Move tool: select and shift patterns (V)"},
    {"cursorToggled:", 0, "VLCursorSwitch", "Shows or hides the cursor.", true},
    {"rulerToggled:", 0, "VLRulerSwitch", "Shows or hides the measuring ruler."},
    {"loupeToggled:", 0, "VLLoupeSwitch", "Shows or hides the loupe."},
    {"peakTipsToggled:", 0, "VLPeakTipsSwitch", "Shows or hides the peak tips."},
    {"gridToggled:", 0, "VLGridSwitch", "Shows or hides the gridlines."},
    {"reflexionsListToggled:", 0, "VLReflexionsListSwitch", "Shows or hides the list pane below the graph.", true},
    {"togglePlotTitle:", 0, "VLPlotTitleSwitch", "Shows or hides the plot title.", true},
    {"toggleLegend:", 0, "VLLegendSwitch", "Shows or hides the legend."},
};

const std::vector<WindowCommand> kLoupeCommands = {
    {"doLoupeMagnification100:", "Loupe", "100%", "", true},
    {"doLoupeMagnification200:", "Loupe", "200%", "", true},
    {"doLoupeMagnification300:", "Loupe", "300%", "", true},
    {"doLoupeMagnification400:", "Loupe", "400%", "", true},
    {"doLoupeMagnification600:", "Loupe", "600%", "", true},
    {"doLoupeMagnification800:", "Loupe", "800%", "", true},
    {"doLoupeMagnification1200:", "Loupe", "1200%", "", true},
    {"doLoupeMagnification1600:", "Loupe", "1600%", "", true},
    {"doLoupeCircle:", "Loupe", "Circle", "", true, 0, true},
    {"doLoupeSquare:", "Loupe", "Square", "", true},
};

const std::vector<ToolbarItem> kToolbarItems = {
    {"VLAddPatternsToolbarItem",
     "Sum",
     {{"Sum", "Adds the selected patterns.", "calculateSumOfPatterns:", "VLSum"}},
     0},
    {"VLAddToolbarItem",
     "New Crystal",
     {{"New Crystal", "Makes a new crystal pattern.", "doNewCrystalPattern:", "VLAddCrystal"}},
     2},
    {"VLAutoscaleGroupToolbarButton",
     "Autoscale",
     {{"Autoscale Y", "Fits the y range to the visible data.", "autoscaleY:", "VLAutoScaleY"},
      {"Autoscale XY", "Fits both ranges to the visible data.", "autoscaleXY:", "VLAutoScaleXY"}},
     6},
    {"VLFilmModeToolbarItem",
     "Film",
     {{"Film", "Switches between graph and film.", "toggleFilmMode:", "VLFilmMode"}},
     8},
    {"VLGalleryToolbarItem",
     "Gallery",
     {{"Gallery", "Shows the Gallery window.", "showGalleryWindow:", "VLGallery"}},
     0},
    {"VLInspectorGroupToolbarItem",
     "Inspector",
     {{"Notes", "Toggles the Document Notes Inspector.", "showNotesInspectorFromMenu:", "TWInfoCircle"},
      {"Parameters", "Toggles the Parameters Inspector.",
       "showParametersInspectorFromMenu:", "VLParameters"}},
     12},
    {"VLLabelsToolbarItem",
     "Labels",
     {{"Labels", "Shows or hides the peak labels.", "toggleShowLabels:", "VLLabels"}},
     9},
    {"VLLibraryToolbarItem",
     "Library",
     {{"Library", "Adds structures from the structure library.", "showLibrarySheet:", "VLLibrary"}},
     0},
    {"VLLogScaleToolbarItem",
     "Log Y",
     {{"Log", "Switches the y axis between a logarithmic and a linear scale.", "toggleLogY:", "VLLogY"}},
     0},
    {"VLMixtureToolbarItem",
     "Mixture",
     {{"Mixture", "Makes a new mixture.", "addMixtureWithOrWithoutSelection:", "VLMixture"}},
     0},
    {"VLOutputLogToolbarItem",
     "Output Log",
     {{"Output Log", "Shows the log.", "showLogWindow:", "VLOutputLog"}},
     0},
    {"VLRangeToolbarItem", "Range", {{"Range", "Sets the plot range.", "showRangeSheet:", "VLRange"}}, 4},
    {"VLSidebarToolbarItem",
     "Sidebar",
     {{"Sidebar", "Shows or hides the patterns list.", "togglePatternsList:", "VLSidebar"}},
     1},
    {"VLStackGroupToolbarItem",
     "Stack",
     {{"Stack", "Stacks all visible graphs.", "stackPatterns:", "VLStack"},
      {"Collapse", "Collapses all visible graphs.", "unstackPatterns:", "VLStackCollapse"}},
     7},
    {"VLSubtractPatternsToolbarItem",
     "Difference",
     {{"Difference", "Subtracts the second selected pattern from the first.",
       "calculateDifferenceOfPatterns:", "VLDifference"}},
     0},
    {"VLToolsToolbarItem",
     "Tools",
     {{"Scroll", "Drags the graph sideways.", "chooseScreenToolFromMenuItem:", "VLScrollTool", 1},
      {"Magnify", "Zooms into the range dragged across.", "chooseScreenToolFromMenuItem:", "VLMagnifyTool",
       2},
      {"Cursor", "Places the cursor and the ruler.", "chooseScreenToolFromMenuItem:", "VLInfoTool", 3},
      {"Move", "Selects and shifts patterns.", "chooseScreenToolFromMenuItem:", "VLMoveTool", 4}},
     0,
     true},
    {"VLZoomGroupToolbarButton",
     "Zoom",
     {{"Zoom Out", "Zooms out about the centre.", "doZoomOut:", "VLZoomOut"},
      {"Zoom In", "Zooms in about the centre.", "doZoomIn:", "VLZoomIn"}},
     5},
    {"NSToolbarFlexibleSpaceItem", "", {}, 11},
    // The sidebar's tracking separator of the default set is a plain separator here.
    {"NSToolbarSidebarTrackingSeparatorItemIdentifier", "", {}, 3},
};

// Titles that name what the command acts on.
std::string countTitle(const char* many, const char* one, std::size_t n) {
    return n >= 2 ? platform::format(many, static_cast<long>(n)) : std::string(one);
}

// A state given as on when the condition holds.
CommandValidation on(bool enabled, bool checked) {
    CommandValidation v;
    v.enabled = enabled;
    v.checked = checked;
    return v;
}
CommandValidation enabledIf(bool enabled) {
    CommandValidation v;
    v.enabled = enabled;
    return v;
}
CommandValidation titled(bool enabled, std::string title) {
    CommandValidation v;
    v.enabled = enabled;
    v.title = std::move(title);
    return v;
}

// The item's title read as a number, as a menu item's number is read.
std::optional<double> titleNumber(const CommandItem& item) {
    if (item.title.empty()) return std::nullopt;
    return platform::leadingDouble(item.title);
}

struct Coded {
    const char* action;
    int code;
};

template <std::size_t N>
const Coded* findCoded(const Coded (&rows)[N], std::string_view action) {
    for (const Coded& row : rows)
        if (action == row.action) return &row;
    return nullptr;
}

const Coded kSimulationTypes[] = {
    {"doSimulateConstantWavelengthXRays:", 1},    {"doSimulateConstantWavelengthNeutrons:", 2},
    {"doSimulateEnergyDispersiveXRays:", 3},      {"doSimulateTimeOfFlightNeutrons:", 4},
    {"doSimulateConstantWavelengthElectrons:", 5},
};
const Coded kProfileTypes[] = {
    {"setProfileTypeDelta:", 1},
    {"setProfileTypeLorentzian:", 2},
    {"setProfileTypeGaussian:", 3},
    {"setProfileTypePseudoVoigt:", 4},
};
const Coded kFilmTypes[] = {
    {"setFilmTypeGreyscale:", 1},
    {"setFilmTypeFire:", 3},
    {"setFilmTypeIce:", 4},
    {"setFilmTypeRainbow:", 5},
};
const Coded kLineStyles[] = {
    {"setLineStyleNone:", 0},   {"setLineStyleSolid:", 1},   {"setLineStyleDashed:", 2},
    {"setLineStyleDotted:", 3}, {"setLineStyleDotDash:", 4},
};
const Coded kMarkerStyles[] = {
    {"setMarkerStyleNone:", 0},           {"setMarkerStylePlus:", 1},           {"setMarkerStyleX:", 2},
    {"setMarkerStyleDeltaOutline:", 3},   {"setMarkerStyleNablaOutline:", 4},   {"setMarkerStyleDiamondOutline:", 5},
    {"setMarkerStyleSquareOutline:", 6},  {"setMarkerStyleCircleOutline:", 7},  {"setMarkerStyleDeltaSolid:", 8},
    {"setMarkerStyleNablaSolid:", 9},     {"setMarkerStyleDiamondSolid:", 10},  {"setMarkerStyleSquareSolid:", 11},
    {"setMarkerStyleCircleSolid:", 12},
};

std::optional<CommandValidation> documentAndList(std::string_view a, const WindowCommandState& s) {
    const std::size_t n = s.selectedCount;
    if (a == "saveDocument:" || a == "revertDocumentToSaved:") return enabledIf(true);
    if (a == "addMixtureWithSelection:") return enabledIf(s.canAddGroupWithSelection);
    if (a == "addMixtureWithOrWithoutSelection:")
        return titled(true, s.canAddGroupWithSelection ? "New Mixture From Selection" : "New Mixture");
    if (a == "calculateSumOfPatterns:") return titled(n >= 2, countTitle("Calculate Sum of %ld Patterns", "Calculate Sum", n));
    if (a == "calculateDifferenceOfPatterns:")
        return titled(n == 2, n == 2 ? "Calculate Difference (" + s.firstSelectedTitle + " - " + s.secondSelectedTitle + ")"
                                     : std::string("Calculate Difference"));
    if (a == "duplicateSelection:") return titled(n >= 1, countTitle("Duplicate %ld Patterns", "Duplicate Pattern", n));
    if (a == "deleteSelection:") return titled(n >= 1, countTitle("Delete %ld Patterns", "Delete Pattern", n));
    return std::nullopt;
}

std::optional<CommandValidation> editing(std::string_view a, const CommandItem& item, const WindowCommandState& s) {
    const std::size_t crystals = s.selectedCrystalCount;
    if (a == "doExportProfile:") {
        CommandValidation v = enabledIf(s.selectedVisibleCount >= 1);
        if (s.selectedVisibleCount >= 1) v.title = s.selectedVisibleCount == 1 ? "Profile..." : "Profiles...";
        return v;
    }
    if (a == "doExportReflexionsList:" || a == "doExportStructureFactors:")
        return enabledIf(crystals == 1 && s.hasVisibleSelectedCrystal);
    if (a == "doExportTWTXFile:" || a == "doExportCIFFile:") return enabledIf(crystals >= 1);
    if (a == "visualizeCrystalStructure:") {
        CommandValidation v = enabledIf(crystals >= 1);
        if (crystals >= 1)
            v.title = crystals == 1 ? "Visualize Crystal Structure" : "Visualize Crystal Structures";
        return v;
    }
    if (a == "doEditPattern:") {
        const FirstPatternState& p = s.first;
        std::string what = p.isObserved ? "Observed Data" : p.isCrystal ? "Crystal Structure" : "Pattern";
        if (item.menuTitle != "Edit") what = "Edit " + what;
        return titled(s.selectedCount == 1 && (p.isObserved || p.isCrystal), what);
    }
    if (a == "selectVisible:") return enabledIf(s.someVisibleNotSelected);
    if (a == "selectHidden:") return enabledIf(s.someNeitherVisibleNorSelected);
    return std::nullopt;
}

std::optional<CommandValidation> toolsAndLayout(std::string_view a, const CommandItem& item,
                                                const WindowCommandState& s) {
    if (a == "chooseScreenToolFromMenuItem:") return on(true, item.tag == s.screenTool);
    if (a == "screenToolSubmenuAction:") {
        CommandValidation v;
        static const char* const kImages[] = {"VLScrollTool", "VLMagnifyTool", "VLInfoTool", "VLMoveTool"};
        if (s.screenTool >= 1 && s.screenTool <= 4) v.image = kImages[s.screenTool - 1];
        return v;
    }
    if (a == "showRangeSheet:") return enabledIf(true);
    if (a == "exportGraphics:") return enabledIf(true);
    if (a == "toggleUseVerticalReflexionsList:")
        return titled(s.reflexionsListVisible, s.centreVertical ? "Horizontal Layout" : "Vertical Layout");
    if (a == "setToolbarDisplayModeWithMenuItem:") return on(true, item.tag == s.toolbarDisplayMode);
    if (a == "toggleToolstrip:") return titled(true, s.toolstripVisible ? "Hide Tools" : "Show Tools");
    return std::nullopt;
}

std::optional<CommandValidation> simulation(std::string_view a, const WindowCommandState& s) {
    const int sim = s.simulationType;
    if (const Coded* c = findCoded(kSimulationTypes, a)) return on(true, sim == c->code);
    if (a == "setAxisTypeTwoTheta:") return on(sim != 3 && sim != 4, s.axisType == 1);
    if (a == "setAxisTypeDSpacing:") return on(true, s.axisType == 2);
    if (a == "setAxisTypeReciprocalD:") return on(true, s.axisType == 3);
    if (a == "setAxisTypeQSpace:") return on(true, s.axisType == 6);
    if (a == "setAxisTypeEnergy:") return on(sim == 3, s.axisType == 5);
    if (a == "setAxisTypeTimeOfFlight:") return on(sim == 4, s.axisType == 4);
    if (const Coded* c = findCoded(kProfileTypes, a)) return on(true, s.profileType == c->code);
    if (a == "showWavelengthSheet:") return enabledIf(sim != 3 && sim != 4);
    if (a == "doInstrumentalBroadening:") return enabledIf(sim != 4);
    if (a == "doReflexionLimit:") return enabledIf(true);
    return std::nullopt;
}

std::optional<CommandValidation> display(std::string_view a, const WindowCommandState& s) {
    if (a == "autoscaleY:" || a == "autoscaleXY:" || a == "doZoomIn:" || a == "doZoomOut:") return enabledIf(true);
    if (a == "stackPatterns:" || a == "unstackPatterns:") return enabledIf(s.hasVisiblePattern && !s.filmMode);
    if (a == "toggleLogY:") {
        CommandValidation v = titled(true, s.logarithmicYAxis ? "Linear Y" : "Log Y");
        v.image = s.logarithmicYAxis ? "VLLinearY" : "VLLogY";
        return v;
    }
    if (a == "doFilmMode:") return on(true, s.filmMode);
    if (a == "doGraphMode:") return on(true, !s.filmMode);
    if (const Coded* c = findCoded(kFilmTypes, a)) return on(true, s.filmType == c->code);
    if (a == "toggleLegend:") return titled(true, s.showLegend ? "Hide Legend" : "Show Legend");
    if (a == "togglePlotTitle:") return titled(true, s.showPlotTitle ? "Hide Plot Title" : "Show Plot Title");
    if (a == "toggleGrids:") return titled(!s.filmMode, s.showGrid ? "Hide Gridlines" : "Show Gridlines");
    if (a == "toggleCursorCheckmark:") return on(true, s.showCursor);
    if (a == "togglePeakTipsCheckmark:") return on(true, s.showPeakTips);
    if (a == "toggleRulerCheckmark:") return on(true, s.showRuler);
    if (a == "toggleLoupeCheckmark:") return on(true, s.showLoupe);
    if (a == "cursorToggled:") return on(true, s.showCursor);
    if (a == "rulerToggled:") return on(true, s.showRuler);
    if (a == "loupeToggled:") return on(true, s.showLoupe);
    if (a == "peakTipsToggled:") return on(true, s.showPeakTips);
    if (a == "gridToggled:") return on(!s.filmMode, s.showGrid);
    if (a == "reflexionsListToggled:") return on(true, s.reflexionsListVisible);
    if (a == "toggleCursor:") return titled(true, s.showCursor ? "Hide Cursor" : "Show Cursor");
    if (a == "togglePeakTips:") return titled(true, s.showPeakTips ? "Hide Peak Tips" : "Show Peak Tips");
    if (a == "toggleRuler:") return titled(true, s.showRuler ? "Hide Ruler" : "Show Ruler");
    if (a == "toggleLoupe:") return titled(true, s.showLoupe ? "Hide Loupe" : "Show Loupe");
    return std::nullopt;
}

std::optional<CommandValidation> panes(std::string_view a, const WindowCommandState& s) {
    if (a == "togglePatternsList:") return titled(s.canShowSidebar, s.sidebarVisible ? "Hide Sidebar" : "Show Sidebar");
    if (a == "toggleInspector:")
        return titled(s.canShowInspector, s.inspectorVisible ? "Hide Inspector" : "Show Inspector");
    if (a == "showNotesInspectorFromMenu:") return on(true, s.showNotes);
    if (a == "showParametersInspectorFromMenu:") return on(true, !s.showNotes);
    if (a == "toggleReflexionsList:")
        return titled(true, s.reflexionsListVisible ? "Hide Reflexions List" : "Show Reflexions List");
    if (a == "showPlotTitleSheet:") return enabledIf(s.showPlotTitle);
    // The groups of the pane the inspector shows; the switch applies to every pane.
    if (a == "expandAllDisclosureGroupsFromMainMenu:" || a == "collapseAllDisclosureGroupsFromMainMenu:")
        return enabledIf(s.inspectorVisible && s.inspectorShowsGroups);
    if (a == "autoCloseDisclosureGroupsChanged:") return on(true, s.autoCloseInspectorGroups);
    return std::nullopt;
}

std::optional<CommandValidation> orderScaleLabels(std::string_view a, const CommandItem& item,
                                                  const WindowCommandState& s) {
    const FirstPatternState& p = s.first;
    if (a == "doPatternGotoPeak:") return enabledIf(s.hasVisibleSelectedCrystal);
    if (a == "doPatternBringToFront:" || a == "doPatternSendToBack:" || a == "doPatternBringForward:" ||
        a == "doPatternSendBackward:")
        return enabledIf(s.selectedCount >= 1);
    if (a == "doPatternScaleXAxis:") return enabledIf(s.selectedObservedCount >= 1);
    if (a == "toggleShowLabels:") {
        CommandValidation v = enabledIf(p.exists);
        if (p.hasShowLabels) v.title = p.showLabels ? "Hide Labels" : "Show Labels";
        return v;
    }
    if (a == "setLabelContentHKL:") return on(p.hasLabelHKL, p.labelHKL);
    if (a == "setLabelThresholdWithMenu:") {
        const std::optional<double> t = titleNumber(item);
        return on(p.hasLabelHKL, t && std::floor(*t) == p.labelThreshold);
    }
    if (a == "setLabelContentDSpacing:") return on(p.hasShowLabels, p.labelDSpacing);
    if (a == "setLabelContentTwoTheta:") return on(p.hasShowLabels, p.labelTwoTheta);
    if (a == "setLabelContentRelativeIntensity:") return on(p.hasShowLabels, p.labelRelativeIntensity);
    if (a == "setLabelContentPhaseName:") return on(p.hasShowLabels, p.labelPhaseName);
    if (a == "setLabelAlignmentWithMenu:") return on(p.hasShowLabels, item.tag == p.labelAlignment);
    if (a == "doPatternColor:") return enabledIf(p.exists);
    return std::nullopt;
}

std::optional<CommandValidation> patternStyle(std::string_view a, const CommandItem& item,
                                              const WindowCommandState& s) {
    const FirstPatternState& p = s.first;
    const bool enabled = p.exists && !s.filmMode;
    if (a == "toggleShowOverlay:") {
        CommandValidation v = enabledIf(enabled && p.hasShowOverlay);
        v.title = p.showOverlay ? "Hide Peak Overlay" : "Show Peak Overlay";
        return v;
    }
    if (const Coded* c = findCoded(kLineStyles, a)) return on(enabled, p.lineStyle == c->code);
    if (const Coded* c = findCoded(kMarkerStyles, a)) return on(enabled, p.markerStyle == c->code);
    if (a == "setMarkerSizeWithMenu:" || a == "setPatternLineWidthWithMenu:") {
        CommandValidation v = enabledIf(enabled);
        if (const std::optional<double> t = titleNumber(item)) {
            const double value = a == "setMarkerSizeWithMenu:" ? p.markerSize : p.lineWidth;
            v.checked = std::floor(1000.0 * *t) == std::floor(1000.0 * value);
        }
        return v;
    }
    if (a == "setPatternOpacityWithMenu:") {
        CommandValidation v = enabledIf(enabled);
        if (const std::optional<double> t = titleNumber(item)) v.checked = std::trunc(*t) == std::floor(100.0 * p.opacity);
        return v;
    }
    if (a == "toggleUseShadow:") return titled(enabled, p.useShadow ? "Hide Shadow" : "Show Shadow");
    if (a == "toggleUseSolidFill:") return titled(enabled, p.fillFromZero ? "Hide Solid Fill" : "Use Solid Fill");
    return std::nullopt;
}

std::optional<CommandValidation> peaks(std::string_view a, const WindowCommandState& s) {
    if (a == "findPeaksFromMenu:" || a == "performPhaseIDFromMenu:")
        return enabledIf(s.selectedCount == 1 && s.hasVisibleSelectedObserved);
    return std::nullopt;
}

} // namespace

const std::vector<WindowCommand>& windowCommands() {
    return kCommands;
}

const WindowCommand* findWindowCommand(std::string_view action) {
    for (const WindowCommand& c : kCommands)
        if (action == c.action) return &c;
    return nullptr;
}

const std::vector<WindowCommand>& loupeCommands() {
    return kLoupeCommands;
}

std::optional<CommandValidation> validateLoupeCommand(std::string_view a, const LoupeCommandState& s) {
    if (a == "doLoupeCircle:") return on(true, !s.square);
    if (a == "doLoupeSquare:") return on(true, s.square);
    if (const std::optional<double> m = loupeCommandMagnification(a)) {
        const double current = s.magnification;
        return on(true, current != 0.0 && std::abs(current - *m) * 100.0 / current < 1.0);
    }
    return std::nullopt;
}

std::optional<double> loupeCommandMagnification(std::string_view action) {
    constexpr std::string_view prefix = "doLoupeMagnification";
    if (action.substr(0, prefix.size()) != prefix || action.size() < prefix.size() + 4 || action.back() != ':')
        return std::nullopt;
    const std::string_view digits = action.substr(prefix.size(), action.size() - prefix.size() - 1);
    for (const WindowCommand& c : kLoupeCommands)
        if (action == c.action) return std::stoi(std::string(digits)) / 100.0;
    return std::nullopt;
}

std::vector<std::string> windowCommandMenus() {
    std::vector<std::string> menus;
    for (const WindowCommand& c : kCommands) {
        const std::string path = c.menu;
        if (path.empty()) continue;
        // Every level of the path, parents first.
        for (std::size_t at = path.find('/'); ; at = path.find('/', at + 1)) {
            const std::string level = path.substr(0, at);
            if (std::find(menus.begin(), menus.end(), level) == menus.end()) menus.push_back(level);
            if (at == std::string::npos) break;
        }
    }
    return menus;
}

const std::vector<ToolbarItem>& toolbarItems() {
    return kToolbarItems;
}

const std::vector<ToolstripButton>& toolstripButtons() {
    return kToolstripButtons;
}

std::vector<std::string> defaultToolbarIdentifiers() {
    std::vector<const ToolbarItem*> chosen;
    for (const ToolbarItem& item : kToolbarItems)
        if (item.defaultPosition > 0) chosen.push_back(&item);
    std::sort(chosen.begin(), chosen.end(),
              [](const ToolbarItem* a, const ToolbarItem* b) { return a->defaultPosition < b->defaultPosition; });
    std::vector<std::string> ids;
    for (const ToolbarItem* item : chosen) ids.emplace_back(item->identifier);
    return ids;
}

std::optional<ToolbarSwitchState> toolbarSwitchState(std::string_view action, const WindowCommandState& s) {
    if (action == "toggleFilmMode:")
        return ToolbarSwitchState{s.filmMode, s.filmMode ? "Graph" : "Film", nullptr};
    if (action == "toggleLogY:")
        return ToolbarSwitchState{s.logarithmicYAxis, s.logarithmicYAxis ? "Linear" : "Log",
                                  s.logarithmicYAxis ? "VLLinearY" : "VLLogY"};
    if (action == "togglePlotTitle:") return ToolbarSwitchState{s.showPlotTitle, "Title", nullptr};
    if (action == "toggleLegend:") return ToolbarSwitchState{s.showLegend, "Legend", nullptr};
    return std::nullopt;
}

std::optional<CommandValidation> validateWindowCommand(std::string_view action, const CommandItem& item,
                                                       const WindowCommandState& state) {
    std::optional<CommandValidation> v;
    if (!(v = documentAndList(action, state)) && !(v = editing(action, item, state)) &&
        !(v = toolsAndLayout(action, item, state)) && !(v = simulation(action, state)) &&
        !(v = display(action, state)) && !(v = panes(action, state)) &&
        !(v = orderScaleLabels(action, item, state)) && !(v = patternStyle(action, item, state)))
        v = peaks(action, state);
    // Every item of the window is off without a document or its plot settings;
    // actions of no row stay enabled.
    if (!state.hasDocument && (v || findWindowCommand(action))) {
        CommandValidation off;
        off.enabled = false;
        return off;
    }
    if (!v && findWindowCommand(action)) return CommandValidation{};
    return v;
}

std::uint32_t documentChangeOfCommand(std::string_view action) {
    static const std::set<std::string_view> noEdit = {
        // sheets, panels and panes: their answer is the edit
        "showWavelengthSheet:", "doInstrumentalBroadening:", "doPatternScaleXAxis:", "doReflexionLimit:",
        "showPlotTitleSheet:", "doPatternGotoPeak:", "showGridColorPanel:", "showRulerColorPanel:",
        "showFontPanel:", "doPatternColor:", "deleteSelection:", "showRangeSheet:", "doNewCrystalPattern:",
        "doNewObservedPattern:", "doEditPattern:", "exportGraphics:", "findPeaksFromMenu:",
        "performPhaseIDFromMenu:", "autoCloseDisclosureGroupsChanged:",
        // the application's windows, the library's sheet and the toolbar's arrangement
        "showGalleryWindow:", "showLogWindow:", "showLibrarySheet:", "runToolbarCustomizationPalette:",
        "setToolbarDisplayModeWithMenuItem:"};
    static const std::set<std::string_view> layout = {"togglePatternsList:",
                                                      "toggleInspector:",
                                                      "showNotesInspectorFromMenu:",
                                                      "showParametersInspectorFromMenu:",
                                                      "toggleReflexionsList:",
                                                      "reflexionsListToggled:",
                                                      "toggleToolstrip:",
                                                      // the screen tool is the window's, not the document's
                                                      "chooseScreenToolFromMenuItem:",
                                                      "toggleUseVerticalReflexionsList:",
                                                      "expandAllDisclosureGroupsFromMainMenu:",
                                                      "collapseAllDisclosureGroupsFromMainMenu:"};
    if (noEdit.count(action)) return 0;
    if (layout.count(action)) return Change::WindowState;
    if (action.starts_with("doSimulate") || action.starts_with("setAxisType"))
        return Change::Settings | Change::Axis | Change::Reflexions | Change::Patterns;
    if (action.starts_with("setProfileType") || action == "recalculateAndReplot")
        return Change::Settings | Change::Reflexions | Change::Patterns;
    if (action.starts_with("select")) return Change::Selection;
    return Change::Patterns | Change::List | Change::Settings | Change::Graph;
}

} // namespace velmora
