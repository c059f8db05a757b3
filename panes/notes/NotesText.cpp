#include "panes/notes/NotesText.h"

#include "widgets/QtConversions.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace velmora {

namespace {

platform::TextAttributes attributesOf(const QTextCharFormat& format) {
    platform::TextAttributes a;
    const QFont font = format.font();
    const QStringList families = format.fontFamilies().toStringList();
    const QString family = families.isEmpty() ? font.family() : families.front();
    // The application's own font stands for "the system font".
    if (!family.isEmpty() && family != QApplication::font().family()) a.fontName = toStdString(family);
    if (font.pointSizeF() > 0) a.fontSize = font.pointSizeF();
    a.bold = font.weight() >= QFont::DemiBold;
    a.italic = font.italic();
    a.underline = font.underline();
    a.overbar = font.overline();
    if (format.foreground().style() != Qt::NoBrush) a.color = fromQColor(format.foreground().color());
    switch (format.verticalAlignment()) {
    case QTextCharFormat::AlignSuperScript: a.superscript = 1; break;
    case QTextCharFormat::AlignSubScript: a.superscript = -1; break;
    default: break;
    }
    return a;
}

} // namespace

platform::AttributedString attributedStringFromTextDocument(const QTextDocument& document) {
    platform::AttributedString text;
    bool first = true;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (!first) {
            // The paragraph break takes the attributes of what comes before it.
            const platform::TextAttributes before = text.empty() ? attributesOf(block.charFormat())
                                                                 : text.attributesAt(text.length() - 1);
            text.append("\n", before);
        }
        first = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            QString piece = fragment.text();
            // Line separators inside a paragraph are kept as newlines.
            piece.replace(QChar::LineSeparator, QLatin1Char('\n'));
            text.append(toStdString(piece), attributesOf(fragment.charFormat()));
        }
    }
    return text;
}

void setTextDocumentContent(QTextDocument& document, const platform::AttributedString& text) {
    document.clear();
    QTextCursor cursor(&document);
    insertAttributedString(cursor, text);
}

bool isPurgedNotesMenuItem(const QString& title, const QString& actionName) {
    if (actionName == QLatin1String("orderFrontCharacterPalette:") || actionName == QLatin1String("startDictation:"))
        return true;
    return title.contains(QLatin1String("Search With Google")) || title.contains(QLatin1String("Look Up")) ||
           title == QLatin1String("AutoFill") || title.contains(QLatin1String("Translate"));
}

void purgeContextualMenu(QMenu& menu) {
    const QList<QAction*> actions = menu.actions();
    for (QAction* action : actions) {
        if (action->isSeparator()) continue;
        if (isPurgedNotesMenuItem(action->text(), action->objectName())) {
            menu.removeAction(action);
            if (action->parent() == &menu) action->deleteLater();
        }
    }
}

} // namespace velmora
