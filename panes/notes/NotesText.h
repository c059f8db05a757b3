// The notes between a Qt text document and the document's attributed text:
// font, size, bold, italic, underline, overline, colour and super- or
// subscript for each run, one newline between paragraphs.
#pragma once

#include "platform/AttributedString.h"

#include <QString>

class QMenu;
class QTextDocument;

namespace velmora {

// The runs of the text document; a run without a colour of its own has none.
platform::AttributedString attributedStringFromTextDocument(const QTextDocument& document);
// Replaces the text document's content by the runs.
void setTextDocumentContent(QTextDocument& document, const platform::AttributedString& text);

// Context-menu entries that have no place in a notes field: the character
// palette, dictation, web search, look-up, autofill and translation.
bool isPurgedNotesMenuItem(const QString& title, const QString& actionName);
// Removes those entries from the menu (not from its submenus).
void purgeContextualMenu(QMenu& menu);

} // namespace velmora
