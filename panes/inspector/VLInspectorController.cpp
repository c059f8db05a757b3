/*
 * Switches the inspector between notes, display, simulation and refinement pages and keeps the
 * choice in the document's window state. Tab clicks and calls from outside both end in selectTab,
 * which sets the checks, swaps the page in the stack and stores the choice. Tabs must be shown or
 * hidden before that, because the checks depend on how many are not hidden. Simulation and
 * refinement start as empty pages that are replaced when their real panes are handed in. Clicks on
 * disclosure groups arrive as notifications, may close the other groups of the shown tab, and
 * cause the open titles to be stored.
 */
#include "panes/inspector/VLInspectorController.h"

#include "panes/display/VLDisplayController.h"
#include "panes/inspector/InspectorHost.h"
#include "panes/inspector/TWInspectorHeaderBox.h"
#include "panes/notes/VLNotesController.h"
#include "panes/notes/VLNotesView.h"
#include "pattern/DocumentModel.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "widgets/KeyModifiers.h"
#include "widgets/controls/TWTabButton.h"
#include "widgets/disclosure/TWListDisclosureButton.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Shared by all inspectors in the process, so replacing the query affects each of them.
bool (*shiftKeyQuery)() = &isShiftKeyDown;

// An empty page for a pane that is not connected yet.
QWidget* placeholderPage(const QString& name, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(name);
    return page;
}

// Ignores case, so a stored "grid" still finds a group titled "Grid".
bool sameTitle(const QString& a, const std::string& b) {
    return a.compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

} // namespace

// Passing null brings back the real keyboard query, so the pointer can be called without a check.
void VLInspectorController::setShiftKeyQuery(bool (*query)()) {
    shiftKeyQuery = query ? query : &isShiftKeyDown;
}

VLInspectorController::VLInspectorController(InspectorHost& window, QWidget* parent)
    : QWidget(parent), window_(window) {
    setObjectName("inspectorController");
    // The inspector keeps one width, room for the panes' labels and controls.
    setMinimumWidth(kWidth);
    // Read at construction; expanding or collapsing all groups turns the member off for the
    // duration of the loop and then puts it back.
    autoClose_ = platform::UserDefaults::standard().boolForKey("AutoCloseInspectorGroups");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(2);
    headerBox_ = new TWInspectorHeaderBox(this);
    notesTab_ = new TWTabButton(tr("Notes"), headerBox_);
    displayTab_ = new TWTabButton(tr("Display"), headerBox_);
    simulationTab_ = new TWTabButton(tr("Simulation"), headerBox_);
    refinementTab_ = new TWTabButton(tr("Refinement"), headerBox_);
    notesTab_->setObjectName("notesTab");
    displayTab_->setObjectName("displayTab");
    simulationTab_->setObjectName("simulationTab");
    refinementTab_->setObjectName("refinementTab");
    for (TWTabButton* tab : allTabs()) headerBox_->addButton(tab);
    // clicked comes from a user's press or click(), not from setChecked, so the checks set in
    // selectTab do not call back into these handlers.
    connect(notesTab_, &QAbstractButton::clicked, this, [this] { notesTabClicked(); });
    connect(displayTab_, &QAbstractButton::clicked, this, [this] { displayTabClicked(); });
    connect(simulationTab_, &QAbstractButton::clicked, this, [this] { simulationTabClicked(); });
    connect(refinementTab_, &QAbstractButton::clicked, this, [this] { refinementTabClicked(); });
    layout->addWidget(headerBox_);
    containerView_ = new QStackedWidget(this);
    containerView_->setObjectName("inspectorContainer");
    layout->addWidget(containerView_, 1);

    // The panes, in the order notes, display, simulation, refinement.
    notesController_ = new VLNotesController(window, containerView_);
    displayController_ = new VLDisplayController(window, containerView_);
    simulationView_ = placeholderPage("simulationPlaceholder", containerView_);
    refinementView_ = placeholderPage("refinementPlaceholder", containerView_);
    for (QWidget* w : {static_cast<QWidget*>(notesController_), static_cast<QWidget*>(displayController_), simulationView_,
                       refinementView_})
        containerView_->addWidget(w);
    containerView_->setCurrentIndex(-1);

    // Registered without a particular sender, so groups of other windows are reported too; the
    // handler sorts them out by window.
    observations_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        kListDisclosureButtonClicked, nullptr, [this](const platform::Notification& n) {
            handleListDisclosureButtonClicked(static_cast<const TWListDisclosureButton*>(n.object));
        }));
    updateAppearanceForSubviews();
}

VLInspectorController::~VLInspectorController() = default;

QWidget* VLInspectorController::notesView() const {
    return notesController_;
}

QWidget* VLInspectorController::displayView() const {
    return displayController_;
}

// Puts a real pane in place of the current simulation page, keeping its index in the stack. The
// callback lists the pane's groups that are not hidden; without one the pane counts as having no
// groups. A null view leaves both the page and the callback as they were.
void VLInspectorController::setSimulationPane(QWidget* view, std::function<QList<TWListDisclosureButton*>()> visible) {
    if (!view) return;
    // Must be read before the swap, since removing the current page makes the stack choose another
    // one.
    const bool shown = containerView_->currentWidget() == simulationView_;
    QWidget* old = simulationView_;
    simulationView_ = view;
    // The new page goes in at the old one's index while the old one is still there to be looked
    // up; after removal its index would be -1.
    containerView_->insertWidget(containerView_->indexOf(old), view);
    containerView_->removeWidget(old);
    // removeWidget only takes the page out of the stack and does not delete it, so that is done
    // here, once control is back in the event loop.
    old->deleteLater();
    simulationButtons_ = std::move(visible);
    if (shown) containerView_->setCurrentWidget(view);
}

// Same swap as for the simulation pane. Both callbacks are replaced along with the page and may be
// empty, as the methods that call them test for that.
void VLInspectorController::setRefinementPane(QWidget* view, std::function<void()> closePanels,
                                              std::function<void()> clearParameters) {
    if (!view) return;
    const bool shown = containerView_->currentWidget() == refinementView_;
    QWidget* old = refinementView_;
    refinementView_ = view;
    containerView_->insertWidget(containerView_->indexOf(old), view);
    containerView_->removeWidget(old);
    old->deleteLater();
    closeRefinementPanels_ = std::move(closePanels);
    clearRefinementParameters_ = std::move(clearParameters);
    if (shown) containerView_->setCurrentWidget(view);
}

velmora::DocumentModel* VLInspectorController::document() const {
    return window_ ? window_->documentModel() : nullptr;
}

QList<TWTabButton*> VLInspectorController::allTabs() const {
    return {notesTab_, displayTab_, simulationTab_, refinementTab_};
}

void VLInspectorController::hideAllTabs() {
    for (TWTabButton* tab : allTabs()) tab->setVisible(false);
}

void VLInspectorController::deselectAllTabs() {
    for (TWTabButton* tab : allTabs()) tab->setChecked(false);
}

QList<QAbstractButton*> VLInspectorController::visibleTabs() const {
    QList<QAbstractButton*> result;
    for (TWTabButton* tab : allTabs())
        if (!tab->isHidden()) result.append(tab);
    return result;
}

// The notes tab is shown before it is selected, so selectTab counts a single visible tab and
// leaves it unchecked.
void VLInspectorController::showNotesInspector() {
    hideAllTabs();
    notesTab_->setVisible(true);
    notesTabClicked();
    saveShowNotesTab(true);
    resizeForContentLayout();
}

// All three tabs are made visible before the choice is applied, because selectTab checks a tab
// only when it has visible neighbours. The stored choice comes from the document's window state;
// without one, 0 is used.
void VLInspectorController::showParametersInspector() {
    hideAllTabs();
    saveShowNotesTab(false);
    displayTab_->setVisible(true);
    simulationTab_->setVisible(true);
    refinementTab_->setVisible(true);
    const auto state = document() ? document()->winState() : nullptr;
    setParametersTabChoice(state ? state->inspectorTabChoice() : 0);
    resizeForContentLayout();
}

// The header came or went: the window's content is laid out again at once, so
// the pane shown takes its new height now, not on the next turn of the loop.
void VLInspectorController::resizeForContentLayout() {
    if (window_) window_->resizeForContentLayout();
}

// Any value that is neither refinement nor simulation opens the display pane, so an unknown stored
// number still leads to a page.
void VLInspectorController::setParametersTabChoice(int choice) {
    if (choice == RefinementChoice)
        refinementTabClicked();
    else if (choice == SimulationChoice)
        simulationTabClicked();
    else
        displayTabClicked();
}

void VLInspectorController::notesTabClicked() {
    selectTab(notesTab_, notesView());
}
void VLInspectorController::displayTabClicked() {
    selectTab(displayTab_, displayView());
}
void VLInspectorController::simulationTabClicked() {
    selectTab(simulationTab_, simulationView_);
}
void VLInspectorController::refinementTabClicked() {
    selectTab(refinementTab_, refinementView_);
}

// Common end of all tab clicks. It works on hidden flags and not on what is on screen, so it gives
// the same checks before the window has been shown.
void VLInspectorController::selectTab(TWTabButton* tab, QWidget* view) {
    // Clears hidden tabs as well, which the loop below does not reach, so none keeps a check from
    // an earlier mode.
    deselectAllTabs();
    const QList<QAbstractButton*> visible = visibleTabs();
    // With one tab alone, none shows as selected.
    for (QAbstractButton* b : visible) b->setChecked(b == tab && visible.size() > 1);
    showInspectorView(view);
    const auto state = document() ? document()->winState() : nullptr;
    // The notes tab stores no choice of its own, so the last parameters tab survives a visit to
    // the notes: Simulation, then Notes, then parameters leads back to Simulation.
    if (state) {
        if (tab == displayTab_) state->setInspectorTabChoice(DisplayChoice);
        if (tab == simulationTab_) state->setInspectorTabChoice(SimulationChoice);
        if (tab == refinementTab_) state->setInspectorTabChoice(RefinementChoice);
        platform::UserDefaults::standard().set("InspectorTabChoice",
                                               platform::Value(static_cast<long long>(state->inspectorTabChoice())));
    }
    headerBox_->update();
    if (window_) window_->validateToolbar();
}

QWidget* VLInspectorController::visibleInspectorView() const {
    return containerView_->currentIndex() < 0 ? nullptr : containerView_->currentWidget();
}

// Asking for the page already shown returns early, which keeps its scroll position.
void VLInspectorController::showInspectorView(QWidget* view) {
    if (!view || visibleInspectorView() == view) return;
    // The notes pane also covers the header's place.
    headerBox_->setVisible(view != notesView());
    containerView_->setCurrentWidget(view);
    // A pane comes in scrolled to its top.
    auto* scroller = qobject_cast<QAbstractScrollArea*>(view);
    if (!scroller) scroller = view->findChild<QAbstractScrollArea*>();
    if (scroller) scroller->verticalScrollBar()->setValue(0);
}

bool VLInspectorController::isShowingNotes() const {
    return visibleInspectorView() == notesView();
}

// Compares with the widget that has the focus in the whole application, so this is false while
// another window or another control of the notes pane has it.
bool VLInspectorController::isNotesActive() const {
    const QWidget* focus = QApplication::focusWidget();
    return focus && focus == notesController_->textView();
}

void VLInspectorController::saveShowNotesTab(bool show) {
    if (const auto state = document() ? document()->winState() : nullptr) state->setShowNotes(show);
}

QList<TWListDisclosureButton*> VLInspectorController::simulationButtons() const {
    return simulationButtons_ ? simulationButtons_() : QList<TWListDisclosureButton*>();
}

// Covers display and simulation together, whichever tab is shown, so open groups can be stored and
// restored for both. Display groups come first.
QList<TWListDisclosureButton*> VLInspectorController::visibleButtons() const {
    return displayController_->visibleDisclosureButtons() + simulationButtons();
}

// No value means the shown tab has no list of groups, as with notes, refinement or a simulation
// page without its callback. An empty list means there is a list but no group in it at the moment.
std::optional<QList<TWListDisclosureButton*>> VLInspectorController::visibleButtonsInCurrentTab() const {
    QWidget* shown = visibleInspectorView();
    if (shown && shown == displayView()) return displayController_->visibleDisclosureButtons();
    if (shown && shown == simulationView_ && simulationButtons_) return simulationButtons();
    return std::nullopt;
}

std::vector<std::string> VLInspectorController::visiblePanes() const {
    std::vector<std::string> titles;
    for (TWListDisclosureButton* b : visibleButtons())
        if (b->contentVisible()) titles.push_back(b->title().toStdString());
    return titles;
}

// Sets the groups to match the list in both directions: with Grid and Title open and only "grid"
// listed, Grid stays open and Title is closed. An empty list closes every group that is not
// hidden.
void VLInspectorController::expandDisclosureGroupsWithTitles(const std::vector<std::string>& titles) {
    for (TWListDisclosureButton* b : visibleButtons()) {
        if (b->isGroupHidden()) continue;
        bool listed = false;
        for (const std::string& t : titles) listed = listed || sameTitle(b->title(), t);
        if (b->contentVisible() != listed) b->toggleContent();
    }
}

void VLInspectorController::expandAllDisclosureGroups() {
    const auto buttons = visibleButtonsInCurrentTab();
    if (!buttons) return;
    // Auto-close is held off during the loop, so the click handler, if a toggle reaches it, cannot
    // close groups that were just opened. The former value is put back, which may itself be false.
    const bool saved = autoClose_;
    autoClose_ = false;
    for (TWListDisclosureButton* b : *buttons)
        if (!b->contentVisible()) b->toggleContent();
    autoClose_ = saved;
}

void VLInspectorController::collapseAllDisclosureGroups() {
    const auto buttons = visibleButtonsInCurrentTab();
    if (!buttons) return;
    const bool saved = autoClose_;
    autoClose_ = false;
    for (TWListDisclosureButton* b : *buttons)
        if (!b->isGroupHidden() && b->contentVisible()) b->toggleContent();
    autoClose_ = saved;
}

// Works on the shown tab only; open groups of the other tab stay open. The button is matched by
// pointer and not by title.
void VLInspectorController::collapseAllDisclosureGroupsExcluding(TWListDisclosureButton* button) {
    const auto buttons = visibleButtonsInCurrentTab();
    if (!buttons) return;
    for (TWListDisclosureButton* b : *buttons)
        if (b != button && !b->isGroupHidden() && b->contentVisible()) b->toggleContent();
}

// The other groups are closed before the titles are collected, so what is stored is the final
// state. With Grid and Title open and Legend just opened, auto-close leaves Legend as the one
// display group in the list; with Shift held, all three are kept.
void VLInspectorController::handleListDisclosureButtonClicked(const TWListDisclosureButton* button) {
    // Only the groups of this window's panes.
    if (!button || !window_ || button->window() != window_->windowWidget()->window()) return;
    // Applies only when the click has opened the group; closing one leaves the others alone.
    if (autoClose_ && !shiftKeyQuery() && button->isContentVisible())
        collapseAllDisclosureGroupsExcluding(const_cast<TWListDisclosureButton*>(button));
    if (const auto state = document() ? document()->winState() : nullptr) state->setVisibleInspectorPanes(visiblePanes());
}

void VLInspectorController::handleFontChanged() {
    displayController_->handleFontChanged();
}

// Does nothing until a refinement pane has been installed with a callback for it.
void VLInspectorController::closeRefinementPanels() {
    if (closeRefinementPanels_) closeRefinementPanels_();
}

void VLInspectorController::clearRefinementParameters() {
    if (clearRefinementParameters_) clearRefinementParameters_();
}

void VLInspectorController::updateAppearanceForSubviews() {
    // The panes take the window's palette; the header and the tabs redraw in it.
    headerBox_->redrawSubviews();
    update();
}

// The update only asks for repaints and sets no palette, so it does not set off another of these
// events. The base class still gets every event.
void VLInspectorController::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ThemeChange ||
        event->type() == QEvent::ApplicationPaletteChange)
        updateAppearanceForSubviews();
    QWidget::changeEvent(event);
}
