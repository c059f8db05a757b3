// The commands of the document window as one table (action, menu, title,
// keys, check mark, tag) that the menus, the toolbar and the validation all
// read, and the validation rules: what the window's state allows, which item
// carries a check mark and what an item's title says. The state is a plain
// record the window fills, so the rules are tested as a table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// One command of the window.
struct WindowCommand {
    const char* action; // the command's name; menu items carry it as their object name
    const char* menu;   // the menu it sits in, submenus after "/" ("Pattern/Line Style"); "" for
                        // a command of the toolbar and its context menu alone
    const char* title;  // the title until validation gives one
    const char* keys;   // portable key text ("Ctrl+Shift+K"); "" for none
    bool checkable = false;
    int tag = 0;          // the item's tag (codes of screen tools and label alignments)
    bool separatorBefore = false;
};

// Every window command in menu order.
const std::vector<WindowCommand>& windowCommands();
// The row of the action; null for an action not in the table.
const WindowCommand* findWindowCommand(std::string_view action);
// The menus in the order of the menu bar, submenus after their parents (no "").
std::vector<std::string> windowCommandMenus();
// What performing the command changes (velmora::Change bits): WindowState
// alone for the window's layout and panes (no edit: the redo history stays),
// 0 for commands that only open a sheet, a panel or a pane (the edit comes
// with their answer), the parts of the document it edits for the others.
std::uint32_t documentChangeOfCommand(std::string_view action);

// A segment of a toolbar item: one command of the table.
struct ToolbarSegment {
    const char* label;
    const char* toolTip;
    const char* action;
    const char* image; // the name of its artwork
    int tag = 0;       // the tag of its command's row
};
// An item of the document window's toolbar.
struct ToolbarItem {
    const char* identifier;
    const char* label; // the palette label and the title of its menu form
    std::vector<ToolbarSegment> segments;
    int defaultPosition = 0; // 1-based place in the default set; 0: allowed only
    // One button whose segments drop down as a menu; it shows the image of the
    // segment whose command is checked.
    bool popUp = false;
};
// The allowed items in the order of the allowed list; "NSToolbarFlexibleSpaceItem"
// has no segments.
const std::vector<ToolbarItem>& toolbarItems();
// The identifiers of the default toolbar, in order.
std::vector<std::string> defaultToolbarIdentifiers();

// A toolbar switch shows the state it is in: pressed while on, with the label
// of the state a click leads to ("Graph" in film mode, "Linear" on a
// logarithmic axis) and, where it has one, that state's image.
struct ToolbarSwitchState {
    bool on = false;
    const char* label = nullptr;
    const char* image = nullptr; // null: the segment's own
};
struct WindowCommandState;
// The state of a segment's command when it is such a switch; none otherwise.
std::optional<ToolbarSwitchState> toolbarSwitchState(std::string_view action, const WindowCommandState& s);

// A button of the tool strip under the toolbar: one command of the table.
struct ToolstripButton {
    const char* action;
    int tag;           // the tag of its command's row
    const char* image; // the name of its artwork
    const char* toolTip;
    bool dividerBefore = false;
};
// The strip's buttons from left to right: the four screen tools, the graph's
// overlays, the list pane, the title and the legend.
const std::vector<ToolstripButton>& toolstripButtons();

// What validation reads of the first visible selected pattern.
struct FirstPatternState {
    bool exists = false;
    bool isCrystal = false, isObserved = false, isMixture = false;
    bool hasShowLabels = false;     // measured, crystal and mixture patterns
    bool hasLabelHKL = false;       // crystal and mixture patterns (and the threshold)
    bool hasShowOverlay = false;    // crystal patterns
    bool showLabels = false, labelHKL = false, labelDSpacing = false, labelTwoTheta = false;
    bool labelRelativeIntensity = false, labelPhaseName = false;
    int labelAlignment = 0;
    double labelThreshold = 0.0;
    bool showOverlay = false;
    int lineStyle = 1, markerStyle = 0;
    double markerSize = 0.0, lineWidth = 0.0, opacity = 0.0;
    bool useShadow = false, fillFromZero = false;
};

// What validation reads of a window: its document's plot settings, window
// state and pattern queries, and the window's layout.
struct WindowCommandState {
    bool hasDocument = false; // a document with plot settings
    // plot settings
    int simulationType = 1, axisType = 1, profileType = 1, filmType = 1, screenTool = 1;
    bool filmMode = false, logarithmicYAxis = false, showLegend = false, showPlotTitle = false;
    bool showGrid = false, showCursor = false, showPeakTips = false, showRuler = false, showLoupe = false;
    // window state
    bool showNotes = true;
    // pattern queries
    std::size_t selectedCount = 0, selectedCrystalCount = 0, selectedObservedCount = 0;
    std::string firstSelectedTitle, secondSelectedTitle;
    bool hasPattern = false, hasVisiblePattern = false;
    bool someVisibleNotSelected = false, someNeitherVisibleNorSelected = false;
    bool hasVisibleSelectedCrystal = false, hasVisibleSelectedObserved = false;
    bool canAddGroupWithSelection = false;
    FirstPatternState first;
    // layout
    bool sidebarVisible = false, canShowSidebar = false, inspectorVisible = false, canShowInspector = false;
    bool reflexionsListVisible = false, centreVertical = false, toolstripVisible = true;
    // the toolbar's display mode (ToolbarDisplayMode's code)
    int toolbarDisplayMode = 1;
    // counts for the export and hand-off items
    std::size_t selectedVisibleCount = 0;
    // the inspector: the shown pane has disclosure groups; opening one closes the others
    bool inspectorShowsGroups = false, autoCloseInspectorGroups = true;
};

// The menu item being validated.
struct CommandItem {
    int tag = 0;
    std::string title;     // its present title (a number for the size items)
    std::string menuTitle; // the title of the menu it sits in
};

// The answer for one item; fields left empty leave the item as it is.
struct CommandValidation {
    bool enabled = true;
    std::optional<bool> checked;
    std::optional<std::string> title;
    std::optional<std::string> image;
};

// The rules of the window's commands; none for an action they do not name.
std::optional<CommandValidation> validateWindowCommand(std::string_view action, const CommandItem& item,
                                                       const WindowCommandState& state);

} // namespace velmora
