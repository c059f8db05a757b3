#include "panes/notes/VLNotesController.h"

#include "panes/notes/NotesText.h"
#include "panes/notes/VLNotesView.h"
#include "platform/NotificationCenter.h"
#include "window/VLDocument.h"
#include "window/VLWindowController.h"

#include <QVBoxLayout>

VLNotesController::VLNotesController(VLWindowController& window, QWidget* parent) : QWidget(parent), window_(&window) {
    setObjectName("notesPane");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    textView_ = new VLNotesView(this);
    layout->addWidget(textView_);
    reloadNotes();
    observations_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        kNotesChanged, static_cast<const VLNotesView*>(textView_), [this](const platform::Notification&) { handleNotesChanged(); }));
    if (VLDocument* d = window.doc()) {
        observations_.push_back(d->addPropertyObserver({"notes"}, this, [this](const platform::PropertyChange& change) {
            if (!change.prior && !writing_) reloadNotes();
        }));
    }
}

VLNotesController::~VLNotesController() = default;

void VLNotesController::reloadNotes() {
    VLDocument* d = window_ ? window_->doc() : nullptr;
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
    if (VLDocument* d = window_->doc()) {
        writing_ = true;
        platform::AttributedString text = velmora::attributedStringFromTextDocument(*textView_->document());
        if (text.empty())
            d->setNotes(std::nullopt);
        else
            d->setNotes(std::move(text));
        writing_ = false;
    }
    window_->documentEdited(velmora::Change::Notes);
}
