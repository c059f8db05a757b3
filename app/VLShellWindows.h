// The application's own windows besides the log: preferences, about and
// tips, each made on first use and kept while the application runs, the tips'
// showcase document, and the update check. The application delegate owns one.
#pragma once

#include "app/VLUpdateCheck.h"

#include <functional>
#include <memory>

class QObject;
class TWCoachingCardsController;
class VLAboutController;
class VLDocument;
class VLPreferencesController;
class VLWindowController;

class VLShellWindows {
public:
    VLShellWindows();
    ~VLShellWindows();
    VLShellWindows(const VLShellWindows&) = delete;
    VLShellWindows& operator=(const VLShellWindows&) = delete;

    VLUpdateCheck& updateCheck() { return updateCheck_; }

    // Made on first use, then shown and brought to the front.
    void showPreferencesPanel();
    void showAboutWindow();
    VLPreferencesController* preferencesController() const { return preferences_.get(); }
    VLAboutController* aboutController() const { return about_.get(); }

    // ---- tips ----------------------------------------------------------------------------------------
    // Shows the tips on their first card (made with the application's cards on first use).
    void showCoachingCardsWindow();
    TWCoachingCardsController* coachingController() const { return coaching_.get(); }
    // The showcase: a blank document with its side panes closed (made once
    // and kept until the tips close); then, 1 s later, one pane slides in.
    VLWindowController* openNewDocumentWithoutSidebars();
    void animateNewDocumentWithSidebar();
    void animateNewDocumentWithInspector();
    void animateNewDocumentWithOutput();
    // The tool strip hides at once and comes back.
    void animateNewDocumentWithToolstrip();
    // The showcase window, or null.
    VLWindowController* showcaseWindowController() const;
    // The tips close: the showcase document closes as any document does
    // (with the question about unsaved changes) and is forgotten.
    void respondToCoachingCardsWindowWillClose();
    // Milliseconds before a showcase's pane slides in (1000; tests shorten it).
    int showcaseDelayMilliseconds = 1000;

private:
    void loadCoachingController();
    // Shows the showcase (after `before`, when given), and `show` on it after the delay.
    void showcaseAfterDelay(std::function<void(VLWindowController&)> show,
                            const std::function<void(VLWindowController&)>& before = nullptr);

    VLUpdateCheck updateCheck_;
    std::unique_ptr<VLPreferencesController> preferences_;
    std::unique_ptr<VLAboutController> about_;
    std::unique_ptr<TWCoachingCardsController> coaching_;
    std::weak_ptr<VLDocument> showcase_;
    // Context of the showcases' timers: they end with this object.
    std::unique_ptr<QObject> timers_;
};
