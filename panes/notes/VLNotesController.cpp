#include "panes/notes/VLNotesController.h"

#include "panes/PaneHost.h"
#include "panes/notes/NotesText.h"
#include "panes/notes/VLNotesView.h"
#include "pattern/DocumentModel.h"
#include "platform/NotificationCenter.h"

#include <QVBoxLayout>

VLNotesController::VLNotesController(PaneHost& window, QWidget* parent) : QWidget(parent), window_(window) {
    setObjectName("notesPane");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    textView_ = new VLNotesView(this);
    layout->addWidget(textView_);
    reloadNotes();
    observations_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        kNotesChanged, static_cast<const VLNotesView*>(textView_), [this](const platform::Notification&) { handleNotesChanged(); }));
    if (velmora::DocumentModel* d = window.documentModel()) {
        observations_.push_back(d->addPropertyObserver({"notes"}, this, [this](const platform::PropertyChange& change) {
            if (!change.prior && !writing_) reloadNotes();
        }));
    }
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
    if (velmora::DocumentModel* d = window_->documentModel()) {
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
