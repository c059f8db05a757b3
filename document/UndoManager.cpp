#include "document/UndoManager.h"

#include <algorithm>
#include <utility>

namespace velmora {

void UndoManager::registerUndo(std::string tag, Action action) {
    Entry entry{std::move(tag), std::move(action)};
    switch (state_) {
    case State::Undoing:
        redoStack_.push_back(std::move(entry));
        break;
    case State::Redoing:
        undoStack_.push_back(std::move(entry));
        break;
    case State::Idle:
        undoStack_.push_back(std::move(entry));
        redoStack_.clear();
        break;
    }
}

bool UndoManager::run(std::vector<Entry>& from, State state) {
    if (from.empty() || state_ != State::Idle) return false;
    Entry entry = std::move(from.back());
    from.pop_back();
    state_ = state;
    bool done = false;
    try {
        done = entry.action && entry.action();
    } catch (...) {
        state_ = State::Idle;
        from.push_back(std::move(entry));
        throw;
    }
    state_ = State::Idle;
    if (!done) from.push_back(std::move(entry));
    return done;
}

bool UndoManager::undo() {
    return run(undoStack_, State::Undoing);
}

bool UndoManager::redo() {
    return run(redoStack_, State::Redoing);
}

void UndoManager::removeActionsWithTag(const std::string& tag) {
    auto drop = [&](std::vector<Entry>& stack) {
        stack.erase(std::remove_if(stack.begin(), stack.end(), [&](const Entry& e) { return e.tag == tag; }),
                    stack.end());
    };
    drop(undoStack_);
    drop(redoStack_);
}

void UndoManager::removeAllActions() {
    undoStack_.clear();
    redoStack_.clear();
}

std::vector<std::string> UndoManager::undoTags() const {
    std::vector<std::string> tags;
    for (const Entry& e : undoStack_) tags.push_back(e.tag);
    return tags;
}

std::vector<std::string> UndoManager::redoTags() const {
    std::vector<std::string> tags;
    for (const Entry& e : redoStack_) tags.push_back(e.tag);
    return tags;
}

} // namespace velmora
