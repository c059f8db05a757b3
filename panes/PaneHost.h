// What every pane of a document window asks of the window around it: the
// change road (each edit declared once, `documentEdited`), the document's
// model and settings, the selection, a redraw, and the window's command
// dispatcher. The window implements it; a pane's own needs beyond these are
// declared beside the pane (SimulationHost, PatternListHost, ...), so no pane
// sees the window's class.
#pragma once

#include "document/DocumentChange.h"
#include "pattern/VLPattern.h"
#include "platform/PropertyObserver.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QWidget;
class VLPlotSpecs;
namespace velmora {
class DocumentModel;
}

class PaneHost {
public:
    virtual ~PaneHost() = default;

    // ---- the change road ---------------------------------------------------------------------------
    virtual velmora::DocumentEditor& editor() = 0;
    // An edit made and recomputed: marked edited, noted for undo, shown by every view.
    virtual void documentEdited(std::uint32_t what, const void* subject = nullptr) = 0;
    // A recomputation that is no edit of its own.
    virtual void documentChanged(std::uint32_t what, const void* subject = nullptr) = 0;

    // ---- the document ------------------------------------------------------------------------------
    // The notes, window state, settings and pattern tree; none once the window let go of its document.
    virtual velmora::DocumentModel* documentModel() const = 0;
    virtual std::shared_ptr<VLPlotSpecs> plotSpecs() const = 0;

    // ---- the selection -----------------------------------------------------------------------------
    // Observes the window's selection keys ("selectedPattern", "selectedCrystalPattern", ...).
    [[nodiscard]] virtual platform::Observation
    observeSelection(std::vector<std::string> keys, const void* context,
                     platform::PropertyObservable::Handler handler) = 0;
    virtual VLPattern::PatternList selectedPatterns() const = 0;
    virtual VLPattern::Ptr selectedCrystalPattern() const = 0;
    virtual VLPattern::Ptr selectedObservedPattern() const = 0;
    virtual VLPattern::Ptr selectedMixturePattern() const = 0;

    // ---- the graph and the commands --------------------------------------------------------------
    // Any thread.
    virtual void requestReplot() = 0;
    virtual void moveCursorToDSpacing(double d, bool scroll) = 0;
    // A row of the window's command table (document/WindowCommands.h) by its action, as its menu item runs
    // it.
    virtual bool performCommand(const std::string& action) = 0;
    // The document window as a widget: the pane's sheets and panels attach to it.
    virtual QWidget* windowWidget() = 0;
};
