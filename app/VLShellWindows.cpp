#include "app/VLShellWindows.h"

#include "app/VLAppDelegate.h"
#include "app/VLPreferencesWindow.h"
#include "app/VLTipsWindow.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowCommands.h"
#include "window/VLWindowController.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace {

void bringToFront(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

// The cards, in order: text in tagged markup and the action button's title.
struct Card {
    const char* text;
    const char* button;
};
const Card kCards[] = {
    {"This program includes a fully-comprehensive <b>User's Guide</b>, available from the \"Help\" menu, and "
     "featuring:-\n\n\u2022 Deluxe two-page layout.\n\u2022 Numerous figures, in colour.\n\u2022 Searchable "
     "PDF.\n\u2022 Hyperlinked Table of Contents and Index.",
     "Open User's Guide"},
    {"Use the <b>Update Guide</b> on the \"Help\" menu to review major new functionality in this "
     "program.\n\n\u2022 "
     "What's new in Velmora 7.\n\u2022 Screenshots of key features.\n\u2022 Differences from earlier "
     "versions of the "
     "program.",
     "Open What's New"},
    {"A self-guided <b>Tutorial</b> is also available on the \"Help\" menu and is highly-recommended for new "
     "users:-\n\n\u2022 Quick-start guide.\n\u2022 Introduces key functionality and workflows.\n\u2022 Learn "
     "how to "
     "characterize observed data.",
     "Open Tutorial"},
    {"Use the <b>Gallery</b> window to browse:-\n\n\u2022 Recently-opened files.\n\u2022 Example "
     "experiments.\n\u2022 Tutorial videos.\n\u2022 Documentation.\n\u2022 Support options.",
     "Show Gallery"},
    {"Use your document's <b>Sidebar</b> to work with multiple patterns in the same window.\n\n\u2022 Click "
     "a "
     "checkbox to show or hide a pattern.\n\u2022 Select a pattern to edit its properties.\n\u2022 Shift- or "
     "control-click for multiple selection.",
     "Show Sidebar"},
    {"Use your document's <b>Inspector</b> to:-\n\n\u2022 Add notes about your diffraction "
     "experiment.\n\u2022 Edit "
     "the properties of selected patterns.\n\u2022 Change simulation parameters.\n\u2022 Control a Rietveld "
     "structure refinement.",
     "Show Inspector"},
    {"Use your document's <b>Reflexions</b> pane to browse:-\n\n\u2022 Simulated reflexion data.\n\u2022 "
     "Most-intense observed peaks.\n\u2022 Phase ID results.",
     "Show Reflexions"},
    {"The Toolbar is customizable and includes an optional <b>Toolstrip</b> which lets you:-\n\n\u2022 Select a "
     "tool for manipulating or measuring.\n\u2022 Show or hide diffraction overlays.\n\u2022 Add a title or legend.",
     "Show Toolstrip"},
};

} // namespace

VLShellWindows::VLShellWindows() : timers_(std::make_unique<QObject>()) {}

VLShellWindows::~VLShellWindows() {
    if (coaching_) coaching_->willClose = nullptr;
}

void VLShellWindows::showPreferencesPanel() {
    if (!preferences_) preferences_ = std::make_unique<VLPreferencesController>();
    bringToFront(preferences_.get());
}

void VLShellWindows::showAboutWindow() {
    if (!about_) about_ = std::make_unique<VLAboutController>();
    bringToFront(about_.get());
}

// ---- tips
// ------------------------------------------------------------------------------------------------------

void VLShellWindows::loadCoachingController() {
    coaching_ = std::make_unique<TWCoachingCardsController>();
    // The first four cards send an application command, as the menus do.
    auto command = [](const char* action) {
        return [action] {
            if (VLAppDelegate* app = VLAppDelegate::shared()) app->performApplicationCommand(action);
        };
    };
    const std::function<void()> actions[] = {
        command("showUsersGuide:"),
        command("showWhatsNew:"),
        command("showSelfGuidedTutorials:"),
        command("showGalleryWindow:"),
        [this] { animateNewDocumentWithSidebar(); },
        [this] { animateNewDocumentWithInspector(); },
        [this] { animateNewDocumentWithOutput(); },
        [this] { animateNewDocumentWithToolstrip(); },
    };
    for (std::size_t i = 0; i < std::size(kCards); ++i)
        coaching_->addCoachingCard(kCards[i].text, kCards[i].button, actions[i]);
    coaching_->willClose = [this] { respondToCoachingCardsWindowWillClose(); };
}

void VLShellWindows::showCoachingCardsWindow() {
    if (!coaching_) loadCoachingController();
    coaching_->showFirstCard();
    bringToFront(coaching_.get());
}

VLWindowController* VLShellWindows::showcaseWindowController() const {
    const std::shared_ptr<VLDocument> document = showcase_.lock();
    return document ? document->windowController() : nullptr;
}

VLWindowController* VLShellWindows::openNewDocumentWithoutSidebars() {
    VLWindowController* window = showcaseWindowController();
    if (window) {
        bringToFront(window);
    } else {
        const std::shared_ptr<VLDocument> document = VLDocumentController::shared().newDocument();
        showcase_ = document;
        window = showcaseWindowController();
    }
    if (!window) return nullptr;
    window->showInspector(false, false);
    window->showReflexionsList(false, false);
    window->showSidebar(false, false);
    return window;
}

void VLShellWindows::showcaseAfterDelay(std::function<void(VLWindowController&)> show,
                                        const std::function<void(VLWindowController&)>& before) {
    VLWindowController* window = openNewDocumentWithoutSidebars();
    if (window && before) before(*window);
    const std::weak_ptr<VLDocument> showcase = showcase_;
    QTimer::singleShot(showcaseDelayMilliseconds, timers_.get(), [showcase, show = std::move(show)] {
        // The showcase may have closed meanwhile.
        if (const std::shared_ptr<VLDocument> document = showcase.lock())
            if (VLWindowController* shown = document->windowController()) show(*shown);
    });
}

void VLShellWindows::animateNewDocumentWithSidebar() {
    showcaseAfterDelay([](VLWindowController& w) { w.showSidebar(true, true); });
}

void VLShellWindows::animateNewDocumentWithInspector() {
    showcaseAfterDelay([](VLWindowController& w) { w.showInspector(true, true); });
}

void VLShellWindows::animateNewDocumentWithOutput() {
    showcaseAfterDelay([](VLWindowController& w) { w.showReflexionsList(true, true); });
}

void VLShellWindows::animateNewDocumentWithToolstrip() {
    showcaseAfterDelay([](VLWindowController& w) { w.showToolstrip(true); },
                       [](VLWindowController& w) { w.showToolstrip(false); });
}

void VLShellWindows::respondToCoachingCardsWindowWillClose() {
    VLWindowController* window = showcaseWindowController();
    showcase_.reset();
    // Closed as the user would close it: an edited showcase asks whether to save.
    if (window) window->close();
}
