// The notes pane of the inspector: one rich-text view over the document's
// notes. Every edit goes into the document's notes (kept with the file as
// RTF), marks the window edited and asks for an undo level; notes replaced
// from outside (revert, undo) are shown again.
#pragma once

#include "platform/Observation.h"
#include "widgets/HostPointer.h"

#include <QWidget>

#include <vector>

class VLNotesView;
class PaneHost;

class VLNotesController : public QWidget {
public:
    explicit VLNotesController(PaneHost& window, QWidget* parent = nullptr);
    ~VLNotesController() override;

    VLNotesView* textView() const { return textView_; }
    // The document's notes into the view.
    void reloadNotes();

private:
    void handleNotesChanged();

    HostPointer<PaneHost> window_;
    VLNotesView* textView_ = nullptr;
    bool writing_ = false;
    std::vector<platform::Observation> observations_;
};
