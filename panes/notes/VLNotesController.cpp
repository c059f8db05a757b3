#include "panes/notes/VLNotesController.h"

#include "panes/PaneHost.h"
#include "panes/notes/NotesText.h"
#include "panes/notes/VLNotesView.h"
#include "pattern/DocumentModel.h"

#include <QVBoxLayout>

VLNotesController::VLNotesController(PaneHost& window, QWidget* parent) : QWidget(parent), window_(window) {
    setObjectName("notesPane");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    textView_ = new VLNotesView(this);
    layout->addWidget(textView_);
    reloadNotes();
    textView_->setChangedHandler([this] { handleNotesChanged(); });
    // Notes from elsewhere (Undo, Revert, another document's state) show here.
    observations_.push_back(window.editor().subscribe([this](const velmora::DocumentChange& change) {
        if (change.touches(velmora::Change::Notes | velmora::Change::Restored) && !writing_) reloadNotes();
    }));
}

VLNotesController::~VLNotesController() = default;

void VLNotesController::reloadNotes() {
    velmora::DocumentModel* d = window_ ? window_->documentModel() : nullptr;
    const auto notes = d ? d->notes() : std::nullopt;
    textView_->loadWithoutNotice([&] {
        if (notes && !notes->empty())
            velmora::setTextDocumentContent(*textView_->document(), *notes);
        else
            textView_->clear();
    });
}

void VLNotesController::handleNotesChanged() {
    if (!window_) return;
    // The pane's own edit is not read back into it.
    writing_ = true;
    if (velmora::DocumentModel* d = window_->documentModel()) {
        platform::AttributedString text = velmora::attributedStringFromTextDocument(*textView_->document());
        if (text.empty())
            d->setNotes(std::nullopt);
        else
            d->setNotes(std::move(text));
    }
    window_->documentEdited(velmora::Change::Notes);
    writing_ = false;
}
