// The inspector on the right of a document window: a header bar of tabs over
// one pane at a time. Notes mode shows the notes pane alone (it also covers
// the header's place); parameters mode offers the Display, Simulation and
// Refinement tabs. The chosen mode, tab and open groups are kept in the
// document's window state, the last tab also in the user defaults. With
// auto-close on, opening a group of the shown pane closes its other groups
// (Shift held: not). The simulation and refinement panes are connected from
// outside (`setSimulationPane`, `setRefinementPane`); until then their tabs
// show an empty page.
#pragma once

#include "platform/Observation.h"
#include "widgets/HostPointer.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
namespace velmora {
class DocumentModel;
}
class QStackedWidget;
class TWInspectorHeaderBox;
class TWListDisclosureButton;
class TWTabButton;
class VLDisplayController;
class InspectorHost;
class VLNotesController;

class VLInspectorController : public QWidget {
public:
    // Codes of the parameter tabs in the window state and "InspectorTabChoice".
    enum TabChoice { DisplayChoice = 1, SimulationChoice = 2, RefinementChoice = 3 };
    static constexpr int kWidth = 291;

    explicit VLInspectorController(InspectorHost& window, QWidget* parent = nullptr);
    ~VLInspectorController() override;

    // ---- connecting the panes of other folders -----------------------------------------------
    // The simulation pane's view and its groups that are not hidden, top to bottom.
    void setSimulationPane(QWidget* view, std::function<QList<TWListDisclosureButton*>()> visibleDisclosureButtons);
    // The refinement pane's view, and what closing the window and clearing the parameters ask of it.
    void setRefinementPane(QWidget* view, std::function<void()> closePanels, std::function<void()> clearParameters);

    // ---- the window's requests ---------------------------------------------------------------------
    void showNotesInspector();
    void showParametersInspector();
    bool isShowingNotes() const;
    // The notes' text view has the keyboard focus.
    bool isNotesActive() const;
    // Exactly the groups of those titles (any letter case) open, in both parameter panes.
    void expandDisclosureGroupsWithTitles(const std::vector<std::string>& titles);
    void expandAllDisclosureGroups();
    void collapseAllDisclosureGroups();
    bool autoCloseDisclosureGroups() const { return autoClose_; }
    void setAutoCloseDisclosureGroups(bool on) { autoClose_ = on; }
    void handleFontChanged();
    void closeRefinementPanels();
    void clearRefinementParameters();
    velmora::DocumentModel* document() const;

    // ---- tabs and panes ------------------------------------------------------------------------------
    void notesTabClicked();
    void displayTabClicked();
    void simulationTabClicked();
    void refinementTabClicked();
    void setParametersTabChoice(int choice);
    QWidget* visibleInspectorView() const;
    QList<QAbstractButton*> visibleTabs() const;
    // The display pane's visible groups, then the simulation pane's.
    QList<TWListDisclosureButton*> visibleButtons() const;
    // The shown pane's visible groups; none unless a pane with groups shows.
    std::optional<QList<TWListDisclosureButton*>> visibleButtonsInCurrentTab() const;
    // The titles of the visible groups that are open.
    std::vector<std::string> visiblePanes() const;
    void collapseAllDisclosureGroupsExcluding(TWListDisclosureButton* button);

    TWInspectorHeaderBox* headerBox() const { return headerBox_; }
    TWTabButton* notesTab() const { return notesTab_; }
    TWTabButton* displayTab() const { return displayTab_; }
    TWTabButton* simulationTab() const { return simulationTab_; }
    TWTabButton* refinementTab() const { return refinementTab_; }
    VLNotesController* notesController() const { return notesController_; }
    VLDisplayController* displayController() const { return displayController_; }
    QWidget* notesView() const;
    QWidget* displayView() const;
    QWidget* simulationView() const { return simulationView_; }
    QWidget* refinementView() const { return refinementView_; }

    // Whether Shift is held; tests replace it.
    static void setShiftKeyQuery(bool (*query)());

protected:
    void changeEvent(QEvent* event) override;

private:
    void hideAllTabs();
    void deselectAllTabs();
    void selectTab(TWTabButton* tab, QWidget* view);
    void showInspectorView(QWidget* view);
    void saveShowNotesTab(bool show);
    void resizeForContentLayout();
    void handleListDisclosureButtonClicked(const TWListDisclosureButton* button);
    void updateAppearanceForSubviews();
    QList<TWTabButton*> allTabs() const;
    QList<TWListDisclosureButton*> simulationButtons() const;

    HostPointer<InspectorHost> window_;
    bool autoClose_ = true;
    TWInspectorHeaderBox* headerBox_ = nullptr;
    QStackedWidget* containerView_ = nullptr;
    TWTabButton* notesTab_ = nullptr;
    TWTabButton* displayTab_ = nullptr;
    TWTabButton* simulationTab_ = nullptr;
    TWTabButton* refinementTab_ = nullptr;
    VLNotesController* notesController_ = nullptr;
    VLDisplayController* displayController_ = nullptr;
    QWidget* displayPage_ = nullptr;
    QWidget* simulationView_ = nullptr;
    QWidget* refinementView_ = nullptr;
    std::function<QList<TWListDisclosureButton*>()> simulationButtons_;
    std::function<void()> closeRefinementPanels_;
    std::function<void()> clearRefinementParameters_;
    std::vector<platform::Observation> observations_;
};
