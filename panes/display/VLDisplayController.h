// The "Display" pane of the inspector: a column of collapsible sections that
// edit how the document's patterns and graph look: the graph's text font and
// colour, background, grid, legend and title; the film or the plot; the
// graph's tools; the selected patterns' overlay, label and background
// colours, offsets and automatic y scale. Only the sections that apply to
// the selection and the film mode show. Colours are picked in the colour
// popover, or with Alt held in the colour dialog. Every edit asks the window
// for a replot; the pane computes nothing itself.
#pragma once

#include "panes/display/DisplaySettingsEditor.h"
#include "platform/Observation.h"
#include "widgets/HostPointer.h"
#include "widgets/controls/TWColorPopoverController.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QScrollArea;
class TWColorButton;
class TWListDisclosureButton;
class TWListDisclosureColumn;
class DisplayHost;

class VLDisplayController : public QWidget, public TWColorTarget {
public:
    explicit VLDisplayController(DisplayHost& window, QWidget* parent = nullptr);
    ~VLDisplayController() override;

    velmora::DisplaySettingsEditor& editor() { return editor_; }
    TWListDisclosureColumn* containerView() const { return column_; }
    // The section of the column, by kind.
    TWListDisclosureButton* sectionButton(velmora::DisplaySection section) const;
    // The groups not hidden, from the top.
    QList<TWListDisclosureButton*> visibleDisclosureButtons() const;
    // Hides every section, then shows those that apply.
    void showRelevantPanes();
    // The plot's text font and colour into the font controls again.
    void handleFontChanged();
    void updateFontDisplay();
    // The font the controls describe (family, style, size), with the colour shown.
    platform::TextAttributes displayedTextAttributes() const;
    // Writes the font and colour shown into the plot settings.
    void fontChanged();
    // Opens the colour popover (or, with Alt held, the colour dialog) for the target at the sender.
    void showColorPopover(velmora::DisplayColor target, QWidget* sender);
    TWColorPopoverController* colorPopover() const { return popover_; }
    TWColorButton* colorButton(velmora::DisplayColor target) const;
    // The controls read the model again.
    void updateControls();

    // TWColorTarget: the seven keys of the display colours.
    std::optional<QColor> colorForKey(const std::string& key) const override;
    void setColorForKey(const std::string& key, const QColor& color) override;
    // The overlays' opacities: the alpha of their colours (none without a suitable pattern).
    std::optional<double> numberForKey(const std::string& key) const override;
    void setNumberForKey(const std::string& key, double value) override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    void initFontMenu();
    void showFontsError(const QString& message);
    QWidget* colorRow(velmora::DisplayColor target, const QString& label, bool withReset);
    QCheckBox* specsCheckBox(const QString& title, bool (VLPlotSpecs::*get)() const, void (VLPlotSpecs::*set)(bool));
    void observeSelection();
    std::shared_ptr<VLPlotSpecs> plotSpecs() const;
    platform::Color systemTextColor() const;

    HostPointer<DisplayHost> window_;
    velmora::DisplaySettingsEditor editor_;
    QScrollArea* scroll_ = nullptr;
    TWListDisclosureColumn* column_ = nullptr;
    std::map<velmora::DisplaySection, TWListDisclosureButton*> sections_;
    std::map<velmora::DisplayColor, TWColorButton*> colorButtons_;
    std::vector<std::pair<QCheckBox*, std::function<void()>>> specsRefreshers_;
    QComboBox* fontNamePopup_ = nullptr;
    QComboBox* fontStylePopup_ = nullptr;
    QDoubleSpinBox* fontSize_ = nullptr;
    QComboBox* filmType_ = nullptr;
    QDoubleSpinBox* filmGamma_ = nullptr;
    QDoubleSpinBox* xOffset_ = nullptr;
    QDoubleSpinBox* yOffset_ = nullptr;
    QCheckBox* autoYScale_ = nullptr;
    QPointer<TWColorPopoverController> popover_;
    std::optional<platform::Color> fontColor_;
    bool updating_ = false;
    std::vector<platform::Observation> observations_;
    platform::Observation specsObservation_;
};
