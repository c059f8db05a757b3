// The window's command table and its validation rules, walked as tables:
// command × window state → enabled, check mark and title.
#include "document/WindowCommands.h"
#include "document/DocumentChange.h"
#include "document/LoupeCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

namespace {

using velmora::CommandItem;
using velmora::CommandValidation;
using velmora::WindowCommandState;

// A document with plot settings and nothing selected.
WindowCommandState documentState() {
    // The other members keep their defaults, and rows without a change depend on them: graph mode
    // is on, the notes are the ticked inspector and its groups close automatically until a row
    // says otherwise.
    WindowCommandState s;
    s.hasDocument = true;
    return s;
}

// One line of a test table: the change to the state, the command to ask about and the answer
// expected. The title and item stand last with defaults so that rows can leave them out; a row
// that needs an item but expects no title has to pass nullptr for the title first.
struct Row {
    const char* what;
    const char* action;
    // A null change leaves the state as documentState() made it. walk tests for this before
    // calling, because calling an empty std::function throws.
    std::function<void(WindowCommandState&)> change;
    bool enabled;
    // Off and not set are different answers, since the validation's check mark is optional: -1
    // demands that there is none, while 0 demands one that is false.
    int checked; // -1 not set, 0 off, 1 on
    // Null is an expectation too: walk then fails if the rule does return a title.
    const char* title = nullptr; // null: not set
    CommandItem item = {};
};

// Runs each row on a fresh state, so a change made for one row cannot reach the next. It compares
// the enabled flag, check mark and title of the answer, and prints the row's name on a failure.
void walk(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        WindowCommandState s = documentState();
        if (r.change) r.change(s);
        const std::optional<CommandValidation> v = velmora::validateWindowCommand(r.action, r.item, s);
        // An action that the rules do not know gives no value, and the answer is dereferenced
        // below. The assertion returns from walk alone: the remaining rows of this table are
        // skipped, but the calling test goes on.
        ASSERT_TRUE(v) << r.what;
        EXPECT_EQ(v->enabled, r.enabled) << r.what;
        if (r.checked < 0) {
            EXPECT_FALSE(v->checked) << r.what;
        } else {
            // The expected value is wrapped in an optional so that a missing check mark fails as
            // well as a wrong one, without dereferencing an empty optional.
            EXPECT_EQ(v->checked, std::optional<bool>(r.checked == 1)) << r.what;
        }
        if (r.title) {
            // Wrapping the text in std::string compares characters instead of addresses, and the
            // optional around it makes a missing title a plain failure.
            EXPECT_EQ(v->title, std::optional<std::string>(r.title)) << r.what;
        } else {
            EXPECT_FALSE(v->title) << r.what;
        }
    }
}

// Builds a change that sets the count alone. Pattern kinds, visibility and the first pattern keep
// their defaults, so the same helper also serves rows about a selection without crystals or
// measured data. The count is captured by value because walk runs the change after this function
// has returned.
auto selected(std::size_t n) {
    return [n](WindowCommandState& s) { s.selectedCount = n; };
}

TEST(WindowCommands, DocumentAndListCommandsNameWhatTheyActOn) {
    // The limits show in the neighbouring rows: one pattern is too few for a sum, and three are
    // too many for a difference. A refused sum, difference, duplicate or delete still returns a
    // title, in its plain form without count or names, so these rows expect text even where the
    // command is off.
    walk({
        {"sum of none", "calculateSumOfPatterns:", nullptr, false, -1, "Calculate Sum"},
        {"sum of one", "calculateSumOfPatterns:", selected(1), false, -1, "Calculate Sum"},
        {"sum of three", "calculateSumOfPatterns:", selected(3), true, -1, "Calculate Sum of 3 Patterns"},
        {"difference of two", "calculateDifferenceOfPatterns:",
         [](WindowCommandState& s) {
             // The count enables the command and the two titles make its text, first minus second,
             // so all three are set. Three selected patterns fall back to the plain title.
             s.selectedCount = 2;
             s.firstSelectedTitle = "Quartz";
             s.secondSelectedTitle = "Background";
         },
         true, -1, "Calculate Difference (Quartz - Background)"},
        {"difference of three", "calculateDifferenceOfPatterns:", selected(3), false, -1,
         "Calculate Difference"},
        {"duplicate one", "duplicateSelection:", selected(1), true, -1, "Duplicate Pattern"},
        {"duplicate two", "duplicateSelection:", selected(2), true, -1, "Duplicate 2 Patterns"},
        {"duplicate none", "duplicateSelection:", nullptr, false, -1, "Duplicate Pattern"},
        {"delete four", "deleteSelection:", selected(4), true, -1, "Delete 4 Patterns"},
        {"delete none", "deleteSelection:", nullptr, false, -1, "Delete Pattern"},
        {"mixture of the selection", "addMixtureWithOrWithoutSelection:",
         [](WindowCommandState& s) { s.canAddGroupWithSelection = true; }, true, -1,
         "New Mixture From Selection"},
        {"empty mixture", "addMixtureWithOrWithoutSelection:", nullptr, true, -1, "New Mixture"},
        {"mixture only of a selection", "addMixtureWithSelection:", nullptr, false, -1},
        {"select visible", "selectVisible:", [](WindowCommandState& s) { s.someVisibleNotSelected = true; },
         true, -1},
        {"all visible selected", "selectVisible:", nullptr, false, -1},
        {"select hidden",
         "selectHidden:", [](WindowCommandState& s) { s.someNeitherVisibleNorSelected = true; }, true, -1},
        {"order without selection", "doPatternBringForward:", nullptr, false, -1},
        {"order", "doPatternSendToBack:", selected(1), true, -1},
        {"scale x without measured data", "doPatternScaleXAxis:", selected(1), false, -1},
        {"scale x", "doPatternScaleXAxis:", [](WindowCommandState& s) { s.selectedObservedCount = 1; }, true,
         -1},
        {"go to reflexion",
         "doPatternGotoPeak:", [](WindowCommandState& s) { s.hasVisibleSelectedCrystal = true; }, true, -1},
        {"no crystal to go to", "doPatternGotoPeak:", selected(1), false, -1},
        // Peaks and phases work on exactly one measured pattern.
        {"peaks of one measured", "findPeaksFromMenu:",
         [](WindowCommandState& s) {
             s.selectedCount = 1;
             s.hasVisibleSelectedObserved = true;
         },
         true, -1},
        {"peaks of two with one measured", "findPeaksFromMenu:",
         [](WindowCommandState& s) {
             // The flag for a measured pattern is the same as in the row above and just the count
             // has grown to 2, so the count alone must be what refuses the command.
             s.selectedCount = 2;
             s.hasVisibleSelectedObserved = true;
         },
         false, -1},
        {"phases of two with one measured", "performPhaseIDFromMenu:",
         [](WindowCommandState& s) {
             s.selectedCount = 2;
             s.hasVisibleSelectedObserved = true;
         },
         false, -1},
    });
}

// File ▸ Export and the hand-off: the profile counts the selected visible
// patterns, the reflexion table and the structure factors need exactly one
// selected crystal pattern, shown.
TEST(WindowCommands, ExportItemsNameTheirCountAndNeedTheirCrystal) {
    // Sets the visible count and leaves selectedCount at 0, so the profile rows prove that this
    // export goes by the visible patterns. The inner lambda copies n, since it runs after the
    // outer call has ended.
    auto visible = [](std::size_t n) { return [n](WindowCommandState& s) { s.selectedVisibleCount = n; }; };
    auto crystals = [](std::size_t n, bool shown) {
        return [=](WindowCommandState& s) {
            // The extra pattern keeps the two counts apart. With n = 1 the selection holds 2
            // patterns, yet the reflexion list of one shown crystal is expected to be enabled, so
            // a rule that looked at selectedCount instead would fail.
            s.selectedCount = n + 1; // and a measured pattern
            s.selectedCrystalCount = n;
            // One flag stands for the whole selection. With two crystals it cannot say which of
            // them is shown, so the rows with two crystals depend on the count.
            s.hasVisibleSelectedCrystal = shown;
        };
    };
    // The TWTX and visualizing rows are looser than the reflexion and structure factor rows: a
    // hidden crystal will do, and so will two. With nothing to export or visualize, the profile
    // and visualize rows expect no title at all, unlike a refused sum or delete, which keeps its
    // plain title.
    walk({
        {"profile of none", "doExportProfile:", nullptr, false, -1},
        {"profile of one", "doExportProfile:", visible(1), true, -1, "Profile..."},
        {"profiles of three", "doExportProfile:", visible(3), true, -1, "Profiles..."},
        {"reflexions of one crystal", "doExportReflexionsList:", crystals(1, true), true, -1},
        {"reflexions of a hidden crystal", "doExportReflexionsList:", crystals(1, false), false, -1},
        {"reflexions of two crystals", "doExportReflexionsList:", crystals(2, true), false, -1},
        {"reflexions of measured data", "doExportReflexionsList:", selected(1), false, -1},
        {"structure factors of one crystal", "doExportStructureFactors:", crystals(1, true), true, -1},
        {"structure factors of two crystals", "doExportStructureFactors:", crystals(2, true), false, -1},
        {"TWTX of two hidden crystals", "doExportTWTXFile:", crystals(2, false), true, -1},
        {"CIF of none", "doExportCIFFile:", selected(1), false, -1},
        {"visualize one", "visualizeCrystalStructure:", crystals(1, false), true, -1,
         "Visualize Crystal Structure"},
        {"visualize two", "visualizeCrystalStructure:", crystals(2, true), true, -1,
         "Visualize Crystal Structures"},
        {"visualize none", "visualizeCrystalStructure:", selected(2), false, -1},
    });
}

TEST(WindowCommands, EditItemNamesThePatternKindAndDropsItsVerbInTheEditMenu) {
    // Sets the count and the first pattern together, so that the two parts of the state agree that
    // something is selected. The three kinds are separate flags, and each row turns on exactly one
    // of them.
    auto one = [](bool crystal, bool observed, bool mixture) {
        return [=](WindowCommandState& s) {
            s.selectedCount = 1;
            s.first.exists = true;
            s.first.isCrystal = crystal;
            s.first.isObserved = observed;
            s.first.isMixture = mixture;
        };
    };
    // The two items differ in nothing but the menu name, so it alone can account for the lost
    // verb: the same measured pattern gives "Observed Data" in the one and "Edit Observed Data" in
    // the other.
    CommandItem inEdit{0, "", "Edit"}, inPattern{0, "", "Pattern"};
    // A mixture is refused although it is selected, and it gets the same general title as an empty
    // selection. The verb is dropped from a disabled title too, which leaves "Pattern" in the Edit
    // menu.
    walk({
        {"measured in Edit", "doEditPattern:", one(false, true, false), true, -1, "Observed Data", inEdit},
        {"measured elsewhere", "doEditPattern:", one(false, true, false), true, -1, "Edit Observed Data", inPattern},
        {"crystal", "doEditPattern:", one(true, false, false), true, -1, "Edit Crystal Structure", inPattern},
        {"mixture", "doEditPattern:", one(false, false, true), false, -1, "Edit Pattern", inPattern},
        {"mixture in Edit", "doEditPattern:", one(false, false, true), false, -1, "Pattern", inEdit},
        {"nothing", "doEditPattern:", nullptr, false, -1, "Edit Pattern", inPattern},
    });
}

TEST(WindowCommands, SimulationItemsTickTheSettingsAndOfferWhatTheInstrumentHas) {
    // Puts instrument, axis and profile straight into the state; nothing here moves the axis to
    // suit the instrument. Rows therefore pass a fitting pair themselves, such as 3 with 5 for
    // energy-dispersive data or 4 with 4 for time of flight, and leave out what does not matter to
    // them.
    auto sim = [](int t, int axis = 1, int profile = 1) {
        return [=](WindowCommandState& s) {
            s.simulationType = t;
            s.axisType = axis;
            s.profileType = profile;
        };
    };
    // Tick and availability are judged separately: the x-ray item stays enabled under neutrons
    // while its tick goes. For the axes it is the instrument that enables: 2θ is refused under 3
    // and 4, energy is refused under 1, and time of flight is refused under 3. The d, 1/d and Q
    // items are offered under the instruments tried here, with the tick following axisType.
    walk({
        {"x-rays ticked", "doSimulateConstantWavelengthXRays:", sim(1), true, 1},
        {"x-rays not ticked under neutrons", "doSimulateConstantWavelengthXRays:", sim(2), true, 0},
        {"electrons ticked", "doSimulateConstantWavelengthElectrons:", sim(5), true, 1},
        {"energy-dispersive ticked", "doSimulateEnergyDispersiveXRays:", sim(3, 5), true, 1},
        {"2θ under EDX", "setAxisTypeTwoTheta:", sim(3, 5), false, 0},
        {"2θ under TOF", "setAxisTypeTwoTheta:", sim(4, 4), false, 0},
        {"2θ under x-rays", "setAxisTypeTwoTheta:", sim(1, 1), true, 1},
        {"energy only under EDX", "setAxisTypeEnergy:", sim(1, 1), false, 0},
        {"energy under EDX", "setAxisTypeEnergy:", sim(3, 5), true, 1},
        {"tof only under TOF", "setAxisTypeTimeOfFlight:", sim(3, 5), false, 0},
        {"tof under TOF", "setAxisTypeTimeOfFlight:", sim(4, 4), true, 1},
        {"d always", "setAxisTypeDSpacing:", sim(4, 2), true, 1},
        {"1/d always", "setAxisTypeReciprocalD:", sim(5, 3), true, 1},
        {"Q always", "setAxisTypeQSpace:", sim(3, 6), true, 1},
        {"gaussian ticked", "setProfileTypeGaussian:", sim(1, 1, 3), true, 1},
        {"pseudo-Voigt not ticked", "setProfileTypePseudoVoigt:", sim(1, 1, 3), true, 0},
        {"wavelength under x-rays", "showWavelengthSheet:", sim(1), true, -1},
        {"wavelength under electrons", "showWavelengthSheet:", sim(5, 3), true, -1},
        {"no wavelength under EDX", "showWavelengthSheet:", sim(3, 5), false, -1},
        {"no wavelength under TOF", "showWavelengthSheet:", sim(4, 4), false, -1},
        {"broadening under EDX", "doInstrumentalBroadening:", sim(3, 5), true, -1},
        {"no broadening under TOF", "doInstrumentalBroadening:", sim(4, 4), false, -1},
        {"reflexion limit always", "doReflexionLimit:", sim(4, 4), true, -1},
    });
}

TEST(WindowCommands, DisplayItemsFollowThePlotSettings) {
    // Takes a pointer to a bool member and returns a change that turns just that member on. Rows
    // that need two flags or a number, such as filmType, write their own lambda.
    auto set = [](bool WindowCommandState::*flag) { return [flag](WindowCommandState& s) { s.*flag = true; }; };
    auto film = set(&WindowCommandState::filmMode);
    // Two kinds of item meet here. Toggles carry no check mark and name what the next click does,
    // so "Log Y" becomes "Linear Y" once the axis is logarithmic. Modes, film types and tools keep
    // their name and return a tick. The loupe has a command of each kind for the same flag.
    walk({
        {"log y off", "toggleLogY:", nullptr, true, -1, "Log Y"},
        {"log y on", "toggleLogY:", set(&WindowCommandState::logarithmicYAxis), true, -1, "Linear Y"},
        {"film mode ticked", "doFilmMode:", film, true, 1},
        {"graph mode unticked in film", "doGraphMode:", film, true, 0},
        {"graph mode ticked", "doGraphMode:", nullptr, true, 1},
        {"fire", "setFilmTypeFire:", [](WindowCommandState& s) { s.filmType = 3; }, true, 1},
        {"ice not fire", "setFilmTypeIce:", [](WindowCommandState& s) { s.filmType = 3; }, true, 0},
        {"legend shown", "toggleLegend:", set(&WindowCommandState::showLegend), true, -1, "Hide Legend"},
        {"legend hidden", "toggleLegend:", nullptr, true, -1, "Show Legend"},
        {"title shown", "togglePlotTitle:", set(&WindowCommandState::showPlotTitle), true, -1, "Hide Plot Title"},
        {"title sheet needs the title shown", "showPlotTitleSheet:", nullptr, false, -1},
        {"title sheet", "showPlotTitleSheet:", set(&WindowCommandState::showPlotTitle), true, -1},
        {"grid shown", "toggleGrids:", set(&WindowCommandState::showGrid), true, -1, "Hide Gridlines"},
        {"grid in film", "toggleGrids:", film, false, -1, "Show Gridlines"},
        {"cursor", "toggleCursor:", set(&WindowCommandState::showCursor), true, -1, "Hide Cursor"},
        {"peak tips", "togglePeakTips:", nullptr, true, -1, "Show Peak Tips"},
        {"ruler", "toggleRuler:", set(&WindowCommandState::showRuler), true, -1, "Hide Ruler"},
        {"loupe", "toggleLoupe:", nullptr, true, -1, "Show Loupe"},
        {"loupe check mark", "toggleLoupeCheckmark:", set(&WindowCommandState::showLoupe), true, 1},
        {"stack without visible", "stackPatterns:", nullptr, false, -1},
        {"stack", "stackPatterns:", set(&WindowCommandState::hasVisiblePattern), true, -1},
        {"collapse in film", "unstackPatterns:",
         [](WindowCommandState& s) {
             // A visible pattern is what the stacking row above needs, so it is set here as well;
             // otherwise the refusal could come from the missing pattern and would say nothing
             // about film mode.
             s.hasVisiblePattern = true;
             s.filmMode = true;
         },
         false, -1},
        {"zoom always", "doZoomIn:", nullptr, true, -1},
        {"tool 2 ticked", "chooseScreenToolFromMenuItem:", [](WindowCommandState& s) { s.screenTool = 2; }, true, 1,
         nullptr, CommandItem{2, "Magnify", "Tool"}},
        {"tool 3 not ticked", "chooseScreenToolFromMenuItem:", [](WindowCommandState& s) { s.screenTool = 2; },
         true, 0, nullptr, CommandItem{3, "Cursor", "Tool"}},
    });
}

TEST(WindowCommands, LoupeMenuTicksTheMagnificationWithinOnePercentAndTheShape) {
    // |current − value| × 100 / current < 1, by hand: 4.03 → 0.74 %, 4.05 → 1.23 %, 3.97 → 0.76 %.
    const struct {
        const char* action;
        // The loupe's current setting, which is also the divisor in the formula above. The
        // command's own value is in its action, where 400 means a magnification of 4.
        double magnification;
        bool square;
        bool checked;
    } cases[] = {
        {"doLoupeMagnification400:", 4.0, false, true},   {"doLoupeMagnification200:", 4.0, false, false},
        {"doLoupeMagnification400:", 4.03, false, true},  {"doLoupeMagnification400:", 4.05, false, false},
        {"doLoupeMagnification400:", 3.97, false, true},  {"doLoupeMagnification1200:", 12.0, false, true},
        {"doLoupeMagnification1600:", 16.0, false, true}, {"doLoupeMagnification100:", 1.0, false, true},
        {"doLoupeCircle:", 4.0, false, true},             {"doLoupeSquare:", 4.0, false, false},
        {"doLoupeSquare:", 4.0, true, true},              {"doLoupeCircle:", 4.0, true, false},
    };
    for (const auto& c : cases) {
        // The loupe's validator takes the magnification and the shape and no window state, so
        // these cases cannot go through walk. They expect an enabled item with a check mark and no
        // title each time.
        const auto v = velmora::validateLoupeCommand(c.action, {c.magnification, c.square});
        ASSERT_TRUE(v) << c.action;
        EXPECT_TRUE(v->enabled) << c.action;
        EXPECT_EQ(v->checked, std::optional<bool>(c.checked)) << c.action << " at " << c.magnification;
        EXPECT_FALSE(v->title) << c.action;
    }
    // toggleLoupe: belongs to the window's rules, not to these. The answer has to be no value at
    // all, which a caller can tell from a command that is known but disabled.
    EXPECT_FALSE(velmora::validateLoupeCommand("toggleLoupe:", {}));
    // Eight magnifications, then the two shapes, none of them in the menu bar.
    std::vector<double> magnifications;
    // The two shapes give no magnification and so add nothing to the list. Values are gathered in
    // table order, and the vector comparison after the loop therefore checks the order as well as
    // the numbers.
    for (const velmora::WindowCommand& c : velmora::loupeCommands()) {
        EXPECT_TRUE(c.checkable) << c.action;
        EXPECT_FALSE(velmora::findWindowCommand(c.action)) << c.action;
        if (const auto m = velmora::loupeCommandMagnification(c.action)) magnifications.push_back(*m);
    }
    EXPECT_EQ(magnifications, (std::vector<double>{1, 2, 3, 4, 6, 8, 12, 16}));
    EXPECT_EQ(velmora::loupeCommands().size(), 10u);
    // The lookup takes known actions only: 500 has the right form but is not among the eight, and
    // a shape has no magnification to return.
    EXPECT_FALSE(velmora::loupeCommandMagnification("doLoupeMagnification500:"));
    EXPECT_FALSE(velmora::loupeCommandMagnification("doLoupeSquare:"));
}

TEST(WindowCommands, PaneItemsFollowTheLayout) {
    // Being able to show a pane and showing it are separate flags: with both off, the sidebar item
    // is disabled yet still reads "Show Sidebar". The layout item names the layout it would switch
    // to, so centreVertical gives "Horizontal Layout". The group commands need a visible inspector
    // and a pane with groups; two rows give one of these each and are refused, and the third gives
    // both.
    walk({
        {"sidebar cannot show", "togglePatternsList:", nullptr, false, -1, "Show Sidebar"},
        {"sidebar visible", "togglePatternsList:",
         [](WindowCommandState& s) { s.canShowSidebar = s.sidebarVisible = true; }, true, -1, "Hide Sidebar"},
        {"inspector hidden", "toggleInspector:", [](WindowCommandState& s) { s.canShowInspector = true; },
         true, -1, "Show Inspector"},
        {"notes ticked", "showNotesInspectorFromMenu:", nullptr, true, 1},
        {"parameters ticked",
         "showParametersInspectorFromMenu:", [](WindowCommandState& s) { s.showNotes = false; }, true, 1},
        {"list visible", "toggleReflexionsList:",
         [](WindowCommandState& s) { s.reflexionsListVisible = true; }, true, -1, "Hide Reflexions List"},
        {"layout needs the list", "toggleUseVerticalReflexionsList:", nullptr, false, -1, "Vertical Layout"},
        {"layout side by side", "toggleUseVerticalReflexionsList:",
         [](WindowCommandState& s) { s.reflexionsListVisible = s.centreVertical = true; }, true, -1,
         "Horizontal Layout"},
        {"groups of a hidden inspector", "expandAllDisclosureGroupsFromMainMenu:",
         [](WindowCommandState& s) { s.inspectorShowsGroups = true; }, false, -1},
        {"a pane without groups", "collapseAllDisclosureGroupsFromMainMenu:",
         [](WindowCommandState& s) { s.inspectorVisible = true; }, false, -1},
        {"the shown pane's groups", "expandAllDisclosureGroupsFromMainMenu:",
         [](WindowCommandState& s) { s.inspectorVisible = s.inspectorShowsGroups = true; }, true, -1},
        {"auto-close ticked", "autoCloseDisclosureGroupsChanged:", nullptr, true, 1},
        {"auto-close off", "autoCloseDisclosureGroupsChanged:",
         [](WindowCommandState& s) { s.autoCloseInspectorGroups = false; }, true, 0},
    });
}

TEST(WindowCommands, PatternStyleItemsTickTheFirstPatternAndGreyOutInFilmMode) {
    // Adds the selection that a change to the first pattern needs, then hands that pattern to f.
    // The signature of the std::function settles the auto& in the rows' lambdas as
    // FirstPatternState&. f is copied into the result, because it runs later, inside walk.
    auto pattern = [](std::function<void(velmora::FirstPatternState&)> f) {
        return [f](WindowCommandState& s) {
            s.selectedCount = 1;
            s.first.exists = true;
            f(s.first);
        };
    };
    // Selects an existing pattern before turning film mode on, so that a disabled item cannot be
    // explained by an empty selection.
    auto inFilm = [](WindowCommandState& s) {
        s.selectedCount = 1;
        s.first.exists = true;
        s.filmMode = true;
    };
    // The tag stays 0 and the menu name stays the same even in the opacity and line width rows, so
    // what decides their ticks is the number in the title.
    auto titled = [](const char* t) { return CommandItem{0, t, "Marker Size"}; };
    auto size = [](double v) { return [v](velmora::FirstPatternState& p) { p.markerSize = v; }; };
    // The pattern holds a fraction while the menu shows a percentage. 0.5099 is 50.99 % and still
    // ticks the 50 % item, whereas 0.51 does not, so the part after the point is dropped instead
    // of rounded up. Marker sizes get no such leeway: 2.4999 does not tick 2.5.
    auto opacity = [](double v) { return [v](velmora::FirstPatternState& p) { p.opacity = v; }; };
    // A style item that cannot be used still reports a tick that is off, hence 0 and not -1
    // without a pattern or in film mode. The exception is a size item with an empty title: it has
    // no number to compare with and gets no check mark. For the overlay, hasShowOverlay says
    // whether the pattern can have one and showOverlay whether it is on, so a pattern without the
    // first is refused.
    walk({
        {"no pattern", "setLineStyleDashed:", nullptr, false, 0},
        {"dashed ticked", "setLineStyleDashed:", pattern([](auto& p) { p.lineStyle = 2; }), true, 1},
        {"film mode", "setLineStyleDashed:", inFilm, false, 0},
        {"marker X is 2", "setMarkerStyleX:", pattern([](auto& p) { p.markerStyle = 2; }), true, 1},
        {"filled circle is 12", "setMarkerStyleCircleSolid:", pattern([](auto& p) { p.markerStyle = 12; }), true, 1},
        {"marker 2.5 for 2.5", "setMarkerSizeWithMenu:", pattern(size(2.5)), true, 1, nullptr, titled("2.5")},
        {"marker 2.5 not for 2.4999", "setMarkerSizeWithMenu:", pattern(size(2.4999)), true, 0, nullptr,
         titled("2.5")},
        {"marker item without title", "setMarkerSizeWithMenu:", pattern(size(2.5)), true, -1, nullptr, titled("")},
        {"opacity 50 for 0.50", "setPatternOpacityWithMenu:", pattern(opacity(0.50)), true, 1, nullptr,
         titled("50 %")},
        {"opacity 50 for 0.5099", "setPatternOpacityWithMenu:", pattern(opacity(0.5099)), true, 1, nullptr,
         titled("50 %")},
        {"opacity 50 not for 0.51", "setPatternOpacityWithMenu:", pattern(opacity(0.51)), true, 0, nullptr,
         titled("50 %")},
        {"line width 1.5", "setPatternLineWidthWithMenu:", pattern([](auto& p) { p.lineWidth = 1.5; }), true, 1,
         nullptr, titled("1.5")},
        {"shadow shown", "toggleUseShadow:", pattern([](auto& p) { p.useShadow = true; }), true, -1, "Hide Shadow"},
        {"solid fill", "toggleUseSolidFill:", pattern([](auto&) {}), true, -1, "Use Solid Fill"},
        {"overlay of a measured pattern", "toggleShowOverlay:", pattern([](auto&) {}), false, -1,
         "Show Peak Overlay"},
        {"overlay shown", "toggleShowOverlay:",
         pattern([](auto& p) { p.hasShowOverlay = p.showOverlay = true; }), true, -1, "Hide Peak Overlay"},
        {"overlay in film", "toggleShowOverlay:", inFilm, false, -1, "Show Peak Overlay"},
    });
}

TEST(WindowCommands, LabelItemsNeedAPatternThatLabels) {
    // Turns on both label abilities before calling f, so that f can still change them as well as
    // set the value under test.
    auto labelled = [](std::function<void(velmora::FirstPatternState&)> f) {
        return [f](WindowCommandState& s) {
            s.selectedCount = 1;
            s.first.exists = true;
            s.first.hasShowLabels = s.first.hasLabelHKL = true;
            f(s.first);
        };
    };
    // Differs from labelled in leaving hasLabelHKL off. With that one ability missing, the rows
    // expect hkl and the threshold to be refused while relative intensity stays available and
    // ticked.
    auto measured = [](WindowCommandState& s) {
        s.selectedCount = 1;
        s.first.exists = true;
        s.first.hasShowLabels = true;
        s.first.labelRelativeIntensity = true;
    };
    // The choices are told apart in two ways. A threshold item is matched by the number in its
    // title, so 10 ticks "10 %" and not "5 %"; an alignment item is matched by its tag, here 2,
    // against labelAlignment.
    walk({
        {"labels shown", "toggleShowLabels:", labelled([](auto& p) { p.showLabels = true; }), true, -1, "Hide Labels"},
        {"no pattern", "toggleShowLabels:", nullptr, false, -1},
        {"hkl of a crystal", "setLabelContentHKL:", labelled([](auto& p) { p.labelHKL = true; }), true, 1},
        {"no hkl on measured data", "setLabelContentHKL:", measured, false, 0},
        {"relative intensity on measured data", "setLabelContentRelativeIntensity:", measured, true, 1},
        {"threshold 10", "setLabelThresholdWithMenu:", labelled([](auto& p) { p.labelThreshold = 10.0; }), true, 1,
         nullptr, CommandItem{0, "10 %", "Threshold"}},
        {"threshold 5 of 10", "setLabelThresholdWithMenu:", labelled([](auto& p) { p.labelThreshold = 10.0; }), true,
         0, nullptr, CommandItem{0, "5 %", "Threshold"}},
        {"threshold of measured data", "setLabelThresholdWithMenu:", measured, false, 0, nullptr,
         CommandItem{0, "10 %", "Threshold"}},
        {"alignment by tag", "setLabelAlignmentWithMenu:", labelled([](auto& p) { p.labelAlignment = 2; }), true, 1,
         nullptr, CommandItem{2, "Right", "Alignment"}},
    });
}

TEST(WindowCommands, WithoutADocumentEveryWindowItemIsOffAndUnchanged) {
    // Differs from documentState() in hasDocument alone. That has to outweigh defaults that would
    // tick an item, such as the shown notes, because the loop expects no check mark from any
    // command.
    const WindowCommandState none;
    std::set<std::string> seen;
    for (const velmora::WindowCommand& c : velmora::windowCommands()) {
        // Inserting an action already in the set reports false, so rows that share an action and
        // differ in tag or title are asked about once.
        if (!seen.insert(c.action).second) continue;
        const auto v = velmora::validateWindowCommand(c.action, CommandItem{c.tag, c.title, ""}, none);
        ASSERT_TRUE(v) << c.action;
        EXPECT_FALSE(v->enabled) << c.action;
        EXPECT_FALSE(v->title) << c.action;
        EXPECT_FALSE(v->checked) << c.action;
    }
    // Saving is asked for by name and gets an answer, disabled. terminate: gets none, with a
    // document or without, so it lies outside the window's rules.
    const auto save = velmora::validateWindowCommand("saveDocument:", {}, none);
    ASSERT_TRUE(save);
    EXPECT_FALSE(save->enabled);
    EXPECT_FALSE(velmora::validateWindowCommand("terminate:", {}, none));
    EXPECT_FALSE(velmora::validateWindowCommand("terminate:", {}, documentState()));
}

TEST(WindowCommands, TableKeysAreUniqueAndCheckableItemsGetAState) {
    std::set<std::string> keys;
    for (const velmora::WindowCommand& c : velmora::windowCommands()) {
        // An empty string means that the command has no key. Such rows must be passed over, or the
        // second of them would be reported as a duplicate. The pointer itself is dereferenced and
        // must not be null.
        if (*c.keys) {
            EXPECT_TRUE(keys.insert(c.keys).second) << c.keys << " twice";
        }
        // This stands after the key check on purpose: if it came first, the keys of items without
        // a tick would never reach the set, and neither the duplicate check nor the list of taken
        // keys would see them.
        if (!c.checkable) continue;
        // A checkable item gets its state from the rules in a window with a pattern.
        WindowCommandState s = documentState();
        s.selectedCount = 1;
        s.first.exists = s.first.hasShowLabels = s.first.hasLabelHKL = true;
        // The row's own tag and title go into the question because some rules read them: a marker
        // size item without a title, for example, gets no check mark and would fail here. Unlike
        // the test without a document, rows that share an action are each asked.
        const auto v = velmora::validateWindowCommand(c.action, CommandItem{c.tag, c.title, ""}, s);
        ASSERT_TRUE(v) << c.action;
        // Tests that the optional holds a state, not that the state is on, so an item that is not
        // ticked passes.
        EXPECT_TRUE(v->checked) << c.action << " " << c.title;
    }
    // The keys of the File, Edit and Window menus (Ctrl+L: the log) stay theirs.
    for (const char* taken : {"Ctrl+N", "Ctrl+O", "Ctrl+S", "Ctrl+Shift+S", "Ctrl+W", "Ctrl+P", "Ctrl+Shift+P",
                              "Ctrl+Q", "Ctrl+Z", "Ctrl+Shift+Z", "Ctrl+C", "Ctrl+A", "Ctrl+M", "Ctrl+L"})
        EXPECT_EQ(keys.count(taken), 0u) << taken;
}

TEST(WindowCommands, ToolbarSegmentsAreCommandsOfTheTable) {
    // A segment names its command as text, so renaming a command in one table alone would compile;
    // the lookup is what notices it.
    for (const velmora::ToolbarItem& item : velmora::toolbarItems())
        for (const velmora::ToolbarSegment& s : item.segments)
            EXPECT_TRUE(velmora::findWindowCommand(s.action)) << item.identifier << " " << s.action;
    // The vectors are compared element by element, so the order of the default toolbar is fixed as
    // well as its contents. The two identifiers that begin with NS are AppKit's own, for the
    // sidebar separator and the flexible space.
    const std::vector<std::string> expected = {"VLSidebarToolbarItem",
                                               "VLAddToolbarItem",
                                               "NSToolbarSidebarTrackingSeparatorItemIdentifier",
                                               "VLRangeToolbarItem",
                                               "VLZoomGroupToolbarButton",
                                               "VLAutoscaleGroupToolbarButton",
                                               "VLStackGroupToolbarItem",
                                               "VLFilmModeToolbarItem",
                                               "VLLabelsToolbarItem",
                                               "NSToolbarFlexibleSpaceItem",
                                               "VLInspectorGroupToolbarItem"};
    EXPECT_EQ(velmora::defaultToolbarIdentifiers(), expected);
    // Segment 0 and 1 of the groups in the order of their menu forms.
    const auto* zoom = &velmora::toolbarItems()[0];
    // zoom already points at the first item, so it is not null even when no identifier matches.
    // The identifier is turned into a std::string to compare text instead of addresses. Keeping
    // the pointer past this statement requires that toolbarItems() refers to a lasting container,
    // not to a temporary one.
    for (const auto& item : velmora::toolbarItems())
        if (std::string(item.identifier) == "VLZoomGroupToolbarButton") zoom = &item;
    // Has to stop the test when the size is wrong, since the next two lines index segments 0 and
    // 1.
    ASSERT_EQ(zoom->segments.size(), 2u);
    EXPECT_STREQ(zoom->segments[0].action, "doZoomOut:");
    EXPECT_STREQ(zoom->segments[1].action, "doZoomIn:");
    // The tools' pop-up offers the four screen tools by their rows' tags.
    for (const auto& item : velmora::toolbarItems()) {
        if (std::string(item.identifier) != "VLToolsToolbarItem") continue;
        EXPECT_TRUE(item.popUp);
        ASSERT_EQ(item.segments.size(), 4u);
        for (int tag = 1; tag <= 4; ++tag) {
            // Tags count from 1 and segments from 0, so tag 1 is in segment 0 and tag 4 in segment
            // 3; the size asserted above keeps the index in range.
            const velmora::ToolbarSegment& s = item.segments[std::size_t(tag - 1)];
            EXPECT_STREQ(s.action, "chooseScreenToolFromMenuItem:");
            EXPECT_EQ(s.tag, tag);
        }
    }
}

TEST(WindowCommands, ToolbarDisplayModeItemsTickTheMode) {
    auto mode = [](int m) { return [m](WindowCommandState& s) { s.toolbarDisplayMode = m; }; };
    // The display modes share one action, so the item's tag says which is meant: with mode 3 set,
    // tag 3 is ticked and tag 2 is not. The customization palette is no state and expects neither
    // tick nor title.
    walk({
        {"text only chosen", "setToolbarDisplayModeWithMenuItem:", mode(3), true, 1, nullptr,
         CommandItem{3, "Text Only", ""}},
        {"icons only not chosen", "setToolbarDisplayModeWithMenuItem:", mode(3), true, 0, nullptr,
         CommandItem{2, "Icon Only", ""}},
        {"the sheet", "runToolbarCustomizationPalette:", nullptr, true, -1},
    });
    // Zero declares that no part of the document changes, so choosing how the toolbar looks or
    // showing the gallery window is no edit.
    EXPECT_EQ(velmora::documentChangeOfCommand("setToolbarDisplayModeWithMenuItem:"), 0u);
    EXPECT_EQ(velmora::documentChangeOfCommand("showGalleryWindow:"), 0u);
}

TEST(WindowCommands, MenusComeParentsFirst) {
    const std::vector<std::string> menus = velmora::windowCommandMenus();
    for (std::size_t i = 0; i < menus.size(); ++i) {
        // A menu is named by its path with slashes between the levels. Without a slash it is at
        // the top and has no parent to look for; otherwise the parent is the text before the last
        // slash.
        const std::size_t slash = menus[i].rfind('/');
        if (slash == std::string::npos) continue;
        // The search stops at menu i instead of at the end of the list, so a parent that comes
        // later counts as missing. std::find then returns the end of its range, begin() + i, which
        // the next line rejects.
        const auto parent = std::find(menus.begin(), menus.begin() + static_cast<long>(i), menus[i].substr(0, slash));
        EXPECT_NE(parent, menus.begin() + static_cast<long>(i)) << menus[i];
    }
    // The check above would accept other orders that put parents first, so the first menu is fixed
    // by name.
    EXPECT_EQ(menus.front(), "Pattern");
}

} // namespace

// What a command declares: the layout is no edit, opening a sheet waits for
// its answer, the others edit the parts of the document they change.
TEST(WindowCommands, EachCommandDeclaresWhatItChanges) {
    namespace Change = velmora::Change;
    // The expected value is a set of flags joined by |, and it is compared exactly: a flag too
    // many fails like one too few. A new instrument or axis declares Axis among its changes, while
    // a new profile type leaves it out.
    const struct {
        const char* action;
        std::uint32_t what;
    } cases[] = {
        {"togglePatternsList:", Change::WindowState},
        {"toggleUseVerticalReflexionsList:", Change::WindowState},
        {"showWavelengthSheet:", 0},
        {"deleteSelection:", 0}, // asks first; the answer edits
        {"findPeaksFromMenu:", 0},
        {"setAxisTypeDSpacing:", Change::Settings | Change::Axis | Change::Reflexions | Change::Patterns},
        {"doSimulateTimeOfFlightNeutrons:",
         Change::Settings | Change::Axis | Change::Reflexions | Change::Patterns},
        {"setProfileTypeGaussian:", Change::Settings | Change::Reflexions | Change::Patterns},
        {"selectHidden:", Change::Selection},
        {"expandAllDisclosureGroupsFromMainMenu:", Change::WindowState}, // the open groups are the window's
        {"autoCloseDisclosureGroupsChanged:", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(velmora::documentChangeOfCommand(c.action), c.what) << c.action;
}
