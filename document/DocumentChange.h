// The one road of a change to a document's views. A command applies its
// edit and recomputes what depends on it, then declares it here: the editor
// marks the document edited, notes an undo level and publishes one change
// record naming what changed. Recomputations and restores publish without
// counting as edits. Every view of the window (graph, panes, reflexions
// table, toolbar) listens to the same record and shows the document again,
// so none of them can keep a value the document no longer has.
//
// Changes made while a command runs (`Command`, nestable) are merged and
// published once when the outermost command ends. Publishing with nobody
// listening costs a branch. Main thread only.
#pragma once

#include "platform/Observation.h"
#include "platform/ObserverRegistry.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace velmora {

// What a change touched; a record may name several.
namespace Change {
enum : std::uint32_t {
    Patterns = 1u << 0,    // a pattern's data, style or profile
    List = 1u << 1,        // the pattern tree: added, removed, moved, grouped
    Settings = 1u << 2,    // the plot and instrument settings
    Crystal = 1u << 3,     // a crystal's cell, sites or occupants
    Reflexions = 1u << 4,  // positions, widths or intensities of reflexions
    Notes = 1u << 5,       // the document's notes
    WindowState = 1u << 6, // the window's layout (never an edit)
    Selection = 1u << 7,   // which patterns are selected
    Restored = 1u << 8,    // the document was replaced whole (undo, redo, revert)
    Graph = 1u << 9,       // cursor, ruler, loupe and other state drawn in the graph
    Axis = 1u << 10,       // the x axis or the instrument model: positions in other units
    Scrolled = 1u << 11,   // the x range moved by a scroll or a zoom (the overview scroller shows)
};
// Everything a restore may have replaced.
inline constexpr std::uint32_t kDocument =
    Patterns | List | Settings | Crystal | Reflexions | Notes | Selection | Graph;
} // namespace Change

struct DocumentChange {
    std::uint32_t what = 0;
    // The pattern, crystal or site changed; null for the document or for several.
    const void* subject = nullptr;
    // The change is an edit of the user (it was noted for undo).
    bool edit = false;

    bool touches(std::uint32_t bits) const { return (what & bits) != 0; }
};

class DocumentEditor {
public:
    struct Host {
        // Marks the document edited and notes an undo level (debounced by the
        // undo); it is given the record of the edit.
        std::function<void(const DocumentChange&)> noteEdit;
    };

    explicit DocumentEditor(Host host = {});
    DocumentEditor(const DocumentEditor&) = delete;
    DocumentEditor& operator=(const DocumentEditor&) = delete;

    void setHost(Host host) { host_ = std::move(host); }

    // An edit the user made, already applied and recomputed.
    void edited(std::uint32_t what, const void* subject = nullptr);
    // A change that is no edit of its own: a recomputation inside an edit,
    // the window's layout, a restore of the document.
    void changed(std::uint32_t what, const void* subject = nullptr);

    // The changes made while it lives are published as one record when the
    // outermost command ends; its edits are noted once.
    class Command {
    public:
        explicit Command(DocumentEditor& editor);
        ~Command();
        Command(const Command&) = delete;
        Command& operator=(const Command&) = delete;

    private:
        DocumentEditor& editor_;
    };
    bool isPerforming() const { return depth_ > 0; }

    using Listener = std::function<void(const DocumentChange&)>;
    platform::Observation subscribe(Listener listener);
    std::size_t listenerCount() const;
    // Records published so far (a measure for tests and benchmarks).
    std::uint64_t publishedCount() const { return published_; }

private:
    void add(std::uint32_t what, const void* subject, bool edit);
    void flush();

    struct Entry {
        std::size_t id = 0;
        std::shared_ptr<Listener> listener;
    };
    Host host_;
    std::shared_ptr<platform::ObserverRegistry<Entry>> listeners_;
    DocumentChange pending_;
    bool hasPending_ = false;
    bool publishing_ = false;
    int depth_ = 0;
    std::uint64_t published_ = 0;
};

} // namespace velmora
