#include "window/VLWindowCommands.h"

#include "views/graph/VLExportGraphicsController.h"

#include "core/Constants.h"
#include "core/PlotCodes.h"
#include "crystal/VLCrystal.h"
#include "document/LoupeCommands.h"
#include "document/WindowCommandRules.h"
#include "document/WindowNotifications.h"
#include "library/VLLibraryController.h"
#include "panes/VLPatternsListController.h"
#include "panes/inspector/VLInspectorController.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLLabelledPattern.h"
#include "pattern/VLMixturePattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "pattern/VLWindowState.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/VLAppController.h"
#include "sheets/VLSettingSheets.h"
#include "sheets/VLToolbarSheet.h"
#include "views/graph/VLDiffractionView.h"
#include "views/loupe/VLLoupeWindow.h"
#include "widgets/ApplicationServices.h"
#include "widgets/QtConversions.h"
#include "widgets/ToolbarImages.h"
#include "widgets/controls/StripLayout.h"
#include "widgets/controls/VLToolstripController.h"
#include "window/VLDocument.h"
#include "window/VLWindowController.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QEvent>
#include <QFontDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <set>

using velmora::toQString;

namespace {

constexpr double kZoomStep = 1.05;

// The number a menu item's title begins with; none without a title.
std::optional<double> titleNumber(const QAction* item) {
    if (!item || item->text().isEmpty()) return std::nullopt;
    return item->text().section(' ', 0, 0).toDouble();
}

int tagOf(const QAction* item) {
    return item ? item->data().toInt() : 0;
}

bool isLabelled(const VLPattern& p) {
    return dynamic_cast<const VLLabelledPattern*>(&p) || dynamic_cast<const VLObservedPattern*>(&p);
}

} // namespace

VLWindowCommands::VLWindowCommands(VLWindowController& window) : QObject(&window), window_(window) {
    addCommands();
}

VLWindowCommands::~VLWindowCommands() = default;

void VLWindowCommands::beep() {
    ++beeps_;
    QApplication::beep();
}

// ---- the command table's actions -----------------------------------------------------------------

void VLWindowCommands::addCommands() {
    VLWindowController& w = window_;
    auto add = [this](const char* action, std::function<void()> run) {
        commands_[action] = [run = std::move(run)](QAction*) { run(); };
    };
    // Pattern
    add("doNewCrystalPattern:", [&w] { w.doNewCrystalPattern(); });
    add("doNewObservedPattern:", [&w] { w.doNewObservedPattern(); });
    add("doEditPattern:", [&w] { w.doEditPattern(); });
    add("addMixtureWithOrWithoutSelection:", [this] {
        if (canAddGroupWithSelection())
            addMixtureWithSelection();
        else
            addMixture();
    });
    add("addMixtureWithSelection:", [this] { addMixtureWithSelection(); });
    add("calculateSumOfPatterns:", [this] { calculateSumOfPatterns(); });
    add("calculateDifferenceOfPatterns:", [this] { calculateDifferenceOfPatterns(); });
    // The list's commands, written once in the pattern list.
    auto onList = [this](void (VLPatternsListController::*run)()) {
        return [this, run] {
            if (VLPatternsListController* patterns = list()) (patterns->*run)();
        };
    };
    add("duplicateSelection:", onList(&VLPatternsListController::duplicateSelection));
    add("deleteSelection:", [this] { deleteSelection(); });
    add("showSelection:", onList(&VLPatternsListController::showSelection));
    add("hideSelection:", onList(&VLPatternsListController::hideSelection));
    add("toggleVisibilityForSelection:", onList(&VLPatternsListController::toggleVisibilityForSelection));
    add("selectVisible:", onList(&VLPatternsListController::selectVisible));
    add("selectHidden:", onList(&VLPatternsListController::selectHidden));
    add("doPatternGotoPeak:", [this] { doPatternGotoPeak(); });
    add("doPatternScaleXAxis:", [this] { doPatternScaleXAxis(); });
    add("doPatternBringToFront:", onList(&VLPatternsListController::bringSelectionToFront));
    add("doPatternSendToBack:", onList(&VLPatternsListController::sendSelectionToBack));
    add("doPatternBringForward:", onList(&VLPatternsListController::bringSelectionForward));
    add("doPatternSendBackward:", onList(&VLPatternsListController::sendSelectionBackward));
    using Key = velmora::PatternTree::SortKey;
    for (const auto& [name, key] : {std::pair{"Title", Key::Title}, std::pair{"Color", Key::Color},
                                    std::pair{"Visibility", Key::Visibility}, std::pair{"Kind", Key::Kind}}) {
        for (const bool ascending : {true, false}) {
            const std::string action =
                std::string("sortPatternsBy") + name + (ascending ? ":" : "Descending:");
            add(action.c_str(), [this, key = key, ascending] {
                if (VLPatternsListController* patterns = list()) patterns->sort(key, ascending);
            });
        }
    }
    add("doPatternColor:", [this] { doPatternColor(); });
    add("resetPatternColours:", [this] { resetPatternColours(); });
    add("applySpectrumColours:", [this] { colourPatternsBySpectrumAscending(true); });
    add("applySpectrumColoursDescending:", [this] { colourPatternsBySpectrumAscending(false); });
    // Pattern style
    const char* lines[] = {"setLineStyleNone:", "setLineStyleSolid:", "setLineStyleDashed:",
                           "setLineStyleDotted:", "setLineStyleDotDash:"};
    for (int i = 0; i < 5; ++i) add(lines[i], [this, i] { setLineStyle(i); });
    const char* markers[] = {
        "setMarkerStyleNone:",          "setMarkerStylePlus:",          "setMarkerStyleX:",
        "setMarkerStyleDeltaOutline:",  "setMarkerStyleNablaOutline:",  "setMarkerStyleDiamondOutline:",
        "setMarkerStyleSquareOutline:", "setMarkerStyleCircleOutline:", "setMarkerStyleDeltaSolid:",
        "setMarkerStyleNablaSolid:",    "setMarkerStyleDiamondSolid:",  "setMarkerStyleSquareSolid:",
        "setMarkerStyleCircleSolid:"};
    for (int i = 0; i < 13; ++i) add(markers[i], [this, i] { setMarkerStyle(i); });
    commands_["setMarkerSizeWithMenu:"] = [this](QAction* item) {
        if (auto n = titleNumber(item)) setMarkerSize(*n);
    };
    commands_["setPatternLineWidthWithMenu:"] = [this](QAction* item) {
        if (auto n = titleNumber(item)) setLineWidth(*n);
    };
    commands_["setPatternOpacityWithMenu:"] = [this](QAction* item) {
        if (auto n = titleNumber(item)) setOpacity(*n * 0.01);
    };
    add("toggleUseShadow:", [this] { toggleUseShadow(); });
    add("toggleUseSolidFill:", [this] { toggleUseSolidFill(); });
    add("toggleShowOverlay:", [this] { toggleShowOverlay(); });
    add("toggleShowLabels:", [this] {
        if (window_.doc()) showLabels(!areLabelsVisible());
    });
    add("setLabelContentHKL:", [this] { setLabelContentHKL(); });
    add("setLabelContentDSpacing:", [this] { setLabelContentWithKey("labelDSpacing"); });
    add("setLabelContentTwoTheta:", [this] { setLabelContentWithKey("labelTwoTheta"); });
    add("setLabelContentRelativeIntensity:", [this] { setLabelContentWithKey("labelRelativeIntensity"); });
    add("setLabelContentPhaseName:", [this] { setLabelContentWithKey("labelPhaseName"); });
    add("labelAllPeaks:", [this] { setLabelThreshold(0.0); });
    add("labelStrongestPeaks:", [this] { setLabelThreshold(10.0); });
    commands_["setLabelThresholdWithMenu:"] = [this](QAction* item) {
        if (auto n = titleNumber(item)) setLabelThreshold(*n);
    };
    commands_["setLabelAlignmentWithMenu:"] = [this](QAction* item) { setLabelAlignment(tagOf(item)); };
    // Simulation
    const char* simulations[] = {"doSimulateConstantWavelengthXRays:",
                                 "doSimulateConstantWavelengthNeutrons:", "doSimulateEnergyDispersiveXRays:",
                                 "doSimulateTimeOfFlightNeutrons:", "doSimulateConstantWavelengthElectrons:"};
    for (int i = 0; i < 5; ++i) add(simulations[i], [this, i] { setSimulationType(i + 1); });
    const char* profiles[] = {"setProfileTypeDelta:", "setProfileTypeLorentzian:", "setProfileTypeGaussian:",
                              "setProfileTypePseudoVoigt:"};
    for (int i = 0; i < 4; ++i) add(profiles[i], [this, i] { setProfileType(i + 1); });
    add("showWavelengthSheet:", [this] { showWavelengthSheet(); });
    add("doInstrumentalBroadening:", [this] { doInstrumentalBroadening(); });
    add("doReflexionLimit:", [this] { doReflexionLimit(); });
    // Graph
    add("recalculateAndReplot", [&w] { w.recalculateAndReplot(); });
    add("autoscaleY:", [&w] { w.autoscaleY(); });
    add("autoscaleXY:", [&w] { w.autoscaleXY(); });
    add("showRangeSheet:", [&w] { w.showRangeSheet(); });
    add("exportGraphics:", [this] { exportGraphics(); });
    add("doZoomIn:", [this] { expandX(kZoomStep, 0.5, true); });
    add("doZoomOut:", [this] { expandX(1.0 / kZoomStep, 0.5, true); });
    add("doExpandY:", [this] { expandY(kZoomStep); });
    add("doContractY:", [this] { expandY(1.0 / kZoomStep); });
    add("stackPatterns:", [this] { stackPatterns(); });
    add("unstackPatterns:", [this] { unstackPatterns(); });
    add("toggleLogY:", [this] {
        if (auto specs = window_.plotSpecs()) setLogarithmicYAxis(!specs->logarithmicYAxis());
    });
    const std::pair<const char*, int> axes[] = {
        {"setAxisTypeTwoTheta:", 1},     {"setAxisTypeDSpacing:", 2}, {"setAxisTypeReciprocalD:", 3},
        {"setAxisTypeTimeOfFlight:", 4}, {"setAxisTypeEnergy:", 5},   {"setAxisTypeQSpace:", 6}};
    for (const auto& [action, axis] : axes) add(action, [&w, axis = axis] { w.setAxisType(axis); });
    commands_["chooseScreenToolFromMenuItem:"] = [this](QAction* item) { chooseScreenTool(tagOf(item)); };
    // Display
    add("doGraphMode:", [this] { setFilmMode(false); });
    add("doFilmMode:", [this] { setFilmMode(true); });
    add("toggleFilmMode:", [this] {
        if (auto specs = window_.plotSpecs()) setFilmMode(!specs->filmMode());
    });
    const std::pair<const char*, int> films[] = {{"setFilmTypeGreyscale:", 1},
                                                 {"setFilmTypeFire:", 3},
                                                 {"setFilmTypeIce:", 4},
                                                 {"setFilmTypeRainbow:", 5}};
    for (const auto& [action, type] : films) add(action, [this, type = type] { setFilmType(type); });
    auto flip = [this](bool (VLPlotSpecs::*get)() const, void (VLWindowCommands::*set)(bool)) {
        return [this, get, set] {
            if (auto specs = window_.plotSpecs()) (this->*set)(!((*specs).*get)());
        };
    };
    add("toggleLegend:", flip(&VLPlotSpecs::showLegend, &VLWindowCommands::showLegend));
    add("toggleGrids:", flip(&VLPlotSpecs::showGrid, &VLWindowCommands::showGridlines));
    add("toggleCursor:", flip(&VLPlotSpecs::showCursor, &VLWindowCommands::showCursor));
    add("togglePeakTips:", flip(&VLPlotSpecs::showPeakTips, &VLWindowCommands::showPeakTips));
    add("toggleRuler:", flip(&VLPlotSpecs::showRuler, &VLWindowCommands::showRuler));
    add("toggleLoupe:", [this] { toggleLoupe(); });
    // The loupe's own menu, on the button of the lens.
    for (const velmora::WindowCommand& c : velmora::loupeCommands()) {
        const std::string action = c.action;
        add(c.action, [this, action] {
            if (auto* loupe = window_.findChild<VLLoupeWindow*>("loupeWindow")) loupe->perform(action);
        });
    }
    add("togglePlotTitle:", [this] { togglePlotTitle(); });
    add("showPlotTitleSheet:", [this] { showPlotTitleSheet(); });
    add("showGridColorPanel:", [this] { showGridColorPanel(); });
    add("showRulerColorPanel:", [this] { showRulerColorPanel(); });
    add("showFontPanel:", [this] { showFontPanel(); });
    // View
    add("togglePatternsList:", [&w] { w.togglePatternsList(); });
    add("toggleInspector:", [&w] { w.toggleInspector(); });
    add("showNotesInspectorFromMenu:", [this] { toggleNotes(); });
    add("showParametersInspectorFromMenu:", [this] { toggleParameters(); });
    add("expandAllDisclosureGroupsFromMainMenu:", [&w] {
        if (VLInspectorController* inspector = w.inspectorController())
            inspector->expandAllDisclosureGroups();
    });
    add("collapseAllDisclosureGroupsFromMainMenu:", [&w] {
        if (VLInspectorController* inspector = w.inspectorController())
            inspector->collapseAllDisclosureGroups();
    });
    add("autoCloseDisclosureGroupsChanged:", [&w] {
        if (VLInspectorController* inspector = w.inspectorController())
            inspector->setAutoCloseDisclosureGroups(!inspector->autoCloseDisclosureGroups());
    });
    add("toggleReflexionsList:", [&w] { w.toggleReflexionsList(); });
    add("toggleToolstrip:", [&w] { w.toggleToolstrip(); });
    // The tool strip's switches do what the menus' toggles do.
    for (const auto& [strip, toggle] : {std::pair{"cursorToggled:", "toggleCursor:"},
                                        std::pair{"rulerToggled:", "toggleRuler:"},
                                        std::pair{"loupeToggled:", "toggleLoupe:"},
                                        std::pair{"peakTipsToggled:", "togglePeakTips:"},
                                        std::pair{"gridToggled:", "toggleGrids:"},
                                        std::pair{"reflexionsListToggled:", "toggleReflexionsList:"}})
        commands_[strip] = commands_.at(toggle);
    add("findPeaksFromMenu:", [&w] { w.findPeaksFromMenu(); });
    add("performPhaseIDFromMenu:", [&w] { w.performPhaseIDFromMenu(); });
    add("toggleUseVerticalReflexionsList:", [&w] { w.toggleUseVerticalReflexionsList(); });
    add("runToolbarCustomizationPalette:", [this] { runToolbarCustomizationPalette(); });
    commands_["setToolbarDisplayModeWithMenuItem:"] = [this](QAction* item) {
        const int mode = tagOf(item);
        if (mode < 1 || mode > 3) return;
        velmora::ToolbarConfiguration arranged = toolbarConfiguration_;
        arranged.setDisplayMode(static_cast<velmora::ToolbarDisplayMode>(mode));
        setToolbarConfiguration(arranged);
    };
    // The application's windows and the library's sheet, from the toolbar.
    for (const char* action : {"showGalleryWindow:", "showLogWindow:"})
        add(action, [action] {
            if (ApplicationServices* app = ApplicationServices::shared())
                app->performApplicationCommand(action);
        });
    add("showLibrarySheet:", [&w] { velmora::showLibrarySheet(&w); });
}

// ---- menus, toolbar and validation ------------------------------------------------------------------

void VLWindowCommands::addMenus(QMenuBar* bar, QAction* before) {
    // A menu is made where its first item comes, so submenus follow the items before them.
    std::function<QMenu*(const std::string&)> menuAt = [&](const std::string& path) -> QMenu* {
        if (const auto it = menus_.find(path); it != menus_.end()) return it->second;
        const std::size_t slash = path.rfind('/');
        const QString title = toQString(slash == std::string::npos ? path : path.substr(slash + 1));
        QMenu* made = nullptr;
        if (slash == std::string::npos) {
            made = new QMenu("&" + title, bar);
            bar->insertMenu(before, made);
        } else {
            QMenu* parent = menuAt(path.substr(0, slash));
            // The first submenu after plain items stands apart from them.
            const QList<QAction*> items = parent->actions();
            if (!items.isEmpty() && !items.back()->menu() && !items.back()->isSeparator())
                parent->addSeparator();
            made = parent->addMenu(title);
        }
        std::string name = path;
        name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return c == '/' || c == ' '; }),
                   name.end());
        name[0] = static_cast<char>(std::tolower(name[0]));
        made->setObjectName(toQString(name + "Menu"));
        menus_[path] = made;
        // Items are validated when their menu opens.
        connect(made, &QMenu::aboutToShow, this, [this, made] {
            const velmora::WindowCommandState s = state();
            for (QAction* item : made->actions())
                if (!item->objectName().isEmpty()) item->setEnabled(validate(item, s) != 0);
        });
        // Closed, they take keys again: the command validates itself then.
        connect(made, &QMenu::aboutToHide, this, [made] {
            for (QAction* item : made->actions())
                if (!item->objectName().isEmpty()) item->setEnabled(true);
        });
        return made;
    };
    for (const velmora::WindowCommand& c : velmora::windowCommands()) {
        if (!*c.menu) continue; // the toolbar's own
        QMenu* menu = menuAt(c.menu);
        if (c.separatorBefore) menu->addSeparator();
        QAction* item = makeItem(*menu, c, QString::fromUtf8(c.title));
        if (*c.keys) {
            QList<QKeySequence> keys{QKeySequence(QString::fromLatin1(c.keys), QKeySequence::PortableText)};
            // Zoom In also on Ctrl++, where the plus needs no shift.
            if (std::string_view(c.action) == "doZoomIn:") keys.append(QKeySequence(Qt::CTRL | Qt::Key_Plus));
            item->setShortcuts(keys);
        }
    }
}

QAction* VLWindowCommands::makeItem(QMenu& menu, const velmora::WindowCommand& c, const QString& title) {
    QAction* item = menu.addAction(title);
    item->setObjectName(c.action);
    item->setData(c.tag);
    item->setCheckable(c.checkable);
    const std::string action = c.action;
    connect(item, &QAction::triggered, this, [this, action, item] { perform(action, item); });
    return item;
}

QAction* VLWindowCommands::addCommandItem(QMenu& menu, std::string_view action, int tag,
                                          const QString& title) {
    const velmora::WindowCommand* row = nullptr;
    for (const velmora::WindowCommand& c : velmora::windowCommands())
        if (c.action == action && (tag == 0 || c.tag == tag)) {
            row = &c;
            break;
        }
    if (!row) return nullptr;
    QAction* item = makeItem(menu, *row, title.isEmpty() ? QString::fromUtf8(row->title) : title);
    item->setEnabled(validate(item) != 0);
    return item;
}

QMenu* VLWindowCommands::menu(const std::string& path) const {
    const auto it = menus_.find(path);
    return it == menus_.end() ? nullptr : it->second;
}

velmora::WindowCommandState VLWindowCommands::state() const {
    velmora::WindowCommandState s;
    VLDocument* d = window_.doc();
    const std::shared_ptr<VLPlotSpecs> specs = window_.plotSpecs();
    if (!d || !specs) return s;
    s.hasDocument = true;
    s.simulationType = specs->simulationType();
    s.axisType = specs->axisType();
    s.profileType = specs->profileType();
    s.filmType = specs->filmType();
    s.screenTool = specs->screenTool();
    s.filmMode = specs->filmMode();
    s.logarithmicYAxis = specs->logarithmicYAxis();
    s.showLegend = specs->showLegend();
    s.showPlotTitle = specs->showPlotTitle();
    s.showGrid = specs->showGrid();
    s.showCursor = specs->showCursor();
    s.showPeakTips = specs->showPeakTips();
    s.showRuler = specs->showRuler();
    s.showLoupe = specs->showLoupe();
    if (auto state = d->winState()) s.showNotes = state->showNotes();
    const VLPattern::PatternList selected = d->selectedPatterns();
    s.selectedCount = selected.size();
    s.selectedCrystalCount = d->selectedCrystalPatterns().size();
    s.selectedObservedCount = d->selectedObservedPatterns().size();
    if (!selected.empty()) s.firstSelectedTitle = selected[0]->title();
    if (selected.size() > 1) s.secondSelectedTitle = selected[1]->title();
    const VLPattern::PatternList all = d->patterns();
    s.hasPattern = !all.empty();
    s.hasVisiblePattern = d->hasVisiblePattern();
    for (const VLPattern::Ptr& p : all) {
        s.someVisibleNotSelected |= p->visible() && !p->selected();
        s.someNeitherVisibleNorSelected |= !p->visible() && !p->selected();
    }
    s.hasVisibleSelectedCrystal = d->firstVisibleSelectedCrystalPattern() != nullptr;
    s.hasVisibleSelectedObserved = d->firstVisibleSelectedObservedPattern() != nullptr;
    s.canAddGroupWithSelection = canAddGroupWithSelection();
    if (const VLPattern::Ptr p = d->firstVisibleSelectedPattern()) {
        velmora::FirstPatternState& f = s.first;
        f.exists = true;
        f.isCrystal = dynamic_cast<VLCrystalPattern*>(p.get()) != nullptr;
        f.isObserved = dynamic_cast<VLObservedPattern*>(p.get()) != nullptr;
        f.isMixture = p->isMixture();
        f.hasShowLabels = isLabelled(*p);
        f.hasLabelHKL = dynamic_cast<VLLabelledPattern*>(p.get()) != nullptr;
        f.hasShowOverlay = f.isCrystal;
        f.showLabels = p->showLabels();
        f.labelHKL = p->labelHKL();
        f.labelDSpacing = p->labelDSpacing();
        f.labelTwoTheta = p->labelTwoTheta();
        f.labelRelativeIntensity = p->labelRelativeIntensity();
        f.labelPhaseName = p->labelPhaseName();
        f.labelAlignment = p->labelAlignment();
        f.labelThreshold = p->labelThreshold();
        f.showOverlay = p->showOverlay();
        f.lineStyle = p->lineStyle();
        f.markerStyle = p->markerStyle();
        f.markerSize = p->markerSize();
        f.lineWidth = p->lineWidth();
        f.opacity = p->opacity();
        f.useShadow = p->useShadow();
        f.fillFromZero = p->fillFromZero();
    }
    s.sidebarVisible = window_.isSidebarVisible();
    s.canShowSidebar = window_.canShowSidebar();
    s.inspectorVisible = window_.isInspectorVisible();
    s.canShowInspector = window_.canShowInspector();
    s.reflexionsListVisible = window_.isReflexionsListVisible();
    s.centreVertical = window_.isVertical();
    s.toolstripVisible = window_.isToolstripVisible();
    s.toolbarDisplayMode = static_cast<int>(toolbarConfiguration_.displayMode());
    s.selectedVisibleCount = d->selectedVisiblePatterns().size();
    if (const VLInspectorController* inspector = window_.inspectorController()) {
        s.inspectorShowsGroups = inspector->visibleButtonsInCurrentTab().has_value();
        s.autoCloseInspectorGroups = inspector->autoCloseDisclosureGroups();
    }
    return s;
}

namespace {

velmora::LoupeCommandState loupeStateOf(const VLWindowController& window) {
    if (const auto* loupe = window.findChild<VLLoupeWindow*>("loupeWindow")) return loupe->commandState();
    velmora::LoupeCommandState s;
    if (const auto specs = window.plotSpecs()) s.magnification = specs->loupeMagnification();
    return s;
}

} // namespace

int VLWindowCommands::validate(QAction* item) const {
    return validate(item, state());
}

int VLWindowCommands::validate(QAction* item, const velmora::WindowCommandState& s) const {
    if (!item) return -1;
    const std::string action = item->objectName().toStdString();
    velmora::CommandItem info;
    info.tag = tagOf(item);
    info.title = item->text().toStdString();
    if (const auto* menu = qobject_cast<const QMenu*>(item->parent()))
        info.menuTitle = menu->title().remove('&').toStdString();
    std::optional<velmora::CommandValidation> v = velmora::validateWindowCommand(action, info, s);
    // The loupe's own menu's rows read the loupe.
    if (!v && velmora::validateLoupeCommand(action, {}))
        v = velmora::validateLoupeCommand(action, loupeStateOf(window_));
    if (!v) return -1;
    if (v->checked) {
        item->setCheckable(true);
        item->setChecked(*v->checked);
    }
    if (v->title) item->setText(QString::fromUtf8(v->title->c_str()));
    if (v->image) item->setProperty("image", QString::fromUtf8(v->image->c_str()));
    return v->enabled ? 1 : 0;
}

bool VLWindowCommands::perform(const std::string& action, QAction* item) {
    const auto it = commands_.find(action);
    if (it == commands_.end()) return false;
    // A key reaches a command its menu would grey out: it beeps instead.
    QAction probe;
    probe.setObjectName(QString::fromStdString(action));
    if (item) {
        probe.setText(item->text());
        probe.setData(item->data());
        probe.setParent(item->parent());
    }
    const int allowed = validate(&probe);
    probe.setParent(nullptr);
    if (allowed == 0) {
        beep();
        return true;
    }
    {
        // One command, one change record: what it recomputes merges into its edit.
        velmora::DocumentEditor::Command command(window_.editor());
        it->second(item);
        const std::uint32_t what = velmora::documentChangeOfCommand(action);
        if (what == velmora::Change::WindowState)
            window_.documentChanged(what); // the layout is no edit
        else if (what && window_.doc())
            window_.documentEdited(what);
    }
    updateToolbar();
    return true;
}

// ---- toolbar -----------------------------------------------------------------------------------------

namespace {

const velmora::ToolbarItem* toolbarItemOf(const std::string& identifier) {
    for (const velmora::ToolbarItem& item : velmora::toolbarItems())
        if (identifier == item.identifier) return &item;
    return nullptr;
}

Qt::ToolButtonStyle buttonStyle(velmora::ToolbarDisplayMode mode) {
    switch (mode) {
    case velmora::ToolbarDisplayMode::IconOnly:
        return Qt::ToolButtonIconOnly;
    case velmora::ToolbarDisplayMode::TextOnly:
        return Qt::ToolButtonTextOnly;
    default:
        return Qt::ToolButtonTextUnderIcon;
    }
}

} // namespace

QToolBar* VLWindowCommands::makeToolbar() {
    if (toolbar_) return toolbar_;
    toolbar_ = new QToolBar(tr("Toolbar"), &window_);
    toolbar_->setObjectName("documentToolbar");
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar_->setIconSize(QSize(22, 22));
    toolbar_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(toolbar_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = makeToolbarContextMenu(toolbar_);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(toolbar_->mapToGlobal(at));
    });
    // The line images are drawn in the palette's ink: a new palette draws them anew.
    toolbar_->installEventFilter(this);
    window_.addToolBar(Qt::TopToolBarArea, toolbar_);
    toolbarConfiguration_ = velmora::ToolbarConfiguration::load(platform::UserDefaults::standard());
    loadToolbarItemsWithIdentifiers(toolbarConfiguration_.identifiers());
    // Another window's new arrangement is this one's too.
    toolbarArranged_ = platform::NotificationCenter::defaultCenter().addObserver(
        velmora::notification::kToolbarConfigurationChanged, nullptr,
        [this](const platform::Notification& n) {
            if (n.object == this) return;
            toolbarConfiguration_ = velmora::ToolbarConfiguration::load(platform::UserDefaults::standard());
            loadToolbarItemsWithIdentifiers(toolbarConfiguration_.identifiers());
            if (toolbarSheet_ && toolbarSheet_->isVisible())
                toolbarSheet_->setConfiguration(toolbarConfiguration_);
        });
    // The tools' pop-up shows the tool chosen in any window, once every window has taken it.
    toolbarObservations_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        velmora::notification::kScreenToolChanged, nullptr, [this](const platform::Notification&) {
            QMetaObject::invokeMethod(
                this, [this] { updateToolbar(); }, Qt::QueuedConnection);
        }));
    // The buttons follow every change of the document (Undo's new settings
    // object too), the list and the selection.
    toolbarObservations_.push_back(
        window_.editor().subscribe([this](const velmora::DocumentChange&) { updateToolbar(); }));
    if (VLDocument* d = window_.doc()) {
        auto update = [this](const platform::PropertyChange&) { updateToolbar(); };
        toolbarObservations_.push_back(d->addPropertyObserver({"contents"}, this, update));
        toolbarObservations_.push_back(
            window_.addPropertyObserver(VLWindowController::selectionKeys(), this, update));
    }
    return toolbar_;
}

QWidget* VLWindowCommands::makeToolbarItem(const velmora::ToolbarItem& item) {
    auto* box = new QWidget(toolbar_);
    box->setObjectName(item.identifier);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(2, 0, 2, 0);
    box->setToolTip(QString::fromUtf8(item.label));
    const velmora::ToolbarDisplayMode mode = toolbarConfiguration_.displayMode();
    // Text only, a group shows its menu form.
    if (item.popUp || (mode == velmora::ToolbarDisplayMode::TextOnly && item.segments.size() > 1)) {
        layout->addWidget(makeMenuButton(item, box));
        return box;
    }
    layout->setSpacing(item.segments.size() > 1 ? 0 : 2);
    const bool selectOne = std::string_view(item.identifier) == "VLInspectorGroupToolbarItem";
    for (std::size_t i = 0; i < item.segments.size(); ++i) {
        const velmora::ToolbarSegment& segment = item.segments[i];
        auto* button = new QToolButton(box);
        button->setObjectName(segment.action);
        button->setText(QString::fromUtf8(segment.label));
        button->setToolTip(QString::fromUtf8(segment.toolTip));
        button->setProperty("image", QString::fromUtf8(segment.image));
        button->setToolButtonStyle(buttonStyle(mode));
        button->setIconSize(QSize(22, 22));
        button->setIcon(toolbarIcon(segment.image));
        button->setAutoRaise(false);
        button->setCheckable(selectOne || velmora::toolbarSwitchState(segment.action, {}).has_value());
        button->setProperty("segment", static_cast<int>(i));
        const std::string action = segment.action;
        connect(button, &QToolButton::clicked, this, [this, action] { perform(action); });
        layout->addWidget(button);
    }
    return box;
}

QToolButton* VLWindowCommands::makeMenuButton(const velmora::ToolbarItem& item, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromUtf8(item.identifier) + "Menu");
    button->setProperty("popUp", true);
    button->setText(QString::fromUtf8(item.label));
    button->setToolTip(QString::fromUtf8(item.label));
    button->setToolButtonStyle(buttonStyle(toolbarConfiguration_.displayMode()));
    button->setIconSize(QSize(22, 22));
    button->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(QString::fromUtf8(item.label), button);
    for (const velmora::ToolbarSegment& segment : item.segments)
        if (QAction* entry =
                addCommandItem(*menu, segment.action, segment.tag, QString::fromUtf8(segment.label))) {
            entry->setProperty("image", QString::fromUtf8(segment.image));
            entry->setIcon(toolbarIcon(segment.image));
            entry->setToolTip(QString::fromUtf8(segment.toolTip));
        }
    // Its entries are validated as it opens; its image is the first entry's
    // until one is checked (updateToolbar).
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        const velmora::WindowCommandState s = state();
        for (QAction* entry : menu->actions()) entry->setEnabled(validate(entry, s) != 0);
    });
    if (!item.segments.empty()) {
        button->setProperty("image", QString::fromUtf8(item.segments.front().image));
        button->setIcon(toolbarIcon(item.segments.front().image));
    }
    button->setMenu(menu);
    return button;
}

QIcon VLWindowCommands::toolbarIcon(const QString& image) const {
    const QPalette palette = toolbar_->palette();
    QIcon icon(velmora::toolbarImage(image, palette.color(QPalette::Active, QPalette::ButtonText)));
    icon.addPixmap(velmora::toolbarImage(image, palette.color(QPalette::Disabled, QPalette::ButtonText)),
                   QIcon::Disabled);
    return icon;
}

bool VLWindowCommands::eventFilter(QObject* watched, QEvent* event) {
    if (watched == toolbar_ && event->type() == QEvent::PaletteChange) {
        for (QToolButton* button : toolbar_->findChildren<QToolButton*>()) {
            const QString image = button->property("image").toString();
            if (!image.isEmpty()) button->setIcon(toolbarIcon(image));
        }
        for (QAction* item : toolstripItems_) item->setIcon(toolbarIcon(item->property("image").toString()));
    }
    return QObject::eventFilter(watched, event);
}

std::vector<std::string> VLWindowCommands::currentToolbarItemIdentifiers() const {
    std::vector<std::string> ids;
    if (!toolbar_) return ids;
    for (QAction* a : toolbar_->actions()) ids.push_back(a->objectName().toStdString());
    return ids;
}

void VLWindowCommands::loadToolbarItemsWithIdentifiers(const std::vector<std::string>& identifiers) {
    if (!toolbar_) return;
    for (QAction* a : toolbar_->actions()) {
        toolbar_->removeAction(a);
        a->deleteLater();
    }
    toolbar_->setToolButtonStyle(buttonStyle(toolbarConfiguration_.displayMode()));
    for (const std::string& id : identifiers) {
        const velmora::ToolbarItem* item = toolbarItemOf(id);
        if (!item) continue;
        QAction* added = nullptr;
        if (id == "NSToolbarFlexibleSpaceItem") {
            auto* space = new QWidget(toolbar_);
            space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            added = toolbar_->addWidget(space);
        } else if (item->segments.empty()) {
            added = toolbar_->addSeparator();
        } else {
            added = toolbar_->addWidget(makeToolbarItem(*item));
            added->setText(QString::fromUtf8(item->label));
        }
        added->setObjectName(toQString(id));
    }
    updateToolbar();
}

void VLWindowCommands::setToolbarConfiguration(const velmora::ToolbarConfiguration& configuration) {
    toolbarConfiguration_ = configuration;
    toolbarConfiguration_.save(platform::UserDefaults::standard());
    loadToolbarItemsWithIdentifiers(toolbarConfiguration_.identifiers());
    platform::NotificationCenter::defaultCenter().post(velmora::notification::kToolbarConfigurationChanged,
                                                       this);
}

void VLWindowCommands::runToolbarCustomizationPalette() {
    if (!toolbarSheet_) {
        toolbarSheet_ =
            new VLToolbarSheet(&window_, [this](const QString& image) { return toolbarIcon(image); });
        toolbarSheet_->changed = [this](const velmora::ToolbarConfiguration& c) {
            setToolbarConfiguration(c);
        };
        connect(toolbarSheet_, &QDialog::finished, toolbarSheet_, &QWidget::hide);
    }
    toolbarSheet_->setConfiguration(toolbarConfiguration_);
    toolbarSheet_->open();
}

QMenu* VLWindowCommands::makeToolbarContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName("toolbarContextMenu");
    for (int mode = 1; mode <= 3; ++mode) addCommandItem(*menu, "setToolbarDisplayModeWithMenuItem:", mode);
    menu->addSeparator();
    addCommandItem(*menu, "runToolbarCustomizationPalette:");
    return menu;
}

QToolBar* VLWindowCommands::makeToolstrip() {
    if (toolstripBar_) return toolstripBar_;
    toolstripBar_ = new QToolBar(tr("Tools"), &window_);
    toolstripBar_->setObjectName("toolstripBar");
    toolstripBar_->setMovable(false);
    toolstripBar_->setFloatable(false);
    // Shown and hidden by its command only.
    toolstripBar_->toggleViewAction()->setVisible(false);
    toolstripBar_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(toolstripBar_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        auto* menu = new QMenu(toolstripBar_);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        addCommandItem(*menu, "toggleToolstrip:");
        menu->popup(toolstripBar_->mapToGlobal(at));
    });
    auto* strip = new QWidget(toolstripBar_);
    strip->setObjectName("toolstrip");
    strip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new StripLayout(strip);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(2);
    for (const velmora::ToolstripButton& b : velmora::toolstripButtons()) {
        if (b.dividerBefore) {
            auto* divider = new QFrame(strip);
            divider->setFrameShape(QFrame::VLine);
            divider->setFrameShadow(QFrame::Sunken);
            divider->setFixedSize(2, 20);
            layout->addSpacing(4);
            layout->addStripWidget(divider);
            layout->addSpacing(4);
        }
        auto* item = new QAction(this);
        item->setObjectName(b.action);
        item->setData(b.tag);
        item->setCheckable(true);
        item->setProperty("image", QString::fromUtf8(b.image));
        item->setIcon(toolbarIcon(b.image));
        item->setToolTip(QString::fromUtf8(b.toolTip));
        const std::string action = b.action;
        connect(item, &QAction::triggered, this, [this, action, item] { perform(action, item); });
        toolstripItems_.push_back(item);
        auto* button = new QToolButton(strip);
        button->setObjectName(QString::fromUtf8(b.action) + (b.tag ? QString::number(b.tag) : QString()));
        button->setDefaultAction(item);
        button->setAutoRaise(true);
        button->setIconSize(QSize(18, 18));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setAccessibleName(QString::fromUtf8(b.toolTip));
        layout->addStripWidget(button);
    }
    toolstripBar_->addWidget(strip);
    new VLToolstripController(strip);
    window_.addToolBarBreak(Qt::TopToolBarArea);
    window_.addToolBar(Qt::TopToolBarArea, toolstripBar_);
    updateToolbar();
    return toolstripBar_;
}

void VLWindowCommands::updateToolstrip(const velmora::WindowCommandState& s) {
    for (QAction* item : toolstripItems_) {
        const int allowed = validate(item, s);
        item->setEnabled(allowed != 0);
        if (const auto on = velmora::toolbarSwitchState(item->objectName().toStdString(), s))
            item->setChecked(on->on);
    }
}

void VLWindowCommands::updateToolbar() {
    if (!toolbar_) return;
    const velmora::WindowCommandState s = state();
    updateToolstrip(s);
    for (QToolButton* button : toolbar_->findChildren<QToolButton*>()) {
        // A pop-up shows the image of its checked entry.
        if (button->property("popUp").toBool() && button->menu()) {
            for (QAction* entry : button->menu()->actions()) {
                validate(entry, s);
                const QString image = entry->property("image").toString();
                if (entry->isChecked() && !image.isEmpty() && image != button->property("image").toString()) {
                    button->setProperty("image", image);
                    button->setIcon(toolbarIcon(image));
                }
            }
            continue;
        }
        if (button->objectName().isEmpty() || !commands_.count(button->objectName().toStdString())) continue;
        QAction probe;
        probe.setObjectName(button->objectName());
        const int allowed = validate(&probe, s);
        button->setEnabled(allowed != 0);
        if (button->isCheckable() && probe.isCheckable()) button->setChecked(probe.isChecked());
        if (const auto on = velmora::toolbarSwitchState(button->objectName().toStdString(), s)) {
            button->setChecked(on->on);
            button->setText(QString::fromUtf8(on->label));
            const QString image = on->image ? QString::fromUtf8(on->image) : QString();
            if (!image.isEmpty() && image != button->property("image").toString()) {
                button->setProperty("image", image);
                button->setIcon(toolbarIcon(image));
            }
        }
    }
}

// ---- simulation settings --------------------------------------------------------------------------------

void VLWindowCommands::setSimulationType(int t) {
    VLDocument* d = window_.doc();
    const auto specs = window_.plotSpecs();
    if (!d || !specs) return;
    specs->setSimulationType(t);
    const int old = specs->axisType();
    const int next = velmora::axisTypeForSimulationType(t, old);
    specs->setAxisType(next);
    for (const VLPattern::Ptr& p : d->crystalPatterns())
        if (p->visible())
            if (std::shared_ptr<VLCrystal> crystal = p->crystal())
                crystal->diffractForPlot(*specs, false, std::nullopt);
    if (next == old) {
        window_.reprofileAndReplot();
    } else {
        specs->setAxisType(old);
        window_.setAxisType(next);
    }
    window_.requestReplot(); // the subtitle names the new instrument
}

void VLWindowCommands::setProfileType(int t) {
    if (const auto specs = window_.plotSpecs()) {
        specs->setProfileType(t);
        window_.reprofileAndReplot();
    }
}

template <class Sheet, class DidEnd>
void VLWindowCommands::openSheet(Sheet*& kept, const typename Sheet::Values& values, DidEnd didEnd) {
    if (!kept) {
        kept = new Sheet(&window_);
        connect(kept, &QDialog::finished, this, didEnd);
    }
    kept->setValues(values);
    kept->open();
}

void VLWindowCommands::showWavelengthSheet() {
    const auto specs = window_.plotSpecs();
    if (!window_.doc() || !specs) return;
    if (specs->simulationType() == VLSimulationType::ConstantWavelengthElectron)
        openSheet(wavelengthTEM_, {specs->lambdaTEM()}, [this](int r) { wavelengthSheetDidEnd(r, true); });
    else
        openSheet(wavelength_, velmora::wavelengthValues(*specs),
                  [this](int r) { wavelengthSheetDidEnd(r, false); });
}

void VLWindowCommands::wavelengthSheetDidEnd(int response, bool electrons) {
    velmora::DocumentEditor::Command command(window_.editor());
    QDialog* s = electrons ? static_cast<QDialog*>(wavelengthTEM_) : wavelength_;
    if (s) s->hide();
    const auto specs = window_.plotSpecs();
    if (response != 1 || !s || !specs) return;
    if (electrons)
        specs->setLambdaTEM(wavelengthTEM_->values().wavelength);
    else
        velmora::applyWavelengthValues(*specs, wavelength_->values());
    window_.recalculateAndReplot();
    window_.documentEdited(velmora::Change::Settings | velmora::Change::Reflexions |
                           velmora::Change::Patterns);
}

void VLWindowCommands::doInstrumentalBroadening() {
    const auto specs = window_.plotSpecs();
    if (!window_.doc() || !specs) return;
    openSheet(peakWidth_, velmora::peakWidthValues(*specs), [this](int r) { peakWidthSheetDidEnd(r); });
}

void VLWindowCommands::peakWidthSheetDidEnd(int response) {
    velmora::DocumentEditor::Command command(window_.editor());
    if (peakWidth_) peakWidth_->hide();
    const auto specs = window_.plotSpecs();
    if (response != 1 || !specs) return;
    if (!velmora::storeShownPeakWidth(*specs, peakWidth_->values().peakWidth)) {
        // Nothing was stored, so nothing is recomputed or announced.
        qWarning("peak width sheet called for invalid simulation type");
        return;
    }
    window_.reprofileAndReplot();
    window_.documentEdited(velmora::Change::Settings | velmora::Change::Reflexions |
                           velmora::Change::Patterns);
}

void VLWindowCommands::doPatternScaleXAxis() {
    if (!window_.doc()) return;
    // The sheet keeps the factor of its last use.
    openSheet(scaleXAxis_, scaleXAxis_ ? scaleXAxis_->values() : velmora::ScaleXValues{},
              [this](int r) { scaleXAxisSheetDidEnd(r); });
}

void VLWindowCommands::scaleXAxisSheetDidEnd(int response) {
    velmora::DocumentEditor::Command command(window_.editor());
    if (scaleXAxis_) scaleXAxis_->hide();
    VLDocument* d = window_.doc();
    if (response != 1 || !d) return;
    const double factor = scaleXAxis_->values().scaleFactor;
    for (const VLPattern::Ptr& p : d->selectedObservedPatterns())
        if (auto* observed = dynamic_cast<VLObservedPattern*>(p.get()))
            observed->scaleXAxisWithFactor(factor);
    window_.reprofileAndReplot();
    window_.requestReplot();
    window_.documentEdited(velmora::Change::Patterns | velmora::Change::Reflexions);
}

void VLWindowCommands::doReflexionLimit() {
    const auto specs = window_.plotSpecs();
    if (!window_.doc() || !specs) return;
    openSheet(reflexionLimit_, velmora::reflexionLimitValues(*specs),
              [this](int r) { reflexionLimitSheetDidEnd(r); });
}

void VLWindowCommands::reflexionLimitSheetDidEnd(int response) {
    velmora::DocumentEditor::Command command(window_.editor());
    if (reflexionLimit_) reflexionLimit_->hide();
    const auto specs = window_.plotSpecs();
    if (response != 1 || !specs) return;
    const velmora::ReflexionLimit before = velmora::reflexionLimitValues(*specs);
    velmora::applyReflexionLimitValues(*specs, reflexionLimit_->values());
    if (!velmora::reflexionLimitNeedsRecalculation(before, velmora::reflexionLimitValues(*specs))) return;
    window_.recalculateAndReplot();
    window_.documentEdited(velmora::Change::Settings | velmora::Change::Reflexions |
                           velmora::Change::Patterns);
}

// ---- display ------------------------------------------------------------------------------------------

void VLWindowCommands::setFilmMode(bool film) {
    VLDocument* d = window_.doc();
    const auto specs = window_.plotSpecs();
    if (!d || !specs) return;
    specs->setFilmMode(film);
    window_.setPlotRange(specs->xMin(), specs->xMax(), 0.0,
                         d->hasVisiblePattern() ? d->yMaxForAutoscaleY() : specs->yMax());
}

void VLWindowCommands::setFilmType(int type) {
    if (const auto specs = window_.plotSpecs()) {
        specs->setFilmType(type);
        window_.requestSimulationUpdate();
    }
}

void VLWindowCommands::showCursor(bool show) {
    const auto specs = window_.plotSpecs();
    if (!specs) return;
    specs->setShowCursor(show);
    if (show) specs->setXCursor(velmora::cursorWhenShown(specs->xCursor(), specs->xMin(), specs->xMax()));
    window_.requestCursorUpdate();
}

void VLWindowCommands::showPeakTips(bool show) {
    if (const auto specs = window_.plotSpecs()) {
        specs->setShowPeakTips(show);
        window_.requestCursorUpdate();
    }
}

void VLWindowCommands::showRuler(bool show) {
    const auto specs = window_.plotSpecs();
    if (!specs) return;
    specs->setShowRuler(show);
    window_.noteRulerVisibilityChanged();
    window_.requestRulerUpdate();
}

void VLWindowCommands::showGridlines(bool show) {
    if (const auto specs = window_.plotSpecs()) {
        specs->setShowGrid(show);
        window_.requestSimulationUpdate();
    }
}

void VLWindowCommands::showLegend(bool show) {
    if (const auto specs = window_.plotSpecs()) {
        specs->setShowLegend(show);
        window_.requestSimulationUpdate();
    }
}

void VLWindowCommands::showPlotTitle(bool show) {
    if (const auto specs = window_.plotSpecs()) {
        specs->setShowPlotTitle(show);
        window_.requestSimulationUpdate();
    }
}

void VLWindowCommands::toggleLoupe() {
    // The loupe itself comes with the graph's overlays; the setting is kept.
    if (const auto specs = window_.plotSpecs()) specs->setShowLoupe(!specs->showLoupe());
}

void VLWindowCommands::togglePlotTitle() {
    const auto specs = window_.plotSpecs();
    if (!specs) return;
    if (specs->showPlotTitle()) {
        showPlotTitle(false);
        return;
    }
    showPlotTitle(true);
    if (specs->plotTitle().empty()) showPlotTitleSheet();
}

void VLWindowCommands::setLogarithmicYAxis(bool logarithmic) {
    VLDocument* d = window_.doc();
    const auto specs = window_.plotSpecs();
    if (!d || !specs) return;
    specs->setLogarithmicYAxis(logarithmic);
    window_.setPlotRange(specs->xMin(), specs->xMax(), 0.0, d->yMaxForAutoscaleY());
}

namespace {

std::vector<velmora::ShownExtent> shownExtents(const VLPattern::PatternList& patterns,
                                               const VLPlotSpecs& specs) {
    std::vector<velmora::ShownExtent> extents;
    for (const VLPattern::Ptr& p : patterns)
        extents.push_back(
            {p->yMaxInRange(specs.xMin(), specs.xMax()), p->yMinInRange(specs.xMin(), specs.xMax())});
    return extents;
}

} // namespace

void VLWindowCommands::stackPatterns() {
    VLDocument* d = window_.doc();
    const auto specs = window_.plotSpecs();
    if (!d || !specs) return;
    const VLPattern::PatternList visible = d->visiblePatterns();
    if (visible.size() < 2) return;
    if (velmora::isStackedSnugly(shownExtents(visible, *specs)))
        stackPatternsTightly();
    else
        stackPatternsSnugly();
}

void VLWindowCommands::stackPatternsSnugly() {
    VLDocument* d = window_.doc();
    const auto specs = window_.plotSpecs();
    if (!d || !specs) return;
    const VLPattern::PatternList visible = d->visiblePatterns();
    if (visible.size() < 2) return;
    for (const VLPattern::Ptr& p : visible) p->setYOffset(0.0);
    double total = 0.0;
    const std::vector<double> offsets = velmora::snugStackOffsets(shownExtents(visible, *specs), &total);
    for (std::size_t i = 0; i < visible.size(); ++i) visible[i]->setYOffset(offsets[i]);
    specs->setYMin(0.0);
    specs->setYMax(total);
    window_.requestReplot();
}

void VLWindowCommands::stackPatternsTightly() {
    VLDocument* d = window_.doc();
    const auto specs = window_.plotSpecs();
    if (!d || !specs) return;
    const VLPattern::PatternList visible = d->visiblePatterns();
    if (visible.size() < 2) return;
    const auto offsets = velmora::tightStackOffsets(shownExtents(visible, *specs));
    if (!offsets) {
        VLAppController::writeErrorToLog("Stack Patterns failed: zero y range");
        return;
    }
    for (std::size_t i = 0; i < visible.size(); ++i) visible[i]->setYOffset((*offsets)[i]);
    window_.autoscaleY();
}

void VLWindowCommands::unstackPatterns() {
    VLDocument* d = window_.doc();
    const auto specs = window_.plotSpecs();
    if (!d || !specs) return;
    const VLPattern::PatternList visible = d->visiblePatterns();
    if (visible.empty()) return;
    double top = 0.0;
    for (const VLPattern::Ptr& p : visible) p->setYOffset(0.0);
    for (const VLPattern::Ptr& p : visible) top = std::max(top, p->yMaxInRange(specs->xMin(), specs->xMax()));
    specs->setYMin(0.0);
    specs->setYMax(top);
    window_.requestReplot();
}

void VLWindowCommands::chooseScreenTool(int tool) {
    if (!window_.doc() || !window_.plotSpecs()) return;
    // The graph sets the tool, its mouse cursor and tells the window.
    window_.diffractionView()->selectScreenTool(tool);
}

void VLWindowCommands::showGridColorPanel() {
    const auto specs = window_.plotSpecs();
    if (!window_.doc() || !specs) return;
    if (!colorPanel_) {
        colorPanel_ = new QColorDialog(&window_);
        colorPanel_->setObjectName("colorPanel");
        colorPanel_->setOption(QColorDialog::ShowAlphaChannel);
    }
    disconnect(colorPanel_, &QColorDialog::currentColorChanged, this, nullptr);
    colorPanel_->setCurrentColor(velmora::toQColor(specs->gridColor()));
    connect(colorPanel_, &QColorDialog::currentColorChanged, this,
            [this](const QColor& c) { changeGridColor(c); });
    colorPanel_->show();
    colorPanel_->raise();
}

void VLWindowCommands::showRulerColorPanel() {
    const auto specs = window_.plotSpecs();
    if (!window_.doc() || !specs) return;
    showGridColorPanel();
    disconnect(colorPanel_, &QColorDialog::currentColorChanged, this, nullptr);
    colorPanel_->setCurrentColor(velmora::toQColor(specs->rulerColor()));
    connect(colorPanel_, &QColorDialog::currentColorChanged, this,
            [this](const QColor& c) { changeRulerColor(c); });
}

void VLWindowCommands::changeGridColor(const QColor& color) {
    const auto specs = window_.plotSpecs();
    if (!specs) return;
    specs->setGridColor(velmora::gridColorFromPanel(velmora::fromQColor(color), specs->gridColor()));
    window_.requestSimulationUpdate();
    window_.documentEdited(velmora::Change::Settings);
}

void VLWindowCommands::changeRulerColor(const QColor& color) {
    const auto specs = window_.plotSpecs();
    if (!specs) return;
    specs->setRulerColor(velmora::fromQColor(color));
    window_.requestRulerUpdate();
    window_.documentEdited(velmora::Change::Settings);
}

void VLWindowCommands::showFontPanel() {
    const auto specs = window_.plotSpecs();
    if (!window_.doc() || !specs) return;
    if (!fontPanel_) {
        fontPanel_ = new QFontDialog(&window_);
        fontPanel_->setObjectName("fontPanel");
        connect(fontPanel_, &QFontDialog::currentFontChanged, this,
                [this](const QFont& f) { changeFont(f); });
    }
    const platform::TextAttributes a = specs->textAttributes();
    QFont font;
    if (!a.fontName.empty()) velmora::setFontFamily(font, a.fontName);
    font.setPointSizeF(a.fontSize > 0.0 ? a.fontSize : 12.0);
    font.setBold(a.bold);
    font.setItalic(a.italic);
    const QSignalBlocker quiet(fontPanel_);
    fontPanel_->setCurrentFont(font);
    fontPanel_->show();
    fontPanel_->raise();
}

void VLWindowCommands::changeFont(const QFont& font) {
    const auto specs = window_.plotSpecs();
    if (!window_.doc() || !specs) return;
    // The new font and the present text colour, nothing else.
    platform::TextAttributes a;
    a.fontName = font.family().toStdString();
    a.fontSize = font.pointSizeF() > 0.0 ? font.pointSizeF() : 12.0;
    a.bold = font.bold();
    a.italic = font.italic();
    a.color = specs->textAttributes().color;
    specs->setTextAttributes(a);
    window_.requestReplot();
    window_.documentEdited(velmora::Change::Settings);
    // The display pane reads the plot's font again.
    if (VLInspectorController* inspector = window_.inspectorController()) inspector->handleFontChanged();
}

void VLWindowCommands::showPlotTitleSheet() {
    const auto specs = window_.plotSpecs();
    if (!window_.doc() || !specs) return;
    openSheet(plotTitle_, {specs->plotTitle()}, [this](int r) { plotTitleSheetDidEnd(r); });
}

void VLWindowCommands::plotTitleSheetDidEnd(int response) {
    velmora::DocumentEditor::Command command(window_.editor());
    if (plotTitle_) plotTitle_->hide();
    const auto specs = window_.plotSpecs();
    if (response != 1 || !specs) return;
    specs->setPlotTitle(plotTitle_->values().plotTitle);
    window_.requestSimulationUpdate();
    window_.documentEdited(velmora::Change::Settings);
}

// ---- graphics export ------------------------------------------------------------------------------------

void VLWindowCommands::exportGraphics() {
    VLDiffractionView* view = window_.diffractionView();
    if (!exportGraphics_) {
        exportGraphics_ = new VLExportGraphicsController(&window_);
        connect(exportGraphics_, &QDialog::finished, this,
                [this](int response) { exportGraphicsSheetDidEnd(response); });
    }
    exportGraphics_->setSourceSize(view ? QSizeF(view->width(), view->height()) : QSizeF(0.0, 0.0));
    exportGraphics_->open();
}

void VLWindowCommands::exportGraphicsSheetDidEnd(int response) {
    velmora::DocumentEditor::Command command(window_.editor());
    if (exportGraphics_) exportGraphics_->hide();
    VLDiffractionView* view = window_.diffractionView();
    if (response != 1 || !view) return;
    view->setExportFormat(exportGraphics_->formatChoice() - 1);
    view->setExportMagnification(exportGraphics_->magnification());
    view->setExportTransparentBackground(exportGraphics_->useTransparency());
    view->saveGraphics();
}

// ---- pattern style ------------------------------------------------------------------------------------

void VLWindowCommands::setLabelContentHKL() {
    VLDocument* d = window_.doc();
    if (!d || !d->firstVisibleSelectedPattern()) return;
    const VLPattern::PatternList selection = d->selectedPatterns();
    bool value = false;
    for (const VLPattern::Ptr& p : selection)
        if (dynamic_cast<VLLabelledPattern*>(p.get())) {
            value = !p->labelHKL();
            break;
        }
    for (const VLPattern::Ptr& p : selection)
        if (dynamic_cast<VLLabelledPattern*>(p.get())) p->setLabelHKL(value);
    window_.requestSimulationUpdate();
}

void VLWindowCommands::setLabelContentWithKey(const std::string& key) {
    VLDocument* d = window_.doc();
    const VLPattern::Ptr first = d ? d->firstVisibleSelectedPattern() : nullptr;
    if (!first) return;
    struct Key {
        const char* name;
        bool (VLPattern::*get)() const;
        void (VLPattern::*set)(bool);
    };
    static const Key keys[] = {
        {"labelDSpacing", &VLPattern::labelDSpacing, &VLPattern::setLabelDSpacing},
        {"labelTwoTheta", &VLPattern::labelTwoTheta, &VLPattern::setLabelTwoTheta},
        {"labelRelativeIntensity", &VLPattern::labelRelativeIntensity, &VLPattern::setLabelRelativeIntensity},
        {"labelPhaseName", &VLPattern::labelPhaseName, &VLPattern::setLabelPhaseName}};
    const Key* k =
        std::find_if(std::begin(keys), std::end(keys), [&](const Key& x) { return key == x.name; });
    if (k == std::end(keys)) return;
    const bool value = !((*first).*(k->get))();
    for (const VLPattern::Ptr& p : d->selectedPatterns()) ((*p).*(k->set))(value);
    window_.requestSimulationUpdate();
}

void VLWindowCommands::setLineStyle(int style) {
    VLDocument* d = window_.doc();
    if (!d) return;
    for (const VLPattern::Ptr& p : d->selectedPatterns())
        if (velmora::mayStoreLineStyle(style, p->markerStyle())) p->setLineStyle(style);
    window_.requestSimulationUpdate();
}

void VLWindowCommands::setMarkerStyle(int style) {
    VLDocument* d = window_.doc();
    if (!d) return;
    for (const VLPattern::Ptr& p : d->selectedPatterns())
        if (velmora::mayStoreMarkerStyle(style, p->lineStyle())) p->setMarkerStyle(style);
    window_.requestSimulationUpdate();
}

void VLWindowCommands::setMarkerSize(double size) {
    if (VLDocument* d = window_.doc())
        for (const VLPattern::Ptr& p : d->selectedPatterns()) p->setMarkerSize(size);
    window_.requestSimulationUpdate();
}

void VLWindowCommands::setLineWidth(double width) {
    if (VLDocument* d = window_.doc())
        for (const VLPattern::Ptr& p : d->selectedPatterns()) p->setLineWidth(width);
    window_.requestSimulationUpdate();
}

void VLWindowCommands::setOpacity(double opacity) {
    if (VLDocument* d = window_.doc())
        for (const VLPattern::Ptr& p : d->selectedPatterns()) p->setOpacity(opacity);
    window_.requestSimulationUpdate();
}

void VLWindowCommands::toggleUseShadow() {
    VLDocument* d = window_.doc();
    const VLPattern::Ptr first = d ? d->firstVisibleSelectedPattern() : nullptr;
    if (!first) return;
    const bool value = !first->useShadow();
    for (const VLPattern::Ptr& p : d->selectedPatterns()) p->setUseShadow(value);
    window_.requestSimulationUpdate();
}

void VLWindowCommands::toggleUseSolidFill() {
    VLDocument* d = window_.doc();
    const VLPattern::Ptr first = d ? d->firstVisibleSelectedPattern() : nullptr;
    if (!first) return;
    const bool value = !first->fillFromZero();
    for (const VLPattern::Ptr& p : d->selectedPatterns()) p->setFillFromZero(value);
    window_.requestSimulationUpdate();
}

void VLWindowCommands::toggleShowOverlay() {
    VLDocument* d = window_.doc();
    if (!d) return;
    const VLPattern::PatternList selection = d->selectedPatterns();
    const auto found = std::find_if(selection.begin(), selection.end(), [](const VLPattern::Ptr& p) {
        return p->visible() && dynamic_cast<VLCrystalPattern*>(p.get());
    });
    if (found == selection.end()) return;
    const bool value = !(*found)->showOverlay();
    for (const VLPattern::Ptr& p : selection)
        if (auto* crystal = dynamic_cast<VLCrystalPattern*>(p.get())) crystal->setShowOverlay(value);
    window_.requestSimulationUpdate();
}

bool VLWindowCommands::areLabelsVisible() const {
    VLDocument* d = window_.doc();
    if (!d) return false;
    for (const VLPattern::Ptr& p : d->selectedPatterns())
        if (p->visible() && isLabelled(*p)) return p->showLabels();
    return false;
}

void VLWindowCommands::showLabels(bool show) {
    if (VLDocument* d = window_.doc())
        for (const VLPattern::Ptr& p : d->selectedPatterns())
            if (isLabelled(*p)) p->setShowLabels(show);
    window_.requestSimulationUpdate();
}

void VLWindowCommands::setLabelAlignment(int alignment) {
    VLDocument* d = window_.doc();
    const VLPattern::Ptr first = d ? d->firstVisibleSelectedPattern() : nullptr;
    if (!first || !isLabelled(*first)) return;
    first->setLabelAlignment(alignment);
    window_.requestSimulationUpdate();
}

void VLWindowCommands::setLabelThreshold(double percent) {
    if (VLDocument* d = window_.doc())
        for (const VLPattern::Ptr& p : d->selectedPatterns())
            if (dynamic_cast<VLLabelledPattern*>(p.get())) p->setLabelThreshold(percent);
    window_.requestSimulationUpdate();
}

void VLWindowCommands::doPatternColor() {
    VLDocument* d = window_.doc();
    if (!d) return;
    showGridColorPanel();
    if (!colorPanel_) return;
    disconnect(colorPanel_, &QColorDialog::currentColorChanged, this, nullptr);
    const VLPattern::Ptr first = d->firstVisibleSelectedPattern();
    if (first && first->color()) colorPanel_->setCurrentColor(velmora::toQColor(*first->color()));
    connect(colorPanel_, &QColorDialog::currentColorChanged, this, [this](const QColor& c) {
        if (VLDocument* doc = window_.doc()) {
            replotPatternsWithColor(doc->selectedPatterns(), velmora::fromQColor(c));
            window_.documentEdited(velmora::Change::Patterns);
        }
    });
}

void VLWindowCommands::replotPatternsWithColor(const VLPattern::PatternList& patterns,
                                               const platform::Color& color) {
    for (const VLPattern::Ptr& p : patterns) p->setColor(color);
    window_.requestSimulationUpdate();
}

// ---- navigation and zoom ------------------------------------------------------------------------------

bool VLWindowCommands::getScrollRange(double* xMin, double* xMax) const {
    VLDocument* d = window_.doc();
    const auto specs = window_.plotSpecs();
    if (!d || !specs) return false;
    std::vector<std::pair<double, double>> ranges;
    for (const VLPattern::Ptr& p : d->patterns()) {
        double a = 0.0, b = 0.0;
        if (p->visible() && p->getDataRange(&a, &b)) ranges.emplace_back(a, b);
    }
    bool found = false;
    const auto [lo, hi] = velmora::scrollRange(ranges, specs->xMinLimit(), specs->xMaxLimit(), &found);
    *xMin = lo;
    *xMax = hi;
    return found;
}

double VLWindowCommands::validateScrollXAmount(double amount) const {
    const auto specs = window_.plotSpecs();
    if (!specs) return 0.0;
    double lo = 0.0, hi = 0.0;
    getScrollRange(&lo, &hi);
    return velmora::validatedScrollAmount(amount, specs->xMin(), specs->xMax(), lo, hi);
}

void VLWindowCommands::scrollXAmount(double amount) {
    VLDocument* d = window_.doc();
    const auto specs = window_.plotSpecs();
    if (!d || !specs) return;
    const double a = validateScrollXAmount(amount);
    if (std::fabs(a) <= machineEpsilon) return;
    specs->setXMin(specs->xMin() + a);
    specs->setXMax(specs->xMax() + a);
    window_.documentChanged(velmora::Change::Scrolled);
    window_.requestReplot();
}

void VLWindowCommands::expandX(double factor, double zoomCentre, bool autoScaleY) {
    VLDocument* d = window_.doc();
    const auto specs = window_.plotSpecs();
    if (!d || !specs) return;
    double lo = 0.0, hi = 0.0;
    getScrollRange(&lo, &hi);
    const auto zoomed = velmora::zoomedXWindow(
        {specs->xMin(), specs->xMax(), specs->xMinLimit(), specs->xMaxLimit()}, factor, zoomCentre, lo, hi);
    if (!zoomed) return;
    specs->setXMin(zoomed->first);
    specs->setXMax(zoomed->second);
    // The strongest visible peak slightly overtops the plot after a zoom.
    if (autoScaleY && d->yMaxInRange() > 0.0) specs->setYMax(0.99 * d->yMaxInRange());
    window_.documentChanged(velmora::Change::Scrolled);
    window_.requestReplot();
}

void VLWindowCommands::expandY(double factor) {
    const auto specs = window_.plotSpecs();
    if (!specs || std::fabs(factor - 1.0) <= machineEpsilon) return;
    specs->setYMax(specs->yMax() / factor);
    window_.requestReplot();
}

void VLWindowCommands::toggleNotes() {
    VLDocument* d = window_.doc();
    auto state = d ? d->winState() : nullptr;
    if (!state) return;
    if (window_.isInspectorVisible() && state->showNotes()) {
        window_.toggleInspector();
        return;
    }
    if (!window_.isInspectorVisible()) window_.toggleInspector();
    state->setShowNotes(true);
    if (auto* inspector = window_.inspectorController()) inspector->showNotesInspector();
}

void VLWindowCommands::toggleParameters() {
    VLDocument* d = window_.doc();
    auto state = d ? d->winState() : nullptr;
    if (!state) return;
    if (window_.isInspectorVisible() && !state->showNotes()) {
        window_.toggleInspector();
        return;
    }
    if (!window_.isInspectorVisible()) window_.toggleInspector();
    state->setShowNotes(false);
    if (auto* inspector = window_.inspectorController()) inspector->showParametersInspector();
}

void VLWindowCommands::doPatternGotoPeak() {
    window_.doPatternGotoPeak();
}

// ---- pattern list ---------------------------------------------------------------------------------------

void VLWindowCommands::calculateSumOfPatterns() {
    VLDocument* d = window_.doc();
    const auto specs = window_.plotSpecs();
    if (!d || !specs) return;
    const VLPattern::PatternList selection = d->selectedPatterns();
    if (selection.size() < 2) {
        beep();
        return;
    }
    auto sum = std::make_shared<VLObservedPattern>(selection, *specs);
    sum->setVisible(true);
    window_.addPatternToEndOfList(sum);
}

void VLWindowCommands::calculateDifferenceOfPatterns() {
    VLDocument* d = window_.doc();
    const auto specs = window_.plotSpecs();
    if (!d || !specs) return;
    const VLPattern::PatternList selection = d->selectedPatterns();
    if (selection.size() != 2) {
        beep();
        return;
    }
    // The first selected minus the second.
    auto difference = std::make_shared<VLObservedPattern>(*selection[1], *selection[0], *specs);
    difference->setVisible(true);
    window_.addPatternToEndOfList(difference);
}

VLPatternsListController* VLWindowCommands::list() const {
    return window_.doc() ? window_.patternsListOutlineViewController() : nullptr;
}

bool VLWindowCommands::canAddGroupWithSelection() const {
    VLPatternsListController* patterns = list();
    return patterns && patterns->canAddGroupWithSelection();
}

void VLWindowCommands::addMixture() {
    if (VLPatternsListController* patterns = list()) {
        patterns->addGroup(window_.newMixturePattern());
        window_.documentEdited(velmora::Change::List);
    }
}

void VLWindowCommands::addMixtureWithSelection() {
    VLPatternsListController* patterns = list();
    if (!patterns || !patterns->canAddGroupWithSelection()) {
        beep();
        return;
    }
    patterns->addGroupWithSelection(window_.newMixturePattern());
}

void VLWindowCommands::deleteSelection() {
    VLDocument* d = window_.doc();
    if (!d) return;
    if (!deleteAlert_) {
        deleteAlert_ = new QMessageBox(&window_);
        deleteAlert_->setObjectName("deleteAlert");
        deleteAlert_->setWindowModality(Qt::WindowModal);
        deleteAlert_->setIcon(QMessageBox::Warning);
        deleteAlert_->setText(tr("Are you sure you want to delete the selected pattern(s)?"));
        QPushButton* remove = deleteAlert_->addButton(tr("Delete"), QMessageBox::DestructiveRole);
        deleteAlert_->addButton(tr("Cancel"), QMessageBox::RejectRole);
        deleteAlert_->setDefaultButton(remove);
        connect(deleteAlert_, &QMessageBox::finished, this, [this, remove] {
            if (deleteAlert_->clickedButton() == remove) deleteSelectionNow();
        });
    }
    // Snapshot undo brings deleted patterns back; without it the deletion is final.
    QString info = tr("The selected pattern(s) will be removed from the Patterns List and plot.");
    if (!VLWindowController::useUndoCommand()) info += tr(" This action cannot be undone.");
    deleteAlert_->setInformativeText(info);
    deleteAlert_->open();
}

void VLWindowCommands::deleteSelectionNow() {
    if (VLPatternsListController* patterns = list()) patterns->deleteSelection();
}

void VLWindowCommands::resetPatternColours() {
    VLDocument* d = window_.doc();
    const auto specs = window_.plotSpecs();
    if (!d || !specs) return;
    long index = 0;
    for (const VLPattern::Ptr& p : d->patterns()) {
        if (!p->visible() && !p->color()) continue;
        p->setColor(specs->graphColorAtIndex(&index));
        ++index;
    }
    window_.setGraphColorIndex(index);
    window_.requestSimulationUpdate();
}

void VLWindowCommands::colourPatternsBySpectrumAscending(bool ascending) {
    VLDocument* d = window_.doc();
    if (!d) return;
    VLPattern::PatternList coloured;
    for (const VLPattern::Ptr& p : d->patterns())
        if (p->visible() || p->color()) coloured.push_back(p);
    if (coloured.empty()) return;
    const std::vector<double> hues = velmora::spectrumHues(coloured.size(), ascending);
    for (std::size_t i = 0; i < coloured.size(); ++i) coloured[i]->setColor(velmora::spectrumColor(hues[i]));
    window_.requestSimulationUpdate();
}
