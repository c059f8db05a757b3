// The application object. It binds the main queue to Qt's event loop, keeps
// the order in which windows came to the front, and routes pinches and key
// presses to a showing loupe before the views under it see them.
#pragma once

#include "views/loupe/VLLoupe.h"

#include <QApplication>
#include <QPointer>

#include <vector>

class VLApplication : public QApplication, public LoupeRegistry {
public:
    // Makes the calling thread the main thread and runs the main queue from
    // the event loop; numbers are read and written in the "C" locale.
    VLApplication(int& argc, char** argv);
    ~VLApplication() override;

    static VLApplication* shared();

    // Termination, interrupt and hang-up signals quit as Quit does (with its
    // questions), so that the process ends as after Quit and clears up its
    // temporary folder.
    void quitOnTerminationSignals();

    // The event dispatch: a pinch over the lens of the front-most showing
    // loupe magnifies that loupe and goes no further; a key press goes first
    // to the front-most showing loupe, which may take it.
    bool notify(QObject* receiver, QEvent* event) override;

    // The visible top-level windows, front-most (most recently active) first.
    std::vector<QWidget*> orderedWindows() const;

    // Loupes register while they exist.
    void addLoupe(VLLoupe* loupe) override;
    void removeLoupe(VLLoupe* loupe) override;

private:
    std::vector<VLLoupe*> loupesFrontToBack() const;

    std::vector<QPointer<QWidget>> activationOrder_;
    std::vector<VLLoupe*> loupes_;
};
