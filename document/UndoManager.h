// The undo and redo stacks of one window. An action is a function run with
// the manager; while it runs as an undo, what it registers becomes a redo,
// and while it runs as a redo, an undo. A registration outside both is a new
// undo and forgets every redo. An action that answers false did not happen:
// it goes back onto the stack it came from, so the history stays as it was.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace velmora {

class UndoManager {
public:
    using Action = std::function<bool()>;

    // `tag` names what the action restores (the snapshot it reads).
    void registerUndo(std::string tag, Action action);

    bool canUndo() const { return !undoStack_.empty(); }
    bool canRedo() const { return !redoStack_.empty(); }
    bool isUndoing() const { return state_ == State::Undoing; }
    bool isRedoing() const { return state_ == State::Redoing; }
    // Runs the latest undo (redo); false when there is none or it failed.
    bool undo();
    bool redo();
    // Forgets the actions whose tag is the given one.
    void removeActionsWithTag(const std::string& tag);
    void removeAllActions();

    std::size_t undoCount() const { return undoStack_.size(); }
    std::size_t redoCount() const { return redoStack_.size(); }
    // Tags from the oldest to the latest.
    std::vector<std::string> undoTags() const;
    std::vector<std::string> redoTags() const;

private:
    struct Entry {
        std::string tag;
        Action action;
    };
    enum class State { Idle, Undoing, Redoing };
    bool run(std::vector<Entry>& from, State state);

    std::vector<Entry> undoStack_, redoStack_;
    State state_ = State::Idle;
};

} // namespace velmora
