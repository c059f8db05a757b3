// What the diffraction graph asks of the document window it sits in: the
// document's plot settings and pattern queries, the edits and notifications
// it reports, the range changes it asks for, the selection, the peak tip's
// balloon, imports of dropped patterns and files, and the window's command
// items for its context menu (performed through the window's one
// dispatcher). The document window implements it; a graph without a host
// (a miniature, a figure) draws what it is given and asks nothing.
#pragma once

#include "document/DocumentChange.h"
#include "pattern/VLPattern.h"
#include "platform/Color.h"
#include "platform/Geometry.h"

#include <QPoint>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QMenu;
class VLPlotSpecs;
class VLReflexion;
namespace platform {
class AttributedString;
}

class GraphHost {
public:
    virtual ~GraphHost() = default;

    // ---- the document -----------------------------------------------------------------------------
    // Null while the window has no document.
    virtual std::shared_ptr<VLPlotSpecs> plotSpecs() const = 0;
    // The window's change record (the loupe follows it).
    virtual velmora::DocumentEditor& editor() = 0;
    virtual VLPattern::PatternList selectedPatterns() const = 0;
    virtual VLPattern::PatternList mixturePatterns() const = 0;
    // An edit made and recomputed (velmora::Change bits): marked, undoable, shown by every view.
    virtual void documentEdited(std::uint32_t what, const void* subject = nullptr) = 0;
    // "DocumentScrolled" for the document.
    virtual void postScreenToolChangedNotification() = 0;

    // ---- range (data units) --------------------------------------------------------------------------
    virtual void setPlotRange(double xMin, double xMax, double yMin, double yMax) = 0;
    // Moves the x range by the amount, kept inside the scroll range.
    virtual void scrollXAmount(double amount) = 0;
    // Narrows (factor above 1) or widens the x range about the relative centre (0 left, 1 right).
    virtual void expandXWithFactor(double factor, double centre, bool autoScaleY) = 0;
    // Divides the top of the y range by the factor.
    virtual void expandYWithFactor(double factor) = 0;
    virtual void requestRulerUpdate() = 0;
    // The user moved, showed or hid the graph's cursor or its ruler: the
    // window takes them into the plot settings as an edit.
    virtual void graphCursorChanged() = 0;
    virtual void graphRulerChanged() = 0;

    // ---- selection and reflexions ---------------------------------------------------------------------
    // The pattern list shows the patterns' selected flags.
    virtual void updatePatternSelection() = 0;
    // Announces the selection when it changed, then replots.
    virtual void patternSelectionChanged() = 0;
    // The list pane shown and the cursor at the reflexion's d-spacing.
    virtual void highlightReflexion(const VLReflexion* reflexion) = 0;
    // The plot title's sheet, the title shown (an edit of the graph when it was hidden).
    virtual void editPlotTitle() = 0;

    // ---- the peak tip's balloon over the window ---------------------------------------------------
    // Pointing at a point of the graph (view points, y upward); the balloon
    // stays below the ceiling (same units) when there is one, else the
    // window's content is its room.
    virtual void drawPeakTipAtPoint(platform::Point viewPoint, const platform::AttributedString& title,
                                    const std::string& description, const platform::Color& color,
                                    std::optional<double> ceiling = std::nullopt) = 0;
    virtual void hidePeakTipAfterDelay() = 0;

    // ---- the window ----------------------------------------------------------------------------------
    // A mouse move over the graph without buttons, in the window's coordinates;
    // true when a sliding pane's overlay took it.
    virtual bool handleSlidingSidebarsMouseMoved(QPoint windowPoint) = 0;
    // Patterns dropped from another window: the pattern list's import where a
    // new pattern goes (titles made unique, one edit of the list).
    virtual void importPatterns(const VLPattern::PatternList& patterns) = 0;
    // Dropped files and folders: the pattern list's import at the end of the list.
    virtual void importFiles(const std::vector<std::string>& paths) = 0;
    // An item of the window's command table (the row of that tag) for a
    // context menu, validated now and performed through the window's
    // dispatcher; null for an action not in the table.
    virtual QAction* addCommandItem(QMenu& menu, std::string_view action, int tag, const QString& title) = 0;
};
