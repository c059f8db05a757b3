#include "document/DocumentChange.h"

#include <vector>

namespace velmora {

DocumentEditor::DocumentEditor(Host host)
    : host_(std::move(host)), listeners_(std::make_shared<platform::ObserverRegistry<Entry>>()) {}

void DocumentEditor::edited(std::uint32_t what, const void* subject) {
    add(what, subject, true);
}

void DocumentEditor::changed(std::uint32_t what, const void* subject) {
    add(what, subject, false);
}

void DocumentEditor::add(std::uint32_t what, const void* subject, bool edit) {
    if (hasPending_) {
        if (pending_.subject != subject) pending_.subject = nullptr;
        pending_.what |= what;
        pending_.edit = pending_.edit || edit;
    } else {
        pending_ = {what, subject, edit};
        hasPending_ = true;
    }
    if (depth_ == 0) flush();
}

DocumentEditor::Command::Command(DocumentEditor& editor) : editor_(editor) {
    ++editor_.depth_;
}

DocumentEditor::Command::~Command() {
    if (--editor_.depth_ == 0) editor_.flush();
}

void DocumentEditor::flush() {
    // A listener that edits in turn has its record published after this one.
    if (publishing_) return;
    publishing_ = true;
    while (hasPending_) {
        const DocumentChange change = pending_;
        hasPending_ = false;
        if (change.edit && host_.noteEdit) host_.noteEdit(change);
        ++published_;
        std::vector<Entry> listeners;
        {
            std::lock_guard<std::mutex> lock(listeners_->mutex);
            if (listeners_->entries.empty()) continue;
            listeners = listeners_->entries;
        }
        // A listener ended by an earlier one (its pane closed) is not called.
        for (const Entry& e : listeners)
            if (listeners.size() == 1 || listeners_->contains(e.id)) (*e.listener)(change);
    }
    publishing_ = false;
}

platform::Observation DocumentEditor::subscribe(Listener listener) {
    Entry e;
    e.listener = std::make_shared<Listener>(std::move(listener));
    return platform::ObserverRegistry<Entry>::add(listeners_, std::move(e));
}

std::size_t DocumentEditor::listenerCount() const {
    std::lock_guard<std::mutex> lock(listeners_->mutex);
    return listeners_->entries.size();
}

} // namespace velmora
