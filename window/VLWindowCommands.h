// The document window's commands beyond files and undo: the instrument and
// its settings sheets, display switches, pattern styles, navigation and
// zoom, and the commands of the pattern list, with the menus and the
// toolbar that the one command table (document/WindowCommands.h) describes
// and the validation that greys out what cannot apply. A key of a command
// that cannot apply beeps instead of acting.
#pragma once

#include "document/ToolbarConfiguration.h"
#include "document/WindowCommands.h"
#include "pattern/VLPattern.h"
#include "platform/Observation.h"

#include <QIcon>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QColor;
class QColorDialog;
class QFont;
class QFontDialog;
class QMenu;
class QMenuBar;
class QMessageBox;
class QToolBar;
class QToolButton;
class VLPatternsListController;
class VLPeakWidthController;
class VLPlotTitleController;
class VLReflexionLimitController;
class VLScaleXAxisController;
class VLWavelengthController;
class VLWavelengthTEMController;
class VLExportGraphicsController;
class VLToolbarSheet;
class VLWindowController;

class VLWindowCommands : public QObject {
public:
    explicit VLWindowCommands(VLWindowController& window);
    ~VLWindowCommands() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // ---- menus, toolbar and validation ----------------------------------------------------------
    // The table's menus, put in the bar before `before` (at the end when null).
    void addMenus(QMenuBar* bar, QAction* before);
    QMenu* menu(const std::string& path) const;
    // An item of the table's command (the row of that tag when tag is not 0)
    // for a context menu, validated now, performed through perform(); null
    // for an action not in the table. An empty title keeps the table's.
    QAction* addCommandItem(QMenu& menu, std::string_view action, int tag = 0, const QString& title = {});
    // The toolbar as the user arranged it (the default set at first).
    QToolBar* makeToolbar();
    QToolBar* toolbar() const { return toolbar_; }
    std::vector<std::string> currentToolbarItemIdentifiers() const;
    // Removes every present item, then adds each identifier in turn, in the
    // arrangement's display mode: text only gives each item its menu form.
    void loadToolbarItemsWithIdentifiers(const std::vector<std::string>& identifiers);
    const velmora::ToolbarConfiguration& toolbarConfiguration() const { return toolbarConfiguration_; }
    // Shows the arrangement, keeps it in the user defaults and has every other window show it.
    void setToolbarConfiguration(const velmora::ToolbarConfiguration& configuration);
    // The sheet that arranges the toolbar, kept after first use.
    void runToolbarCustomizationPalette();
    VLToolbarSheet* toolbarSheet() const { return toolbarSheet_; }
    // The toolbar's context menu: the display modes and the sheet.
    QMenu* makeToolbarContextMenu(QWidget* parent);
    // The tool strip under the toolbar (made once, after the toolbar): its
    // buttons perform the table's commands and show the state they switch.
    QToolBar* makeToolstrip();
    QToolBar* toolstripBar() const { return toolstripBar_; }
    const std::vector<QAction*>& toolstripItems() const { return toolstripItems_; }
    // The toolbar's and the tool strip's buttons follow the validation.
    void updateToolbar();
    // A toolbar image in the toolbar's ink, with its greyed form.
    QIcon toolbarIcon(const QString& image) const;
    // The window lets go of its document: the toolbar stops following it.
    void stopFollowingDocument() { toolbarObservations_.clear(); }
    velmora::WindowCommandState state() const;
    // Validates a menu item of the table: 1 enabled, 0 disabled, -1 not one
    // of these commands. Sets its check mark and title.
    int validate(QAction* item) const;
    int validate(QAction* item, const velmora::WindowCommandState& state) const;
    // Runs the command when its validation allows it and beeps otherwise;
    // false for an action of no command.
    bool perform(const std::string& action, QAction* item = nullptr);
    bool hasCommand(const std::string& action) const { return commands_.count(action) != 0; }
    // The number of beeps so far (commands refused).
    int beepCount() const { return beeps_; }
    // The refusal of a command: the system's beep, counted.
    void beep();

    // ---- simulation settings --------------------------------------------------------------------
    void setSimulationType(int t);
    void setProfileType(int t);
    void showWavelengthSheet();
    void doInstrumentalBroadening();
    void doPatternScaleXAxis();
    void doReflexionLimit();
    // The sheets as they are kept (null before first use).
    VLWavelengthController* wavelengthController() const { return wavelength_; }
    VLWavelengthTEMController* wavelengthTEMController() const { return wavelengthTEM_; }
    VLPeakWidthController* peakWidthController() const { return peakWidth_; }
    VLScaleXAxisController* scaleXAxisController() const { return scaleXAxis_; }
    VLReflexionLimitController* reflexionLimitController() const { return reflexionLimit_; }
    VLPlotTitleController* plotTitleController() const { return plotTitle_; }
    void wavelengthSheetDidEnd(int response, bool electrons);
    void peakWidthSheetDidEnd(int response);
    void scaleXAxisSheetDidEnd(int response);
    void reflexionLimitSheetDidEnd(int response);

    // ---- graphics export ----------------------------------------------------------------------------
    // The export sheet with the graph's size; on OK the graph's export
    // settings and its save panel.
    void exportGraphics();
    VLExportGraphicsController* exportGraphicsController() const { return exportGraphics_; }
    void exportGraphicsSheetDidEnd(int response);

    // ---- display --------------------------------------------------------------------------------
    void setFilmMode(bool film);
    void setFilmType(int type);
    void showCursor(bool show);
    void showPeakTips(bool show);
    void showRuler(bool show);
    void showGridlines(bool show);
    void showLegend(bool show);
    void showPlotTitle(bool show);
    void toggleLoupe();
    void togglePlotTitle();
    void setLogarithmicYAxis(bool logarithmic);
    void stackPatterns();
    void stackPatternsSnugly();
    void stackPatternsTightly();
    void unstackPatterns();
    void chooseScreenTool(int tool);
    void showGridColorPanel();
    void showRulerColorPanel();
    void changeGridColor(const QColor& color);
    void changeRulerColor(const QColor& color);
    void showFontPanel();
    void changeFont(const QFont& font);
    void showPlotTitleSheet();
    void plotTitleSheetDidEnd(int response);
    QColorDialog* colorPanel() const { return colorPanel_; }
    QFontDialog* fontPanel() const { return fontPanel_; }

    // ---- pattern style ----------------------------------------------------------------------------
    void setLabelContentHKL();
    void setLabelContentWithKey(const std::string& key);
    void setLineStyle(int style);
    void setMarkerStyle(int style);
    void setMarkerSize(double size);
    void setLineWidth(double width);
    void setOpacity(double opacity);
    void toggleUseShadow();
    void toggleUseSolidFill();
    void toggleShowOverlay();
    bool areLabelsVisible() const;
    void showLabels(bool show);
    void setLabelAlignment(int alignment);
    void setLabelThreshold(double percent);
    void doPatternColor();
    void replotPatternsWithColor(const VLPattern::PatternList& patterns, const platform::Color& color);

    // ---- navigation and zoom ----------------------------------------------------------------------
    bool getScrollRange(double* xMin, double* xMax) const;
    double validateScrollXAmount(double amount) const;
    void scrollXAmount(double amount);
    void expandX(double factor, double zoomCentre, bool autoScaleY);
    void expandY(double factor);
    void toggleNotes();
    void toggleParameters();
    void doPatternGotoPeak();

    // ---- pattern list ---------------------------------------------------------------------------------
    void calculateSumOfPatterns();
    void calculateDifferenceOfPatterns();
    bool canAddGroupWithSelection() const;
    void addMixtureWithSelection();
    void addMixture();
    // Asks first; "Delete" removes the selection. The outline's Delete key comes here too.
    void deleteSelection();
    QMessageBox* deleteAlert() const { return deleteAlert_; }
    void deleteSelectionNow();
    void resetPatternColours();
    void colourPatternsBySpectrumAscending(bool ascending);

private:
    using Command = std::function<void(QAction*)>;
    void addCommands();
    // The pattern list the list commands are written in; null without a document.
    VLPatternsListController* list() const;
    // Opens the sheet kept in `kept` (made on first use, ending in `didEnd`) with the values.
    template <class Sheet, class DidEnd>
    void openSheet(Sheet*& kept, const typename Sheet::Values& values, DidEnd didEnd);
    QWidget* makeToolbarItem(const velmora::ToolbarItem& item);
    // One button with the item's segments as its menu: the pop-up items, and
    // every group in its menu form.
    QToolButton* makeMenuButton(const velmora::ToolbarItem& item, QWidget* parent);
    QAction* makeItem(QMenu& menu, const velmora::WindowCommand& c, const QString& title);
    void updateToolstrip(const velmora::WindowCommandState& s);

    VLWindowController& window_;
    std::map<std::string, Command> commands_;
    std::map<std::string, QMenu*> menus_;
    QToolBar* toolbar_ = nullptr;
    QToolBar* toolstripBar_ = nullptr;
    std::vector<QAction*> toolstripItems_;
    int beeps_ = 0;
    VLWavelengthController* wavelength_ = nullptr;
    VLWavelengthTEMController* wavelengthTEM_ = nullptr;
    VLPeakWidthController* peakWidth_ = nullptr;
    VLScaleXAxisController* scaleXAxis_ = nullptr;
    VLReflexionLimitController* reflexionLimit_ = nullptr;
    VLPlotTitleController* plotTitle_ = nullptr;
    VLExportGraphicsController* exportGraphics_ = nullptr;
    QColorDialog* colorPanel_ = nullptr;
    QFontDialog* fontPanel_ = nullptr;
    QMessageBox* deleteAlert_ = nullptr;
    std::vector<platform::Observation> toolbarObservations_;
    velmora::ToolbarConfiguration toolbarConfiguration_;
    platform::Observation toolbarArranged_;
    VLToolbarSheet* toolbarSheet_ = nullptr;
};
