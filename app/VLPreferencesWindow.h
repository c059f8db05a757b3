// The preferences window: ten panes chosen from its toolbar, each of
// controls bound to user-defaults keys (the table of PreferenceItems.h), the
// default font and colour of graph text, and the reset to factory settings.
// New documents and computations take these values; open documents keep their own.
#pragma once

#include <QColor>
#include <QFont>
#include <QMainWindow>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QToolBar;
class QWidget;
class VLScatteringFactorsPanelView;

namespace velmora {
struct PreferenceItem;
}

class VLPreferencesController : public QMainWindow {
public:
    VLPreferencesController();
    ~VLPreferencesController() override;

    // ---- panes ---------------------------------------------------------------------------------------
    // Puts the pane of the toolbar item into the window, which keeps its top
    // edge and fits the pane's height; the title becomes "<label> Preferences".
    // Nothing happens when the pane shows already.
    void showPane(const std::string& identifier);
    const std::string& currentPane() const { return currentPane_; }
    QWidget* paneWidget(const std::string& identifier) const;
    QToolBar* toolbar() const { return toolbar_; }
    QAction* toolbarItem(const std::string& identifier) const;
    // The control bound to the key (a check box, spin box, combo box, line edit or colour button).
    QWidget* controlForKey(const std::string& key) const;
    // Where the scattering-factor table editor goes.
    QWidget* scatteringFactorsContainerView() const { return scatteringFactorsContainer_; }
    VLScatteringFactorsPanelView* scatteringFactorsPanel() const { return scatteringFactorsPanel_; }

    // ---- font of graph text ------------------------------------------------------------------------------
    // The font named by "FontName" at "FontSize".
    static QFont defaultFont();
    // The colour kept under "FontColor"; none when it is not a colour.
    static std::optional<QColor> defaultFontColor();
    QString defaultFontDisplayName() const { return defaultFontDisplayName_; }
    // Opens the font panel on the default font; a chosen font is applied.
    void chooseFont();
    void changeFont(const QFont& font);
    void chooseFontColor();
    void changeFontColor(const QColor& color);
    // The system's text colour.
    void resetFontColor();

    // ---- reset
    // ---------------------------------------------------------------------------------------------- Asks, in
    // a box over the window, and on "Reset" puts every preference but the edited atomic scattering factors
    // back to its factory value.
    void requestResetPreferences();
    // Shows every control's value afresh from the user defaults.
    void reloadControls();

    // ---- first launch
    // ----------------------------------------------------------------------------------------
    static bool isFirstLaunch();
    static void clearFirstLaunch();
    static void setFirstLaunch();

    // ---- panels, replaceable for tests
    // --------------------------------------------------------------------------
    static std::function<std::optional<QFont>(const QFont& current, QWidget* parent)> fontPanel;
    static std::function<std::optional<QColor>(const QColor& current, QWidget* parent)> colorPanel;

private:
    QWidget* makePane(const std::string& identifier, const char* label);
    QWidget* makeControl(const velmora::PreferenceItem& item);
    void showValue(const velmora::PreferenceItem& item, QWidget* control) const;
    void updateFontControls();

    QToolBar* toolbar_ = nullptr;
    std::map<std::string, QWidget*> panes_;
    std::map<std::string, QAction*> items_;
    std::map<std::string, std::pair<const velmora::PreferenceItem*, QWidget*>> controls_;
    std::string currentPane_;
    QWidget* scatteringFactorsContainer_ = nullptr;
    VLScatteringFactorsPanelView* scatteringFactorsPanel_ = nullptr;
    QLabel* fontNameField_ = nullptr;
    QWidget* fontColorButton_ = nullptr;
    QString defaultFontDisplayName_;
};

// The about window: the program's name and version.
class VLAboutController : public QWidget {
public:
    VLAboutController();
    QLabel* versionField() const { return versionField_; }

private:
    QLabel* versionField_ = nullptr;
};
