#include "panes/notes/VLNotesView.h"

#include "panes/notes/NotesText.h"

#include <QContextMenuEvent>
#include <QMenu>

#include <memory>

VLNotesView::VLNotesView(QWidget* parent) : QTextEdit(parent) {
    setObjectName("notesView");
    setAcceptRichText(true);
    setFrameShape(QFrame::NoFrame);
    // The text sits 12 points in from the sides and 8 from the top and bottom.
    document()->setDocumentMargin(8);
    setViewportMargins(4, 0, 4, 0);
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (!loading_) didChangeText();
    });
}

void VLNotesView::didChangeText() {
    if (changed_) changed_();
}

void VLNotesView::contextMenuEvent(QContextMenuEvent* event) {
    std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    velmora::purgeContextualMenu(*menu);
    menu->exec(event->globalPos());
}
