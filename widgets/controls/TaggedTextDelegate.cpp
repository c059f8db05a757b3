/*
 * Shows tagged markup as formatted text in item views and labels. `setTaggedText` stores an item's
 * bare text for display and the raw markup under `kTaggedTextRole`; painting and sizing then lay
 * that markup out in a temporary `QTextDocument`. `layOutTaggedText` is the shared step, and its
 * false result sends callers to plain handling. The document is rebuilt for each paint and size
 * request, so nothing is cached between them.
 */
#include "widgets/controls/TaggedTextDelegate.h"

#include "crystal/FormattedError.h"
#include "widgets/QtConversions.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTableWidgetItem>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

bool TaggedTextDelegate::layOutTaggedText(QTextDocument& document, const QString& tagged,
                                          const QFont& qfont) {
    if (tagged.isEmpty()) return false;
    const std::string markup = velmora::toStdString(tagged);
    platform::TextAttributes font;
    // A font set in pixels reports a point size of -1, so the default of the attributes is kept
    // then.
    if (qfont.pointSizeF() > 0.0) font.fontSize = qfont.pointSizeF();
    const auto text = FormattedError::mutableAttributedStringFromTagContent(markup, font, std::nullopt);
    // No tag taken out: nothing to render.
    if (!text || text->string() == markup) return false;
    // The document sets scripts smaller itself: they keep the base size here.
    platform::AttributedString shown;
    for (const platform::AttributedString::Run& run : text->runs()) {
        platform::TextAttributes a = run.attributes;
        if (a.superscript != 0) a.fontSize = font.fontSize;
        // A run's start and length count bytes of the UTF-8 string, so the text is cut there
        // before any conversion to `QString`.
        shown.append(std::string_view(text->string()).substr(run.start, run.length), a);
    }
    // Without the default margin the document's size is that of the text, which centring and the
    // size hint rely on.
    document.setDocumentMargin(0.0);
    document.setDefaultFont(qfont);
    QTextCursor cursor(&document);
    velmora::insertAttributedString(cursor, shown);
    return true;
}

namespace {

// The markup laid out in the cell's font; false when the item has none.
bool layOut(QTextDocument& document, const QStyleOptionViewItem& option, const QModelIndex& index) {
    return TaggedTextDelegate::layOutTaggedText(
        document, index.data(TaggedTextDelegate::kTaggedTextRole).toString(), option.font);
}

} // namespace

void TaggedTextDelegate::setTaggedText(QTableWidgetItem& item, const std::string& tagged) {
    // Set together with the role below, so an item whose markup has nothing to render still paints
    // readable text.
    item.setText(velmora::toQString(FormattedError::bareTextFromTaggedString(tagged)));
    item.setData(kTaggedTextRole, velmora::toQString(tagged));
}

void TaggedTextDelegate::setTaggedText(QLabel& label, const std::string& tagged, const QString& after) {
    QTextDocument document;
    if (!layOutTaggedText(document, velmora::toQString(tagged), label.font())) {
        // Set on each call, since a label reused after rich text must show characters such as "<"
        // literally.
        label.setTextFormat(Qt::PlainText);
        label.setText(velmora::toQString(tagged) + after);
        return;
    }
    QTextCursor end(&document);
    end.movePosition(QTextCursor::End);
    // The empty format keeps the suffix from taking on the last run's style, such as a
    // superscript.
    end.insertText(after, QTextCharFormat());
    label.setTextFormat(Qt::RichText);
    label.setText(document.toHtml());
}

void TaggedTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    QTextDocument document;
    if (!layOut(document, option, index)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The cell as the style draws it without its text, then the rendered markup.
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    // Clearing the text keeps the style from drawing the bare text beneath the markup, while
    // background, selection and icon are still drawn.
    cell.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget);
    QAbstractTextDocumentLayout::PaintContext context;
    const bool selected = option.state & QStyle::State_Selected;
    context.palette = option.palette;
    // The document draws with the palette's Text colour, so the selected colour is put into that
    // role.
    context.palette.setColor(QPalette::Text,
                             option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    // An 18-high text in a 30-high area starts 6 down; a taller one starts at the top and is
    // clipped.
    const double top = area.top() + std::max(0.0, (area.height() - document.size().height()) / 2.0);
    painter->save();
    painter->setClipRect(area);
    painter->translate(area.left() + 2, top);
    document.documentLayout()->draw(painter, context);
    painter->restore();
}

QSize TaggedTextDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QTextDocument document;
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    if (!layOut(document, option, index)) return base;
    // Rounded up so no fraction is cut off: an ideal width of 61.2 gives 62 + 8 = 70, the 8
    // leaving room for the 2-point inset in `paint`. The height never falls below the plain
    // cell's.
    return {static_cast<int>(std::ceil(document.idealWidth())) + 8,
            std::max(base.height(), static_cast<int>(std::ceil(document.size().height())))};
}
